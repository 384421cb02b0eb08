/*
 * Turns a users selector into a query, runs it against the user service and streams the users
 * found into a channel. Select asks UsersQuery first and opens the search only when it gives a
 * query; ForwardStream then moves the users on. A completion follows on each way out except a
 * closed channel, so the reader isn't left waiting.
 */
#include "common/proto/jobs/users_selector.h"

#include "common/proto/idm/client.h"
#include "idm.pb.h"

namespace jobs {

bool MultipleSelection(const UsersSelector& selector) { return selector.collect(); }

dorvu::Error Select(const UsersSelector& selector, std::shared_ptr<dorvu::micro::Client> client,
                    const dorvu::context::Context& ctx, UserChannel& objects) {
  std::optional<service::Query> query = UsersQuery(selector);
  if (!query) {
    objects.Send(std::nullopt);
    return {};
  }
  idm::SearchUserRequest request;
  *request.mutable_query() = std::move(*query);
  auto stream = idm::NewUserServiceClient("varlo.grpc.user", std::move(client))->SearchUser(ctx, request);
  if (!stream.ok()) {
    objects.Send(std::nullopt);
    return stream.error();
  }
  const StreamEnd end = ForwardStream(**stream, objects, [](idm::SearchUserResponse& response) {
    return response.has_user() ? response.mutable_user() : nullptr;
  });
  IgnoreError((*stream)->Close(), "the answers wanted are read: ending the sending side loses none");
  // The channel is already closed here, so no completion is sent.
  if (end.stopped) return SelectionStopped(ctx);
  objects.Send(std::nullopt);
  return end.failure;
}

ActionMessage Filter(const UsersSelector&, const ActionMessage& message) { return message; }

std::optional<service::Query> UsersQuery(const UsersSelector& selector) {
  if (selector.users_size() > 0) {
    service::Query query;
    for (const idm::User& user : selector.users()) {
      idm::UserSingleQuery single;
      // Login wins over uuid: users with login a, with uuid u and with neither give two
      // sub-queries.
      if (!user.login().empty()) {
        single.set_login(user.login());
      } else if (!user.uuid().empty()) {
        single.set_uuid(user.uuid());
      } else {
        continue;
      }
      query.add_subqueries()->PackFrom(single);
    }
    // An empty query must not leave here, since that is what All sends to select everybody.
    if (query.subqueries_size() == 0) return std::nullopt;
    return query;
  }
  if (selector.has_query()) return selector.query();
  if (selector.all()) return service::Query();
  return std::nullopt;
}

}  // namespace jobs
