// Listing: buckets, object pages (versions 1 and 2), incomplete uploads and
// parts, one page at a time and as streams.
#include "s3client/listing.h"

#include <unordered_set>

#include "s3client/api.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"
#include "s3client/xml_fields.h"

namespace dorvu::s3 {
namespace {

// The largest page asked for, and the size that the streams and allParts use.
constexpr int64_t kPage = 1000;

// Visits direct child elements in document order and skips text and comments. The callback cannot
// stop the walk, so callbacks that can fail hold the first error and return at once on later
// calls.
void forEachChild(const pugi::xml_node& n, std::string_view local, const std::function<void(pugi::xml_node)>& f) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element && xmlLocalName(c) == local) f(c);
  }
}

// Without an Owner element the target keeps its values, so entries listed without an owner are no
// error.
void readOwner(const pugi::xml_node& n, Owner& o) {
  if (pugi::xml_node c = xmlChild(n, "Owner")) {
    o.DisplayName = xmlField(c, "DisplayName");
    o.ID = xmlField(c, "ID");
  }
}

void readInitiator(const pugi::xml_node& n, initiator& o) {
  if (pugi::xml_node c = xmlChild(n, "Initiator")) {
    o.DisplayName = xmlField(c, "DisplayName");
    o.ID = xmlField(c, "ID");
  }
}

// Cannot fail; the Error result lets callers chain it with the other readers.
Error readPrefixes(const pugi::xml_node& root, std::vector<CommonPrefix>& out) {
  forEachChild(root, "CommonPrefixes", [&](pugi::xml_node c) { out.push_back({xmlField(c, "Prefix")}); });
  return Error();
}

Error readContents(const pugi::xml_node& root, std::vector<ObjectInfo>& out) {
  Error err;
  forEachChild(root, "Contents", [&](pugi::xml_node c) {
    // Keeps the first error: without this a later good entry would overwrite it and the page would
    // look complete.
    if (err) return;
    ObjectInfo o;
    o.ETag = xmlField(c, "ETag");
    o.Key = xmlField(c, "Key");
    // Assigns and tests in one step; on failure the entry is not added. Entries added earlier stay
    // in out, but listingRequest drops the whole result when decoding fails.
    if ((err = xmlTime(c, "LastModified", o.LastModified))) return;
    if ((err = xmlInt64(c, "Size", o.Size))) return;
    o.ContentType = xmlField(c, "ContentType");
    readOwner(c, o.Owner);
    o.StorageClass = xmlField(c, "StorageClass");
    out.push_back(std::move(o));
  });
  return err;
}

// Runs one listing GET and decodes its 200 answer into `out`.
template <class T>
Result<T> listingRequest(Client& c, const context::Context& ctx, std::string bucketName, std::string objectName,
                         http::Values query, std::string_view errorObjectName) {
  requestMetadata m;
  m.bucketName = std::move(bucketName);
  m.objectName = std::move(objectName);
  m.queryValues = std::move(query);
  // A GET has no body, so the payload hash is the one of empty input.
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  // Copied before m is moved into the call, because the error answer below still needs the name.
  std::string bucket = m.bucketName;
  Result<http::Response> resp = c.executeMethod(ctx, "GET", std::move(m));
  if (!resp.ok()) return resp.error();
  // Releases the response on every return below, whether the answer is an error, has no body,
  // fails to decode or succeeds.
  releaseOnExit release{*resp};
  // errorObjectName only labels the error. Listing the parts of an upload passes the object's
  // name, the other listings pass an empty one.
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucket, errorObjectName);
  T out;
  // Must stay ahead of the decoder call, which dereferences the body.
  if (resp->body == nullptr) return Error::New("EOF");
  if (Error e = xmlDecoder(*resp->body, out)) return e;
  return out;
}

