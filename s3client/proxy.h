// Proxy selection for S3 connections from the environment: HTTPS_PROXY for
// https URLs, HTTP_PROXY for http URLs (upper or lower case, the upper-case
// form first), and NO_PROXY with host names, ".suffix" or "suffix" domain
// matches, "host:port" entries, IP addresses, CIDR ranges and "*". Loopback
// hosts (localhost, 127.0.0.0/8, ::1) are never proxied.
//
// ProxyConfig is a plain value: safe to share read-only between threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "s3client/pkg/http/url.h"

namespace dorvu::s3 {

struct ProxyConfig {
  std::string http_proxy;   // for http URLs; empty: none
  std::string https_proxy;  // for https URLs; empty: none
  std::string no_proxy;     // comma-separated exceptions

  // The proxy URL for a request URL, or "" to connect directly. A proxy given
  // without a scheme is taken as "http://".
  std::string ProxyFor(const http::URL& url) const;
};

// The configuration from a variable lookup (name -> value, "" when unset).
ProxyConfig ProxyConfigFrom(const std::function<std::string(const char*)>& getenv_fn);
// The configuration from the process environment, read at the call.
ProxyConfig ProxyConfigFromEnvironment();

// Whether a host ("name", "name:port", "[v6]:port") is a loopback host.
bool isLoopbackHost(std::string_view host);

}  // namespace dorvu::s3
