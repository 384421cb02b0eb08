// Small helpers shared by the tests of the job action pipeline.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "common/proto/idm/idm.pb.h"
#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/tree/tree.pb.h"
#include "tests/fixtures/thread_count.h"

namespace jobs::testing {

using ::dorvu::fixtures::ThreadCount;

// The thread count once it has come back to `expected` (waiting up to a
// minute, a guard): a joined thread can stay listed in /proc for a moment
// after the join.
inline int SettledThreadCount(int expected) {
  int n = ThreadCount();
  for (int i = 0; i < 12000 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = ThreadCount();
  }
  return n;
}

inline tree::Node NodeAt(std::string path) {
  tree::Node n;
  n.set_path(std::move(path));
  return n;
}

inline idm::User UserWith(std::string login, std::string uuid = "") {
  idm::User u;
  u.set_login(std::move(login));
  u.set_uuid(std::move(uuid));
  return u;
}

// "path,path,|login,login," of a message's nodes and users.
inline std::string Key(const ActionMessage& m) {
  std::string k;
  for (const auto& n : m.nodes()) k += n.path() + ",";
  k += "|";
  for (const auto& u : m.users()) k += u.login() + ",";
  return k;
}

}  // namespace jobs::testing
