// Wire contract of idm.proto: message index order, enumeration paths, the
// fields declared out of number order or with gaps, the "@type" JSON name and
// the validation options of Workspace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "common/proto/idm/idm.pb.h"
#include "common/proto/schema.h"
#include "common/proto/validator/validator.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

// Looks the file up under the name it was compiled with, "idm.proto", without the source
// directory. The result is null if no such file is registered in the generated pool.
const FileDescriptor* IdmFile() { return DescriptorPool::generated_pool()->FindFileByName("idm.proto"); }

TEST(IdmSchema, FileAndImports) {
  const FileDescriptor* f = IdmFile();
  // Fatal, since every line after it dereferences f.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->package(), "idm");
  EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
  google::protobuf::FileDescriptorProto proto;
  f->CopyTo(&proto);
  // The file sets no file-level option. Adding one, such as a language package, fails here.
  EXPECT_FALSE(proto.has_options());
  // Dependencies are listed in the order of the import statements, so reordering the imports
  // breaks these checks too.
  ASSERT_EQ(f->dependency_count(), 3);
  EXPECT_EQ(f->dependency(0)->name(), "common.proto");
  EXPECT_EQ(f->dependency(1)->name(), "tree.proto");
  EXPECT_EQ(f->dependency(2)->name(), "validator.proto");
}

// A message is identified by its position in descriptor paths, so inserting one in the middle
// shifts the index of each message after it. New messages at the end leave existing indexes alone,
// but the list and the count need updating.
TEST(IdmSchema, MessagesInIndexOrder) {
  const std::vector<std::string> names = {
      "CreateRoleRequest", "CreateRoleResponse", "DeleteRoleRequest", "DeleteRoleResponse",
      "SearchRoleRequest", "SearchRoleResponse", "Role", "RoleSingleQuery",
      "CreateUserRequest", "CreateUserResponse", "BindUserRequest", "BindUserResponse",
      "DeleteUserRequest", "DeleteUserResponse", "SearchUserRequest", "SearchUserResponse",
      "CountUserResponse", "User", "UserSingleQuery", "CreateWorkspaceRequest",
      "CreateWorkspaceResponse", "DeleteWorkspaceRequest", "DeleteWorkspaceResponse",
      "SearchWorkspaceRequest", "SearchWorkspaceResponse", "Workspace", "WorkspaceSingleQuery",
      "CreateACLRequest", "CreateACLResponse", "DeleteACLRequest", "DeleteACLResponse",
      "SearchACLRequest", "SearchACLResponse", "ACLAction", "ACL", "ACLSingleQuery",
      "UserMeta", "UserMetaNamespace", "UpdateUserMetaRequest", "UpdateUserMetaResponse",
      "SearchUserMetaRequest", "SearchUserMetaResponse", "UpdateUserMetaNamespaceRequest",
      "UpdateUserMetaNamespaceResponse", "ListUserMetaNamespaceRequest",
      "ListUserMetaNamespaceResponse", "ChangeEvent", "PolicyEngineRequest", "PolicyEngineResponse",
      "PolicyCondition", "Policy", "PolicyGroup", "StorePolicyGroupRequest",
      "StorePolicyGroupResponse", "DeletePolicyGroupRequest", "DeletePolicyGroupResponse",
      "ListPolicyGroupsRequest", "ListPolicyGroupsResponse"};
  const FileDescriptor* f = IdmFile();
  // Fatal, and equal to the length of names, so names[i] stays in range in the loop.
  ASSERT_EQ(f->message_type_count(), 58);
  for (int i = 0; i < f->message_type_count(); ++i) {
    EXPECT_EQ(f->message_type(i)->name(), names[i]) << "index " << i;
    EXPECT_EQ(f->message_type(i)->full_name(), "idm." + names[i]);
  }
  // Repeats a few positions as plain numbers through the generated classes. An insertion made both
  // in the schema and in names would satisfy the loop but still fail here.
  EXPECT_EQ(idm::User::descriptor()->index(), 17);
  EXPECT_EQ(idm::ACLSingleQuery::descriptor()->index(), 35);
  EXPECT_EQ(idm::ChangeEvent::descriptor()->index(), 46);
  EXPECT_EQ(idm::ListPolicyGroupsResponse::descriptor()->index(), 57);
}

