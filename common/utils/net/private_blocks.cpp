/*
 * Tells whether a dotted IPv4 text lies in one of the private blocks. IsPrivateIPv4 turns the text
 * into a host-order number and tests it against a table that is parsed on first use and kept until
 * the process ends. Text that does not parse counts as not private.
 */
#include "common/utils/net/private_blocks.h"

#include <arpa/inet.h>

namespace dorvu::net {

bool IPv4Block::Contains(uint32_t addr) const {
  uint32_t mask = prefix == 0 ? 0 : 0xffffffffu << (32 - prefix);
  return (addr & mask) == (network & mask);
}

bool ParseIPv4(const std::string& text, uint32_t* out) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *out = ntohl(a.s_addr);
  return true;
}

bool ParseIPv4Block(const std::string& cidr, IPv4Block* out) {
  size_t slash = cidr.find('/');
  if (slash == std::string::npos) return false;
  std::string bits = cidr.substr(slash + 1);
  // One or two digits and nothing else, so std::stoi below can neither throw nor overflow.
  if (bits.empty() || bits.size() > 2 || bits.find_first_not_of("0123456789") != std::string::npos) return false;
  int prefix = std::stoi(bits);
  if (prefix > 32) return false;
  uint32_t net = 0;
  if (!ParseIPv4(cidr.substr(0, slash), &net)) return false;
  // Written only after both parts have parsed, so a failure leaves the caller's block unchanged.
  out->network = net;
  out->prefix = prefix;
  return true;
}

const std::vector<IPv4Block>& privateBlocks() {
  static const auto* blocks = [] {
    auto* v = new std::vector<IPv4Block>();
    for (const char* b : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"}) {
      IPv4Block block;
      ParseIPv4Block(b, &block);
      v->push_back(block);
    }
    return v;
  }();
  return *blocks;
}

bool IsPrivateIPv4(const std::string& addr) {
  uint32_t a = 0;
  if (!ParseIPv4(addr, &a)) return false;
  for (const auto& b : privateBlocks())
    if (b.Contains(a)) return true;
  return false;
}

}  // namespace dorvu::net
