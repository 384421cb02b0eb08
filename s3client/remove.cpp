// Removal: buckets, objects, batches of objects (multi-object delete),
// incomplete uploads, and the abort of one multipart upload.
#include "s3client/api.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/remove.h"
#include "s3client/utils.h"
#include "s3client/xml_fields.h"

namespace dorvu::s3 {
namespace {

// Upper bound on the names sent in one request; a shorter batch also tells the removal loop that
// the names have ended.
constexpr size_t kBatch = 1000;

// Checks no names itself, so callers validate them first; an empty objectName makes this a
// bucket-level request. Success is status 204 alone: a 200 also comes back as an error.
Error deleteRequest(Client& c, const context::Context& ctx, std::string_view bucketName,
                    std::string_view objectName) {
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  // An empty digest field would mean UNSIGNED-PAYLOAD, so the digest of an empty body is given
  // explicitly.
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  Result<http::Response> resp = c.executeMethod(ctx, "DELETE", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 204) return httpRespToErrorResponse(&*resp, bucketName, objectName);
  return Error();
}

// Sends one batch and reports its failures through `report`.
void removeBatch(Client& c, const context::Context& ctx, const std::string& bucketName,
                 const std::vector<std::string>& batch, const std::function<bool(RemoveObjectError)>& report) {
  std::string body = generateRemoveMultiObjectsRequest(batch);
  requestMetadata m;
  m.bucketName = bucketName;
  m.queryValues["delete"] = {""};
  // Both digests and the length have to be taken before the body is moved into the reader below.
  m.contentMD5Base64 = sumMD5Base64(body);
  m.contentSHA256Hex = sum256Hex(body);
  m.contentLength = static_cast<int64_t>(body.size());
  m.contentBody = std::make_shared<io::BytesReader>(std::move(body));
  Result<http::Response> resp = c.executeMethod(ctx, "POST", std::move(m));
  if (!resp.ok()) {
    // There is no response to read per-object results from, so the same error is reported once per
    // name: 1000 reports for a full batch unless the receiver stops.
    for (const std::string& name : batch) {
      if (!report({name, resp.error()})) return;
    }
    return;
  }
  releaseOnExit release{*resp};
  if (resp->status_code != 200) {
    // The answer refuses the batch as a whole, so one report with an empty name stands for all its
    // names.
    report({"", httpRespToErrorResponse(&*resp, bucketName, "")});
    return;
  }
  processRemoveMultiObjectsResponse(*resp->body, report);
}

}  // namespace

std::string generateRemoveMultiObjectsRequest(const std::vector<std::string>& objects) {
  std::string out = "<Delete><Quiet>true</Quiet>";
  for (const std::string& name : objects) {
    out += "<Object><Key>";
    // Escaping keeps the document well-formed: the name a&b is written as a&amp;b.
    out += xmlEscapeText(name);
    out += "</Key></Object>";
  }
  out += "</Delete>";
  return out;
}

// Appends entries in document order and ignores other elements. A DeleteMarker that does not parse
// ends the reading with an error, leaving the entries read so far in place.
Error deleteMultiObjectsResult::UnmarshalXML(const pugi::xml_node& root) {
  for (pugi::xml_node c : root.children()) {
    if (c.type() != pugi::node_element) continue;
    if (xmlLocalName(c) == "Deleted") {
      deletedObject d;
      d.Key = xmlField(c, "Key");
      d.VersionID = xmlField(c, "VersionId");
      if (Error e = xmlBool(c, "DeleteMarker", d.DeleteMarker)) return e;
      d.DeleteMarkerVersionID = xmlField(c, "DeleteMarkerVersionID");
      DeletedObjects.push_back(std::move(d));
    } else if (xmlLocalName(c) == "Error") {
      UnDeletedObjects.push_back({xmlField(c, "Key"), xmlField(c, "Code"), xmlField(c, "Message")});
    }
  }
  return Error();
}

// The whole answer is decoded before the first report, so a broken document yields one nameless
// report and none of its entries. Deleted entries are read but not reported.
void processRemoveMultiObjectsResponse(io::Reader& body, const std::function<bool(RemoveObjectError)>& report) {
  deleteMultiObjectsResult result;
  if (Error e = xmlDecoder(body, result)) {
    report({"", e});
    return;
  }
  for (const nonDeletedObject& o : result.UnDeletedObjects) {
    ErrorResponse r;
    r.Code = o.Code;
    r.Message = o.Message;
    if (!report({o.Key, AsError(std::move(r))})) return;
  }
}

Error Client::RemoveBucket(std::string_view bucketName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = deleteRequest(*this, context::Background(), bucketName, "")) return e;
  // Reached after a successful removal; a failed one keeps the cached location, since the bucket
  // may still exist.
  bucketLocCache_.Delete(bucketName);
  return Error();
}

