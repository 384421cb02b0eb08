#include "common/proto/activity/log_encoders.h"

#include <gtest/gtest.h>

#include "common/proto/testing/record_encoder.h"

namespace {

using dorvu::prototest::Record;

TEST(ActivityLog, SubscriptionMembersOnlyWhenSet) {
  struct Case {
    activity::Subscription sub;
    const char* want;
  };
  activity::Subscription full;
  full.set_userid("u1");
  full.set_objectid("n1");
  full.add_events("read");
  full.set_objecttype(activity::USER);
  activity::Subscription node;
  node.set_objecttype(activity::NODE);
  const Case cases[] = {
      {full, R"(ActivitySubscription={UserId="u1" ObjectId="n1" Events=["read"] ObjectType=1})"},
      {node, "ActivitySubscription={}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Record(activity::Zap(c.sub)), c.want);
}

TEST(ActivityLog, StreamRequestAndPostedEvent) {
  EXPECT_EQ(Record(activity::Zap(activity::StreamActivitiesRequest())),
            "StreamActivitiesRequest={UnreadCountOnly=false AsDigest=false}");
  activity::StreamActivitiesRequest req;
  req.set_context(activity::NODE_ID);  // not logged
  req.set_pointofview(activity::ACTOR);  // not logged
  req.set_boxname("inbox");
  req.set_language("fr");
  req.set_contextdata("n1");
  req.set_streamfilter("f");
  req.set_offset(10);
  req.set_limit(20);
  req.set_asdigest(true);
  EXPECT_EQ(Record(activity::Zap(req)),
            R"(StreamActivitiesRequest={BoxName="inbox" Language="fr" ContextData="n1" StreamFilter="f" Offset=10 )"
            R"(Limit=20 UnreadCountOnly=false AsDigest=true})");

  activity::PostActivityEvent ev;
  ev.set_jsontype("t");
  ev.set_ownertype(activity::USER);
  ev.set_ownerid("u1");
  ev.set_boxname("outbox");
  ev.mutable_activity()->set_id("never");
  EXPECT_EQ(Record(activity::Zap(ev)),
            R"(PostActivityEvent={BoxName="outbox" JsonType="t" OwnerId="u1" OwnerType=1})");
  EXPECT_EQ(Record(activity::Zap(activity::PostActivityEvent())), "PostActivityEvent={}");
}

}  // namespace
