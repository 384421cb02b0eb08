/*
 * Checks the table of private blocks, the address test around the edges of a block, and the table
 * of key-pair algorithms in the crypto code.
 */
#include "common/utils/net/private_blocks.h"

#include <gtest/gtest.h>

#include "common/crypto/keypair.h"

namespace dorvu::net {
namespace {

TEST(StartupTables, PrivateBlocksAndCurves) {
  ASSERT_EQ(privateBlocks().size(), 3u);
  EXPECT_EQ(privateBlocks()[1].prefix, 12);
  struct {
    const char* addr;
    bool priv;
  } cases[] = {{"10.1.2.3", true},     {"172.16.0.1", true}, {"172.31.255.255", true}, {"172.32.0.1", false},
               {"192.168.9.9", true},  {"8.8.8.8", false},   {"not-an-ip", false},      {"127.0.0.1", false}};
  for (const auto& c : cases) EXPECT_EQ(IsPrivateIPv4(c.addr), c.priv) << c.addr;
  EXPECT_EQ(crypto::keyPairAlgs().at(""), crypto::keyPairAlgs().at("p521"));
  EXPECT_EQ(crypto::keyPairAlgs().size(), 5u);
}

}  // namespace
}  // namespace dorvu::net
