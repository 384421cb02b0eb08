/*
 * Turns failed S3 replies and refusals made by the client itself into dorvu::Error values that
 * carry an ErrorResponse. For a reply, httpRespToErrorResponse first tries to decode the XML body,
 * falls back to a record chosen by status code, and then fills gaps from the headers. The Err
 * functions build the same kind of record without a reply. All of these end in AsError, and
 * ToErrorResponse takes the record out again, so callers can branch on its Code. The only shared
 * state is a table of standard messages, which is not changed once built.
 */
#include "s3client/error_response.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <map>
#include <nlohmann/json.hpp>

#include "s3client/pkg/io/io.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// Built on first use, which the language makes thread-safe, and never deleted, so views into it
// stay valid even during program exit. The transparent std::less<> lets find take a string_view
// without building a std::string.
const std::map<std::string, std::string, std::less<>>& s3ErrorResponseMap() {
  static const auto* m = new std::map<std::string, std::string, std::less<>>{
      {"AccessDenied", "Access Denied."},
      {"BadDigest", "The Content-Md5 you specified did not match what we received."},
      {"EntityTooSmall", "Your proposed upload is smaller than the minimum allowed object size."},
      {"EntityTooLarge", "Your proposed upload exceeds the maximum allowed object size."},
      {"IncompleteBody", "You did not provide the number of bytes specified by the Content-Length HTTP header."},
      {"InternalError", "We encountered an internal error, please try again."},
      {"InvalidAccessKeyId", "The access key ID you provided does not exist in our records."},
      {"InvalidBucketName", "The specified bucket is not valid."},
      {"InvalidDigest", "The Content-Md5 you specified is not valid."},
      {"InvalidRange", "The requested range is not satisfiable"},
      {"MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema."},
      {"MissingContentLength", "You must provide the Content-Length HTTP header."},
      {"MissingContentMD5", "Missing required header for this request: Content-Md5."},
      {"MissingRequestBodyError", "Request body is empty."},
      {"NoSuchBucket", "The specified bucket does not exist."},
      {"NoSuchBucketPolicy", "The bucket policy does not exist"},
      {"NoSuchKey", "The specified key does not exist."},
      {"NoSuchUpload",
       "The specified multipart upload does not exist. The upload ID may be invalid, or the upload may have been "
       "aborted or completed."},
      {"NotImplemented", "A header you provided implies functionality that is not implemented"},
      {"PreconditionFailed", "At least one of the pre-conditions you specified did not hold"},
      {"RequestTimeTooSkewed", "The difference between the request time and the server's time is too large."},
      {"SignatureDoesNotMatch",
       "The request signature we calculated does not match the signature you provided. Check your key and signing "
       "method."},
      {"MethodNotAllowed", "The specified method is not allowed against this resource."},
      {"InvalidPart", "One or more of the specified parts could not be found."},
      {"InvalidPartOrder",
       "The list of parts was not in ascending order. The parts list must be specified in order by part number."},
      {"InvalidObjectState", "The operation is not valid for the current state of the object."},
      {"AuthorizationHeaderMalformed", "The authorization header is malformed; the region is wrong."},
      {"MalformedPOSTRequest", "The body of your POST request is not well-formed multipart/form-data."},
      {"BucketNotEmpty", "The bucket you tried to delete is not empty"},
      {"AllAccessDisabled", "All access to this bucket has been disabled."},
      {"MalformedPolicy", "Policy has invalid resource."},
      {"MissingFields", "Missing fields in request."},
      {"AuthorizationQueryParametersError",
       "Error parsing the X-Amz-Credential parameter; the Credential is mal-formed; expecting "
       "\"<YOUR-AKID>/YYYYMMDD/REGION/SERVICE/aws4_request\"."},
      {"MalformedDate", "Invalid date format header, expected to be in ISO8601, RFC1123 or RFC1123Z time format."},
      {"BucketAlreadyOwnedByYou", "Your previous request to create the named bucket succeeded and you already own it."},
      {"InvalidDuration", "Duration provided in the request is invalid."},
      {"XAmzContentSHA256Mismatch", "The provided 'x-amz-content-sha256' header does not match what was computed."},
  };
  return *m;
}

// Leaves every other field at its default, so assigning the result to an existing record also
// clears what that record held.
ErrorResponse Record(int status, std::string code, std::string message) {
  ErrorResponse r;
  r.StatusCode = status;
  r.Code = std::move(code);
  r.Message = std::move(message);
  return r;
}

}  // namespace

