// Flattening ACLs into an access list: N ACLs spread over 1,000 roles and
// N/4 nodes, with workspace roots. The time per ACL must stay flat as N grows
// (linear cost), which the "time_per_acl" counter shows side by side.
#include <benchmark/benchmark.h>

#include "common/utils/permissions/access_list.h"

namespace {

using dorvu::permissions::AccessList;
using dorvu::permissions::NewAccessList;

AccessList MakeList(int64_t acls, int roles) {
  std::vector<idm::Role> ordered;
  for (int r = 0; r < roles; ++r) {
    idm::Role role;
    role.set_uuid("role-" + std::to_string(r));
    ordered.push_back(role);
  }
  static const char* const kActions[] = {"read", "write", "deny", "list", "policy", "quota", "lock", "recycle_root"};
  std::vector<idm::ACL> list;
  list.reserve(acls);
  const int64_t nodes = std::max<int64_t>(1, acls / 4);
  for (int64_t i = 0; i < acls; ++i) {
    idm::ACL acl;
    acl.set_roleid("role-" + std::to_string(i % roles));
    acl.set_nodeid("node-" + std::to_string((i * 7919) % nodes));
    acl.mutable_action()->set_name(kActions[i % 8]);
    acl.mutable_action()->set_value(std::to_string(i % 3));
    if (i % 10 == 0) acl.set_workspaceid("ws-" + std::to_string(i % 97));
    list.push_back(std::move(acl));
  }
  return NewAccessList(std::move(ordered), {list});
}

void BM_Flatten(benchmark::State& state) {
  const int64_t acls = state.range(0);
  AccessList list = MakeList(acls, 1000);
  const dorvu::context::Context ctx = dorvu::context::Background();
  for (auto _ : state) {
    list.Flatten(ctx);
    benchmark::DoNotOptimize(list.NodesAcls);
  }
  state.SetItemsProcessed(state.iterations() * acls);
  // Seconds per ACL (printed with an SI prefix: 120n is 120 ns).
  state.counters["time_per_acl"] = benchmark::Counter(
      static_cast<double>(acls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Flatten)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
