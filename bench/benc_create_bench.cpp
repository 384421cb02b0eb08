// Node creations per second of `dorvu-ctl data benc-create --flood N --batch B`
// against the in-memory platform's benchmark index, side by side with a
// minimal asynchronous gRPC client (generic stub on a completion queue, no
// framework) that sends the same N creations to the same service in the same
// groups: the ceiling of what the transport and the service allow.
//
//   dorvu_bench_benc_create [--n 10000] [--batch 1000] [--rounds 3] [--capacity K]
//                           [--load-generator C] [--baseline CTL [--baseline-platform PLATFORM]]
//
// Each round and each client gets a fresh nats-server and dorvu-platform
// (stopped by their process ids). Reported per run: wall time of the client
// process, creations per second, the peak number of calls in flight at the
// service, the registry lookups seen on the bus, and the client's peak
// resident memory; then the medians and the ratio of the rates, and the
// median of each client's ratios to the minimal client of the same round
// (the two run one after the other, under the machine's load of the moment).
//
// --capacity K adds a run of K minimal clients at once against one service
// (K x N creations): what the service answers compared with what one client
// asks. Those clients cost their machine about half the service's CPU per
// call, so on a machine of few cores they run out of cores before the
// service does.
//
// --load-generator C adds a run of h2load (Debian's nghttp2-client), an
// HTTP/2 load generator that costs far less per request than a gRPC client,
// over C connections with 64 calls in flight on each, sending C x N of the
// same CreateNode call (a gRPC frame, with the metadata a dorvu-ctl call
// carries: time budget, content type, span identifiers) to one service:
// what the service answers when its clients are not the limit.
//
// --baseline adds, in each round, a run of another dorvu-ctl binary (an
// earlier build), against its own dorvu-platform when --baseline-platform
// names one (else this build's): before and after measured in the same run.
//
// Run with --minimal-client ADDRESS N B, the program is the minimal client.
#include <absl/synchronization/mutex.h>
#include <fcntl.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <nats/nats.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/proto/tree/tree.pb.h"
#include "tests/fixtures/nats_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kService = "varlo.grpc.data.index.vessads1";
constexpr const char* kMethod = "/tree.NodeReceiver/CreateNode";

// --- the minimal client -------------------------------------------------------

int MinimalClient(const std::string& address, int64_t n, int64_t batch) {
  // As dorvu-ctl does: no lock-order tracing in the runtime's locks.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
  grpc::GenericStub stub(channel);
  grpc::CompletionQueue cq;
  struct Call {
    grpc::ClientContext ctx;
    grpc::ByteBuffer rsp;
    grpc::Status status;
    std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;
  };
  int64_t outstanding = 0, failed = 0;
  // Waits for every call in flight.
  auto reap = [&] {
    while (outstanding > 0) {
      void* tag = nullptr;
      bool ok = false;
      if (!cq.Next(&tag, &ok)) return;
      std::unique_ptr<Call> call(static_cast<Call*>(tag));
      --outstanding;
      tree::CreateNodeResponse rsp;
      std::vector<grpc::Slice> slices;
      std::string data;
      if (ok && call->status.ok() && call->rsp.Dump(&slices).ok()) {
        for (const auto& s : slices) data.append(reinterpret_cast<const char*>(s.begin()), s.size());
      }
      if (!ok || !call->status.ok() || !rsp.ParseFromString(data) || !rsp.has_node()) ++failed;
    }
  };
  for (int64_t i = 0; i < n; ++i) {
    tree::CreateNodeRequest req;
    req.mutable_node()->set_path("/bench-min-" + std::to_string(i));
    std::string body = req.SerializeAsString();
    grpc::Slice slice(body);
    grpc::ByteBuffer buf(&slice, 1);
    auto* call = new Call;
    call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(10));
    call->reader = stub.PrepareUnaryCall(&call->ctx, kMethod, buf, &cq);
    call->reader->StartCall();
    call->reader->Finish(&call->rsp, &call->status, call);
    ++outstanding;
    if (i > 0 && batch != 0 && i % batch == 0) reap();
  }
  reap();
  cq.Shutdown();
  void* tag;
  bool ok;
  while (cq.Next(&tag, &ok)) {
  }
  if (failed > 0) std::cerr << "minimal client: " << failed << " creations failed\n";
  return failed == 0 ? 0 : 1;
}