// Empty arguments are left out of the query, so the first page is asked for without a marker. The
// page size is sent each time, after listPageSize has turned 0 or too large a number into 1000.
http::Values objectsV1Query(std::string_view prefix, std::string_view marker, std::string_view delimiter,
                            int64_t maxkeys) {
  http::Values q;
  if (!prefix.empty()) q["prefix"] = {std::string(prefix)};
  if (!marker.empty()) q["marker"] = {std::string(marker)};
  if (!delimiter.empty()) q["delimiter"] = {std::string(delimiter)};
  q["max-keys"] = {std::to_string(listPageSize(maxkeys))};
  return q;
}

Result<ListBucketResult> objectsV1Page(Client& c, const context::Context& ctx, std::string_view bucketName,
                                       std::string_view prefix, std::string_view marker, std::string_view delimiter,
                                       int64_t maxkeys) {
  // Both checks run before a request is built, so a bad name or prefix costs no round trip.
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectNamePrefix(prefix)) return e;
  return listingRequest<ListBucketResult>(c, ctx, std::string(bucketName), "",
                                          objectsV1Query(prefix, marker, delimiter, maxkeys), "");
}

Result<ListBucketV2Result> objectsV2Page(Client& c, const context::Context& ctx, std::string_view bucketName,
                                         std::string_view prefix, std::string_view token, bool fetchOwner,
                                         std::string_view delimiter, int64_t maxkeys, std::string_view startAfter) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectNamePrefix(prefix)) return e;
  http::Values q;
  // Selects version 2 of the object listing, which goes on by token instead of by key.
  q["list-type"] = {"2"};
  if (!prefix.empty()) q["prefix"] = {std::string(prefix)};
  if (!token.empty()) q["continuation-token"] = {std::string(token)};
  if (!delimiter.empty()) q["delimiter"] = {std::string(delimiter)};
  if (fetchOwner) q["fetch-owner"] = {"true"};
  q["max-keys"] = {std::to_string(listPageSize(maxkeys))};
  if (!startAfter.empty()) q["start-after"] = {std::string(startAfter)};
  Result<ListBucketV2Result> page =
      listingRequest<ListBucketV2Result>(c, ctx, std::string(bucketName), "", std::move(q), "");
  // Without a token there is nothing to ask the next page with, and an empty one would start again
  // at the first page. Refusing it here covers the single-page call and the stream alike.
  if (page.ok() && page->IsTruncated && page->NextContinuationToken.empty()) {
    return Error::New("Truncated response should have continuation token set");
  }
  return page;
}

Result<ListMultipartUploadsResult> uploadsPage(Client& c, const context::Context& ctx, std::string_view bucketName,
                                               std::string_view keyMarker, std::string_view uploadIDMarker,
                                               std::string_view prefix, std::string_view delimiter,
                                               int64_t maxUploads) {
  http::Values q;
  // A parameter without a value: its presence makes the bucket GET list incomplete uploads instead
  // of objects.
  q["uploads"] = {""};
  if (!keyMarker.empty()) q["key-marker"] = {std::string(keyMarker)};
  if (!uploadIDMarker.empty()) q["upload-id-marker"] = {std::string(uploadIDMarker)};
  if (!prefix.empty()) q["prefix"] = {std::string(prefix)};
  if (!delimiter.empty()) q["delimiter"] = {std::string(delimiter)};
  q["max-uploads"] = {std::to_string(listPageSize(maxUploads))};
  return listingRequest<ListMultipartUploadsResult>(c, ctx, std::string(bucketName), "", std::move(q), "");
}

Result<ListObjectPartsResult> partsPage(Client& c, const context::Context& ctx, std::string_view bucketName,
                                        std::string_view objectName, std::string_view uploadID,
                                        int partNumberMarker, int maxParts) {
  http::Values q;
  // Sent even when it is 0, which starts at the first part, unlike the text markers of the other
  // listings.
  q["part-number-marker"] = {std::to_string(partNumberMarker)};
  q["uploadId"] = {std::string(uploadID)};
  q["max-parts"] = {std::to_string(listPageSize(maxParts))};
  // The object name is passed twice: once to address the request and once to label an error.
  return listingRequest<ListObjectPartsResult>(c, ctx, std::string(bucketName), std::string(objectName),
                                               std::move(q), objectName);
}

