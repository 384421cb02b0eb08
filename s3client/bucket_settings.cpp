// Bucket settings: MakeBucket, and the policy (JSON text) and lifecycle
// (XML text) sub-resources, handled as opaque texts. Every request runs on
// the background context.
#include <memory>
#include <string>

#include "s3client/api.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"
#include "s3client/xml_encode.h"

namespace dorvu::s3 {
namespace {

// Serves twice in MakeBucket: the last fallback when neither the caller nor the client names a
// region, and the one location for which the request goes out without a body.
constexpr std::string_view kDefaultRegion = "us-east-1";
constexpr const char* kS3Namespace = "http://s3.amazonaws.com/doc/2006-03-01/";


// Gives the request its body and the length that goes with it. The length is read before the text
// is moved into the reader, because afterwards the string no longer holds it. Callers that send
// digests must likewise compute them before they move their text in here.
void setBody(requestMetadata& m, std::string text) {
  m.contentLength = static_cast<int64_t>(text.size());
  m.contentBody = std::make_shared<io::BytesReader>(std::move(text));
}

// One request whose answer must carry `want`; its body is not read.
Error expectStatus(Client& c, std::string_view method, requestMetadata m, int want) {
  // The name is copied out first because the metadata is moved into executeMethod, and a wrong
  // status still needs the bucket for its error.
  std::string bucket = m.bucketName;
  Result<http::Response> resp = c.executeMethod(context::Background(), method, std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != want) return httpRespToErrorResponse(&*resp, bucket, "");
  return Error();
}

// A removal is done when the server answers 200 or 204, or 404 with the code
// that says there was nothing to remove; any other answer is its error.
Error expectRemoved(Client& c, requestMetadata m, std::string_view nothingCode) {
  std::string bucket = m.bucketName;
  Result<http::Response> resp = c.executeMethod(context::Background(), "DELETE", std::move(m));
  auto nothingThere = [&](const Error& err) {
    ErrorResponse r = ToErrorResponse(err);
    return r.StatusCode == 404 && r.Code == nothingCode;
  };
  // Whether there was nothing to remove is tested on both paths: on an error that executeMethod
  // itself returns, and further down on an answer that arrives as a response. A 404 with the
  // expected code gives success on either path, while a 404 with another code, such as
  // NoSuchBucket, stays an error.
  if (!resp.ok()) return nothingThere(resp.error()) ? Error() : resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code == 200 || resp->status_code == 204) return Error();
  Error err = httpRespToErrorResponse(&*resp, bucket, "");
  return nothingThere(err) ? Error() : err;
}

// A request on one sub-resource of the bucket ("policy", "lifecycle").
requestMetadata subresource(std::string_view bucketName, const char* key) {
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.queryValues[key] = {""};
  return m;
}

// Removes the sub-resource; see expectRemoved for what counts as done.
Error removeSubresource(Client& c, std::string_view bucketName, const char* key, std::string_view nothingCode) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  requestMetadata m = subresource(bucketName, key);
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  return expectRemoved(c, std::move(m), nothingCode);
}

// The text read, or "" when the error's code says there is none.
Result<std::string> emptyWhenNone(Result<std::string> text, std::string_view nothingCode) {
  // Only the error code decides here, not the status as in expectRemoved. Any other error passes
  // through unchanged, so a caller can't mistake a failed read for a missing text.
  if (!text.ok() && ToErrorResponse(text.error()).Code == nothingCode) return std::string();
  return text;
}

// Reads one sub-resource as text. A missing body gives an empty string, and a status other than
// 200 gives the server's error, including the codes that emptyWhenNone later turns into an empty
// text. `emptyDigest` decides whether the request states the digest of an empty body: the policy
// read does, the lifecycle read leaves the field unset.
Result<std::string> getText(Client& c, std::string_view bucketName, const char* key, bool emptyDigest) {
  requestMetadata m = subresource(bucketName, key);
  if (emptyDigest) m.contentSHA256Hex = std::string(emptySHA256Hex);
  Result<http::Response> resp = c.executeMethod(context::Background(), "GET", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucketName, "");
  if (resp->body == nullptr) return std::string();
  return readAnswerBody(*resp->body);
}

}  // namespace