// --- processes ----------------------------------------------------------------

std::string BuildDir() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output, when piped
};

// Spawns `args`; `pipe_out` pipes its standard output back, `err_file` and
// `out_file` (when not empty) receive its standard error and output.
Child Spawn(const std::vector<std::string>& args, bool pipe_out, const std::vector<std::string>& extra_env = {},
            const std::string& err_file = "", const std::string& out_file = "") {
  std::vector<std::string> env_s;
  for (char** e = environ; *e != nullptr; ++e) env_s.emplace_back(*e);
  env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, argv;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args_copy = args;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (pipe_out) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  }
  if (!err_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!out_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  Child c;
  int rc = posix_spawn(&c.pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_out) {
    close(fds[1]);
    c.out = fds[0];
  }
  if (rc != 0) throw std::runtime_error("spawn " + args[0] + ": " + std::strerror(rc));
  return c;
}

struct Exit {
  int status = -1;
  long max_rss_kb = 0;
  double cpu_seconds = 0;  // user + system
};

Exit Wait(pid_t pid) {
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ru.ru_maxrss, cpu};
}

std::string ReadLine(int fd) {
  std::string text;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') text.push_back(c);
  return text;
}

// Counts the registry lookups published on the bus while it lives.
class LookupCounter {
 public:
  explicit LookupCounter(const std::string& url) {
    if (natsConnection_ConnectTo(&nc_, url.c_str()) != NATS_OK ||
        natsConnection_Subscribe(&sub_, nc_, "varlo.registry.query", OnMsg, this) != NATS_OK ||
        natsConnection_Flush(nc_) != NATS_OK)
      throw std::runtime_error("cannot watch the registry queries on " + url);
  }
  ~LookupCounter() {
    natsSubscription_Unsubscribe(sub_);
    natsSubscription_Destroy(sub_);
    natsConnection_Destroy(nc_);
  }
  int64_t count() {
    natsConnection_Flush(nc_);
    return count_.load();
  }

 private:
  static void OnMsg(natsConnection*, natsSubscription*, natsMsg* msg, void* self) {
    static_cast<LookupCounter*>(self)->count_++;
    natsMsg_Destroy(msg);
  }
  natsConnection* nc_ = nullptr;
  natsSubscription* sub_ = nullptr;
  std::atomic<int64_t> count_{0};
};

struct Run {
  double seconds = 0;
  int64_t creations = 0;
  int64_t peak_in_flight = 0;
  int64_t lookups = 0;
  long max_rss_kb = 0;
  double client_cpu = 0;   // seconds, the client process
  double service_cpu = 0;  // seconds, dorvu-platform from its start to its end
  double flood_seconds = 0;  // the service's first creation to its last; 0 when it does not say
  double rate() const { return creations / seconds; }
  // The rate while the calls flowed, without the client's start-up, lookup
  // and connection; 0 when unknown.
  double flood_rate() const { return flood_seconds > 0 ? creations / flood_seconds : 0; }
  double client_cpu_per_10k() const { return client_cpu * 1e4 / creations; }
  double service_cpu_per_10k() const { return service_cpu * 1e4 / creations; }
};

enum class Kind { kTool, kMinimal, kLoadGenerator };

// The CreateNode call of the load generator: a gRPC frame (no compression,
// the length, the message) of a creation of one path, and the metadata of a
// dorvu-ctl call.
std::string WriteLoadGeneratorCall(const std::string& dir) {
  tree::CreateNodeRequest req;
  req.mutable_node()->set_path("/bench-load");
  const std::string msg = req.SerializeAsString();
  std::string frame(5, '\0');
  for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>((msg.size() >> (8 * (3 - i))) & 0xff);
  frame += msg;
  const std::string path = dir + "/create-node.bin";
  std::ofstream(path, std::ios::binary) << frame;
  return path;
}

