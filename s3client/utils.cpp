/*
 * Turns a server answer into XML data or text, releases answers nobody wants any more, and sorts
 * header names into groups. An XML body passes through a fixed chain: readAnswerBody gathers it
 * under a size cap, xmlLoadDocument scans the raw bytes for NUL before pugixml parses them, and
 * the xmlDecoder forms take the root element from the result. An error at one step ends the chain
 * and goes back to the caller. The functions keep no state between calls.
 */
#include "s3client/utils.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/transport.h"

namespace dorvu::s3 {

Result<std::string> readAnswerBody(io::Reader& body) {
  Result<std::string> data = io::ReadAll(body, maxAnswerBodyBytes);
  if (data.ok()) return data;
  // Whatever stopped the reading, the rest of this answer is not wanted.
  if (auto* closer = dynamic_cast<io::Closer*>(&body)) {
    // Closing comes before the error is sorted, so a failed read and an overlong body both give up
    // the stream; a reader that is no Closer is left as it is.
    IgnoreError(closer->Close(), "the answer is refused; closing only drops its connection");
  }
  if (!data.error().Is(io::ErrTooLong())) return data;
  return Error::New("the server's answer is longer than " + std::to_string(maxAnswerBodyBytes) +
                    " bytes (64 MiB), the most that the client reads of an answer that it keeps whole");
}

// Scans raw text without regard to markup, so "&#0;" inside a comment or a CDATA section counts
// too.
bool xmlHoldsNul(std::string_view data) {
  if (data.find('\0') != std::string_view::npos) return true;
  // Character references as the parser reads them: "&#" then decimal digits,
  // or "&#x" then hexadecimal digits, then ";", the value counted in 32 bits.
  for (size_t i = data.find("&#"); i != std::string_view::npos; i = data.find("&#", i)) {
    size_t j = i + 2;
    const bool hex = j < data.size() && data[j] == 'x';
    if (hex) ++j;
    uint32_t value = 0;
    size_t digits = 0;
    for (; j < data.size(); ++j, ++digits) {
      const char c = data[j];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
        // Setting bit 0x20 folds upper case to lower: 'F' (0x46) becomes 'f' (0x66), giving 15.
        d = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      } else {
        break;
      }
      // Unsigned overflow wraps by design here: "&#4294967296;" is 2^32, so its last digit brings
      // the value to 0 and the reference is caught.
      value = value * (hex ? 16u : 10u) + d;
    }
    // Without the digit count, "&#;" would pass for a zero, since the value starts at 0.
    if (digits > 0 && j < data.size() && data[j] == ';' && value == 0) return true;
    // Resumes at the character that stopped the digits, not past it, so in "&#1&#0;" the second
    // reference is still found.
    i = j;
  }
  return false;
}

Error xmlRefuseNul(std::string_view data) {
  if (!xmlHoldsNul(data)) return Error();
  return Error::New("the server's XML answer holds a NUL character (a NUL byte or a reference such as &#0;), "
                    "which no XML text may hold; the answer is refused");
}

Error xmlLoadDocument(std::string_view data, pugi::xml_document& doc) {
  if (Error e = xmlRefuseNul(data)) return e;
  pugi::xml_parse_result r = doc.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    // An answer without any element comes back as Eof, which lets a caller tell an empty answer
    // from malformed XML.
    if (r.status == pugi::status_no_document_element) return Eof();
    return Error::New(std::string("XML syntax error: ") + r.description() + " at offset " +
                      std::to_string(r.offset));
  }
  if (!doc.document_element()) return Eof();
  return Error();
}

Error xmlDecodeDocument(io::Reader& body, pugi::xml_document& doc) {
  Result<std::string> data = readAnswerBody(body);
  if (!data.ok()) return data.error();
  return xmlLoadDocument(*data, doc);
}

std::string xmlText(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node child : node.children()) {
    // Text and CDATA pieces are joined in document order: "a<x>b</x><![CDATA[c]]>" gives "ac".
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  }
  return out;
}