// A truncated page that moves no marker would be asked for again and again.
Error stuckListing(std::string_view what) {
  return Error::New("Truncated listing page did not move its " + std::string(what) +
                    "; the listing cannot go on");
}

// The markers (or continuation tokens) that one listing has asked with so
// far. A truncated page whose next marker is one of them would send the
// listing round the same pages for ever, however long the round. Each
// marker is kept as 16 bytes of its SHA-256, so a long listing costs little.
class markersSeen {
 public:
  // The first marker is recorded too, so a listing that returns to its very beginning is caught.
  explicit markersSeen(std::string_view first) { seen_.insert(key(first)); }
  // Takes the marker of the next page; an error when it repeats the current
  // one or any earlier one.
  Error next(std::string_view current, std::string_view marker, std::string_view what) {
    // The current marker is already in the set, so the insert below would catch this as well; the
    // separate test gives the more exact message.
    if (marker == current) return stuckListing(what);
    // insert reports false for a marker already held. With pages asked by "", a, b and then a
    // again, the set holds the first three and the fourth is refused.
    if (!seen_.insert(key(marker)).second) {
      return Error::New("Truncated listing page came back to an earlier " + std::string(what) +
                        "; the listing cannot go on");
    }
    return Error();
  }

 private:
  // Gives entries of one size however long the object keys are.
  static std::string key(std::string_view marker) { return digest::Sha256(marker).substr(0, 16); }
  std::unordered_set<std::string> seen_;
};

// A pair of markers as one text, neither able to run into the other.
std::string markerPair(std::string_view key, std::string_view uploadID) {
  // The length in front marks where the key ends: ("ab", "c") becomes "2:abc" and ("a", "bc")
  // becomes "1:abc", which would be equal without it. Two empty markers give "0:".
  return std::to_string(key.size()) + ":" + std::string(key) + std::string(uploadID);
}

// A stream item that carries only an error.
template <class T>
T errorItem(Error e) {
  // The other fields keep their defaults, so a consumer has to look at Err before it uses an item.
  T o;
  o.Err = std::move(e);
  return o;
}

// The checks every listing stream makes before it starts.
Error checkListingArgs(std::string_view bucketName, std::string_view objectPrefix) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  return s3utils::CheckValidObjectNamePrefix(objectPrefix);
}

// A listing stream's task: sends the items of `bucket` below `prefix`, cut at
// `delimiter` ("" for a recursive listing), page after page.
template <class T>
using listingTask = std::function<void(Client& c, const std::string& bucket, const std::string& prefix,
                                       const std::string& delimiter, const std::function<bool(T)>& send,
                                       const context::Context& ctx)>;

// Starts a listing stream once the bucket name and prefix pass the checks;
// otherwise the stream holds the one error.
template <class T>
Stream<T> startListing(Client& client, std::string_view bucketName, std::string_view objectPrefix,
                       bool recursive, std::stop_token doneCh, listingTask<T> task) {
  // A refused name still gives a stream, so callers handle this error in the same loop as errors
  // from the server.
  if (Error e = checkListingArgs(bucketName, objectPrefix)) return Stream<T>::Of({errorItem<T>(std::move(e))});
  // The task runs after this call has returned. It therefore holds a shared reference to the
  // client and its own copies of the names, since the string_views may point to text that is gone
  // by then. The "/" delimiter makes the server fold deeper keys into common prefixes; without a
  // delimiter they are listed one by one.
  return Stream<T>::Start(
      std::move(doneCh),
      [self = client.shared_from_this(), bucket = std::string(bucketName), prefix = std::string(objectPrefix),
       delimiter = std::string(recursive ? "" : "/"),
       task = std::move(task)](const std::function<bool(T)>& send, const context::Context& ctx) {
        task(*self, bucket, prefix, delimiter, send, ctx);
      });
}

