// URLs and query tables as the S3 client builds, signs and sends them.
//
// `URL` is a parsed URL record (scheme, opaque part, user information, host
// with port, decoded path, raw path, force-query flag, raw query, fragment).
// `Values` is a query table: each key with its values in the order given; keys
// iterate in ascending byte order. Plain values: safe to share read-only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace dorvu::s3::http {

using Values = std::map<std::string, std::vector<std::string>>;

struct URL {
  std::string scheme;
  std::string opaque;
  std::string user;  // user information as written, without the "@"
  std::string host;  // host, with ":port" when one was given
  std::string path;  // decoded path
  std::string raw_path;  // the path as written, kept only when it differs from EscapedPath's own form
  bool force_query = false;
  std::string raw_query;
  std::string fragment;  // decoded fragment

  // True when every field is empty or false.
  bool IsEmpty() const;
  // The path in escaped form: raw_path when it is a valid encoding of path, else path escaped.
  std::string EscapedPath() const;
  // Path and query as they go on the request line.
  std::string RequestURI() const;
  // The URL in text form.
  std::string String() const;
  // The raw query parsed; malformed pairs are left out.
  Values Query() const;

  bool operator==(const URL&) const = default;
};

// Parses an absolute or relative URL. Invalid escapes, control characters and
// bad ports are errors.
Result<URL> ParseURL(std::string_view text);

// Parses a query text ("a=1&b=2"); "+" is a blank. Malformed pairs are skipped
// and the first problem is reported beside the pairs that parsed.
struct ParsedQuery {
  Values values;
  Error err;
};
ParsedQuery ParseQuery(std::string_view query);

// Percent-decoding of a query component ("+" is a blank); an invalid escape is an error.
Result<std::string> QueryUnescape(std::string_view s);

}  // namespace dorvu::s3::http
