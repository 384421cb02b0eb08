// JSON and enum text forms of the activity-stream records.
#include <gtest/gtest.h>

#include "common/proto/activity/activitystream.pb.h"
#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_writer.h"

namespace {

using dorvu::protoutil::EnumText;

TEST(ActivityText, EnumTextIsTheNameOrTheDigits) {
  EXPECT_EQ(EnumText(static_cast<activity::ObjectType>(56)), "Dorvi");
  EXPECT_EQ(EnumText(static_cast<activity::ObjectType>(58)), "58");
  EXPECT_EQ(EnumText(static_cast<activity::ObjectType>(47)), "Link");
  EXPECT_EQ(EnumText(activity::USER_ID), "USER_ID");
  EXPECT_EQ(EnumText(activity::SUBJECT), "SUBJECT");
  EXPECT_EQ(EnumText(static_cast<activity::OwnerType>(2)), "2");
}

TEST(ActivityText, ContextAndTypeHaveTheirAtNamesInTheProtobufMapping) {
  activity::Object o;
  o.set_jsonldcontext("https://www.w3.org/ns/activitystreams");
  EXPECT_EQ(*dorvu::protoutil::ProtoJson(o), R"({"@context":"https://www.w3.org/ns/activitystreams"})");
  activity::PostActivityEvent ev;
  ev.set_jsontype("t");
  ev.set_ownerid("u1");
  EXPECT_EQ(*dorvu::protoutil::ProtoJson(ev), R"({"@type":"t","OwnerId":"u1"})");
  // The plain reflected form keeps the field names.
  EXPECT_EQ(dorvu::protoutil::PlainJson(ev), R"({"jsonType":"t","OwnerId":"u1"})");
}

}  // namespace
