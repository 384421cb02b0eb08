#include "s3client/listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "s3client/scripted_client_test.h"
#include "s3client/xml_fields.h"
#include "tests/fixtures/thread_count.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using fixtures::ThreadCount;
using fixtures::ThreadsBackTo;
using namespace testing;

constexpr auto kGuard = std::chrono::seconds(30);

ScriptedAnswer Xml(std::string body) {
  ScriptedAnswer a;
  a.headers = {{"Content-Type", "application/xml"}};
  a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + std::move(body);
  return a;
}

std::string Contents(const std::string& key, int64_t size = 3) {
  return "<Contents><Key>" + key + "</Key><LastModified>2026-01-01T00:00:00.000Z</LastModified><ETag>\"e-" + key +
         "\"</ETag><Size>" + std::to_string(size) + "</Size><StorageClass>STANDARD</StorageClass></Contents>";
}

std::string V1Page(const std::string& inner, bool truncated, const std::string& nextMarker = "") {
  std::string s = "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>varlods1</Name>"
                  "<IsTruncated>" + std::string(truncated ? "true" : "false") + "</IsTruncated>";
  if (!nextMarker.empty()) s += "<NextMarker>" + nextMarker + "</NextMarker>";
  return s + inner + "</ListBucketResult>";
}

std::string V2Page(const std::string& inner, bool truncated, const std::string& token = "") {
  std::string s = "<ListBucketResult><Name>varlods1</Name><IsTruncated>" + std::string(truncated ? "true" : "false") +
                  "</IsTruncated>";
  if (!token.empty()) s += "<NextContinuationToken>" + token + "</NextContinuationToken>";
  return s + inner + "</ListBucketResult>";
}

std::string Upload(const std::string& key, const std::string& id) {
  return "<Upload><Key>" + key + "</Key><UploadId>" + id +
         "</UploadId><Initiated>2026-01-01T00:00:00.000Z</Initiated></Upload>";
}

std::string UploadsPage(const std::string& inner, bool truncated, const std::string& nextKey = "",
                        const std::string& nextID = "") {
  return "<ListMultipartUploadsResult><Bucket>varlods1</Bucket><NextKeyMarker>" + nextKey +
         "</NextKeyMarker><NextUploadIdMarker>" + nextID + "</NextUploadIdMarker><IsTruncated>" +
         (truncated ? "true" : "false") + "</IsTruncated>" + inner + "</ListMultipartUploadsResult>";
}

std::string PartsPage(const std::string& inner, bool truncated, int next) {
  return "<ListPartsResult><Bucket>varlods1</Bucket><NextPartNumberMarker>" + std::to_string(next) +
         "</NextPartNumberMarker><IsTruncated>" + (truncated ? "true" : "false") + "</IsTruncated>" + inner +
         "</ListPartsResult>";
}

std::string Part(int n, int64_t size) {
  return "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><LastModified>2026-01-01T00:00:00.000Z"
         "</LastModified><ETag>\"p" + std::to_string(n) + "\"</ETag><Size>" + std::to_string(size) + "</Size></Part>";
}

// The value of a query key in a recorded target, or "<absent>".
std::string Query(const fixtures::RecordedRequest& r, const std::string& key) {
  size_t q = r.target.find('?');
  if (q == std::string::npos) return "<absent>";
  std::string query = r.target.substr(q + 1);
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = item.find('=');
    if (item.substr(0, eq) == key) return eq == std::string::npos ? "" : item.substr(eq + 1);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return "<absent>";
}

class ListingTest : public ScriptedClientTest {};

TEST(ListingDecodeTest, PageSizeAndTimes) {
  struct Case {
    int64_t in, out;
  } cases[] = {{0, 1000}, {1001, 1000}, {5, 5}, {-1, -1}, {1000, 1000}};
  for (const Case& c : cases) EXPECT_EQ(listPageSize(c.in), c.out) << c.in;
  Result<Time> t = parseRFC3339("2026-01-02T03:04:05.250Z");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()).count(),
            1767323045250);
  Result<Time> off = parseRFC3339("2026-01-02T05:04:05+02:00");
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(*off + std::chrono::milliseconds(250), *t);
  for (const char* bad : {"2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z", "x026-01-02T03:04:05Z"}) {
    EXPECT_FALSE(parseRFC3339(bad).ok()) << bad;
  }
}

