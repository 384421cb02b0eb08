/*
 * Runs the identity searches that feed an access list and turns each answer stream into a vector.
 * Each loader returns early when there is nothing to ask, gets a client from Client(), reads the
 * stream up to its end and closes it. If the stream breaks, whatever was read so far is dropped
 * and LogError reports the failure. Client() and SetClientFactory share one factory behind a
 * mutex.
 */
#include "common/utils/permissions/loaders.h"

#include <map>
#include <mutex>
#include <string>

#include "common/log/process_logger.h"
#include "common/micro/micro.h"
#include "common/proto/idm/client.h"
#include "common/proto/service/any.h"

namespace dorvu::permissions {

namespace {

// Allocated once and never deleted, so it stays usable for code that still runs while static
// objects are being destroyed. The same holds for Factory().
std::mutex& FactoryMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

ClientFactory& Factory() {
  static auto* f = new ClientFactory();
  return *f;
}

std::shared_ptr<micro::Client> Client() {
  // The factory is copied under the lock and called outside it, so a slow factory, or one that
  // calls SetClientFactory itself, cannot block or deadlock.
  ClientFactory f;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    f = Factory();
  }
  return f ? f() : micro::NewClient();
}

// Logs the failure and hands the first one to the caller that asked for it.
void LogError(const context::Context& ctx, const char* message, const Error& err, Error* failure) {
  log::Logger(ctx).Error(message, {log::Err(err)});
  // An Error that already holds a failure is kept, so a caller that reuses one across calls has to
  // reset it to see a later failure.
  if (failure != nullptr && !*failure) *failure = err;
}

}  // namespace

// Passing nullptr stores an empty function, which brings back the default client.
void SetClientFactory(ClientFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  Factory() = std::move(factory);
}

std::vector<idm::Role> GetRolesForUser(const context::Context& ctx, const idm::User& user, bool createMissing,
                                       Error* failure) {
  if (user.roles().empty()) return {};
  idm::RoleSingleQuery q;
  for (const idm::Role& r : user.roles()) q.add_uuid(r.uuid());
  idm::SearchRoleRequest req;
  svc::AddSubQuery(req.mutable_query(), q);
  auto client = idm::NewRoleServiceClient("varlo.grpc.role", Client());
  auto stream = client->SearchRole(ctx, req);
  if (!stream.ok()) {
    LogError(ctx, "failed to retrieve roles", stream.error(), failure);
    return {};
  }
  // Keyed by uuid for the lookup below; if the service sends a role twice, the later answer wins.
  std::map<std::string, idm::Role> received;
  for (;;) {
    auto rsp = (*stream)->Recv();
    if (!rsp.ok()) {
      if (!IsEof(rsp.error())) {
        // A broken stream gives no partial list: a role missing from the
        // list could drop a deny that it carries.
        LogError(ctx, "failed to retrieve roles", rsp.error(), failure);
        IgnoreError((*stream)->Close(), "the stream already failed, and that failure is logged");
        return {};
      }
      break;
    }
    received[rsp->role().uuid()] = rsp->role();
  }
  IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");

  std::vector<idm::Role> out;
  // Walking the user's own roles, not the answers, keeps the user's order, on which precedence
  // depends, and ignores answers for roles the user does not have.
  for (const idm::Role& own : user.roles()) {
    if (auto it = received.find(own.uuid()); it != received.end()) {
      out.push_back(it->second);
    } else if (createMissing && (own.grouprole() || own.userrole())) {
      idm::CreateRoleRequest create;
      idm::Role* role = create.mutable_role();
      role->set_uuid(own.uuid());
      role->set_grouprole(own.grouprole());
      role->set_userrole(own.userrole());
      // The group flag wins when both are set, for the label only; both flags are sent as they
      // are.
      role->set_label(own.grouprole() ? "Group " + own.label() : "User " + user.login());
      auto created = client->CreateRole(ctx, create);
      if (!created.ok()) {
        LogError(ctx, "Error creating special role", created.error(), failure);
        // A failed creation drops this one role and goes on, so the result can be non-empty while
        // `failure` is set.
        continue;
      }
      out.push_back(created->role());
    } else {
      // A missing role that is neither group nor user role, or that may not be created, stands as
      // the record the user carries.
      out.push_back(own);
    }
  }
  return out;
}

std::vector<idm::ACL> GetACLsForRoles(const context::Context& ctx, const std::vector<idm::Role>& roles,
                                      const std::vector<idm::ACLAction>& actions, Error* failure) {
  if (roles.empty()) return {};
  idm::ACLSingleQuery by_actions, by_roles;
  for (const auto& a : actions) *by_actions.add_actions() = a;
  for (const auto& r : roles) by_roles.add_roleids(r.uuid());
  idm::SearchACLRequest req;
  svc::AddSubQuery(req.mutable_query(), by_actions);
  svc::AddSubQuery(req.mutable_query(), by_roles);
  // An ACL has to match both sub-queries. With OR the answer would also hold ACLs of other roles
  // that merely carry one of the actions.
  req.mutable_query()->set_operation(service::AND);
  auto stream = idm::NewACLServiceClient("varlo.grpc.acl", Client())->SearchACL(ctx, req);
  if (!stream.ok()) {
    LogError(ctx, "GetACLsForRoles", stream.error(), failure);
    return {};
  }
  std::vector<idm::ACL> out;
  for (;;) {
    auto rsp = (*stream)->Recv();
    if (!rsp.ok()) {
      if (!IsEof(rsp.error())) {
        // A partial ACL list can lose a deny and grant too much.
        LogError(ctx, "GetACLsForRoles", rsp.error(), failure);
        // Clearing and then breaking, rather than returning, lets the failed stream reach the same
        // Close as a finished one.
        out.clear();
      }
      break;
    }
    out.push_back(rsp->acl());
  }
  IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
  return out;
}

std::vector<idm::Workspace> GetWorkspacesForACLs(const context::Context& ctx, const AccessList& list,
                                                 Error* failure) {
  const auto& workspaces = list.GetWorkspacesNodes();
  if (workspaces.empty()) return {};
  idm::SearchWorkspaceRequest req;
  for (const auto& [id, _] : workspaces) {
    idm::WorkspaceSingleQuery q;
    q.set_uuid(id);
    svc::AddSubQuery(req.mutable_query(), q);
  }
  auto stream = idm::NewWorkspaceServiceClient("varlo.grpc.workspace", Client())->SearchWorkspace(ctx, req);
  if (!stream.ok()) {
    LogError(ctx, "search workspace request has failed", stream.error(), failure);
    return {};
  }
  std::vector<idm::Workspace> out;
  for (;;) {
    auto rsp = (*stream)->Recv();
    if (!rsp.ok()) {
      if (!IsEof(rsp.error())) {
        // A broken stream is a failed search, never the end of the list.
        LogError(ctx, "search workspace request has failed", rsp.error(), failure);
        out.clear();
      }
      break;
    }
    if (!rsp->has_workspace()) continue;
    idm::Workspace ws = rsp->workspace();
    // Roots from the list are added after those already in the record: a record with A0 and a list
    // with B and C gives three roots, A0 first.
    if (auto it = workspaces.find(ws.uuid()); it != workspaces.end())
      for (const auto& [root, _] : it->second) ws.add_rootuuids(root);
    out.push_back(std::move(ws));
  }
  IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
  return out;
}

}  // namespace dorvu::permissions
