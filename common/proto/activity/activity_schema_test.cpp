// The activity-stream schema as the wire contract: message indices, the
// out-of-order fields of Object, JSON names and enum tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/proto/activity/activitystream.pb.h"
#include "common/proto/testing/wire.h"

namespace {

using dorvu::prototest::DeclaredFieldList;
using dorvu::prototest::Hex;
using dorvu::prototest::Unspaced;

const google::protobuf::Descriptor* Find(const std::string& name) {
  return google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("activity." + name);
}

TEST(ActivitySchema, MessagesStandInTheirIndexOrder) {
  const std::vector<std::string> names = {
      "Object",           "PostActivityRequest",         "PostActivityResponse",        "PostActivityEvent",
      "StreamActivitiesRequest", "StreamActivitiesResponse", "Subscription",          "SubscribeRequest",
      "SubscribeResponse", "SearchSubscriptionsRequest", "SearchSubscriptionsResponse", "UnreadActivitiesRequest",
      "UnreadActivitiesResponse", "UserLastActivityRequest", "UserLastActivityResponse"};
  const auto* file = activity::Object::descriptor()->file();
  EXPECT_EQ(file->name(), "activitystream.proto");
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "google/protobuf/timestamp.proto");
  ASSERT_EQ(file->message_type_count(), static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(Find(names[i]), nullptr) << names[i];
    EXPECT_EQ(Find(names[i])->index(), static_cast<int>(i)) << names[i];
  }
}

TEST(ActivitySchema, FieldsInDeclaredOrderWithTheirNumbers) {
  // Object: 53 first, then 1..52, then 54..61.
  const auto* d = Find("Object");
  ASSERT_EQ(d->field_count(), 61);
  std::vector<int> numbers;
  for (int i = 0; i < d->field_count(); ++i) numbers.push_back(d->field(i)->number());
  std::vector<int> want = {53};
  for (int n = 1; n <= 61; ++n)
    if (n != 53) want.push_back(n);
  EXPECT_EQ(numbers, want);
  EXPECT_EQ(d->FindFieldByName("duration")->message_type()->full_name(), "google.protobuf.Timestamp");
  EXPECT_TRUE(d->FindFieldByName("items")->is_repeated());
  EXPECT_EQ(d->FindFieldByName("formerType")->enum_type()->full_name(), "activity.ObjectType");

  struct Case {
    const char* message;
    const char* fields;
  };
  const Case cases[] = {
      {"PostActivityRequest", "Object:1"},
      {"PostActivityResponse", ""},
      {"PostActivityEvent", "jsonType:1 OwnerType:2 OwnerId:3 BoxName:4 Activity:5"},
      {"StreamActivitiesRequest",
       "Context:1 ContextData:2 StreamFilter:3 BoxName:4 UnreadCountOnly:5 Offset:6 Limit:7 AsDigest:8 "
       "PointOfView:9 Language:10"},
      {"StreamActivitiesResponse", "activity:1"},
      {"Subscription", "UserId:1 ObjectType:2 ObjectId:3 Events:4"},
      {"SubscribeRequest", "Subscription:1"},
      {"SubscribeResponse", "Subscription:1"},
      {"SearchSubscriptionsRequest", "UserIds:1 ObjectTypes:2 ObjectIds:3"},
      {"SearchSubscriptionsResponse", "Subscription:1"},
      {"UnreadActivitiesRequest", "UserId:1"},
      {"UnreadActivitiesResponse", "number:1"},
      {"UserLastActivityRequest", "UserId:1 BoxName:2 ActivityId:3"},
      {"UserLastActivityResponse", "Success:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeclaredFieldList(std::string("activity.") + c.message), c.fields);
  EXPECT_EQ(Find("Subscription")->FindFieldByName("ObjectType")->enum_type()->full_name(), "activity.OwnerType");
}

TEST(ActivitySchema, JsonNamesAreTheFieldNamesButTwo) {
  const auto* file = activity::Object::descriptor()->file();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* d = file->message_type(i);
    for (int f = 0; f < d->field_count(); ++f) {
      const auto* field = d->field(f);
      std::string want = field->name();
      if (field->full_name() == "activity.Object.jsonLdContext") want = "@context";
      if (field->full_name() == "activity.PostActivityEvent.jsonType") want = "@type";
      EXPECT_EQ(field->json_name(), want) << field->full_name();
    }
  }
}

TEST(ActivitySchema, EnumTables) {
  const auto* ot = activity::ObjectType_descriptor();
  EXPECT_EQ(ot->index(), 0);
  ASSERT_EQ(ot->value_count(), 58);
  // Declared order: 0, 1, 47..52, 2..46, 53..57.
  std::vector<int> want = {0, 1, 47, 48, 49, 50, 51, 52};
  for (int n = 2; n <= 46; ++n) want.push_back(n);
  for (int n = 53; n <= 57; ++n) want.push_back(n);
  std::vector<int> numbers;
  for (int i = 0; i < ot->value_count(); ++i) numbers.push_back(ot->value(i)->number());
  EXPECT_EQ(numbers, want);
  struct Named {
    int number;
    const char* name;
  };
  for (auto [n, name] : {Named{0, "BaseObject"}, Named{47, "Link"}, Named{52, "OrderedCollectionPage"},
                         Named{2, "Application"}, Named{46, "View"}, Named{53, "Workspace"}, Named{54, "Digest"},
                         Named{55, "Folder"}, Named{56, "Dorvi"}, Named{57, "Share"}}) {
    ASSERT_NE(ot->FindValueByNumber(n), nullptr) << n;
    EXPECT_EQ(ot->FindValueByNumber(n)->name(), name);
  }
  auto names = [](const google::protobuf::EnumDescriptor* e) {
    std::string out;
    for (int i = 0; i < e->value_count(); ++i) out += e->value(i)->name() + ":" + std::to_string(e->value(i)->number()) + " ";
    return out;
  };
  EXPECT_EQ(activity::StreamContext_descriptor()->index(), 1);
  EXPECT_EQ(names(activity::StreamContext_descriptor()), "MYFEED:0 USER_ID:1 NODE_ID:2 ");
  EXPECT_EQ(activity::SummaryPointOfView_descriptor()->index(), 2);
  EXPECT_EQ(names(activity::SummaryPointOfView_descriptor()), "GENERIC:0 ACTOR:1 SUBJECT:2 ");
  EXPECT_EQ(activity::OwnerType_descriptor()->index(), 3);
  EXPECT_EQ(names(activity::OwnerType_descriptor()), "NODE:0 USER:1 ");
}

TEST(ActivityWire, ContextOnlyObjectWritesFieldFiftyThree) {
  activity::Object o;
  o.set_jsonldcontext("c");
  EXPECT_EQ(Hex(o.SerializeAsString()), Unspaced("aa03 01 63"));
}

TEST(ActivityWire, RepeatedOwnerTypesAreOnePackedRun) {
  activity::SearchSubscriptionsRequest req;
  req.add_objecttypes(activity::USER);
  req.add_objecttypes(activity::NODE);
  EXPECT_EQ(Hex(req.SerializeAsString()), "12020100");
}

}  // namespace