// Sends the common prefixes of a page as items carrying only a key; false
// once the consumer has stopped.
template <class T, class Send>
bool sendPrefixes(std::vector<CommonPrefix>& prefixes, const Send& send) {
  // Moves the texts out of the page, so the prefixes cannot be used again afterwards.
  for (CommonPrefix& p : prefixes) {
    T o;
    o.Key = std::move(p.Prefix);
    if (!send(std::move(o))) return false;
  }
  return true;
}

// Collects the parts of one upload over as many pages as it takes. The map orders them by part
// number, and a number listed twice keeps the later entry. A failing page gives up the whole
// result, so callers do not get a partial set.
Result<std::map<int, ObjectPart>> allParts(Client& c, const context::Context& ctx, std::string_view bucketName,
                                           std::string_view objectName, std::string_view uploadID) {
  std::map<int, ObjectPart> parts;
  int marker = 0;
  for (;;) {
    Result<ListObjectPartsResult> page = partsPage(c, ctx, bucketName, objectName, uploadID, marker, kPage);
    if (!page.ok()) return page.error();
    for (ObjectPart& p : page->ObjectParts) {
      // Pages returned by ListObjectPartsWithContext keep the ETag as decoded; it is trimmed on
      // this path only.
      p.ETag = trimEtag(p.ETag);
      int n = p.PartNumber;
      parts[n] = std::move(p);
    }
    // Leaves before the marker is checked, as the last page need not carry a next one.
    if (!page->IsTruncated) break;
    // Part numbers only grow in this listing, so a plain comparison is enough and no set of
    // earlier markers is needed: after marker 1000, a next marker of 1000 or 500 is refused.
    if (page->NextPartNumberMarker <= marker) return stuckListing("part-number marker");
    marker = page->NextPartNumberMarker;
  }
  return parts;
}

}  // namespace

// 0 means no wish and gives a full page: 0 and 5000 both become 1000, while 50 stays 50.
int64_t listPageSize(int64_t requested) { return requested == 0 || requested > kPage ? kPage : requested; }

// ---- Decoding ----

Error listAllMyBucketsResult::UnmarshalXML(const pugi::xml_node& root) {
  readOwner(root, Owner);
  Error err;
  // An answer without this element gives an empty list and no error.
  if (pugi::xml_node b = xmlChild(root, "Buckets")) {
    forEachChild(b, "Bucket", [&](pugi::xml_node c) {
      // Stops decoding after the first failure and keeps that error for the return.
      if (err) return;
      BucketInfo info;
      info.Name = xmlField(c, "Name");
      if ((err = xmlTime(c, "CreationDate", info.CreationDate))) return;
      Buckets.push_back(std::move(info));
    });
  }
  return err;
}

// The lists are appended to, so this must run on a new object, as it does in listingRequest. A
// number, time or flag that cannot be read fails the whole page.
Error ListBucketResult::UnmarshalXML(const pugi::xml_node& root) {
  if (Error e = readPrefixes(root, CommonPrefixes)) return e;
  if (Error e = readContents(root, Contents)) return e;
  Delimiter = xmlField(root, "Delimiter");
  EncodingType = xmlField(root, "EncodingType");
  if (Error e = xmlBool(root, "IsTruncated", IsTruncated)) return e;
  Marker = xmlField(root, "Marker");
  if (Error e = xmlInt64(root, "MaxKeys", MaxKeys)) return e;
  Name = xmlField(root, "Name");
  // Accepted when empty even on a truncated page: ListObjects then goes on from the last key it
  // received.
  NextMarker = xmlField(root, "NextMarker");
  Prefix = xmlField(root, "Prefix");
  return Error();
}