// Checks the position, value names and numbers of the enumerations. Value position and value
// number are compared separately, so swapping two values in the file is noticed even if their
// numbers stay.
TEST(IdmSchema, EnumerationsAndPaths) {
  const FileDescriptor* f = IdmFile();
  struct Case {
    std::string name;
    int index;
    std::vector<std::pair<std::string, int>> values;
  };
  const std::vector<Case> top = {
      {"NodeType", 0, {{"UNKNOWN", 0}, {"USER", 1}, {"GROUP", 2}}},
      {"WorkspaceScope", 1, {{"ANY", 0}, {"ADMIN", 1}, {"ROOM", 2}, {"LINK", 3}}},
      {"ChangeEventType", 2,
       {{"CREATE", 0}, {"READ", 1}, {"UPDATE", 2}, {"DELETE", 3}, {"BIND", 4}, {"LOGOUT", 5}}},
      {"PolicyEffect", 3, {{"unknown", 0}, {"deny", 1}, {"allow", 2}}},
      {"PolicyResourceGroup", 4, {{"rest", 0}, {"acl", 1}, {"oidc", 2}}},
  };
  // Counts top-level enumerations only; the two nested in messages are looked up through their
  // generated descriptors further down.
  ASSERT_EQ(f->enum_type_count(), 5);
  for (const Case& c : top) {
    const auto* e = f->FindEnumTypeByName(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->index(), c.index) << c.name;
    ASSERT_EQ(e->value_count(), static_cast<int>(c.values.size())) << c.name;
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(e->value(i)->name(), c.values[i].first);
      EXPECT_EQ(e->value(i)->number(), c.values[i].second);
    }
  }
  // The two operation enumerations nested in the update requests: paths 38,0 and 42,0.
  const auto* op = idm::UpdateUserMetaRequest_UserMetaOp_descriptor();
  EXPECT_EQ(op->containing_type()->index(), 38);
  EXPECT_EQ(op->index(), 0);
  const auto* ns_op = idm::UpdateUserMetaNamespaceRequest_UserMetaNsOp_descriptor();
  EXPECT_EQ(ns_op->containing_type()->index(), 42);
  EXPECT_EQ(ns_op->index(), 0);
  // A nested enumeration's path is the index of its message followed by its own index inside it,
  // here 42 and 0. A top-level one has a single element, as WorkspaceScope with {1} shows.
  EXPECT_EQ(dorvu::proto::EnumPath(ns_op), (std::vector<int>{42, 0}));
  EXPECT_EQ(dorvu::proto::EnumPath(idm::WorkspaceScope_descriptor()), (std::vector<int>{1}));
  EXPECT_EQ(dorvu::proto::MessagePath(idm::User::descriptor()), (std::vector<int>{17}));
  // Both operation enumerations declare the same two values, so one loop serves them. PUT is the
  // zero value and thus the meaning of an absent operation.
  for (const auto* e : {op, ns_op}) {
    ASSERT_EQ(e->value_count(), 2);
    EXPECT_EQ(e->value(0)->name(), "PUT");
    EXPECT_EQ(e->value(1)->name(), "DELETE");
    EXPECT_EQ(e->value(1)->number(), 1);
  }
}

std::string Bytes(const Message& m) { return m.SerializeAsString(); }

