/*
 * Builds access lists from hand-made roles and ACLs and checks the rights, masks and workspace
 * maps that flattening yields. Small builders make the protobuf records, and Flattened puts the
 * roles in order and runs Flatten, which has to come before the node and workspace maps are read.
 * Node lists run from the nearest node upwards, so {"N", "P"} is a node followed by its parent.
 * The policy test also replaces the shared ResolvePolicyRequest hook, which ResolverGuard clears
 * again so that other tests get the plain bit test.
 */
#include "common/utils/permissions/access_list.h"

#include <gtest/gtest.h>

#include "common/protoutil/json_writer.h"

namespace dorvu::permissions {
namespace {

// The workspace comes after the value, so a call that names one has to spell the value out too, as
// in Acl("A", "r1", "read", "1", "split").
idm::ACL Acl(const std::string& role, const std::string& node, const std::string& action,
             const std::string& value = "1", const std::string& ws = "") {
  idm::ACL acl;
  acl.set_roleid(role);
  acl.set_nodeid(node);
  acl.mutable_action()->set_name(action);
  acl.mutable_action()->set_value(value);
  acl.set_workspaceid(ws);
  return acl;
}

idm::Role Role(const std::string& uuid) {
  idm::Role r;
  r.set_uuid(uuid);
  return r;
}

tree::Node Node(const std::string& uuid) {
  tree::Node n;
  n.set_uuid(uuid);
  return n;
}

std::vector<tree::Node> Nodes(std::initializer_list<const char*> uuids) {
  std::vector<tree::Node> out;
  for (const char* u : uuids) out.push_back(Node(u));
  return out;
}

// The order of `roles` is their precedence: a later role overrides an earlier one on the same
// node. A role that appears only in `acls` stays outside the ordered list, which some cases rely
// on.
AccessList Flattened(std::vector<std::string> roles, std::vector<idm::ACL> acls) {
  std::vector<idm::Role> ordered;
  for (const auto& r : roles) ordered.push_back(Role(r));
  AccessList list = NewAccessList(ordered, {acls});
  list.Flatten(context::Background());
  return list;
}

// Clears the hook on scope exit, also when an ASSERT leaves the test early. It resets to nullptr
// and does not bring back an earlier resolver, so guards must not be nested.
class ResolverGuard {
 public:
  explicit ResolverGuard(PolicyResolver r) { ResolvePolicyRequest = std::move(r); }
  ~ResolverGuard() { ResolvePolicyRequest = nullptr; }
};

TEST(AccessListTest, Scenarios) {
  const context::Context bg = context::Background();
  struct Case {
    const char* name;
    std::vector<std::string> roles;
    // ACLs of one role on a node add up, but a later role replaces the whole entry. In the first
    // case A gives read and write on N and B gives read, so only read is left.
    std::vector<idm::ACL> acls;
    // The nearest non-empty mask decides, except that a deny on any listed node wins. With read on
    // N and write on P, N decides and write is refused. An entry holding only recycle_root has an
    // empty mask: read is then taken from P, yet P's lock stays hidden.
    std::vector<tree::Node> nodes;
    // Expected results of CanRead, CanWrite and IsLocked, in that order.
    bool read, write, locked;
  } cases[] = {
      {"later role overrides earlier on the same node",
       {"A", "B"},
       {Acl("A", "N", "read"), Acl("A", "N", "write"), Acl("B", "N", "read")},
       Nodes({"N"}),
       true, false, false},
      {"two ACLs of one role on a node combine", {"A"}, {Acl("A", "N", "read"), Acl("A", "N", "write")},
       Nodes({"N"}), true, true, false},
      {"deny on a parent beats read on the node",
       {"A"},
       {Acl("A", "P", "deny"), Acl("A", "N", "read")},
       Nodes({"N", "P"}),
       false, false, false},
      {"nearest non-empty mask decides; an empty entry hides a parent lock",
       {"A"},
       {Acl("A", "N", "recycle_root"), Acl("A", "P", "read"), Acl("A", "P", "lock")},
       Nodes({"N", "P"}),
       true, false, false},
      {"lock on the nearest entry", {"A"}, {Acl("A", "N", "lock"), Acl("A", "N", "read")}, Nodes({"N", "P"}), true,
       false, true},
      {"roles outside the ordered list contribute nothing", {"A"}, {Acl("Z", "N", "write")}, Nodes({"N"}), false,
       false, false},
      {"an ACL without node changes nothing", {"A"}, {Acl("A", "", "read", "1", "ws")}, Nodes({"N"}), false, false,
       false},
      {"no nodes grants nothing", {"A"}, {Acl("A", "N", "read")}, {}, false, false, false},
      {"split read and write over node and parent", {"A"}, {Acl("A", "N", "read"), Acl("A", "P", "write")},
       Nodes({"N", "P"}), true, false, false},
  };
  for (const auto& c : cases) {
    AccessList list = Flattened(c.roles, c.acls);
    EXPECT_EQ(list.CanRead(bg, c.nodes), c.read) << c.name;
    EXPECT_EQ(list.CanWrite(bg, c.nodes), c.write) << c.name;
    EXPECT_EQ(list.IsLocked(bg, c.nodes), c.locked) << c.name;
  }
}

TEST(AccessListTest, MasksAndValues) {
  const context::Context bg = context::Background();
  // The two quota ACLs set one flag and the later value, "20", is the one kept. The deny sits on P
  // only, so it must not show up in N's own mask.
  AccessList list = Flattened({"A"}, {Acl("A", "P", "deny"), Acl("A", "N", "read"), Acl("A", "N", "quota", "10"),
                                      Acl("A", "N", "quota", "20"), Acl("A", "N", "policy", "p1")});
  // The deny on P is reached although N comes first and grants read. The mask handed back is then
  // the bare deny flag, with N's policy and quota maps absent rather than empty.
  auto [denied, mask] = list.ParentMaskOrDeny(bg, Nodes({"N", "P"}));
  EXPECT_TRUE(denied);
  EXPECT_EQ(mask.BitmaskFlag, FlagDeny);
  EXPECT_FALSE(mask.PolicyIds);
  EXPECT_FALSE(mask.ValueFlags);

  const Bitmask& n = list.GetNodesBitmasks().at("N");
  EXPECT_EQ(n.BitmaskFlag, FlagRead | FlagQuota | FlagPolicy);
  EXPECT_EQ(n.ValueFlags->at(FlagQuota), "20");
  EXPECT_EQ(n.PolicyIds->at("p1"), "p1");
  EXPECT_TRUE(list.HasPolicyBasedAcls());

  // X has no entry and is passed over, so N is the first match. The vector is a named variable
  // because `node` is a pointer that is read after the call.
  std::vector<tree::Node> parents = Nodes({"X", "N"});
  auto [first, node] = list.FirstMaskForParents(bg, parents);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->uuid(), "N");

