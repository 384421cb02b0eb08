/*
 * Checks copy and compose at three levels: the pure part arithmetic, the setters of the source and
 * destination records, and the client calls with the requests they produce. SizedObjects stands in
 * for the transport and works out an answer from the request, which suits tables of sizes and long
 * source lists. The wire tests instead queue answers on a ScriptedServer before the call and
 * afterwards read back the requests it received. Those queues must hold the answers in the order
 * the client asks: source status, upload start, part copies, then completion or abort.
 */
#include "s3client/compose.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "s3client/progress.h"
#include "s3client/scripted_client_test.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using fixtures::ScriptedServer;
using namespace testing;

constexpr int64_t MiB = 1 << 20;
constexpr int64_t GiB = int64_t{1} << 30;
// The left operand has to be 64 bits wide, because shifting a 32-bit int by 40 is undefined.
constexpr int64_t TiB = int64_t{1} << 40;

// The sizes sit on both sides of each step. 549810794 bytes fit one part, and one byte more makes
// two parts, with the odd byte going to the first. For 5 TiB, 9999 full parts cover 5497558129206
// bytes and leave 9674, so a 10000th part is needed. Spread evenly, that is 549755813 bytes each
// with 8880 left over, so the first 8880 parts are one byte longer.
TEST(ComposeArithmeticTest, PartsAndSplits) {
  struct Row {
    int64_t size;
    int64_t parts;
    std::vector<int64_t> lengths;  // of the first and the last part
  } rows[] = {
      {0, 0, {}},
      {1, 1, {1, 1}},
      {549810794, 1, {549810794, 549810794}},
      {549810795, 2, {274905398, 274905397}},
      {600 * MiB, 2, {300 * MiB, 300 * MiB}},
      {5 * GiB, 10, {512 * MiB, 512 * MiB}},
      {5 * TiB, 10000, {549755814, 549755813}},
  };
  EXPECT_EQ(maxPartCopySize, 549810794);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    EXPECT_EQ(partsRequired(r.size), r.parts);
    SourceInfo whole(kBucket, "a");
    auto [starts, ends] = calculateEvenSplits(r.size, whole);
    // The fatal checks matter here: the loop below indexes both vectors by the length of the
    // first.
    ASSERT_EQ(static_cast<int64_t>(starts.size()), r.parts);
    ASSERT_EQ(starts.size(), ends.size());
    // Carries the expected first byte from part to part. Each part must begin right after the
    // previous one's last byte, and the final value must equal the size, so a gap, an overlap or a
    // lost tail fails. With size 0 the loop does not run and 0 is still the right total.
    int64_t next = 0;
    for (size_t j = 0; j < starts.size(); j++) {
      EXPECT_EQ(starts[j], next);
      EXPECT_LE(ends[j] - starts[j] + 1, maxPartCopySize);
      next = ends[j] + 1;
    }
    EXPECT_EQ(next, r.size);
    // Size 0 gives empty vectors, on which front() and back() are undefined.
    if (r.parts > 0) {
      EXPECT_EQ(ends.front() - starts.front() + 1, r.lengths[0]);
      EXPECT_EQ(ends.back() - starts.back() + 1, r.lengths[1]);
    }
  }
  SourceInfo ranged(kBucket, "a");
  // Both ends count, so this range is 549810795 bytes long, one more than a single part holds. The
  // caller passes the length of the range as the size, and the split adds the range's start to
  // each offset: the first part is 1000 to 274906397.
  ASSERT_FALSE(ranged.SetRange(1000, 1000 + 549810794));
  auto [starts, ends] = calculateEvenSplits(549810795, ranged);
  EXPECT_EQ(starts, (std::vector<int64_t>{1000, 1000 + 274905398}));
  EXPECT_EQ(ends, (std::vector<int64_t>{1000 + 274905397, 1000 + 549810794}));
}

