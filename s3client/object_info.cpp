/*
 * Turns response header values into the parts of an object description, and times into HTTP date
 * text and back. Dates use fixed columns and the English name tables below, so the process locale
 * has no influence; parsing checks the layout first, then the fields, and last the calendar.
 * Metadata is what filterHeader leaves after the listed names are taken out. Nothing here changes
 * shared state.
 */
#include "s3client/object_info.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// The index is tm_wday, so Sunday has to come first; the month table is indexed by tm_mon in the
// same way.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly n decimal digits, with no sign or space allowed. On failure *out keeps its old
// value.
bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

const std::vector<std::string> defaultFilterKeys = {
    "Connection", "Transfer-Encoding", "Accept-Ranges",      "Date",   "Server", "Vary", "x-amz-bucket-region",
    "x-amz-request-id", "x-amz-id-2", "Content-Security-Policy", "X-Xss-Protection"};

std::string trimEtag(std::string_view etag) {
  // A lone quote is used up here, so the next check sees an empty view.
  if (etag.starts_with('"')) etag.remove_prefix(1);
  if (etag.ends_with('"')) etag.remove_suffix(1);
  return std::string(etag);
}

std::string formatHTTPDate(Time t) {
  // Rounds down, so half a second before 1970 becomes 23:59:59 and not 00:00:00.
  std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[static_cast<size_t>(tm.tm_wday)],
                tm.tm_mday, kMonths[static_cast<size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

Result<Time> parseHTTPDate(std::string_view s) {
  // "Mon, 02 Jan 2006 15:04:05 GMT": 29 bytes.
  auto bad = [&] { return Error::New("parsing time \"" + std::string(s) + "\" as an HTTP date: bad form"); };
  // The length is tested first; the indexes and substr calls after it rely on 29 bytes.
  if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' || s[19] != ':' ||
      s[22] != ':' || s.substr(25) != " GMT") {
    return bad();
  }
  int wday = -1;
  for (size_t i = 0; i < kDays.size(); ++i) {
    if (s.substr(0, 3) == kDays[i]) wday = static_cast<int>(i);
  }
  int mon = -1;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (s.substr(8, 3) == kMonths[i]) mon = static_cast<int>(i);
  }
  int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
  if (wday < 0 || mon < 0 || !Digits(s, 5, 2, &day) || !Digits(s, 12, 4, &year) || !Digits(s, 17, 2, &hh) ||
      !Digits(s, 20, 2, &mm) || !Digits(s, 23, 2, &ss)) {
    return bad();
  }
  // Day 31 passes for every month here; the conversion below catches short months.
  if (day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 59) return bad();
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = day;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  // timegm carries excess days over: 31 Feb 1994 becomes 3 Mar, so the day read back differs from
  // the one given.
  std::time_t t = timegm(&tm);
  std::tm back{};
  gmtime_r(&t, &back);
  if (back.tm_mday != day || back.tm_mon != mon) return bad();  // 31 Feb and the like
  return std::chrono::system_clock::from_time_t(t);
}

http::Header extractObjMetadata(const http::Header& h) {
  std::vector<std::string> keys = {"ETag", "Content-Length", "Last-Modified", "Content-Type"};
  keys.insert(keys.end(), defaultFilterKeys.begin(), defaultFilterKeys.end());
  return filterHeader(h, keys);
}

std::string contentTypeOf(const http::Header& h) {
  // The view below points into this string, so it must stay a named local.
  const std::string value = h.Get("Content-Type");
  std::string_view ct = s3utils::TrimSpace(value);
  return ct.empty() ? std::string("application/octet-stream") : std::string(ct);
}

}  // namespace dorvu::s3
