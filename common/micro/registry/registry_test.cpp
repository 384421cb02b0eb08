#include "common/micro/registry/registry.h"

#include <gtest/gtest.h>

namespace dorvu::micro::registry {
namespace {

TEST(RegistryTest, SameNameAndVersionMergeIntoOneEntry) {
  auto r = NewMemoryRegistry();
  Service a{"varlo.grpc.user", "1.0.0", {}, {{"varlo.grpc.user-a", "127.0.0.1:1", {}}}};
  Service b{"varlo.grpc.user", "1.0.0", {}, {{"varlo.grpc.user-b", "127.0.0.1:2", {}}}};
  Service other{"varlo.grpc.user", "2.0.0", {}, {{"varlo.grpc.user-c", "127.0.0.1:3", {}}}};
  ASSERT_FALSE(r->Register(a));
  ASSERT_FALSE(r->Register(b));
  ASSERT_FALSE(r->Register(a));  // the same node once
  ASSERT_FALSE(r->Register(other));
  auto got = r->GetService("varlo.grpc.user");
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].nodes.size(), 2u);
  EXPECT_EQ((*got)[1].version, "2.0.0");

  ASSERT_FALSE(r->Deregister(a));
  ASSERT_FALSE(r->Deregister(b));
  got = r->GetService("varlo.grpc.user");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size(), 1u);
  ASSERT_FALSE(r->Deregister(other));
  EXPECT_TRUE(r->GetService("varlo.grpc.user").error().Is(ErrNotFound()));
}

}  // namespace
}  // namespace dorvu::micro::registry
