// LogSyncer: the writer that forwards the production logger's JSON records to
// the platform's log service, as `Log` messages on a `PutLog` client stream,
// opening the stream again whenever a send fails.
//
// Write never blocks: it keeps the text-valued pairs of the record and puts
// them on one bounded queue. One sender task owns the stream: it opens it
// (waiting between failed attempts, the pause doubling up to a limit), sends
// the queued records in order, and on a failed send closes the stream and
// sends the same record again on the next one, so a cut stream loses nothing.
// A record that fails on several streams in a row is dropped; when the queue
// is full, new records are dropped.
//
// Thread-safe. The destructor stops the sender task and joins it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"
#include "common/log/logger.h"
#include "common/micro/client.h"
#include "common/proto/log/log.pb.h"

namespace dorvu::log {

// One open PutLog stream as the syncer uses it.
class LogSyncStream {
 public:
  virtual ~LogSyncStream() = default;
  virtual Error Send(const log_pb::Log& record) = 0;
  virtual Error Close() = 0;
};

using LogStreamOpener = std::function<Result<std::unique_ptr<LogSyncStream>>()>;

struct LogSyncerOptions {
  LogStreamOpener open;
  size_t capacity = 65536;  // queued records
  std::chrono::milliseconds min_pause{100};
  std::chrono::milliseconds max_pause{10000};
  int max_attempts = 3;  // streams a record may fail on before it is dropped
  // Observes each pause before a new attempt to open a stream (tests).
  std::function<void(std::chrono::milliseconds)> on_pause;
};

class LogSyncer : public LineWriter {
 public:
  explicit LogSyncer(LogSyncerOptions options);
  ~LogSyncer() override;
  LogSyncer(const LogSyncer&) = delete;
  LogSyncer& operator=(const LogSyncer&) = delete;

  // Queues the text-valued pairs of one JSON record.
  void Write(std::string_view record) override;

  // Records dropped so far (queue full or failing on every stream).
  uint64_t Dropped() const;

  // The pairs of a JSON object whose values are texts; empty for anything
  // that is not a JSON object.
  static std::map<std::string, std::string> TextPairs(std::string_view record);

 private:
  void Run();

  LogSyncerOptions opt_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::map<std::string, std::string>> queue_;
  bool stopping_ = false;
  uint64_t dropped_ = 0;
  std::thread sender_;
};

// Opens a PutLog stream to the service registered as `service_name`: a new
// client from micro::NewClient, the LogRecorder stub, a context without a
// deadline and a one-hour request time-out, so the framework cuts each stream
// off an hour after it was opened (and the syncer opens the next).
// `make_client` replaces micro::NewClient (tests give a registry of their own).
LogStreamOpener PutLogOpener(std::string service_name,
                             std::function<std::shared_ptr<micro::Client>()> make_client = nullptr);

// A syncer for the log service registered as `service_name`.
std::shared_ptr<LogSyncer> NewLogSyncer(std::string service_name);

}  // namespace dorvu::log
