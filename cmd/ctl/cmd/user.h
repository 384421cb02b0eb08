// Helpers of the user commands, shared with their tests.
#pragma once

#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/proto/idm/client.h"
#include "common/utils/cli/command.h"

namespace dorvu::ctl {

// The three policies of a new user and of its own role.
std::vector<service::ResourcePolicy> DefaultUserPolicies(const std::string& login);

// At most 50 users (never groups) that the user service returns for `login`;
// the error when the search could not be opened or its stream broke before
// its end.
Result<std::vector<idm::User>> searchUser(const context::Context& ctx, idm::UserServiceClient& client,
                                          const std::string& login);

// Deletes the users or the group (a login ending in "/" or "%2F") that
// `login` designates; the first RPC error met (a search that fails deletes
// nothing).
Error deleteUser(const context::Context& ctx, const std::string& login);

// The yes/no question before a deletion; true only for an explicit yes.
bool confirmDeletion(cli::Command& cmd, const std::string& login);

}  // namespace dorvu::ctl