// The binaries of a run: the dorvu-ctl measured (for Kind::kTool) and the
// platform serving it.
struct Binaries {
  std::string tool, platform;
};

// One client, or `clients` minimal clients at once (each sending n), which
// measures what the service can answer.
Run Measure(Kind kind, const Binaries& bin, int64_t n, int64_t batch, const std::string& work, int clients = 1) {
  auto nats = dorvu::fixtures::NatsServer::Start();
  if (!nats.ok()) throw std::runtime_error(nats.error().Message());
  const std::string stats = work + "/stats.json";
  fs::remove(stats);
  Child platform = Spawn({bin.platform, "--registry-address",
                          (*nats)->Address(), "--bench-index", "--bench-stats", stats},
                         true);
  // Stops the platform by its process id, also when the run fails.
  struct Stopper {
    Child& c;
    Exit exit;
    ~Stopper() { Stop(); }
    void Stop() {
      if (c.pid <= 0) return;
      kill(c.pid, SIGTERM);
      exit = Wait(c.pid);
      close(c.out);
      c.pid = -1;
    }
  } stopper{platform, {}};
  std::string ready = ReadLine(platform.out);
  std::string address;
  const std::string key = std::string(kService) + "=";
  if (size_t at = ready.find(key); ready.rfind("ready", 0) == 0 && at != std::string::npos) {
    address = ready.substr(at + key.size());
    address = address.substr(0, address.find(' '));
  } else {
    throw std::runtime_error("dorvu-platform: " + ready);
  }

  Run run;
  Exit exit;
  {
    LookupCounter lookups((*nats)->Url());
    Clock::time_point start = Clock::now();
    std::vector<Child> children;
    if (kind == Kind::kLoadGenerator) {
      // The same call from `clients` connections, 64 in flight on each.
      const std::string call = WriteLoadGeneratorCall(work);
      const std::string span = "0d6b7d0c-2b5e-11f1-9f3a-0242ac120002";
      children.push_back(Spawn({"/usr/bin/h2load", "-n", std::to_string(n * clients), "-c", std::to_string(clients),
                                "-t", std::to_string(clients), "-m", "64", "-d", call,
                                "-H", "content-type: application/grpc", "-H", "te: trailers",
                                "-H", "grpc-timeout: 5S", "-H", "timeout: 5000000000",
                                "-H", "x-content-type: application/grpc+proto", "-H", "x-varlo-span-id: " + span,
                                "-H", "x-varlo-span-root-id: " + span, "http://" + address + kMethod},
                               false, {}, work + "/client-0.err", work + "/load-generator.out"));
    } else {
      for (int c = 0; c < clients; ++c) {
        children.push_back(
            kind == Kind::kTool
                ? Spawn({bin.tool, "data", "benc-create", "--path", "/bench", "--flood", std::to_string(n), "--batch",
                         std::to_string(batch), "--output", work + "/groups.json"},
                        false, {"VARLO_REGISTRY_ADDRESS=" + (*nats)->Address(), "XDG_CONFIG_HOME=" + work},
                        work + "/client.err")
                : Spawn({fs::canonical("/proc/self/exe").string(), "--minimal-client", address, std::to_string(n),
                         std::to_string(batch)},
                        false, {}, work + "/client-" + std::to_string(c) + ".err"));
      }
    }
    for (const Child& child : children) {
      Exit e = Wait(child.pid);
      if (exit.status <= 0) exit.status = e.status;
      exit.max_rss_kb = std::max(exit.max_rss_kb, e.max_rss_kb);
      exit.cpu_seconds += e.cpu_seconds;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.lookups = lookups.count();
  }
  stopper.Stop();  // the statistics are written as it ends
  (*nats)->Stop();
  if (exit.status != 0) {
    std::ifstream err(work + (kind == Kind::kTool ? "/client.err" : "/client-0.err"));
    std::stringstream text;
    text << err.rdbuf();
    throw std::runtime_error("the client ended with status " + std::to_string(exit.status) + ":\n" + text.str());
  }
  run.max_rss_kb = exit.max_rss_kb;
  run.client_cpu = exit.cpu_seconds;
  run.service_cpu = stopper.exit.cpu_seconds;
  std::ifstream in(stats);
  nlohmann::json s = nlohmann::json::parse(in, nullptr, false);
  if (!s.is_object()) throw std::runtime_error("no statistics from dorvu-platform");
  run.creations = s.value("creations", int64_t{0});
  run.peak_in_flight = s.value("peakInFlight", int64_t{0});
  run.flood_seconds = s.value("floodSeconds", 0.0);
  if (run.creations != n * clients) throw std::runtime_error(fmt::format("{} creations served of {}", run.creations, n));
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double Median(const std::vector<Run>& runs, F f) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(f(r));
  return Median(std::move(v));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--minimal-client") {
    return MinimalClient(args[1], std::stoll(args[2]), std::stoll(args[3]));
  }
  int64_t n = 10000, batch = 1000, rounds = 3, capacity = 0, load_connections = 0;
  const Binaries current{BuildDir() + "/cmd/ctl/dorvu-ctl", BuildDir() + "/tests/fixtures/platform/dorvu-platform"};
  Binaries baseline{"", current.platform};
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) args.push_back("");
    const std::string& v = args[i + 1];
    if (args[i] == "--n") n = std::stoll(v);
    else if (args[i] == "--batch") batch = std::stoll(v);
    else if (args[i] == "--rounds") rounds = std::stoll(v);
    else if (args[i] == "--capacity") capacity = std::stoll(v);
    else if (args[i] == "--load-generator") load_connections = std::stoll(v);
    else if (args[i] == "--baseline" && !v.empty()) baseline.tool = v;
    else if (args[i] == "--baseline-platform" && !v.empty()) baseline.platform = v;
    else {
      std::cerr << "usage: dorvu_bench_benc_create [--n N] [--batch B] [--rounds R] [--capacity K] "
                   "[--load-generator C] [--baseline CTL [--baseline-platform PLATFORM]]\n";
      return 2;
    }
  }
  std::string tmpl = (fs::temp_directory_path() / "dorvu-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  signal(SIGPIPE, SIG_IGN);

  // The clients of each round, in the order of odd rounds (even rounds run
  // them in reverse, so that none always runs first).
  struct Client {
    const char* name;
    Kind kind;
    const Binaries* bin;
    std::vector<Run> runs;
  };
  std::vector<Client> clients = {{"dorvu-ctl", Kind::kTool, &current, {}},
                                 {"minimal gRPC", Kind::kMinimal, &current, {}}};
  if (!baseline.tool.empty()) clients.push_back({"baseline dorvu-ctl", Kind::kTool, &baseline, {}});
  int rc = 0;
  try {
    std::cout << fmt::format("N = {}, B = {}, {} rounds\n\n", n, batch, rounds);
    std::cout << "| round | client | seconds | creations/s | while flowing | client CPU s / 10k | "
                 "service CPU s / 10k | service cores busy | peak at service | registry lookups | peak RSS (MiB) |\n"
              << "|---|---|---|---|---|---|---|---|---|---|---|\n";
    auto row = [](int64_t round, const char* name, const Run& r) {
      std::cout << fmt::format("| {} | {} | {:.3f} | {:.0f} | {:.0f} | {:.3f} | {:.3f} | {:.2f} | {} | {} | {:.1f} |\n",
                               round, name, r.seconds, r.rate(), r.flood_rate(), r.client_cpu_per_10k(),
                               r.service_cpu_per_10k(),
                               r.service_cpu / r.seconds, r.peak_in_flight, r.lookups, r.max_rss_kb / 1024.0);
      std::cout.flush();
    };
    for (int64_t round = 1; round <= rounds; ++round) {
      std::vector<Client*> order;
      for (Client& c : clients) order.push_back(&c);
      if (round % 2 == 0) std::reverse(order.begin(), order.end());
      for (Client* c : order) {
        c->runs.push_back(Measure(c->kind, *c->bin, n, batch, tmpl));
        row(round, c->name, c->runs.back());
      }
    }
    const std::vector<Run>& minimal = clients[1].runs;
    auto rate = [](const Run& r) { return r.rate(); };
    auto flowing = [](const Run& r) { return r.flood_rate(); };
    auto cpu = [](const Run& r) { return r.client_cpu_per_10k(); };
    std::cout << "\n| median | creations/s | / minimal | while flowing | / minimal | client CPU s / 10k | / minimal | "
                 "service CPU s / 10k | service cores busy | peak at service | registry lookups (max) | "
                 "peak RSS (MiB) |\n"
              << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Client& c : clients) {
      double lookups = 0;
      for (const Run& r : c.runs) lookups = std::max(lookups, double(r.lookups));
      std::cout << fmt::format(
          "| {} | {:.0f} | {:.2f} | {:.0f} | {:.2f} | {:.3f} | {:.2f} | {:.3f} | {:.2f} | {:.0f} | {:.0f} | {:.1f} |\n",
          c.name, Median(c.runs, rate), Median(c.runs, rate) / Median(minimal, rate), Median(c.runs, flowing),
          Median(c.runs, flowing) / Median(minimal, flowing), Median(c.runs, cpu),
          Median(c.runs, cpu) / Median(minimal, cpu), Median(c.runs, [](const Run& r) { return r.service_cpu_per_10k(); }),
          Median(c.runs, [](const Run& r) { return r.service_cpu / r.seconds; }),
          Median(c.runs, [](const Run& r) { return double(r.peak_in_flight); }), lookups,
          Median(c.runs, [](const Run& r) { return r.max_rss_kb / 1024.0; }));
    }
    // Each client against the minimal client of the same round (run next to
    // it, so under the machine's load of the moment), the median of those.
    std::cout << "\n| paired by round, median | rate / minimal | while flowing / minimal | client CPU / minimal |\n"
              << "|---|---|---|---|\n";
    for (const Client& c : clients) {
      if (&c == &clients[1]) continue;
      auto paired = [&](auto f) {
        std::vector<double> v;
        for (size_t r = 0; r < c.runs.size(); ++r) v.push_back(f(c.runs[r]) / f(minimal[r]));
        return Median(std::move(v));
      };
      std::cout << fmt::format("| {} | {:.2f} | {:.2f} | {:.2f} |\n", c.name, paired(rate), paired(flowing),
                               paired(cpu));
    }
    if (capacity > 0) {
      // What the service answers with K minimal clients asking at once.
      Run r = Measure(Kind::kMinimal, current, n, batch, tmpl, static_cast<int>(capacity));
      double single = Median(minimal, rate);
      std::cout << fmt::format(
          "\nservice capacity: {} minimal clients at once, {:.0f} creations/s ({:.1f}x one client), {:.0f} while "
          "flowing ({:.1f}x one client), service CPU s / 10k {:.3f}, {:.2f} cores busy\n",
          capacity, r.rate(), r.rate() / single, r.flood_rate(), r.flood_rate() / Median(minimal, flowing),
          r.service_cpu_per_10k(), r.service_cpu / r.seconds);
    }
    if (load_connections > 0) {
      // What the service answers to a client that costs little per call.
      Run r = Measure(Kind::kLoadGenerator, current, n, batch, tmpl, static_cast<int>(load_connections));
      std::cout << fmt::format(
          "\nload generator: h2load over {} connections, {} calls in flight, {:.0f} creations/s ({:.1f}x one minimal "
          "client), {:.0f} while flowing ({:.1f}x one minimal client while flowing), service CPU s / 10k {:.3f}, "
          "{:.2f} cores busy, peak at service {}\n",
          load_connections, load_connections * 64, r.rate(), r.rate() / Median(minimal, rate), r.flood_rate(),
          r.flood_rate() / Median(minimal, flowing), r.service_cpu_per_10k(), r.service_cpu / r.seconds,
          r.peak_in_flight);
    }
  } catch (const std::exception& e) {
    std::cerr << "dorvu_bench_benc_create: " << e.what() << "\n";
    rc = 1;
  }
  fs::remove_all(tmpl);
  return rc;
}
