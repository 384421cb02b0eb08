#include "s3client/pkg/s3signer/clock.h"

#include <ctime>

namespace dorvu::s3::s3signer {
namespace {

class RealClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

std::tm Utc(TimePoint t) {
  std::time_t secs = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

void Put2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void Put4(std::string& out, int v) {
  Put2(out, v / 100);
  Put2(out, v % 100);
}

}  // namespace

const Clock& SystemClock() {
  static const RealClock* clock = new RealClock();
  return *clock;
}

int64_t UnixSeconds(TimePoint t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string Timestamp(TimePoint t) {
  std::tm tm = Utc(t);
  std::string out;
  out.reserve(16);
  Put4(out, tm.tm_year + 1900);
  Put2(out, tm.tm_mon + 1);
  Put2(out, tm.tm_mday);
  out.push_back('T');
  Put2(out, tm.tm_hour);
  Put2(out, tm.tm_min);
  Put2(out, tm.tm_sec);
  out.push_back('Z');
  return out;
}

std::string DateStamp(TimePoint t) { return Timestamp(t).substr(0, 8); }

std::string HttpDate(TimePoint t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm = Utc(t);
  std::string out = kDays[tm.tm_wday];
  out += ", ";
  Put2(out, tm.tm_mday);
  out += " ";
  out += kMonths[tm.tm_mon];
  out += " ";
  Put4(out, tm.tm_year + 1900);
  out += " ";
  Put2(out, tm.tm_hour);
  out += ":";
  Put2(out, tm.tm_min);
  out += ":";
  Put2(out, tm.tm_sec);
  out += " GMT";
  return out;
}

}  // namespace dorvu::s3::s3signer
