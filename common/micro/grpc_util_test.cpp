/*
 * Holds the metadata and frame helpers to gRPC's own behaviour. The metadata tests look at the map
 * left by a single insertion, then compare CarriablePair with the library's legality functions
 * over every byte value. The frame test builds buffers from known slices and expects ToString to
 * give back their concatenation.
 */
#include "common/micro/grpc_util.h"

#include <grpc/grpc.h>
#include <grpc/slice.h>
#include <grpcpp/support/byte_buffer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvu::micro {
namespace {

TEST(WireMetadataTest, KeysGoLowerCaseAndPairsGrpcCannotCarryAreLeftOut) {
  struct Case {
    std::string key, value;
    bool kept;
    std::string wire_key;
  } cases[] = {
      {"X-Varlo-User", "alice", true, "x-varlo-user"},
      {"timeout", "600000000000", true, "timeout"},
      {"x-line", "a\nb", false, ""},
      {"x-tab", "a\tb", false, ""},
      {"bad key", "v", false, ""},
      {"", "v", false, ""},
      {"Grpc-Status", "0", false, ""},
      {"x-data-bin", std::string("\x00\xff", 2), true, "x-data-bin"},
  };
  for (const auto& c : cases) {
    WireMetadata md;
    AddWireMetadata(&md, c.key, c.value);
    if (c.kept) {
      ASSERT_EQ(md.size(), 1u) << c.key;
      EXPECT_EQ(md.at(c.wire_key), c.value);
    } else {
      EXPECT_TRUE(md.empty()) << c.key;
    }
  }
}

// The check of a pair lets through exactly the bytes that gRPC's own checks
// let through, byte by byte, in keys and in text values.
TEST(WireMetadataTest, PairsAreCheckedAsGrpcChecksThem) {
  auto grpc_key = [](const std::string& k) {
    // The slice only points into k, which outlives the check, so there is nothing to free.
    return grpc_header_key_is_legal(grpc_slice_from_static_buffer(k.data(), k.size())) != 0;
  };
  auto grpc_value = [](const std::string& v) {
    return grpc_header_nonbin_value_is_legal(grpc_slice_from_static_buffer(v.data(), v.size())) != 0;
  };
  // The tested byte stands between legal letters, so it alone decides the outcome. For b = 65 the
  // key is "xAy", which is refused: CarriablePair expects lower case already, and only
  // AddWireMetadata converts.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(CarriablePair("x" + byte + "y", "v"), grpc_key("x" + byte + "y")) << "key byte " << b;
    EXPECT_EQ(CarriablePair("x", "a" + byte), grpc_value("a" + byte)) << "value byte " << b;
    EXPECT_TRUE(CarriablePair("x-bin", "a" + byte)) << "binary value byte " << b;
  }
  EXPECT_EQ(CarriablePair("", "v"), grpc_key(""));
  EXPECT_TRUE(CarriablePair("x", ""));
}

// A frame's bytes, whether it came in one slice, in several or empty.
TEST(FrameTest, TheBytesOfOneSliceOrOfSeveral) {
  // The explicit length 4 keeps the zero byte and the "c" after it; the literal alone would end at
  // "ab".
  const std::string parts[] = {std::string("ab\0c", 4), "", std::string(5000, 'x'), "yz"};
  struct Case {
    const char* name;
    std::vector<std::string> slices;
  } cases[] = {
      {"one slice", {parts[0]}},
      {"several, one of them empty", {parts[0], parts[1], parts[2], parts[3]}},
      {"none", {}},
  };
  for (const Case& c : cases) {
    std::vector<grpc::Slice> slices;
    std::string whole;
    for (const std::string& p : c.slices) {
      slices.emplace_back(p);
      whole += p;
    }
    grpc::ByteBuffer buf(slices.data(), slices.size());
    // Starts non-empty so that the case without slices shows the old content being replaced, not
    // appended to.
    std::string got = "left over";
    ASSERT_TRUE(ToString(buf, &got)) << c.name;
    EXPECT_EQ(got, whole) << c.name;
  }
}

}  // namespace
}  // namespace dorvu::micro
