/*
 * Reads typed values out of the child elements of an XML answer. The typed readers find the child
 * with xmlChild, take its text through xmlText and accept it only if the whole text parses; xmlInt
 * adds a range check on top of xmlInt64, and xmlTime relies on parseRFC3339. The output argument
 * gets a new value only after parsing has succeeded, so callers can preset a default. Escaping
 * serves the opposite direction, the requests.
 */
#include "s3client/xml_fields.h"

#include <charconv>
#include <ctime>

#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

Error badField(std::string_view local, std::string_view text, std::string_view what) {
  return Error::New("cannot parse \"" + std::string(text) + "\" of <" + std::string(local) + "> as " +
                    std::string(what));
}

bool parseDigits(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars stops at the first character it can't use, so "1x" parses as 1; requiring the end
  // of the text rejects it.
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string_view xmlLocalName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node xmlChild(const pugi::xml_node& n, std::string_view local) {
  for (pugi::xml_node c : n.children()) {
    // Text and comment nodes are passed over, and of several children with the same local name the
    // first wins.
    if (c.type() == pugi::node_element && xmlLocalName(c) == local) return c;
  }
  return pugi::xml_node();
}

std::string xmlField(const pugi::xml_node& n, std::string_view local) {
  pugi::xml_node c = xmlChild(n, local);
  return c ? xmlText(c) : std::string();
}

Error xmlInt64(const pugi::xml_node& n, std::string_view local, int64_t& out) {
  pugi::xml_node c = xmlChild(n, local);
  if (!c) return Error();
  std::string t = xmlText(c);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Three failures meet here: an empty text, a number beyond 64 bits (reported in ec), and
  // trailing characters, as in "12a", where p stops before the end.
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return badField(local, t, "an integer");
  out = v;
  return Error();
}

Error xmlInt(const pugi::xml_node& n, std::string_view local, int& out) {
  // Starts from the caller's value, so that an absent child, which leaves v alone, writes the same
  // number back.
  int64_t v = out;
  if (Error e = xmlInt64(n, local, v)) return e;
  if (v < INT32_MIN || v > INT32_MAX) return badField(local, std::to_string(v), "a 32-bit integer");
  out = static_cast<int>(v);
  return Error();
}

Error xmlBool(const pugi::xml_node& n, std::string_view local, bool& out) {
  pugi::xml_node c = xmlChild(n, local);
  if (!c) return Error();
  std::string t = xmlText(c);
  if (t == "true" || t == "1" || t == "TRUE" || t == "True") {
    out = true;
  } else if (t == "false" || t == "0" || t == "FALSE" || t == "False") {
    out = false;
  } else {
    return badField(local, t, "a boolean");
  }
  return Error();
}

Error xmlTime(const pugi::xml_node& n, std::string_view local, Time& out) {
  pugi::xml_node c = xmlChild(n, local);
  if (!c) return Error();
  std::string t = xmlText(c);
  Result<Time> v = parseRFC3339(t);
  if (!v.ok()) return badField(local, t, "an RFC 3339 time");
  out = *v;
  return Error();
}

Result<Time> parseRFC3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+hh:mm|-hh:mm)
  auto bad = [&] { return Error::New("bad RFC 3339 time \"" + std::string(s) + "\""); };
  // The shortest valid form has 20 characters, 19 for date and time plus the Z. Testing the length
  // first keeps the fixed positions below within the text.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':') {
    return bad();
  }
  int year, mon, day, hour, min, sec;
  if (!parseDigits(s.substr(0, 4), year) || !parseDigits(s.substr(5, 2), mon) ||
      !parseDigits(s.substr(8, 2), day) || !parseDigits(s.substr(11, 2), hour) ||
      !parseDigits(s.substr(14, 2), min) || !parseDigits(s.substr(17, 2), sec)) {
    return bad();
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 60) return bad();
  size_t i = 19;
  int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are skipped, not rounded. Shorter fractions are scaled up below:
      // ".5" gives 5, then eight multiplications make it 500000000.
      if (digits < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (digits == 0) return bad();
    while (digits++ < 9) nanos *= 10;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    // An offset must be exactly the last six characters, which also keeps the positions read from
    // it in range.
    ++i;
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    int oh, om;
    if (!parseDigits(s.substr(i + 1, 2), oh) || !parseDigits(s.substr(i + 4, 2), om)) return bad();
    // In seconds east of UTC: "+02:00" gives 7200. It is subtracted below, so 12:00+02:00 becomes
    // 10:00 UTC.
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // Reads the fields as UTC, whatever the time zone of the process.
  std::time_t t = timegm(&tm);
  return Time(std::chrono::seconds(t - offset)) +
         std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(nanos));
}

std::string xmlEscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      // XML parsers turn a raw carriage return into a line feed, so only a reference brings it
      // through unchanged.
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace dorvu::s3
