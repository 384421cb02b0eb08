#include "common/utils/cli/flags.h"

#include <algorithm>
#include <charconv>

#include "common/protoutil/utf8.h"

namespace dorvu::cli {
namespace {

std::string JoinList(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    s += v[i];
  }
  return s + "]";
}

// Go-style quoting of a default text: backslash and double quote escaped,
// control characters as \n, \t or \xNN, bytes that are not UTF-8 as \xNN.
std::string Quote(const std::string& s) {
  static const char* hex = "0123456789abcdef";
  std::string q = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // A valid sequence is kept whole; a byte that is not UTF-8 is escaped.
      auto [r, n] = protoutil::DecodeRune(std::string_view(s).substr(i));
      if (r == protoutil::kRuneError && n == 1) {
        q += "\\x";
        q += hex[c >> 4];
        q += hex[c & 15];
      } else {
        q.append(s, i, n);
        i += n - 1;
      }
      continue;
    }
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\t': q += "\\t"; break;
      case '\r': q += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          q += "\\x";
          q += hex[c >> 4];
          q += hex[c & 15];
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  return q + "\"";
}

bool ParseBool(const std::string& v, bool* out) {
  static const char* yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* y : yes)
    if (v == y) return *out = true, true;
  for (const char* n : no)
    if (v == n) return *out = false, true;
  return false;
}

bool ParseInt(const std::string& v, int64_t* out) {
  std::string_view s = v;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t u = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), u, base);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (neg ? u > static_cast<uint64_t>(INT64_MAX) + 1 : u > static_cast<uint64_t>(INT64_MAX)) return false;
  *out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

std::vector<std::string> SplitCommas(const std::string& v) {
  std::vector<std::string> out;
  if (v.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t c = v.find(',', start);
    out.push_back(v.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) break;
    start = c + 1;
  }
  return out;
}

}  // namespace

std::string Flag::DefaultText() const {
  switch (type_) {
    case FlagType::kString: return def_str_;
    case FlagType::kInt: return std::to_string(def_int_);
    case FlagType::kBool: return def_bool_ ? "true" : "false";
    default: return JoinList(def_list_);
  }
}

bool Flag::DefaultIsZero() const {
  switch (type_) {
    case FlagType::kString: return def_str_.empty();
    case FlagType::kInt: return def_int_ == 0;
    case FlagType::kBool: return !def_bool_;
    default: return def_list_.empty();
  }
}

std::string Flag::TypeName() const {
  switch (type_) {
    case FlagType::kString: return "string";
    case FlagType::kInt: return "int";
    case FlagType::kBool: return "";
    case FlagType::kStringArray: return "stringArray";
    case FlagType::kStrings: return "strings";
  }
  return "";
}

std::string Flag::ValueText() const {
  switch (type_) {
    case FlagType::kString: return *str_;
    case FlagType::kInt: return std::to_string(*int_);
    case FlagType::kBool: return *bool_ ? "true" : "false";
    default: return JoinList(*list_);
  }
}

Error Flag::Set(const std::string& value) {
  auto invalid = [&](const std::string& why) {
    std::string flag = shorthand_ ? std::string("-") + shorthand_ + ", --" + name_ : "--" + name_;
    return Error::New("invalid argument " + Quote(value) + " for \"" + flag + "\" flag: " + why);
  };
  const bool text = type_ == FlagType::kString || type_ == FlagType::kStringArray || type_ == FlagType::kStrings;
  if (text && !any_bytes_ && !protoutil::ValidUtf8(value)) {
    // The value is not echoed, since it may be a password: the place of the
    // first byte that is not UTF-8 says where to look.
    size_t at = 0;
    while (at < value.size()) {
      auto [r, n] = protoutil::DecodeRune(std::string_view(value).substr(at));
      if (r == protoutil::kRuneError && n == 1) break;
      at += n;
    }
    std::string flag = shorthand_ ? std::string("-") + shorthand_ + ", --" + name_ : "--" + name_;
    return Error::New("invalid argument for \"" + flag + "\" flag: not valid UTF-8 (byte " + std::to_string(at + 1) +
                      ")");
  }
  switch (type_) {
    case FlagType::kString:
      *str_ = value;
      break;
    case FlagType::kInt: {
      int64_t v;
      if (!ParseInt(value, &v)) return invalid("not an integer");
      *int_ = v;
      break;
    }
    case FlagType::kBool: {
      bool b;
      if (!ParseBool(value, &b)) return invalid("not a boolean");
      *bool_ = b;
      break;
    }
    case FlagType::kStringArray:
    case FlagType::kStrings: {
      if (!changed_) list_->clear();
      if (type_ == FlagType::kStringArray) {
        list_->push_back(value);
      } else {
        for (auto& part : SplitCommas(value)) list_->push_back(std::move(part));
      }
      break;
    }
  }
  changed_ = true;
  return Error();
}

