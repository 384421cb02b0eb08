#include "s3client/trace.h"

#include <algorithm>
#include <array>
#include <regex>

#include "s3client/pkg/s3utils/utils.h"

namespace dorvu::s3 {
namespace {

const std::regex& regCred() {
  // The access key, whatever its characters, up to the scope's first "/".
  static const std::regex* r = new std::regex("Credential=([^/,\\s]+)/");
  return *r;
}
const std::regex& regSign() {
  static const std::regex* r = new std::regex("Signature=([[0-9a-f]+)");
  return *r;
}

// Header names (lower case) whose whole value is a secret.
bool IsSecretHeader(std::string_view lower_name) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "x-amz-security-token",
      "proxy-authorization",
      "x-amz-server-side-encryption-customer-key",
      "x-amz-server-side-encryption-customer-key-md5",
      "x-amz-copy-source-server-side-encryption-customer-key",
      "x-amz-copy-source-server-side-encryption-customer-key-md5",
  };
  return std::find(kNames.begin(), kNames.end(), lower_name) != kNames.end();
}

}  // namespace

std::string redactSignature(std::string_view origAuth) {
  if (origAuth.substr(0, 16) != "AWS4-HMAC-SHA256") return "AWS **REDACTED**:**REDACTED**";
  std::string s(origAuth);
  s = std::regex_replace(s, regCred(), "Credential=**REDACTED**/");
  s = std::regex_replace(s, regSign(), "Signature=**REDACTED**");
  return s;
}

std::string redactRequestHead(std::string_view head) {
  std::string out;
  out.reserve(head.size());
  size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    size_t end = head.find('\n', pos);
    size_t next = end == std::string_view::npos ? head.size() : end + 1;
    std::string_view line = head.substr(pos, next - pos);
    std::string_view body = line;
    std::string_view eol;
    if (body.ends_with("\r\n")) {
      eol = "\r\n";
      body.remove_suffix(2);
    } else if (body.ends_with("\n")) {
      eol = "\n";
      body.remove_suffix(1);
    }
    size_t colon = body.find(':');
    if (!first && colon != std::string_view::npos) {
      std::string name = s3utils::ToLower(body.substr(0, colon));
      std::string_view value = body.substr(colon + 1);
      size_t skip = value.find_first_not_of(" \t");
      value = skip == std::string_view::npos ? std::string_view() : value.substr(skip);
      if (name == "authorization") {
        out.append(body.substr(0, colon)).append(": ").append(redactSignature(value)).append(eol);
      } else if (IsSecretHeader(name)) {
        out.append(body.substr(0, colon)).append(": **REDACTED**").append(eol);
      } else {
        out.append(line);
      }
    } else {
      out.append(line);
    }
    first = false;
    pos = next;
  }
  return out;
}

}  // namespace dorvu::s3
