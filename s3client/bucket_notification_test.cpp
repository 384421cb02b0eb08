#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/utils/context/metadata.h"
#include "s3client/notification_listener.h"
#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using fixtures::ScriptedServer;
using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kGuard = 20s;

// One listen stream that the server ends after its lines.
ScriptedAnswer Stream(std::string body) {
  ScriptedAnswer a = BodyAnswer(std::move(body));
  a.close_after = true;
  return a;
}

std::string Line(const std::string& key) {
  return "{\"Records\":[{\"eventName\":\"s3:ObjectCreated:Put\",\"s3\":{\"object\":{\"key\":\"" + key + "\"}}}]}\n";
}

// Passes every exchange on and keeps the time each one started.
class Timing final : public RoundTripper {
 public:
  explicit Timing(std::shared_ptr<RoundTripper> next) : next_(std::move(next)) {}
  Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req, WireTrace* t) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      starts_.push_back(Clock::now());
    }
    return next_->RoundTrip(ctx, req, t);
  }
  std::vector<Clock::time_point> starts() {
    std::lock_guard<std::mutex> l(mu_);
    return starts_;
  }

 private:
  std::shared_ptr<RoundTripper> next_;
  std::mutex mu_;
  std::vector<Clock::time_point> starts_;
};

std::string KeyOf(const NotificationInfo& info) {
  return info.Records.empty() ? "" : info.Records[0].S3.Object.Key;
}

// Expects the listener's queue to close within a second of `since`.
void ExpectClosedWithinASecond(NotificationListener& l, Clock::time_point since) {
  NotificationInfo info;
  EXPECT_EQ(l.NextFor(kGuard, &info), NotificationListener::Got::kClosed);
  EXPECT_LT(Clock::now() - since, 1s);
}

// Takes the next message, failing the test when none comes within the guard.
NotificationInfo Take(NotificationListener& l) {
  NotificationInfo info;
  EXPECT_EQ(l.NextFor(kGuard, &info), NotificationListener::Got::kMessage);
  return info;
}

TEST(BucketNotificationTest, GetSetAndRemoveAll) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  const std::string empty = "<NotificationConfiguration></NotificationConfiguration>";
  ASSERT_FALSE(c->RemoveAllBucketNotification(kBucket));
  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].target, "/varlods1/?notification=");
  EXPECT_EQ(reqs[0].body, empty);
  EXPECT_EQ(reqs[0].Header("Content-Md5"), sumMD5Base64(empty));
  EXPECT_EQ(reqs[0].Header("X-Amz-Content-Sha256"), sum256Hex(empty));

  server->Reset();
  ScriptedAnswer doc;
  doc.body = "<NotificationConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><QueueConfiguration>"
             "<Id>1</Id><Event>s3:ObjectCreated:*</Event><Queue>arn:varlo:sqs::1:webhook</Queue>"
             "</QueueConfiguration></NotificationConfiguration>";
  server->Push(doc);
  Result<BucketNotification> got = c->GetBucketNotification(kBucket);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_EQ(got->QueueConfigs.size(), 1u);
  EXPECT_EQ(got->QueueConfigs[0].Queue, "arn:varlo:sqs::1:webhook");
  EXPECT_EQ(server->Requests().at(0).Header("X-Amz-Content-Sha256"), emptySHA256Hex);

  server->Push(ErrorAnswer(404, "NoSuchBucket"));
  got = c->GetBucketNotification(kBucket);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(ToErrorResponse(got.error()).Code, "NoSuchBucket");

  ScriptedAnswer notDoc;
  notDoc.body = "<Other/>";
  server->Push(notDoc);
  EXPECT_FALSE(c->GetBucketNotification(kBucket).ok());

  server->Push(ErrorAnswer(403, "AccessDenied"));
  EXPECT_EQ(ToErrorResponse(c->SetBucketNotification(kBucket, BucketNotification())).Code, "AccessDenied");
}

