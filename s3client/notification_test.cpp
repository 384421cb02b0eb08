/*
 * Checks bucket notifications without a server: targets are compared for conflicts, a
 * configuration is written as XML and read back, and single JSON lines are turned into messages.
 * The conflict, removal and XML tests build their entries through Config, add them to a fresh
 * BucketNotification and look at its lists. The line tests hand text straight to
 * decodeNotificationLine and inspect either the records or the refusal. The tests share nothing
 * but constants, so their order does not matter.
 */
#include "s3client/notification.h"

#include <gtest/gtest.h>

#include "s3client/pkg/io/io.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

const Arn kTopic = NewArn("aws", "sns", "us-east-1", "444455556666", "varlods1-events");
// The empty region stays as an empty part of the text, "arn:varlo:sqs::1:webhook", which lets the
// XML test cover a target with a gap in the middle.
const Arn kQueue = NewArn("varlo", "sqs", "", "1", "webhook");

// The filter pointer is moved in, not its contents copied, so two configurations given the same
// pointer hold the same Filter object. The conflict rows depend on that identity.
NotificationConfig Config(const Arn& arn, std::vector<std::string> events, std::shared_ptr<Filter> filter = nullptr) {
  NotificationConfig c;
  c.Arn = arn;
  c.AddEvents(events);
  c.Filter = std::move(filter);
  return c;
}

TEST(NotificationConfigTest, ArnText) {
  EXPECT_EQ(kTopic.String(), "arn:aws:sns:us-east-1:444455556666:varlods1-events");
  // Five separators remain when every part is empty, so the text keeps its shape and can still be
  // compared.
  EXPECT_EQ(Arn().String(), "arn:::::");
}

// The conflict rule: same target text, the same filter object (or none on
// both sides) and a shared event type.
TEST(NotificationConfigTest, AddTopicConflicts) {
  auto shared = std::make_shared<Filter>();
  shared->S3Key.FilterRules = {{"prefix", "photos/"}};
  // Copying the Filter gives equal rules at another address. The row that uses it shows that
  // filters are compared by object and not by content.
  auto equal = std::make_shared<Filter>(*shared);
  struct Row {
    const char* name;
    NotificationConfig held, added;
    bool want;
  } rows[] = {
      {"no filters, shared event", Config(kTopic, {"s3:ObjectCreated:*"}),
       Config(kTopic, {"s3:ObjectRemoved:*", "s3:ObjectCreated:*"}), false},
      {"no filters, no shared event", Config(kTopic, {"s3:ObjectAccessed:*"}),
       Config(kTopic, {"s3:ObjectRemoved:*", "s3:ObjectCreated:*"}), true},
      {"the same filter object, shared event", Config(kTopic, {"s3:ObjectCreated:*"}, shared),
       Config(kTopic, {"s3:ObjectCreated:*"}, shared), false},
      {"an equal filter in another object", Config(kTopic, {"s3:ObjectCreated:*"}, shared),
       Config(kTopic, {"s3:ObjectCreated:*"}, equal), true},
      {"filter on one side only", Config(kTopic, {"s3:ObjectCreated:*"}, shared),
       Config(kTopic, {"s3:ObjectCreated:*"}), true},
      {"another target", Config(kTopic, {"s3:ObjectCreated:*"}), Config(kQueue, {"s3:ObjectCreated:*"}), true},
  };
  // Each row starts from an empty configuration, so the first add must succeed and only the second
  // is judged. In the first row one shared event out of two is enough for a refusal.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BucketNotification n;
    ASSERT_TRUE(n.AddTopic(r.held));
    EXPECT_EQ(n.AddTopic(r.added), r.want);
    // A refused add must leave the list as it was: one entry, still with the target and the events
    // of the first add. An accepted one is appended after it.
    ASSERT_EQ(n.TopicConfigs.size(), r.want ? 2u : 1u);
    EXPECT_EQ(n.TopicConfigs[0].Topic, r.held.Arn.String());
    EXPECT_EQ(n.TopicConfigs[0].Events, r.held.Events);
  }
}

