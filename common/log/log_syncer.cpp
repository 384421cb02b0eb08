/*
 * Sends log records to a log service from one background thread, so logging callers do not wait
 * for the network. Write reduces a record to its text fields and queues it; Run takes the front
 * record, opens a stream if there is none, and sends. A record leaves the queue only once it is
 * sent or has failed too often, which keeps the order. mu_ guards the queue, the drop count and
 * the stop flag, and is released around opening, sending and closing.
 */
#include "common/log/log_syncer.h"

#include <algorithm>

#include "common/micro/micro.h"
#include "common/proto/log/log_client.h"
#include "common/protoutil/json_text.h"

namespace dorvu::log {

LogSyncer::LogSyncer(LogSyncerOptions options) : opt_(std::move(options)) {
  // Started in the body, when the members Run uses are already constructed.
  sender_ = std::thread([this] { Run(); });
}

LogSyncer::~LogSyncer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock so that Run cannot miss the wake-up between testing the flag and going to
    // sleep.
    stopping_ = true;
  }
  cv_.notify_all();
  sender_.join();
}

// Keeps only the string members of a JSON object: {"msg":"a","n":3} gives just msg. Text that is
// not a JSON object gives an empty map, which Write still queues as a record without fields.
std::map<std::string, std::string> LogSyncer::TextPairs(std::string_view record) {
  std::map<std::string, std::string> out;
  auto parsed = protoutil::ParseJson(record);
  if (!parsed.ok() || !parsed->is_object()) return out;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (it.value().is_string()) {
      out[it.key()] = it.value().get<std::string>();
    } else {
      out.erase(it.key());  // a later member of another type replaces an earlier text
    }
  }
  return out;
}

void LogSyncer::Write(std::string_view record) {
  // Parsed before locking, so writers do not hold up each other or the sender.
  auto pairs = TextPairs(record);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // When the queue is full the new record is the one lost; those already waiting stay.
    if (queue_.size() >= opt_.capacity) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(pairs));
  }
  cv_.notify_all();
}

uint64_t LogSyncer::Dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_;
}

void LogSyncer::Run() {
  std::unique_ptr<LogSyncStream> stream;
  std::chrono::milliseconds pause = opt_.min_pause;
  bool must_pause = false;  // the last attempt failed: wait before the next
  int attempts = 0;         // streams the front record failed on
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    if (!stream) {
      if (must_pause) {
        // Runs with mu_ held, so this callback must not call Write or Dropped.
        if (opt_.on_pause) opt_.on_pause(pause);
        // The predicate tests only stopping_, so a Write during the pause does not cut it short.
        // With limits of 20 and 80 ms the pauses run 20, 40, 80, 80.
        if (cv_.wait_for(lock, pause, [&] { return stopping_; })) break;
        pause = std::min(pause * 2, opt_.max_pause);
      }
      lock.unlock();
      auto opened = opt_.open ? opt_.open() : Result<std::unique_ptr<LogSyncStream>>(Error::New("no log service"));
      lock.lock();
      if (!opened.ok() || *opened == nullptr) {
        // A failed open does not raise attempts, so an absent service costs the front record none
        // of its tries.
        must_pause = true;
        continue;
      }
      stream = std::move(*opened);
    }
    log_pb::Log message;
    // The front is still there after the relock: only this thread pops, and Write only appends.
    // Copying it lets Send run unlocked.
    for (const auto& [k, v] : queue_.front()) (*message.mutable_message())[k] = v;
    lock.unlock();
    Error sent = stream->Send(message);
    // An Error tests true when it holds a failure, so this is the failing branch.
    if (sent) {
      IgnoreError(stream->Close(), "the send failed on this stream: the record stays queued for a new one");
      stream.reset();
    }
    lock.lock();
    if (!sent) {
      queue_.pop_front();
      attempts = 0;
      must_pause = false;
      pause = opt_.min_pause;
    } else {
      must_pause = true;
      // With max_attempts 3, the third failed send drops the record, so one bad record cannot
      // block those behind it.
      if (++attempts >= opt_.max_attempts) {
        queue_.pop_front();
        ++dropped_;
        attempts = 0;
      }
    }
  }
  lock.unlock();
  // Stopping: the records are sent, and a failure here could only be logged
  // through the syncer that is going away.
  if (stream) IgnoreError(stream->Close(), "the syncer is stopping");
}

namespace {

class PutLogStream final : public LogSyncStream {
 public:
  explicit PutLogStream(std::unique_ptr<log_pb::LogRecorder_PutLogClient> s) : s_(std::move(s)) {}
  Error Send(const log_pb::Log& record) override { return s_->Send(record); }
  Error Close() override { return s_->Close(); }

 private:
  std::unique_ptr<log_pb::LogRecorder_PutLogClient> s_;
};

}  // namespace

LogStreamOpener PutLogOpener(std::string service_name, std::function<std::shared_ptr<micro::Client>()> make_client) {
  // The client and stub are made anew at each call, so every reopening starts from a fresh
  // connection attempt.
  return [name = std::move(service_name),
          make_client = std::move(make_client)]() -> Result<std::unique_ptr<LogSyncStream>> {
    auto stub = log_pb::NewLogRecorderClient(name, make_client ? make_client() : micro::NewClient());
    auto stream = stub->PutLog(context::Background(), {micro::WithRequestTimeout(std::chrono::hours(1))});
    if (!stream.ok()) return stream.error();
    return std::unique_ptr<LogSyncStream>(new PutLogStream(std::move(*stream)));
  };
}

std::shared_ptr<LogSyncer> NewLogSyncer(std::string service_name) {
  LogSyncerOptions o;
  o.open = PutLogOpener(std::move(service_name));
  return std::make_shared<LogSyncer>(std::move(o));
}

}  // namespace dorvu::log
