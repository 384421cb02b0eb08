/*
 * Exercises removal from the request document up to the public client calls. The RemoveTest
 * fixture starts a scripted HTTP server and a client bound to it; tests push answers in the order
 * the client will ask for them, run a removal, then check the reports and the recorded requests.
 * Batch removals mostly take their names from a feeder thread through a channel while the test
 * thread drains the reports. One test replaces the server with a fake transport to produce a
 * failure with no HTTP answer.
 */
#include "s3client/remove.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

#include "s3client/fake_transport_test_util.h"
#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using fixtures::ScriptedServer;
using namespace testing;

// Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// With no inner text this is the answer of a fully successful quiet batch.
ScriptedAnswer DeleteResult(const std::string& inner = "") {
  ScriptedAnswer a;
  a.headers = {{"Content-Type", "application/xml"}};
  a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DeleteResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" +
           inner + "</DeleteResult>";
  return a;
}

// Feeds `n` names ("obj-0", ...) from a thread of its own, then closes the channel.
class NameFeeder {
 public:
  NameFeeder(std::shared_ptr<Channel<std::string>> ch, int n)
      : thread_([ch, n] {
          for (int i = 0; i < n; ++i) {
            if (!ch->Send("obj-" + std::to_string(i))) return;
          }
          ch->Close();
        }) {}
  // Waits for the feeder, so it hangs unless the names are received or the channel is closed
  // first.
  ~NameFeeder() { thread_.join(); }

 private:
  std::thread thread_;
};

class RemoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ScriptedServer::Start();
    ASSERT_NE(server_, nullptr);
    // Answers requests for which a test pushed nothing, so batches succeed unless a test says
    // otherwise.
    server_->SetDefault(DeleteResult());
    client_ = ScriptedClient(*server_);
    ASSERT_NE(client_, nullptr);
  }
  // Runs a batch removal of n fed names to its end and returns its reports. In an ordinary run the
  // feeder has closed the channel already, and the Close here is a second one.
  std::vector<RemoveObjectError> Remove(int n, std::string bucket = kBucket) {
    auto ch = std::make_shared<Channel<std::string>>(0);
    NameFeeder feed(ch, n);
    Stream<RemoveObjectError> reports = client_->RemoveObjects(bucket, ch);
    std::vector<RemoveObjectError> out = reports.Drain();
    ch->Close();  // a producer that stopped early leaves the feeder nothing to wait for
    return out;
  }
  std::unique_ptr<ScriptedServer> server_;
  std::shared_ptr<Client> client_;
};

TEST(RemoveDocumentTest, BodyAndAnswer) {
  EXPECT_EQ(generateRemoveMultiObjectsRequest({"a&b", "", "a&b"}),
            "<Delete><Quiet>true</Quiet><Object><Key>a&amp;b</Key></Object><Object><Key></Key></Object>"
            "<Object><Key>a&amp;b</Key></Object></Delete>");
  // Five entries, two of them errors; e2 has no Message, and nothing is reported for d1, d2 and
  // d3.
  io::BytesReader body(
      "<DeleteResult><Deleted><Key>d1</Key></Deleted><Error><Key>e1</Key><Code>AccessDenied</Code><Message>no"
      "</Message></Error><Deleted><Key>d2</Key></Deleted><Error><Key>e2</Key><Code>InternalError</Code></Error>"
      "<Deleted><Key>d3</Key><DeleteMarker>true</DeleteMarker></Deleted></DeleteResult>");
  std::vector<RemoveObjectError> got;
  processRemoveMultiObjectsResponse(body, [&](RemoveObjectError r) {
    got.push_back(std::move(r));
    return true;
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ObjectName, "e1");
  EXPECT_EQ(ToErrorResponse(got[0].Err).Code, "AccessDenied");
  EXPECT_EQ(ToErrorResponse(got[0].Err).Message, "no");
  EXPECT_EQ(ToErrorResponse(got[0].Err).StatusCode, 0);
  EXPECT_EQ(got[1].ObjectName, "e2");
  EXPECT_EQ(ToErrorResponse(got[1].Err).Code, "InternalError");
}

TEST_F(RemoveTest, BatchesOfAThousand) {
  // Names fed and the expected size of each request. Exactly 1000 names must not cause a trailing
  // empty request, and 0 names cause no request at all.
  struct Case {
    int names;
    std::vector<size_t> batches;
  } cases[] = {{2500, {1000, 1000, 500}}, {1000, {1000}}, {0, {}}, {1, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    server_->Reset();
    EXPECT_TRUE(Remove(c.names).empty());
    auto reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), c.batches.size());
    for (size_t i = 0; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].method, "POST");
      // The delete parameter has an empty value and is still written with its equals sign.
      EXPECT_EQ(reqs[i].target, "/varlods1/?delete=");
      EXPECT_EQ(Count(reqs[i].body, "<Object>"), c.batches[i]);
      // Recomputed from the received body, which shows that the digest covers the bytes actually
      // sent.
      EXPECT_EQ(reqs[i].Header("Content-Md5"), sumMD5Base64(reqs[i].body));
      EXPECT_EQ(reqs[i].body.rfind("<Delete><Quiet>true</Quiet><Object><Key>obj-", 0), 0u);
    }
  }
}

