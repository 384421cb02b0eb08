// HTTP header tables and the request and response records of the S3 client.
//
// `Header` keeps each header name in canonical capitalisation (first letter
// and every letter after a dash upper case, the rest lower case) with its
// values in order; names iterate in ascending byte order. `Request` and
// `Response` are plain records owned by the one request in flight; they are
// not safe to change from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "s3client/pkg/http/url.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3::http {

// The canonical form of a header name; a name holding a byte that is not
// allowed in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  // Replaces the values of the name with one value.
  void Set(std::string_view name, std::string value);
  // Appends a value to the name.
  void Add(std::string_view name, std::string value);
  // The first value of the name, or "" when it has none.
  std::string Get(std::string_view name) const;
  // The values of the name, or nullptr when the name is absent.
  const std::vector<std::string>* Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Values(name) != nullptr; }
  void Del(std::string_view name);

  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  // Direct access, for names that are to be kept as given.
  Map& map() { return map_; }
  const Map& map() const { return map_; }

  bool operator==(const Header&) const = default;

 private:
  Map map_;
};

// One HTTP request as the S3 client builds, signs and sends it.
struct Request {
  std::string method = "GET";
  URL url;
  std::string host;  // explicit host; empty: the URL's host
  Header header;
  int64_t content_length = 0;  // negative: unknown
  std::vector<std::string> transfer_encoding;
  std::shared_ptr<io::ReadCloser> body;  // none: no body
};

// One HTTP response.
struct Response {
  int status_code = 0;
  std::string status;  // status code, blank, reason phrase ("404 Not Found")
  Header header;
  std::shared_ptr<io::ReadCloser> body;  // none: no body

  // `status`, or the code with its standard reason phrase when `status` is empty.
  std::string StatusLine() const;
};

// The standard reason phrase of a status code; "" for a code it does not know.
std::string_view StatusText(int code);

}  // namespace dorvu::s3::http
