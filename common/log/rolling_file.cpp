/*
 * Appends records to a file and starts a new one when the next record would exceed the size limit.
 * Write takes mu_ and calls the Locked methods, which rely on it being held. Rotation renames the
 * file to a time-stamped backup, opens a fresh one and deletes backups that are too many or too
 * old. A negative fd_ means no open file, and size_ follows the file's length so that Write need
 * not ask the system.
 */
#include "common/log/rolling_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include <fmt/format.h>

namespace dorvu::log {

namespace {

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "varlo.log" -> ("varlo-", ".log").
std::pair<std::string, std::string> PrefixAndExt(const std::string& path) {
  std::string base = BaseOf(path);
  size_t dot = base.rfind('.');
  // A leading dot does not start an extension: ".log" gives (".log-", "").
  if (dot == std::string::npos || dot == 0) return {base + "-", ""};
  return {base.substr(0, dot) + "-", base.substr(dot)};
}

// Used both to print and to scan stamps. It yields 23 characters, the number RemoveOldLocked
// expects, so the two must change together.
constexpr const char* kTimeLayout = "%04d-%02d-%02dT%02d-%02d-%02d.%03d";

}  // namespace

RollingFile::RollingFile(RollingFileOptions options) : opt_(std::move(options)) {}

RollingFile::~RollingFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RollingFile::BackupName(TimePoint t) const {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // UTC keeps the stamps in time order across daylight-saving changes. For example, 1500 ms gives
  // 1970-01-01T00-00-01.500.
  gmtime_r(&secs, &tm);
  auto [prefix, ext] = PrefixAndExt(opt_.path);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, kTimeLayout, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, static_cast<int>(ms % 1000));
  return DirOf(opt_.path) + "/" + prefix + stamp + ext;
}

bool RollingFile::OpenLocked() {
  fd_ = ::open(opt_.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  struct stat st {};
  // An existing file is appended to, so its present length counts towards the limit.
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void RollingFile::RotateLocked() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  TimePoint now = opt_.clock ? opt_.clock() : std::chrono::system_clock::now();
  ::rename(opt_.path.c_str(), BackupName(now).c_str());
  // If this fails, fd_ stays negative: Write drops its record and the next Write tries to open
  // again.
  OpenLocked();
  RemoveOldLocked();
}

void RollingFile::RemoveOldLocked() {
  auto [prefix, ext] = PrefixAndExt(opt_.path);
  std::string dir = DirOf(opt_.path);
  // Backups sort by name as by time: the stamp is fixed-width.
  std::vector<std::string> backups;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // For "varlo.log" that is 6 + 23 + 4 = 33 characters, which also leaves out the live file
      // itself.
      if (name.size() != prefix.size() + 23 + ext.size()) continue;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
      int y, mo, da, h, mi, s, ms;
      // All seven numbers must be read, so a file that merely shares prefix, extension and length
      // is not deleted.
      if (std::sscanf(name.c_str() + prefix.size(), kTimeLayout, &y, &mo, &da, &h, &mi, &s, &ms) != 7) continue;
      backups.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(backups.rbegin(), backups.rend());  // newest first
  TimePoint now = opt_.clock ? opt_.clock() : std::chrono::system_clock::now();
  // The limit is turned into a backup name, so comparing strings compares times.
  std::string cutoff = BaseOf(BackupName(now - opt_.max_age));
  for (size_t i = 0; i < backups.size(); ++i) {
    // The index equals the number of newer backups: with max_backups 3, entries 0 to 2 stay. Zero
    // turns this limit off.
    bool too_many = opt_.max_backups > 0 && i >= static_cast<size_t>(opt_.max_backups);
    bool too_old = opt_.max_age.count() > 0 && backups[i] < cutoff;
    if (too_many || too_old) ::unlink((dir + "/" + backups[i]).c_str());
  }
}

void RollingFile::Write(std::string_view record) {
  std::lock_guard<std::mutex> lock(mu_);
  // Such a record would not fit even into an empty file, so it is dropped without rotating.
  if (record.size() > opt_.max_bytes) return;
  if (fd_ < 0 && !OpenLocked()) return;
  // With a limit of 100 and 90 bytes used, a record of 10 still fits and one of 11 rotates first.
  if (size_ + record.size() > opt_.max_bytes) {
    RotateLocked();
    if (fd_ < 0) return;
  }
  // Adds the bytes really written, so a partial write keeps size_ correct.
  size_ += WriteAll(fd_, record);
}

}  // namespace dorvu::log