// Reads the same entries as version 1 but with tokens in place of markers. A truncated page
// without a next token passes here and is refused in objectsV2Page.
Error ListBucketV2Result::UnmarshalXML(const pugi::xml_node& root) {
  if (Error e = readPrefixes(root, CommonPrefixes)) return e;
  if (Error e = readContents(root, Contents)) return e;
  Delimiter = xmlField(root, "Delimiter");
  EncodingType = xmlField(root, "EncodingType");
  if (Error e = xmlBool(root, "IsTruncated", IsTruncated)) return e;
  if (Error e = xmlInt64(root, "MaxKeys", MaxKeys)) return e;
  Name = xmlField(root, "Name");
  // This one asks for the next page; the ContinuationToken read below belongs to the page itself.
  NextContinuationToken = xmlField(root, "NextContinuationToken");
  ContinuationToken = xmlField(root, "ContinuationToken");
  Prefix = xmlField(root, "Prefix");
  FetchOwner = xmlField(root, "FetchOwner");
  StartAfter = xmlField(root, "StartAfter");
  return Error();
}

Error ListMultipartUploadsResult::UnmarshalXML(const pugi::xml_node& root) {
  Bucket = xmlField(root, "Bucket");
  KeyMarker = xmlField(root, "KeyMarker");
  // The element names spell "Id" where the members spell "ID"; the text in quotes has to match the
  // XML.
  UploadIDMarker = xmlField(root, "UploadIdMarker");
  NextKeyMarker = xmlField(root, "NextKeyMarker");
  NextUploadIDMarker = xmlField(root, "NextUploadIdMarker");
  EncodingType = xmlField(root, "EncodingType");
  if (Error e = xmlInt64(root, "MaxUploads", MaxUploads)) return e;
  if (Error e = xmlBool(root, "IsTruncated", IsTruncated)) return e;
  Error err;
  forEachChild(root, "Upload", [&](pugi::xml_node c) {
    if (err) return;
    // The answer read here gives no size for an upload; listIncompleteUploads fills it in from the
    // parts when asked to.
    ObjectMultipartInfo u;
    if ((err = xmlTime(c, "Initiated", u.Initiated))) return;
    readInitiator(c, u.Initiator);
    readOwner(c, u.Owner);
    u.StorageClass = xmlField(c, "StorageClass");
    u.Key = xmlField(c, "Key");
    u.UploadID = xmlField(c, "UploadId");
    Uploads.push_back(std::move(u));
  });
  // Tested right after the walk, since the callback can only store its error and the prefixes
  // below would otherwise hide it.
  if (err) return err;
  Prefix = xmlField(root, "Prefix");
  Delimiter = xmlField(root, "Delimiter");
  return readPrefixes(root, CommonPrefixes);
}

Error ListObjectPartsResult::UnmarshalXML(const pugi::xml_node& root) {
  Bucket = xmlField(root, "Bucket");
  Key = xmlField(root, "Key");
  UploadID = xmlField(root, "UploadId");
  readInitiator(root, Initiator);
  readOwner(root, Owner);
  StorageClass = xmlField(root, "StorageClass");
  if (Error e = xmlInt(root, "PartNumberMarker", PartNumberMarker)) return e;
  // Read as a number because allParts compares it with the previous marker to see that the listing
  // advances.
  if (Error e = xmlInt(root, "NextPartNumberMarker", NextPartNumberMarker)) return e;
  if (Error e = xmlInt(root, "MaxParts", MaxParts)) return e;
  if (Error e = xmlBool(root, "IsTruncated", IsTruncated)) return e;
  Error err;
  forEachChild(root, "Part", [&](pugi::xml_node c) {
    if (err) return;
    ObjectPart p;
    // A part without a readable number is refused rather than stored, as allParts uses the number
    // as its key.
    if ((err = xmlInt(c, "PartNumber", p.PartNumber))) return;
    if ((err = xmlTime(c, "LastModified", p.LastModified))) return;
    p.ETag = xmlField(c, "ETag");
    if ((err = xmlInt64(c, "Size", p.Size))) return;
    ObjectParts.push_back(std::move(p));
  });
  if (err) return err;
  EncodingType = xmlField(root, "EncodingType");
  return Error();
}

// ---- Single pages ----