  AccessList empty = Flattened({"A"}, {});
  // After Flatten the maps exist even when there was nothing to put in them; the ASSERT protects
  // the dereferences below.
  ASSERT_TRUE(empty.NodesAcls && empty.WorkspacesNodes);
  EXPECT_TRUE(empty.NodesAcls->empty());
  EXPECT_TRUE(empty.WorkspacesNodes->empty());
  EXPECT_TRUE(empty.GetAccessibleWorkspaces(bg).empty());
  EXPECT_FALSE(empty.HasPolicyBasedAcls());
}

TEST(AccessListTest, Workspaces) {
  const context::Context bg = context::Background();
  // Rights are joined per workspace: read on r1 and write on r2 make "read,write" for "split",
  // though neither root has both. Denied roots are dropped, which removes "denied" altogether and
  // leaves "partly" with one root.
  AccessList list = Flattened({"A"}, {
                                         Acl("A", "r1", "read", "1", "split"),
                                         Acl("A", "r2", "write", "1", "split"),
                                         Acl("A", "d1", "deny", "1", "denied"),
                                         Acl("A", "ok", "read", "1", "partly"),
                                         Acl("A", "d2", "deny", "1", "partly"),
                                         Acl("Z", "orphan", "read", "1", "orphaned"),
                                     });
  const auto& ws = list.GetWorkspacesNodes();
  EXPECT_EQ(ws.count("denied"), 0u);
  ASSERT_EQ(ws.count("partly"), 1u);
  EXPECT_EQ(ws.at("partly").size(), 1u);
  ASSERT_EQ(ws.count("orphaned"), 1u);  // kept with an empty mask
  EXPECT_EQ(ws.at("orphaned").at("orphan").BitmaskFlag, 0u);

  std::map<std::string, std::string> want{{"split", "read,write"}, {"partly", "read"}};
  EXPECT_EQ(list.GetAccessibleWorkspaces(bg), want);

  idm::Workspace split;
  split.set_uuid("split");
  // The search for owning workspaces needs the record in Workspaces; the ACLs alone supply only
  // its id.
  list.Workspaces["split"] = split;
  auto [belongs, roots] = list.BelongsToWorkspaces(bg, Nodes({"r2", "x"}));
  ASSERT_EQ(belongs.size(), 1u);
  EXPECT_EQ(belongs[0].uuid(), "split");
  // Only r2 is reported: r1 is a root as well but was not among the nodes passed in, and x is no
  // root.
  EXPECT_EQ(roots, (std::map<std::string, std::string>{{"split", "r2"}}));
  // A workspace unknown to the caller is never reported.
  EXPECT_TRUE(list.BelongsToWorkspaces(bg, Nodes({"ok"})).first.empty());
}

TEST(AccessListTest, PolicyResolver) {
  const context::Context bg = context::Background();
  AccessList list = Flattened({"A"}, {Acl("A", "N", "read"), Acl("A", "N", "policy", "p1")});
  EXPECT_TRUE(list.CanRead(bg, Nodes({"N"})));  // no resolver: plain bit test

  std::vector<idm::PolicyEngineRequest> asked;
  // The stub refuses while the read bit is set, so a false CanRead shows that the resolver has the
  // last word. `asked` is declared before the guard and therefore outlives the lambda that refers
  // to it.
  ResolverGuard guard([&](const context::Context&, const idm::PolicyEngineRequest& req) {
    asked.push_back(req);
    idm::PolicyEngineResponse resp;
    resp.set_allowed(false);
    return Result<idm::PolicyEngineResponse>(resp);
  });
  tree::Node n = Node("N");
  n.set_path("a/b");
  n.set_mtime(1700);
  n.set_size(65);
  context::Context ctx = bg.WithMetadata({{"RemoteAddress", "10.0.0.1"}, {"useragent", "lower-case is not read"}});
  EXPECT_FALSE(list.CanRead(ctx, {n}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].resource(), "acl");
  EXPECT_EQ(asked[0].action(), "read");
  ASSERT_EQ(asked[0].subjects_size(), 1);
  EXPECT_EQ(asked[0].subjects(0), "policy:p1");
  // Copied into an ordered map so that the comparison covers the whole context: an extra key, such
  // as one for the lower-case "useragent", would fail the test.
  std::map<std::string, std::string> got(asked[0].context().begin(), asked[0].context().end());
  std::map<std::string, std::string> want{{"RemoteAddress", "10.0.0.1"}, {"NodeMetaName", ""},
                                          {"NodeMetaPath", "a/b"},       {"NodeMetaMTime", "1700"},
                                          {"NodeMetaSize", "65"}};
  EXPECT_EQ(got, want);

  // Deny and policy are never handed to the resolver.
  const Bitmask& mask = list.GetNodesBitmasks().at("N");
  EXPECT_TRUE(mask.HasFlag(bg, FlagPolicy));
  EXPECT_FALSE(mask.HasFlag(bg, FlagDeny));
  // The count is still 1, so neither HasFlag call reached the resolver, which would have refused
  // the policy flag.
  EXPECT_EQ(asked.size(), 1u);

  // A resolver error is a refusal.
  ResolvePolicyRequest = [](const context::Context&, const idm::PolicyEngineRequest&) {
    return Result<idm::PolicyEngineResponse>(Error::New("engine down"));
  };
  // N still carries the read bit, so the refusal comes from the error alone.
  EXPECT_FALSE(list.CanRead(bg, {n}));
}

TEST(AccessListTest, RightText) {
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((Right{true, false}).String(), "read");
  EXPECT_EQ((Right{false, true}).String(), "write");
  EXPECT_EQ((Right{true, true}).String(), "read,write");
  EXPECT_EQ((Right{}).String(), "");
  EXPECT_FALSE(Right{}.IsAccessible());
}

}  // namespace
}  // namespace dorvu::permissions