// Returns false, with out untouched, when the body is not XML or its root is not "Error".
// Otherwise it sets just the fields present in the document: unknown elements are skipped, missing
// ones keep their old value, and a repeated one overwrites the earlier.
bool DecodeErrorDocument(std::string_view body, ErrorResponse& out) {
  pugi::xml_document doc;
  if (xmlLoadDocument(body, doc)) return false;
  pugi::xml_node root = doc.document_element();
  // Well-formed XML of another kind, such as an XHTML page sent by a proxy, must not pass for an
  // S3 error.
  if (std::string_view(root.name()) != "Error") return false;
  out.XMLName = root.name();
  // Element names and member names differ in places: RequestId fills RequestID. The status code is
  // not among them, as it comes from the HTTP reply.
  const std::pair<const char*, std::string ErrorResponse::*> fields[] = {
      {"Code", &ErrorResponse::Code},           {"Message", &ErrorResponse::Message},
      {"BucketName", &ErrorResponse::BucketName}, {"Key", &ErrorResponse::Key},
      {"RequestId", &ErrorResponse::RequestID}, {"HostId", &ErrorResponse::HostID},
      {"Region", &ErrorResponse::Region},
  };
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    for (const auto& [name, member] : fields) {
      if (std::string_view(child.name()) == name) out.*member = xmlText(child);
    }
  }
  return true;
}

// Picks the first text available. With no Message, the code "NoSuchKey" gives "The specified key
// does not exist.", while "Conflict", which the table lacks, gives "Error response code Conflict."
std::string ErrorResponse::Error() const {
  if (!Message.empty()) return Message;
  std::string_view standard = S3ErrorMessage(Code);
  if (!standard.empty()) return std::string(standard);
  return "Error response code " + Code + ".";
}

