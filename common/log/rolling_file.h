// A log-file writer that starts a new file when the current one would grow
// past a size limit. The full file is renamed with its rotation time
// ("varlo.log" becomes "varlo-2006-01-02T15-04-05.000.log", UTC) and a fresh
// file opened; after each rotation, old files beyond the count limit or older
// than the age limit are removed. New files get mode 0600.
//
// Thread-safe: writes are serialised.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/log/logger.h"

namespace dorvu::log {

struct RollingFileOptions {
  std::string path;                          // the current file
  uint64_t max_bytes = 500ull * 1024 * 1024;  // 500 MB
  std::chrono::hours max_age{28 * 24};       // 28 days
  int max_backups = 3;
  std::function<TimePoint()> clock;  // system clock when empty
};

class RollingFile : public LineWriter {
 public:
  explicit RollingFile(RollingFileOptions options);
  ~RollingFile() override;
  RollingFile(const RollingFile&) = delete;
  RollingFile& operator=(const RollingFile&) = delete;

  // Appends one record; a record larger than the size limit is dropped.
  void Write(std::string_view record) override;
  // The file's name for a rotation at `t`.
  std::string BackupName(TimePoint t) const;

 private:
  bool OpenLocked();
  void RotateLocked();
  void RemoveOldLocked();

  RollingFileOptions opt_;
  std::mutex mu_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace dorvu::log