TEST_F(RemoveTest, ReportsOfServerErrorsAndRefusedBatches) {
  // The Deleted entry between the two errors must not show up among the reports.
  server_->Push(DeleteResult("<Error><Key>obj-3</Key><Code>AccessDenied</Code><Message>Access Denied.</Message>"
                             "</Error><Deleted><Key>obj-1</Key></Deleted><Error><Key>obj-7</Key><Code>"
                             "InternalError</Code><Message>We encountered an internal error.</Message></Error>"));
  std::vector<RemoveObjectError> got = Remove(10);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ObjectName, "obj-3");
  EXPECT_EQ(ToErrorResponse(got[0].Err).Code, "AccessDenied");
  EXPECT_EQ(got[1].ObjectName, "obj-7");

  // A refused batch gives one report without a name; the next batch still goes.
  server_->Reset();
  server_->Push(ErrorAnswer(403, "AccessDenied"));
  // 1500 names make two requests: the first 1000 meet the 403, the other 500 get the default
  // answer.
  got = Remove(1500);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ObjectName, "");
  EXPECT_EQ(ToErrorResponse(got[0].Err).Code, "AccessDenied");
  EXPECT_EQ(ToErrorResponse(got[0].Err).StatusCode, 403);
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(RemoveTest, APipelineErrorReportsEveryNameOfTheBatch) {
  // The fake transport fails the first request with an error in place of a response and answers
  // later ones with an empty result.
  auto fake = std::make_shared<FakeTransport>();
  FakeAnswer broken;
  broken.err = Error::New("connection could not be opened");
  fake->Push(broken);
  FakeAnswer removed;
  removed.body = "<DeleteResult></DeleteResult>";
  fake->SetDefault(removed);
  std::shared_ptr<Client> c = CannedClient(fake);
  ASSERT_NE(c, nullptr);
  auto ch = std::make_shared<Channel<std::string>>(0);
  // 1003 names split into 1000 and 3, so the error of the first batch can be told from the success
  // of the second.
  NameFeeder feed(ch, 1003);
  std::vector<RemoveObjectError> got = c->RemoveObjects(kBucket, ch).Drain();
  ASSERT_EQ(got.size(), 1000u);  // the second batch succeeds
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ObjectName, "obj-" + std::to_string(i));
    EXPECT_EQ(got[i].Err.Message(), "connection could not be opened");
  }
  EXPECT_EQ(fake->Requests().size(), 2u);
}

