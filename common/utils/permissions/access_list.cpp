/*
 * Folds the ACLs of a user's roles into one flag mask per node and answers read, write, lock and
 * workspace queries from those masks. Data goes from Append into Acls, through Flatten into
 * NodesAcls and WorkspacesNodes, and from there to the queries. Until the first Flatten those two
 * read as empty, and a later Append changes no mask until Flatten runs again. A mask with the
 * policy flag hands flag tests to the resolver hook, if one is set, along with request metadata
 * and the first node's data. Zap writes the whole state as JSON for the log.
 */
#include "common/utils/permissions/access_list.h"

#include <algorithm>
#include <set>

#include "common/processlog/process_logger.h"
#include "common/proto/tree/node.h"
#include "common/protoutil/json_text.h"
#include "common/protoutil/json_writer.h"

namespace dorvu::permissions {

const std::map<std::string, BitmaskFlag> NamesToFlags = {
    {"read", FlagRead},     {"write", FlagWrite},   {"deny", FlagDeny},   {"list", FlagList},
    {"delete", FlagDelete}, {"policy", FlagPolicy}, {"quota", FlagQuota}, {"lock", FlagLock},
};

// Must stay below NamesToFlags: globals of one source file are initialized in order of definition,
// and this one reads that map while it is being built.
const std::map<BitmaskFlag, std::string> FlagsToNames = [] {
  std::map<BitmaskFlag, std::string> out;
  for (const auto& [name, flag] : NamesToFlags) out[flag] = name;
  return out;
}();

PolicyResolver ResolvePolicyRequest;

namespace {

idm::ACLAction MakeAction(const char* name, const char* value) {
  idm::ACLAction a;
  a.set_name(name);
  a.set_value(value);
  return a;
}

}  // namespace

const idm::ACLAction& AclPolicy() {
  // Created on the first call and never destroyed, so the reference stays valid even while the
  // process exits.
  static const auto* a = new idm::ACLAction(MakeAction("policy", ""));
  return *a;
}

const idm::ACLAction& AclRecycleRoot() {
  static const auto* a = new idm::ACLAction(MakeAction("recycle_root", "1"));
  return *a;
}

// The id is both key and value, so adding the same policy twice leaves one entry.
void Bitmask::AddPolicyFlag(const std::string& policy_id) {
  BitmaskFlag |= FlagPolicy;
  if (!PolicyIds) PolicyIds.emplace();
  (*PolicyIds)[policy_id] = policy_id;
}

// Holds one text per flag: a second quota from the same role on the same node replaces the first,
// so the last ACL in the list counts.
void Bitmask::AddValueFlag(permissions::BitmaskFlag flag, const std::string& value) {
  BitmaskFlag |= flag;
  if (!ValueFlags) ValueFlags.emplace();
  (*ValueFlags)[flag] = value;
}

bool Bitmask::HasFlag(const context::Context& ctx, permissions::BitmaskFlag flag,
                      const std::vector<tree::Node>& context_nodes) const {
  // Past this test the mask's own bit for the flag no longer matters. A mask of 33 (read and
  // policy) is refused read when the resolver says no, and a mask of 32 is granted read when it
  // says yes.
  if (flag == FlagPolicy || flag == FlagDeny || (BitmaskFlag & FlagPolicy) == 0 || !ResolvePolicyRequest)
    return (BitmaskFlag & flag) != 0;

  PolicyContext policy_ctx;
  PolicyContextFromMetadata(policy_ctx, ctx);
  if (!context_nodes.empty()) PolicyContextFromNode(policy_ctx, context_nodes.front());
  idm::PolicyEngineRequest req;
  if (PolicyIds)
    for (const auto& [id, _] : *PolicyIds) req.add_subjects("policy:" + id);
  req.set_resource("acl");
  // A value that is not one of the single flags, such as 3, has no name and leaves the action
  // unset.
  if (auto it = FlagsToNames.find(flag); it != FlagsToNames.end()) req.set_action(it->second);
  for (const auto& [k, v] : policy_ctx) (*req.mutable_context())[k] = v;

  Result<idm::PolicyEngineResponse> resp = ResolvePolicyRequest(ctx, req);
  // A failed request counts as a refusal, and the response is looked at only after success.
  bool allowed = resp.ok() && resp->allowed();
  log::Logger(ctx).Debug(allowed ? "Policy Allowed" : "Policy Not Allowed", {log::Reflected("req", req)});
  return allowed;
}

std::string Right::String() const {
  if (Read && Write) return "read,write";
  if (Read) return "read";
  if (Write) return "write";
  return "";
}

// Leaves the masks unset; without a call to Flatten the queries find no rights.
AccessList NewAccessList(std::vector<idm::Role> ordered_roles, const std::vector<std::vector<idm::ACL>>& acl_lists) {
  AccessList list;
  list.OrderedRoles = std::move(ordered_roles);
  for (const auto& acls : acl_lists) list.Append(acls);
  return list;
}

void AccessList::Append(const std::vector<idm::ACL>& acls) { Acls.insert(Acls.end(), acls.begin(), acls.end()); }

// Roles replace each other while the ACLs inside a role add up. If the first role gives read (1)
// and write (2) on a node, its mask is 3; if a later role has only deny (4) there, the node ends
// with 4, not 7. The order of ordered_roles therefore decides the result, and the order of the
// ACLs matters only for values such as quotas.
std::pair<NodeMasks, std::map<std::string, NodeMasks>> flattenNodes(const context::Context&,
                                                                    const std::vector<idm::ACL>& acls,
                                                                    const std::vector<idm::Role>& ordered_roles) {
  // Masks per role and node; within a role the ACLs of a node combine by OR.
  std::unordered_map<std::string, NodeMasks> role_masks;
  std::map<std::string, std::set<std::string>> workspace_roots;
  for (const idm::ACL& acl : acls) {
    // An ACL without a node gives no mask and no workspace root.
    if (acl.nodeid().empty()) continue;
    // The entry is created even when the action is not one of the known rights, so a node can end
    // up with a mask of 0. ParentMaskOrDeny passes over such an entry, while FirstMaskForParents
    // stops at it.
    Bitmask& mask = role_masks[acl.roleid()][acl.nodeid()];
    const std::string& name = acl.action().name();
    if (auto it = NamesToFlags.find(name); it != NamesToFlags.end()) {
      if (it->second == FlagPolicy) mask.AddPolicyFlag(acl.action().value());
      else if (it->second == FlagQuota) mask.AddValueFlag(FlagQuota, acl.action().value());
      else mask.AddFlag(it->second);
    }
    if (!acl.workspaceid().empty()) workspace_roots[acl.workspaceid()].insert(acl.nodeid());
  }

  // Masks per node: the last role that has a mask on a node decides it.
  NodeMasks nodes;
  for (const idm::Role& role : ordered_roles) {
    auto it = role_masks.find(role.uuid());
    // A role without ACLs changes nothing. In turn, the ACLs of a role that is not in
    // ordered_roles never reach the node masks.
    if (it == role_masks.end()) continue;
    for (const auto& [node, mask] : it->second) nodes[node] = mask;
  }

  // Workspace roots that are not denied.
  std::map<std::string, NodeMasks> workspaces;
  for (const auto& [ws, roots] : workspace_roots) {
    NodeMasks kept;
    for (const std::string& root : roots) {
      auto it = nodes.find(root);
      // A root has no mask here when none of its ACLs belongs to an ordered role. It is kept with
      // an empty mask, since only a deny removes a root.
      Bitmask mask = it == nodes.end() ? Bitmask{} : it->second;
      if ((mask.BitmaskFlag & FlagDeny) == 0) kept.emplace(root, std::move(mask));
    }
    // A workspace whose roots are all denied gets no entry at all.
    if (!kept.empty()) workspaces.emplace(ws, std::move(kept));
  }
  return {std::move(nodes), std::move(workspaces)};
}

void AccessList::Flatten(const context::Context& ctx) {
  auto [nodes, workspaces] = flattenNodes(ctx, Acls, OrderedRoles);
  NodesAcls = std::move(nodes);
  WorkspacesNodes = std::move(workspaces);
}

// The reference points into this list once it is flattened, so the next Flatten changes what the
// caller sees through it.
const NodeMasks& AccessList::GetNodesBitmasks() const {
  static const auto* empty = new NodeMasks();
  return NodesAcls ? *NodesAcls : *empty;
}

const std::map<std::string, NodeMasks>& AccessList::GetWorkspacesNodes() const {
  static const auto* empty = new std::map<std::string, NodeMasks>();
  return WorkspacesNodes ? *WorkspacesNodes : *empty;
}

// Looks at the raw ACLs, not at the masks, so it works before Flatten and also counts ACLs whose
// role is not in OrderedRoles.
bool AccessList::HasPolicyBasedAcls() const {
  for (const idm::ACL& acl : Acls)
    if (acl.has_action() && acl.action().name() == AclPolicy().name()) return true;
  return false;
}

// The walk goes on after the first usable mask because a deny may sit on a farther parent. Masks
// 1, 0, 4 from the node upwards give a deny; masks 0, 3, 1 give 3.
std::pair<bool, Bitmask> AccessList::ParentMaskOrDeny(const context::Context&,
                                                      const std::vector<tree::Node>& nodes) const {
  const NodeMasks& masks = GetNodesBitmasks();
  const Bitmask* first = nullptr;
  for (const tree::Node& node : nodes) {
    auto it = masks.find(node.uuid());
    if (it == masks.end()) continue;
    if (it->second.BitmaskFlag & FlagDeny) {
      // A fresh mask carries the deny alone, without the other flags or policy ids of the node
      // that denies.
      Bitmask deny;
      deny.BitmaskFlag = FlagDeny;
      return {true, deny};
    }
    if (!first && it->second.BitmaskFlag != 0) first = &it->second;
  }
  return {false, first ? *first : Bitmask{}};
}

// Without a match the result is an empty mask and a null pointer. A deny gets no special treatment
// here: it is just another flag in the mask returned.
std::pair<Bitmask, const tree::Node*> AccessList::FirstMaskForParents(const context::Context&,
                                                                      const std::vector<tree::Node>& nodes) const {
  const NodeMasks& masks = GetNodesBitmasks();
  for (const tree::Node& node : nodes) {
    auto it = masks.find(node.uuid());
    if (it != masks.end()) return {it->second, &node};
  }
  return {Bitmask{}, nullptr};
}

namespace {

// A policy is asked about the node itself, even when the mask in force comes from one of its
// parents.
std::vector<tree::Node> FirstOnly(const std::vector<tree::Node>& nodes) {
  if (nodes.empty()) return {};
  return {nodes.front()};
}

}  // namespace

bool AccessList::CanRead(const context::Context& ctx, const std::vector<tree::Node>& nodes) const {
  auto [denied, mask] = ParentMaskOrDeny(ctx, nodes);
  // The deny is tested first, so a denied node sends no request to the resolver.
  return !denied && mask.HasFlag(ctx, FlagRead, FirstOnly(nodes));
}

bool AccessList::CanWrite(const context::Context& ctx, const std::vector<tree::Node>& nodes) const {
  auto [denied, mask] = ParentMaskOrDeny(ctx, nodes);
  return !denied && mask.HasFlag(ctx, FlagWrite, FirstOnly(nodes));
}

// The nearest entry decides alone: with mask 1 on the node and 128 on its parent, the node is not
// locked, because the search stops at the node's own entry.
bool AccessList::IsLocked(const context::Context& ctx, const std::vector<tree::Node>& nodes) const {
  auto [mask, _] = FirstMaskForParents(ctx, nodes);
  return mask.HasFlag(ctx, FlagLock, FirstOnly(nodes));
}

// Each root is tested by itself as a bare node with only its uuid, so a policy sees no real path,
// name or size. Rights add up over the roots: read on one and write on another give "read,write"
// for the workspace.
std::map<std::string, std::string> AccessList::GetAccessibleWorkspaces(const context::Context& ctx) const {
  std::map<std::string, std::string> out;
  for (const auto& [ws, roots] : GetWorkspacesNodes()) {
    Right right;
    for (const auto& [root, _] : roots) {
      tree::Node node;
      node.set_uuid(root);
      std::vector<tree::Node> alone{node};
      if (CanRead(ctx, alone)) right.Read = true;
      if (CanWrite(ctx, alone)) right.Write = true;
    }
    if (right.IsAccessible()) out[ws] = right.String();
  }
  return out;
}

std::pair<std::vector<idm::Workspace>, std::map<std::string, std::string>> AccessList::BelongsToWorkspaces(
    const context::Context&, const std::vector<tree::Node>& nodes) const {
  std::map<std::string, std::string> roots_of;
  std::set<std::string> marked;
  for (const tree::Node& node : nodes) {
    for (const auto& [ws, roots] : GetWorkspacesNodes()) {
      // Skips workspaces that are not loaded in this list, which also keeps the at() call below
      // from throwing.
      if (Workspaces.find(ws) == Workspaces.end()) continue;
      for (const auto& [root, _] : roots) {
        if (root != node.uuid()) continue;
        marked.insert(ws);
        // If several nodes are roots of the same workspace, the last one in `nodes` stays, which
        // is the farthest parent when the nearest comes first.
        roots_of[ws] = root;
      }
    }
  }
  std::vector<idm::Workspace> list;
  // The set has gathered each workspace once, so the list is free of duplicates and ordered by id.
  for (const std::string& ws : marked) list.push_back(Workspaces.at(ws));
  return {std::move(list), std::move(roots_of)};
}

namespace {

// Optional maps that are unset become null and set ones an object, so a plain read and write mask
// gives {"BitmaskFlag":3,"PolicyIds":null,"ValueFlags":null}.
void AppendMask(std::string* out, const Bitmask& m) {
  *out += "{\"BitmaskFlag\":" + std::to_string(m.BitmaskFlag) + ",\"PolicyIds\":";
  if (!m.PolicyIds) {
    *out += "null";
  } else {
    *out += "{";
    bool first = true;
    for (const auto& [k, v] : *m.PolicyIds) {
      if (!first) *out += ",";
      first = false;
      protoutil::AppendJsonString(out, k);
      *out += ":";
      protoutil::AppendJsonString(out, v);
    }
    *out += "}";
  }
  *out += ",\"ValueFlags\":";
  if (!m.ValueFlags) {
    *out += "null";
  } else {
    *out += "{";
    bool first = true;
    // JSON keys must be strings, so the flag number is quoted: a quota value appears under "64".
    for (const auto& [k, v] : *m.ValueFlags) {
      if (!first) *out += ",";
      first = false;
      *out += "\"" + std::to_string(k) + "\":";
      protoutil::AppendJsonString(out, v);
    }
    *out += "}";
  }
  *out += "}";
}

// Sorted by node uuid, as the reflected form writes maps.
void AppendMasks(std::string* out, const NodeMasks& masks) {
  // Sorts pointers to the entries, which gives equal maps the same text without copying any mask.
  std::vector<const NodeMasks::value_type*> sorted;
  sorted.reserve(masks.size());
  for (const auto& entry : masks) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  *out += "{";
  bool first = true;
  for (const auto* entry : sorted) {
    if (!first) *out += ",";
    first = false;
    protoutil::AppendJsonString(out, entry->first);
    *out += ":";
    AppendMask(out, entry->second);
  }
  *out += "}";
}

template <class M>
void AppendMessages(std::string* out, const std::vector<M>& list) {
  // An empty list is written as null, not as [].
  if (list.empty()) {
    *out += "null";
    return;
  }
  *out += "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) *out += ",";
    *out += protoutil::PlainJson(list[i]);
  }
  *out += "]";
}

}  // namespace