// A refused setter must leave the record as it was. The header count stays at 1 and the start at
// -1 after each failure, so a caller can go on using the source after an error.
TEST(SourceInfoTest, SettersAndRefusals) {
  SourceInfo s(kBucket, "dir/a b.txt");
  // The copy source is set at construction. The space in the name is escaped while the slashes
  // stay as path separators.
  EXPECT_EQ(s.Headers.Get("X-Amz-Copy-Source"), "varlods1/dir/a%20b.txt");
  EXPECT_EQ(s.Headers.size(), 1u);
  EXPECT_EQ(s.start(), -1);
  struct Row {
    int64_t start, end;
    // A range of one byte has equal ends, so {7, 7} is accepted, while {5, 4} would be empty and
    // is refused.
    bool ok;
  } ranges[] = {{5, 4, false}, {-1, 4, false}, {7, 7, true}, {0, 0, true}};
  for (const Row& r : ranges) {
    SourceInfo t(kBucket, "a");
    Error e = t.SetRange(r.start, r.end);
    EXPECT_EQ(!e, r.ok) << r.start << "-" << r.end;
    if (e) {
      EXPECT_EQ(ToErrorResponse(e).Code, "InvalidArgument");
      EXPECT_EQ(ToErrorResponse(e).Message, "start must be non-negative, and start must be at most end.");
      EXPECT_EQ(t.start(), -1);
    }
  }
  EXPECT_EQ(ToErrorResponse(s.SetMatchETagCond("")).Message, "ETag cannot be empty.");
  EXPECT_EQ(ToErrorResponse(s.SetMatchETagExceptCond("")).Message, "ETag cannot be empty.");
  EXPECT_EQ(ToErrorResponse(s.SetModifiedSinceCond(zeroTime)).Message, "Input time cannot be 0.");
  EXPECT_EQ(ToErrorResponse(s.SetUnmodifiedSinceCond(zeroTime)).Message, "Input time cannot be 0.");
  EXPECT_EQ(s.Headers.size(), 1u);
  ASSERT_FALSE(s.SetMatchETagCond("e1"));
  // Setting a condition again replaces the earlier value instead of adding a second one.
  ASSERT_FALSE(s.SetMatchETagCond("e2"));
  ASSERT_FALSE(s.SetUnmodifiedSinceCond(Time(std::chrono::seconds(1767225600))));
  EXPECT_EQ(s.Headers.Get("X-Amz-Copy-Source-If-Match"), "e2");
  // The time is sent in the HTTP date form, in GMT: 1767225600 seconds after the epoch is the
  // first second of 2026.
  EXPECT_EQ(s.Headers.Get("X-Amz-Copy-Source-If-Unmodified-Since"), "Thu, 01 Jan 2026 00:00:00 GMT");
}

TEST(DestinationInfoTest, UserMetaHeaders) {
  DestinationInfo none(kBucket, "b");
  // Without user metadata the directive is left out even when asked for.
  EXPECT_TRUE(none.getUserMetaHeadersMap(true).empty());
  DestinationInfo d(kBucket, "b", nullptr,
                    {{"color", "red"}, {"Content-Type", "text/plain"}, {"x-amz-meta-Size", "L"},
                     {"X-Amz-Storage-Class", "COLD"}});
  // "color" gains the prefix, while the name that already carries it is not prefixed twice. The
  // map compares keys by exact case, so this also pins that the given spelling is kept.
  EXPECT_EQ(d.getUserMetaHeadersMap(true),
            (std::map<std::string, std::string>{{"x-amz-metadata-directive", "REPLACE"},
                                                {"x-amz-meta-color", "red"},
                                                {"Content-Type", "text/plain"},
                                                {"x-amz-meta-Size", "L"},
                                                {"X-Amz-Storage-Class", "COLD"}}));
  EXPECT_FALSE(d.getUserMetaHeadersMap(false).contains("x-amz-metadata-directive"));
}

