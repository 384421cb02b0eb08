/*
 * Builds RPC clients and servers from the caller's options followed by those of process-wide
 * factories. The append functions and the two builders share one pair of lists under one mutex.
 */
#include "common/micro/micro.h"

#include <mutex>

#include "common/micro/span_wrapper.h"

namespace dorvu::micro {
namespace {

struct OptionLists {
  std::mutex mu;
  std::vector<ClientOptionFactory> client;
  std::vector<ServerOptionFactory> server;
};

OptionLists& Lists() {
  // Never deleted, so the lists stay usable by code that runs during static destruction.
  static OptionLists* l = new OptionLists;
  return *l;
}

}  // namespace

void AppendClientOptionFactory(ClientOptionFactory f) {
  std::lock_guard<std::mutex> l(Lists().mu);
  Lists().client.push_back(std::move(f));
}

void AppendServerOptionFactory(ServerOptionFactory f) {
  std::lock_guard<std::mutex> l(Lists().mu);
  Lists().server.push_back(std::move(f));
}

std::shared_ptr<Client> NewClient(std::vector<ClientOption> opts) {
  std::vector<ClientOptionFactory> factories;
  {
    // Only the copy is made under the lock. The factories run after its release, so one that
    // appends or builds a client itself does not deadlock.
    std::lock_guard<std::mutex> l(Lists().mu);
    factories = Lists().client;
  }
  for (const auto& f : factories) opts.push_back(f());
  opts.push_back(RequestTimeout(std::chrono::minutes(10)));
  opts.push_back(Wrap(SpanClientWrapper));
  return NewGrpcClient(opts);
}

std::shared_ptr<Server> NewServer(std::vector<ServerOption> opts) {
  std::vector<ServerOptionFactory> factories;
  {
    std::lock_guard<std::mutex> l(Lists().mu);
    factories = Lists().server;
  }
  for (const auto& f : factories) opts.push_back(f());
  return NewGrpcServer(opts);
}

}  // namespace dorvu::micro
