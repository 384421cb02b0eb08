// The ACL commands: create, delete and search entries of the ACL service, and
// flag the folders below a tree path as recycle-bin roots.
#include <memory>

#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "cmd/ctl/cmd/status.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/idm/client.h"
#include "common/proto/tree/client.h"
#include "common/utils/cli/output.h"
#include "common/utils/permissions/access_list.h"

namespace dorvu::ctl {

namespace {

std::string action, value, roleID, workspaceID, nodeID;
std::vector<std::string> actions, roleIDs, workspaceIDs, nodeIDs;
std::string patchRecycleRoot;

std::shared_ptr<idm::ACLServiceClient> AclClient() {
  return idm::NewACLServiceClient("varlo.grpc.acl", micro::NewClient());
}

service::Query AclQuery() {
  idm::ACLSingleQuery q;
  for (const auto& a : actions) {
    idm::ACLAction* act = q.add_actions();
    act->set_name(a);
    act->set_value("1");
  }
  for (const auto& r : roleIDs) q.add_roleids(r);
  for (const auto& w : workspaceIDs) q.add_workspaceids(w);
  for (const auto& n : nodeIDs) q.add_nodeids(n);
  return SingleQuery(q);
}

void QueryFlags(cli::Command& cmd) {
  cmd.Flags().StringArray(&actions, "action", 'a', {}, "Action value");
  cmd.Flags().StringArray(&roleIDs, "role_id", 'r', {}, "RoleIDs");
  cmd.Flags().StringArray(&workspaceIDs, "workspace_id", 'w', {}, "WorkspaceIDs");
  cmd.Flags().StringArray(&nodeIDs, "node_id", 'n', {}, "NodeIDs");
}

}  // namespace

void AttachAclCommands(cli::Command& acl) {
  auto create = std::make_unique<cli::Command>(
      "create", "Create an Access Control",
      "Create an Access Control in the dedicated micro service\n\nUse this command to manually grant a permission on "
      "a given node for a given role.\n\n");
  create->Flags().String(&action, "action", 'a', "", "Action");
  create->Flags().String(&value, "actionVal", 'v', "", "Action value");
  create->Flags().String(&roleID, "role_id", 'r', "", "RoleIDs");
  create->Flags().String(&workspaceID, "workspace_id", 'w', "", "WorkspaceIDs");
  create->Flags().String(&nodeID, "node_id", 'n', "", "NodeIDs");
  create->set_run([](cli::Command&, const cli::Args&) {
    idm::CreateACLRequest req;
    idm::ACL* a = req.mutable_acl();
    a->mutable_action()->set_name(action);
    a->mutable_action()->set_value(value);
    a->set_roleid(roleID);
    a->set_workspaceid(workspaceID);
    a->set_nodeid(nodeID);
    auto rsp = AclClient()->CreateACL(context::Background(), req);
    if (!rsp.ok()) ReportCallError(rsp.error());
    else log::Print({Msg(*rsp)});
  });
  acl.AddCommand(std::move(create));

  auto del = std::make_unique<cli::Command>(
      "delete", "Remove one or more ACLs",
      "Remove one or more ACLs by querying the ACL api.\n\nFlags allow you to query the grpc service for deleting "
      "the resulting ACLs\n\n'\n");
  QueryFlags(*del);
  // Without any criterion the query would select, and delete, every ACL.
  del->set_check([](cli::Command&, const cli::Args&) {
    if (actions.empty() && roleIDs.empty() && workspaceIDs.empty() && nodeIDs.empty())
      return Error::New("Missing arguments");
    return Error();
  });
  del->set_run([](cli::Command&, const cli::Args&) {
    idm::DeleteACLRequest req;
    *req.mutable_query() = AclQuery();
    auto rsp = AclClient()->DeleteACL(context::Background(), req);
    if (!rsp.ok()) ReportCallError(rsp.error());
    else log::Print({Msg(*rsp)});
  });
  acl.AddCommand(std::move(del));

  auto patch = std::make_unique<cli::Command>("patch-recycle-personal",
                                              "Patches the recycle bins for the personal folder",
                                              "Patches the recycle bins for the personal folder");
  patch->Flags().String(&patchRecycleRoot, "path", 0, "personal",
                        "Full path to browse. All existing children will be flagged with the recycle_root ACL.");
  patch->set_run([](cli::Command&, const cli::Args&) -> Error {
    const context::Context ctx = context::Background();
    tree::ListNodesRequest req;
    req.mutable_node()->set_path(patchRecycleRoot);
    auto stream = tree::NewNodeProviderClient("varlo.grpc.tree", micro::NewClient())->ListNodes(ctx, req);
    if (!stream.ok()) return stream.error();
    auto client = AclClient();
    for (;;) {
      auto rsp = (*stream)->Recv();
      if (!rsp.ok()) {
        // A broken listing is a failure, not the end of the folders.
        if (!IsEof(rsp.error())) ReportCallError(rsp.error());
        break;
      }
      if (!rsp->has_node() || rsp->node().type() == tree::LEAF) continue;
      cli::PrintErrln({rsp->node().path()});
      idm::CreateACLRequest create;
      *create.mutable_acl()->mutable_action() = permissions::AclRecycleRoot();
      create.mutable_acl()->set_nodeid(rsp->node().uuid());
      // A folder that could not be flagged is reported; the others still are.
      auto created = client->CreateACL(ctx, create);
      if (!created.ok()) ReportCallError(created.error());
    }
    IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
    return Error();
  });
  acl.AddCommand(std::move(patch));

  auto search = std::make_unique<cli::Command>(
      "search", "List current ACLs",
      "List ACLs currently stored in the acl micro-service.\n\nUse the flags to search ACLs by a given facet : "
      "node_id, role_id, workspace_id or action.\n");
  QueryFlags(*search);
  search->set_run([](cli::Command&, const cli::Args&) {
    idm::SearchACLRequest req;
    *req.mutable_query() = AclQuery();
    auto stream = AclClient()->SearchACL(context::Background(), req);
    if (!stream.ok()) log::Fatal({stream.error()});
    for (;;) {
      auto rsp = (*stream)->Recv();
      if (!rsp.ok()) {
        // A broken stream fails as a search that cannot be opened does.
        if (!IsEof(rsp.error())) log::Fatal({rsp.error()});
        break;
      }
      log::Print({Msg(*rsp)});
    }
    IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
  });
  acl.AddCommand(std::move(search));
}

}  // namespace dorvu::ctl
