/*
 * Defines the process-wide build, update and logging variables, and implements parsing, printing
 * and ordering of semantic versions. ParseSemVer reads three numbers through ParseNumber, which
 * moves a shared position forward, then splits the remaining text into pre-release and metadata.
 * Compare decides on the numbers first and looks at pre-release identifiers only when these tie.
 * Version parses the `version` string anew on each call, so it must not run before that string has
 * been initialised.
 */
#include "common/buildinfo.h"

#include <cctype>
#include <vector>

#include "common/build_stamp.h"

namespace dorvu::common {

const std::string version = DORVU_VERSION;
const std::string BuildStamp = DORVU_BUILD_STAMP;
const std::string BuildRevision = DORVU_BUILD_REVISION;

std::string PackageType;
std::string PackageLabel;

const std::string UpdateDefaultChannel = "stable";
const std::string UpdateDefaultServerUrl = "https://updatecenter.varlo.io/a/update-server";
// PEM public key of the update settings, line breaks written as backslash-n so
// that it stands as one JSON string in the default configuration document.
const std::string UpdateDefaultPublicKey = "-----BEGIN PUBLIC KEY-----\\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAvn7C+7nPyaCYDhTSnqkT\\n1VygGmqzd+8cvw3W/mLcKMj38sCAPsTqSPQJW20g2O6tKx/WyMxrTIJO3tgxEwth\\nwAaqt7YYzMisHxalN4SeMWbGRRcWZulzaticHT+ZQ/ZaOPJ3xBkwKBNNrUgitW5c\\nFg/3Eu6KWvijUG0sjJb0hByEPAQyEgiJdASQrYXXx9xno0psa43rmWStEDr8mUcL\\n2RoMRA97cTm0YSPu8mdcxeamGgiyBbglmTB+0RaTyjftAkGJpJSsYhlSJAuMshE9\\nLT3TMhxp5baWqFxtTj1TPZYhChNDVHbHj9WYUOOhiW45UIy9EY9CyIvWxJOGCugl\\n9wIDAQAB\\n-----END PUBLIC KEY-----\\n";

LogConfigType LogConfig;
int8_t LogLevel = 0;
bool LogCaptureStdOut = false;

const std::map<std::string, std::string> LogEventLabels = {
    {"1", "Login succeed"}, {"2", "Login failed"},   {"11", "Create Node"},
    {"12", "Read Node"},    {"13", "List Node"},     {"14", "Upadate Node"},
    {"15", "Delete Node"},  {"21", "Get Object"},    {"22", "Put Object"},
};

// Rebuilds the text from the parsed fields, so a leading "v" and leading zeros are gone: "v01.2.3"
// prints as "1.2.3".
std::string SemVer::String() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!prerelease.empty()) s += "-" + prerelease;
  if (!metadata.empty()) s += "+" + metadata;
  return s;
}

namespace {

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Numeric identifiers by value (any length, leading zeros ignored), below
// alphanumeric ones, which compare as ASCII text.
int CompareIdentifier(const std::string& a, const std::string& b) {
  bool an = AllDigits(a), bn = AllDigits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, and equal lengths compare as text, so
    // no conversion can overflow. "007" against "10" becomes "7" against "10" and is lower by
    // length; "0" and "00" both become empty and are equal.
    size_t ai = a.find_first_not_of('0'), bi = b.find_first_not_of('0');
    std::string at = ai == std::string::npos ? "" : a.substr(ai);
    std::string bt = bi == std::string::npos ? "" : b.substr(bi);
    if (at.size() != bt.size()) return at.size() < bt.size() ? -1 : 1;
    return at.compare(bt) < 0 ? -1 : (at == bt ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Keeps empty parts, so an empty text gives one empty element. Compare calls it only for
// pre-releases that are not empty.
std::vector<std::string> SplitDots(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// Moves `*pos` past the digits it reads, even when it then fails, but writes `*out` only on
// success.
bool ParseNumber(const std::string& t, size_t* pos, uint64_t* out) {
  size_t start = *pos;
  uint64_t v = 0;
  while (*pos < t.size() && std::isdigit(static_cast<unsigned char>(t[*pos]))) {
    // Tested before multiplying, with room left for a digit of 9: the largest value that passes is
    // 1844674407370955160, which can grow to 18446744073709551609 and still fits 64 bits.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(t[*pos] - '0');
    ++*pos;
  }
  if (*pos == start) return false;
  *out = v;
  return true;
}

bool ValidIdentifiers(const std::string& s) {
  if (s.empty()) return false;
  // Starting as if a dot came before the text makes a leading dot count as an empty identifier,
  // just as ".." does.
  char prev = '.';
  for (char c : s) {
    if (c == '.' && prev == '.') return false;
    if (c != '.' && c != '-' && !std::isalnum(static_cast<unsigned char>(c))) return false;
    prev = c;
  }
  return prev != '.';
}

}  // namespace

int SemVer::Compare(const SemVer& other) const {
  const uint64_t mine[] = {major, minor, patch}, theirs[] = {other.major, other.minor, other.patch};
  for (int i = 0; i < 3; ++i)
    if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
  if (prerelease.empty() || other.prerelease.empty()) {
    if (prerelease.empty() == other.prerelease.empty()) return 0;
    return prerelease.empty() ? 1 : -1;
  }
  std::vector<std::string> a = SplitDots(prerelease), b = SplitDots(other.prerelease);
  // The first differing identifier decides. "alpha.1" against "alpha.beta" ties on "alpha", then
  // the number 1 ranks below "beta".
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = CompareIdentifier(a[i], b[i]); c != 0) return c;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool ParseSemVer(const std::string& text, SemVer* out) {
  SemVer v;
  size_t pos = 0;
  if (pos < text.size() && text[pos] == 'v') ++pos;
  // The tests run left to right: the bounds check must come before `text[pos++]`, which also steps
  // over the dot so that the next number starts at `pos`.
  if (!ParseNumber(text, &pos, &v.major) || pos >= text.size() || text[pos++] != '.') return false;
  if (!ParseNumber(text, &pos, &v.minor) || pos >= text.size() || text[pos++] != '.') return false;
  if (!ParseNumber(text, &pos, &v.patch)) return false;
  std::string rest = text.substr(pos);
  // Metadata is cut off first because it may itself contain hyphens: in "1.2.3+a-b" the hyphen
  // does not start a pre-release.
  size_t plus = rest.find('+');
  if (plus != std::string::npos) {
    v.metadata = rest.substr(plus + 1);
    if (!ValidIdentifiers(v.metadata)) return false;
    rest.resize(plus);
  }
  if (!rest.empty()) {
    if (rest[0] != '-') return false;
    v.prerelease = rest.substr(1);
    if (!ValidIdentifiers(v.prerelease)) return false;
  }
  *out = v;
  return true;
}

SemVer Version() {
  SemVer v;
  ParseSemVer(version, &v);  // a malformed build version reads as 0.0.0
  return v;
}

}  // namespace dorvu::common
