#include "common/proto/jobs/users_selector.h"

#include "idm.pb.h"

namespace jobs {

bool MultipleSelection(const UsersSelector& selector) { return selector.collect(); }

ActionMessage Filter(const UsersSelector&, const ActionMessage& message) { return message; }

std::optional<service::Query> UsersQuery(const UsersSelector& selector) {
  if (selector.users_size() > 0) {
    service::Query query;
    for (const idm::User& user : selector.users()) {
      idm::UserSingleQuery single;
      if (!user.login().empty()) {
        single.set_login(user.login());
      } else if (!user.uuid().empty()) {
        single.set_uuid(user.uuid());
      } else {
        continue;
      }
      query.add_subqueries()->PackFrom(single);
    }
    if (query.subqueries_size() == 0) return std::nullopt;
    return query;
  }
  if (selector.has_query()) return selector.query();
  if (selector.all()) return service::Query();
  return std::nullopt;
}

}  // namespace jobs
