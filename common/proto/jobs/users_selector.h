// The users selector of a job action (`jobs.UsersSelector`): selection of
// users from the user service, and its (pass-through) use as a users filter.
//
// The filter functions are pure and safe from any thread. Select runs in a task
// of its own and shares nothing but its output channel.
#pragma once

#include <memory>
#include <optional>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"
#include "common/proto/jobs/action_message.h"
#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/jobs/selector.h"
#include "common/proto/service/common.pb.h"

namespace jobs {

// True when the selection is to be collected into one message.
bool MultipleSelection(const UsersSelector& selector);

// Sends the users that the user service finds for UsersQuery on `objects`,
// then its completion; calls no service when there is nothing to select.
// Gives the error of opening the search, or of a receive that failed before
// the end of the stream (after the users received until then); an error too
// when `objects` was closed under it, without a completion then.
dorvu::Error Select(const UsersSelector& selector, std::shared_ptr<dorvu::micro::Client> client,
                    const dorvu::context::Context& ctx, UserChannel& objects);

// The message, unchanged: a users filter narrows nothing.
ActionMessage Filter(const UsersSelector& selector, const ActionMessage& message);

// The query the selector sends to the user service, or none when there is
// nothing to select. Listed users become one sub-query each, by login or else
// by uuid; listed users that have neither select nobody (never the whole
// directory). Without listed users: the selector's query, else a query
// without sub-queries when All is set.
std::optional<service::Query> UsersQuery(const UsersSelector& selector);

}  // namespace jobs
