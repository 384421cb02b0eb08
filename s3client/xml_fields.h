// Field readers for the XML answers of listings, removals and multipart
// uploads: children found by local name (namespaces ignored, letter case
// counts), typed texts (decimal integers, true/false, RFC 3339 times) that
// fail the decoding when they do not parse, and the text escaping of the
// request documents the client writes.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "common/error.h"
#include "s3client/object_info.h"

namespace dorvu::s3 {

// An element's name without its namespace prefix.
std::string_view xmlLocalName(const pugi::xml_node& n);
// The first child element of that local name (an empty node when none).
pugi::xml_node xmlChild(const pugi::xml_node& n, std::string_view local);
// The text of that child, "" when there is none.
std::string xmlField(const pugi::xml_node& n, std::string_view local);

// Typed fields: an absent child leaves the value unchanged; a text that does
// not parse is an error naming the element.
Error xmlInt64(const pugi::xml_node& n, std::string_view local, int64_t& out);
Error xmlInt(const pugi::xml_node& n, std::string_view local, int& out);
Error xmlBool(const pugi::xml_node& n, std::string_view local, bool& out);
Error xmlTime(const pugi::xml_node& n, std::string_view local, Time& out);

// RFC 3339 ("2026-01-01T00:00:00.000Z", any fraction, Z or an offset).
Result<Time> parseRFC3339(std::string_view text);

// Character data escaped for an XML element: & < > " ' and the tab, line
// feed and carriage return as references.
std::string xmlEscapeText(std::string_view text);

}  // namespace dorvu::s3