TEST_F(ListingTest, PageQueriesOnTheWire) {
  struct Case {
    int64_t maxKeys;
    const char* want;
  } cases[] = {{0, "1000"}, {1001, "1000"}, {5, "5"}, {-1, "-1"}};
  for (const Case& c : cases) {
    server_->Push(Xml(V1Page("", false)));
    ASSERT_TRUE(client_->listObjectsQuery(kBucket, "dir/", "m", "/", c.maxKeys).ok());
  }
  server_->Push(Xml(V2Page("", false)));
  ASSERT_TRUE(client_->listObjectsV2Query(kBucket, "", "tok", true, "", 0, "after").ok());
  server_->Push(Xml(UploadsPage("", false)));
  ASSERT_TRUE(client_->listMultipartUploadsQuery(kBucket, "", "", "", "", 5000).ok());
  server_->Push(Xml(PartsPage("", false, 0)));
  ASSERT_TRUE(client_->listObjectPartsQuery(kBucket, "obj", "u1", 0, 0).ok());
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 7u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Query(reqs[i], "max-keys"), cases[i].want);
    EXPECT_EQ(Query(reqs[i], "prefix"), "dir%2F");
    EXPECT_EQ(Query(reqs[i], "marker"), "m");
    EXPECT_EQ(Query(reqs[i], "delimiter"), "%2F");
  }
  EXPECT_EQ(reqs[4].target,
            "/varlods1/?continuation-token=tok&fetch-owner=true&list-type=2&max-keys=1000&start-after=after");
  EXPECT_EQ(reqs[5].target, "/varlods1/?max-uploads=1000&uploads=");
  EXPECT_EQ(reqs[6].target, "/varlods1/obj?max-parts=1000&part-number-marker=0&uploadId=u1");
  for (const auto& r : reqs) EXPECT_EQ(r.method, "GET");
}

TEST_F(ListingTest, V1StreamFollowsMarkersAndPutsPrefixesAfterEachPagesObjects) {
  server_->Push(Xml(V1Page(Contents("a") + Contents("b") + "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes>",
                           true)));
  server_->Push(Xml(V1Page(Contents("c"), true, "n1")));
  server_->Push(Xml(V1Page(Contents("d"), false)));
  std::vector<ObjectInfo> got = client_->ListObjects(kBucket, "", false).Drain();
  std::vector<std::string> keys;
  for (const ObjectInfo& o : got) {
    EXPECT_FALSE(o.Err) << o.Err.Message();
    keys.push_back(o.Key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "p/", "c", "d"}));
  EXPECT_EQ(got[0].ETag, "\"e-a\"");  // object listings keep the quotes
  EXPECT_EQ(got[0].Size, 3);
  EXPECT_EQ(got[2].Size, 0);
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(Query(reqs[0], "marker"), "<absent>");
  EXPECT_EQ(Query(reqs[1], "marker"), "b");   // the last key without a NextMarker
  EXPECT_EQ(Query(reqs[2], "marker"), "n1");  // the NextMarker when given
  EXPECT_EQ(Query(reqs[0], "delimiter"), "%2F");
  EXPECT_EQ(Query(reqs[0], "max-keys"), "1000");

  server_->Reset();
  server_->Push(Xml(V1Page(Contents("a"), false)));
  ASSERT_EQ(client_->ListObjects(kBucket, "", true).Drain().size(), 1u);
  EXPECT_EQ(Query(server_->Requests()[0], "delimiter"), "<absent>");
}

TEST_F(ListingTest, AListingThatCannotGoOnEndsWithOneErrorRecord) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // answers in order
    bool v2;
    size_t records;  // records before the error
    size_t requests;
    const char* message;
  } cases[] = {
      {"v1 page moving no marker", {V1Page("", true)}, false, 0, 1, "did not move its marker"},
      {"v1 second page moving no marker", {V1Page(Contents("a"), true), V1Page("", true)}, false, 1, 2,
       "did not move its marker"},
      {"v2 truncated without token", {V2Page(Contents("a"), true)}, true, 0, 1,
       "Truncated response should have continuation token set"},
      {"v2 token repeated", {V2Page(Contents("a"), true, "t1"), V2Page(Contents("b"), true, "t1")}, true, 2, 2,
       "did not move its continuation token"},
      {"undecodable size", {V1Page(Contents("a") + "<Contents><Key>x</Key><Size>big</Size></Contents>", false)},
       false, 0, 1, "Size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    for (const std::string& p : c.pages) server_->Push(Xml(p));
    std::vector<ObjectInfo> got =
        c.v2 ? client_->ListObjectsV2(kBucket, "", true).Drain() : client_->ListObjects(kBucket, "", true).Drain();
    ASSERT_EQ(got.size(), c.records + 1);
    for (size_t i = 0; i < c.records; ++i) EXPECT_FALSE(got[i].Err);
    ASSERT_TRUE(got.back().Err);
    EXPECT_NE(got.back().Err.Message().find(c.message), std::string::npos) << got.back().Err.Message();
    EXPECT_TRUE(got.back().Key.empty());
    EXPECT_EQ(server_->Requests().size(), c.requests);
  }
}

