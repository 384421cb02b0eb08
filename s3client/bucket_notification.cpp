// Bucket notifications on the server: the "notification" sub-resource
// (get, set, remove all) and the listener task.
#include <condition_variable>
#include <mutex>

#include "common/utils/context/metadata.h"
#include "s3client/api.h"
#include "s3client/no_throw.h"
#include "s3client/notification_listener.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/retry.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// A line with its line end takes at most this many bytes.
constexpr size_t kMaxLine = 64 * 1024;

}  // namespace

Result<BucketNotification> Client::GetBucketNotification(std::string_view bucketName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  return getBucketNotification(bucketName);
}

Result<BucketNotification> Client::getBucketNotification(std::string_view bucketName) {
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.queryValues["notification"] = {""};
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  Result<http::Response> resp = executeMethod(context::Background(), "GET", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  return processBucketNotificationResponse(bucketName, *resp);
}

Result<BucketNotification> Client::processBucketNotificationResponse(std::string_view bucketName,
                                                                     http::Response& resp) {
  if (resp.status_code != 200) return httpRespToErrorResponse(&resp, bucketName, "");
  BucketNotification config;
  if (resp.body == nullptr) return Eof();
  if (Error e = xmlDecoder(*resp.body, config)) return e;
  return config;
}

Error Client::SetBucketNotification(std::string_view bucketName, const BucketNotification& config) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  std::string body = config.MarshalXML();
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.queryValues["notification"] = {""};
  m.contentMD5Base64 = sumMD5Base64(body);
  m.contentSHA256Hex = sum256Hex(body);
  m.contentLength = static_cast<int64_t>(body.size());
  m.contentBody = std::make_shared<io::BytesReader>(std::move(body));
  Result<http::Response> resp = executeMethod(context::Background(), "PUT", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucketName, "");
  return Error();
}

Error Client::RemoveAllBucketNotification(std::string_view bucketName) {
  return SetBucketNotification(bucketName, BucketNotification());
}

std::unique_ptr<NotificationListener> Client::ListenBucketNotification(std::string_view bucketName,
                                                                       std::string_view prefix,
                                                                       std::string_view suffix,
                                                                       std::vector<std::string> events) {
  NotificationListener::Options o{std::string(bucketName), std::string(prefix), std::string(suffix),
                                  std::move(events), std::nullopt};
  return NotificationListener::Start(shared_from_this(), std::move(o), context::Background());
}

std::unique_ptr<NotificationListener> Client::ListenBucketNotificationWithContext(
    const context::Context& ctx, std::string_view bucketName, std::string_view prefix, std::string_view suffix,
    std::vector<std::string> events) {
  NotificationListener::Options o{std::string(bucketName), std::string(prefix), std::string(suffix),
                                  std::move(events), std::nullopt};
  auto [meta, ok] = context::VessaMetaFromContext(ctx);
  if (ok) o.metadata = std::move(meta);
  return NotificationListener::Start(shared_from_this(), std::move(o), ctx);
}

// ---- the listener ----

struct NotificationListener::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<NotificationInfo> slot;
  bool stopped = false;
  bool closed = false;
  // The task's own context: cancelling it ends a request, a body read or the
  // wait for the next attempt at once.
  context::Context ctx;
  context::CancelFunc cancel;

  void stop() {
    {
      std::lock_guard<std::mutex> l(mu);
      if (stopped) return;
      stopped = true;
    }
    cv.notify_all();
    cancel();
  }
  // Waits for room and hands the message over; false when stopped first.
  bool deliver(NotificationInfo info) {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return stopped || !slot.has_value(); });
    if (stopped) return false;
    slot = std::move(info);
    cv.notify_all();
    return true;
  }
  void close() {
    {
      std::lock_guard<std::mutex> l(mu);
      closed = true;
    }
    cv.notify_all();
  }
};

namespace {

// Decodes one line and hands its message over; a line that is not a
// message is skipped. False when the listener was stopped.
bool handLine(NotificationListener::State& st, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  Result<NotificationInfo> info = decodeNotificationLine(line);
  return !info.ok() || st.deliver(std::move(*info));
}

// Reads lines off one stream and hands each message over, until the stream
// ends, breaks off or holds an over-long line. False when the listener was
// stopped.
bool streamLines(NotificationListener::State& st, io::Reader& body) {
  // Never more than kMaxLine bytes: a line that does not end within them
  // stops the stream.
  std::string pending;
  std::vector<char> buf(16 * 1024);
  auto handComplete = [&]() -> bool {
    size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      if (!handLine(st, std::string_view(pending).substr(start, nl - start))) return false;
      start = nl + 1;
    }
    pending.erase(0, start);
    return true;
  };
  for (;;) {
    if (!handComplete()) return false;
    if (pending.size() >= kMaxLine) return true;  // no line end within the limit
    io::ReadResult r = body.Read(buf.data(), std::min(buf.size(), kMaxLine - pending.size()));
    pending.append(buf.data(), r.n);
    if (!r.err) continue;
    if (!IsEof(r.err)) return true;  // read errors end the stream quietly
    if (!handComplete()) return false;
    if (!pending.empty() && pending.size() <= kMaxLine) return handLine(st, pending);
    return true;
  }
}

