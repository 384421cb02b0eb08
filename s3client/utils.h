// Small helpers shared by every S3 operation: XML decoding of answers on
// pugixml, digests, the draining close of a response, header copies and the
// header-name tests, and the constants they use.
//
// Pure functions, safe from any thread; a response or stream passed in
// belongs to the caller's one thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <pugixml.hpp>

#include "common/error.h"
#include "s3client/pkg/http/header.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

inline constexpr std::string_view emptySHA256Hex =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr std::string_view unsignedPayload = "UNSIGNED-PAYLOAD";

inline constexpr std::array<std::string_view, 7> supportedHeaders = {
    "content-type", "cache-control", "content-encoding", "content-disposition",
    "content-language", "x-amz-website-redirect-location", "expires"};
inline constexpr std::array<std::string_view, 6> sseHeaders = {
    "x-amz-server-side-encryption",
    "x-amz-server-side-encryption-aws-kms-key-id",
    "x-amz-server-side-encryption-context",
    "x-amz-server-side-encryption-customer-algorithm",
    "x-amz-server-side-encryption-customer-key",
    "x-amz-server-side-encryption-customer-key-MD5"};

// The same as dorvu::IgnoreError (kept for code written against this header).
inline void ignoreError(const Error& err, std::string_view why) { IgnoreError(err, why); }

// Answer bodies that the client reads whole (listing pages, multipart
// answers, locations, access lists, policy and lifecycle texts, notification
// configurations, removal reports) are read up to this many bytes; a longer
// body fails the call. No answer of a working server comes near it.
inline constexpr int64_t maxAnswerBodyBytes = int64_t{64} << 20;  // 64 MiB

// The whole body, at most maxAnswerBodyBytes. Past the cap the call fails;
// on any failure a body that can be closed is closed at once, so that nobody
// drains the rest of an answer that may never end (the connection is dropped).
Result<std::string> readAnswerBody(io::Reader& body);

// True when the text, read as XML, would hand out a NUL character: a NUL
// byte, or a character reference of value 0 in any spelling ("&#0;",
// "&#x0;", "&#x000;", or digits that wrap around to 0 as the parser counts
// them). No XML text may hold one, and a text cut at it would be another
// text: a key that names another object.
bool xmlHoldsNul(std::string_view data);
// The refusal of such a text, or no error.
Error xmlRefuseNul(std::string_view data);

// Loads XML bytes as a document. Bytes that would hand out a NUL character,
// that are not well-formed XML or hold no element are an error.
Error xmlLoadDocument(std::string_view data, pugi::xml_document& doc);

// Loads the body (read to its end, within maxAnswerBodyBytes) as an XML
// document, as xmlLoadDocument does.
Error xmlDecodeDocument(io::Reader& body, pugi::xml_document& doc);

// The character data directly inside an element (child elements left out).
std::string xmlText(const pugi::xml_node& node);
// The character data of the named child element, "" when there is none.
std::string xmlChildText(const pugi::xml_node& node, const char* name);

// Decodes the body's root element into a text: its character data.
Error xmlDecoder(io::Reader& body, std::string& v);

// Decodes the body's root element into a record. The record type provides
//   Error UnmarshalXML(const pugi::xml_node& root);
// and may declare `static constexpr std::string_view XMLRootName`; then a
// root element of another name is an error.
template <class T>
concept xmlRecord = requires(T& v, const pugi::xml_node& n) {
  { v.UnmarshalXML(n) } -> std::same_as<Error>;
};
Error xmlCheckRoot(const pugi::xml_node& root, std::string_view want);
template <xmlRecord T>
Error xmlDecoder(io::Reader& body, T& v) {
  pugi::xml_document doc;
  if (Error e = xmlDecodeDocument(body, doc)) return e;
  pugi::xml_node root = doc.document_element();
  if constexpr (requires { T::XMLRootName; }) {
    if (Error e = xmlCheckRoot(root, T::XMLRootName)) return e;
  }
  return v.UnmarshalXML(root);
}

// SHA-256 as lower-case hex; MD5 in standard Base64 with padding.
std::string sum256Hex(std::string_view data);
std::string sumMD5Base64(std::string_view data);

// Releases an answer that is no longer wanted: reads off what is left of
// the body, at most kReleaseDrainBytes and for at most kReleaseDrainWait, so
// that a connection whose body ends there is kept for reuse, then closes the
// body (a body that had not ended by then drops its connection). Safe on a
// response without a body.
inline constexpr size_t kReleaseDrainBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kReleaseDrainWait{250};
void closeResponse(http::Response& resp);
// Releases a response (closeResponse) when the scope that holds it ends.
struct releaseOnExit {
  http::Response& r;
  ~releaseOnExit() { closeResponse(r); }
};

http::Header cloneHeader(const http::Header& h);
// A copy without the listed names (compared in canonical form).
http::Header filterHeader(const http::Header& header, const std::vector<std::string>& filterKeys);

bool isStorageClassHeader(std::string_view headerKey);
bool isStandardHeader(std::string_view headerKey);
bool isSSEHeader(std::string_view headerKey);
bool isAmzHeader(std::string_view headerKey);

}  // namespace dorvu::s3