// Builds the body that names the region of a new bucket. The digests in MakeBucket are taken over
// exactly this string, so it must be sent as returned.
std::string createBucketConfiguration(std::string_view location) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("CreateBucketConfiguration");
  root.append_attribute("xmlns").set_value(kS3Namespace);
  xmlAppendText(root, "LocationConstraint", location);
  return xmlEncodeDocument(doc);
}

// Creates a bucket after checking the name against the strict rules, which are narrower than those
// of the other methods here. An empty location becomes the client's region, and if that is empty
// too, us-east-1.
Error Client::MakeBucket(std::string_view bucketName, std::string_view location) {
  if (Error e = s3utils::CheckValidBucketNameStrict(bucketName)) return e;
  std::string loc(location);
  if (loc.empty()) {
    loc = Region();
    if (loc.empty()) loc = std::string(kDefaultRegion);
  }
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.bucketLocation = loc;
  // For the default region no body and no digests are set. For another one, say eu-central-1, both
  // digests are computed first, since setBody takes the string away.
  if (loc != kDefaultRegion) {
    std::string body = createBucketConfiguration(loc);
    m.contentMD5Base64 = sumMD5Base64(body);
    m.contentSHA256Hex = sum256Hex(body);
    setBody(m, std::move(body));
  }
  if (Error e = expectStatus(*this, "PUT", std::move(m), 200)) return e;
  // Reached only after a 200, so a refused creation leaves the cached location untouched. The
  // resolved region is stored, not the possibly empty argument.
  bucketLocCache_.Set(bucketName, loc);
  return Error();
}

// An empty policy means removal, so both directions go through this one call.
Error Client::SetBucketPolicy(std::string_view bucketName, std::string_view policy) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (policy.empty()) return removeBucketPolicy(bucketName);
  return putBucketPolicy(bucketName, policy);
}

Error Client::putBucketPolicy(std::string_view bucketName, std::string_view policy) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  requestMetadata m = subresource(bucketName, "policy");
  setBody(m, std::string(policy));
  // Success is exactly 204 here, whereas the lifecycle upload below expects 200; a policy upload
  // answered with 200 is reported as an error.
  return expectStatus(*this, "PUT", std::move(m), 204);
}

Error Client::removeBucketPolicy(std::string_view bucketName) {
  return removeSubresource(*this, bucketName, "policy", "NoSuchBucketPolicy");
}

Result<std::string> Client::getBucketPolicy(std::string_view bucketName) {
  return getText(*this, bucketName, "policy", true);
}

Result<std::string> Client::GetBucketPolicy(std::string_view bucketName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  return emptyWhenNone(getBucketPolicy(bucketName), "NoSuchBucketPolicy");
}

Error Client::SetBucketLifecycle(std::string_view bucketName, std::string_view lifecycle) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (lifecycle.empty()) return removeBucketLifecycle(bucketName);
  return putBucketLifecycle(bucketName, lifecycle);
}

Error Client::putBucketLifecycle(std::string_view bucketName, std::string_view lifecycle) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  requestMetadata m = subresource(bucketName, "lifecycle");
  // The lifecycle upload carries an MD5 digest of the text, which the policy upload does not send.
  m.contentMD5Base64 = sumMD5Base64(lifecycle);
  setBody(m, std::string(lifecycle));
  return expectStatus(*this, "PUT", std::move(m), 200);
}

Error Client::removeBucketLifecycle(std::string_view bucketName) {
  return removeSubresource(*this, bucketName, "lifecycle", "NoSuchLifecycleConfiguration");
}

Result<std::string> Client::getBucketLifecycle(std::string_view bucketName) {
  return getText(*this, bucketName, "lifecycle", false);
}

Result<std::string> Client::GetBucketLifecycle(std::string_view bucketName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  return emptyWhenNone(getBucketLifecycle(bucketName), "NoSuchLifecycleConfiguration");
}

}  // namespace dorvu::s3
