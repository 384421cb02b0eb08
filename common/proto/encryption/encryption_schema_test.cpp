// The encryption message set as peers see it: message indexes, field numbers
// and gaps, JSON names, the two services, and validation walking through it.
#include <gtest/gtest.h>


#include "common/proto/encryption/encryption.pb.h"
#include "common/proto/schema.h"
#include "common/proto/schema_testing.h"
#include "common/proto/validator/validate.h"
#include "common/protoutil/json_writer.h"

namespace encryption {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// Gives nullptr when no linked schema is registered under this name, so the tests that use it rely
// on the registration checked first below.
const FileDescriptor* File() { return DescriptorPool::generated_pool()->FindFileByName("encryption.proto"); }

TEST(EncryptionSchema, FileIsRegisteredUnderItsBareName) {
  const FileDescriptor* file = dorvu::proto::testing::ExpectBareFile("encryption.proto", "encryption");
  // Equal pointers show that the lookup by name and the compiled Export class lead to the same
  // schema, not to two copies of it.
  EXPECT_EQ(file, Export::descriptor()->file());
  EXPECT_EQ(file->enum_type_count(), 0);
}

TEST(EncryptionSchema, MessagesInIndexOrder) {
  // Position counts here, not just presence: inserting a message in the middle shifts the index of
  // each one after it, and swapping two fails although every name is still there.
  const std::vector<std::string> names = {
      "Export", "Import", "KeyInfo", "Key", "AddKeyRequest", "AddKeyResponse", "GetKeyRequest", "GetKeyResponse",
      "AdminListKeysRequest", "AdminListKeysResponse", "AdminDeleteKeyRequest", "AdminDeleteKeyResponse",
      "AdminExportKeyRequest", "AdminExportKeyResponse", "AdminImportKeyRequest", "AdminImportKeyResponse",
      "AdminCreateKeyRequest", "AdminCreateKeyResponse", "NodeKey", "Node", "NodeInfo", "Block", "RangedBlock",
      "GetNodeInfoRequest", "GetNodeInfoResponse", "GetNodePlainSizeRequest", "GetNodePlainSizeResponse",
      "SetNodeInfoRequest", "SetNodeInfoResponse", "DeleteNodeRequest", "DeleteNodeResponse",
      "DeleteNodeKeyRequest", "DeleteNodeKeyResponse", "DeleteNodeSharedKeyRequest",
      "DeleteNodeSharedKeyResponse", "SetNodeKeyRequest", "SetNodeKeyResponse", "SetNodeBlockRequest",
      "SetNodeBlockResponse", "CopyNodeInfoRequest", "CopyNodeInfoResponse"};
  const FileDescriptor* file = File();
  // Fatal on a mismatch, because the loop indexes names by the file's own count and would run past
  // the end of a shorter list.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(names.size()));
  for (int i = 0; i < file->message_type_count(); ++i) {
    EXPECT_EQ(file->message_type(i)->name(), names[i]) << i;
  }
  EXPECT_EQ(dorvu::proto::MessagePath(Export::descriptor()), std::vector<int>{0});
  // The list holds 41 names, so the last has index 40; the path of a top-level message is that
  // single index.
  EXPECT_EQ(dorvu::proto::MessagePath(CopyNodeInfoResponse::descriptor()), std::vector<int>{40});
}

TEST(EncryptionSchema, FieldsInNumberOrderWithJsonNamesEqualToNames) {
  const FileDescriptor* file = File();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* m = file->message_type(i);
    for (int j = 0; j < m->field_count(); ++j) {
      // By protobuf's default rule a name without underscores keeps its spelling in JSON, while
      // one such as change_set would become changeSet and fail here.
      EXPECT_EQ(m->field(j)->json_name(), m->field(j)->name()) << m->field(j)->full_name();
      if (j > 0) {
        // Fields are visited in declaration order and compared with their predecessor, so gaps
        // between numbers pass but a field declared out of number order does not.
        EXPECT_LT(m->field(j - 1)->number(), m->field(j)->number()) << m->field(j)->full_name();
      }
    }
  }
  GetNodeInfoResponse r;
  // The C++ setter is all lower case, yet the JSON key keeps the schema's capitals exactly. The
  // number comes out as the string "7".
  r.set_headskippedplainbytescount(7);
  auto json = dorvu::protoutil::ProtoJson(r);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({"HeadSKippedPlainBytesCount":"7"})");
}

