// The validation rules of the identity messages: the three length limits of
// Workspace, first failure only, paths through nested records.
#include <gtest/gtest.h>

#include <string>

#include "common/proto/idm/idm.pb.h"
#include "common/proto/validator/validate.h"

namespace {

// Error converts to true when it holds a failure, so an empty text stands for a pass, matching
// `want` in the table below.
std::string Text(const dorvu::Error& e) { return e ? e.Message() : ""; }

TEST(IdmValidate, WorkspaceLimits) {
  // Exactly at the limit: a length of 500 is already refused, and 499 is the longest label that
  // passes.
  const std::string l500(500, 'l');
  idm::Workspace ws;
  ws.set_label(l500);
  EXPECT_EQ(Text(validator::Validate(ws)), "invalid field Label: value '" + l500 + "' must length be less than '500'");

  struct Case {
    const char* what;
    std::string label, description, slug;
    std::string want;  // empty: passes
  };
  // Shows that the limit counts bytes, not characters: 250 characters of two bytes each make 500
  // and fail. Cutting at byte 498 falls between characters and leaves 249 whole ones.
  std::string two_byte;
  for (int i = 0; i < 250; ++i) two_byte += "\xc3\xa9";  // 250 characters, 500 bytes
  // Rows with two overlong members expect just one message, which fixes the order of the checks:
  // label before slug, and description before slug.
  const Case cases[] = {
      {"499-byte label", std::string(499, 'a'), "", "", ""},
      {"250 two-byte characters", two_byte, "", "", "invalid field Label: value '" + two_byte + "' must length be less than '500'"},
      {"249 two-byte characters (498 bytes) pass", two_byte.substr(0, 498), "", "", ""},
      {"label and slug too long: label only", l500, "", std::string(600, 's'),
       "invalid field Label: value '" + l500 + "' must length be less than '500'"},
      {"description 1000 and slug too long: description only", "", std::string(1000, 'd'), std::string(500, 's'),
       "invalid field Description: value '" + std::string(1000, 'd') + "' must length be less than '1000'"},
      {"999-byte description", "", std::string(999, 'd'), "", ""},
      {"500-byte slug", "", "", std::string(500, 's'),
       "invalid field Slug: value '" + std::string(500, 's') + "' must length be less than '500'"},
  };
  for (const Case& c : cases) {
    idm::Workspace w;
    w.set_label(c.label);
    w.set_description(c.description);
    w.set_slug(c.slug);
    EXPECT_EQ(Text(validator::Validate(w)), c.want) << c.what;
  }
}

TEST(IdmValidate, NestedPaths) {
  idm::CreateWorkspaceRequest create;
  create.mutable_workspace()->set_description(std::string(1000, 'd'));
  const dorvu::Error e = validator::Validate(create);
  ASSERT_TRUE(e);
  const auto* fe = e.As<validator::FieldError>();
  // Stops here when the error is of another type, since the pointer is used below.
  ASSERT_NE(fe, nullptr);
  // The path is kept as separate names, outermost first; the message text joins them with a dot.
  EXPECT_EQ(fe->path(), (std::vector<std::string>{"Workspace", "Description"}));
  // Only the beginning is compared, because the message quotes the whole 1000-byte value.
  EXPECT_TRUE(Text(e).starts_with("invalid field Workspace.Description: value 'ddd"));

  idm::ChangeEvent ev;
  // The user and its role pass, so the failure reported for the event comes from the workspace
  // beside them.
  ev.mutable_user()->set_login("alice");
  ev.mutable_user()->add_roles()->set_label("r");
  ev.mutable_workspace()->set_slug(std::string(500, 's'));
  EXPECT_TRUE(Text(validator::Validate(ev)).starts_with("invalid field Workspace.Slug: value 'sss"));

  idm::SearchWorkspaceResponse first_ok;
  idm::ListPolicyGroupsResponse groups;
  // An empty nested group is visited too and must not count as a failure.
  groups.add_policygroups();
  EXPECT_FALSE(validator::Validate(groups));

  // Records with no rule of their own pass, whatever their maps hold.
  idm::Workspace roots;
  // Each path is 600 bytes long, beyond the 500 allowed for a label or slug: the workspace limits
  // do not extend to the nodes in its map.
  for (int i = 0; i < 5; ++i) (*roots.mutable_rootnodes())["n" + std::to_string(i)].set_path(std::string(600, 'p'));
  idm::User user;
  (*user.mutable_attributes())["a"] = std::string(5000, 'x');
  user.set_password(std::string(600, 'p'));
  idm::ACL no_action;
  // Held as base-class pointers, so Validate has to find the rules from the runtime type. The user
  // inside `ev` passes here although `ev` as a whole failed above.
  const google::protobuf::Message* passing[] = {&first_ok, &ev.user(), &roots, &user, &no_action,
                                                &idm::ChangeEvent::default_instance()};
  for (const auto* m : passing) EXPECT_FALSE(validator::Validate(*m)) << m->GetTypeName();
}

}  // namespace
