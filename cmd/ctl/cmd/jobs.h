// The job commands' children and the pure builders of the jobs they post.
//
// The builders keep no state; the migration action reads the process
// settings store, which is filled at start-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/proto/jobs/jobs.pb.h"
#include "common/utils/cli/command.h"

namespace dorvu::ctl {

// A job with one action: a new time-based identifier, the system user as
// owner, started automatically, one task at a time.
jobs::Job NewJob(const std::string& label, jobs::Action action);

// The users of a mail digest: one user per login in order, or every user
// once a login is exactly "*" (the logins before it are dropped, those after
// it ignored).
jobs::UsersSelector DigestSelector(const std::vector<std::string>& logins);

// The action of a migration from the older platform server: type "varlo8",
// the server's address and login from the settings `migration_url` and
// `migration_user`, the password from the setting `password_key`.
jobs::Action MigrationAction(const std::string& id, const std::string& password_key);

// The secrets that a migration action carries: its password and the password
// of its server address's credentials, if any. An error of its post shows
// them masked.
std::vector<std::string> MigrationSecrets(const jobs::Action& action);

// Sets the defaults of the migration settings; runs once at start-up.
void SetMigrationDefaults();

// Posts the job on "varlo.grpc.jobs".
dorvu::Error PostJob(const jobs::Job& job);

// A migration command: posts the job `label` with the migration action
// `action_id` (password from `password_key`); a failed post ends the process
// with the fatal line "error" and the error, its secrets masked, as
// mailer-digest does.
std::unique_ptr<cli::Command> MigrationCommand(std::string name, std::string short_text, std::string label,
                                               std::string action_id, std::string password_key);


}  // namespace dorvu::ctl
