// Presigned URLs and signed browser POST policies.
#include <chrono>
#include <map>
#include <string>

#include "s3client/api.h"
#include "s3client/error_response.h"
#include "s3client/pkg/s3signer/clock.h"
#include "s3client/pkg/s3signer/request_signature_v2.h"
#include "s3client/pkg/s3signer/request_signature_v4.h"
#include "s3client/pkg/s3utils/utils.h"

namespace dorvu::s3 {

namespace {

// 604800 seconds, the longest lifetime that Signature Version 4 allows a presigned URL.
constexpr int64_t kMaxPresignSeconds = 7 * 24 * 3600;

Error isValidExpiry(int64_t seconds) {
  if (seconds < 1) return ErrInvalidArgument("Expires cannot be lesser than 1 second.");
  if (seconds > kMaxPresignSeconds) return ErrInvalidArgument("Expires cannot be greater than 7 days.");
  return Error();
}

}  // namespace

// The common path of the presigned URL calls. It checks the method, the bucket name and the
// lifetime, but not the object name: the GET, HEAD and PUT calls check that before they come here,
// while Presign() passes on whatever it is given, an empty name included.
Result<http::URL> Client::presignURL(std::string_view method, std::string_view bucketName,
                                     std::string_view objectName, std::chrono::nanoseconds expires,
                                     const http::Values& reqParams) {
  if (method.empty()) return ErrInvalidArgument("method cannot be empty.");
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  // Whole seconds, cut toward zero.
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(expires).count();
  // Tested after the cut to whole seconds: 999 ms becomes 0 and is refused, 1.9 s is signed as 1
  // s, and up to a second beyond seven days still counts as seven days.
  if (Error e = isValidExpiry(seconds)) return e;

  requestMetadata md;
  // Marks the request as one to be presigned; the lifetime and the extra query values travel in
  // the same metadata.
  md.presignURL = true;
  md.bucketName = std::string(bucketName);
  md.objectName = std::string(objectName);
  md.expires = seconds;
  md.queryValues = reqParams;
  Result<http::Request> req = newRequest(method, md);
  if (!req.ok()) return req.error();
  // Only the URL is handed on; the rest of the built request is dropped.
  return req->url;
}

Result<http::URL> Client::PresignedGetObject(std::string_view bucketName, std::string_view objectName,
                                             std::chrono::nanoseconds expires, const http::Values& reqParams) {
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  return presignURL("GET", bucketName, objectName, expires, reqParams);
}

Result<http::URL> Client::PresignedHeadObject(std::string_view bucketName, std::string_view objectName,
                                              std::chrono::nanoseconds expires, const http::Values& reqParams) {
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  return presignURL("HEAD", bucketName, objectName, expires, reqParams);
}

Result<http::URL> Client::PresignedPutObject(std::string_view bucketName, std::string_view objectName,
                                             std::chrono::nanoseconds expires) {
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  // A PUT takes no extra query parameters, so an empty set goes in.
  return presignURL("PUT", bucketName, objectName, expires, http::Values{});
}

Result<http::URL> Client::Presign(std::string_view method, std::string_view bucketName,
                                  std::string_view objectName, std::chrono::nanoseconds expires,
                                  const http::Values& reqParams) {
  return presignURL(method, bucketName, objectName, expires, reqParams);
}

// Needs a policy whose expiry, key and bucket have been set; a key prefix counts as a key, as both
// setters fill the same form field. The signing data is written into the caller's own policy, and
// the returned map is a copy of its form data. With only key and bucket set, Version 4 turns two
// form fields into seven, or eight with a session token, and Version 2 turns them into five.
Result<std::pair<http::URL, std::map<std::string, std::string>>> Client::PresignedPostPolicy(PostPolicy& p) {
  if (p.expiration == PostPolicy::TimePoint{}) return Error::New("Expiration time must be specified");
  auto key = p.formData.find("key");
  if (key == p.formData.end()) return Error::New("object key must be specified");
  auto bucket = p.formData.find("bucket");
  if (bucket == p.formData.end()) return Error::New("bucket name must be specified");
  const std::string bucketName = bucket->second;

  Result<std::string> location = getBucketLocation(bucketName);
  if (!location.ok()) return location.error();

  // One snapshot serves the addressing style, the target URL and the Google test below, so all
  // three see the same endpoint.
  std::shared_ptr<const settings> s = snapshotPtr();
  bool isVirtualHost = isVirtualHostStyleRequest(*s, s->endpointURL, bucketName);
  // The object name stays empty because a form is posted to the bucket; the key travels as a form
  // field.
  Result<http::URL> u = makeTargetURL(*s, bucketName, "", *location, isVirtualHost, http::Values{});
  if (!u.ok()) return u.error();

  Result<credentials::Value> creds = credsProvider_->Get();
  if (!creds.ok()) return creds.error();
  const credentials::Value& v = *creds;
  // The credentials' own type decides; the client's override does not apply.
  if (v.SignerType == credentials::SignatureAnonymous) {
    return ErrInvalidArgument("Presigned operations are not supported for anonymous credentials");
  }

  // Up to here the policy is untouched, so each error return above leaves it as it was. Version 4
  // uses this one moment for the date, the credential and the signature, which have to agree;
  // reading the clock again could cross midnight between them.
  const s3signer::TimePoint t = s3signer::SystemClock().Now();

  // Version 2 adds no conditions of its own: the policy is encoded as it stands, and that Base64
  // text is what gets signed.
  if (v.SignerType == credentials::SignatureV2) {
    std::string policyBase64 = p.base64();
    p.formData["policy"] = policyBase64;
    // The service decides under which field name the access key travels.
    if (s3utils::IsGoogleEndpoint(s->endpointURL)) {
      p.formData["GoogleAccessId"] = v.AccessKeyID;
    } else {
      p.formData["AWSAccessKeyId"] = v.AccessKeyID;
    }
    p.formData["signature"] = s3signer::PostPresignSignatureV2(policyBase64, v.SecretAccessKey);
    return std::make_pair(*u, p.formData);
  }

  // From here on any remaining signer type is signed with Version 4. The order is fixed: first the
  // conditions, then the encoding, then the signature over the encoded text.
  const std::string date = s3signer::Timestamp(t);
  const std::string credential = s3signer::GetCredential(v.AccessKeyID, *location, t);
  // Every field is non-empty, so none of these can fail.
  IgnoreError(p.addNewPolicy({"eq", "$x-amz-date", date}), "the date is never empty");
  IgnoreError(p.addNewPolicy({"eq", "$x-amz-algorithm", std::string(s3signer::kSignV4Algorithm)}),
              "the algorithm is never empty");
  IgnoreError(p.addNewPolicy({"eq", "$x-amz-credential", credential}), "the credential is never empty");
  // Temporary credentials need their token both as a condition and as a form field, because S3
  // refuses a form with a field that the policy does not cover.
  if (!v.SessionToken.empty()) {
    IgnoreError(p.addNewPolicy({"eq", "$x-amz-security-token", v.SessionToken}), "checked non-empty");
  }
  // Has to follow the last condition, since one added later would be missing from the signed text.
  // The same string goes into the form and into the signature.
  std::string policyBase64 = p.base64();
  p.formData["policy"] = policyBase64;
  p.formData["x-amz-algorithm"] = std::string(s3signer::kSignV4Algorithm);
  p.formData["x-amz-credential"] = credential;
  p.formData["x-amz-date"] = date;
  if (!v.SessionToken.empty()) p.formData["x-amz-security-token"] = v.SessionToken;
  // Comes without a condition of its own, as it is computed from the finished policy. The region
  // must be the one used in the credential above.
  p.formData["x-amz-signature"] = s3signer::PostPresignSignatureV4(policyBase64, t, v.SecretAccessKey, *location);
  return std::make_pair(*u, p.formData);
}

}  // namespace dorvu::s3
