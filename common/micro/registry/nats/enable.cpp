/*
 * Switches the process's default registry, server and client to one NATS registry at the
 * configured address.
 */
#include "common/config/settings.h"
#include "common/micro/micro.h"
#include "common/micro/registry/nats/nats.h"

namespace dorvu::micro::registry::nats {

void Enable() {
  std::string address = config::GlobalSettings().GetString("registry_address");
  std::shared_ptr<Registry> reg = NewRegistry({address});
  std::shared_ptr<selector::Selector> sel = NewCachingSelector(reg);
  AppendServerOptionFactory([reg] { return server::Registry(reg); });
  // Built only after its factory is appended, because NewServer reads the list when called; the
  // client below follows the same order.
  SetDefaultServer(NewServer());
  AppendClientOptionFactory([sel] { return micro::Selector(sel); });
  AppendClientOptionFactory([reg] { return micro::Registry(reg); });
  SetDefaultClient(NewClient());
  SetDefaultRegistry(reg);
}

}  // namespace dorvu::micro::registry::nats