// Answers status requests from a table of object sizes and every copy
// request with success; keeps what it saw.
class SizedObjects final : public RoundTripper {
 public:
  explicit SizedObjects(std::map<std::string, int64_t> sizes) : sizes_(std::move(sizes)) {}
  Result<http::Response> RoundTrip(const context::Context&, const http::Request& req, WireTrace*) override {
    std::string path = req.url.path;
    std::string query = req.url.raw_query;
    http::Response r;
    r.status_code = 200;
    std::string body;
    {
      // The lock covers just the recording. The size table is const, so reading it below needs no
      // lock even if part copies come from several threads.
      std::lock_guard<std::mutex> l(mu_);
      std::string line = req.method + " " + path + (query.empty() ? "" : "?" + query);
      if (req.header.Has("X-Amz-Copy-Source-Range")) line += " " + req.header.Get("X-Amz-Copy-Source-Range");
      seen_.push_back(line);
    }
    // Objects are looked up by the last path segment, so a table key must not contain a slash.
    std::string name = path.substr(path.rfind('/') + 1);
    if (req.method == "HEAD") {
      auto it = sizes_.find(name);
      // A name missing from the table is answered 404, which is how a test gets a source whose
      // status request fails.
      if (it == sizes_.end()) {
        r.status_code = 404;
      } else {
        r.header.Set("Content-Length", std::to_string(it->second));
        r.header.Set("Last-Modified", kLastModified);
        r.header.Set("ETag", "\"e-" + name + "\"");
      }
    } else if (req.method == "POST" && query == "uploads=") {
      // The start of an upload has to be matched before the general POST branch, which would
      // otherwise answer it with a completion document that has no upload id.
      body = "<InitiateMultipartUploadResult><Bucket>varlods1</Bucket><Key>" + name +
             "</Key><UploadId>u1</UploadId></InitiateMultipartUploadResult>";
    } else if (req.method == "POST") {
      body = "<CompleteMultipartUploadResult><Bucket>varlods1</Bucket><Key>" + name +
             "</Key><ETag>\"done\"</ETag></CompleteMultipartUploadResult>";
    } else if (req.method == "PUT") {
      // One body serves both whole-object and part copies, since the parser does not compare the
      // root name.
      body = "<CopyPartResult><ETag>\"p\"</ETag><LastModified>2026-01-01T00:00:00.000Z</LastModified></CopyPartResult>";
    }
    r.body = std::make_shared<io::BytesReader>(body);
    return r;
  }
  std::vector<std::string> seen() {
    // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }

 private:
  const std::map<std::string, int64_t> sizes_;
  std::mutex mu_;
  std::vector<std::string> seen_;
};

// Which route a compose takes, and every refusal with its text.
TEST(ComposeObjectTest, LimitsAndRoutes) {
  std::map<std::string, int64_t> sizes = {{"empty", 0},        {"4m", 4 * MiB},         {"10m", 10 * MiB},
                                          {"max", 549810794},  {"max1", 549810795},     {"600m", 600 * MiB},
                                          {"5g", 5 * GiB},     {"5t", 5 * TiB},          {"1b", 1}};
  struct Src {
    std::string name;
    int64_t start = -1, end = 0;
  };
  // For accepted rows, parts is the expected number of part copies, or -1 for the single object
  // copy. The single copy is expected when the sources need one part in total and the first has no
  // range: 10 MiB plus an empty source qualifies, but a one-byte range goes through a multipart
  // upload with one part. The 5 MiB minimum spares the last source, so 10 MiB then 4 MiB passes
  // and the reverse order is refused. A range's end is inclusive, so the last valid end for
  // 10485760 bytes is 10485759.
  struct Row {
    const char* name;
    std::vector<Src> srcs;
    int64_t parts;            // -1: one object copy
    std::string refusal;      // "" = accepted
  } rows[] = {
      {"no source", {}, 0, "There must be as least one and up to 10000 source objects."},
      {"one 10 MiB source", {{"10m"}}, -1, ""},
      {"10 MiB then empty", {{"10m"}, {"empty"}}, -1, ""},
      {"one empty source", {{"empty"}}, -1, ""},
      {"4 MiB then 10 MiB", {{"4m"}, {"10m"}}, 0, "SourceInfo 0 is too small (4194304) and it is not the last part"},
      {"10 MiB then 4 MiB", {{"10m"}, {"4m"}}, 2, ""},
      {"549,810,794 bytes", {{"max"}}, -1, ""},
      {"549,810,795 bytes", {{"max1"}}, 2, ""},
      {"600 MiB", {{"600m"}}, 2, ""},
      {"5 GiB", {{"5g"}}, 10, ""},
      {"a range of one byte", {{"10m", 0, 0}}, 1, ""},
      {"a range ending at the size", {{"10m", 0, 10 * MiB}}, 0,
       "SourceInfo 0 has invalid segment-to-copy [0, 10485760] (size is 10485760)"},
      {"over 5 TiB", {{"5t"}, {"1b"}}, 0, "Cannot compose an object of size 5497558138881 (> 5TiB)"},
      {"a missing source", {{"10m"}, {"missing"}}, 0, "Could not stat object - varlods1/missing: "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto objects = std::make_shared<SizedObjects>(sizes);
    auto c = CannedClient(objects);
    ASSERT_NE(c, nullptr);
    std::vector<SourceInfo> srcs;
    for (const Src& s : r.srcs) {
      srcs.emplace_back(kBucket, s.name);
      // The default start of -1 marks a whole object; SetRange would refuse it, so it is called
      // for ranged rows alone.
      if (s.start >= 0) {
        ASSERT_FALSE(srcs.back().SetRange(s.start, s.end));
      }
    }
    auto progress = std::make_shared<ProgressCounter>();
    Error err = c->ComposeObjectWithProgress(DestinationInfo(kBucket, "out"), srcs, progress);
    std::vector<std::string> seen = objects->seen();
    // Sorts the recorded requests by method and query. A PUT with a partNumber is a part copy, one
    // without is an object copy, and a POST with an uploadId is a completion. Each comparison adds
    // 0 or 1.
    size_t heads = 0, parts = 0, copies = 0, completes = 0;
    for (const std::string& s : seen) {
      heads += s.starts_with("HEAD ");
      parts += s.starts_with("PUT ") && s.find("partNumber=") != std::string::npos;
      copies += s.starts_with("PUT ") && s.find("partNumber=") == std::string::npos;
      completes += s.starts_with("POST ") && s.find("uploadId=") != std::string::npos;
    }
    if (!r.refusal.empty()) {
      ASSERT_TRUE(err);
      EXPECT_EQ(ToErrorResponse(err).Code, "InvalidArgument");
      // A prefix is compared because the message for a missing source goes on with the underlying
      // reason.
      EXPECT_TRUE(ToErrorResponse(err).Message.starts_with(r.refusal)) << ToErrorResponse(err).Message;
      // Limits are checked before any data is copied, so a refusal must leave no copy request
      // behind.
      EXPECT_EQ(parts + copies, 0u);
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    if (r.parts < 0) {
      // The object copy reads the source's size again for the progress.
      EXPECT_EQ(heads, r.srcs.size() + 1);
      EXPECT_EQ(copies, 1u);
      EXPECT_EQ(parts, 0u);
      // The first source's size is the whole total on this route: in these rows the other sources
      // are empty.
      EXPECT_EQ(progress->Total(), sizes[r.srcs[0].name]);
    } else {
      EXPECT_EQ(heads, r.srcs.size());
      EXPECT_EQ(copies, 0u);
      EXPECT_EQ(static_cast<int64_t>(parts), r.parts);
      EXPECT_EQ(completes, 1u);
      int64_t total = 0;
      for (size_t i = 0; i < r.srcs.size(); i++) {
        // Both ends of a range count, hence the + 1: the range 0 to 0 adds one byte to the
        // progress total.
        total += r.srcs[i].start >= 0 ? r.srcs[i].end - r.srcs[i].start + 1 : sizes[r.srcs[i].name];
      }
      EXPECT_EQ(progress->Total(), total);
    }
  }
}

// The two limits are hit at different moments. Too many sources is refused from the list length
// alone, with no request sent, while the part count depends on sizes that have to be asked for
// first.
TEST(ComposeObjectTest, SourceAndPartCountLimits) {
  auto objects = std::make_shared<SizedObjects>(std::map<std::string, int64_t>{{"max1", 549810795}});
  auto c = CannedClient(objects);
  ASSERT_NE(c, nullptr);
  std::vector<SourceInfo> many(10001, SourceInfo(kBucket, "max1"));
  EXPECT_EQ(ToErrorResponse(c->ComposeObject(DestinationInfo(kBucket, "out"), many)).Message,
            "There must be as least one and up to 10000 source objects.");
  EXPECT_TRUE(objects->seen().empty());
  // This shrinks the list. 5000 sources would need exactly 10000 parts, which is allowed; the
  // 5001st brings it to 10002. The total is about 2.5 TiB, under the object size limit, so the
  // part limit is the one that answers.
  many.resize(5001, SourceInfo(kBucket, "max1"));  // two parts each
  EXPECT_EQ(ToErrorResponse(c->ComposeObject(DestinationInfo(kBucket, "out"), many)).Message,
            "Your proposed compose object requires more than 10000 parts");
  EXPECT_EQ(objects->seen().size(), 5001u);  // refused right after the last status request
}

// Calls the two lower-level copy methods directly, without the checks and status requests of
// compose.
TEST(CopyRequestsTest, PlainCopyAndPartCopy) {
  auto objects = std::make_shared<SizedObjects>(std::map<std::string, int64_t>{});
  auto c = CannedClient(objects);
  ASSERT_NE(c, nullptr);
  Result<ObjectInfo> info = c->copyObjectDo(context::Background(), kBucket, "a", "varlods2", "b",
                                            {{"x-amz-metadata-directive", "REPLACE"}, {"x-amz-copy-source", "x/y"}});
  ASSERT_TRUE(info.ok()) << info.error().Message();
  EXPECT_EQ(info->Key, "b");
  // An object copy reports its ETag without the quotes the answer had, while the part copy below
  // keeps them.
  EXPECT_EQ(info->ETag, "p");
  EXPECT_EQ(info->LastModified, Time(std::chrono::seconds(1767225600)));

  Result<CompletePart> part =
      c->copyObjectPartDo(context::Background(), kBucket, "a", kBucket, "b", "u1", 3, 100, 50, {});
  ASSERT_TRUE(part.ok()) << part.error().Message();
  EXPECT_EQ(part->PartNumber, 3);
  EXPECT_EQ(part->ETag, "\"p\"");
  // A length of -1 sends no range header, so the part takes the whole source.
  part = c->copyObjectPartDo(context::Background(), kBucket, "a", kBucket, "b", "u1", 4, 0, -1, {});
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(ToErrorResponse(
                c->copyObjectPartDo(context::Background(), kBucket, "a", kBucket, "b", "u1", 4, -1, 5, {}).error())
                .Message,
            "startOffset must be non-negative");
  // Three entries for four part and object calls: the negative offset was refused before a request
  // went out.
  EXPECT_EQ(objects->seen(), (std::vector<std::string>{"PUT /varlods2/b", "PUT /varlods1/b?partNumber=3&uploadId=u1 bytes=100-149",
                                                       "PUT /varlods1/b?partNumber=4&uploadId=u1"}));
}

// ---- On the scripted server ----

ScriptedAnswer Head(int64_t size, const std::string& etag,
                    std::vector<std::pair<std::string, std::string>> extra = {}) {
  // Builds the answer to a status request. The ETag is passed bare and quoted here, as it appears
  // in the header.
  ScriptedAnswer a;
  a.headers = {{"Content-Length", std::to_string(size)}, {"ETag", "\"" + etag + "\""}, {"Last-Modified", kLastModified}};
  a.headers.insert(a.headers.end(), extra.begin(), extra.end());
  return a;
}
ScriptedAnswer Body(std::string body) { return BodyAnswer(std::move(body)); }
const std::string kPartOK =
    "<CopyPartResult><ETag>\"pe\"</ETag><LastModified>2026-01-01T00:00:00.000Z</LastModified></CopyPartResult>";
const std::string kInitiated =
    "<InitiateMultipartUploadResult><Bucket>varlods1</Bucket><Key>out</Key><UploadId>up7</UploadId>"
    "</InitiateMultipartUploadResult>";

// Follows one compose of a 600 MiB and a 3 MiB source through its seven requests: two status, one
// start, three parts, one completion. The first source splits into two parts of 300 MiB, and the
// second, below the minimum size, is accepted because it is last.
TEST(ComposeOnTheWireTest, MultipartRangesNumberingAndConditions) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  server->Push(Head(600 * MiB, "ea", {{"X-Amz-Meta-Color", "blue"}}));
  server->Push(Head(3 * MiB, "eb"));
  server->Push(Body(kInitiated));
  for (int i = 0; i < 3; i++) server->Push(Body(kPartOK));
  server->Push(Body("<CompleteMultipartUploadResult><Bucket>varlods1</Bucket><Key>out</Key><ETag>\"x-3\"</ETag>"
                    "</CompleteMultipartUploadResult>"));
  std::vector<SourceInfo> srcs = {SourceInfo(kBucket, "a"), SourceInfo(kBucket, "b")};
  // A condition set by the caller has to win over the ETag learned from the status request: the
  // third part must carry "own" and not "eb".
  ASSERT_FALSE(srcs[1].SetMatchETagCond("own"));
  ASSERT_FALSE(c->ComposeObject(DestinationInfo(kBucket, "out", nullptr, {{"color", "red"}}), srcs));
  // The caller's records are as they were.
  EXPECT_FALSE(srcs[0].Headers.Has("X-Amz-Copy-Source-If-Match"));
  EXPECT_FALSE(srcs[0].Headers.Has("X-Amz-Copy-Source-Range"));
  EXPECT_EQ(srcs[1].Headers.Get("X-Amz-Copy-Source-If-Match"), "own");

  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 7u);
  EXPECT_EQ(reqs[2].method + " " + reqs[2].target, "POST /varlods1/out?uploads=");
  // The destination's own metadata is used, not the "blue" stored with the first source.
  EXPECT_EQ(reqs[2].Header("X-Amz-Meta-Color"), "red");
  EXPECT_FALSE(reqs[2].HasHeader("X-Amz-Metadata-Directive"));
  struct Part {
    const char* target;
    const char* source;
    const char* range;
    const char* ifMatch;
  } parts[] = {
      {"/varlods1/out?partNumber=1&uploadId=up7", "varlods1/a", "bytes=0-314572799", "ea"},
      {"/varlods1/out?partNumber=2&uploadId=up7", "varlods1/a", "bytes=314572800-629145599", "ea"},
      {"/varlods1/out?partNumber=3&uploadId=up7", "varlods1/b", "bytes=0-3145727", "own"},
  };
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    // The first three requests are two status requests and the start, so the parts begin at index
    // 3 and are expected in part order.
    const auto& r = reqs[3 + i];
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, parts[i].target);
    EXPECT_EQ(r.Header("X-Amz-Copy-Source"), parts[i].source);
    EXPECT_EQ(r.Header("X-Amz-Copy-Source-Range"), parts[i].range);
    EXPECT_EQ(r.Header("X-Amz-Copy-Source-If-Match"), parts[i].ifMatch);
    EXPECT_EQ(r.Header("X-Amz-Content-Sha256"), "UNSIGNED-PAYLOAD");
  }
  EXPECT_EQ(reqs[6].method + " " + reqs[6].target, "POST /varlods1/out?uploadId=up7");
  EXPECT_NE(reqs[6].body.find("<PartNumber>3</PartNumber>"), std::string::npos);
}