// Two messages from two JSON lines; the blank and the broken line carry
// none; the query holds prefix and suffix even when empty, no events key.
TEST(NotificationListenerTest, DeliversEachJsonLine) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  server->Push(Stream(Line("a") + "\r\n" + "  \n" + "{\"Records\":[\n" + Line("b")));
  ScriptedAnswer idle;
  idle.delay_ms = 120000;
  server->SetDefault(idle);
  auto l = c->ListenBucketNotification(kBucket, "", "", {});
  EXPECT_EQ(KeyOf(Take(*l)), "a");
  EXPECT_EQ(KeyOf(Take(*l)), "b");
  ASSERT_TRUE(server->WaitForRequests(2, kGuard));  // reconnected, now idle
  EXPECT_EQ(server->Requests()[0].target, "/varlods1/?prefix=&suffix=");
  NotificationInfo none;
  EXPECT_EQ(l->NextFor(50ms, &none), NotificationListener::Got::kTimeout);

  // Stopped while its request waits for an answer: ends within a second.
  auto before = Clock::now();
  l->Stop();
  ExpectClosedWithinASecond(*l, before);
}

// An over-long line ends that stream (what follows it there is not read) and
// the listener reconnects; so does a stream the server closes. Every
// reconnection carries the caller's metadata, and the gaps stay within the
// timer's bounds.
TEST(NotificationListenerTest, ReconnectsWithMetadataWithinTheTimersBounds) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  auto timing = std::make_shared<Timing>(c->snapshot().transport);
  c->SetCustomTransport(timing);
  server->Push(Stream(Line("a") + std::string(70000, ' ') + "\n" + Line("lost")));
  server->Push(Stream(Line("b")));
  server->Push(Stream(Line("c")));
  ScriptedAnswer idle;
  idle.delay_ms = 120000;
  server->SetDefault(idle);
  context::Context ctx = context::WithUserNameMetadata(
      context::WithMetadata(context::Background(), {{"x-varlo-trace", "t-1"}, {"bad name", "v"}}), "alice");
  auto l = c->ListenBucketNotificationWithContext(ctx, kBucket, "photos/", ".jpg",
                                                  {"s3:ObjectCreated:*", "s3:ObjectRemoved:*"});
  EXPECT_EQ(KeyOf(Take(*l)), "a");
  EXPECT_EQ(KeyOf(Take(*l)), "b");
  EXPECT_EQ(KeyOf(Take(*l)), "c");
  ASSERT_TRUE(server->WaitForRequests(4, kGuard));
  auto reqs = server->Requests();
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reqs[i].target,
              "/varlods1/?events=s3%3AObjectCreated%3A%2A&events=s3%3AObjectRemoved%3A%2A&prefix=photos%2F&"
              "suffix=.jpg");
    EXPECT_EQ(reqs[i].Header("X-Varlo-Trace"), "t-1");
    EXPECT_EQ(reqs[i].Header("X-Varlo-User"), "alice");
    EXPECT_FALSE(reqs[i].HasHeader("bad name"));
  }
  auto starts = timing->starts();
  ASSERT_GE(starts.size(), 4u);
  // The wait after attempt n is at most min(30 s, 2^n s); one extra second
  // covers the exchange itself.
  for (size_t i = 1; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_LE(starts[i] - starts[i - 1], std::chrono::seconds(1 << i) + 1s);
  }
}

