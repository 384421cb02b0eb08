#include "s3client/pkg/s3utils/utils.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/protoutil/utf8.h"

namespace dorvu::s3::s3utils {
namespace {

constexpr std::string_view kFIPSGovCloudHosts[] = {
    "s3-fips-us-gov-west-1.amazonaws.com",
    "s3-fips.dualstack.us-gov-west-1.amazonaws.com",
};

constexpr std::string_view kFIPSUSEastWestHosts[] = {
    "s3-fips.us-east-1.amazonaws.com", "s3-fips.dualstack.us-east-1.amazonaws.com",
    "s3-fips.us-east-2.amazonaws.com", "s3-fips.dualstack.us-east-2.amazonaws.com",
    "s3-fips.us-west-1.amazonaws.com", "s3-fips.dualstack.us-west-1.amazonaws.com",
    "s3-fips.us-west-2.amazonaws.com", "s3-fips.dualstack.us-west-2.amazonaws.com",
};

using protoutil::DecodeRune;
using protoutil::kRuneError;

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The middle of `host` when it is prefix + middle + suffix.
std::optional<std::string_view> Between(std::string_view host, std::string_view prefix, std::string_view suffix) {
  if (host.size() < prefix.size() + suffix.size()) return std::nullopt;
  if (host.substr(0, prefix.size()) != prefix) return std::nullopt;
  if (host.substr(host.size() - suffix.size()) != suffix) return std::nullopt;
  return host.substr(prefix.size(), host.size() - prefix.size() - suffix.size());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool IsUnreservedPathByte(char c) {
  return IsLower(c) || IsUpper(c) || IsDigit(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
}

// Four groups of decimal digits separated by dots, nothing else.
bool LooksLikeIPAddress(std::string_view s) {
  int groups = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return false;
    ++groups;
    if (i == s.size()) return groups == 4;
    if (s[i] != '.' || groups == 4) return false;
    ++i;
  }
}

bool MatchesBucketName(std::string_view name, bool strict) {
  if (name.size() < 3 || name.size() > 63) return false;
  auto edge = [&](char c) { return IsLower(c) || IsDigit(c) || (!strict && IsUpper(c)); };
  auto inner = [&](char c) {
    return edge(c) || c == '.' || c == '-' || (!strict && (c == '_' || c == ':'));
  };
  if (!edge(name.front()) || !edge(name.back())) return false;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    if (!inner(name[i])) return false;
  }
  return true;
}

Error CheckBucketNameCommon(std::string_view name, bool strict) {
  if (TrimSpace(name).empty()) return Error::New("Bucket name cannot be empty");
  if (name.size() < 3) return Error::New("Bucket name cannot be smaller than 3 characters");
  if (name.size() > 63) return Error::New("Bucket name cannot be greater than 63 characters");
  if (LooksLikeIPAddress(name)) return Error::New("Bucket name cannot be an ip address");
  if (name.find("..") != std::string_view::npos) return Error::New("Bucket name contains invalid characters");
  if (!MatchesBucketName(name, strict)) return Error::New("Bucket name contains invalid characters");
  return Error();
}

void AppendEncodedPath(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto put = [&](unsigned char b) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  };
  for (size_t i = 0; i < path.size();) {
    if (IsUnreservedPathByte(path[i])) {
      out.push_back(path[i++]);
      continue;
    }
    const auto [rune, width] = DecodeRune(path.substr(i));
    if (rune == kRuneError && width == 1) {
      put(0xEF), put(0xBF), put(0xBD);
    } else {
      for (size_t k = 0; k < width; ++k) put(static_cast<unsigned char>(path[i + k]));
    }
    i += width;
  }
}

}  // namespace

std::string ToLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const auto [rune, width] = DecodeRune(s);
    if (!IsUnicodeSpace(rune)) break;
    s.remove_prefix(width);
  }
  while (!s.empty()) {
    // Start of the last rune: at most three continuation bytes back.
    size_t start = s.size() - 1;
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k) --start;
    auto [rune, width] = DecodeRune(s.substr(start));
    if (start + width != s.size()) {
      rune = kRuneError;
      width = 1;
    }
    if (!IsUnicodeSpace(rune)) break;
    s.remove_suffix(width);
  }
  return s;
}

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto [rune, width] = DecodeRune(s.substr(i));
    if (rune == kRuneError && width == 1) return false;
    i += width;
  }
  return true;
}

