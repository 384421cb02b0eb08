// data list --user: the listing within the permissions of a user, through
// the workspaces and root nodes that the user's roles and ACLs give access to.
#include <string>
#include <vector>

#include "cmd/ctl/cmd/data.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "cmd/ctl/cmd/status.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/protoutil/compact_text.h"
#include "common/utils/permissions/access_list.h"
#include "common/utils/permissions/loaders.h"

namespace dorvu::ctl {

namespace {

idm::ACLAction Action(const char* name) {
  idm::ACLAction a;
  a.set_name(name);
  a.set_value("1");
  return a;
}

// A list of records as one text: their compact texts in brackets.
template <class M>
std::string ListText(const std::vector<M>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + protoutil::CompactText(items[i]);
  return out + "]";
}

}  // namespace

void ListForUser() {
  const context::Context ctx = context::Background();
  idm::User user;
  user.set_uuid(dataFlags.user);
  user.add_roles()->set_uuid(dataFlags.user);
  // A search that failed gives an empty list, which would list too little:
  // the failure ends the listing.
  Error failed;
  std::vector<idm::Role> roles = permissions::GetRolesForUser(ctx, user, false, &failed);
  if (failed) return ReportCallError(failed);
  log::Print({log::Operand::Value(ListText(roles))});
  std::vector<idm::ACL> deny = permissions::GetACLsForRoles(ctx, roles, {Action("deny")}, &failed);
  if (failed) return ReportCallError(failed);
  std::vector<idm::ACL> read = permissions::GetACLsForRoles(ctx, roles, {Action("read")}, &failed);
  if (failed) return ReportCallError(failed);
  std::vector<idm::ACL> write = permissions::GetACLsForRoles(ctx, roles, {Action("write")}, &failed);
  if (failed) return ReportCallError(failed);
  log::Print({log::Operand::Value(ListText(read))});
  permissions::AccessList list = permissions::NewAccessList(roles);
  list.Append(read);
  list.Append(deny);
  list.Append(write);
  list.Flatten(ctx);
  std::vector<idm::Workspace> workspaces = permissions::GetWorkspacesForACLs(ctx, list, &failed);
  if (failed) return ReportCallError(failed);

  auto stub = tree::NewNodeProviderClient("varlo.grpc.tree", micro::NewClient());
  table::Table t;
  if (dataFlags.path.empty()) {
    t.SetHeader({"Name", "UUID"});
    for (const idm::Workspace& ws : workspaces)
      for (const std::string& root : ws.rootuuids()) t.Append({ws.label(), root});
    RenderTable(t);
    return;
  }
  auto [label, rest] = SplitWorkspacePath(dataFlags.path);
  for (const idm::Workspace& ws : workspaces) {
    if (ws.label() != label) continue;
    for (const std::string& root : ws.rootuuids()) {
      tree::ReadNodeRequest rreq;
      rreq.mutable_node()->set_uuid(root);
      auto rsp = stub->ReadNode(ctx, rreq);
      if (!rsp.ok()) log::Fatal({"Could not read a tree node", rsp.error()});
      std::string listed = JoinPath({rsp->node().path(), rest});
      log::Print({"We have a path ", listed});
      auto stream = OpenListing(*stub, listed);
      if (!stream.ok()) log::Fatal({"Could not open a stream", stream.error()});
      if (Error e = ReadRows(**stream, true, &t)) return ReportCallError(e);
    }
  }
  RenderTable(t);
}

}  // namespace dorvu::ctl