// A failing part copy (or one answered 200 with an error document) ends
// the compose with that error and aborts the upload.
TEST(ComposeOnTheWireTest, FailingPartAbortsTheUpload) {
  const std::string errorDoc = "<Error><Code>InternalError</Code><Message>copy broke</Message></Error>";
  ScriptedAnswer refused = ErrorAnswer(412, "PreconditionFailed");
  struct Row {
    const char* name;
    ScriptedAnswer second;
    const char* code;
  } rows[] = {{"412", refused, "PreconditionFailed"}, {"200 with an error document", Body(errorDoc), "InternalError"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto server = ScriptedServer::Start();
    ASSERT_NE(server, nullptr);
    auto c = ScriptedClient(*server);
    ASSERT_NE(c, nullptr);
    // 600 MiB makes exactly two parts, so the queued failure falls on the last one, after the
    // first has already succeeded. The answer queued after it is for the abort.
    server->Push(Head(600 * MiB, "ea"));
    server->Push(Body(kInitiated));
    server->Push(Body(kPartOK));
    server->Push(row.second);
    ScriptedAnswer aborted;
    aborted.status = 204;
    server->Push(aborted);
    Error err = c->ComposeObject(DestinationInfo(kBucket, "out"), {SourceInfo(kBucket, "a")});
    EXPECT_EQ(ToErrorResponse(err).Code, row.code) << err.Message();
    auto reqs = server->Requests();
    // Five requests mean that no completion was sent; the fifth must be the DELETE that drops the
    // unfinished upload.
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[4].method + " " + reqs[4].target, "DELETE /varlods1/out?uploadId=up7");
  }
}