bool IsValidIP(std::string_view ip) {
  std::string text(ip);
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool IsValidDomain(std::string_view host) {
  host = TrimSpace(host);
  if (host.empty() || host.size() > 255) return false;
  auto edge_bad = [](char c) { return c == '-' || c == '_' || c == '.'; };
  if (edge_bad(host.back()) || edge_bad(host.front())) return false;
  static constexpr std::string_view kSpecials = "`~!@#$%^&*()+={}[]|\\\"';:><?/";
  return host.find_first_of(kSpecials) == std::string_view::npos;
}

bool IsAmazonEndpoint(const http::URL& endpoint) {
  if (endpoint.host == kAmazonExternalHost || endpoint.host == kAmazonGlobalHost) return true;
  return !GetRegionFromURL(endpoint).empty();
}

bool IsAmazonGovCloudEndpoint(const http::URL& endpoint) {
  if (endpoint.IsEmpty()) return false;
  return endpoint.host == kAmazonGovCloudHost || IsAmazonFIPSGovCloudEndpoint(endpoint);
}

bool IsAmazonFIPSGovCloudEndpoint(const http::URL& endpoint) {
  if (endpoint.IsEmpty()) return false;
  for (std::string_view h : kFIPSGovCloudHosts) {
    if (endpoint.host == h) return true;
  }
  return false;
}

bool IsAmazonFIPSUSEastWestEndpoint(const http::URL& endpoint) {
  if (endpoint.IsEmpty()) return false;
  for (std::string_view h : kFIPSUSEastWestHosts) {
    if (endpoint.host == h) return true;
  }
  return false;
}

bool IsAmazonFIPSEndpoint(const http::URL& endpoint) {
  return IsAmazonFIPSUSEastWestEndpoint(endpoint) || IsAmazonFIPSGovCloudEndpoint(endpoint);
}

bool IsGoogleEndpoint(const http::URL& endpoint) {
  if (endpoint.IsEmpty()) return false;
  return endpoint.host == kGoogleHost;
}

bool IsVirtualHostSupported(const http::URL& endpoint, std::string_view bucket_name) {
  if (endpoint.IsEmpty()) return false;
  if (endpoint.scheme == "https" && bucket_name.find('.') != std::string_view::npos) return false;
  return IsAmazonEndpoint(endpoint) || IsGoogleEndpoint(endpoint);
}

std::string GetRegionFromURL(const http::URL& endpoint) {
  if (endpoint.IsEmpty()) return std::string();
  const std::string& host = endpoint.host;
  if (host == kAmazonExternalHost) return std::string();
  if (IsAmazonGovCloudEndpoint(endpoint)) return "us-gov-west-1";
  static const std::string kDotDomain = "." + std::string(kAmazonDomain);
  static const std::string kDotChinaDomain = "." + std::string(kAmazonChinaDomain);
  if (auto r = Between(host, "s3.dualstack.", kDotDomain)) return std::string(*r);
  if (auto r = Between(host, "s3-", kDotDomain)) return std::string(*r);
  if (auto r = Between(host, "s3.", kDotChinaDomain); r && r->substr(0, 2) == "cn") return std::string(*r);
  if (auto r = Between(host, "s3.", kDotDomain)) return std::string(*r);
  return std::string();
}

Error CheckValidBucketName(std::string_view bucket_name) { return CheckBucketNameCommon(bucket_name, false); }

Error CheckValidBucketNameStrict(std::string_view bucket_name) { return CheckBucketNameCommon(bucket_name, true); }

Error CheckValidObjectName(std::string_view object_name) {
  if (TrimSpace(object_name).empty()) return Error::New("Object name cannot be empty");
  return CheckValidObjectNamePrefix(object_name);
}

Error CheckValidObjectNamePrefix(std::string_view object_name) {
  if (object_name.size() > 1024) return Error::New("Object name cannot be greater than 1024 characters");
  if (!IsValidUTF8(object_name)) return Error::New("Object name with non UTF-8 strings are not supported");
  return Error();
}

std::string EncodePath(std::string_view path) {
  bool reserved_only = !path.empty();
  for (char c : path) {
    if (!IsUnreservedPathByte(c)) {
      reserved_only = false;
      break;
    }
  }
  if (reserved_only) return std::string(path);
  std::string out;
  out.reserve(path.size() + path.size() / 2);
  AppendEncodedPath(out, path);
  return out;
}

std::string QueryEncode(const http::Values& values) {
  std::string out;
  // Path encoding with every "/" written as "%2F".
  auto append = [&out](std::string_view text) {
    for (char c : EncodePath(text)) {
      if (c == '/') {
        out += "%2F";
      } else {
        out.push_back(c);
      }
    }
  };
  for (const auto& [key, list] : values) {
    for (const std::string& value : list) {
      if (!out.empty()) out.push_back('&');
      append(key);
      out.push_back('=');
      append(value);
    }
  }
  return out;
}

}  // namespace dorvu::s3::s3utils
