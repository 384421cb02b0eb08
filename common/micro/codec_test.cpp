#include "common/micro/codec.h"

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
