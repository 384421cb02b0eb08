#include "common/micro/codec.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include "echo.pb.h"

namespace dorvu::micro {
namespace {

TEST(CodecTest, EachContentTypeRoundTrips) {
  echo::EchoRequest in;
  in.set_text("hello");
  in.set_count(3);
  for (const char* ct : {kContentTypeProto, kContentTypeJson}) {
    const Codec* c = CodecFor(ct);
    ASSERT_NE(c, nullptr) << ct;
    std::string data;
    ASSERT_FALSE(c->Marshal(in, &data)) << ct;
    echo::EchoRequest out;
    ASSERT_FALSE(c->Unmarshal(data, &out)) << ct;
    EXPECT_EQ(out.text(), "hello");
    EXPECT_EQ(out.count(), 3);
  }
}

TEST(CodecTest, BytesCodecSendsTheFrameAsItIs) {
  const Codec* c = CodecFor(kContentTypeBytes);
  google::protobuf::BytesValue frame;
  frame.set_value(std::string("\x00\x01raw", 5));
  std::string data;
  ASSERT_FALSE(c->Marshal(frame, &data));
  EXPECT_EQ(data, frame.value());
  google::protobuf::BytesValue back;
  ASSERT_FALSE(c->Unmarshal(data, &back));
  EXPECT_EQ(back.value(), frame.value());
  echo::EchoRequest other;
  EXPECT_TRUE(c->Marshal(other, &data));
}

// A text field that is not UTF-8 is never sent, wherever it sits.
TEST(CodecTest, TextThatIsNotUtf8IsNotEncoded) {
  echo::EchoRequest flat;
  flat.set_text("ab\xff");
  google::protobuf::Struct nested;
  (*nested.mutable_fields())["k"].mutable_list_value()->add_values()->set_string_value("\xc3(");
  google::protobuf::Struct key;
  (*key.mutable_fields())["\xe2\x82"].set_bool_value(true);
  struct Case {
    const google::protobuf::Message* msg;
    std::string field;
  } cases[] = {{&flat, "Text"}, {&nested, "fields.value.list_value.values.string_value"}, {&key, "fields.key"}};
  for (const char* ct : {kContentTypeProto, kContentTypeJson}) {
    for (const auto& c : cases) {
      std::string data = "untouched";
      Error e = CodecFor(ct)->Marshal(*c.msg, &data);
      ASSERT_TRUE(e) << ct << " " << c.field;
      EXPECT_NE(e.Message().find(": field " + c.field + " is not valid UTF-8"), std::string::npos) << e.Message();
    }
  }
  flat.set_text("caf\xc3\xa9");
  std::string data;
  EXPECT_FALSE(CodecFor(kContentTypeProto)->Marshal(flat, &data));
}

TEST(CodecTest, UnknownFieldsAreDropped) {
  echo::EchoRequest known;
  known.set_text("t");
  std::string data = known.SerializeAsString() + std::string("\x18\x05", 2);  // field 3: varint 5
  echo::EchoRequest out;
  ASSERT_FALSE(CodecFor(kContentTypeProto)->Unmarshal(data, &out));
  EXPECT_EQ(out.text(), "t");
  EXPECT_TRUE(out.GetReflection()->GetUnknownFields(out).empty());
  EXPECT_EQ(CodecFor("text/plain"), nullptr);
}

}  // namespace
}  // namespace dorvu::micro
