#include "s3client/transport.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "s3client/no_throw.h"
#include "s3client/pkg/io/io.h"
#include "s3client/pkg/s3utils/utils.h"

namespace dorvu::s3 {
namespace {

using Steady = std::chrono::steady_clock;

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One pooled entry: an easy handle inside a multi handle of its own, so that
// the connection cache (which lives in the multi handle) is never shared.
struct Conn {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string key;
  Steady::time_point idle_since;
  bool configured = false;
  std::thread::id last_thread;
  char errbuf[CURL_ERROR_SIZE] = {};

  Conn() : multi(curl_multi_init()), easy(curl_easy_init()) {
    // One connection per entry; it stays open between requests.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  ~Conn() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
};

class Pool {
 public:
  explicit Pool(const TransportOptions& o) : opts_(o) {}

  std::unique_ptr<Conn> Take(const std::string& key) {
    std::vector<std::unique_ptr<Conn>> expired;
    std::unique_ptr<Conn> out;
    {
      std::lock_guard<std::mutex> l(mu_);
      ExpireLocked(expired);
      auto it = idle_.find(key);
      if (it != idle_.end() && !it->second.empty()) {
        // Prefer the entry this thread used last: curl's per-handle memory
        // then stays with the thread (and its allocator arena) that made it.
        auto& list = it->second;
        auto pick = std::prev(list.end());
        const auto self = std::this_thread::get_id();
        for (auto e = list.rbegin(); e != list.rend(); ++e) {
          if ((*e)->last_thread == self) {
            pick = std::prev(e.base());
            break;
          }
        }
        out = std::move(*pick);
        list.erase(pick);
        --idle_count_;
        if (list.empty()) idle_.erase(it);
      } else {
        ++created_;
      }
    }
    expired.clear();  // closes outside the lock
    if (!out) {
      out = std::make_unique<Conn>();
      out->key = key;
    }
    return out;
  }

  void Give(std::unique_ptr<Conn> c) {
    std::vector<std::unique_ptr<Conn>> dropped;
    {
      std::lock_guard<std::mutex> l(mu_);
      ExpireLocked(dropped);
      auto& list = idle_[c->key];
      if (idle_count_ >= opts_.max_idle_conns || static_cast<int>(list.size()) >= opts_.max_idle_conns_per_host) {
        dropped.push_back(std::move(c));
        if (list.empty()) idle_.erase(dropped.back()->key);
      } else {
        c->idle_since = Steady::now();
        c->last_thread = std::this_thread::get_id();
        list.push_back(std::move(c));
        ++idle_count_;
      }
    }
  }

  PoolStats Stats() {
    std::lock_guard<std::mutex> l(mu_);
    return PoolStats{created_, idle_count_};
  }

  const TransportOptions& options() const { return opts_; }

 private:
  void ExpireLocked(std::vector<std::unique_ptr<Conn>>& out) {
    auto limit = Steady::now() - std::chrono::milliseconds(opts_.idle_conn_timeout_ms);
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto& list = it->second;
      while (!list.empty() && list.front()->idle_since < limit) {
        out.push_back(std::move(list.front()));
        list.pop_front();
        --idle_count_;
      }
      it = list.empty() ? idle_.erase(it) : std::next(it);
    }
  }