Result<std::vector<BucketInfo>> Client::ListBuckets() {
  // With neither a bucket nor an object name the GET goes to the service itself, which answers
  // with the list of buckets. The owner in the answer is decoded but not returned.
  Result<listAllMyBucketsResult> r =
      listingRequest<listAllMyBucketsResult>(*this, context::Background(), "", "", {}, "");
  if (!r.ok()) return r.error();
  return std::move(r->Buckets);
}

// Gives the same page as ListObjectsWithContext, under the background context instead of one from
// the caller.
Result<ListBucketResult> Client::listObjectsQuery(std::string_view bucketName, std::string_view objectPrefix,
                                                  std::string_view objectMarker, std::string_view delimiter,
                                                  int64_t maxkeys) {
  return objectsV1Page(*this, context::Background(), bucketName, objectPrefix, objectMarker, delimiter, maxkeys);
}

Result<ListBucketResult> Client::ListObjectsWithContext(const context::Context& ctx, std::string_view bucket,
                                                        std::string_view prefix, std::string_view marker,
                                                        std::string_view delimiter, int64_t maxKeys) {
  return objectsV1Page(*this, ctx, bucket, prefix, marker, delimiter, maxKeys);
}

// The only way here to set startAfter or leave out the owners; the stream ListObjectsV2 fixes
// both.
Result<ListBucketV2Result> Client::listObjectsV2Query(std::string_view bucketName, std::string_view objectPrefix,
                                                      std::string_view continuationToken, bool fetchOwner,
                                                      std::string_view delimiter, int64_t maxkeys,
                                                      std::string_view startAfter) {
  return objectsV2Page(*this, context::Background(), bucketName, objectPrefix, continuationToken, fetchOwner,
                       delimiter, maxkeys, startAfter);
}

Result<ListMultipartUploadsResult> Client::listMultipartUploadsQuery(std::string_view bucketName,
                                                                     std::string_view keyMarker,
                                                                     std::string_view uploadIDMarker,
                                                                     std::string_view prefix,
                                                                     std::string_view delimiter, int64_t maxUploads) {
  return uploadsPage(*this, context::Background(), bucketName, keyMarker, uploadIDMarker, prefix, delimiter,
                     maxUploads);
}

Result<ListMultipartUploadsResult> Client::ListMultipartUploadsWithContext(
    const context::Context& ctx, std::string_view bucket, std::string_view prefix, std::string_view keyMarker,
    std::string_view uploadIDMarker, std::string_view delimiter, int64_t maxUploads) {
  // The prefix comes first in this method's parameters but after the two markers in uploadsPage.
  // All of them are string_views, so a swapped pair would still compile.
  return uploadsPage(*this, ctx, bucket, keyMarker, uploadIDMarker, prefix, delimiter, maxUploads);
}

Result<ListObjectPartsResult> Client::listObjectPartsQuery(std::string_view bucketName, std::string_view objectName,
                                                           std::string_view uploadID, int partNumberMarker,
                                                           int maxParts) {
  return partsPage(*this, context::Background(), bucketName, objectName, uploadID, partNumberMarker, maxParts);
}

Result<ListObjectPartsResult> Client::ListObjectPartsWithContext(const context::Context& ctx,
                                                                 std::string_view bucketName,
                                                                 std::string_view objectName,
                                                                 std::string_view uploadID, int partNumberMarker,
                                                                 int maxParts) {
  return partsPage(*this, ctx, bucketName, objectName, uploadID, partNumberMarker, maxParts);
}

Result<std::map<int, ObjectPart>> Client::listObjectParts(std::string_view bucketName, std::string_view objectName,
                                                          std::string_view uploadID) {
  return allParts(*this, context::Background(), bucketName, objectName, uploadID);
}