// Four calls leave two rules. The second call for a name overwrites the value in the slot the
// first one took, so the suffix rule stays ahead of the prefix rule although ".png" was set last.
TEST(NotificationConfigTest, FiltersReplaceInPlace) {
  NotificationConfig c;
  c.AddFilterSuffix(".jpg");
  c.AddFilterPrefix("a/");
  c.AddFilterPrefix("b/");
  c.AddFilterSuffix(".png");
  ASSERT_NE(c.Filter, nullptr);
  EXPECT_EQ(c.Filter->S3Key.FilterRules, (std::vector<FilterRule>{{"suffix", ".png"}, {"prefix", "b/"}}));
}

TEST(NotificationConfigTest, RemoveByArnTakesEveryEntryOfTheTarget) {
  BucketNotification n;
  ASSERT_TRUE(n.AddQueue(Config(kQueue, {"s3:ObjectCreated:*"})));
  ASSERT_TRUE(n.AddQueue(Config(kQueue, {"s3:ObjectRemoved:*"})));
  ASSERT_TRUE(n.AddQueue(Config(kTopic, {"s3:ObjectRemoved:*"})));
  // Only the target text is filled in here, so removal has to match on the text. A comparison of
  // Arn parts would miss this entry.
  QueueConfig read;  // as read from a server: no Arn parts
  read.Queue = kQueue.String();
  n.QueueConfigs.push_back(read);
  n.RemoveQueueByArn(kQueue);
  // Three of the four entries name kQueue, two of them added and one pushed directly. The one left
  // is the entry for kTopic.
  ASSERT_EQ(n.QueueConfigs.size(), 1u);
  EXPECT_EQ(n.QueueConfigs[0].Queue, kTopic.String());
  // The remaining queue entry carries this very target, so a removal that looked beyond the topic
  // list would empty the queue list too.
  n.RemoveTopicByArn(kTopic);  // other lists are left alone
  EXPECT_EQ(n.QueueConfigs.size(), 1u);
}

TEST(NotificationConfigTest, DocumentRoundTrip) {
  EXPECT_EQ(BucketNotification().MarshalXML(), "<NotificationConfiguration></NotificationConfiguration>");
  BucketNotification n;
  NotificationConfig lambda = Config(kQueue, {"s3:ObjectCreated:Put"});
  lambda.ID = "id<1>";
  // An empty prefix still makes a rule. It has to appear as an empty Value element and come back
  // as a rule with an empty value, not vanish.
  lambda.AddFilterPrefix("");
  ASSERT_TRUE(n.AddLambda(lambda));
  ASSERT_TRUE(n.AddTopic(Config(kTopic, {"a", "b"})));
  const std::string xml = n.MarshalXML();
  // The text is compared whole, so the order of elements within an entry is fixed as well: Id,
  // events, filter, then the target. The topic entry has no ID and no filter, and neither element
  // is written for it.
  EXPECT_EQ(xml,
            "<NotificationConfiguration><CloudFunctionConfiguration><Id>id&lt;1&gt;</Id>"
            "<Event>s3:ObjectCreated:Put</Event><Filter><S3Key><FilterRule><Name>prefix</Name><Value></Value>"
            "</FilterRule></S3Key></Filter><CloudFunction>arn:varlo:sqs::1:webhook</CloudFunction>"
            "</CloudFunctionConfiguration><TopicConfiguration><Event>a</Event><Event>b</Event>"
            "<Topic>arn:aws:sns:us-east-1:444455556666:varlods1-events</Topic></TopicConfiguration>"
            "</NotificationConfiguration>");
  // The root tags are cut off, 27 characters for the opening one and 28 for the closing one, and
  // the same content is wrapped in a root with a namespace prefix. The reader must accept that
  // root and pass over the unknown element.
  io::BytesReader body("<?xml version=\"1.0\"?><s:NotificationConfiguration xmlns:s=\"urn:x\">" +
                       xml.substr(27, xml.size() - 27 - 28) + "<Unknown/></s:NotificationConfiguration>");
  BucketNotification back;
  ASSERT_FALSE(xmlDecoder(body, back));
  ASSERT_EQ(back.LambdaConfigs.size(), 1u);
  EXPECT_EQ(back.LambdaConfigs[0].ID, "id<1>");
  EXPECT_EQ(back.LambdaConfigs[0].Lambda, "arn:varlo:sqs::1:webhook");
  ASSERT_NE(back.LambdaConfigs[0].Filter, nullptr);
  EXPECT_EQ(back.LambdaConfigs[0].Filter->S3Key.FilterRules, (std::vector<FilterRule>{{"prefix", ""}}));
  ASSERT_EQ(back.TopicConfigs.size(), 1u);
  EXPECT_EQ(back.TopicConfigs[0].Events, (std::vector<std::string>{"a", "b"}));
  // A missing Filter element leaves the pointer null; it does not produce an empty filter object.
  EXPECT_EQ(back.TopicConfigs[0].Filter, nullptr);

  // Well-formed XML with another root element is refused.
  io::BytesReader wrong("<Configuration/>");
  EXPECT_TRUE(xmlDecoder(wrong, back));
}