TEST_F(ListingTest, InvalidNamesGiveOneRecordAndNoRequest) {
  std::vector<ObjectInfo> v1 = client_->ListObjects("", "", true).Drain();
  std::vector<ObjectInfo> v2 = client_->ListObjectsV2("ab", "", true).Drain();
  std::vector<ObjectMultipartInfo> up = client_->ListIncompleteUploads("a..b", "", true).Drain();
  ASSERT_EQ(v1.size(), 1u);
  ASSERT_EQ(v2.size(), 1u);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(v1[0].Err.Message(), "Bucket name cannot be empty");
  EXPECT_TRUE(v2[0].Err);
  EXPECT_TRUE(up[0].Err);
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ListingTest, IncompleteUploadsFollowMarkersAndAggregateSizes) {
  server_->Push(Xml(UploadsPage(Upload("a", "u1") + Upload("b", "u2"), true, "b", "u2")));
  server_->Push(ErrorAnswer(404, "NoSuchUpload"));                            // parts of a
  server_->Push(Xml(PartsPage(Part(1, 5) + Part(2, 7), true, 2)));            // parts of b, page 1
  server_->Push(Xml(PartsPage(Part(3, 1), false, 0)));                        // parts of b, page 2
  server_->Push(Xml(UploadsPage(Upload("c", "u3") + "<CommonPrefixes><Prefix>d/</Prefix></CommonPrefixes>",
                                false)));
  server_->Push(Xml(PartsPage("", false, 0)));  // parts of c
  std::vector<ObjectMultipartInfo> got = client_->ListIncompleteUploads(kBucket, "", false).Drain();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(ToErrorResponse(got[0].Err).Code, "NoSuchUpload");  // in place of upload a
  EXPECT_TRUE(got[0].Key.empty());
  EXPECT_EQ(got[1].Key, "b");
  EXPECT_EQ(got[1].UploadID, "u2");
  EXPECT_EQ(got[1].Size, 13);
  EXPECT_EQ(got[2].Key, "c");
  EXPECT_EQ(got[2].Size, 0);
  EXPECT_EQ(got[3].Key, "d/");
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 6u);
  EXPECT_EQ(reqs[0].target, "/varlods1/?delimiter=%2F&max-uploads=1000&uploads=");
  EXPECT_EQ(reqs[1].target, "/varlods1/a?max-parts=1000&part-number-marker=0&uploadId=u1");
  EXPECT_EQ(reqs[3].target, "/varlods1/b?max-parts=1000&part-number-marker=2&uploadId=u2");
  EXPECT_EQ(reqs[4].target, "/varlods1/?delimiter=%2F&key-marker=b&max-uploads=1000&upload-id-marker=u2&uploads=");
}

TEST_F(ListingTest, StuckUploadAndPartListingsEndWithAnError) {
  server_->Push(Xml(UploadsPage(Upload("a", "u1"), true, "", "")));
  std::vector<ObjectMultipartInfo> ups = client_->listIncompleteUploads(kBucket, "", true, false).Drain();
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0].Key, "a");
  EXPECT_NE(ups[1].Err.Message().find("did not move"), std::string::npos);

  server_->Reset();
  server_->Push(Xml(PartsPage(Part(1, 5), true, 0)));
  Result<std::map<int, ObjectPart>> parts = client_->listObjectParts(kBucket, "a", "u1");
  ASSERT_FALSE(parts.ok());
  EXPECT_NE(parts.error().Message().find("did not move"), std::string::npos);
  EXPECT_EQ(server_->Requests().size(), 1u);

  server_->Reset();
  server_->Push(Xml(PartsPage(Part(2, 5) + Part(1, 4), true, 2)));
  server_->Push(Xml(PartsPage(Part(2, 6), false, 0)));
  parts = client_->listObjectParts(kBucket, "a", "u1");
  ASSERT_TRUE(parts.ok()) << parts.error().Message();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[1].ETag, "p1");  // the parts map holds tags without quotes
  EXPECT_EQ((*parts)[2].Size, 6);     // a later entry of the same number replaces it
}

