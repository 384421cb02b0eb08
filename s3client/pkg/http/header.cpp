/*
 * Stores header values under canonical names and builds response status lines. Set, Add, Values
 * and Del canonicalise the name themselves, and Get goes through Values, so callers may use any
 * capitalisation.
 */
#include "s3client/pkg/http/header.h"

#include <cstring>

#include "common/http_status.h"

namespace dorvu::s3::http {
namespace {

bool ValidHeaderNameByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating zero of its string, so a zero byte has to be excluded
  // first.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  for (unsigned char c : name) {
    // One disallowed byte, such as a blank, leaves the whole name as given, capitals included.
    if (!ValidHeaderNameByte(c)) return out;
  }
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    // Only a dash makes the next letter upper case: "x-amz-KEY" becomes "X-Amz-Key".
    upper = c == '-';
  }
  return out;
}

void Header::Set(std::string_view name, std::string value) {
  std::vector<std::string>& v = map_[CanonicalHeaderKey(name)];
  v.clear();
  v.push_back(std::move(value));
}

void Header::Add(std::string_view name, std::string value) {
  map_[CanonicalHeaderKey(name)].push_back(std::move(value));
}

std::string Header::Get(std::string_view name) const {
  const std::vector<std::string>* v = Values(name);
  // An absent name and a name with an empty value list, possible through map(), both give "".
  return v == nullptr || v->empty() ? std::string() : v->front();
}

const std::vector<std::string>* Header::Values(std::string_view name) const {
  auto it = map_.find(CanonicalHeaderKey(name));
  // The pointer refers into the map, so it must not be used after the name is deleted.
  return it == map_.end() ? nullptr : &it->second;
}

void Header::Del(std::string_view name) { map_.erase(CanonicalHeaderKey(name)); }

std::string Response::StatusLine() const {
  if (!status.empty()) return status;
  std::string line = std::to_string(status_code);
  std::string_view text = StatusText(status_code);
  // An unknown code gives just its number, with no trailing blank.
  if (!text.empty()) line += " " + std::string(text);
  return line;
}

std::string_view StatusText(int code) { return HttpStatusText(code); }

}  // namespace dorvu::s3::http
