// The user commands: create (with the user's own role), delete after a
// confirmation, search as a table, set-profile and unlock.
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "cmd/ctl/cmd/rpc_util.h"
#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/secret_mask.h"
#include "cmd/ctl/cmd/status.h"
#include "cmd/ctl/cmd/user.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/idm/client.h"
#include "common/utils/cli/output.h"
#include "common/utils/cli/prompt.h"
#include "common/utils/table/table.h"

namespace dorvu::ctl {

namespace {

std::string userCreateLogin, userCreatePassword, userLogin, userSearchLogin, userProfileLogin, userTargetProfile,
    userUnlockLogin;

const std::vector<std::string> knownProfiles = {"admin", "standard", "shared", "anon"};

constexpr const char* kUserService = "varlo.grpc.user";
constexpr const char* kRoleService = "varlo.grpc.role";

std::shared_ptr<idm::UserServiceClient> UserClient() {
  return idm::NewUserServiceClient(kUserService, micro::NewClient());
}

service::ResourcePolicy Policy(service::ResourcePolicyAction action, const std::string& subject) {
  service::ResourcePolicy p;
  p.set_action(action);
  p.set_subject(subject);
  p.set_effect(service::ResourcePolicy_PolicyEffect_allow);
  return p;
}

}  // namespace

std::vector<service::ResourcePolicy> DefaultUserPolicies(const std::string& login) {
  return {Policy(service::READ, "profile:standard"), Policy(service::WRITE, "user:" + login),
          Policy(service::WRITE, "profile:admin")};
}

Result<std::vector<idm::User>> searchUser(const context::Context& ctx, idm::UserServiceClient& client,
                                          const std::string& login) {
  idm::UserSingleQuery q;
  q.set_login(login);
  idm::SearchUserRequest req;
  *req.mutable_query() = SingleQuery(q);
  auto stream = client.SearchUser(ctx, req);
  if (!stream.ok()) return stream.error();
  std::vector<idm::User> users;
  for (;;) {
    Result<idm::SearchUserResponse> rsp = (*stream)->Recv();
    if (!rsp.ok()) {
      // A broken stream is a failed search: a part of the list is not the
      // users the login names.
      if (!IsEof(rsp.error())) {
        IgnoreError((*stream)->Close(), "the stream already broke, and that failure is returned");
        return rsp.error();
      }
      break;
    }
    if (rsp->user().isgroup()) continue;
    if (users.size() >= 50) {
      cli::Println({"Maximum of users that can be edited at a time reached. Truncating the list. Please refine you "
                    "search."});
      break;
    }
    users.push_back(rsp->user());
  }
  IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
  return users;
}

Error deleteUser(const context::Context& ctx, const std::string& login) {
  idm::UserSingleQuery q;
  auto ends_with = [&](const std::string& s) {
    return login.size() >= s.size() && login.compare(login.size() - s.size(), s.size(), s) == 0;
  };
  if (ends_with("%2F") || ends_with("/")) {
    q.set_grouppath(login);
    q.set_recursive(true);
  } else {
    q.set_login(login);
  }
  service::Query query = SingleQuery(q);
  auto client = UserClient();
  idm::SearchUserRequest search;
  *search.mutable_query() = query;
  auto stream = client->SearchUser(ctx, search);
  if (!stream.ok()) return stream.error();
  // What is read is not used, but a failed search deletes nothing.
  Result<idm::SearchUserResponse> first = (*stream)->Recv();
  if (!first.ok() && !IsEof(first.error())) {
    IgnoreError((*stream)->Close(), "the search already failed, and that failure is returned");
    return first.error();
  }
  idm::DeleteUserRequest del;
  *del.mutable_query() = query;
  auto rsp = client->DeleteUser(ctx, del);
  IgnoreError((*stream)->Close(), "the search only preceded the deletion, whose answer is the one reported");
  return rsp.error();
}

bool confirmDeletion(cli::Command&, const std::string& login) {
  return cli::Confirm(
      fmt::format("You are about to definitively remove user [{}], are you sure you want to proceed?", login),
      STDIN_FILENO, cli::Out());
}

void AttachUserCommands(cli::Command& user) {
  // create
  auto create = std::make_unique<cli::Command>(
      "create", "Create a user",
      "Create a user in the backend\n\nPlease, note that login are case sensitive: \nyou can create 2 distinct "
      "users with login  'User' and 'user'. \n\nYou can also create a user in a given group by entering a full "
      "path to the user\n(see examples below). \n\nEXAMPLE\n=======\n$ varloctl user create -u '/group/user' -p "
      "'a password'\n$ varloctl user create -u 'user' -p 'a password'\n\n");
  create->Flags().String(&userCreateLogin, "username", 'u', "", "Login of the new user");
  create->Flags().String(&userCreatePassword, "password", 'p', "", "Password of the new user");
  create->set_check(
      [](cli::Command&, const cli::Args&) { return RequireValues({&userCreateLogin, &userCreatePassword}); });
  create->set_run([](cli::Command&, const cli::Args&) {
    const context::Context ctx = context::Background();
    std::vector<service::ResourcePolicy> policies = DefaultUserPolicies(userCreateLogin);
    idm::User u;
    u.set_login(userCreateLogin);
    u.set_password(userCreatePassword);
    for (const auto& p : policies) *u.add_policies() = p;
    (*u.mutable_attributes())["profile"] = "standard";
    idm::CreateUserRequest req;
    *req.mutable_user() = u;
    auto rsp = UserClient()->CreateUser(ctx, req);
    if (!rsp.ok()) {
      cli::PrintErrln({Mask(rsp.error().Message(), userCreatePassword)});
      MarkCallFailed();
      return;
    }
    if (!rsp->has_user() || rsp->user().uuid().empty()) {
      cli::PrintErrln({"the user service answered without the created user: no role was created"});
      MarkCallFailed();
      return;
    }
    const idm::User& created = rsp->user();
    idm::Role role;
    role.set_uuid(created.uuid());
    role.set_label("User " + created.login() + " role");
    role.set_userrole(true);
    for (const auto& p : policies) *role.add_policies() = p;
    idm::CreateRoleRequest rreq;
    *rreq.mutable_role() = role;
    auto rrsp = idm::NewRoleServiceClient(kRoleService, micro::NewClient())->CreateRole(ctx, rreq);
    if (!rrsp.ok()) {
      cli::PrintErrln({Mask(rrsp.error().Message(), userCreatePassword)});
      MarkCallFailed();
    }
  });
  user.AddCommand(std::move(create));

  // delete
  auto del = std::make_unique<cli::Command>(
      "delete", "Delete a user from the backend",
      "Delete a user from the backend\n\n*WARNING* Policy checks are not yet implemented for the CLI. \nYou might "
      "corrupt your existing user and group repository,  \nSo please use with extra care. Also, remember that login "
      "are case sensitive. \n\nEXAMPLE\n=======\n$ varloctl user delete -u 'user'\n\n\t");
  del->Flags().String(&userLogin, "username", 'u', "", "Login(s) of the group(s) or user(s) to delete");
  del->set_check([](cli::Command&, const cli::Args&) {
    if (userLogin.empty()) return Error::New("missing argument: please provide a user id");
    return Error();
  });
  del->set_run([](cli::Command& self, const cli::Args&) {
    if (!confirmDeletion(self, userLogin)) return;
    if (Error e = deleteUser(context::Background(), userLogin)) {
      cli::PrintErr(fmt::format("could not delete {}: {}", userLogin, e.Message()));
      MarkCallFailed();
    }
  });
  user.AddCommand(std::move(del));

  // search
  auto search = std::make_unique<cli::Command>(
      "search", "List users",
      "\n\nList users stored in the Varlo Dorvu user repository.\n\nEXAMPLES\n========\n$ varloctl user search -l "
      "\"user\"\n\n# To list all users  \n$ varloctl user search -l \"*\"\t\n\n\t");
  search->Flags().String(&userSearchLogin, "login", 'l', "",
                         "Select a user by login (will list all users and groups if empty)");
  search->set_run([](cli::Command&, const cli::Args&) -> Error {
    std::string login = userSearchLogin == "*" ? "" : userSearchLogin;
    idm::UserSingleQuery q;
    q.set_login(login);
    table::Table t;
    t.SetHeader({"Login", "Name", "Is Group", "Profile", "Path", "UUID"});
    idm::SearchUserRequest req;
    *req.mutable_query() = SingleQuery(q);
    auto stream = UserClient()->SearchUser(context::Background(), req);
    if (!stream.ok()) return stream.error();
    for (;;) {
      auto rsp = (*stream)->Recv();
      if (!rsp.ok()) {
        // A broken stream is no listing: no table of the users so far.
        if (!IsEof(rsp.error())) {
          ReportCallError(rsp.error());
          IgnoreError((*stream)->Close(), "the stream already broke, and that failure is reported");
          return Error();
        }
        break;
      }
      const idm::User& u = rsp->user();
      if (u.uuid() == "ROOT_GROUP") continue;
      const auto& attrs = u.attributes();
      std::string name = attrs.count("displayName") ? attrs.at("displayName") : "";
      std::string profile = attrs.count("profile") ? attrs.at("profile") : (u.isgroup() ? "" : "standard");
      t.Append({u.isgroup() ? u.grouplabel() : u.login(), name, u.isgroup() ? "  X  " : "", profile, u.grouppath(),
                u.uuid()});
    }
    RenderSearchTable(t);
    IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
    return Error();
  });
  user.AddCommand(std::move(search));

  // set-profile
  auto profile = std::make_unique<cli::Command>(
      "set-profile", "Set profile",
      fmt::format("Set the profile of a given user\n\n\nValid profiles are one of: {}, {}, {} or {}.\nInstallation "
                  "specific profiles are not yet supported by this CLI.\n\n*WARNING*: please remember that user "
                  "with admin profile have \nfull control over your app via the web front end. So think twice "
                  "beforew \n\nEXAMPLE\n=======\n$ varloctl user set-profile -u '/group/user' --profile '{}'\n\n",
                  "admin", "standard", "shared", "anon", "standard"));
  profile->Flags().String(&userProfileLogin, "username", 'u', "", "Login of the user to update");
  profile->Flags().String(&userTargetProfile, "profile", 0, "", "New profile");
  profile->set_check([](cli::Command&, const cli::Args&) {
    if (Error e = RequireValues({&userProfileLogin, &userTargetProfile})) return e;
    if (std::find(knownProfiles.begin(), knownProfiles.end(), userTargetProfile) == knownProfiles.end())
      return Error::New(fmt::format("Unknown profile [{}], cannot proceed", userTargetProfile));
    return Error();
  });
  profile->set_run([](cli::Command&, const cli::Args&) {
    const context::Context ctx = context::Background();
    auto client = UserClient();
    auto users = searchUser(ctx, *client, userProfileLogin);
    std::vector<idm::User> list;
    if (!users.ok()) {
      cli::Out() << fmt::format("Cannot list users for login {}: {}", userProfileLogin, users.error().Message());
      cli::Out().flush();
      // On standard error too, as a failed update is.
      ReportCallError(users.error());
    } else {
      list = std::move(*users);
    }
    for (idm::User& u : list) {
      (*u.mutable_attributes())["profile"] = userTargetProfile;
      idm::CreateUserRequest req;
      *req.mutable_user() = u;
      auto rsp = client->CreateUser(ctx, req);
      if (!rsp.ok()) {
        cli::Out() << fmt::format("could not update profile for [{}], skipping and continuing.\n Error message: {}",
                                  u.login(), rsp.error().Message());
        cli::Out().flush();
        ReportCallError(rsp.error());
      }
    }
  });
  user.AddCommand(std::move(profile));

  // unlock
  auto unlock = std::make_unique<cli::Command>(
      "unlock", "Unlock User",
      "Remove locks on a user\n\nThis may be handy if admin is locked out of the interface\n\nEXAMPLE\n=======\n$ "
      "dorvu-ctl user unlock -u LOGIN\n\n");
  unlock->Flags().String(&userUnlockLogin, "username", 'u', "", "Login of the user to update");
  unlock->set_check([](cli::Command&, const cli::Args&) { return RequireValues({&userUnlockLogin}); });
  unlock->set_run([](cli::Command&, const cli::Args&) {
    const context::Context ctx = context::Background();
    auto client = UserClient();
    auto users = searchUser(ctx, *client, userUnlockLogin);
    if (!users.ok()) {
      cli::Out() << fmt::format("Cannot list users for login {}: {}", userUnlockLogin, users.error().Message());
      cli::Out().flush();
      ReportCallError(users.error());
      return;
    }
    if (users->empty()) return;
    idm::User u = users->front();
    u.mutable_attributes()->erase("locks");
    u.mutable_attributes()->erase("failedConnections");
    idm::CreateUserRequest req;
    *req.mutable_user() = u;
    auto rsp = client->CreateUser(ctx, req);
    if (!rsp.ok()) {
      cli::Out() << fmt::format("could not update user [{}], skipping.\n Error message: {}", u.login(),
                                rsp.error().Message());
      cli::Out().flush();
      ReportCallError(rsp.error());
      return;
    }
    cli::Out() << fmt::format("Successfully unlocked user {}", u.login());
    cli::Out().flush();
  });
  user.AddCommand(std::move(unlock));
}

}  // namespace dorvu::ctl
