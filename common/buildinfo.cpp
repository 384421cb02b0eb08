#include "common/buildinfo.h"

#include <cctype>

#include "build_stamp.h"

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

std::string SemVer::String() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!prerelease.empty()) s += "-" + prerelease;
  if (!metadata.empty()) s += "+" + metadata;
  return s;
}

namespace {

bool ParseNumber(const std::string& t, size_t* pos, uint64_t* out) {
  size_t start = *pos;
  uint64_t v = 0;
  while (*pos < t.size() && std::isdigit(static_cast<unsigned char>(t[*pos]))) {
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
  char prev = '.';
  for (char c : s) {
    if (c == '.' && prev == '.') return false;
    if (c != '.' && c != '-' && !std::isalnum(static_cast<unsigned char>(c))) return false;
    prev = c;
  }
  return prev != '.';
}

}  // namespace

bool ParseSemVer(const std::string& text, SemVer* out) {
  SemVer v;
  size_t pos = 0;
  if (pos < text.size() && text[pos] == 'v') ++pos;
  if (!ParseNumber(text, &pos, &v.major) || pos >= text.size() || text[pos++] != '.') return false;
  if (!ParseNumber(text, &pos, &v.minor) || pos >= text.size() || text[pos++] != '.') return false;
  if (!ParseNumber(text, &pos, &v.patch)) return false;
  std::string rest = text.substr(pos);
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
