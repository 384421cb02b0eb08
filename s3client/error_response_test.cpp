/*
 * Checks how failed S3 responses, and the client's own argument and size errors, turn into
 * ErrorResponse records. Canned http::Response values go through httpRespToErrorResponse and come
 * back out through ToErrorResponse, so the decoding cases also exercise the wrapping in a
 * dorvu::Error. Other tests build a record by hand or call the Err constructors directly. The
 * tests share no state and can run in any order.
 */
#include "s3client/error_response.h"

#include <gtest/gtest.h>

#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {
namespace {

// A reader is attached even when the body is an empty string. A response with a null body is a
// different case and has to be built by hand, as HeadersFillTheIdentifiers does.
http::Response MakeResponse(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  http::Response r;
  r.status_code = status;
  r.body = std::make_shared<io::BytesReader>(std::move(body));
  for (const auto& [k, v] : headers) r.header.Set(k, v);
  return r;
}

// The detail kind is checked first because ToErrorResponse gives an empty record for an error of
// another kind, which would otherwise show up only as puzzling field mismatches.
ErrorResponse Decode(const http::Response& resp, std::string_view bucket, std::string_view object) {
  dorvu::Error err = httpRespToErrorResponse(&resp, bucket, object);
  EXPECT_NE(err.As<ErrorResponseError>(), nullptr);
  return ToErrorResponse(err);
}

TEST(ErrorResponseTest, FallbacksByStatus) {
  struct Case {
    int status;
    std::string body, object;
    std::string code, message, key;
  };
  // For a 404 the object name decides between NoSuchKey and NoSuchBucket. Key is expected only for
  // the 403, 404 and 412 rows that name an object; the 409 and 500 rows name one too and still
  // expect an empty Key.
  const Case cases[] = {
      {404, "", "photo.jpg", "NoSuchKey", "The specified key does not exist.", "photo.jpg"},
      {404, "", "", "NoSuchBucket", "The specified bucket does not exist.", ""},
      {403, "", "photo.jpg", "AccessDenied", "Access Denied.", "photo.jpg"},
      {409, "", "photo.jpg", "Conflict", "Bucket not empty.", ""},
      {412, "", "photo.jpg", "PreconditionFailed", "At least one of the pre-conditions you specified did not hold",
       "photo.jpg"},
      {500, "", "photo.jpg", "500 Internal Server Error", "500 Internal Server Error", ""},
      {503, "<html>busy</html>", "", "503 Service Unavailable", "503 Service Unavailable", ""},
      // Decoded before the document turned out malformed: nothing of it survives.
      {404, "<Error><Code>Other</Code><Message>half", "k", "NoSuchKey", "The specified key does not exist.", "k"},
      {400, "<NotError><Code>X</Code></NotError>", "", "400 Bad Request", "400 Bad Request", ""},
  };
  for (const Case& c : cases) {
    ErrorResponse r = Decode(MakeResponse(c.status, c.body), "bucket", c.object);
    EXPECT_EQ(r.StatusCode, c.status) << c.status << " " << c.body;
    EXPECT_EQ(r.Code, c.code) << c.status << " " << c.body;
    EXPECT_EQ(r.Message, c.message) << c.status << " " << c.body;
    EXPECT_EQ(r.BucketName, "bucket") << c.status;
    EXPECT_EQ(r.Key, c.key) << c.status << " " << c.body;
    // The row with the truncated document has a valid Error root, so its name must be dropped
    // along with the half-decoded fields before the fallback applies.
    EXPECT_EQ(r.XMLName, "");
  }
}

TEST(ErrorResponseTest, DecodesTheErrorDocument) {
  // The document disagrees with the headers and with the bucket argument, so the expectations show
  // which source won. Region is left out of the document to show that a header fills a gap, and
  // the unknown element must be skipped without failing the decoding.
  http::Response resp = MakeResponse(
      500,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SlowDown</Code><Message>Reduce &amp; retry"
      "</Message><BucketName>b</BucketName><Key>k/1</Key><RequestId>R1</RequestId><HostId>H1</HostId>"
      "<Unknown>x</Unknown></Error>",
      {{"x-amz-request-id", "R2"}, {"x-amz-id-2", "H2"}, {"x-amz-bucket-region", "eu-west-1"}});
  ErrorResponse r = Decode(resp, "other", "");
  EXPECT_EQ(r.XMLName, "Error");
  EXPECT_EQ(r.Code, "SlowDown");
  EXPECT_EQ(r.Message, "Reduce & retry");
  EXPECT_EQ(r.BucketName, "b");
  EXPECT_EQ(r.Key, "k/1");
  EXPECT_EQ(r.RequestID, "R1");  // the document wins over the headers
  EXPECT_EQ(r.HostID, "H1");
  EXPECT_EQ(r.Region, "eu-west-1");  // absent from the document: from the header
  EXPECT_EQ(r.StatusCode, 500);
  // The headers stay as received: R2 can still be read here although RequestID is R1. The lookup
  // also uses another letter case than the one the header was set with.
  EXPECT_EQ(r.Headers.Get("X-Amz-Request-Id"), "R2");
}

TEST(ErrorResponseTest, HeadersFillTheIdentifiers) {
  ErrorResponse r = Decode(MakeResponse(404, "", {{"X-Amz-Request-Id", "REQ"}, {"x-amz-id-2", "HOST"}}), "b", "");
  EXPECT_EQ(r.RequestID, "REQ");
  EXPECT_EQ(r.HostID, "HOST");
  EXPECT_EQ(r.Region, "");

  // The body pointer stays null here, so decoding has to reach the 403 fallback without reading
  // from it.
  http::Response no_body;
  no_body.status_code = 403;
  r = Decode(no_body, "b", "o");
  EXPECT_EQ(r.Code, "AccessDenied");
  EXPECT_EQ(r.RequestID, "");
}

TEST(ErrorResponseTest, RegionMessage) {
  // For InvalidRegion a known region replaces the document's own message, so the "m" of the first
  // case must be gone. The region may come from the document or the header; with neither, "m" is
  // kept.
  const std::string want = "Region does not match, expecting region \u2018eu-north-1\u2019.";
  ErrorResponse from_doc = Decode(
      MakeResponse(400, "<Error><Code>InvalidRegion</Code><Message>m</Message><Region>eu-north-1</Region></Error>"),
      "b", "");
  EXPECT_EQ(from_doc.Message, want);
  ErrorResponse from_header = Decode(MakeResponse(400, "<Error><Code>InvalidRegion</Code></Error>",
                                                  {{"x-amz-bucket-region", "eu-north-1"}}),
                                     "b", "");
  EXPECT_EQ(from_header.Message, want);
  ErrorResponse no_region = Decode(MakeResponse(400, "<Error><Code>InvalidRegion</Code><Message>m</Message></Error>"),
                                   "b", "");
  EXPECT_EQ(no_region.Message, "m");
}

TEST(ErrorResponseTest, NoResponse) {
  // Called directly because Decode always passes the address of a response.
  ErrorResponse r = ToErrorResponse(httpRespToErrorResponse(nullptr, "b", "o"));
  EXPECT_EQ(r.Code, "InvalidArgument");
  EXPECT_EQ(r.StatusCode, 400);
  EXPECT_EQ(r.RequestID, "vessa");
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the text open.
  EXPECT_EQ(r.Message.rfind("Response is empty. ", 0), 0u);
}

TEST(ErrorResponseTest, Text) {
  struct Case {
    std::string code, message, want;
  };
  const Case cases[] = {
      {"SlowDown", "", "Error response code SlowDown."},
      {"NoSuchUpload", "",
       "The specified multipart upload does not exist. The upload ID may be invalid, or the upload may have been "
       "aborted or completed."},
      {"InvalidRange", "", "The requested range is not satisfiable"},
      {"AuthorizationQueryParametersError", "",
       "Error parsing the X-Amz-Credential parameter; the Credential is mal-formed; expecting "
       "\"<YOUR-AKID>/YYYYMMDD/REGION/SERVICE/aws4_request\"."},
      {"XAmzContentSHA256Mismatch", "",
       "The provided 'x-amz-content-sha256' header does not match what was computed."},
      {"NoSuchKey", "custom", "custom"},
      {"", "", "Error response code ."},
  };
  for (const Case& c : cases) {
    ErrorResponse r;
    r.Code = c.code;
    r.Message = c.message;
    EXPECT_EQ(r.Error(), c.want) << c.code;
    // Wrapping must not change the text: ErrorResponseError::Message forwards to Error().
    EXPECT_EQ(AsError(r).Message(), c.want) << c.code;
  }
}

TEST(ErrorResponseTest, ToErrorResponseOfOtherErrors) {
  for (const dorvu::Error& e : {dorvu::Error::New("connection refused"), dorvu::Error(), Eof()}) {
    ErrorResponse r = ToErrorResponse(e);
    EXPECT_EQ(r.Code, "");
    EXPECT_EQ(r.StatusCode, 0);
  }
  EXPECT_EQ(ToErrorResponse(ErrAPINotSupported("nope")).StatusCode, 501);
}

TEST(ErrorResponseTest, Constructors) {
  struct Case {
    dorvu::Error err;
    int status;
    std::string code, message, bucket, key, request_id;
  };
  const int64_t kTiB = int64_t{1} << 40;
  // Sizes appear in the text as plain byte counts: 6 * 2^40 is 6597069766656 and 5 * 2^40 is
  // 5497558138880. ErrTransferAccelerationBucket shares the InvalidArgument code with
  // ErrInvalidArgument but names the bucket and leaves the request identifier empty.
  const Case cases[] = {
      {ErrInvalidArgument("bad"), 400, "InvalidArgument", "bad", "", "", "vessa"},
      {ErrEntityTooLarge(6 * kTiB, 5 * kTiB, "b", "o"), 400, "EntityTooLarge",
       "Your proposed upload size \u20186597069766656\u2019 exceeds the maximum allowed object size "
       "\u20185497558138880\u2019 for single PUT operation.",
       "b", "o", ""},
      {ErrEntityTooSmall(-1, "b", "o"), 400, "EntityTooSmall",
       "Your proposed upload size \u2018-1\u2019 is below the minimum allowed object size \u20180B\u2019 for single "
       "PUT operation.",
       "b", "o", ""},
      {ErrUnexpectedEOF(10, 20, "b", "o"), 400, "UnexpectedEOF",
       "Data read \u201810\u2019 is not equal to the size \u201820\u2019 of the input Reader.", "b", "o", ""},
      {ErrTransferAccelerationBucket("a.b"), 400, "InvalidArgument",
       "The name of the bucket used for Transfer Acceleration must be DNS-compliant and must not contain periods "
       "\u2018.\u2019.",
       "a.b", "", ""},
      {ErrAPINotSupported("not here"), 501, "APINotSupported", "not here", "", "", "vessa"},
  };
  for (const Case& c : cases) {
    ErrorResponse r = ToErrorResponse(c.err);
    EXPECT_EQ(r.StatusCode, c.status) << c.code;
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.BucketName, c.bucket) << c.code;
    EXPECT_EQ(r.Key, c.key) << c.code;
    EXPECT_EQ(r.RequestID, c.request_id) << c.code;
  }
}

TEST(ErrorResponseTest, JsonForm) {
  // XMLName and StatusCode are set so that their absence from the JSON is really tested; the
  // strings left empty must still appear as members.
  ErrorResponse r;
  r.XMLName = "Error";
  r.Code = "NoSuchKey";
  r.Key = "k";
  r.RequestID = "R";
  r.StatusCode = 404;
  EXPECT_EQ(r.MarshalJSON(),
            R"({"Code":"NoSuchKey","Message":"","BucketName":"","Key":"k","RequestID":"R","HostID":"","Region":""})");
}

}  // namespace
}  // namespace dorvu::s3
