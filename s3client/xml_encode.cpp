/*
 * Serialises a pugixml tree through a string stream and builds the text elements that go into one.
 */
#include "s3client/xml_encode.h"

#include <sstream>

namespace dorvu::s3 {

std::string xmlEncodeDocument(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags,
           pugi::encoding_utf8);
  return out.str();
}

pugi::xml_node xmlAppendText(pugi::xml_node parent, const char* name, std::string_view text) {
  pugi::xml_node n = parent.append_child(name);
  // Copied first because set_value needs a terminated string, which a string_view doesn't promise.
  if (!text.empty()) n.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
  return n;
}

}  // namespace dorvu::s3
