#include "common/auth/claim/claim.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_text.h"
#include "common/protoutil/utf8.h"

namespace dorvu::claim {
namespace {

using namespace std::chrono;

void AppendText(std::string* out, const char* name, const std::string& v) {
  if (v.empty()) return;
  *out += name;
  *out += ':';
  protoutil::AppendQuoted(out, v);
  *out += ' ';
}

void AppendVarint(std::string* out, uint64_t v) {
  while (v >= 0x80) {
    *out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  *out += static_cast<char>(v);
}

void AppendField(std::string* out, int number, const std::string& v) {
  if (v.empty()) return;
  AppendVarint(out, (static_cast<uint64_t>(number) << 3) | 2);
  AppendVarint(out, v.size());
  *out += v;
}

bool ReadVarint(const std::string& d, size_t* pos, uint64_t* v) {
  *v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (*pos >= d.size()) return false;
    auto b = static_cast<unsigned char>(d[(*pos)++]);
    *v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    auto [rune, size] = protoutil::DecodeRune(s);
    if (rune == protoutil::kRuneError && size == 1) return false;
    s.remove_prefix(size);
  }
  return true;
}

const Error& WireError() {
  static const Error* e = new Error(Error::New("proto: cannot parse invalid wire-format data"));
  return *e;
}

std::string TextMember(const nlohmann::json& j, const char* key, Error* err) {
  const nlohmann::json* it = protoutil::FindMember(j, key);
  if (it == nullptr || it->is_null()) return "";
  if (!it->is_string()) {
    if (!*err) *err = Error::New(std::string("json: cannot decode \"") + key + "\" as text");
    return "";
  }
  return it->get<std::string>();
}

int Digits(const std::string& s, size_t pos, size_t n, bool* ok) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') {
      *ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

Time ZeroTime() { return Time(sys_days(year(1) / January / 1).time_since_epoch()); }

std::string IDTokenSubject::String() const {
  std::string out;
  AppendText(&out, "user_id", UserId);
  AppendText(&out, "conn_id", ConnId);
  return out;
}

std::string IDTokenSubject::Marshal() const {
  std::string out;
  AppendField(&out, 1, UserId);
  AppendField(&out, 2, ConnId);
  return out;
}

Error IDTokenSubject::Unmarshal(const std::string& d) {
  IDTokenSubject m;
  size_t pos = 0;
  while (pos < d.size()) {
    uint64_t tag;
    if (!ReadVarint(d, &pos, &tag) || (tag >> 3) == 0) return WireError();
    uint64_t number = tag >> 3;
    switch (tag & 7) {
      case 0: {
        uint64_t ignored;
        if (!ReadVarint(d, &pos, &ignored)) return WireError();
        if (number == 1 || number == 2) return WireError();
        break;
      }
      case 1:
        if (d.size() - pos < 8 || number == 1 || number == 2) return WireError();
        pos += 8;
        break;
      case 5:
        if (d.size() - pos < 4 || number == 1 || number == 2) return WireError();
        pos += 4;
        break;
      case 2: {
        uint64_t len;
        if (!ReadVarint(d, &pos, &len) || len > d.size() - pos) return WireError();
        std::string v = d.substr(pos, len);
        pos += len;
        if (number == 1 || number == 2) {
          if (!ValidUtf8(v)) return Error::New("proto: string field contains invalid UTF-8");
          (number == 1 ? m.UserId : m.ConnId) = std::move(v);
        }
        break;
      }
      default:
        return WireError();
    }
  }
  *this = std::move(m);
  return Error();
}

Result<std::string> DecodeRawUrlBase64(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else return Error::New(fmt::format("illegal base64 data at input byte {}", i));
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    n++;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // A lone last character carries fewer than 8 bits; leftover bits must be zero.
  if (n % 4 == 1 || (acc & ((1u << bits) - 1)) != 0) {
    return Error::New(fmt::format("illegal base64 data at input byte {}", text.size() - 1));
  }
  return out;
}

Result<std::string> Claims::DecodeUserUuid() const {
  auto bytes = DecodeRawUrlBase64(Subject);
  if (!bytes.ok()) return bytes.error();
  IDTokenSubject sub;
  if (Error e = sub.Unmarshal(*bytes)) return e;
  return sub.UserId;
}

std::string FormatTime(Time t) {
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<microseconds> hms(t - day);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (auto us = hms.subseconds().count(); us != 0) {
    std::string frac = fmt::format("{:06d}", us);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

Result<Time> ParseTime(const std::string& s) {
  bool ok = s.size() >= 20 && s[4] == '-' && s[7] == '-' && (s[10] == 'T' || s[10] == 't') && s[13] == ':' &&
            s[16] == ':';
  int y = Digits(s, 0, 4, &ok), mo = Digits(s, 5, 2, &ok), d = Digits(s, 8, 2, &ok);
  int h = Digits(s, 11, 2, &ok), mi = Digits(s, 14, 2, &ok), se = Digits(s, 17, 2, &ok);
  size_t pos = 19;
  int64_t us = 0;
  if (ok && pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    int64_t scale = 100000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      us += (s[pos] - '0') * scale;
      scale /= 10;
      pos++;
    }
    if (pos == start) ok = false;
  }
  int offset_min = 0;
  if (ok && pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
  } else if (ok && pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
    int oh = Digits(s, pos + 1, 2, &ok), om = Digits(s, pos + 4, 2, &ok);
    offset_min = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    ok = false;
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ok || !ymd.ok() || h > 23 || mi > 59 || se > 59) {
    return Error::New("parsing time \"" + s + "\" as RFC 3339 failed");
  }
  Time t = Time(sys_days(ymd).time_since_epoch()) + hours(h) + minutes(mi) + seconds(se) + microseconds(us);
  return t - minutes(offset_min);
}

std::string ToJson(const Claims& c) {
  nlohmann::ordered_json j;
  j["aud"] = c.ClientApp;
  j["iss"] = c.Issuer;
  j["sub"] = c.Subject;
  j["nonce"] = c.Nonce;
  j["name"] = c.Name;
  j["email"] = c.Email;
  j["profile"] = c.Profile;
  j["email_verified"] = c.Verified;
  j["roles"] = c.Roles;
  j["expiry"] = FormatTime(c.Expiry);
  j["authSource"] = c.AuthSource;
  j["displayName"] = c.DisplayName;
  j["groupPath"] = c.GroupPath;
  return protoutil::DumpJson(j);
}

Result<Claims> ClaimsFromJson(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Error::New("json: invalid claims text");
  if (!j.is_object()) return Error::New("json: claims are not an object");
  Claims c;
  Error err;
  c.ClientApp = TextMember(j, "aud", &err);
  c.Issuer = TextMember(j, "iss", &err);
  c.Subject = TextMember(j, "sub", &err);
  c.Nonce = TextMember(j, "nonce", &err);
  c.Name = TextMember(j, "name", &err);
  c.Email = TextMember(j, "email", &err);
  c.Profile = TextMember(j, "profile", &err);
  if (const nlohmann::json* it = protoutil::FindMember(j, "email_verified"); it != nullptr && !it->is_null()) {
    if (it->is_boolean()) {
      c.Verified = it->get<bool>();
    } else if (!err) {
      err = Error::New("json: cannot decode \"email_verified\" as a boolean");
    }
  }
  c.Roles = TextMember(j, "roles", &err);
  std::string expiry = TextMember(j, "expiry", &err);
  if (!expiry.empty()) {
    auto t = ParseTime(expiry);
    if (t.ok()) {
      c.Expiry = *t;
    } else if (!err) {
      err = t.error();
    }
  }
  c.AuthSource = TextMember(j, "authSource", &err);
  c.DisplayName = TextMember(j, "displayName", &err);
  c.GroupPath = TextMember(j, "groupPath", &err);
  if (err) return err;
  return c;
}

context::Key ClaimsKey() { return context::TextKey("varlo-claims"); }

}  // namespace dorvu::claim
