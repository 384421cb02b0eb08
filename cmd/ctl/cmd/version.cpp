#include "cmd/ctl/cmd/version.h"

#include <cstdio>
#include <memory>

#include "cmd/ctl/cmd/root.h"
#include "common/buildinfo.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Format(const std::tm& tm, long offset_seconds) {
  char sign = offset_seconds < 0 ? '-' : '+';
  long off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %s %02d %02d:%02d %c%02ld%02ld", tm.tm_mday, kMonths[tm.tm_mon % 12],
                (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, sign,
                off / 3600, (off / 60) % 60);
  return buf;
}

bool IsDigits(const std::string& s, size_t pos, size_t n) {
  for (size_t i = pos; i < pos + n; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Parses "YYYY-MM-DDTHH:MM:SS" strictly.
bool ParseStamp(const std::string& s, std::tm* tm) {
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return false;
  if (!IsDigits(s, 0, 4) || !IsDigits(s, 5, 2) || !IsDigits(s, 8, 2) || !IsDigits(s, 11, 2) ||
      !IsDigits(s, 14, 2) || !IsDigits(s, 17, 2))
    return false;
  int year = std::stoi(s.substr(0, 4)), mon = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
  int hour = std::stoi(s.substr(11, 2)), min = std::stoi(s.substr(14, 2)), sec = std::stoi(s.substr(17, 2));
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mon < 1 || mon > 12 || day < 1 || day > kDays[mon - 1] || hour > 23 || min > 59 || sec > 59) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (mon == 2 && day == 29 && !leap) return false;
  *tm = std::tm{};
  tm->tm_year = year - 1900;
  tm->tm_mon = mon - 1;
  tm->tm_mday = day;
  tm->tm_hour = hour;
  tm->tm_min = min;
  tm->tm_sec = sec;
  return true;
}

}  // namespace

std::string PublishedText(const std::string& stamp, std::time_t now) {
  if (stamp.empty()) {
    std::tm local{};
    localtime_r(&now, &local);
    return Format(local, local.tm_gmtoff);
  }
  std::tm tm{};
  if (!ParseStamp(stamp, &tm)) return "01 Jan 01 00:00 +0000";
  return Format(tm, 0);
}

std::string VersionText(const std::string& label, const std::string& version, const std::string& stamp,
                        const std::string& revision, std::time_t now) {
  return "\n    " + label + " (" + version + ")\n    Published on " + PublishedText(stamp, now) +
         "\n    Revision number " + revision + "\n\n";
}

void AddVersionCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>("version", "Display current version of this software");
  cmd->set_run([](cli::Command&, const cli::Args&) {
    cli::Out() << VersionText(common::PackageLabel, common::Version().String(), common::BuildStamp,
                              common::BuildRevision, std::time(nullptr));
    cli::Out().flush();
  });
  root.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
