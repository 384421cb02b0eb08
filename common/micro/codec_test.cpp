/*
 * Checks the codecs through CodecFor, as a caller would use them: round trips, refusal of text
 * that is not UTF-8, and removal of unknown fields. An Error converts to true when it holds a
 * failure, so ASSERT_FALSE on Marshal or Unmarshal means that the call succeeded. Messages with
 * bad text or unknown fields are built in memory or from raw wire bytes.
 */
#include "common/micro/codec.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include "tests/fixtures/proto/echo.pb.h"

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
  // The length is passed because the first byte is zero: without it the string would end there and
  // the frame would be empty. The five bytes are 0, 1, 'r', 'a' and 'w'.
  frame.set_value(std::string("\x00\x01raw", 5));
  std::string data;
  ASSERT_FALSE(c->Marshal(frame, &data));
  EXPECT_EQ(data, frame.value());
  google::protobuf::BytesValue back;
  ASSERT_FALSE(c->Unmarshal(data, &back));
  EXPECT_EQ(back.value(), frame.value());
  echo::EchoRequest other;
  // A message of another type is refused, not serialized into the frame.
  EXPECT_TRUE(c->Marshal(other, &data));
}

// A text field that is not UTF-8 is never sent, wherever it sits.
TEST(CodecTest, TextThatIsNotUtf8IsNotEncoded) {
  // The byte 0xff occurs nowhere in valid UTF-8.
  echo::EchoRequest flat;
  flat.set_text("ab\xff");
  // Here 0xc3 opens a two-byte sequence, but '(' is no continuation byte. The reported path passes
  // through the map's value and the list without naming the key "k" or an index.
  google::protobuf::Struct nested;
  (*nested.mutable_fields())["k"].mutable_list_value()->add_values()->set_string_value("\xc3(");
  // A map key is text too. These are the first two bytes of a three-byte sequence, cut short.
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
  // 0xc3 0xa9 is a complete two-byte sequence, so text beyond ASCII must still pass.
  flat.set_text("caf\xc3\xa9");
  std::string data;
  EXPECT_FALSE(CodecFor(kContentTypeProto)->Marshal(flat, &data));
}

TEST(CodecTest, UnknownFieldsAreDropped) {
  echo::EchoRequest known;
  known.set_text("t");
  // The tag byte is the field number times 8 plus the wire type: 3 * 8 + 0 = 24 = 0x18. Encoded
  // fields can simply be appended to a serialized message.
  std::string data = known.SerializeAsString() + std::string("\x18\x05", 2);  // field 3: varint 5
  echo::EchoRequest out;
  ASSERT_FALSE(CodecFor(kContentTypeProto)->Unmarshal(data, &out));
  EXPECT_EQ(out.text(), "t");
  EXPECT_TRUE(out.GetReflection()->GetUnknownFields(out).empty());
  EXPECT_EQ(CodecFor("text/plain"), nullptr);
}

// Unknown fields go wherever they sit: in a nested message, in an element of
// a repeated one, in a message that is a map's value; the known ones stay.
TEST(CodecTest, UnknownFieldsAreDroppedAtEveryDepth) {
  // Serializing writes unknown fields out as well, so the ones added here reach the decoder under
  // test.
  auto add_unknown = [](google::protobuf::Message* m) {
    m->GetReflection()->MutableUnknownFields(m)->AddVarint(99, 5);
  };
  auto no_unknown = [](const google::protobuf::Message& m) { return m.GetReflection()->GetUnknownFields(m).empty(); };
  google::protobuf::Type type;
  type.set_name("T");
  type.add_fields()->set_name("f0");
  type.add_fields()->set_name("f1");
  type.mutable_source_context()->set_file_name("t.proto");
  add_unknown(&type);
  // Only the second element gets one, so a walk that stopped after the first would be noticed.
  add_unknown(type.mutable_fields(1));
  add_unknown(type.mutable_source_context());
  google::protobuf::Struct st;
  (*st.mutable_fields())["a"].mutable_struct_value()->mutable_fields()->insert({"b", {}});
  // Indexing with "a" finds the entry made above, so the unknown field sits beside its nested
  // struct, which must survive the removal.
  add_unknown(&(*st.mutable_fields())["a"]);

  google::protobuf::Type type_out;
  ASSERT_FALSE(CodecFor(kContentTypeProto)->Unmarshal(type.SerializeAsString(), &type_out));
  EXPECT_TRUE(no_unknown(type_out));
  ASSERT_EQ(type_out.fields_size(), 2);
  EXPECT_TRUE(no_unknown(type_out.fields(0)) && no_unknown(type_out.fields(1)));
  EXPECT_TRUE(no_unknown(type_out.source_context()));
  EXPECT_EQ(type_out.fields(1).name(), "f1");
  EXPECT_EQ(type_out.source_context().file_name(), "t.proto");

  google::protobuf::Struct st_out;
  ASSERT_FALSE(CodecFor(kContentTypeProto)->Unmarshal(st.SerializeAsString(), &st_out));
  const auto& a = st_out.fields().at("a");
  EXPECT_TRUE(no_unknown(a));
  EXPECT_TRUE(a.struct_value().fields().contains("b"));
}

}  // namespace
}  // namespace dorvu::micro