TEST_F(ListingTest, FindUploadIDsKeepsOnlyTheExactKey) {
  server_->Push(Xml(UploadsPage(Upload("a", "u1") + Upload("ab", "u2") + Upload("a", "u3"), false)));
  Result<std::vector<std::string>> ids = client_->findUploadIDs(kBucket, "a");
  ASSERT_TRUE(ids.ok()) << ids.error().Message();
  EXPECT_EQ(*ids, (std::vector<std::string>{"u1", "u3"}));
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);  // no aggregation
  EXPECT_EQ(reqs[0].target, "/varlods1/?max-uploads=1000&prefix=a&uploads=");

  server_->Push(ErrorAnswer(403, "AccessDenied"));
  ids = client_->findUploadIDs(kBucket, "a");
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ToErrorResponse(ids.error()).Code, "AccessDenied");
}

TEST_F(ListingTest, ListBucketsInDocumentOrder) {
  server_->Push(Xml("<ListAllMyBucketsResult><Owner><ID>o</ID></Owner><Buckets><Bucket><Name>b1</Name>"
                    "<CreationDate>2026-01-01T00:00:00.000Z</CreationDate></Bucket><Bucket><Name>a2</Name>"
                    "<CreationDate>2026-01-02T00:00:00.000Z</CreationDate></Bucket></Buckets>"
                    "</ListAllMyBucketsResult>"));
  Result<std::vector<BucketInfo>> b = client_->ListBuckets();
  ASSERT_TRUE(b.ok()) << b.error().Message();
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ((*b)[0].Name, "b1");
  EXPECT_EQ((*b)[1].Name, "a2");
  EXPECT_LT((*b)[0].CreationDate, (*b)[1].CreationDate);
  EXPECT_EQ(server_->Requests()[0].target, "/");
}

TEST_F(ListingTest, DoneOrDroppingTheStreamEndsTheProducer) {
  // Every page is truncated and moves its marker: without a stop the
  // listing would go on as long as the server answers.
  for (int i = 0; i < 50; ++i) {
    server_->Push(Xml(V1Page(Contents("k" + std::to_string(i) + "a") + Contents("k" + std::to_string(i) + "b"),
                             true)));
  }
  const int before = ThreadCount();
  {
    std::stop_source done;
    Stream<ObjectInfo> s = client_->ListObjects(kBucket, "", true, done.get_token());
    std::optional<ObjectInfo> first = s.Next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Key, "k0a");
    done.request_stop();  // the caller's done signal, while the producer waits to send
    int more = 0;
    while (s.Next()) ++more;  // at most the record that was already in the channel
    EXPECT_LE(more, 1);
  }
  EXPECT_TRUE(ThreadsBackTo(before, kGuard));
  {
    // Dropped without reading a single record.
    Stream<ObjectInfo> s = client_->ListObjectsV2(kBucket, "", true);
    Stream<ObjectMultipartInfo> u = client_->ListIncompleteUploads(kBucket, "", true);
  }
  EXPECT_TRUE(ThreadsBackTo(before, kGuard));
  EXPECT_LT(server_->Requests().size(), 50u);
}

TEST_F(ListingTest, ContextFormsCarryTheCallersMetadataAndCancel) {
  context::Context ctx = context::Background().WithMetadata({{"X-Varlo-User", "admin"}});
  server_->Push(Xml(V1Page("", false)));
  server_->Push(Xml(UploadsPage("", false)));
  server_->Push(Xml(PartsPage("", false, 0)));
  ASSERT_TRUE(client_->ListObjectsWithContext(ctx, kBucket, "", "", "", 0).ok());
  ASSERT_TRUE(client_->ListMultipartUploadsWithContext(ctx, kBucket, "", "", "", "", 0).ok());
  ASSERT_TRUE(client_->ListObjectPartsWithContext(ctx, kBucket, "o", "u", 0, 0).ok());
  for (const auto& r : server_->Requests()) EXPECT_EQ(r.Header("X-Varlo-User"), "admin") << r.target;
  auto [cancelled, cancel] = context::Background().WithCancel();
  cancel();
  EXPECT_FALSE(client_->ListObjectsWithContext(cancelled, kBucket, "", "", "", 0).ok());
  EXPECT_FALSE(client_->ListObjectPartsWithContext(cancelled, kBucket, "o", "u", 0, 0).ok());
}

}  // namespace
}  // namespace dorvu::s3
