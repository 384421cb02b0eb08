// Wire contract of common.proto (package service): message index order,
// enumeration paths, field numbers and JSON names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "common/proto/service/common.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

TEST(ServiceSchema, FileMessagesAndEnums) {
  const FileDescriptor* f = DescriptorPool::generated_pool()->FindFileByName("common.proto");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->package(), "service");
  EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
  // The descriptor is copied into its proto form because has_options there tells unset options
  // from empty ones, which options() on the descriptor cannot do.
  google::protobuf::FileDescriptorProto proto;
  f->CopyTo(&proto);
  EXPECT_FALSE(proto.has_options());
  ASSERT_EQ(f->dependency_count(), 2);
  EXPECT_EQ(f->dependency(0)->name(), "google/protobuf/any.proto");
  EXPECT_EQ(f->dependency(1)->name(), "google/protobuf/empty.proto");

  // Order matters as much as the names: a message's position is its index, so inserting or moving
  // one would change the index paths of those after it.
  const std::vector<std::string> names = {"Query",          "ResourcePolicyQuery", "ResourcePolicy",
                                          "ActionOutputQuery", "SourceSingleQuery", "StopEvent",
                                          "StatusResponse", "ChangesArchiveQuery"};
  ASSERT_EQ(f->message_type_count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f->message_type(i)->full_name(), "service." + names[i]) << i;

  ASSERT_EQ(f->enum_type_count(), 2);
  EXPECT_EQ(f->enum_type(0)->full_name(), "service.OperationType");
  EXPECT_EQ(f->enum_type(1)->full_name(), "service.ResourcePolicyAction");
  // This enum is nested, so its path runs through its message: ResourcePolicy has index 2 in the
  // list above and the enum is the first inside it, giving [2, 0].
  const auto* effect = service::ResourcePolicy_PolicyEffect_descriptor();
  EXPECT_EQ(effect->containing_type()->index(), 2);
  EXPECT_EQ(effect->index(), 0);
  EXPECT_EQ(effect->FindValueByName("deny")->number(), 0);
  EXPECT_EQ(effect->FindValueByName("allow")->number(), 1);
  EXPECT_EQ(f->enum_type(0)->FindValueByName("AND")->number(), 1);
  EXPECT_EQ(f->enum_type(1)->FindValueByName("EDIT_RULES")->number(), 4);

  ASSERT_EQ(f->service_count(), 3);
  EXPECT_EQ(f->service(0)->name(), "Starter");
  EXPECT_EQ(f->service(1)->name(), "Service");
  EXPECT_EQ(f->service(2)->name(), "Archiver");
}

TEST(ServiceSchema, FieldNumbersAndJsonNames) {
  // Index and number are separate things here: IPMask stands at index 0 of SourceSingleQuery but
  // carries field number 2.
  struct Case {
    const google::protobuf::Descriptor* d;
    std::vector<std::pair<std::string, int>> fields;  // declared order
  };
  const Case cases[] = {
      {service::Query::descriptor(),
       {{"SubQueries", 1}, {"Operation", 2}, {"ResourcePolicyQuery", 3}, {"Offset", 4}, {"Limit", 5}, {"groupBy", 6}}},
      {service::ResourcePolicy::descriptor(),
       {{"id", 1}, {"Resource", 2}, {"Action", 3}, {"Subject", 4}, {"Effect", 5}, {"JsonConditions", 6}}},
      {service::SourceSingleQuery::descriptor(), {{"IPMask", 2}, {"UserAgent", 3}, {"WorkspaceId", 4}, {"Not", 5}}},
      {service::ChangesArchiveQuery::descriptor(), {{"RemainingRows", 1}}},
  };
  for (const Case& c : cases) {
    // Must stop the test on a mismatch, because the loop indexes the expected list by the
    // descriptor's field count.
    ASSERT_EQ(c.d->field_count(), static_cast<int>(c.fields.size())) << c.d->full_name();
    for (int i = 0; i < c.d->field_count(); ++i) {
      EXPECT_EQ(c.d->field(i)->name(), c.fields[i].first);
      EXPECT_EQ(c.d->field(i)->number(), c.fields[i].second);
      // The expected JSON name is the field name itself. These names hold no underscore, so the
      // default JSON naming leaves them unchanged, capitals included.
      EXPECT_EQ(c.d->field(i)->json_name(), c.fields[i].first);
    }
  }
  EXPECT_EQ(service::ChangesArchiveQuery::descriptor()->field(0)->type(),
            google::protobuf::FieldDescriptor::TYPE_UINT64);
  service::SourceSingleQuery q;
  q.set_ipmask("m");
  // The bytes are the tag, the length and the text: field 2 shifted left by 3 plus wire type 2 is
  // 0x12, the length is 1, then comes the letter m.
  EXPECT_EQ(q.SerializeAsString(), std::string("\x12\x01m"));
}

}  // namespace