// Sums over the map, so a part number that was listed twice counts once. An upload without parts
// gives 0, and a failing page gives the error instead of a partial sum.
Result<int64_t> Client::getTotalMultipartSize(std::string_view bucketName, std::string_view objectName,
                                              std::string_view uploadID) {
  Result<std::map<int, ObjectPart>> parts = listObjectParts(bucketName, objectName, uploadID);
  if (!parts.ok()) return parts.error();
  int64_t size = 0;
  for (const auto& [n, p] : *parts) size += p.Size;
  return size;
}

// ---- Streams ----

Stream<ObjectInfo> Client::ListObjects(std::string_view bucketName, std::string_view objectPrefix, bool recursive,
                                       std::stop_token doneCh) {
  return startListing<ObjectInfo>(
      *this, bucketName, objectPrefix, recursive, std::move(doneCh),
      [](Client& c, const std::string& bucket, const std::string& prefix, const std::string& delimiter,
         const std::function<bool(ObjectInfo)>& send, const context::Context& ctx) {
        // Empty asks from the first key.
        std::string marker;
        markersSeen seen(marker);
        for (;;) {
          Result<ListBucketResult> page = objectsV1Page(c, ctx, bucket, prefix, marker, delimiter, kPage);
          if (!page.ok()) {
            // Sent as the last item: the stream ends after it, and the items of earlier pages
            // remain valid.
            send(errorItem<ObjectInfo>(page.error()));
            return;
          }
          // Kept because the loop below overwrites marker, and the check at the end needs the
          // value this page was asked with.
          const std::string before = marker;
          for (ObjectInfo& o : page->Contents) {
            // Has to be read before the object is moved into send. After keys a, b and c the
            // marker is c, ready for a server that gives no NextMarker.
            marker = o.Key;
            if (!send(std::move(o))) return;
          }
          // The prefixes of a page follow its objects, so the stream as a whole is not in key
          // order when a delimiter is used.
          if (!sendPrefixes<ObjectInfo>(page->CommonPrefixes, send)) return;
          // The server's own marker wins over the last key, which may lie before a common prefix
          // that this page has already covered.
          if (!page->NextMarker.empty()) marker = page->NextMarker;
          if (!page->IsTruncated) return;
          // Reached for truncated pages only, after their items were sent. A truncated page with
          // neither objects nor a NextMarker leaves marker equal to before and ends here with an
          // error.
          if (Error e = seen.next(before, marker, "marker")) {
            send(errorItem<ObjectInfo>(std::move(e)));
            return;
          }
        }
      });
}

Stream<ObjectInfo> Client::ListObjectsV2(std::string_view bucketName, std::string_view objectPrefix, bool recursive,
                                         std::stop_token doneCh) {
  return startListing<ObjectInfo>(
      *this, bucketName, objectPrefix, recursive, std::move(doneCh),
      [](Client& c, const std::string& bucket, const std::string& prefix, const std::string& delimiter,
         const std::function<bool(ObjectInfo)>& send, const context::Context& ctx) {
        std::string token;
        markersSeen seen(token);
        for (;;) {
          // Owners are asked for, and no start-after is given, so the listing runs from the
          // beginning.
          Result<ListBucketV2Result> page = objectsV2Page(c, ctx, bucket, prefix, token, true, delimiter, kPage, "");
          if (!page.ok()) {
            send(errorItem<ObjectInfo>(page.error()));
            return;
          }
          for (ObjectInfo& o : page->Contents) {
            if (!send(std::move(o))) return;
          }
          if (!sendPrefixes<ObjectInfo>(page->CommonPrefixes, send)) return;
          if (!page->IsTruncated) return;
          // The next token is not empty at this point, as objectsV2Page has refused a truncated
          // page without one.
          if (Error e = seen.next(token, page->NextContinuationToken, "continuation token")) {
            send(errorItem<ObjectInfo>(std::move(e)));
            return;
          }
          // Assigned only after the check, which compares the new token with the one this page was
          // asked with.
          token = page->NextContinuationToken;
        }
      });
}

Stream<ObjectMultipartInfo> Client::ListIncompleteUploads(std::string_view bucketName, std::string_view objectPrefix,
                                                          bool recursive, std::stop_token doneCh) {
  // Asks for the sizes, so each upload costs at least one more request for its parts.
  return listIncompleteUploads(bucketName, objectPrefix, recursive, true, std::move(doneCh));
}

