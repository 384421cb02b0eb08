/*
 * Turns a log entry and its fields into one finished line, either for the console or as a JSON
 * record. Both line functions put a JsonObjectEncoder over a string and let each field add itself
 * through Field::AddTo, context fields before those of the call. Each Add method writes its key
 * through Key, which also places the commas, and then appends the value to the same string. The
 * Encoding picks the form of times and durations, while the blanks depend on a separate flag.
 * Times are shown in the process's local time zone.
 */
#include "common/log/encoder.h"

#include <ctime>

#include <fmt/format.h>

#include "common/protoutil/json_text.h"
#include "common/protoutil/utf8.h"

namespace dorvu::log {

namespace {

constexpr char kHex[] = "0123456789abcdef";

struct LocalParts {
  std::tm tm{};
  int millis = 0;
  long offset = 0;  // seconds east of UTC
};

LocalParts Local(TimePoint t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  // The cast rounds towards zero, so 1 ms before 1970 gives 0 seconds. Stepping back to -1 leaves
  // 999 ms, which keeps millis within 0 to 999.
  if (secs > since) secs -= seconds(1);  // floor for times before 1970
  LocalParts p;
  p.millis = static_cast<int>(duration_cast<milliseconds>(since - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  localtime_r(&tt, &p.tm);
  p.offset = p.tm.tm_gmtoff;
  return p;
}

// The sign is taken off first so that the division and remainder work on a positive number. An
// offset of 19800 seconds is 330 minutes, giving "+05:30" or, without the colon, "+0530". Seconds
// beyond a whole minute are dropped.
std::string Offset(long offset, bool colon) {
  if (offset == 0) return "Z";
  char sign = offset < 0 ? '-' : '+';
  long a = offset < 0 ? -offset : offset;
  long minutes = a / 60;
  return colon ? fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60)
               : fmt::format("{}{:02}{:02}", sign, minutes / 60, minutes % 60);
}

std::string DateTime(const std::tm& tm) {
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

int LevelColour(Level level) {
  switch (level) {
    case Level::kDebug:
      return 35;
    case Level::kInfo:
      return 34;
    case Level::kWarn:
      return 33;
    // Error and the levels above it share one colour, as does a value outside the list.
    default:
      return 31;
  }
}

// Trailing zeros of a fraction of `digits` digits removed, with its dot.
void AppendFraction(std::string* out, uint64_t frac, int digits) {
  // Padding to the full width keeps the leading zeros that give the fraction its size: 5000000 of
  // 9 digits becomes "005000000" and then ".005". A zero fraction loses all its digits and so gets
  // no dot.
  std::string s = fmt::format("{:0{}}", frac, digits);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty()) {
    out->push_back('.');
    out->append(s);
  }
}

}  // namespace

std::string ConsoleTime(TimePoint t) {
  LocalParts p = Local(t);
  return DateTime(p.tm) + fmt::format(".{:03}", p.millis) + Offset(p.offset, false);
}

std::string RFC3369Time(TimePoint t) {
  LocalParts p = Local(t);
  return DateTime(p.tm) + Offset(p.offset, true);
}

void RFC3369TimeEncoder(TimePoint t, ObjectEncoder& enc, std::string_view key) { enc.AddString(key, RFC3369Time(t)); }

// Picks the unit by size: below one second a single unit with a fraction, from there on hours,
// minutes and seconds. For example, 3660.005 seconds becomes "1h1m0.005s".
std::string DurationText(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // Magnitude as unsigned so that the most negative value stays exact.
  uint64_t u = neg ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out = neg ? "-" : "";
  if (u < 1000000000ull) {
    // Below one second: ns, µs or ms with a fraction.
    if (u < 1000ull) return out + std::to_string(u) + "ns";
    if (u < 1000000ull) {
      out += std::to_string(u / 1000);
      // The remainder counts thousandths of the unit, so 1500 ns is 1 with a remainder of 500 and
      // is written as 1.5.
      AppendFraction(&out, u % 1000, 3);
      return out + "\xc2\xb5s";
    }
    out += std::to_string(u / 1000000);
    AppendFraction(&out, u % 1000000, 6);
    return out + "ms";
  }
  uint64_t secs = u / 1000000000ull, frac = u % 1000000000ull;
  uint64_t hours = secs / 3600, minutes = (secs / 60) % 60, s = secs % 60;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Once hours are written the minutes follow even when zero, so one hour reads "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(s);
  AppendFraction(&out, frac, 9);
  return out + "s";
}

// Appends only the escaped content; the callers write the surrounding quotes.
void AppendLogString(std::string* out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '\\' && c != '"') {
        out->push_back(static_cast<char>(c));
      } else if (c == '\\' || c == '"') {
        out->push_back('\\');
        out->push_back(static_cast<char>(c));
      } else if (c == '\n') {
        out->append("\\n");
      } else if (c == '\r') {
        out->append("\\r");
      } else if (c == '\t') {
        out->append("\\t");
      } else {
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 0xF]);
      }
      ++i;
      continue;
    }
    auto [rune, size] = protoutil::DecodeRune(s.substr(i));
    // Only an error of size 1 is a bad byte, and each such byte gets its own escape. A correctly
    // encoded U+FFFD takes three bytes and is copied like other text.
    if (rune == protoutil::kRuneError && size == 1) {
      out->append("\\ufffd");
    } else {
      out->append(s.substr(i, size));
    }
    i += size;
  }
}

