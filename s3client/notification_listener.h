// NotificationListener: the handle of one bucket-notification listener. Its
// task opens a streaming GET on the bucket, decodes one JSON message per line
// and hands the messages over one at a time (a slot of capacity one, so a
// slow reader holds the stream back); whenever a stream ends it reconnects on
// the continuous retry timer (1 s unit, 30 s cap, full jitter).
//
// Thread-safe: Next/NextFor belong to one reading thread; Stop may be called
// from any thread at any moment, also while the stream is idle or the task
// waits to reconnect. The destructor stops the task and joins it; a stopped
// listener delivers nothing more, its final error included.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/context/context.h"
#include "s3client/notification.h"

namespace dorvu::s3 {

class Client;

class NotificationListener {
 public:
  struct Options {
    std::string bucketName, prefix, suffix;
    std::vector<std::string> events;
    // Headers for every attempt (the caller's context metadata, read once).
    std::optional<std::map<std::string, std::string>> metadata;
  };
  // Starts the task. When `caller` is cancelled the listener stops too.
  static std::unique_ptr<NotificationListener> Start(std::shared_ptr<Client> client, Options options,
                                                     const context::Context& caller);
  ~NotificationListener();
  NotificationListener(const NotificationListener&) = delete;
  NotificationListener& operator=(const NotificationListener&) = delete;

  // The next message, waiting for it; none once the task has ended and every
  // message was taken. A message with Err set is the last one.
  std::optional<NotificationInfo> Next();
  enum class Got { kMessage, kClosed, kTimeout };
  // Like Next, waiting at most `guard`.
  Got NextFor(std::chrono::milliseconds guard, NotificationInfo* out);

  // Asks the task to end (the done signal); returns at once.
  void Stop();
  // True once the task has ended.
  bool Ended() const;

  struct State;

 private:
  NotificationListener() = default;
  std::shared_ptr<State> state_;
  context::DoneRegistration callerStop_;
  std::thread task_;
};

}  // namespace dorvu::s3