void Flag::Reset() {
  changed_ = false;
  switch (type_) {
    case FlagType::kString: *str_ = def_str_; break;
    case FlagType::kInt: *int_ = def_int_; break;
    case FlagType::kBool: *bool_ = def_bool_; break;
    default: *list_ = def_list_; break;
  }
}

Flag* FlagSet::Add(std::unique_ptr<Flag> f) {
  f->Reset();
  flags_.push_back(std::move(f));
  return flags_.back().get();
}

Flag* FlagSet::String(std::string* p, std::string name, char shorthand, std::string def, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name_ = std::move(name);
  f->shorthand_ = shorthand;
  f->type_ = FlagType::kString;
  f->usage_ = std::move(usage);
  f->str_ = p;
  f->def_str_ = std::move(def);
  return Add(std::move(f));
}

Flag* FlagSet::Int(int64_t* p, std::string name, char shorthand, int64_t def, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name_ = std::move(name);
  f->shorthand_ = shorthand;
  f->type_ = FlagType::kInt;
  f->usage_ = std::move(usage);
  f->int_ = p;
  f->def_int_ = def;
  return Add(std::move(f));
}

Flag* FlagSet::Bool(bool* p, std::string name, char shorthand, bool def, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name_ = std::move(name);
  f->shorthand_ = shorthand;
  f->type_ = FlagType::kBool;
  f->usage_ = std::move(usage);
  f->bool_ = p;
  f->def_bool_ = def;
  return Add(std::move(f));
}

Flag* FlagSet::StringArray(std::vector<std::string>* p, std::string name, char shorthand,
                           std::vector<std::string> def, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name_ = std::move(name);
  f->shorthand_ = shorthand;
  f->type_ = FlagType::kStringArray;
  f->usage_ = std::move(usage);
  f->list_ = p;
  f->def_list_ = std::move(def);
  return Add(std::move(f));
}

Flag* FlagSet::Strings(std::vector<std::string>* p, std::string name, char shorthand, std::vector<std::string> def,
                       std::string usage) {
  Flag* f = StringArray(p, std::move(name), shorthand, std::move(def), std::move(usage));
  f->type_ = FlagType::kStrings;
  return f;
}

Flag* FlagSet::Lookup(const std::string& name) const {
  for (const auto& f : flags_)
    if (f->name() == name) return f.get();
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char c) const {
  for (const auto& f : flags_)
    if (f->shorthand() && f->shorthand() == c) return f.get();
  return nullptr;
}

std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> v;
  for (const auto& f : flags_) v.push_back(f.get());
  return v;
}

std::string FlagUsages(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::vector<std::string> heads;
  size_t width = 0;
  for (const Flag* f : flags) {
    std::string head = f->shorthand() ? std::string("  -") + f->shorthand() + ", --" + f->name() : "      --" + f->name();
    std::string type = f->TypeName();
    if (!type.empty()) head += " " + type;
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    const Flag* f = flags[i];
    std::string line = heads[i] + std::string(width - heads[i].size() + 3, ' ');
    // Continuation lines of a multi-line usage line up with the first.
    for (char c : f->usage()) {
      line += c;
      if (c == '\n') line += std::string(width + 3, ' ');
    }
    if (!f->DefaultIsZero()) {
      if (f->type() == FlagType::kString) {
        line += " (default " + Quote(f->DefaultText()) + ")";
      } else {
        line += " (default " + f->DefaultText() + ")";
      }
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace dorvu::cli
