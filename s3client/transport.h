// The HTTP transport of the S3 client, on libcurl.
//
// A Transport owns a pool of warm connections: each pooled entry is one curl
// easy handle inside a multi handle of its own (so no connection cache is ever
// shared between threads), keyed by scheme, host, port and proxy. A request
// takes an entry (or makes one), sends the request with its headers exactly as
// given (curl's own Accept, Expect and Content-Type defaults suppressed, the
// Host header set to the host that was signed, the path sent as it is), pulls
// the request body from the request's reader and returns once the response
// headers are in. The caller then pulls the response body through
// Response::body; the entry goes back to the pool when the body has been read
// to its end and closed (a body closed early drops its connection). No wait
// on the peer outlasts the idle bound (`exchange_idle_timeout_ms`), and a
// body can be released with a bounded drain (DrainableBody).
// Redirects are not followed here (the client does that by hand); TLS
// verification is always on.
//
// A Transport is safe to use from any number of threads at once. A response
// body belongs to the one thread that reads it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/pkg/http/header.h"
#include "s3client/proxy.h"

namespace dorvu::s3 {

struct TransportOptions {
  // PEM file of trusted certificate authorities; empty: the system store.
  std::string ca_file;
  // Explicit proxy URL for every request, loopback hosts included ("" with
  // proxy_from_environment false: never a proxy).
  std::string proxy;
  // Take the proxy from HTTPS_PROXY / HTTP_PROXY / NO_PROXY, read when the
  // transport is made. Ignored when `proxy` is set.
  bool proxy_from_environment = true;
  int max_idle_conns = 100;           // idle connections kept in all
  int max_idle_conns_per_host = 100;  // idle connections kept per key
  int64_t idle_conn_timeout_ms = 90'000;
  int64_t connect_timeout_ms = 30'000;
  int64_t tls_handshake_timeout_ms = 10'000;
  int64_t keep_alive_ms = 30'000;          // TCP keep-alive period
  int64_t expect_continue_timeout_ms = 1'000;
  // An exchange whose peer moves no byte for this long (no byte of the
  // response head or body arrives, no byte of the request body is taken)
  // ends with an i/o timeout, which the retry rules treat as any other. The
  // clock restarts with every byte and with every read of the body; the
  // caller's context stays the overall bound. 0: no bound.
  int64_t exchange_idle_timeout_ms = 60'000;
  // There is deliberately no option to switch certificate verification off.
};

// The failure kinds of one exchange, as the retry rules tell them apart.
enum class TransportErrorKind {
  kNetwork,             // connect refused, reset, send or receive failure
  kDNS,                 // name resolution failed
  kTimeout,             // an i/o or connect timeout
  kTLSHandshakeTimeout, // the TLS handshake took too long
  kConnectionClosed,    // the peer closed the connection before a full answer
  kTLS,                 // certificate or TLS failure (final)
  kCanceled,            // the request context ended (final)
  kRedirect,            // a redirect was refused (final)
  kOther,               // anything else (final)
};

// The error of a failed HTTP exchange: `Op "URL": inner`, with the operation
// named after the method ("Get", "Put", ...).
class URLError final : public ErrorDetail {
 public:
  URLError(std::string op, std::string url, TransportErrorKind kind, Error inner)
      : op(std::move(op)), url(std::move(url)), kind(kind), err(std::move(inner)) {}
  std::string Message() const override { return op + " \"" + url + "\": " + err.Message(); }

  const std::string op;
  const std::string url;
  const TransportErrorKind kind;
  const Error err;
};

// "Get", "Put", ... for a method.
std::string urlErrorOp(std::string_view method);

// What one exchange put on the wire, kept for the trace when asked for.
struct WireTrace {
  std::string request_head;   // request line and headers as sent, up to the blank line
  std::string response_head;  // status line and headers as received, up to the blank line
};

// One HTTP exchange. Implementations must be safe to use from many threads.
class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  // Sends `req` (its body, if any, is pulled from req.body) and returns the
  // response once its headers are in. `trace`, when given, receives the wire
  // form of both heads. Failures are URLError errors. The context's end
  // interrupts the exchange and later reads of the body.
  virtual Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req,
                                           WireTrace* trace) = 0;
};

// A response body that can be released without waiting long on the peer:
// the transport's bodies are of this kind. DrainFor reads and drops what is
// left, at most `max_bytes` of it and for at most `wait`; true when the body
// ended within both (its connection then goes back to the pool).
class DrainableBody {
 public:
  virtual ~DrainableBody() = default;
  [[nodiscard]] virtual bool DrainFor(size_t max_bytes, std::chrono::milliseconds wait) = 0;
};

// At most this many interim (1xx) answers may come before the final one;
// one more fails the exchange.
inline constexpr int kMaxInterimAnswers = 5;

// A libcurl transport with its own connection pool. Fails on options that
// cannot work (a CA file that cannot be read, negative limits, a proxy URL
// that does not parse).
Result<std::shared_ptr<RoundTripper>> NewTransport(const TransportOptions& options);

// The transport shared by every client of the process (default options,
// proxies from the environment as it was on first use).
std::shared_ptr<RoundTripper> DefaultTransport();

// Counters of a transport's pool, for tests and benchmarks.
struct PoolStats {
  int64_t handles_created = 0;
  int64_t idle = 0;
};
PoolStats TransportPoolStats(const RoundTripper& transport);

}  // namespace dorvu::s3
