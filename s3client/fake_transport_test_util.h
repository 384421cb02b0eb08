// A scripted RoundTripper for the client's unit tests: it answers each
// exchange from a queue (or a default), reads and records every request it
// is given. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "s3client/transport.h"

namespace dorvu::s3::testing {

// A copy of a request as it was sent, with the body already read out; content_length is what the
// request stated, not the size of that body.
struct SeenRequest {
  std::string method;
  std::string url;
  std::string host;
  http::Header header;
  std::string body;
  int64_t content_length = 0;
};

struct FakeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, RoundTrip returns it and ignores the other fields.
  Error err;  // a failed exchange instead of an answer
};

class FakeTransport final : public RoundTripper {
 public:
  void Push(FakeAnswer a) {
    std::lock_guard<std::mutex> l(mu_);
    script_.push_back(std::move(a));
  }
  // Used whenever the queue is empty, and not used up by that.
  void SetDefault(FakeAnswer a) {
    std::lock_guard<std::mutex> l(mu_);
    default_ = std::move(a);
  }
  std::vector<SeenRequest> Requests() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }

  Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req, WireTrace*) override {
    SeenRequest s;
    s.method = req.method;
    s.url = req.url.String();
    s.host = req.host.empty() ? req.url.host : req.host;
    s.header = req.header;
    s.content_length = req.content_length;
    if (req.body != nullptr) {
      // Read before the lock is taken, so a slow body does not block other exchanges. A failed
      // read leaves the recorded body empty.
      Result<std::string> b = io::ReadAll(*req.body);
      if (b.ok()) s.body = *b;
    }
    FakeAnswer a;
    {
      // Recording and taking the answer share one lock, so concurrent requests get queued answers
      // in the order they are recorded.
      std::lock_guard<std::mutex> l(mu_);
      seen_.push_back(s);
      if (!script_.empty()) {
        a = std::move(script_.front());
        script_.pop_front();
      } else {
        a = default_;
      }
    }
    // Checked last, so a cancelled exchange is still recorded and still uses up a queued answer.
    if (ctx.Done()) {
      return Error::From(URLError(urlErrorOp(req.method), s.url, TransportErrorKind::kCanceled, ctx.Err()));
    }
    if (a.err) return a.err;
    http::Response r;
    r.status_code = a.status;
    r.status = std::to_string(a.status) + " " + std::string(http::StatusText(a.status));
    for (auto& [k, v] : a.headers) r.header.Add(k, v);
    r.body = std::make_shared<io::BytesReader>(a.body);
    return r;
  }

 private:
  std::mutex mu_;
  std::deque<FakeAnswer> script_;
  FakeAnswer default_;
  std::vector<SeenRequest> seen_;
};

}  // namespace dorvu::s3::testing
