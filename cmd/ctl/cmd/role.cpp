// The role commands: create, delete and search (as a table).
#include <memory>

#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "cmd/ctl/cmd/status.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/idm/client.h"
#include "common/utils/cli/output.h"
#include "common/utils/table/table.h"

namespace dorvu::ctl {

namespace {

std::string roleCreateUUID, roleCreateLabel;
std::vector<std::string> roleDeleteUUID, roleSearchUUID;

std::shared_ptr<idm::RoleServiceClient> RoleClient() {
  return idm::NewRoleServiceClient("varlo.grpc.role", micro::NewClient());
}

service::Query RoleQuery(const std::vector<std::string>& uuids) {
  idm::RoleSingleQuery q;
  for (const auto& u : uuids) q.add_uuid(u);
  return SingleQuery(q);
}

cli::StepFn NeedsAny(const std::vector<std::string>& values) {
  return [&values](cli::Command&, const cli::Args&) {
    return values.empty() ? Error::New("Missing arguments") : Error();
  };
}

}  // namespace

void AttachRoleCommands(cli::Command& role) {
  auto create = std::make_unique<cli::Command>("create", "Create a role", "Create a role in backend\n\n\n");
  create->Flags().String(&roleCreateUUID, "uuid", 'u', "", "Uuid of the new role");
  create->Flags().String(&roleCreateLabel, "label", 'l', "", "Label of the new role");
  create->set_check([](cli::Command&, const cli::Args&) { return RequireValues({&roleCreateUUID}); });
  create->set_run([](cli::Command&, const cli::Args&) {
    idm::CreateRoleRequest req;
    req.mutable_role()->set_uuid(roleCreateUUID);
    req.mutable_role()->set_label(roleCreateLabel);
    auto rsp = RoleClient()->CreateRole(context::Background(), req);
    if (!rsp.ok()) ReportCallError(rsp.error());
  });
  role.AddCommand(std::move(create));

  auto del = std::make_unique<cli::Command>("delete", "Delete a role in backend", "Delete a role in backend");
  del->Flags().StringArray(&roleDeleteUUID, "uuid", 'u', {}, "Uuid of the role to delete");
  del->set_check(NeedsAny(roleDeleteUUID));
  del->set_run([](cli::Command&, const cli::Args&) {
    idm::DeleteRoleRequest req;
    *req.mutable_query() = RoleQuery(roleDeleteUUID);
    auto rsp = RoleClient()->DeleteRole(context::Background(), req);
    if (!rsp.ok()) ReportCallError(rsp.error());
  });
  role.AddCommand(std::move(del));

  auto search = std::make_unique<cli::Command>(
      "search", "List roles",
      "List all roles stored in the service.\n\t\nEXAMPLES\n========\n$ varloctl role search -u \"d4f5c8c0*\"\n\n# To "
      "list all roles  \n$ varloctl role search -u \"*\"\t\n\t");
  search->Flags().StringArray(&roleSearchUUID, "uuid", 'u', {},
                              "Select a role by Uuid (will list all roles if empty)");
  search->set_check(NeedsAny(roleSearchUUID));
  search->set_run([](cli::Command&, const cli::Args&) {
    table::Table t;
    t.SetHeader({"ID", "Name"});
    idm::SearchRoleRequest req;
    *req.mutable_query() = RoleQuery(roleSearchUUID);
    auto stream = RoleClient()->SearchRole(context::Background(), req);
    if (!stream.ok()) {
      ReportCallError(stream.error());
    } else {
      for (;;) {
        auto rsp = (*stream)->Recv();
        if (!rsp.ok()) {
          // A broken stream is no listing: no table of the roles so far.
          if (!IsEof(rsp.error())) {
            ReportCallError(rsp.error());
            IgnoreError((*stream)->Close(), "the stream already broke, and that failure is reported");
            return;
          }
          break;
        }
        t.Append({rsp->role().uuid(), rsp->role().label()});
      }
    }
    RenderSearchTable(t);
    if (stream.ok()) IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
  });
  role.AddCommand(std::move(search));
}

}  // namespace dorvu::ctl