// Each expected string is a run of tags and values, where a tag is field number * 8 + wire type (0
// for a varint, 2 for a length-prefixed value). The fields come out in number order, whatever the
// order of the setters or of the declarations.
TEST(IdmSchema, WireBytesOfOutOfOrderAndGapFields) {
  // OldPassword is set before PoliciesContextEditable but is written after it: 0x2a is field 5,
  // 0x50 field 10 and 0x5a field 11.
  idm::User user;
  user.set_login("l");
  user.set_oldpassword("o");
  user.set_policiescontexteditable(true);

  // Uuid has number 11 (0x5a), so it follows Login, number 1 (0x0a), although the schema declares
  // it first. FullPath below is number 12, tag 0x62.
  idm::UserSingleQuery usq;
  usq.set_uuid("u");
  usq.set_login("l");
  idm::UserSingleQuery full_path;
  full_path.set_fullpath("/p");

  // One map entry only, because the order of several entries in SerializeAsString is not fixed.
  // The entry is itself a message: tag 0x5a for field 11, then length 8, made of 3 bytes for key
  // "k" and 5 for the nested node. 0x60 is field 12.
  idm::Workspace ws;
  (*ws.mutable_rootnodes())["k"].set_uuid("n");
  ws.set_policiescontexteditable(true);

  idm::ChangeEvent ev;
  (*ev.mutable_attributes())["a"] = "b";
  // The accessor ends in an underscore because namespace is a C++ keyword; the schema's field name
  // has none.
  ev.mutable_metanamespace()->set_namespace_("n");

  // The two allow values differ: idm::allow is 2 in field 6 (30 02), while ResourcePolicy::allow
  // is 1 in field 5 (28 01). Copying the number from one to the other would turn a ResourcePolicy
  // allow into an idm deny.
  idm::Policy allow, deny, unknown;
  allow.set_effect(idm::allow);
  deny.set_effect(idm::deny);
  // Zero is the proto3 default and is not written, so an unknown effect and an unset one give the
  // same empty bytes.
  unknown.set_effect(idm::unknown);
  service::ResourcePolicy rp_allow;
  rp_allow.set_effect(service::ResourcePolicy::allow);

  idm::UpdateUserMetaRequest umr;
  umr.set_operation(idm::UpdateUserMetaRequest::DELETE);
  // The metadatas are field 3 in this request and in its response (tag 0x1a); number 2 is left out
  // of the request.
  umr.add_metadatas()->set_uuid("m");
  idm::UpdateUserMetaResponse umresp;
  // An added element is written even when it is empty, as a tag and a zero length. Here that gives
  // 1a 00.
  umresp.add_metadatas();
  idm::UpdateUserMetaNamespaceRequest nsreq;
  // Request and response use different numbers for the same list: namespaces is field 2 here (tag
  // 0x12) and field 1 in the response (tag 0x0a).
  nsreq.add_namespaces();
  idm::UpdateUserMetaNamespaceResponse nsresp;
  nsresp.add_namespaces();

  idm::PolicyEngineResponse explicit_deny;
  explicit_deny.set_explicitdeny(true);
  idm::DeleteACLResponse deleted;
  deleted.set_rowsdeleted(3);

  struct Case {
    const char* what;
    std::string got;
    std::string want;
  };
  using namespace std::string_literals;
  // The s suffix keeps zero bytes: "\x1a\x00"s has two bytes, while a conversion from a plain
  // literal would stop after the first. A hex escape also takes in each hex digit that follows, so
  // the map's "a" and "b" are written as \x61 and \x62; "\x01a" would be the single byte 0x1a.
  // Letters such as k, l or n can follow an escape directly.
  const Case cases[] = {
      {"User Login, PoliciesContextEditable, OldPassword", Bytes(user), "\x2a\x01l\x50\x01\x5a\x01o"s},
      {"UserSingleQuery Login first, Uuid last", Bytes(usq), "\x0a\x01l\x5a\x01u"s},
      {"UserSingleQuery FullPath", Bytes(full_path), "\x62\x02/p"s},
      {"Workspace RootNodes entry, PoliciesContextEditable",
       Bytes(ws), "\x5a\x08\x0a\x01k\x12\x03\x0a\x01n\x60\x01"s},
      {"ChangeEvent Attributes before MetaNamespace", Bytes(ev), "\x3a\x06\x0a\x01\x61\x12\x01\x62\x42\x03\x0a\x01n"s},
      {"Policy allow", Bytes(allow), "\x30\x02"s},
      {"Policy deny", Bytes(deny), "\x30\x01"s},
      {"Policy unknown", Bytes(unknown), ""s},
      {"ResourcePolicy allow", Bytes(rp_allow), "\x28\x01"s},
      {"UpdateUserMetaRequest DELETE", Bytes(umr), "\x08\x01\x1a\x03\x0a\x01m"s},
      {"UpdateUserMetaResponse", Bytes(umresp), "\x1a\x00"s},
      {"UpdateUserMetaNamespaceRequest", Bytes(nsreq), "\x12\x00"s},
      {"UpdateUserMetaNamespaceResponse", Bytes(nsresp), "\x0a\x00"s},
      {"PolicyEngineResponse ExplicitDeny", Bytes(explicit_deny), "\x10\x01"s},
      {"DeleteACLResponse", Bytes(deleted), "\x08\x03"s},
      {"CountUserResponse zero", Bytes(idm::CountUserResponse()), ""s},
      {"Role all zero", Bytes(idm::Role()), ""s},
      {"ListPolicyGroupsRequest", Bytes(idm::ListPolicyGroupsRequest()), ""s},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // The input holds one empty metadatas element and no operation. It decodes as PUT, so a receiver
  // can't tell a missing operation from an explicit PUT.
  idm::UpdateUserMetaRequest no_op;
  ASSERT_TRUE(no_op.ParseFromString("\x1a\x00"s));
  EXPECT_EQ(no_op.operation(), idm::UpdateUserMetaRequest::PUT);
}

// Declaration order does not affect the bytes, but the text and JSON forms follow it, so moving a
// field in the schema changes that output.
TEST(IdmSchema, DeclaredOrderAndNames) {
  // Declared order differs from number order in User, UserSingleQuery and ChangeEvent.
  auto order = [](const google::protobuf::Descriptor* d) {
    std::vector<int> numbers;
    for (int i = 0; i < d->field_count(); ++i) numbers.push_back(d->field(i)->number());
    return numbers;
  };
  // OldPassword, number 11, stands between 6 and 7. In the next two lists Uuid (11) leads
  // UserSingleQuery, and MetaNamespace (8) precedes Attributes (7).
  EXPECT_EQ(order(idm::User::descriptor()), (std::vector<int>{1, 2, 3, 4, 5, 6, 11, 7, 8, 9, 10}));
  EXPECT_EQ(order(idm::UserSingleQuery::descriptor()), (std::vector<int>{11, 1, 2, 3, 4, 12, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(order(idm::ChangeEvent::descriptor()), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 7}));
  // Number 10 is skipped in Workspace, as is 2 in UpdateUserMetaRequest below. Closing a gap by
  // renumbering would change the wire bytes.
  EXPECT_EQ(order(idm::Workspace::descriptor()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}));
  EXPECT_EQ(order(idm::UpdateUserMetaRequest::descriptor()), (std::vector<int>{1, 3}));

  const auto* json_type = idm::ChangeEvent::descriptor()->FindFieldByName("jsonType");
  ASSERT_NE(json_type, nullptr);
  EXPECT_EQ(json_type->json_name(), "@type");
  // Every other field's JSON name is its name, unchanged.
  const FileDescriptor* f = IdmFile();
  for (int i = 0; i < f->message_type_count(); ++i) {
    const auto* d = f->message_type(i);
    for (int j = 0; j < d->field_count(); ++j) {
      // Comparing pointers is enough, as a field has one descriptor object in the pool.
      if (d->field(j) == json_type) continue;
      // The default JSON name drops underscores and capitalises the letter after them, so a new
      // field called some_name would become someName and fail here.
      EXPECT_EQ(d->field(j)->json_name(), d->field(j)->name()) << d->full_name();
    }
  }
  // These lower-case names must each exist in at least one of the five messages; the check does
  // not say which. The lookup is case-sensitive, so UserSingleQuery's "Uuid" does not count for
  // "uuid".
  for (const char* name : {"not", "userName", "password", "uuid", "label", "description", "slug", "scope"}) {
    bool found = false;
    for (const auto* d : {idm::RoleSingleQuery::descriptor(), idm::UserSingleQuery::descriptor(),
                          idm::ACLSingleQuery::descriptor(), idm::BindUserRequest::descriptor(),
                          idm::WorkspaceSingleQuery::descriptor()}) {
      found = found || d->FindFieldByName(name) != nullptr;
    }
    EXPECT_TRUE(found) << name;
  }
}

// Reads the rules as declared in the field options; no validator runs on a message here.
TEST(IdmSchema, WorkspaceLengthRules) {
  const auto* d = idm::Workspace::descriptor();
  struct Case {
    const char* field;
    int64_t bound;  // 0: no rule
  };
  const Case cases[] = {{"Label", 500}, {"Description", 1000}, {"Slug", 500}, {"UUID", 0}, {"Attributes", 0}};
  for (const Case& c : cases) {
    const auto& opts = d->FindFieldByName(c.field)->options();
    // Works both ways: a field with bound 0 must carry no validator option at all, and the others
    // must have one before it is read.
    ASSERT_EQ(opts.HasExtension(validator::field), c.bound != 0) << c.field;
    if (c.bound) {
      EXPECT_TRUE(opts.GetExtension(validator::field).has_length_lt());
      EXPECT_EQ(opts.GetExtension(validator::field).length_lt(), c.bound) << c.field;
    }
  }
  // Options are stored in the descriptor under these numbers. With different ones, a reader would
  // take the rules for unknown fields.
  EXPECT_EQ(validator::field.number(), 65020);
  EXPECT_EQ(validator::FieldValidator::descriptor()->FindFieldByName("length_lt")->number(), 15);
}

TEST(IdmSchema, ServicesDeclared) {
  const FileDescriptor* f = IdmFile();
  const std::vector<std::pair<std::string, std::vector<std::string>>> services = {
      {"RoleService", {"CreateRole", "DeleteRole", "SearchRole", "StreamRole"}},
      {"UserService", {"CreateUser", "DeleteUser", "BindUser", "CountUser", "SearchUser", "StreamUser"}},
      {"WorkspaceService", {"CreateWorkspace", "DeleteWorkspace", "SearchWorkspace", "StreamWorkspace"}},
      {"ACLService", {"CreateACL", "DeleteACL", "SearchACL", "StreamACL"}},
      {"UserMetaService", {"UpdateUserMeta", "SearchUserMeta", "UpdateUserMetaNamespace", "ListUserMetaNamespace"}},
      {"PolicyEngineService", {"IsAllowed", "StorePolicyGroup", "ListPolicyGroups", "DeletePolicyGroup"}},
  };
  // Matches the number of rows in the table, so service(i) stays in range below. Services and
  // methods are compared in declaration order, not just by presence.
  ASSERT_EQ(f->service_count(), 6);
  for (size_t i = 0; i < services.size(); ++i) {
    const auto* s = f->service(static_cast<int>(i));
    EXPECT_EQ(s->name(), services[i].first);
    ASSERT_EQ(s->method_count(), static_cast<int>(services[i].second.size()));
    for (int j = 0; j < s->method_count(); ++j) EXPECT_EQ(s->method(j)->name(), services[i].second[j]);
  }
  // CountUser shares its input type with SearchUser but gives a single answer, so it is a unary
  // call.
  const auto* count = f->FindServiceByName("UserService")->FindMethodByName("CountUser");
  EXPECT_EQ(count->input_type(), idm::SearchUserRequest::descriptor());
  EXPECT_FALSE(count->server_streaming());
  const auto* stream = f->FindServiceByName("ACLService")->FindMethodByName("StreamACL");
  // The Stream methods stream both ways, while the Search methods keep a single request in the
  // schema and stream the answers only.
  EXPECT_TRUE(stream->client_streaming() && stream->server_streaming());
  const auto* search = f->FindServiceByName("RoleService")->FindMethodByName("SearchRole");
  EXPECT_TRUE(!search->client_streaming() && search->server_streaming());
}

}  // namespace