  const TransportOptions opts_;
  std::mutex mu_;
  std::map<std::string, std::deque<std::unique_ptr<Conn>>> idle_;
  int64_t idle_count_ = 0;
  int64_t created_ = 0;
};

std::string_view TrimWs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Host and port of a URL host ("h", "h:p", "[v6]:p"), with the scheme's default port.
std::pair<std::string, std::string> HostAndPort(const http::URL& u) {
  std::string_view h = u.host;
  std::string host(h), port;
  if (h.starts_with("[")) {
    size_t close = h.find(']');
    if (close != std::string_view::npos) {
      host = std::string(h.substr(0, close + 1));
      if (h.size() > close + 2 && h[close + 1] == ':') port = std::string(h.substr(close + 2));
    }
  } else if (size_t colon = h.rfind(':'); colon != std::string_view::npos) {
    host = std::string(h.substr(0, colon));
    port = std::string(h.substr(colon + 1));
  }
  if (port.empty()) port = s3utils::ToLower(u.scheme) == "https" ? "443" : "80";
  return {s3utils::ToLower(host), port};
}

// Differing Content-Length values in one answer (in several headers or as a
// list in one) leave the end of its body unknown: such an answer is refused.
// Equal values name one length, as HTTP allows.
Error CheckContentLength(const http::Header& h) {
  const std::vector<std::string>* values = h.Values("Content-Length");
  if (values == nullptr) return Error();
  std::optional<std::string_view> first;
  for (const std::string& v : *values) {
    std::string_view rest = v;
    for (;;) {
      size_t comma = rest.find(',');
      std::string_view one = TrimWs(rest.substr(0, comma));
      if (!first) {
        first = one;
      } else if (one != *first) {
        return Error::New("http: the answer states differing Content-Length values \"" + std::string(*first) +
                          "\" and \"" + std::string(one) + "\"");
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return Error();
}

// The state of one exchange, shared by curl's callbacks and the body reader.
struct Exchange {
  std::shared_ptr<Pool> pool;
  std::unique_ptr<Conn> conn;
  context::Context ctx;
  context::DoneRegistration reg;
  std::atomic<bool> canceled{false};
  std::string url_text;
  std::string op;
  curl_slist* headers = nullptr;
  std::string failure_detail;  // curl's error text, kept when the entry goes back

  // Request body.
  io::Reader* body = nullptr;
  int64_t body_len = -1;  // negative: unknown
  int64_t body_sent = 0;
  Error body_err;

  // Response head.
  int status = 0;
  std::string reason;
  http::Header header;
  std::string raw_head;
  bool headers_done = false;
  bool trace = false;
  std::string request_head;

  // Response body not yet handed out, and the caller's buffer while reading.
  std::string pending;
  size_t pending_pos = 0;
  char* target = nullptr;
  size_t target_len = 0;
  size_t target_used = 0;
  bool paused = false;

  // TLS handshake limit of a new connection.
  bool https = false;
  int64_t tls_timeout_ms = 0;
  Steady::time_point started = Steady::now();
  TransportErrorKind pump_kind = TransportErrorKind::kCanceled;
  curl_socket_t socket_fd = -1;  // a connection this exchange opened itself
  bool tcp_up = false;
  Steady::time_point tcp_up_at;

  // The idle bound: when a byte last moved either way, and the bound itself
  // (0: none).
  int64_t idle_timeout_ms = 0;
  Steady::time_point last_moved = Steady::now();
  int interim_answers = 0;
  Error proto_err;  // a fault of the answer's head, found by OnHeader

  bool added = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  ~Exchange() { Release(false); }

  size_t PendingSize() const { return pending.size() - pending_pos; }

  // Takes the handle out of its multi handle and gives the entry back to the
  // pool. A transfer that did not finish loses its connection on removal.
  void Release(bool) {
    reg = context::DoneRegistration();
    if (conn) {
      if (added) curl_multi_remove_handle(conn->multi, conn->easy);
      added = false;
      // Nothing of this exchange may be reached from the idle entry (curl
      // reports the closing of a kept connection to the debug callback).
      curl_easy_setopt(conn->easy, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(conn->easy, CURLOPT_VERBOSE, 0L);
      for (CURLoption opt : {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_READDATA, CURLOPT_SEEKDATA,
                             CURLOPT_DEBUGDATA, CURLOPT_SOCKOPTDATA}) {
        curl_easy_setopt(conn->easy, opt, nullptr);
      }
      pool->Give(std::move(conn));
    }
    if (headers) {
      curl_slist_free_all(headers);
      headers = nullptr;
    }
  }

  // Runs the transfer until `ready` holds, the transfer ends, the context
  // ends or the peer stays idle past the bound (each an error), or `until`
  // passes (no error, and `ready` still false).
  Error Pump(const std::function<bool()>& ready, std::optional<Steady::time_point> until = std::nullopt) {
    const Steady::time_point wait_started = Steady::now();
    for (;;) {
      if (ready() || done) return Error();
      if (canceled.load() || ctx.Done()) {
        pump_kind = TransportErrorKind::kCanceled;
        return ctx.Err() ? ctx.Err() : context::Canceled();
      }
      auto deadline = ctx.Deadline();
      if (deadline && context::Clock::now() >= *deadline) {
        pump_kind = TransportErrorKind::kCanceled;
        return context::DeadlineExceeded();
      }
      if (paused) {
        paused = false;
        curl_easy_pause(conn->easy, CURLPAUSE_CONT);
        continue;
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(conn->multi, &running);
      if (mc != CURLM_OK) return Error::New(std::string("curl: ") + curl_multi_strerror(mc));
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(conn->multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
      if (ready() || done) return Error();
      if (Error e = CheckHandshake()) return e;
      if (Error e = CheckIdle(wait_started)) return e;
      int timeout_ms = std::min(HandshakeWaitMs(), IdleWaitMs(wait_started));
      if (until) {
        auto left = *until - Steady::now();
        if (left <= Steady::duration::zero()) return Error();
        int64_t left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        timeout_ms = static_cast<int>(std::clamp<int64_t>(left_ms + 1, 1, timeout_ms));
      }
      if (deadline) {
        auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - context::Clock::now()).count();
        timeout_ms = static_cast<int>(std::clamp<int64_t>(left_ms, 0, timeout_ms));
      }
      if (paused) continue;
      curl_multi_poll(conn->multi, nullptr, 0, timeout_ms, nullptr);
    }
  }

  // A new TLS connection whose handshake has run longer than the limit. The
  // handshake's clock starts when the TCP connection is seen established.
  Error CheckHandshake() {
    if (!https || headers_done || tls_timeout_ms <= 0 || socket_fd < 0) return Error();
    curl_off_t handshaken_us = 0;
    curl_easy_getinfo(conn->easy, CURLINFO_APPCONNECT_TIME_T, &handshaken_us);
    if (handshaken_us > 0) return Error();
    auto now = Steady::now();
    if (!tcp_up) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      if (getpeername(socket_fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return Error();
      tcp_up = true;
      tcp_up_at = now;
    }
    if (now - tcp_up_at < std::chrono::milliseconds(tls_timeout_ms)) return Error();
    pump_kind = TransportErrorKind::kTLSHandshakeTimeout;
    return Error::New("net/http: TLS handshake timeout");
  }

  // The peer has moved no byte since the later of the last byte and the start
  // of this wait, for longer than the bound.
  Error CheckIdle(Steady::time_point wait_started) {
    if (idle_timeout_ms <= 0) return Error();
    Steady::time_point since = std::max(last_moved, wait_started);
    if (Steady::now() - since < std::chrono::milliseconds(idle_timeout_ms)) return Error();
    pump_kind = TransportErrorKind::kTimeout;
    return Error::New("i/o timeout (the peer moved no byte for " + std::to_string(idle_timeout_ms) + " ms)");
  }

  // How long the pump may sleep before the idle check is due again.
  int IdleWaitMs(Steady::time_point wait_started) const {
    if (idle_timeout_ms <= 0) return 1000;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::max(last_moved, wait_started) + std::chrono::milliseconds(idle_timeout_ms) - Steady::now())
                    .count();
    return static_cast<int>(std::clamp<int64_t>(left + 1, 1, 1000));
  }

  // How long the pump may sleep before the handshake check is due again.
  int HandshakeWaitMs() const {
    if (!https || headers_done || tls_timeout_ms <= 0 || socket_fd < 0) return 1000;
    if (!tcp_up) return 50;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    tcp_up_at + std::chrono::milliseconds(tls_timeout_ms) - Steady::now())
                    .count();
    return static_cast<int>(std::clamp<int64_t>(left + 1, 1, 1000));
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* p) {
    auto* ex = static_cast<Exchange*>(p);
    size_t len = size * n;
    ex->last_moved = Steady::now();
    std::string_view line(data, len);
    if (line.starts_with("HTTP/") && !ex->headers_done) {
      // A new status line: an interim answer (100 Continue) is replaced.
      ex->header = http::Header();
      ex->raw_head.assign(line);
      size_t sp = line.find(' ');
      ex->status = 0;
      ex->reason.clear();
      if (sp != std::string_view::npos) {
        std::string_view rest = TrimWs(line.substr(sp + 1));
        size_t sp2 = rest.find(' ');
        std::string code(rest.substr(0, sp2));
        if (code.size() == 3 && std::all_of(code.begin(), code.end(), ::isdigit)) ex->status = std::stoi(code);
        if (sp2 != std::string_view::npos) ex->reason = std::string(TrimWs(rest.substr(sp2 + 1)));
      }
      // A peer that keeps the answer back behind interim answers is refused
      // after a few (bytes move, so the idle bound would never end it).
      if (ex->status >= 100 && ex->status < 200 && ++ex->interim_answers > kMaxInterimAnswers) {
        ex->proto_err = Error::New("http: more than " + std::to_string(kMaxInterimAnswers) +
                                   " interim (1xx) answers before the final one");
        return 0;
      }
      return len;
    }
    ex->raw_head.append(line);
    if (TrimWs(line).empty()) {
      if (ex->status >= 200 && !ex->headers_done) {
        if (Error e = CheckContentLength(ex->header)) {
          ex->proto_err = std::move(e);
          return 0;
        }
        ex->headers_done = true;
      }
      return len;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      ex->header.Add(TrimWs(line.substr(0, colon)), std::string(TrimWs(line.substr(colon + 1))));
    }
    return len;
  }

  static size_t OnWrite(char* data, size_t size, size_t n, void* p) {
    auto* ex = static_cast<Exchange*>(p);
    size_t len = size * n;
    ex->last_moved = Steady::now();
    size_t taken = 0;
    if (ex->target != nullptr && ex->PendingSize() == 0) {
      taken = std::min(len, ex->target_len - ex->target_used);
      std::memcpy(ex->target + ex->target_used, data, taken);
      ex->target_used += taken;
    }
    if (taken == len) return len;
    // Keep at most one window of data that nobody asked for yet.
    if (ex->PendingSize() >= 256 * 1024 && taken == 0) {
      ex->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (ex->pending_pos > 0 && ex->pending_pos == ex->pending.size()) {
      ex->pending.clear();
      ex->pending_pos = 0;
    }
    ex->pending.append(data + taken, len - taken);
    return len;
  }

  static size_t OnRead(char* buf, size_t size, size_t n, void* p) {
    auto* ex = static_cast<Exchange*>(p);
    size_t len = size * n;
    if (ex->body == nullptr) return 0;
    if (ex->body_len >= 0) len = static_cast<size_t>(std::min<int64_t>(len, ex->body_len - ex->body_sent));
    if (len == 0) return 0;
    for (int empty = 0; empty < io::kMaxEmptyReads; ++empty) {
      io::ReadResult r = ex->body->Read(buf, len);
      ex->body_sent += static_cast<int64_t>(r.n);
      if (r.n > 0) ex->last_moved = Steady::now();  // the peer took what came before
      if (r.err && !IsEof(r.err)) {
        ex->body_err = r.err;
        return CURL_READFUNC_ABORT;
      }
      if (r.n > 0) return r.n;
      if (IsEof(r.err)) {
        if (ex->body_len >= 0 && ex->body_sent < ex->body_len) {
          ex->body_err = io::ErrUnexpectedEof();
          return CURL_READFUNC_ABORT;
        }
        return 0;
      }
    }
    ex->body_err = io::ErrNoProgress();
    return CURL_READFUNC_ABORT;
  }

  static int OnSeek(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

  static int OnSocket(void* p, curl_socket_t fd, curlsocktype) {
    if (p != nullptr) static_cast<Exchange*>(p)->socket_fd = fd;
    return CURL_SOCKOPT_OK;
  }

  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* p) {
    auto* ex = static_cast<Exchange*>(p);
    if (ex != nullptr && type == CURLINFO_HEADER_OUT) ex->request_head.assign(data, size);
    return 0;
  }

  Error Failure(CURLcode code) {
    auto wrap = [&](TransportErrorKind kind, Error inner) {
      return Error::From(URLError(op, url_text, kind, std::move(inner)));
    };
    std::string detail = conn && conn->errbuf[0] != '\0' ? std::string(conn->errbuf)
                         : !failure_detail.empty()      ? failure_detail
                                                        : std::string(curl_easy_strerror(code));
    if (proto_err) return wrap(TransportErrorKind::kOther, proto_err);
    switch (code) {
      case CURLE_ABORTED_BY_CALLBACK:
      case CURLE_READ_ERROR:
        if (body_err) return wrap(TransportErrorKind::kOther, body_err);
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        return wrap(TransportErrorKind::kDNS, Error::New("lookup failed: " + detail));
      case CURLE_COULDNT_CONNECT:
        return wrap(TransportErrorKind::kNetwork, Error::New("dial tcp: " + detail));
      case CURLE_OPERATION_TIMEDOUT:
        return wrap(TransportErrorKind::kTimeout, Error::New("i/o timeout (" + detail + ")"));
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        return wrap(TransportErrorKind::kConnectionClosed,
                    Error::New("Connection closed by foreign host " + url_text + ". Retry again."));
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
        return wrap(TransportErrorKind::kNetwork, Error::New(detail));
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_ISSUER_ERROR:
        return wrap(TransportErrorKind::kTLS, Error::New("tls: " + detail));
      default:
        break;
    }
    if (body_err) return wrap(TransportErrorKind::kOther, body_err);
    return wrap(TransportErrorKind::kOther, Error::New(detail));
  }
};

// curl calls these through C frames, which nothing may be thrown through:
// an exception (a caller's body reader that throws, memory) fails the
// transfer with that exception as its error.
template <auto callback, size_t failed>
size_t noThrowCallback(char* data, size_t size, size_t n, void* p) noexcept {
  try {
    return callback(data, size, n, p);
  } catch (...) {
    static_cast<Exchange*>(p)->body_err = thrownError(std::current_exception());
    return failed;
  }
}

// The response body: pulled from the transfer as the caller reads.
class BodyReader final : public io::ReadCloser, public DrainableBody {
 public:
  explicit BodyReader(std::unique_ptr<Exchange> ex) : ex_(std::move(ex)) {}
  ~BodyReader() override { ex_.reset(); }

  io::ReadResult Read(char* buf, size_t len) override {
    if (!ex_) return {0, closed_err_ ? closed_err_ : Error::New("http: read on closed response body")};
    if (len == 0) return {0, Error()};
    if (size_t n = TakePending(buf, len); n > 0) return {n, Error()};
    if (ex_->done) return Finish();
    ex_->target = buf;
    ex_->target_len = len;
    ex_->target_used = 0;
    Error e = ex_->Pump([this] { return ex_->target_used > 0 || ex_->PendingSize() > 0; });
    size_t got = ex_->target_used;
    ex_->target = nullptr;
    ex_->target_len = ex_->target_used = 0;
    if (got > 0) return {got, Error()};
    if (size_t n = TakePending(buf, len); n > 0) return {n, Error()};
    if (e) {
      Error err = Error::From(URLError(ex_->op, ex_->url_text, ex_->pump_kind, e));
      closed_err_ = err;
      ex_.reset();
      return {0, err};
    }
    if (ex_->done) return Finish();
    return {0, Error()};
  }

  bool DrainFor(size_t max_bytes, std::chrono::milliseconds wait) override {
    if (!ex_) return IsEof(closed_err_);
    const Steady::time_point until = Steady::now() + wait;
    size_t dropped = 0;
    for (;;) {
      dropped += ex_->PendingSize();
      ex_->pending.clear();
      ex_->pending_pos = 0;
      if (ex_->done) return IsEof(Finish().err);
      if (dropped > max_bytes) return false;
      Error e = ex_->Pump([this] { return ex_->PendingSize() > 0; }, until);
      if (e || (!ex_->done && ex_->PendingSize() == 0)) return false;  // failed, or the wait is over
    }
  }

  Error Close() override {
    ex_.reset();
    if (!closed_err_) closed_err_ = Error::New("http: read on closed response body");
    return Error();
  }

 private:
  size_t TakePending(char* buf, size_t len) {
    size_t n = std::min(len, ex_->PendingSize());
    if (n == 0) return 0;
    std::memcpy(buf, ex_->pending.data() + ex_->pending_pos, n);
    ex_->pending_pos += n;
    return n;
  }

  io::ReadResult Finish() {
    if (ex_->result == CURLE_OK) {
      ex_.reset();  // the connection goes back to the pool
      closed_err_ = Eof();
      return {0, Eof()};
    }
    // The answer was cut short.
    Error err = ex_->result == CURLE_PARTIAL_FILE || ex_->result == CURLE_GOT_NOTHING
                    ? io::ErrUnexpectedEof()
                    : ex_->Failure(ex_->result);
    closed_err_ = err;
    ex_.reset();
    return {0, err};
  }

  std::unique_ptr<Exchange> ex_;
  Error closed_err_;
};

class CurlTransport final : public RoundTripper {
 public:
  CurlTransport(const TransportOptions& o, ProxyConfig proxies) : pool_(std::make_shared<Pool>(o)), proxies_(std::move(proxies)) {}

  Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req, WireTrace* trace) override;

  PoolStats Stats() const { return pool_->Stats(); }

 private:
  std::string ProxyFor(const http::URL& url) const {
    const TransportOptions& o = pool_->options();
    if (!o.proxy.empty()) return o.proxy;  // asked for explicitly: for every host
    if (!o.proxy_from_environment) return std::string();
    return proxies_.ProxyFor(url);
  }

  std::shared_ptr<Pool> pool_;
  const ProxyConfig proxies_;
};

Result<http::Response> CurlTransport::RoundTrip(const context::Context& ctx, const http::Request& req,
                                                WireTrace* trace) {
  InitCurl();
  const TransportOptions& o = pool_->options();
  auto ex = std::make_unique<Exchange>();
  ex->pool = pool_;
  ex->ctx = ctx;
  ex->op = urlErrorOp(req.method);
  ex->url_text = req.url.scheme + "://" + req.url.host + req.url.RequestURI();
  if (ctx.Done()) {
    return Error::From(URLError(ex->op, ex->url_text, TransportErrorKind::kCanceled, ctx.Err()));
  }
  std::string scheme = s3utils::ToLower(req.url.scheme);
  if (scheme != "http" && scheme != "https") {
    return Error::From(URLError(ex->op, ex->url_text, TransportErrorKind::kOther,
                                Error::New("unsupported protocol scheme \"" + req.url.scheme + "\"")));
  }
  // A header that cannot be written as one line is refused, never sent as
  // something else (a line break in a value would start a header of its own).
  auto token = [](unsigned char c) {
    return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) ==
                                       std::string_view::npos;
  };
  for (const auto& [name, values] : req.header) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), token)) {
      return Error::From(URLError(ex->op, ex->url_text, TransportErrorKind::kOther,
                                  Error::New("net/http: invalid header field name \"" + name + "\"")));
    }
    for (const std::string& v : values) {
      if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Error::From(URLError(ex->op, ex->url_text, TransportErrorKind::kOther,
                                    Error::New("net/http: invalid header field value for \"" + name + "\"")));
      }
    }
  }
  std::string proxy = ProxyFor(req.url);
  auto [host, port] = HostAndPort(req.url);
  ex->conn = pool_->Take(scheme + "|" + host + "|" + port + "|" + proxy);
  CURL* h = ex->conn->easy;
  if (!ex->conn->configured) {
    // What stays the same for every request of this entry is set once.
    ex->conn->configured = true;
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!o.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout_ms));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(std::max<int64_t>(1, o.keep_alive_ms / 1000)));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(std::max<int64_t>(1, o.keep_alive_ms / 1000)));
    curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(o.expect_continue_timeout_ms));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(std::max<int64_t>(1, o.idle_conn_timeout_ms / 1000)));
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, ex->conn->errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, (&noThrowCallback<&Exchange::OnHeader, 0>));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, (&noThrowCallback<&Exchange::OnWrite, 0>));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, (&noThrowCallback<&Exchange::OnRead, CURL_READFUNC_ABORT>));
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Exchange::OnSeek);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Exchange::OnDebug);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &Exchange::OnSocket);
  }
  ex->conn->errbuf[0] = '\0';
  curl_easy_setopt(h, CURLOPT_URL, ex->url_text.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERDATA, ex.get());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, ex.get());
  curl_easy_setopt(h, CURLOPT_READDATA, ex.get());
  curl_easy_setopt(h, CURLOPT_SEEKDATA, ex.get());
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, ex.get());
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, ex.get());
  ex->trace = trace != nullptr;
  curl_easy_setopt(h, CURLOPT_VERBOSE, ex->trace ? 1L : 0L);

  // Method and body: back to a plain GET first, the entry's last request may have been anything.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  const bool has_body = req.body != nullptr && req.content_length != 0;
  if (has_body || req.method == "PUT" || req.method == "POST") {
    ex->body = has_body ? req.body.get() : nullptr;
    ex->body_len = has_body ? req.content_length : 0;
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ex->body_len < 0 ? -1 : ex->body_len));
    if (req.method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  // Headers exactly as given; curl's own defaults suppressed.
  auto add = [&](const std::string& line) { ex->headers = curl_slist_append(ex->headers, line.c_str()); };
  add("Host: " + (req.host.empty() ? req.url.host : req.host));
  for (const auto& [name, values] : req.header) {
    if (name == "Host" || name == "Content-Length" || name == "Transfer-Encoding") continue;
    for (const std::string& v : values) add(v.empty() ? name + ";" : name + ": " + v);
  }
  if (!req.header.Has("Accept")) add("Accept:");
  if (!req.header.Has("Expect")) add("Expect:");
  if (!req.header.Has("Content-Type")) add("Content-Type:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, ex->headers);

  // The context's end wakes the transfer up wherever it waits.
  Exchange* raw = ex.get();
  CURLM* multi = ex->conn->multi;
  ex->reg = ctx.OnCancel([raw, multi] {
    raw->canceled.store(true);
    curl_multi_wakeup(multi);
  });

  if (CURLMcode mc = curl_multi_add_handle(multi, h); mc != CURLM_OK) {
    return Error::From(URLError(ex->op, ex->url_text, TransportErrorKind::kOther,
                                Error::New(std::string("curl: ") + curl_multi_strerror(mc))));
  }
  ex->added = true;

  ex->https = scheme == "https";
  ex->tls_timeout_ms = o.tls_handshake_timeout_ms;
  ex->idle_timeout_ms = o.exchange_idle_timeout_ms;
  ex->started = Steady::now();
  Error e = ex->Pump([&] { return ex->headers_done; });
  if (e) return Error::From(URLError(ex->op, ex->url_text, ex->pump_kind, e));
  if (!ex->headers_done) {
    CURLcode rc = ex->done ? ex->result : CURLE_GOT_NOTHING;
    if (rc == CURLE_OK) rc = CURLE_GOT_NOTHING;
    return ex->Failure(rc);
  }

  if (trace != nullptr) {
    trace->request_head = ex->request_head;
    trace->response_head = ex->raw_head;
  }
  http::Response resp;
  resp.status_code = ex->status;
  std::string_view text = http::StatusText(ex->status);
  resp.status = std::to_string(ex->status) + " " + (ex->reason.empty() ? std::string(text) : ex->reason);
  resp.header = ex->header;
  if (ex->done && ex->result == CURLE_OK && ex->PendingSize() == 0) {
    // Nothing more to read: the connection goes back at once.
    ex.reset();
    resp.body = std::make_shared<io::BytesReader>(std::string());
  } else {
    resp.body = std::make_shared<BodyReader>(std::move(ex));
  }
  return resp;
}

}  // namespace