void runListener(std::shared_ptr<Client> c, NotificationListener::Options o, NotificationListener::State& st) {
  auto fail = [&](Error e) {
    NotificationInfo info;
    info.Err = std::move(e);
    // A stopped listener drops its last message: its caller has left.
    st.deliver(std::move(info));
  };
  if (Error e = s3utils::CheckValidBucketName(o.bucketName)) return fail(std::move(e));
  http::URL endpoint = c->EndpointURL();
  if (s3utils::IsAmazonEndpoint(endpoint) || s3utils::IsGoogleEndpoint(endpoint)) {
    return fail(ErrAPINotSupported("Listening for bucket notification is specific only to `vessa` server endpoints"));
  }
  retryTimer timer = retryTimer::Continuous(std::chrono::seconds(1), std::chrono::seconds(30), 1.0, c->random());
  for (;;) {
    retryTimer::Attempt a = timer.Next(st.ctx);
    if (a.err || a.number == 0) return;  // stopped while waiting
    requestMetadata m;
    m.bucketName = o.bucketName;
    m.queryValues["prefix"] = {o.prefix};
    m.queryValues["suffix"] = {o.suffix};
    if (!o.events.empty()) m.queryValues["events"] = o.events;
    m.contentSHA256Hex = std::string(emptySHA256Hex);
    context::Context rctx = o.metadata ? context::WithMetadata(st.ctx, *o.metadata) : st.ctx;
    Result<http::Response> resp = c->executeMethod(rctx, "GET", std::move(m));
    if (st.ctx.Done()) {
      if (resp.ok() && resp->body != nullptr) IgnoreError(resp->body->Close(), "the listener is stopping");
      return;
    }
    if (!resp.ok()) return fail(resp.error());
    if (resp->status_code != 200) {
      Error e = httpRespToErrorResponse(&*resp, o.bucketName, "");
      closeResponse(*resp);
      return fail(std::move(e));
    }
    bool more = resp->body == nullptr || streamLines(st, *resp->body);
    // Closed without draining: an over-long line may sit on an endless stream.
    if (resp->body != nullptr) IgnoreError(resp->body->Close(), "the stream is done with");
    if (!more) return;
  }
}

}  // namespace

std::unique_ptr<NotificationListener> NotificationListener::Start(std::shared_ptr<Client> client, Options options,
                                                                  const context::Context& caller) {
  std::unique_ptr<NotificationListener> l(new NotificationListener());
  l->state_ = std::make_shared<State>();
  std::tie(l->state_->ctx, l->state_->cancel) = context::Background().WithCancel();
  std::weak_ptr<State> weak = l->state_;
  l->callerStop_ = caller.OnCancel([weak] {
    if (auto s = weak.lock()) s->stop();
  });
  // A listener that throws, or that no thread could be had for, ends with
  // one error message, as any failure does.
  auto endWith = [](State& st, const std::exception_ptr& thrown) {
    try {
      NotificationInfo info;
      info.Err = thrownError(thrown);
      st.deliver(std::move(info));
    } catch (...) {
      // Memory ran out again: the listener still ends.
    }
    st.close();
  };
  try {
    l->task_ = std::thread([client = std::move(client), o = std::move(options), st = l->state_, endWith]() mutable {
      try {
        runListener(std::move(client), std::move(o), *st);
      } catch (...) {
        endWith(*st, std::current_exception());
        return;
      }
      st->close();
    });
  } catch (...) {
    endWith(*l->state_, std::current_exception());
  }
  return l;
}

NotificationListener::~NotificationListener() {
  callerStop_ = context::DoneRegistration();
  Stop();
  if (task_.joinable()) task_.join();
}

void NotificationListener::Stop() { state_->stop(); }

bool NotificationListener::Ended() const {
  std::lock_guard<std::mutex> l(state_->mu);
  return state_->closed;
}

std::optional<NotificationInfo> NotificationListener::Next() {
  std::unique_lock<std::mutex> l(state_->mu);
  state_->cv.wait(l, [&] { return state_->slot.has_value() || state_->closed; });
  if (!state_->slot) return std::nullopt;
  std::optional<NotificationInfo> out = std::move(state_->slot);
  state_->slot.reset();
  state_->cv.notify_all();
  return out;
}

NotificationListener::Got NotificationListener::NextFor(std::chrono::milliseconds guard, NotificationInfo* out) {
  std::unique_lock<std::mutex> l(state_->mu);
  if (!state_->cv.wait_for(l, guard, [&] { return state_->slot.has_value() || state_->closed; })) {
    return Got::kTimeout;
  }
  if (!state_->slot) return Got::kClosed;
  *out = std::move(*state_->slot);
  state_->slot.reset();
  state_->cv.notify_all();
  return Got::kMessage;
}

}  // namespace dorvu::s3
