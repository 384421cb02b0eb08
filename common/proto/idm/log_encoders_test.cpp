/*
 * Checks the log fields of the identity records by comparing the exact JSON text they produce.
 * Encode turns a field into text under a fixed time zone; the first test runs it over a table
 * built from a few shared records, the second encodes a field after its record has been destroyed.
 * Because whole strings are compared in the table, the order of members, the members left out and
 * the form of empty values are all pinned, and a change to any of them shows up here.
 */
#include "common/proto/idm/log_encoders.h"

#include <gtest/gtest.h>

#include <string>

#include "common/log/encoder.h"
#include "tests/fixtures/scoped_env.h"

namespace {

// The field as the production encoder writes it: {"key":value}.
std::string Encode(const idm::Field& f) {
  // LastUpdated is written as a date text, so the zone is pinned to UTC before the encoder runs;
  // the expected strings could otherwise depend on the machine.
  dorvu::fixtures::ScopedEnv tz("TZ", "UTC");
  // AddTo writes just the key and its value; the braces added here make the result a complete JSON
  // object.
  std::string out = "{";
  dorvu::log::JsonObjectEncoder enc(&out, dorvu::log::Encoding::kProduction, false);
  f.AddTo(enc);
  out += "}";
  return out;
}

TEST(IdmLogEncoders, Objects) {
  idm::User user;
  user.set_uuid("u1");
  user.set_login("alice");
  // Both password members are filled so that the expected User text, which has neither, shows that
  // they are left out.
  user.set_password("secret");
  user.set_oldpassword("older");
  (*user.mutable_attributes())["profile"] = "standard";
  // A nested role is written with its set members only, here {"Uuid":"r1"}, while a role logged by
  // itself also shows its false flags.
  user.add_roles()->set_uuid("r1");

  idm::Role role;
  role.set_uuid("r1");
  role.set_label("Admins");
  role.set_userrole(true);
  // 86400 seconds is one day after the Unix epoch, hence 1970-01-02T00:00:00Z. Records that leave
  // the time at 0 still show it, as 1970-01-01T00:00:00Z.
  role.set_lastupdated(86400);
  role.add_autoapplies("standard");
  auto* rp = role.add_policies();
  rp->set_subject("user:alice");
  // Action and effect of a nested resource policy are expected as numbers (3 and 1), whereas a
  // workspace's scope is expected by name ("ROOM").
  rp->set_action(service::WRITE);
  rp->set_effect(service::ResourcePolicy::allow);

  idm::Workspace bare;
  bare.set_uuid("w1");
  bare.set_scope(idm::ROOM);
  // Copied before the roots are added, so `bare` stays without them: RootUUIDs and RootNodes are
  // left out when empty, while Policies is written as [].
  idm::Workspace rooted = bare;
  rooted.add_rootuuids("n1");
  (*rooted.mutable_rootnodes())["n1"].set_path("p");

  idm::ACL acl;
  acl.set_id("a1");
  acl.set_nodeid("n1");
  acl.set_roleid("r1");
  idm::ACL acl_action = acl;
  acl_action.mutable_action()->set_name("read");
  acl_action.mutable_action()->set_value("1");

  idm::Policy policy;
  policy.set_id("p1");
  policy.set_effect(idm::allow);
  policy.add_subjects("role:r1");
  (*policy.mutable_conditions())["c"].set_type("t");

  idm::PolicyGroup group;
  group.set_uuid("g1");
  group.set_resourcegroup(idm::acl);
  *group.add_policies() = policy;

  struct Case {
    idm::Field field;
    std::string want;
  };
  // The null rows need a cast because Zap, ZapUuid and ZapId are overloaded on the record type and
  // a plain nullptr would be ambiguous; ZapLogin has one form and takes it directly.
  const Case cases[] = {
      {idm::Zap(&user),
       R"({"User":{"Uuid":"u1","Login":"alice","GroupPath":"","GroupLabel":"","IsGroup":false,)"
       R"("Attributes":{"profile":"standard"},"PoliciesContextEditable":false,"Roles":[{"Uuid":"r1"}],"Policies":[]}})"},
      {idm::Zap(&role),
       R"({"Role":{"Uuid":"r1","Label":"Admins","IsTeam":false,"GroupRole":false,"UserRole":true,"ForceOverride":false,)"
       R"("LastUpdated":"1970-01-02T00:00:00Z","PoliciesContextEditable":false,"AutoApplies":["standard"],)"
       R"("Policies":[{"Action":3,"Subject":"user:alice","Effect":1}]}})"},
      {idm::Zap(&bare),
       R"({"Workspace":{"UUID":"w1","Label":"","Description":"","Slug":"","Scope":"ROOM",)"
       R"("LastUpdated":"1970-01-01T00:00:00Z","Attributes":"","PoliciesContextEditable":false,"Policies":[]}})"},
      {idm::Zap(&rooted),
       R"({"Workspace":{"UUID":"w1","Label":"","Description":"","Slug":"","Scope":"ROOM",)"
       R"("LastUpdated":"1970-01-01T00:00:00Z","Attributes":"","PoliciesContextEditable":false,)"
       R"("RootUUIDs":["n1"],"RootNodes":{"n1":{"Path":"p"}},"Policies":[]}})"},
      {idm::Zap(&acl), R"({"Acl":{"ID":"a1","NodeID":"n1","WorkspaceID":"","RoleID":"r1"}})"},
      {idm::Zap(&acl_action),
       R"({"Acl":{"ID":"a1","NodeID":"n1","WorkspaceID":"","RoleID":"r1","Action":{"Name":"read","Value":"1"}}})"},
      {idm::Zap(&policy),
       R"({"Policy":{"Id":"p1","Description":"","Resources":[],"Actions":[],"Subjects":["role:r1"],)"
       R"("Conditions":{"c":{"type":"t"}}}})"},
      {idm::Zap(&group),
       R"({"PolicyGroup":{"Uuid":"g1","Name":"","Description":"","OwnerUuid":"","ResourceGroup":"acl",)"
       R"("Policies":[{"id":"p1","subjects":["role:r1"],"effect":2,"conditions":{"c":{"type":"t"}}}],)"
       R"("LastUpdated":"1970-01-01T00:00:00Z"}})"},
      {idm::Zap(static_cast<const idm::User*>(nullptr)), R"({"User":{}})"},
      {idm::ZapLogin(&user), R"({"UserName":"alice"})"},
      {idm::ZapLogin(nullptr), R"({"UserName":""})"},
      {idm::ZapUuid(&user), R"({"UserUuid":"u1"})"},
      {idm::ZapUuid(&role), R"({"RoleUuid":"r1"})"},
      {idm::ZapUuid(static_cast<const idm::Workspace*>(nullptr)), R"({"WorkspaceUuid":""})"},
      {idm::ZapUuid(&group), R"({"PolicyGroupUuid":"g1"})"},
      {idm::ZapId(&policy), R"({"PolicyId":"p1"})"},
      {idm::ZapId(static_cast<const idm::ACL*>(nullptr)), R"({"AclId":""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.field), c.want);
}

TEST(IdmLogEncoders, FieldOutlivesTheRecordAndNeverHoldsAPassword) {
  // Declared outside the block so that it outlives `user`. Encoding happens after the block, when
  // a field that merely pointed at the record would read a destroyed object.
  idm::Field f;
  {
    idm::User user;
    user.set_login("bob");
    user.set_password("secret");
    user.set_oldpassword("older");
    f = idm::Zap(&user);
  }
  const std::string text = Encode(f);
  // Shows that the text really holds the user; without it the absence checks below would also pass
  // on an empty text.
  EXPECT_NE(text.find("\"Login\":\"bob\""), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("older"), std::string::npos);
  // The closing quote makes this match a member name ending in Password, so a password member
  // written with an empty value would be caught too.
  EXPECT_EQ(text.find("Password\""), std::string::npos);
}

}  // namespace
