// Effective rights of a user on the data tree: the ACLs of the user's roles,
// folded into one flag mask per node and, per workspace, the root nodes that
// stay reachable; queries on nodes given with their parents (nearest first).
//
// An AccessList is used by one task at a time (Append and Flatten change it).
// The flag tables are filled before main and only read afterwards; set the
// policy resolver hook, if at all, before any list is queried.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/log/field.h"
#include "common/proto/idm/idm.pb.h"
#include "common/proto/tree/tree.pb.h"

namespace dorvu::permissions {

using BitmaskFlag = uint32_t;

inline constexpr BitmaskFlag FlagRead = 1;
inline constexpr BitmaskFlag FlagWrite = 2;
inline constexpr BitmaskFlag FlagDeny = 4;
inline constexpr BitmaskFlag FlagList = 8;
inline constexpr BitmaskFlag FlagDelete = 16;
inline constexpr BitmaskFlag FlagPolicy = 32;
inline constexpr BitmaskFlag FlagQuota = 64;
inline constexpr BitmaskFlag FlagLock = 128;

// Action name to flag, and back: the eight rights.
extern const std::map<std::string, BitmaskFlag> NamesToFlags;
extern const std::map<BitmaskFlag, std::string> FlagsToNames;

// {"policy", ""}: the action whose value names a policy.
const idm::ACLAction& AclPolicy();
// {"recycle_root", "1"}: marks a folder as a recycle-bin root.
const idm::ACLAction& AclRecycleRoot();

// The policy resolver: answers a policy request, or fails (a refusal).
using PolicyResolver =
    std::function<Result<idm::PolicyEngineResponse>(const context::Context&, const idm::PolicyEngineRequest&)>;
// Unset by default: flag tests are then plain bit tests.
extern PolicyResolver ResolvePolicyRequest;

// The rights on one node.
struct Bitmask {
  permissions::BitmaskFlag BitmaskFlag = 0;
  std::optional<std::map<std::string, std::string>> PolicyIds;
  std::optional<std::map<permissions::BitmaskFlag, std::string>> ValueFlags;

  void AddFlag(permissions::BitmaskFlag flag) { BitmaskFlag |= flag; }
  void AddPolicyFlag(const std::string& policy_id);
  void AddValueFlag(permissions::BitmaskFlag flag, const std::string& value);
  // Whether the flag is granted; with the policy flag set and a resolver
  // installed, the resolver decides (never for deny or policy themselves).
  bool HasFlag(const context::Context& ctx, permissions::BitmaskFlag flag,
               const std::vector<tree::Node>& context_nodes = {}) const;
};

// The rights on a workspace.
struct Right {
  bool Read = false;
  bool Write = false;
  bool IsAccessible() const { return Read || Write; }
  // "read", "write", "read,write" or "".
  std::string String() const;
};

// Node uuid to its mask (unordered: flattening stays linear in the ACLs).
using NodeMasks = std::unordered_map<std::string, Bitmask>;

class AccessList {
 public:
  std::map<std::string, idm::Workspace> Workspaces;
  std::vector<idm::ACL> Acls;
  std::optional<NodeMasks> NodesAcls;
  std::optional<std::map<std::string, NodeMasks>> WorkspacesNodes;
  std::vector<idm::Role> OrderedRoles;
  std::vector<idm::ACL> FrontPluginsValues;

  void Append(const std::vector<idm::ACL>& acls);
  // Rebuilds NodesAcls and WorkspacesNodes from the whole of Acls.
  void Flatten(const context::Context& ctx);

  const NodeMasks& GetNodesBitmasks() const;
  const std::map<std::string, NodeMasks>& GetWorkspacesNodes() const;
  bool HasPolicyBasedAcls() const;

  // Nodes: the node first, then its parents, nearest first.
  bool CanRead(const context::Context& ctx, const std::vector<tree::Node>& nodes) const;
  bool CanWrite(const context::Context& ctx, const std::vector<tree::Node>& nodes) const;
  bool IsLocked(const context::Context& ctx, const std::vector<tree::Node>& nodes) const;
  // A deny anywhere on the list wins; otherwise the nearest non-empty mask.
  std::pair<bool, Bitmask> ParentMaskOrDeny(const context::Context& ctx, const std::vector<tree::Node>& nodes) const;
  // The first node that has an entry, empty or not (pointing into `nodes`),
  // and that entry.
  std::pair<Bitmask, const tree::Node*> FirstMaskForParents(const context::Context& ctx,
                                                           const std::vector<tree::Node>& nodes) const;
  std::pair<std::vector<idm::Workspace>, std::map<std::string, std::string>> BelongsToWorkspaces(
      const context::Context& ctx, const std::vector<tree::Node>& nodes) const;
  // Workspace id to rights text, for the workspaces with some right.
  std::map<std::string, std::string> GetAccessibleWorkspaces(const context::Context& ctx) const;

  // The list in the generic reflected form of log fields, under the key
  // "AccessList".
  log::Field Zap() const;
};

AccessList NewAccessList(std::vector<idm::Role> ordered_roles, const std::vector<std::vector<idm::ACL>>& acl_lists = {});

// The folding worker of Flatten.
std::pair<NodeMasks, std::map<std::string, NodeMasks>> flattenNodes(const context::Context& ctx,
                                                                    const std::vector<idm::ACL>& acls,
                                                                    const std::vector<idm::Role>& ordered_roles);

using PolicyContext = std::map<std::string, std::string>;
void PolicyContextFromMetadata(PolicyContext& policy_ctx, const context::Context& ctx);
void PolicyContextFromNode(PolicyContext& policy_ctx, const tree::Node& node);

}  // namespace dorvu::permissions
