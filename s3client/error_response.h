// ErrorResponse: the error record of the S3 client. It carries the S3 error
// document of a failed request (code, message, bucket, key, request and host
// identifiers, region) with the HTTP status and headers; the client also uses
// it for its own argument and size errors.
//
// Records travel inside dorvu::Error values (detail kind ErrorResponseError);
// ToErrorResponse gets the record back from any error. Records are plain
// values; an Error holding one is immutable and safe to share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "s3client/pkg/http/header.h"

namespace dorvu::s3 {

struct ErrorResponse {
  std::string XMLName;  // name of the decoded root element; not in the JSON form
  std::string Code;
  std::string Message;
  std::string BucketName;
  std::string Key;
  std::string RequestID;
  std::string HostID;
  std::string Region;
  int StatusCode = 0;    // not in XML or JSON
  http::Header Headers;  // not in XML or JSON

  // Message; else the standard message of Code; else "Error response code <Code>.".
  std::string Error() const;
  // {"Code":...,"Message":...,"BucketName":...,"Key":...,"RequestID":...,"HostID":...,"Region":...}
  std::string MarshalJSON() const;
};

// The detail kind that carries an ErrorResponse inside a dorvu::Error.
class ErrorResponseError final : public ErrorDetail {
 public:
  explicit ErrorResponseError(ErrorResponse r) : response(std::move(r)) {}
  std::string Message() const override { return response.Error(); }
  const ErrorResponse response;
};

// The record as an error value.
dorvu::Error AsError(ErrorResponse r);

// The record carried by `err`; an empty record (status 0) for every other
// error and for no error.
ErrorResponse ToErrorResponse(const dorvu::Error& err);

// The standard message of an S3 error code, or "" for a code it does not know.
std::string_view S3ErrorMessage(std::string_view code);

// Error bodies are kept up to this many bytes; the rest is dropped.
inline constexpr int64_t maxErrorBodyBytes = 1 << 20;

// The bytes decoded as an S3 error document (root element "Error"), or false
// when they are not one (a text that would hand out a NUL character is not
// one either); `out` is filled only in part then.
bool DecodeErrorDocument(std::string_view body, ErrorResponse& out);

// Decodes a failed response into a record (always an ErrorResponse error).
// `resp` may be null (no response). Reads the body from its current position,
// at most maxErrorBodyBytes of it; a body that goes on past them is closed.
dorvu::Error httpRespToErrorResponse(const http::Response* resp, std::string_view bucket_name,
                                     std::string_view object_name);

dorvu::Error ErrInvalidArgument(std::string message);
dorvu::Error ErrEntityTooLarge(int64_t total_size, int64_t max_object_size, std::string bucket_name,
                               std::string object_name);
dorvu::Error ErrEntityTooSmall(int64_t total_size, std::string bucket_name, std::string object_name);
dorvu::Error ErrUnexpectedEOF(int64_t total_read, int64_t total_size, std::string bucket_name,
                              std::string object_name);
dorvu::Error ErrTransferAccelerationBucket(std::string bucket_name);
dorvu::Error ErrAPINotSupported(std::string message);
// The error for a request that got no response at all.
dorvu::Error ErrEmptyResponse();

}  // namespace dorvu::s3