namespace dorvu::permissions {
namespace {

TEST(AccessListTest, LogField) {
  AccessList list = NewAccessList({Role("A")}, {{Acl("A", "N", "quota", "5", "ws")}});
  EXPECT_EQ(list.Zap().key(), "AccessList");
  // The text is compared whole, so field order counts. Before Flatten both node maps are null, not
  // empty objects.
  EXPECT_EQ(list.Zap().text(),
            "{\"Workspaces\":{},\"Acls\":[" + protoutil::PlainJson(Acl("A", "N", "quota", "5", "ws")) +
                "],\"NodesAcls\":null,\"WorkspacesNodes\":null,"
            "\"OrderedRoles\":[" +
                protoutil::PlainJson(Role("A")) + "],\"FrontPluginsValues\":null}");
  list.Flatten(context::Background());
  // Quota is the only action on N, so the mask 64 is the quota flag itself, and the value map uses
  // the same number as its key, written as a string.
  EXPECT_NE(list.Zap().text().find(
                "\"NodesAcls\":{\"N\":{\"BitmaskFlag\":64,\"PolicyIds\":null,\"ValueFlags\":{\"64\":\"5\"}}},"
                "\"WorkspacesNodes\":{\"ws\":{\"N\":"),
            std::string::npos)
      << list.Zap().text();
}

}  // namespace
}  // namespace dorvu::permissions