TEST_F(RemoveTest, BadArgumentsGiveOneReport) {
  // The empty bucket name is refused before the names are read; the Close in Remove then releases
  // the feeder.
  std::vector<RemoveObjectError> got = Remove(3, "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Err.Message(), "Bucket name cannot be empty");
  got = client_->RemoveObjects(kBucket, nullptr).Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(ToErrorResponse(got[0].Err).Code, "InvalidArgument");
  EXPECT_EQ(ToErrorResponse(got[0].Err).Message, "Objects channel cannot be nil");
  // The 400 is set by the client: the request count below shows that nothing was sent for this
  // call.
  EXPECT_EQ(ToErrorResponse(got[0].Err).StatusCode, 400);
  // Relaxed bucket names are accepted by the batch removal.
  EXPECT_TRUE(Remove(1, "Varlo_ds:1").empty());
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(RemoveTest, DroppingTheReportsStopsTheProducer) {
  auto ch = std::make_shared<Channel<std::string>>(0);
  {
    // The stream lives in an inner block so that its destructor runs while the channel is still
    // open.
    Stream<RemoveObjectError> reports = client_->RemoveObjects(kBucket, ch);
    ASSERT_TRUE(ch->Send("obj-0"));  // taken by the producer, which then waits for more
  }  // dropped while the producer waits for the next name: it must end and be joined
  // Stopping leaves the caller's channel open, and the one name already gathered is dropped
  // without a request.
  EXPECT_FALSE(ch->closed());
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(RemoveTest, SingleRemovals) {
  ScriptedAnswer noContent;
  noContent.status = 204;
  server_->Push(noContent);
  EXPECT_FALSE(client_->RemoveObject(kBucket, "a/b"));
  server_->Push(ScriptedAnswer{});  // 200 is not the answer of a removal
  EXPECT_TRUE(client_->RemoveObject(kBucket, "a/b"));
  EXPECT_EQ(client_->RemoveObject(kBucket, "").Message(), "Object name cannot be empty");
  server_->Push(noContent);
  EXPECT_FALSE(client_->RemoveObjectWithContext(context::Background().WithMetadata({{"X-Varlo-User", "u1"}}),
                                                kBucket, "c"));
  auto reqs = server_->Requests();
  // Four calls but three requests, because the empty object name is refused before anything is
  // sent.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "DELETE");
  EXPECT_EQ(reqs[0].target, "/varlods1/a/b");
  EXPECT_EQ(reqs[2].Header("X-Varlo-User"), "u1");
}

TEST_F(RemoveTest, RemoveBucketForgetsItsLocationOnlyOnSuccess) {
  // A client without a region looks bucket locations up.
  auto creds = credentials::NewStaticV4("VARLOACCESSKEY", "varlo-secret-key", "");
  Result<std::shared_ptr<Client>> c = privateNew(server_->Endpoint(), creds, false, "", BucketLookupPath);
  ASSERT_TRUE(c.ok());
  (*c)->bucketLocCache().Set(kBucket, "eu-west-1");
  // A failed removal must leave the location cached; the second, successful one must drop it.
  server_->Push(ErrorAnswer(409, "BucketNotEmpty"));
  EXPECT_EQ(ToErrorResponse((*c)->RemoveBucket(kBucket)).Code, "BucketNotEmpty");
  EXPECT_TRUE((*c)->bucketLocCache().Get(kBucket).second);
  ScriptedAnswer noContent;
  noContent.status = 204;
  server_->Push(noContent);
  EXPECT_FALSE((*c)->RemoveBucket(kBucket));
  EXPECT_FALSE((*c)->bucketLocCache().Get(kBucket).second);
  auto reqs = server_->Requests();
  // Two requests in all: the seeded location spares the client a lookup.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].target, "/varlods1/");
}

TEST_F(RemoveTest, AbortAnswers) {
  ScriptedAnswer noContent;
  noContent.status = 204;
  server_->Push(noContent);
  EXPECT_FALSE(client_->abortMultipartUpload(context::Background(), kBucket, "o", "u1"));
  ScriptedAnswer missing;
  // This 404 has no body set, so code and message come from the client, and the two ids from the
  // headers.
  missing.status = 404;
  missing.headers = {{"x-amz-request-id", "req-9"}, {"x-amz-id-2", "host-9"}};
  server_->Push(missing);
  Error e = client_->abortMultipartUpload(context::Background(), kBucket, "o", "u2");
  ErrorResponse r = ToErrorResponse(e);
  EXPECT_EQ(r.Code, "NoSuchUpload");
  EXPECT_EQ(r.Message, "The specified multipart upload does not exist.");
  EXPECT_EQ(r.RequestID, "req-9");
  EXPECT_EQ(r.HostID, "host-9");
  EXPECT_EQ(r.Key, "o");
  // The client builds this error itself and sets no status, unlike the 403 below, which is
  // converted from the response.
  EXPECT_EQ(r.StatusCode, 0);
  server_->Push(ErrorAnswer(403, "AccessDenied"));
  EXPECT_EQ(ToErrorResponse(client_->abortMultipartUpload(context::Background(), kBucket, "o", "u3")).StatusCode,
            403);
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "DELETE");
  EXPECT_EQ(reqs[0].target, "/varlods1/o?uploadId=u1");
}

TEST_F(RemoveTest, RemoveIncompleteUploadAbortsOnlyTheExactKey) {
  ScriptedAnswer uploads;
  uploads.headers = {{"Content-Type", "application/xml"}};
  uploads.body = "<ListMultipartUploadsResult><IsTruncated>false</IsTruncated><Upload><Key>a</Key><UploadId>u1"
                 "</UploadId></Upload><Upload><Key>ab</Key><UploadId>u2</UploadId></Upload><Upload><Key>a</Key>"
                 "<UploadId>u3</UploadId></Upload></ListMultipartUploadsResult>";
  ScriptedAnswer noContent;
  noContent.status = 204;
  // Pushed in the order of use: the listing first, then an answer for each of the two aborts.
  server_->Push(uploads);
  server_->Push(noContent);
  server_->Push(noContent);
  EXPECT_FALSE(client_->RemoveIncompleteUpload(kBucket, "a"));
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // Uploads u1 and u3 belong to key a and are aborted in listing order; u2 belongs to ab, which
  // merely shares the prefix.
  EXPECT_EQ(reqs[1].target, "/varlods1/a?uploadId=u1");
  EXPECT_EQ(reqs[2].target, "/varlods1/a?uploadId=u3");

  server_->Reset();
  uploads.body = "<ListMultipartUploadsResult><IsTruncated>false</IsTruncated></ListMultipartUploadsResult>";
  server_->Push(uploads);
  EXPECT_FALSE(client_->RemoveIncompleteUpload(kBucket, "a"));
  EXPECT_EQ(server_->Requests().size(), 1u);  // none: no abort
}

}  // namespace
}  // namespace dorvu::s3