// Emptiness shows differently per field: Workspaces is {} when empty, the lists become null, and
// the two flattened maps are null only as long as they are unset.
log::Field AccessList::Zap() const {
  std::string out = "{\"Workspaces\":{";
  bool first = true;
  for (const auto& [id, ws] : Workspaces) {
    if (!first) out += ",";
    first = false;
    protoutil::AppendJsonString(&out, id);
    out += ":" + protoutil::PlainJson(ws);
  }
  out += "},\"Acls\":";
  AppendMessages(&out, Acls);
  out += ",\"NodesAcls\":";
  if (NodesAcls) AppendMasks(&out, *NodesAcls);
  else out += "null";
  out += ",\"WorkspacesNodes\":";
  if (WorkspacesNodes) {
    out += "{";
    bool first_ws = true;
    // The workspaces come sorted from their std::map; only the node masks inside need sorting.
    for (const auto& [id, masks] : *WorkspacesNodes) {
      if (!first_ws) out += ",";
      first_ws = false;
      protoutil::AppendJsonString(&out, id);
      out += ":";
      AppendMasks(&out, masks);
    }
    out += "}";
  } else {
    out += "null";
  }
  out += ",\"OrderedRoles\":";
  AppendMessages(&out, OrderedRoles);
  out += ",\"FrontPluginsValues\":";
  AppendMessages(&out, FrontPluginsValues);
  out += "}";
  return log::ReflectedJson("AccessList", std::move(out));
}

// Copies just these keys, matched exactly; one that is absent from the metadata gets no entry, not
// an empty one.
void PolicyContextFromMetadata(PolicyContext& policy_ctx, const context::Context& ctx) {
  const context::Metadata* md = ctx.GetMetadata();
  if (!md) return;
  for (const char* key : {"RemoteAddress", "UserAgent", "ContentType", "HttpProtocol", "ClientTime", "ServerTime"}) {
    if (auto it = md->find(key); it != md->end()) policy_ctx[key] = it->second;
  }
}

// The entries are set whatever the node holds, with numbers as decimal text: a node with only a
// uuid gives "0" for its time and size.
void PolicyContextFromNode(PolicyContext& policy_ctx, const tree::Node& node) {
  policy_ctx["NodeMetaName"] = tree::GetStringMeta(node, "name");
  policy_ctx["NodeMetaPath"] = node.path();
  policy_ctx["NodeMetaMTime"] = std::to_string(node.mtime());
  policy_ctx["NodeMetaSize"] = std::to_string(node.size());
}

}  // namespace dorvu::permissions
