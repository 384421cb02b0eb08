/*
 * Holds both JSON forms to exact texts and checks what the reader accepts and refuses. Filled
 * builds one message of edge values that a ProtoJson and a PlainJson test share, so their two
 * expected texts show where the forms differ. Reading is checked by round trips compared as
 * serialized bytes, by lenient spellings, and by bad inputs that must leave the target as it was.
 * Hooks go into a registry that outlives a test, so the test that registers them for Inner
 * displaces them at its end.
 */
#include "common/protoutil/json_writer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "common/proto/idm/idm.pb.h"
#include "common/proto/service/common.pb.h"
#include "common/protoutil/base64.h"
#include "common/protoutil/json_text.h"
#include "common/protoutil/testdata/protoutil_test.pb.h"

namespace dorvu::protoutil {
namespace {

using protoutil_test::Inner;
using protoutil_test::Sample;

Sample Filled() {
  Sample s;
  s.set_label("a<b>");
  s.set_uuid("u");
  s.set_size(-5);
  // The explicit length keeps the leading NUL, which a plain literal would end at; the two bytes
  // 00 FF become "AP8=".
  s.set_data(std::string("\0\xff", 2));
  s.set_tint(protoutil_test::BLUE);
  s.add_tints(protoutil_test::GREEN);
  // No enum value is named 9, so ProtoJson falls back to the digit while GREEN beside it is
  // written by name.
  s.add_tints(static_cast<protoutil_test::Color>(9));
  // Touching the child marks it present though empty, so it is written as {} instead of being left
  // out.
  s.mutable_child();
  s.add_children()->set_count(2);
  (*s.mutable_meta())["b"] = "2";
  (*s.mutable_meta())["a"] = "1";
  (*s.mutable_numbered())[10].set_name("ten");
  (*s.mutable_numbered())[2];
  s.set_ratio(0.5);
  // The largest 64-bit unsigned value; passing through a double would round it to ...616 and break
  // both expected texts.
  s.set_big(18446744073709551615ull);
  s.set_jsontype("T");
  (*s.mutable_switches())[true] = 1;
  (*s.mutable_switches())[false] = 7;
  s.set_small(4);
  return s;
}

TEST(ProtoJsonTest, ProtobufMapping) {
  auto json = ProtoJson(Filled());
  ASSERT_TRUE(json.ok()) << json.error().Message();
  EXPECT_EQ(*json,
            R"({"Uuid":"u","Label":"a\u003cb\u003e","Size":"-5","Data":"AP8=","Tint":"BLUE","Tints":["GREEN",9],)"
            R"("Child":{},"Children":[{"Count":2}],"Meta":{"a":"1","b":"2"},)"
            R"("Numbered":{"2":{},"10":{"Name":"ten"}},"Ratio":0.5,"Big":"18446744073709551615",)"
            R"("@type":"T","Switches":{"false":"7","true":"1"},"Small":4})");
  EXPECT_EQ(*ProtoJson(Sample()), "{}");
}

TEST(ProtoJsonTest, WellKnownTypes) {
  Sample s;
  Inner in;
  in.set_name("x");
  s.mutable_packed()->PackFrom(in);
  s.mutable_when()->set_seconds(1700000000);
  // 5000000 nanoseconds are 5 milliseconds, written as the three digits .005 after the seconds.
  s.mutable_when()->set_nanos(5000000);
  s.mutable_wrapped()->set_value("w");
  auto json = ProtoJson(s);
  ASSERT_TRUE(json.ok()) << json.error().Message();
  EXPECT_EQ(*json, R"({"Packed":{"@type":"type.googleapis.com/protoutil_test.Inner","Name":"x"},)"
                   R"("When":"2023-11-14T22:13:20.005Z","Wrapped":"w"})");

  Sample back;
  ASSERT_FALSE(ProtoJsonToMessage(*json, &back)) << *json;
  // Comparing bytes is reliable here because no map is set; the serialized order of map entries is
  // not fixed.
  EXPECT_EQ(back.SerializeAsString(), s.SerializeAsString());

  Sample unknown;
  unknown.mutable_packed()->set_type_url("type.googleapis.com/nowhere.Thing");
  EXPECT_FALSE(ProtoJson(unknown).ok());
}

TEST(ProtoJsonTest, HooksReplaceTheMappingWhereverTheTypeStands) {
  RegisterJsonHooks(
      "protoutil_test.Inner",
      [](const google::protobuf::Message& m) -> Result<std::string> {
        return "\"inner:" + static_cast<const Inner&>(m).name() + "\"";
      },
      [](std::string_view json, google::protobuf::Message* m) -> Error {
        std::string text(json);
        // The opening quote and inner: make 7 characters, and an eighth is needed for the closing
        // quote; this also keeps size() - 8 below from wrapping around.
        if (text.size() < 8 || text.compare(0, 7, "\"inner:") != 0) return Error::New("not an inner");
        // For "inner:c", 9 characters with its quotes, this takes 9 - 8 = 1 character from
        // position 7, which is c.
        static_cast<Inner*>(m)->set_name(text.substr(7, text.size() - 8));
        return Error();
      });
  Sample s;
  s.mutable_child()->set_name("c");
  s.add_children()->set_name("d");
  Inner packed;
  packed.set_name("p");
  s.mutable_packed()->PackFrom(packed);
  auto json = ProtoJson(s);
  ASSERT_TRUE(json.ok());
  // A hook's text need not be an object that could take an @type member, so inside an Any it
  // stands under "value".
  EXPECT_EQ(*json, R"({"Child":"inner:c","Children":["inner:d"],)"
                   R"("Packed":{"@type":"type.googleapis.com/protoutil_test.Inner","value":"inner:p"}})");
  Sample back;
  ASSERT_FALSE(ProtoJsonToMessage(*json, &back));
  EXPECT_EQ(back.SerializeAsString(), s.SerializeAsString());
  // Registration replaces by type name, so the null pair displaces the lambdas above, which would
  // otherwise still apply to Inner in tests run later.
  RegisterJsonHooks("protoutil_test.Inner", nullptr, nullptr);
}

TEST(ProtoJsonTest, ReadingTakesJsonAndFieldNames) {
  Sample s;
  // "@type" and "jsonType" name the same field, and t2 is the value that stays. 3.0 passes as an
  // integer because it has no fraction, and the Base64 text may lack its padding.
  Error e = ProtoJsonToMessage(
      R"({"Uuid":"u","@type":"t","jsonType":"t2","Size":"12","Small":3.0,"Tint":"GREEN","Tints":[2,"RED"],)"
      R"("Data":"AP8","Numbered":{"4":{"Name":"n"}},"Switches":{"true":"9"},"other":{"x":1},"Ratio":"NaN"})",
      &s);
  ASSERT_FALSE(e) << e.Message();
  EXPECT_EQ(s.uuid(), "u");
  EXPECT_EQ(s.jsontype(), "t2");
  EXPECT_EQ(s.size(), 12);
  EXPECT_EQ(s.small(), 3u);
  EXPECT_EQ(s.tint(), protoutil_test::GREEN);
  ASSERT_EQ(s.tints_size(), 2);
  EXPECT_EQ(s.tints(0), protoutil_test::BLUE);
  EXPECT_EQ(s.data(), std::string("\0\xff", 2));
  EXPECT_EQ(s.numbered().at(4).name(), "n");
  EXPECT_EQ(s.switches().at(true), 9);
  // NaN is unequal to itself, so an equality check could not pass.
  EXPECT_TRUE(std::isnan(s.ratio()));
}

TEST(ProtoJsonTest, BadInputChangesNothing) {
  const char* bad[] = {
      R"({"Uuid":)",                 // not JSON
      R"({"Uuid":"x","Size":"1.5"})",  // not an integer
      R"({"Uuid":"x","Small":-1})",   // out of range
      R"({"Uuid":"x","Tint":"PINK"})",  // no such enum value
      R"({"Uuid":"x","Data":"%%"})",   // not Base64
      R"({"Uuid":"x","Tints":"RED"})",  // not a list
  };
  for (const char* text : bad) {
    Sample s;
    // Set beforehand so that clearing the target before a failed read would show; the valid Uuid
    // ahead of most faults likewise shows a partly applied read.
    s.set_label("kept");
    EXPECT_TRUE(ProtoJsonToMessage(text, &s)) << text;
    EXPECT_EQ(s.label(), "kept") << text;
    EXPECT_EQ(s.uuid(), "") << text;
  }
}

TEST(PlainJsonTest, ReflectedForm) {
  Sample s = Filled();
  Inner in;
  in.set_name("x");
  s.mutable_packed()->PackFrom(in);
  s.mutable_when()->set_seconds(3);
  // Map keys are ordered as text here, so "10" comes before "2", where ProtoJson orders them by
  // number. The Any keeps its two raw fields instead of being unpacked.
  EXPECT_EQ(PlainJson(s),
            R"({"Uuid":"u","Label":"a\u003cb\u003e","Size":-5,"Data":"AP8=","Tint":2,"Tints":[1,9],)"
            R"("Child":{},"Children":[{"Count":2}],"Meta":{"a":"1","b":"2"},)"
            R"("Numbered":{"10":{"Name":"ten"},"2":{}},"Ratio":0.5,)"
            R"("Packed":{"type_url":"type.googleapis.com/protoutil_test.Inner","value":"CgF4"},)"
            R"("Big":18446744073709551615,"jsonType":"T","When":{"seconds":3},"Switches":{"false":7,"true":1},"Small":4})");
  EXPECT_EQ(PlainJsonField(s, "Meta"), R"({"a":"1","b":"2"})");
  // Word is unset and so absent from the whole-message text, but asking for the field itself gives
  // its empty value.
  EXPECT_EQ(PlainJsonField(s, "Word"), R"("")");
  EXPECT_EQ(PlainJsonField(s, "Missing"), "null");
}

TEST(PlainJsonTest, PasswordsAreNeverWritten) {
  idm::CreateUserRequest req;
  idm::User* u = req.mutable_user();
  u->set_login("admin");
  u->set_password("secret");
  u->set_oldpassword("older");
  EXPECT_EQ(PlainJson(req), R"({"User":{"Login":"admin"}})");
  EXPECT_EQ(PlainJsonField(*u, "Password"), "null");
  EXPECT_EQ(PlainJsonField(*u, "OldPassword"), "null");
  // The protobuf mapping is the wire form and keeps them.
  EXPECT_NE(ProtoJson(*u)->find("secret"), std::string::npos);

  idm::BindUserRequest bind;
  bind.set_username("admin");
  bind.set_password("secret");
  EXPECT_EQ(PlainJson(bind), R"({"userName":"admin"})");
}

TEST(PlainJsonTest, NoPasswordInsidePackedQueries) {
  idm::UserSingleQuery q;
  q.set_login("admin");
  q.set_password("secret");
  service::Query query;
  query.add_subqueries()->PackFrom(q);
  query.set_limit(3);
  std::string json = PlainJson(query);
  auto parsed = nlohmann::json::parse(json);
  // Searching the JSON text for the password would prove nothing, since Base64 hides it; the
  // packed bytes have to be decoded and parsed.
  std::string value = parsed["SubQueries"][0]["value"].get<std::string>();
  auto bytes = Base64Decode(value);
  ASSERT_TRUE(bytes.ok());
  idm::UserSingleQuery logged;
  ASSERT_TRUE(logged.ParseFromString(*bytes));
  // The login must survive, which shows that the password was taken out of the packed message and
  // not the whole value dropped.
  EXPECT_EQ(logged.login(), "admin");
  EXPECT_EQ(logged.password(), "");
  EXPECT_EQ(parsed["Limit"], 3);
  // Serializing q again gives the bytes that PackFrom stored, password included, so stripping in
  // place would show as a difference.
  EXPECT_EQ(query.subqueries(0).value(), [&] {  // the logged message itself is unchanged
    std::string s;
    q.SerializeToString(&s);
    return s;
  }());
}

}  // namespace
}  // namespace dorvu::protoutil