std::string xmlChildText(const pugi::xml_node& node, const char* name) {
  pugi::xml_node child = node.child(name);
  // A missing child and an empty one both give "", so a caller that must tell them apart has to
  // look at the node itself.
  return child ? xmlText(child) : std::string();
}

Error xmlCheckRoot(const pugi::xml_node& root, std::string_view want) {
  // An empty want accepts any root; otherwise the match is exact, including case and any namespace
  // prefix.
  if (want.empty() || root.name() == want) return Error();
  return Error::New("expected element type <" + std::string(want) + "> but have <" + root.name() + ">");
}

Error xmlDecoder(io::Reader& body, std::string& v) {
  pugi::xml_document doc;
  // On failure v keeps its former value.
  if (Error e = xmlDecodeDocument(body, doc)) return e;
  v = xmlText(doc.document_element());
  return Error();
}

std::string sum256Hex(std::string_view data) { return digest::Sha256Hex(data); }
std::string sumMD5Base64(std::string_view data) { return digest::Md5Base64(data); }

void closeResponse(http::Response& resp) {
  if (resp.body == nullptr) return;
  if (auto* drainable = dynamic_cast<DrainableBody*>(resp.body.get())) {
    // What is left is read only while it is short and comes at once; a body
    // that goes on, or stalls, costs its connection instead of a wait.
    const bool kept = drainable->DrainFor(kReleaseDrainBytes, kReleaseDrainWait);
    static_cast<void>(kept);  // either way the body is closed below
  } else {
    // A body held in memory, or one that is not the transport's: bounded the same.
    char buf[16 * 1024];
    size_t left = kReleaseDrainBytes;
    int empty_reads = 0;
    while (left > 0) {
      io::ReadResult r = resp.body->Read(buf, std::min(sizeof buf, left));
      // The min keeps the unsigned count from wrapping below zero should a reader report more
      // bytes than it was asked for.
      left -= std::min(left, r.n);
      if (r.err) break;  // the end, or a failure: either way nothing more to drain
      // Only consecutive empty reads add up; one that brings data starts the count again.
      empty_reads = r.n == 0 ? empty_reads + 1 : 0;
      if (empty_reads >= io::kMaxEmptyReads) break;
    }
  }
  IgnoreError(resp.body->Close(), "a failed close only means that the connection is not kept");
  // Dropping the body makes a second call return at once, so an explicit close and a releaseOnExit
  // on the same response can coexist.
  resp.body.reset();
}

http::Header cloneHeader(const http::Header& h) { return h; }

http::Header filterHeader(const http::Header& header, const std::vector<std::string>& filterKeys) {
  http::Header out = cloneHeader(header);
  for (const std::string& k : filterKeys) out.Del(http::CanonicalHeaderKey(k));
  return out;
}

bool isStorageClassHeader(std::string_view headerKey) {
  return s3utils::ToLower(headerKey) == "x-amz-storage-class";
}

bool isStandardHeader(std::string_view headerKey) {
  std::string k = s3utils::ToLower(headerKey);
  // Only the key is lowered, so entries of supportedHeaders must be written in lower case to
  // match.
  return std::find(supportedHeaders.begin(), supportedHeaders.end(), k) != supportedHeaders.end();
}

bool isSSEHeader(std::string_view headerKey) {
  std::string k = s3utils::ToLower(headerKey);
  for (std::string_view h : sseHeaders) {
    // Both sides are lowered because one entry of sseHeaders ends in upper-case "MD5".
    if (s3utils::ToLower(h) == k) return true;
  }
  return false;
}

bool isAmzHeader(std::string_view headerKey) {
  std::string k = s3utils::ToLower(headerKey);
  // The storage class header is not among these: "x-amz-storage-class" gives false here and has
  // its own test above.
  return k.starts_with("x-amz-meta-") || k.starts_with("x-amz-grant-") || k == "x-amz-acl" || isSSEHeader(headerKey);
}

}  // namespace dorvu::s3
