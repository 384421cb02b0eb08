// Writing the XML request bodies of the S3 client: a pugixml document as
// text without an XML declaration and without indentation, every element
// with a start and an end tag (also when empty), text escaped as XML
// character data. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace dorvu::s3 {

std::string xmlEncodeDocument(const pugi::xml_document& doc);

// Appends <name>text</name> to `parent` and answers the new element.
pugi::xml_node xmlAppendText(pugi::xml_node parent, const char* name, std::string_view text);

}  // namespace dorvu::s3