Stream<ObjectMultipartInfo> Client::listIncompleteUploads(std::string_view bucketName, std::string_view objectPrefix,
                                                          bool recursive, bool aggregateSize,
                                                          std::stop_token doneCh) {
  return startListing<ObjectMultipartInfo>(
      *this, bucketName, objectPrefix, recursive, std::move(doneCh),
      [aggregateSize](Client& c, const std::string& bucket, const std::string& prefix, const std::string& delimiter,
                      const std::function<bool(ObjectMultipartInfo)>& send, const context::Context& ctx) {
        // Passes on whether the consumer is still there, which matters where the listing goes on
        // after an error.
        auto sendError = [&](Error e) { return send(errorItem<ObjectMultipartInfo>(std::move(e))); };
        std::string keyMarker, uploadIDMarker;
        // A key can have several uploads, so neither marker alone tells two pages apart; the pair
        // is recorded as one text.
        markersSeen seen(markerPair(keyMarker, uploadIDMarker));
        for (;;) {
          Result<ListMultipartUploadsResult> page =
              uploadsPage(c, ctx, bucket, keyMarker, uploadIDMarker, prefix, delimiter, kPage);
          if (!page.ok()) {
            sendError(page.error());
            return;
          }
          // Computed before the markers are overwritten but reported only after the page's uploads
          // have been sent. A single last page with empty markers repeats the starting pair and
          // sets this too, which does no harm: the return for a page that is not truncated comes
          // first.
          Error stuck = seen.next(markerPair(keyMarker, uploadIDMarker),
                                  markerPair(page->NextKeyMarker, page->NextUploadIDMarker),
                                  "key and upload-id markers");
          keyMarker = page->NextKeyMarker;
          uploadIDMarker = page->NextUploadIDMarker;
          for (ObjectMultipartInfo& u : page->Uploads) {
            if (aggregateSize) {
              // Runs between two uploads of the same page, so a slow part listing delays the items
              // behind it.
              Result<std::map<int, ObjectPart>> parts = allParts(c, ctx, bucket, u.Key, u.UploadID);
              if (!parts.ok()) {
                // One upload whose parts cannot be listed becomes an error item in its place, and
                // the listing goes on with the next; the upload itself is not sent.
                if (!sendError(parts.error())) return;
                continue;
              }
              u.Size = 0;
              for (const auto& [n, p] : *parts) u.Size += p.Size;
            }
            if (!send(std::move(u))) return;
          }
          // Prefix items carry no upload ID and no size, even when sizes are asked for.
          if (!sendPrefixes<ObjectMultipartInfo>(page->CommonPrefixes, send)) return;
          if (!page->IsTruncated) return;
          // Only a truncated page gets here, so a repeated pair now really means another round of
          // the same pages.
          if (stuck) {
            sendError(std::move(stuck));
            return;
          }
        }
      });
}

// Uses the object name as the prefix of a recursive listing, without sizes, which saves a parts
// request for each upload. The IDs come back in the order the server lists them, and none found is
// an empty list, not an error.
Result<std::vector<std::string>> Client::findUploadIDs(std::string_view bucketName, std::string_view objectName) {
  // The stream's destructor stops its producer when this returns early.
  Stream<ObjectMultipartInfo> uploads = listIncompleteUploads(bucketName, objectName, true, false);
  std::vector<std::string> ids;
  while (std::optional<ObjectMultipartInfo> u = uploads.Next()) {
    // The first error item ends the search, and the IDs found so far are dropped.
    if (u->Err) return u->Err;
    // A prefix also matches longer keys: searching for "a/b" lists the uploads of "a/b.txt" too,
    // and this comparison leaves them out.
    if (u->Key == objectName) ids.push_back(u->UploadID);
  }
  return ids;
}

}  // namespace dorvu::s3