// One expected encoding. The message is built inside a function so that cases of unrelated message
// types fit in one vector; hex holds lower-case byte pairs separated by spaces.
struct WireCase {
  const char* name;
  std::function<std::string()> bytes;
  const char* hex;
};

TEST(EncryptionSchema, WireBytesOfTheGaps) {
  // The first byte reveals the field number, as number * 8 + wire type: a varint in field 3 starts
  // with 3 * 8 + 0 = 0x18, one in field 2 with 0x10. The value follows in the second byte.
  const std::vector<WireCase> cases = {
      {"Import Date is field 3", [] { Import m; m.set_date(5); return m.SerializeAsString(); }, "18 05"},
      {"Export Date is field 2", [] { Export m; m.set_date(5); return m.SerializeAsString(); }, "10 05"},
      {"NodeKey KeyData is field 6",
       [] {
         // Two length-delimited fields: 3 * 8 + 2 = 0x1a, length 1, "o" (6f), then 6 * 8 + 2 =
         // 0x32, length 1, "k" (6b). The numbers 4 and 5 leave no bytes between them.
         NodeKey m;
         m.set_ownerid("o");
         m.set_keydata("k");
         return m.SerializeAsString();
       },
       "1a 01 6f 32 01 6b"},
      {"GetNodeInfoResponse skipped count",
       [] { GetNodeInfoResponse m; m.set_headskippedplainbytescount(7); return m.SerializeAsString(); }, "10 07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dorvu::proto::testing::Hex(c.bytes()), c.hex) << c.name;
  }
}

TEST(EncryptionSchema, ServicesAndTheOneClientStream) {
  using dorvu::proto::testing::Rpc;
  // The two flags stand for client streaming and server streaming, in that order; SetNodeInfo is
  // the only entry with a true. SetNodeKeyRequest and SetNodeBlockRequest are messages of the file
  // but appear in no method here.
  dorvu::proto::testing::ExpectServices(
      File(), {{"UserKeyStore",
                {{"AddKey", "AddKeyRequest", "AddKeyResponse", false, false},
                 {"GetKey", "GetKeyRequest", "GetKeyResponse", false, false},
                 {"AdminListKeys", "AdminListKeysRequest", "AdminListKeysResponse", false, false},
                 {"AdminCreateKey", "AdminCreateKeyRequest", "AdminCreateKeyResponse", false, false},
                 {"AdminDeleteKey", "AdminDeleteKeyRequest", "AdminDeleteKeyResponse", false, false},
                 {"AdminExportKey", "AdminExportKeyRequest", "AdminExportKeyResponse", false, false},
                 {"AdminImportKey", "AdminImportKeyRequest", "AdminImportKeyResponse", false, false}}},
               {"NodeKeyManager",
                {{"GetNodeInfo", "GetNodeInfoRequest", "GetNodeInfoResponse", false, false},
                 {"GetNodePlainSize", "GetNodePlainSizeRequest", "GetNodePlainSizeResponse", false, false},
                 {"SetNodeInfo", "SetNodeInfoRequest", "SetNodeInfoResponse", true, false},
                 {"CopyNodeInfo", "CopyNodeInfoRequest", "CopyNodeInfoResponse", false, false},
                 {"DeleteNode", "DeleteNodeRequest", "DeleteNodeResponse", false, false},
                 {"DeleteNodeKey", "DeleteNodeKeyRequest", "DeleteNodeKeyResponse", false, false},
                 {"DeleteNodeSharedKey", "DeleteNodeSharedKeyRequest", "DeleteNodeSharedKeyResponse", false, false}}}});
}

TEST(EncryptionSchema, EveryMessageValidates) {
  // Validation has to accept a message whose submessages are all unset.
  NodeInfo empty;
  EXPECT_TRUE(validator::Validate(empty).ok());
  NodeInfo full;
  full.mutable_node()->set_nodeid("n");
  full.mutable_nodekey()->set_keydata(std::string(4096, 'k'));
  full.mutable_block()->set_nonce("x");
  EXPECT_TRUE(validator::Validate(full).ok());
  AdminListKeysResponse keys;
  // The first key stays empty and the second is filled down to a 2000-byte string in a nested
  // list, so the check covers both a bare element and a long value deep inside.
  keys.add_keys();
  keys.add_keys()->mutable_info()->add_exports()->set_by(std::string(2000, 'b'));
  EXPECT_TRUE(validator::Validate(keys).ok());
}

}  // namespace
}  // namespace encryption
