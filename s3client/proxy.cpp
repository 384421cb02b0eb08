/*
 * Picks the proxy for a request URL, or an empty string for a direct connection. ProxyFor first
 * chooses by scheme, then lets loopback hosts through, and then tests the NO_PROXY entries one by
 * one until Matches accepts one. Host names are lower-cased before they are compared, and
 * addresses are compared as bytes, so the spelling of either does not matter. The environment is
 * read only while a ProxyConfig is built, and ProxyFor works from the stored strings alone.
 */
#include "s3client/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "s3client/pkg/s3utils/utils.h"

namespace dorvu::s3 {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits "host:port", "[v6]:port", "[v6]", "v6" and "host" into host and port.
std::pair<std::string, std::string> SplitHostPort(std::string_view hp) {
  if (hp.starts_with("[")) {
    size_t close = hp.find(']');
    // Without a closing bracket the whole text is kept as the host. It does not parse as an
    // address later.
    if (close == std::string_view::npos) return {std::string(hp), ""};
    std::string host(hp.substr(1, close - 1));
    std::string_view rest = hp.substr(close + 1);
    return {host, rest.starts_with(":") ? std::string(rest.substr(1)) : ""};
  }
  size_t colon = hp.rfind(':');
  // Splits only when the first colon is also the last. "h:80" gives "h" and "80", while "::1" has
  // several colons and stays whole as a bare IPv6 address.
  if (colon != std::string_view::npos && hp.find(':') == colon) {
    return {std::string(hp.substr(0, colon)), std::string(hp.substr(colon + 1))};
  }
  return {std::string(hp), ""};
}

// The bytes are in network order. IPv4 fills the first four and leaves the others zero.
struct IP {
  int family = 0;  // AF_INET or AF_INET6; 0: not an address
  unsigned char bytes[16] = {};
};

IP ParseIP(const std::string& s) {
  IP ip;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET;
  } else if (inet_pton(AF_INET6, s.c_str(), ip.bytes) == 1) {
    ip.family = AF_INET6;
  }
  return ip;
}

bool InCIDR(const IP& ip, const IP& net, int bits) {
  if (ip.family != net.family) return false;
  int total = ip.family == AF_INET ? 32 : 128;
  if (bits < 0 || bits > total) return false;
  int full = bits / 8, rest = bits % 8;
  if (std::memcmp(ip.bytes, net.bytes, full) != 0) return false;
  // Needed before the masked compare: with /128 all 16 bytes are used up and bytes[full] would lie
  // past the array.
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (ip.bytes[full] & mask) == (net.bytes[full] & mask);
}

std::string DefaultPort(const std::string& scheme) { return scheme == "https" ? "443" : "80"; }

// Whether one NO_PROXY entry exempts host:port.
bool Matches(std::string_view entry, const std::string& host, const std::string& port, const IP& ip) {
  entry = Trim(entry);
  if (entry.empty()) return false;
  if (entry == "*") return true;
  std::string e = s3utils::ToLower(entry);
  size_t slash = e.find('/');
  if (slash != std::string::npos) {
    IP net = ParseIP(e.substr(0, slash));
    if (net.family == 0 || ip.family == 0) return false;
    const std::string bits_text = e.substr(slash + 1);
    // Digits only, and at most three of them, so std::stoi below cannot throw. A value such as 99
    // for IPv4 gets through here and is turned down by InCIDR.
    if (bits_text.empty() || bits_text.size() > 3 ||
        !std::all_of(bits_text.begin(), bits_text.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return false;
    }
    return InCIDR(ip, net, std::stoi(bits_text));
  }
  auto [ehost, eport] = SplitHostPort(e);
  // An entry without a port exempts the host on every port.
  if (!eport.empty() && eport != port) return false;
  IP eip = ParseIP(ehost);
  if (eip.family != 0) {
    return ip.family == eip.family &&
           std::memcmp(ip.bytes, eip.bytes, ip.family == AF_INET ? 4 : 16) == 0;
  }
  // "*.example.com" becomes ".example.com", so it covers the domain itself as well as its
  // sub-domains.
  if (ehost.starts_with("*.")) ehost = ehost.substr(1);
  if (ehost.starts_with(".")) {
    // ".example.com" matches sub-domains and the domain itself.
    return host.ends_with(ehost) || host == ehost.substr(1);
  }
  // "example.com" matches the domain and its sub-domains.
  return host == ehost || (host.size() > ehost.size() && host.ends_with(ehost) &&
                           host[host.size() - ehost.size() - 1] == '.');
}

}  // namespace

bool isLoopbackHost(std::string_view hostport) {
  std::string host = s3utils::ToLower(SplitHostPort(hostport).first);
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  IP ip = ParseIP(host);
  if (ip.family == AF_INET) return ip.bytes[0] == 127;
  if (ip.family == AF_INET6) {
    static const unsigned char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(ip.bytes, kLoop, 16) == 0) return true;
    // An IPv4 loopback address mapped into IPv6.
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(ip.bytes, kMapped, 12) == 0 && ip.bytes[12] == 127;
  }
  return false;
}

std::string ProxyConfig::ProxyFor(const http::URL& url) const {
  std::string scheme = s3utils::ToLower(url.scheme);
  // The last alternative is a temporary, so the whole expression yields a copy, and the reference
  // keeps that copy alive until the function returns. Schemes other than http and https get no
  // proxy.
  const std::string& proxy = scheme == "https" ? https_proxy : scheme == "http" ? http_proxy : std::string();
  if (proxy.empty()) return std::string();
  if (isLoopbackHost(url.host)) return std::string();
  auto [host, port] = SplitHostPort(url.host);
  host = s3utils::ToLower(host);
  if (port.empty()) port = DefaultPort(scheme);
  IP ip = ParseIP(host);
  std::string_view list = no_proxy;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    if (Matches(entry, host, port, ip)) return std::string();
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (proxy.find("://") == std::string::npos) return "http://" + proxy;
  return proxy;
}

ProxyConfig ProxyConfigFrom(const std::function<std::string(const char*)>& getenv_fn) {
  auto first = [&](const char* upper, const char* lower) {
    // An upper-case variable that is set but empty counts as unset, and the lower-case one is
    // used.
    std::string v = getenv_fn(upper);
    return v.empty() ? getenv_fn(lower) : v;
  };
  ProxyConfig c;
  c.http_proxy = first("HTTP_PROXY", "http_proxy");
  c.https_proxy = first("HTTPS_PROXY", "https_proxy");
  c.no_proxy = first("NO_PROXY", "no_proxy");
  return c;
}

ProxyConfig ProxyConfigFromEnvironment() {
  return ProxyConfigFrom([](const char* name) {
    // getenv returns null for an unset name, and a std::string must not be built from null.
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  });
}

}  // namespace dorvu::s3
