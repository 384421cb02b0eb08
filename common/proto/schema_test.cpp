// Every message set is registered under its bare file name, and its compressed
// schema reads back as the file's descriptor with every field's JSON name.
#include "common/proto/schema.h"

#include <gtest/gtest.h>

#include "common/proto/activity/activitystream.pb.h"
#include "common/proto/encryption/encryption.pb.h"
#include "common/proto/idm/idm.pb.h"
#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/mailer/mailer.pb.h"
#include "common/proto/schema_testing.h"
#include "common/proto/service/common.pb.h"
#include "common/proto/sync/sync.pb.h"
#include "common/proto/tree/tree.pb.h"
#include "common/proto/validator/validator.pb.h"

namespace dorvu::proto {
namespace {

using google::protobuf::DescriptorProto;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

// Pairs the expected registered name with the descriptor reached through a generated class, so the
// pool lookup is checked against a second route to the same file.
struct SetCase {
  const char* file_name;
  const FileDescriptor* file;
};

// One message of each set, so the linker keeps every generated file.
std::vector<SetCase> Sets() {
  return {
      {"tree.proto", tree::Node::descriptor()->file()},
      {"encryption.proto", encryption::Export::descriptor()->file()},
      {"common.proto", service::Query::descriptor()->file()},
      {"idm.proto", idm::User::descriptor()->file()},
      {"validator.proto", validator::FieldValidator::descriptor()->file()},
      {"jobs.proto", jobs::Job::descriptor()->file()},
      {"mailer.proto", mailer::Mail::descriptor()->file()},
      {"sync.proto", sync_pb::ResyncRequest::descriptor()->file()},
      {"activitystream.proto", activity::Object::descriptor()->file()},
  };
}

TEST(Schema, EverySetIsFoundUnderItsBareFileName) {
  for (const auto& set : Sets()) {
    SCOPED_TRACE(set.file_name);
    // Compares pointers: the pool must return the very descriptor object the generated class uses,
    // not just one with equal content.
    EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindFileByName(set.file_name), set.file);
    EXPECT_EQ(set.file->name(), set.file_name);
  }
}

// Walks the live descriptor and the unzipped copy in step, matching fields and nested messages by
// index. A failed ASSERT here returns from this call only, so the caller goes on with the next
// message.
void ExpectJsonNames(const google::protobuf::Descriptor* message, const DescriptorProto& proto) {
  // Equal counts come first because the loop below uses one index for both sides.
  ASSERT_EQ(proto.field_size(), message->field_count());
  for (int i = 0; i < message->field_count(); ++i) {
    // Presence is tested apart from the value, since an unset JSON name would simply read as an
    // empty string.
    ASSERT_TRUE(proto.field(i).has_json_name()) << message->full_name() << "." << proto.field(i).name();
    EXPECT_EQ(proto.field(i).json_name(), message->field(i)->json_name());
  }
  for (int i = 0; i < message->nested_type_count(); ++i) ExpectJsonNames(message->nested_type(i), proto.nested_type(i));
}

TEST(Schema, CompressedSchemaCarriesEveryJsonName) {
  for (const auto& set : Sets()) {
    SCOPED_TRACE(set.file_name);
    FileDescriptorProto proto;
    ASSERT_TRUE(testing::UnzipSchema(CompressedSchema(set.file), &proto));
    EXPECT_EQ(proto.name(), set.file_name);
    EXPECT_EQ(proto.package(), set.file->package());
    // Guards proto.message_type(i) below, which must not be called past the end of the unzipped
    // list.
    ASSERT_EQ(proto.message_type_size(), set.file->message_type_count());
    for (int i = 0; i < set.file->message_type_count(); ++i) ExpectJsonNames(set.file->message_type(i), proto.message_type(i));
  }
}

// Following a message's path through the unzipped schema leads to that message.
void ExpectPathsLeadHome(const google::protobuf::Descriptor* message, const FileDescriptorProto& file) {
  const auto path = MessagePath(message);
  ASSERT_FALSE(path.empty());
  const DescriptorProto* at = &file.message_type(path[0]);
  // The first index picks from the file's messages and each later one from the nested messages of
  // the one reached so far: [2, 0, 1] means message_type(2), nested_type(0), nested_type(1).
  for (size_t i = 1; i < path.size(); ++i) at = &at->nested_type(path[i]);
  EXPECT_EQ(at->name(), message->name());
  for (int i = 0; i < message->enum_type_count(); ++i) {
    const auto enum_path = EnumPath(message->enum_type(i));
    // An enum adds exactly one index to the path of its message, so only the last index is needed
    // to look it up in the message already reached.
    ASSERT_EQ(enum_path.size(), path.size() + 1);
    EXPECT_EQ(at->enum_type(enum_path.back()).name(), message->enum_type(i)->name());
  }
  for (int i = 0; i < message->nested_type_count(); ++i) ExpectPathsLeadHome(message->nested_type(i), file);
}

TEST(Schema, IndexPathsFollowTheSchema) {
  for (const auto& set : Sets()) {
    SCOPED_TRACE(set.file_name);
    FileDescriptorProto proto;
    ASSERT_TRUE(testing::UnzipSchema(CompressedSchema(set.file), &proto));
    // Enums declared inside messages are covered by this recursion; the loop after it handles
    // those declared directly in the file, whose path is a single index.
    for (int i = 0; i < set.file->message_type_count(); ++i) ExpectPathsLeadHome(set.file->message_type(i), proto);
    for (int i = 0; i < set.file->enum_type_count(); ++i) {
      EXPECT_EQ(EnumPath(set.file->enum_type(i)), std::vector<int>{i});
    }
  }
}

}  // namespace
}  // namespace dorvu::proto