std::string urlErrorOp(std::string_view method) {
  if (method.empty()) return "Get";
  std::string op = s3utils::ToLower(method);
  op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

Result<std::shared_ptr<RoundTripper>> NewTransport(const TransportOptions& options) {
  if (options.max_idle_conns < 0 || options.max_idle_conns_per_host < 0 || options.idle_conn_timeout_ms < 0 ||
      options.connect_timeout_ms < 0 || options.tls_handshake_timeout_ms < 0 || options.keep_alive_ms < 0 ||
      options.expect_continue_timeout_ms < 0 || options.exchange_idle_timeout_ms < 0) {
    return Error::New("transport options: limits and timeouts cannot be negative");
  }
  if (!options.ca_file.empty()) {
    std::ifstream f(options.ca_file);
    if (!f) return Error::New("transport options: cannot read the CA file " + options.ca_file);
  }
  if (!options.proxy.empty()) {
    Result<http::URL> u = http::ParseURL(options.proxy);
    if (!u.ok() || u->host.empty()) return Error::New("transport options: invalid proxy URL \"" + options.proxy + "\"");
  }
  InitCurl();
  ProxyConfig proxies;
  if (options.proxy.empty() && options.proxy_from_environment) proxies = ProxyConfigFromEnvironment();
  return std::shared_ptr<RoundTripper>(std::make_shared<CurlTransport>(options, std::move(proxies)));
}

std::shared_ptr<RoundTripper> DefaultTransport() {
  static const std::shared_ptr<RoundTripper>* t = [] {
    Result<std::shared_ptr<RoundTripper>> r = NewTransport(TransportOptions{});
    return new std::shared_ptr<RoundTripper>(r.ok() ? r.value() : nullptr);
  }();
  return *t;
}

PoolStats TransportPoolStats(const RoundTripper& transport) {
  if (const auto* c = dynamic_cast<const CurlTransport*>(&transport)) return c->Stats();
  return PoolStats{};
}

}  // namespace dorvu::s3
