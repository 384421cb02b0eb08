#include "cmd/ctl/cmd/jobs.h"

#include "cmd/ctl/cmd/secret_mask.h"
#include "common/config/settings.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/jobs/jobs_client.h"
#include "common/uuid.h"

namespace dorvu::ctl {

jobs::Job NewJob(const std::string& label, jobs::Action action) {
  jobs::Job job;
  job.set_id(NewTimeUuid());
  job.set_label(label);
  job.set_owner("varlo.system.user");
  job.set_autostart(true);
  job.set_maxconcurrency(1);
  *job.add_actions() = std::move(action);
  return job;
}

jobs::UsersSelector DigestSelector(const std::vector<std::string>& logins) {
  jobs::UsersSelector selector;
  selector.set_all(false);
  for (const std::string& login : logins) {
    if (login == "*") {
      selector.set_all(true);
      selector.clear_users();
      break;
    }
    selector.add_users()->set_login(login);
  }
  return selector;
}

jobs::Action MigrationAction(const std::string& id, const std::string& password_key) {
  const config::Settings& settings = config::GlobalSettings();
  jobs::Action action;
  action.set_id(id);
  auto& params = *action.mutable_parameters();
  params["type"] = "varlo8";
  params["url"] = settings.GetString("migration_url");
  params["user"] = settings.GetString("migration_user");
  params["password"] = settings.GetString(password_key);
  return action;
}

std::vector<std::string> MigrationSecrets(const jobs::Action& action) {
  std::vector<std::string> secrets;
  const auto& params = action.parameters();
  if (auto it = params.find("password"); it != params.end()) secrets.push_back(it->second);
  if (auto it = params.find("url"); it != params.end()) {
    // The service may quote the password as it reads it, its %XX decoded.
    const std::string password = UrlPassword(it->second);
    secrets.push_back(password);
    if (std::string decoded = PercentDecoded(password); decoded != password) secrets.push_back(std::move(decoded));
  }
  return secrets;
}

void SetMigrationDefaults() {
  config::Settings& settings = config::GlobalSettings();
  // The older server's address depends on the deployment: none by default.
  settings.SetDefault("migration_url", "");
  settings.SetDefault("migration_user", "admin");
}

Error PostJob(const jobs::Job& job) {
  auto stub = jobs::NewJobServiceClient("varlo.grpc.jobs", micro::NewClient());
  jobs::PutJobRequest req;
  *req.mutable_job() = job;
  auto rsp = stub->PutJob(context::Background(), req);
  return rsp.ok() ? Error() : rsp.error();
}

std::unique_ptr<cli::Command> MigrationCommand(std::string name, std::string short_text, std::string label,
                                               std::string action_id, std::string password_key) {
  auto cmd = std::make_unique<cli::Command>(std::move(name), std::move(short_text),
                                            "Uses default configs for the moment");
  cmd->set_run([label, action_id, password_key](cli::Command&, const cli::Args&) {
    jobs::Action action = MigrationAction(action_id, password_key);
    const std::vector<std::string> secrets = MigrationSecrets(action);
    if (Error e = PostJob(NewJob(label, std::move(action)))) log::Fatalln({"error", Mask(e.Message(), secrets)});
  });
  return cmd;
}

}  // namespace dorvu::ctl
