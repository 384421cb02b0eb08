/*
 * Packs one sub-query into a Query, then unpacks it as it is and with its type URL or value
 * altered, to show which changes are accepted.
 */
#include "common/proto/service/any.h"

#include <gtest/gtest.h>

namespace {

TEST(PackAny, TypeUrlAndUnpacking) {
  service::SourceSingleQuery src;
  src.set_ipmask("10.0.0.0/8");
  service::Query q;
  svc::AddSubQuery(&q, src);
  ASSERT_EQ(q.subqueries_size(), 1);
  EXPECT_EQ(q.subqueries(0).type_url(), "type.googleapis.com/service.SourceSingleQuery");
  EXPECT_EQ(q.subqueries(0).value(), src.SerializeAsString());

  service::SourceSingleQuery back;
  EXPECT_TRUE(svc::UnpackAny(q.subqueries(0), &back));
  EXPECT_EQ(back.ipmask(), "10.0.0.0/8");

  // Only the part after the last slash names the type.
  google::protobuf::Any other_host = q.subqueries(0);
  other_host.set_type_url("example.com/x/service.SourceSingleQuery");
  EXPECT_TRUE(svc::UnpackAny(other_host, &back));

  service::ActionOutputQuery wrong;
  // Set beforehand so that the check below proves a type mismatch clears the output.
  wrong.set_success(true);
  EXPECT_FALSE(svc::UnpackAny(q.subqueries(0), &wrong));
  EXPECT_FALSE(wrong.success());

  google::protobuf::Any no_slash = q.subqueries(0);
  no_slash.set_type_url("service.SourceSingleQuery");
  EXPECT_FALSE(svc::UnpackAny(no_slash, &back));

  google::protobuf::Any broken = q.subqueries(0);
  // Tag 0x12 announces field 2 as length-delimited and 0x7f promises 127 bytes, but none follow,
  // so parsing fails.
  broken.set_value("\x12\x7f");
  EXPECT_FALSE(svc::UnpackAny(broken, &back));
  EXPECT_TRUE(back.ipmask().empty());
}

}  // namespace
