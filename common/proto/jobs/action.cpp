/*
 * Turns one job message into a running pipeline. The filters present in the action are applied one
 * after another, each selector present is wrapped as a typed stage, and both stages go to
 * Pipeline::Start with the caller's context and output channel. ToMessages is the filtering
 * followed by ResolveSelectors, which can also be called alone on a message that needs no
 * filtering.
 */
#include "common/proto/jobs/action.h"

#include <optional>
#include <utility>

#include "common/proto/jobs/nodes_selector.h"
#include "common/proto/jobs/source_filter.h"
#include "common/proto/jobs/users_selector.h"

namespace jobs {
namespace {

// The stage that runs `selector` (a copy of it) through `client`.
template <class T, class Selector>
Stage<T> SelectionStage(const Selector& selector, const std::shared_ptr<dorvu::micro::Client>& client) {
  // The lambda owns a copy of the selector and a share of the client, because the stage can run
  // after the caller's action and pointer are gone.
  return Stage<T>{MultipleSelection(selector),
                  [selector, client](const dorvu::context::Context& c, dorvu::SignalChannel<T>& objects) {
                    return Select(selector, client, c, objects);
                  }};
}

}  // namespace

bool HasSelectors(const Action& action) { return action.has_nodesselector() || action.has_usersselector(); }

ActionMessage ApplyFilters(const Action& action, const ActionMessage& message) {
  // Each filter works on the previous one's result, so a later filter sees only what the earlier
  // ones left.
  ActionMessage m = message;
  if (action.has_nodesfilter()) m = Filter(action.nodesfilter(), m);
  if (action.has_usersfilter()) m = Filter(action.usersfilter(), m);
  if (action.has_sourcefilter()) m = Filter(action.sourcefilter(), m);
  return m;
}

std::unique_ptr<Pipeline> ResolveSelectors(const Action& action, const ActionMessage& start,
                                           std::shared_ptr<dorvu::micro::Client> client,
                                           const dorvu::context::Context& ctx, std::shared_ptr<MessageChannel> output) {
  // An empty optional tells the pipeline that there is no such stage; with neither selector set,
  // both are empty.
  std::optional<Stage<tree::Node>> nodes;
  std::optional<Stage<idm::User>> users;
  if (action.has_nodesselector()) nodes = SelectionStage<tree::Node>(action.nodesselector(), client);
  if (action.has_usersselector()) users = SelectionStage<idm::User>(action.usersselector(), client);
  return Pipeline::Start(start, std::move(nodes), std::move(users), ctx, std::move(output));
}

std::unique_ptr<Pipeline> ToMessages(const Action& action, const ActionMessage& start,
                                     std::shared_ptr<dorvu::micro::Client> client, const dorvu::context::Context& ctx,
                                     std::shared_ptr<MessageChannel> output) {
  // The filtered message is a temporary that ends with this statement, so nothing running later
  // may keep a reference to it.
  return ResolveSelectors(action, ApplyFilters(action, start), std::move(client), ctx, std::move(output));
}

}  // namespace jobs
