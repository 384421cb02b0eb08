// Loading what an access list is built from: a user's roles, the ACLs of
// those roles, and the workspaces a flattened list names, each with one
// search on the identity services. The loaders never fail: a failed search
// gives an empty list and an error line on the context logger. A caller that
// must tell a failed search from an empty answer passes `failure`, which
// receives the first error met (and is left alone otherwise).
//
// Safe to call from any thread; each call builds and drops its own client.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/context/context.h"
#include "common/micro/client.h"
#include "common/utils/permissions/access_list.h"
#include "idm.pb.h"

namespace dorvu::permissions {

// The user's roles in the user's order; with createMissing, a missing group
// or user role is created ("Group <label>", "User <login>").
std::vector<idm::Role> GetRolesForUser(const context::Context& ctx, const idm::User& user, bool createMissing,
                                       Error* failure = nullptr);

// The ACLs of the roles that carry one of the actions.
std::vector<idm::ACL> GetACLsForRoles(const context::Context& ctx, const std::vector<idm::Role>& roles,
                                      const std::vector<idm::ACLAction>& actions, Error* failure = nullptr);

// The workspaces of the list's WorkspacesNodes, each with the reachable roots
// appended to its RootUUIDs.
std::vector<idm::Workspace> GetWorkspacesForACLs(const context::Context& ctx, const AccessList& list,
                                                 Error* failure = nullptr);

// Test seam: the RPC client the loaders use (micro::NewClient by default).
using ClientFactory = std::function<std::shared_ptr<micro::Client>()>;
void SetClientFactory(ClientFactory factory);

}  // namespace dorvu::permissions
