// The private IPv4 address blocks (10.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16), parsed once. Read-only; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dorvu::net {

struct IPv4Block {
  uint32_t network = 0;  // host byte order
  int prefix = 0;
  bool Contains(uint32_t addr) const;
};

// Parses "a.b.c.d/n"; false on malformed text.
bool ParseIPv4Block(const std::string& cidr, IPv4Block* out);
// Parses "a.b.c.d"; false on malformed text.
bool ParseIPv4(const std::string& text, uint32_t* out);

const std::vector<IPv4Block>& privateBlocks();
bool IsPrivateIPv4(const std::string& addr);

}  // namespace dorvu::net