// A false in the message column means the line must give an error. Missing or null records count
// as an empty message, while blank lines, cut-off JSON and values of the wrong type are refused,
// such as a size of "12" or 1.5. An Err of null is accepted, but a text there is not.
TEST(NotificationLineTest, Table) {
  struct Row {
    const char* line;
    bool message;
    size_t records;
  } rows[] = {
      {"{}", true, 0},
      {"null", true, 0},
      {"{\"Records\":null}", true, 0},
      {"{\"records\":[{}, {}]}", true, 2},
      {"{\"Records\":[{\"eventName\":\"s3:ObjectCreated:Put\"}],\"Err\":null}", true, 1},
      {"", false, 0},
      {"   ", false, 0},
      {"{\"Records\":[", false, 0},
      {"[1]", false, 0},
      {"{\"Records\":[{\"eventName\":5}]}", false, 0},
      {"{\"Records\":[{\"s3\":{\"object\":{\"size\":\"12\"}}}]}", false, 0},
      {"{\"Records\":[{\"s3\":{\"object\":{\"size\":1.5}}}]}", false, 0},
      {"{\"Err\":\"boom\"}", false, 0},
      {"{\"Records\":[{\"requestParameters\":{\"a\":1}}]}", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    Result<NotificationInfo> got = decodeNotificationLine(r.line);
    // This must be fatal, because the lines below read the message only when there is one.
    ASSERT_EQ(got.ok(), r.message);
    if (got.ok()) {
      EXPECT_EQ(got->Records.size(), r.records);
      EXPECT_FALSE(got->Err);
    }
  }
}

// EVENTVERSION differs in case from the name used for writing, the time is no valid date, and
// "extra" is unknown; none of them may spoil the line. The key stays percent-encoded as received.
TEST(NotificationLineTest, EveryMemberInAnyLetterCase) {
  Result<NotificationInfo> got = decodeNotificationLine(
      R"({"Records":[{"EVENTVERSION":"2.0","eventSource":"varlo:s3","awsRegion":"r1","eventTime":"not a time",)"
      R"("eventName":"s3:ObjectCreated:Put","userIdentity":{"principalId":"alice"},)"
      R"("requestParameters":{"sourceIPAddress":"127.0.0.1"},"responseElements":{"x-amz-request-id":"r"},)"
      R"("s3":{"s3SchemaVersion":"1.0","configurationId":"c","bucket":{"name":"varlods1",)"
      R"("ownerIdentity":{"principalId":"o"},"arn":"arn:aws:s3:::varlods1"},"object":{"key":"a%2Fb",)"
      R"("size":9007199254740993,"eTag":"e1","versionId":"v1","sequencer":"s1"}},)"
      R"("source":{"host":"h","port":"80","userAgent":"dorvu-ctl"},"extra":{"ignored":[1]}}]})");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_EQ(got->Records.size(), 1u);
  const NotificationEvent& e = got->Records[0];
  EXPECT_EQ(e.EventVersion, "2.0");
  EXPECT_EQ(e.EventSource, "varlo:s3");
  EXPECT_EQ(e.AwsRegion, "r1");
  EXPECT_EQ(e.EventTime, "not a time");
  EXPECT_EQ(e.EventName, "s3:ObjectCreated:Put");
  EXPECT_EQ(e.UserIdentity.PrincipalID, "alice");
  EXPECT_EQ(e.RequestParameters.at("sourceIPAddress"), "127.0.0.1");
  EXPECT_EQ(e.ResponseElements.at("x-amz-request-id"), "r");
  EXPECT_EQ(e.S3.SchemaVersion, "1.0");
  EXPECT_EQ(e.S3.ConfigurationID, "c");
  EXPECT_EQ(e.S3.Bucket.Name, "varlods1");
  EXPECT_EQ(e.S3.Bucket.OwnerIdentity.PrincipalID, "o");
  EXPECT_EQ(e.S3.Bucket.ARN, "arn:aws:s3:::varlods1");
  EXPECT_EQ(e.S3.Object.Key, "a%2Fb");
  // This is 2^53 + 1, which a double cannot hold: read through one, it would become
  // 9007199254740992.
  EXPECT_EQ(e.S3.Object.Size, 9007199254740993);
  EXPECT_EQ(e.S3.Object.ETag, "e1");
  EXPECT_EQ(e.S3.Object.VersionID, "v1");
  EXPECT_EQ(e.S3.Object.Sequencer, "s1");
  EXPECT_EQ(e.Source.Host, "h");
  EXPECT_EQ(e.Source.Port, "80");
  EXPECT_EQ(e.Source.UserAgent, "dorvu-ctl");

  // Written back, it reads the same.
  Result<NotificationInfo> again = decodeNotificationLine("{\"Records\":[" + e.MarshalJSON() + "]}");
  ASSERT_TRUE(again.ok()) << again.error().Message();
  ASSERT_EQ(again->Records.size(), 1u);
  EXPECT_EQ(again->Records[0].MarshalJSON(), e.MarshalJSON());
  // Equal texts alone would not reveal a size rounded while writing, since both sides would then
  // show the same rounded number. Comparing the values does.
  EXPECT_EQ(again->Records[0].S3.Object.Size, e.S3.Object.Size);
  EXPECT_EQ(again->Records[0].RequestParameters, e.RequestParameters);
}

// The object's size, tag and version are left out when empty; every other
// member is written.
TEST(NotificationLineTest, WritingLeavesOutEmptyObjectFields) {
  NotificationEvent e;
  e.S3.Object.Key = "k";
  // Members come out in alphabetical order at each level, and empty maps are written as {} rather
  // than null.
  EXPECT_EQ(e.MarshalJSON(),
            R"({"awsRegion":"","eventName":"","eventSource":"","eventTime":"","eventVersion":"",)"
            R"("requestParameters":{},"responseElements":{},"s3":{"bucket":{"arn":"","name":"",)"
            R"("ownerIdentity":{"principalId":""}},"configurationId":"","object":{"key":"k","sequencer":""},)"
            R"("s3SchemaVersion":""},"source":{"host":"","port":"","userAgent":""},)"
            R"("userIdentity":{"principalId":""}})");
  e.S3.Object.Size = 7;
  e.S3.Object.ETag = "e";
  e.S3.Object.VersionID = "v";
  // Once set, the three fields take their alphabetical places among the others instead of being
  // appended.
  EXPECT_NE(e.MarshalJSON().find(R"("object":{"eTag":"e","key":"k","sequencer":"","size":7,"versionId":"v"})"),
            std::string::npos)
      << e.MarshalJSON();
}

}  // namespace
}  // namespace dorvu::s3
