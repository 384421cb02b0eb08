/*
 * Checks the public copy of a user against a table of attribute sets, for callers who may edit the
 * user and callers who may not, and then the public key list by itself. Each table row also
 * verifies that the source is untouched, the passwords are gone and the login, role and policy
 * survive.
 */
#include "common/proto/idm/public_data.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Attrs = std::map<std::string, std::string>;

// Copied into an ordered map so that the comparison and its failure output do not depend on the
// protobuf map's unspecified order.
Attrs AttrsOf(const idm::User& u) { return Attrs(u.attributes().begin(), u.attributes().end()); }

// Sets both passwords, a role and a policy besides the attributes, so that each row can see the
// former dropped and the latter kept.
idm::User UserWith(const Attrs& attrs) {
  idm::User u;
  u.set_uuid("u1");
  u.set_login("alice");
  u.set_password("secret");
  u.set_oldpassword("older");
  u.add_roles()->set_uuid("r1");
  u.add_policies()->set_subject("user:alice");
  for (const auto& [k, v] : attrs) (*u.mutable_attributes())[k] = v;
  return u;
}

TEST(WithPublicData, Cases) {
  struct Case {
    const char* what;
    Attrs in;
    bool editable;
    Attrs want;
  };
  // The first two rows share one input. Without editing rights "team" and "varlo:secret" vanish
  // and the email turns into hasEmail; with them only "varlo:secret" goes, and no hasEmail is
  // added.
  const Case cases[] = {
      {"public only, email becomes hasEmail",
       {{"email", "a@b.c"}, {"displayName", "Alice"}, {"team", "x"}, {"varlo:secret", "s"}},
       false,
       {{"displayName", "Alice"}, {"hasEmail", "true"}}},
      {"editable keeps all but reserved",
       {{"email", "a@b.c"}, {"displayName", "Alice"}, {"team", "x"}, {"varlo:secret", "s"}},
       true,
       {{"email", "a@b.c"}, {"displayName", "Alice"}, {"team", "x"}}},
      {"no attributes", {}, false, {}},
      {"Email with a capital is not an email", {{"Email", "a@b.c"}, {"avatar", "p"}}, false, {{"avatar", "p"}}},
      {"email overrides hasEmail", {{"email", "a"}, {"hasEmail", "false"}}, false, {{"hasEmail", "true"}}},
      {"own hasEmail kept without email", {{"hasEmail", "false"}, {"profile", "admin"}}, false,
       {{"hasEmail", "false"}, {"profile", "admin"}}},
      {"all four public keys", {{"displayName", "d"}, {"avatar", "a"}, {"profile", "p"}, {"hasEmail", "h"}}, false,
       {{"displayName", "d"}, {"avatar", "a"}, {"profile", "p"}, {"hasEmail", "h"}}},
  };
  for (const Case& c : cases) {
    const idm::User in = UserWith(c.in);
    // Taken before the call, so that a later difference reveals a write to the source.
    const std::string before = in.SerializeAsString();
    idm::User out = idm::WithPublicData(in, dorvu::context::Background(), c.editable);
    EXPECT_EQ(AttrsOf(out), c.want) << c.what;
    EXPECT_EQ(out.policiescontexteditable(), c.editable) << c.what;
    EXPECT_EQ(in.SerializeAsString(), before) << c.what << ": the original changed";
    EXPECT_TRUE(out.password().empty()) << c.what;
    EXPECT_TRUE(out.oldpassword().empty()) << c.what;
    EXPECT_EQ(out.login(), "alice");
    // Stops the test here on a wrong count, since roles(0) below needs an element.
    ASSERT_EQ(out.roles_size(), 1);
    EXPECT_EQ(out.roles(0).uuid(), "r1");
    ASSERT_EQ(out.policies_size(), 1);
  }
}

TEST(WithPublicData, PublicKeysAreExact) {
  for (const char* k : {"displayName", "avatar", "profile", "hasEmail"}) EXPECT_TRUE(idm::isPublicAttribute(k)) << k;
  // Near misses: other letter case, a trailing space, the empty key, and "email", which is
  // replaced by a flag and not itself public.
  for (const char* k : {"displayname", "Profile", "email", "", "hasEmail "}) EXPECT_FALSE(idm::isPublicAttribute(k)) << k;
}

}  // namespace