TEST(CopyOnTheWireTest, CopyAnswersAndMetadata) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  // 200 with an error document is that error.
  server->Push(Body("<?xml version=\"1.0\"?>\n<Error><Code>SlowDown</Code><Message>later</Message></Error>"));
  Error err = c->CopyObject(DestinationInfo(kBucket, "b"), SourceInfo(kBucket, "a"));
  EXPECT_EQ(ToErrorResponse(err).Code, "SlowDown");
  EXPECT_EQ(ToErrorResponse(err).Message, "later");

  // Clears the previous exchange. The next two cases pin that the lower-level methods also read an
  // error document in a 200 answer, here one without a message.
  server->Reset();
  server->Push(Body("<Error><Code>InternalError</Code></Error>"));
  Result<ObjectInfo> plain = c->copyObjectDo(context::Background(), kBucket, "a", kBucket, "b", {});
  EXPECT_EQ(ToErrorResponse(plain.error()).Code, "InternalError");
  server->Push(Body("<Error><Code>InternalError</Code></Error>"));
  Result<CompletePart> part = c->copyObjectPartDo(context::Background(), kBucket, "a", kBucket, "b", "u", 1, 0, 5, {});
  EXPECT_EQ(ToErrorResponse(part.error()).Code, "InternalError");

  // New metadata replaces the source's; the source's range is not sent.
  server->Reset();
  server->Push(Body("<CopyObjectResult><ETag>\"c1\"</ETag><LastModified>2026-01-01T00:00:00Z</LastModified>"
                    "</CopyObjectResult>"));
  // The range is set to show that it has no effect on a plain copy: the request must go out
  // without a range header.
  SourceInfo src(kBucket, "a");
  ASSERT_FALSE(src.SetRange(0, 9));
  ASSERT_FALSE(c->CopyObject(DestinationInfo(kBucket, "b", nullptr, {{"color", "red"}, {"Content-Type", "text/csv"}}), src));
  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].target, "PUT /varlods1/b");
  EXPECT_EQ(reqs[0].Header("X-Amz-Meta-Color"), "red");
  // A standard header name is sent as it is, while "color" gets the metadata prefix.
  EXPECT_EQ(reqs[0].Header("Content-Type"), "text/csv");
  EXPECT_EQ(reqs[0].Header("X-Amz-Metadata-Directive"), "REPLACE");
  EXPECT_FALSE(reqs[0].HasHeader("X-Amz-Copy-Source-Range"));
  EXPECT_EQ(reqs[0].Header("X-Amz-Content-Sha256"), "UNSIGNED-PAYLOAD");
}

// The client-side-encryption marker is in a source's stored metadata.
TEST(CopyOnTheWireTest, ComposeRefusesClientSideEncryptedSources) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  // One answer is enough: the refusal comes at the first source, before the status of "b" is asked
  // for, so the server must have seen a single request.
  server->Push(Head(10 * MiB, "ea", {{"X-Amz-Meta-X-Amz-Key", "c2VjcmV0"}}));
  Error err = c->ComposeObject(DestinationInfo(kBucket, "out"), {SourceInfo(kBucket, "a"), SourceInfo(kBucket, "b")});
  EXPECT_EQ(ToErrorResponse(err).Message, "Client side encryption is used in source object varlods1/a");
  EXPECT_EQ(server->Requests().size(), 1u);
}

}  // namespace
}  // namespace dorvu::s3
