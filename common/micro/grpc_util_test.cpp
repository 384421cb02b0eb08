#include "common/micro/grpc_util.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dorvu::micro