TEST(NotificationListenerTest, EndsWithOneErrorMessage) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  server->Push(ErrorAnswer(403, "AccessDenied"));
  auto l = c->ListenBucketNotification(kBucket, "", "", {});
  NotificationInfo info = Take(*l);
  EXPECT_EQ(ToErrorResponse(info.Err).Code, "AccessDenied");
  EXPECT_EQ(l->NextFor(kGuard, &info), NotificationListener::Got::kClosed);

  // A refused name and a refused endpoint send nothing.
  server->Reset();
  l = c->ListenBucketNotification("a", "", "", {});
  EXPECT_TRUE(Take(*l).Err);
  EXPECT_EQ(l->NextFor(kGuard, &info), NotificationListener::Got::kClosed);
  EXPECT_TRUE(server->Requests().empty());

  Result<std::shared_ptr<Client>> amazon =
      NewV4("s3.amazonaws.com", "VARLOACCESSKEY", "varlo-secret-key", true);
  ASSERT_TRUE(amazon.ok());
  l = (*amazon)->ListenBucketNotification(kBucket, "", "", {});
  info = Take(*l);
  ErrorResponse r = ToErrorResponse(info.Err);
  EXPECT_EQ(r.StatusCode, 501);
  EXPECT_EQ(r.Code, "APINotSupported");
  EXPECT_EQ(l->NextFor(kGuard, &info), NotificationListener::Got::kClosed);
}

// Stop and the caller's cancel each end the listener within a second, in
// each place where it may wait: for an answer, on an open stream that sends
// nothing, and before it reconnects.
TEST(NotificationListenerTest, StopsWithinASecondWhereverItWaits) {
  ScriptedAnswer unanswered;
  unanswered.delay_ms = 120000;
  ScriptedAnswer idle = BodyAnswer(Line("a"));
  idle.chunked = true;
  idle.cut_after = static_cast<long>(idle.body.size());
  idle.hold_ms = 120000;
  struct Row {
    const char* name;
    ScriptedAnswer answer;
    size_t requests;  // seen before it is stopped
    const char* key;  // of the message it delivers first, or nullptr
  } rows[] = {
      {"waiting for an answer", unanswered, 1, nullptr},
      {"on an idle stream", idle, 1, "a"},
      {"waiting to reconnect", Stream(""), 2, nullptr},
  };
  for (const Row& r : rows) {
    for (bool byCancel : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (byCancel ? ", the caller's cancel" : ", Stop"));
      auto server = ScriptedServer::Start();
      ASSERT_NE(server, nullptr);
      auto c = ScriptedClient(*server);
      ASSERT_NE(c, nullptr);
      server->SetDefault(r.answer);
      auto [ctx, cancel] = context::Background().WithCancel();
      auto l = c->ListenBucketNotificationWithContext(ctx, kBucket, "", "", {});
      if (r.key != nullptr) {
        EXPECT_EQ(KeyOf(Take(*l)), r.key);
      }
      ASSERT_TRUE(server->WaitForRequests(r.requests, kGuard));
      auto before = Clock::now();
      if (byCancel) {
        cancel();
      } else {
        l->Stop();
      }
      ExpectClosedWithinASecond(*l, before);
      l.reset();
      EXPECT_LT(Clock::now() - before, 1s);
    }
  }
}

// The caller's cancel stops the listener, also while it waits to reconnect;
// a listener whose caller left never blocks on its last message.
TEST(NotificationListenerTest, CallerCancelAndDestructionStopIt) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  server->SetDefault(Stream(""));  // every stream ends at once: the listener keeps waiting to reconnect
  auto [ctx, cancel] = context::Background().WithCancel();
  auto l = c->ListenBucketNotificationWithContext(ctx, kBucket, "", "", {});
  ASSERT_TRUE(server->WaitForRequests(2, kGuard));
  auto before = Clock::now();
  cancel();
  ExpectClosedWithinASecond(*l, before);

  // Destroyed with a message waiting in the slot and an error to follow.
  server->Reset();
  server->Push(Stream(Line("a") + Line("b")));
  server->SetDefault(ErrorAnswer(403, "AccessDenied"));
  l = c->ListenBucketNotification(kBucket, "", "", {});
  ASSERT_TRUE(server->WaitForRequests(1, kGuard));
  l.reset();  // joins
}

}  // namespace
}  // namespace dorvu::s3
