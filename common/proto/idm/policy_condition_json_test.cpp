/*
 * Pins the JSON form of a policy condition in three ways: the exact text written, the state of a
 * condition after reading good and refused texts, and a round trip through the general JSON writer
 * with conditions inside a policy's map. The last test calls no registration itself, so it also
 * shows that linking the library is enough.
 */
#include "common/proto/idm/policy_condition_json.h"

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include "common/protoutil/json_writer.h"

namespace {

idm::PolicyCondition Condition(std::string type, std::string options) {
  idm::PolicyCondition c;
  c.set_type(std::move(type));
  c.set_jsonoptions(std::move(options));
  return c;
}

TEST(PolicyConditionJson, Write) {
  struct Case {
    idm::PolicyCondition c;
    std::string want;
  };
  // The last row shows the two forms side by side: "jsonOptions" keeps the text as given (1.50,
  // 1e21, original key order), while "options" is parsed and written anew (1.5, 1e+21, sorted
  // keys).
  const Case cases[] = {
      {Condition("t", ""), R"({"type":"t"})"},
      {Condition("", ""), R"({"type":""})"},
      {Condition("t", R"({"b":1,"a":2})"), R"({"jsonOptions":"{\"b\":1,\"a\":2}","options":{"a":2,"b":1},"type":"t"})"},
      {Condition("t", "not json"), R"({"jsonOptions":"not json","options":null,"type":"t"})"},
      {Condition("t", "[1]"), R"({"jsonOptions":"[1]","options":null,"type":"t"})"},
      {Condition("t", R"({"n":1.50,"big":1e21,"i":100,"z":{"y":[true,null],"x":"<"}})"),
       R"({"jsonOptions":"{\"n\":1.50,\"big\":1e21,\"i\":100,\"z\":{\"y\":[true,null],\"x\":\"\u003c\"}}",)"
       R"("options":{"big":1e+21,"i":100,"n":1.5,"z":{"x":"\u003c","y":[true,null]}},"type":"t"})"},
  };
  for (const Case& c : cases) {
    auto got = idm::PolicyConditionToJson(c.c);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.c.ShortDebugString();
  }
}

TEST(PolicyConditionJson, Read) {
  struct Case {
    std::string json;
    bool ok;
    std::string type, options;  // the condition afterwards; it starts as ("old", "keep")
  };
  // In the first row "options" wins over "jsonOptions" and is stored normalized, 2.0 as 2 with
  // sorted keys; in the second the text of "jsonOptions" is stored as it stands, b before a.
  const Case cases[] = {
      {R"({"type":"t","options":{"b":1,"a":2.0},"jsonOptions":"ignored"})", true, "t", R"({"a":2,"b":1})"},
      {R"({"type":"t","jsonOptions":"{\"b\":1,\"a\":2}"})", true, "t", R"({"b":1,"a":2})"},
      {R"({"type":"t","options":null})", true, "t", "null"},
      {R"({"type":"t"})", true, "t", "keep"},
      {R"({"options":[1,"<"]})", true, "", R"([1,"\u003c"])"},
      {"null", true, "", "keep"},
      {"[1]", false, "old", "keep"},
      {R"("text")", false, "old", "keep"},
      {"{", false, "old", "keep"},
      {R"({"type":5,"options":{}})", false, "old", "keep"},
      {R"({"type":"t","jsonOptions":5})", false, "old", "keep"},
  };
  for (const Case& c : cases) {
    // Non-empty starting values let a row tell a cleared member from an untouched one:
    // {"type":"t"} keeps "keep", while a text without "type" empties "old".
    idm::PolicyCondition cond = Condition("old", "keep");
    dorvu::Error e = idm::PolicyConditionFromJson(c.json, &cond);
    EXPECT_EQ(e.ok(), c.ok) << c.json << ": " << e.Message();
    EXPECT_EQ(cond.type(), c.type) << c.json;
    EXPECT_EQ(cond.jsonoptions(), c.options) << c.json;
  }
}

TEST(PolicyConditionJson, UsedByTheJsonWriterInsidePolicies) {
  idm::Policy p;
  p.set_id("p1");
  (*p.mutable_conditions())["ip"] = Condition("CIDRCondition", R"({"cidr":"10.0.0.0/8"})");
  (*p.mutable_conditions())["empty"] = Condition("StringEqualCondition", "");
  // The expected text also fixes the order of the map entries: "empty" comes before "ip" although
  // it was inserted second.
  auto text = dorvu::protoutil::ProtoJson(p);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"id":"p1","conditions":{"empty":{"type":"StringEqualCondition"},)"
                   R"("ip":{"jsonOptions":"{\"cidr\":\"10.0.0.0/8\"}","options":{"cidr":"10.0.0.0/8"},"type":"CIDRCondition"}}})");
  idm::Policy back;
  ASSERT_FALSE(dorvu::protoutil::ProtoJsonToMessage(*text, &back));
  // Equality holds because the options text is already compact with a single key. Text such as
  // {"b":1,"a":2} would come back with sorted keys and compare as different.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(p, back)) << back.ShortDebugString();
}

}  // namespace