Error Client::RemoveObject(std::string_view bucketName, std::string_view objectName) {
  return RemoveObjectWithContext(context::Background(), bucketName, objectName);
}

Error Client::RemoveObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                      std::string_view objectName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  return deleteRequest(*this, ctx, bucketName, objectName);
}

Stream<RemoveObjectError> Client::RemoveObjects(std::string_view bucketName,
                                                std::shared_ptr<Channel<std::string>> objectsCh) {
  return RemoveObjectsWithContext(context::Background(), bucketName, std::move(objectsCh));
}

Stream<RemoveObjectError> Client::RemoveObjectsWithContext(const context::Context& ctx, std::string_view bucketName,
                                                           std::shared_ptr<Channel<std::string>> objectsCh) {
  // There is no separate error return, so a bad argument arrives as a stream holding one nameless
  // report.
  if (Error e = s3utils::CheckValidBucketName(bucketName)) {
    return Stream<RemoveObjectError>::Of({{"", e}});
  }
  if (objectsCh == nullptr) {
    return Stream<RemoveObjectError>::Of({{"", ErrInvalidArgument("Objects channel cannot be nil")}});
  }
  // The work can outlive this call: the lambda holds a shared_ptr to the client and its own copy
  // of the bucket name, because the string_view may dangle by then.
  return Stream<RemoveObjectError>::Start(
      {}, [self = shared_from_this(), ctx, bucket = std::string(bucketName), objectsCh](
              const std::function<bool(RemoveObjectError)>& send, const context::Context& stopCtx) {
        // The batches run on the caller's context; stopping the stream ends
        // a request in flight as well.
        std::pair<context::Context, context::CancelFunc> derived = ctx.WithCancel();
        context::DoneRegistration relay = stopCtx.OnCancel(derived.second);
        bool stopped = false;
        // Once a send is refused, stopped stays true and later reports answer false, which ends
        // the batch loop below too.
        auto report = [&](RemoveObjectError r) {
          if (!send(std::move(r))) stopped = true;
          return !stopped;
        };
        // The stream's stop also ends a wait for the next name.
        std::stop_source wake;
        // Copies of a stop_source share one stop state, so the copy in the callback wakes the
        // Receive calls that use wake's token.
        context::DoneRegistration onStop = stopCtx.OnCancel([wake]() mutable { wake.request_stop(); });
        for (;;) {
          std::vector<std::string> batch;
          while (batch.size() < kBatch) {
            std::optional<std::string> name = objectsCh->Receive(wake.get_token());
            if (!name) break;
            batch.push_back(std::move(*name));
          }
          // An empty batch sends no request: after exactly 1000 names and a close, the second
          // round gathers none and ends here. A stop also drops names already gathered but not yet
          // sent.
          if (stopCtx.Done() || batch.empty()) return;
          removeBatch(*self, derived.first, bucket, batch, report);
          // A short batch means the names ran out, so 2500 names go out as 1000, 1000 and 500
          // without another wait.
          if (stopped || batch.size() < kBatch) return;
        }
      });
}

Error Client::RemoveIncompleteUpload(std::string_view bucketName, std::string_view objectName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  Result<std::vector<std::string>> ids = findUploadIDs(bucketName, objectName);
  if (!ids.ok()) return ids.error();
  // Aborts run one after another and the first failure ends them, leaving later uploads untouched.
  // With no upload found the result is success.
  for (const std::string& id : *ids) {
    if (Error e = abortMultipartUpload(context::Background(), bucketName, objectName, id)) return e;
  }
  return Error();
}

Error Client::abortMultipartUpload(const context::Context& ctx, std::string_view bucketName,
                                   std::string_view objectName, std::string_view uploadID) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  m.queryValues["uploadId"] = {std::string(uploadID)};
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  Result<http::Response> resp = executeMethod(ctx, "DELETE", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code == 204) return Error();
  // Every 404 becomes NoSuchUpload, built from the arguments and headers without reading the body;
  // other statuses besides 204 go through the general conversion.
  if (resp->status_code == 404) {
    ErrorResponse r;
    r.Code = "NoSuchUpload";
    r.Message = "The specified multipart upload does not exist.";
    r.BucketName = std::string(bucketName);
    r.Key = std::string(objectName);
    r.RequestID = resp->header.Get("x-amz-request-id");
    r.HostID = resp->header.Get("x-amz-id-2");
    r.Region = resp->header.Get("x-amz-bucket-region");
    return AsError(std::move(r));
  }
  return httpRespToErrorResponse(&*resp, bucketName, objectName);
}

}  // namespace dorvu::s3