std::string ErrorResponse::MarshalJSON() const {
  // The ordered type keeps the members in the order written here; the plain json type would sort
  // them by name.
  nlohmann::ordered_json j;
  j["Code"] = Code;
  j["Message"] = Message;
  j["BucketName"] = BucketName;
  j["Key"] = Key;
  j["RequestID"] = RequestID;
  j["HostID"] = HostID;
  j["Region"] = Region;
  // Server text may hold bytes that are not valid UTF-8. The replace handler substitutes them,
  // where the default one would make dump throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

dorvu::Error AsError(ErrorResponse r) { return dorvu::Error::From(ErrorResponseError(std::move(r))); }

// An error of another kind gives a blank record, so comparing its Code with a known one is simply
// false and callers need no separate type check.
ErrorResponse ToErrorResponse(const dorvu::Error& err) {
  if (const auto* e = err.As<ErrorResponseError>()) return e->response;
  return ErrorResponse();
}

// The view points into the permanent table, so the caller may keep it. An unknown code gives an
// empty view, which Error relies on to move on to its last fallback.
std::string_view S3ErrorMessage(std::string_view code) {
  const auto& m = s3ErrorResponseMap();
  auto it = m.find(code);
  return it == m.end() ? std::string_view() : std::string_view(it->second);
}

// The bucket and object names are used only when the body can't be decoded; a decoded document
// keeps the names it brought.
dorvu::Error httpRespToErrorResponse(const http::Response* resp, std::string_view bucket_name,
                                     std::string_view object_name) {
  if (resp == nullptr) return ErrEmptyResponse();
  ErrorResponse r;
  r.StatusCode = resp->status_code;
  bool decoded = false;
  if (resp->body != nullptr) {
    // The limit keeps a huge body from being held in memory whole.
    io::Prefix body = io::ReadPrefix(*resp->body, maxErrorBodyBytes);
    if (!body.complete && !body.err) {
      IgnoreError(resp->body->Close(), "the rest of an error body is not wanted; closing only drops the connection");
    }
    // After a read error the bytes already received are not decoded, and the status code decides
    // instead.
    decoded = !body.err && DecodeErrorDocument(body.data, r);
  }
  // This is also the usual path for a HEAD request, whose reply has no body to explain the
  // failure.
  if (!decoded) {
    const std::string bucket(bucket_name), object(object_name);
    switch (resp->status_code) {
      case 404:
        // The caller's object name decides what was missing: "varlods1" with "" gives
        // NoSuchBucket, and "varlods1" with "a.txt" gives NoSuchKey with that Key.
        if (object.empty()) {
          r = Record(404, "NoSuchBucket", "The specified bucket does not exist.");
          r.BucketName = bucket;
        } else {
          r = Record(404, "NoSuchKey", "The specified key does not exist.");
          r.BucketName = bucket;
          r.Key = object;
        }
        break;
      case 403:
        r = Record(403, "AccessDenied", "Access Denied.");
        r.BucketName = bucket;
        r.Key = object;
        break;
      case 409:
        r = Record(409, "Conflict", "Bucket not empty.");
        r.BucketName = bucket;
        break;
      case 412:
        r = Record(412, "PreconditionFailed", std::string(S3ErrorMessage("PreconditionFailed")));
        r.BucketName = bucket;
        r.Key = object;
        break;
      default: {
        // The status line serves as both code and message, so a status without a case of its own
        // still shows in the error.
        std::string status = resp->StatusLine();
        r = Record(resp->status_code, status, status);
        r.BucketName = bucket;
        break;
      }
    }
  }
  // Headers fill only what is still blank, so values from the error document win. Records made
  // from the status code have all three blank at this point.
  if (r.RequestID.empty()) r.RequestID = resp->header.Get("x-amz-request-id");
  if (r.HostID.empty()) r.HostID = resp->header.Get("x-amz-id-2");
  if (r.Region.empty()) r.Region = resp->header.Get("x-amz-bucket-region");
  // Must follow the lines above, because the region may be known only from the header. With Region
  // "eu-west-1" the message names that region as the expected one; with none, the server's message
  // stays.
  if (r.Code == "InvalidRegion" && !r.Region.empty()) {
    r.Message = "Region does not match, expecting region \u2018" + r.Region + "\u2019.";
  }
  // Set last, since the fallback cases replace the whole record and would lose it.
  r.Headers = resp->header;
  return AsError(std::move(r));
}

// Reports a refusal made before any reply exists, yet with status 400, so callers handle it like
// one from the server. RequestID gets a fixed text, not an id issued by a server.
dorvu::Error ErrInvalidArgument(std::string message) {
  ErrorResponse r = Record(400, "InvalidArgument", std::move(message));
  r.RequestID = "vessa";
  return AsError(std::move(r));
}

// Only words the error; comparing the sizes is up to the caller. Sizes 6 and 5 give "size ‘6’
// exceeds the maximum allowed object size ‘5’".
dorvu::Error ErrEntityTooLarge(int64_t total_size, int64_t max_object_size, std::string bucket_name,
                               std::string object_name) {
  ErrorResponse r = Record(400, "EntityTooLarge",
                           fmt::format("Your proposed upload size \u2018{}\u2019 exceeds the maximum allowed object "
                                       "size \u2018{}\u2019 for single PUT operation.",
                                       total_size, max_object_size));
  r.BucketName = std::move(bucket_name);
  r.Key = std::move(object_name);
  return AsError(std::move(r));
}

// The lower limit is fixed text in the message, so only the offending size is passed, such as -1.
dorvu::Error ErrEntityTooSmall(int64_t total_size, std::string bucket_name, std::string object_name) {
  ErrorResponse r = Record(400, "EntityTooSmall",
                           fmt::format("Your proposed upload size \u2018{}\u2019 is below the minimum allowed object "
                                       "size \u20180B\u2019 for single PUT operation.",
                                       total_size));
  r.BucketName = std::move(bucket_name);
  r.Key = std::move(object_name);
  return AsError(std::move(r));
}

// Takes the bytes read first and the promised size second. Swapping them still compiles but
// reverses the message: 10 and 20 must read "Data read ‘10’ is not equal to the size ‘20’".
dorvu::Error ErrUnexpectedEOF(int64_t total_read, int64_t total_size, std::string bucket_name,
                              std::string object_name) {
  ErrorResponse r = Record(
      400, "UnexpectedEOF",
      fmt::format("Data read \u2018{}\u2019 is not equal to the size \u2018{}\u2019 of the input Reader.", total_read,
                  total_size));
  r.BucketName = std::move(bucket_name);
  r.Key = std::move(object_name);
  return AsError(std::move(r));
}

// Shares its code with ErrInvalidArgument but records the bucket and leaves RequestID empty.
dorvu::Error ErrTransferAccelerationBucket(std::string bucket_name) {
  ErrorResponse r = Record(400, "InvalidArgument",
                           "The name of the bucket used for Transfer Acceleration must be DNS-compliant and must not "
                           "contain periods \u2018.\u2019.");
  r.BucketName = std::move(bucket_name);
  return AsError(std::move(r));
}

dorvu::Error ErrAPINotSupported(std::string message) {
  ErrorResponse r = Record(501, "APINotSupported", std::move(message));
  r.RequestID = "vessa";
  return AsError(std::move(r));
}

// Carries the code InvalidArgument and status 400, so only the message tells it from a bad
// argument.
dorvu::Error ErrEmptyResponse() {
  return ErrInvalidArgument(
      "Response is empty. Please report this issue to the maintainers of the dorvu S3 client.");
}

}  // namespace dorvu::s3
