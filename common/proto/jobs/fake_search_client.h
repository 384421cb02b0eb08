// A scripted RPC client for the selector and pipeline tests: answers server
// streams from a script per service name, records what was asked, and can
// fail an open or a receive, or keep a stream open until its context is
// cancelled. Safe to use from several threads at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/micro/client.h"

namespace jobs::testing {

struct StreamScript {
  std::vector<std::string> frames;  // each stream's responses, in order
  dorvu::Error open_error;          // fails the stream's opening
  dorvu::Error end;                 // what Recv gives after the frames (default: end of stream)
  bool hold_open = false;           // after the frames, wait until the context is cancelled

  static StreamScript Frames(std::vector<std::string> frames, dorvu::Error end = {}) {
    StreamScript s;
    s.frames = std::move(frames);
    s.end = std::move(end);
    return s;
  }
  static StreamScript OpenFails(dorvu::Error error) {
    StreamScript s;
    s.open_error = std::move(error);
    return s;
  }
  static StreamScript HeldOpen(std::vector<std::string> frames) {
    StreamScript s = Frames(std::move(frames));
    s.hold_open = true;
    return s;
  }
};

struct OpenedStream {
  std::string service;
  std::string endpoint;
  std::string body_type;   // the opening request's body
  std::string first_sent;  // the first message sent on the stream (the real request)
};

class FakeSearchClient : public dorvu::micro::Client, public std::enable_shared_from_this<FakeSearchClient> {
 public:
  void Script(const std::string& service, StreamScript script) {
    std::lock_guard lock(mu_);
    scripts_[service] = std::move(script);
  }
  std::vector<OpenedStream> Opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }
  int Closes() const {
    std::lock_guard lock(mu_);
    return closes_;
  }

  const dorvu::micro::ClientOptions& Options() const override { return opts_; }
  dorvu::Error Call(const dorvu::context::Context&, const dorvu::micro::Request&, dorvu::micro::Message*,
                    const std::vector<dorvu::micro::CallOption>&) override {
    return dorvu::Error::New("no unary call expected");
  }
  dorvu::Result<std::unique_ptr<dorvu::micro::Stream>> Stream(const dorvu::context::Context& ctx,
                                                              const dorvu::micro::Request& req,
                                                              const std::vector<dorvu::micro::CallOption>&) override {
    std::lock_guard lock(mu_);
    opened_.push_back({req.Service(), req.Endpoint(), std::string(req.Body().GetTypeName()), ""});
    const StreamScript script = scripts_[req.Service()];
    if (script.open_error) return script.open_error;
    return std::unique_ptr<dorvu::micro::Stream>(
        new FakeStream(shared_from_this(), opened_.size() - 1, ctx, req, script));
  }

 private:
  class FakeStream final : public dorvu::micro::Stream {
   public:
    FakeStream(std::shared_ptr<FakeSearchClient> c, size_t index, dorvu::context::Context ctx,
               dorvu::micro::Request req, StreamScript script)
        : c_(std::move(c)), index_(index), ctx_(std::move(ctx)), req_(std::move(req)) {
      frames_.assign(script.frames.begin(), script.frames.end());
      end_ = script.end;
      hold_open_ = script.hold_open;
    }
    const dorvu::context::Context& Context() const override { return ctx_; }
    const dorvu::micro::Request& GetRequest() const override { return req_; }
    dorvu::Error Send(const dorvu::micro::Message& m) override {
      std::lock_guard lock(c_->mu_);
      if (c_->opened_[index_].first_sent.empty()) c_->opened_[index_].first_sent = m.SerializeAsString();
      return {};
    }
    dorvu::Error Recv(dorvu::micro::Message* m) override {
      if (!frames_.empty()) {
        m->ParseFromString(frames_.front());
        frames_.pop_front();
        return {};
      }
      if (hold_open_) {
        std::mutex mu;
        std::condition_variable cv;
        bool cancelled = false;
        dorvu::context::DoneRegistration reg = ctx_.OnCancel([&] {
          std::lock_guard lock(mu);
          cancelled = true;
          cv.notify_all();
        });
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return cancelled; });
        return ctx_.Err();
      }
      return end_ ? end_ : dorvu::Eof();
    }
    dorvu::Error Close() override {
      std::lock_guard lock(c_->mu_);
      ++c_->closes_;
      return {};
    }

   private:
    std::shared_ptr<FakeSearchClient> c_;
    size_t index_;
    dorvu::context::Context ctx_;
    dorvu::micro::Request req_;
    std::deque<std::string> frames_;
    dorvu::Error end_;
    bool hold_open_ = false;
  };

  mutable std::mutex mu_;
  std::map<std::string, StreamScript> scripts_;
  std::vector<OpenedStream> opened_;
  int closes_ = 0;
  dorvu::micro::ClientOptions opts_;
};

}  // namespace jobs::testing