std::string Colorize(uint64_t colour, std::string_view text) { return fmt::format("\x1b[{}m{}\x1b[0m", colour, text); }

// The string is borrowed and must outlive the encoder. Its length at this moment marks where the
// members begin, so an opening brace has to be written before the encoder is made.
JsonObjectEncoder::JsonObjectEncoder(std::string* out, Encoding encoding, bool spaced)
    : out_(out), start_(out->size()), encoding_(encoding), spaced_(spaced) {}

void JsonObjectEncoder::Key(std::string_view key) {
  // Anything written since the encoder was made is an earlier member.
  if (out_->size() > start_) {
    out_->push_back(',');
    if (spaced_) out_->push_back(' ');
  }
  out_->push_back('"');
  AppendLogString(out_, key);
  out_->append(spaced_ ? "\": " : "\":");
}

void JsonObjectEncoder::AddString(std::string_view key, std::string_view value) {
  Key(key);
  out_->push_back('"');
  AppendLogString(out_, value);
  out_->push_back('"');
}

void JsonObjectEncoder::AddBool(std::string_view key, bool value) {
  Key(key);
  out_->append(value ? "true" : "false");
}

void JsonObjectEncoder::AddInt64(std::string_view key, int64_t value) {
  Key(key);
  out_->append(std::to_string(value));
}

void JsonObjectEncoder::AddUint64(std::string_view key, uint64_t value) {
  Key(key);
  out_->append(std::to_string(value));
}

namespace {
// JSON has no number form for these three values, so without quotes the record could not be
// parsed.
void AppendLogNumber(std::string* out, const std::string& text) {
  // Not-a-number and the infinities are written as texts.
  if (text == "NaN" || text == "+Inf" || text == "-Inf") {
    out->push_back('"');
    out->append(text);
    out->push_back('"');
  } else {
    out->append(text);
  }
}
}  // namespace

void JsonObjectEncoder::AddFloat64(std::string_view key, double value) {
  Key(key);
  AppendLogNumber(out_, protoutil::PlainDouble(value));
}

void JsonObjectEncoder::AddFloat32(std::string_view key, float value) {
  Key(key);
  AppendLogNumber(out_, protoutil::PlainFloat(value));
}

void JsonObjectEncoder::AddTime(std::string_view key, TimePoint value) {
  if (encoding_ == Encoding::kProduction) {
    RFC3369TimeEncoder(value, *this, key);
  } else {
    AddString(key, ConsoleTime(value));
  }
}

void JsonObjectEncoder::AddDuration(std::string_view key, std::chrono::nanoseconds value) {
  if (encoding_ == Encoding::kProduction) {
    // Production durations are seconds as a number, so 1500 ms is written as 1.5.
    AddFloat64(key, static_cast<double>(value.count()) / 1e9);
  } else {
    AddString(key, DurationText(value));
  }
}

void JsonObjectEncoder::AddObject(std::string_view key, const ObjectMarshalFn& marshal) {
  Key(key);
  out_->push_back('{');
  if (marshal) {
    // The nested encoder writes to the same string but starts after the brace, so its first member
    // gets no comma. The outer encoder then sees a longer string and puts a comma before its next
    // member.
    JsonObjectEncoder nested(out_, encoding_, spaced_);
    marshal(nested);
  }
  out_->push_back('}');
}

void JsonObjectEncoder::AddReflectedJson(std::string_view key, std::string_view json) {
  Key(key);
  // The text goes in unescaped, so it must already be valid JSON. An empty text becomes null,
  // since a key without a value would break the object.
  out_->append(json.empty() ? std::string_view("null") : json);
}

std::string EncodeConsoleLine(const Entry& entry, const std::vector<Field>& context, const std::vector<Field>& fields) {
  std::string line = ConsoleTime(entry.time);
  line.push_back('\t');
  line.append(Colorize(LevelColour(entry.level), LevelCapitalName(entry.level)));
  if (!entry.logger_name.empty()) {
    line.push_back('\t');
    line.append(entry.logger_name);
  }
  line.push_back('\t');
  // Name and message are appended as they are; escaping applies only to the fields.
  line.append(entry.message);
  // Members are gathered apart from the line, so an entry whose fields add nothing gets no empty
  // braces.
  std::string members;
  JsonObjectEncoder enc(&members, Encoding::kConsole, true);
  for (const Field& f : context) f.AddTo(enc);
  for (const Field& f : fields) f.AddTo(enc);
  if (!members.empty()) {
    line.append("\t{");
    line.append(members);
    line.push_back('}');
  }
  if (!entry.stack.empty()) {
    line.push_back('\n');
    line.append(entry.stack);
  }
  line.push_back('\n');
  return line;
}

std::string EncodeProductionLine(const Entry& entry, const std::vector<Field>& context,
                                 const std::vector<Field>& fields) {
  std::string line = "{";
  JsonObjectEncoder enc(&line, Encoding::kProduction, false);
  enc.AddString("level", LevelName(entry.level));
  enc.AddTime("ts", entry.time);
  if (!entry.logger_name.empty()) enc.AddString("logger", entry.logger_name);
  enc.AddString("msg", entry.message);
  for (const Field& f : context) f.AddTo(enc);
  for (const Field& f : fields) f.AddTo(enc);
  // As a JSON string the stack has its line breaks escaped, which keeps the record on one line.
  if (!entry.stack.empty()) enc.AddString("stacktrace", entry.stack);
  line.append("}\n");
  return line;
}

}  // namespace dorvu::log
