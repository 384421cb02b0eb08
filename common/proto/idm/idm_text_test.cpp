// Text and JSON forms of identity messages: declared order where it differs
// from the numbering, lower-case field names, "@type", enumeration texts.
#include <gtest/gtest.h>

#include <string>

#include "common/proto/idm/idm.pb.h"
#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_writer.h"

namespace {

using dorvu::protoutil::CompactText;
using dorvu::protoutil::EnumText;

// A failed conversion yields its message with an "error: " prefix, so the comparison fails and
// shows the cause instead of reading a missing value.
std::string Json(const google::protobuf::Message& m) {
  auto r = dorvu::protoutil::ProtoJson(m);
  return r.ok() ? *r : "error: " + r.error().Message();
}

TEST(IdmText, DeclaredOrderAndNames) {
  idm::User user;
  user.set_login("l");
  user.set_oldpassword("o");
  user.set_policiescontexteditable(true);

  idm::UserSingleQuery usq;
  usq.set_login("l");
  usq.set_uuid("u");

  idm::WorkspaceSingleQuery wsq;
  wsq.set_uuid("w");
  // The field is called not, which C++ reserves as an operator word, so its accessor carries an
  // underscore; text and JSON show plain "not".
  wsq.set_not_(true);

  idm::ChangeEvent ev;
  ev.set_jsontype("idm:event");
  (*ev.mutable_attributes())["k"] = "v";
  ev.mutable_metanamespace()->set_namespace_("ns");

  idm::BindUserRequest bind;
  // "é" is two bytes in UTF-8, C3 A9. The compact text writes them as octal escapes, \303\251,
  // while JSON keeps the character.
  bind.set_username("é");

  struct Case {
    const google::protobuf::Message* m;
    std::string text, json;
  };
  const Case cases[] = {
      {&user, R"(Login:"l" OldPassword:"o" PoliciesContextEditable:true )",
       R"({"Login":"l","OldPassword":"o","PoliciesContextEditable":true})"},
      {&usq, R"(Uuid:"u" Login:"l" )", R"({"Uuid":"u","Login":"l"})"},
      {&wsq, R"(uuid:"w" not:true )", R"({"uuid":"w","not":true})"},
      {&ev, R"(jsonType:"idm:event" MetaNamespace:<Namespace:"ns" > Attributes:<key:"k" value:"v" > )",
       R"({"@type":"idm:event","MetaNamespace":{"Namespace":"ns"},"Attributes":{"k":"v"}})"},
      {&bind, R"(userName:"\303\251" )", R"({"userName":"é"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompactText(c.m), c.text);
    EXPECT_EQ(Json(*c.m), c.json);
  }
  EXPECT_EQ(CompactText(idm::Role()), "");
  // The cast gives the null a message type. A null message prints "<nil>", unlike an empty one,
  // which prints nothing.
  EXPECT_EQ(CompactText(static_cast<const idm::Role*>(nullptr)), "<nil>");
}

TEST(IdmText, RequestsWriteTheirQueryInItsOwnForm) {
  // Linking the identity helpers is enough for the Query form to be in place.
  idm::SearchUserRequest req;
  // Limit is set first but Operation comes first in the output, and as the number 1 rather than
  // the name AND.
  req.mutable_query()->set_limit(5);
  req.mutable_query()->set_operation(service::AND);
  EXPECT_EQ(Json(req), R"({"Query":{"Operation":1,"Limit":5}})");
}

TEST(IdmText, EnumerationTexts) {
  EXPECT_EQ(EnumText(idm::ROOM), "ROOM");
  // 7 lies past the last declared scope, LINK with 3.
  EXPECT_EQ(EnumText(static_cast<idm::WorkspaceScope>(7)), "7");
  EXPECT_EQ(EnumText(idm::allow), "allow");
  EXPECT_EQ(EnumText(idm::oidc), "oidc");
  EXPECT_EQ(EnumText(idm::LOGOUT), "LOGOUT");
  EXPECT_EQ(EnumText(idm::UpdateUserMetaNamespaceRequest::DELETE), "DELETE");

  // A number without a name survives decoding and encoding and shows as digits.
  idm::Workspace ws;
  ws.set_scope(static_cast<idm::WorkspaceScope>(7));
  idm::Workspace back;
  ASSERT_TRUE(back.ParseFromString(ws.SerializeAsString()));
  EXPECT_EQ(back.scope(), 7);
  // The space after the value is part of the format: each field, the last one too, ends with one.
  EXPECT_EQ(CompactText(back), "Scope:7 ");
}

}  // namespace
