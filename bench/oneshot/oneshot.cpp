// Whole-process timings of dorvu-ctl as scripts run it, one process per
// command, side by side in one run:
//   - a trivial statically linked C++ program (the floor of a process),
//   - `dorvu-ctl version`,
//   - the registry's window alone: a process that connects to the bus,
//     publishes one lookup and gathers answers for the registry's 100 ms,
//   - `dorvu-ctl data list --path varlods1` against the in-memory platform.
// The runs alternate, round after round; each reports wall time, CPU time
// (user + system) and peak resident memory of the process (wait4). Printed:
// medians, the differences and ratios to the floors, the binary's size and,
// with --breakdown, the timeline of a few runs under strace (loading,
// registry lookup, threads, connection, output, exit).
//
//   dorvu_bench_oneshot [--runs 10] [--tool PATH] [--baseline PATH]
//                       [--breakdown [--trace-dir DIR]] [--readme FILE]
//
// --tool names the dorvu-ctl to measure (default: this build's);
// --baseline adds the same rows for another dorvu-ctl binary (an earlier
// build), so that before and after are measured in the same run. --readme
// writes the tables between the oneshot markers of the given file
// (bench/README.md); --trace-dir keeps the last strace log of each traced
// command there.
//
// With --window NATS_URL SERVICE the program is the registry-window process.
#include <fcntl.h>
#include <nats/nats.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/fixtures/platform/platform_process.h"

// Times each command in a process of its own and turns the samples into Markdown tables. After
// starting one platform, main builds a list of Row entries and runs them round after round through
// RunProcess, which yields a Sample each; medians are taken once the rounds are over. With the
// breakdown on, Trace reruns the tool's commands under strace and Breakdown gathers the resulting
// Timelines. The program also starts itself in its window mode as one of the measured rows. Runs
// share one scratch folder and overwrite its output files, so they must stay strictly one after
// another.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Used twice: WindowProcess publishes here, and Trace looks for this text after "PUB " to date the
// query. A subject that differs from the tool's would leave the "query published" row empty.
constexpr const char* kQuerySubject = "varlo.registry.query";
// Also the fixed floor of the "100 ms window" comparisons in main, whose labels spell the number
// out.
constexpr int kWindowMs = 100;

// --- the registry-window process ------------------------------------------

int WindowProcess(const std::string& url, const std::string& service) {
  natsConnection* nc = nullptr;
  // Failing here prints nothing and gives status 1, which main treats as a failed run.
  if (natsConnection_ConnectTo(&nc, url.c_str()) != NATS_OK) return 1;
  natsInbox* inbox = nullptr;
  natsSubscription* sub = nullptr;
  natsInbox_Create(&inbox);
  // The subscription has to precede the publish on the same connection, or a quick answer could
  // reach the server before anyone listens on the inbox.
  natsConnection_SubscribeSync(&sub, nc, inbox);
  // The service name is pasted in without JSON escaping, so it must hold no quote or backslash.
  const std::string query = R"({"action":"get","service":")" + service + R"("})";
  // The deadline is fixed before publishing, so the time spent on publish and flush is part of the
  // window, not added to it.
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(kWindowMs);
  natsConnection_PublishRequestString(nc, kQuerySubject, inbox, query.c_str());
  // Pushes the buffered request out now and waits for the server's reply, so the loop below does
  // not spend its time on a query still in the client's buffer.
  natsConnection_Flush(nc);
  int answers = 0;
  for (;;) {
    // Recomputed for each message, so answers do not extend the window: one arriving 30 ms in
    // leaves about 70 ms. The cast drops fractions, so 0.9 ms left counts as 0 and ends the loop.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    natsMsg* msg = nullptr;
    // A timeout is the normal way out; any other error also ends the gathering and keeps the
    // answers counted so far.
    if (natsSubscription_NextMsg(&msg, sub, left) != NATS_OK) break;
    // When nobody subscribes to the subject, the server itself replies with a no-responders
    // message. Counting it would turn an unanswered lookup into a success.
    if (!natsMsg_IsNoResponders(msg)) ++answers;
    natsMsg_Destroy(msg);
  }
  std::printf("%d answers\n", answers);
  // Needed because _exit does not flush stdio, and output redirected to a file, as RunProcess
  // does, would still sit in the buffer.
  std::fflush(stdout);
  // Leaves without closing, as a one-shot client may.
  _exit(answers > 0 ? 0 : 1);
}

// --- processes --------------------------------------------------------------

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
  double rss_mib = 0;
};

struct Outcome {
  Sample sample;
  // Stays -1 for a process ended by a signal, so a check for 0 catches that as well.
  int status = -1;
  std::string out;
};

// Runs `args` with `env` added to this environment, standard output into
// `out_file`, standard error into `err_file`.
Outcome RunProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& out_file, const std::string& err_file) {
  std::vector<std::string> env_s;
  for (char** e = environ; *e != nullptr; ++e) env_s.emplace_back(*e);
  env_s.insert(env_s.end(), env.begin(), env.end());
  // These vectors hold pointers into the strings of env_s and a, so both must be complete before
  // their pointers are taken and must live until the spawn.
  std::vector<char*> envp, argv;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn takes non-const char pointers, hence a private copy of the const arguments.
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input sees the end at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Truncation matters because every run reuses the same file: leftovers of an earlier run could
  // otherwise satisfy the expected-text check.
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Outcome o;
  pid_t pid = -1;
  // Started after the argument and file set-up, so the wall time covers process creation up to
  // reaping and none of the preparation.
  Clock::time_point start = Clock::now();
  int rc = posix_spawn(&pid, a[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so rc is what gets translated, not errno.
  if (rc != 0) throw std::runtime_error("spawn " + a[0] + ": " + std::strerror(rc));
  int status = 0;
  rusage ru{};
  // wait4 reports the usage of this one child, which keeps peak memory separate per run. An
  // interrupted wait is simply repeated.
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  o.sample.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Seconds are scaled up and microseconds down to milliseconds: 12,500 µs user plus 2,500 µs
  // system gives 15 ms.
  o.sample.cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  // Linux gives ru_maxrss in KiB, so 20480 becomes 20 MiB.
  o.sample.rss_mib = ru.ru_maxrss / 1024.0;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out_file);
  std::stringstream text;
  text << in.rdbuf();
  o.out = text.str();
  return o;
}

// A file that cannot be opened reads as an empty string, not an error. WriteReadme relies on this
// to start a new file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One measured command: what it runs and the text its output must hold.
struct Row {
  // Doubles as the key that find in main looks rows up by, so a renamed row must be renamed there
  // too.
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  // Guards the timings: a command that exits with 0 without doing its work would otherwise count
  // as a fast run.
  std::string expect;
  std::vector<Sample> samples;
};

// Sorts its own copy, so callers keep their order. An even count averages the middle two: {3, 1,
// 2, 10} gives (2 + 3) / 2 = 2.5. No values give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double MedianOf(const Row& r, F f) {
  std::vector<double> v;
  for (const Sample& s : r.samples) v.push_back(f(s));
  return Median(v);
}

// --- the binary ---------------------------------------------------------------

struct BinaryInfo {
  uint64_t file_bytes = 0;
  uint64_t loaded_bytes = 0;  // the PT_LOAD segments' file contents: code and data, no debug sections
  uint64_t loaded_with_libraries = 0;  // the same, summed over the binary and every shared library it maps
  int shared_libraries = 0;   // what the loader maps, transitively
};

// The file bytes of the ELF file's PT_LOAD segments.
uint64_t LoadedBytes(const std::string& path) {
  // Stays 0 for a file that cannot be read or lacks the ELF magic, so such a path adds nothing to
  // a sum.
  uint64_t bytes = 0;
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr eh{};
  if (in.read(reinterpret_cast<char*>(&eh), sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0) {
    for (int i = 0; i < eh.e_phnum; ++i) {
      Elf64_Phdr ph{};
      // Program headers lie back to back from e_phoff, 56 bytes each: with e_phoff 64, entry 2
      // starts at 64 + 2 * 56 = 176.
      in.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
      if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph)) break;
      // p_filesz rather than p_memsz, so zero-filled data that takes no room in the file is left
      // out.
      if (ph.p_type == PT_LOAD) bytes += ph.p_filesz;
    }
  }
  return bytes;
}

BinaryInfo Inspect(const std::string& path) {
  BinaryInfo info;
  info.file_bytes = fs::file_size(path);
  info.loaded_bytes = info.loaded_with_libraries = LoadedBytes(path);
  // ldd resolves dependencies transitively, so one call covers the whole set. If it cannot be
  // started, the count stays 0 and the total stays the binary's own.
  if (FILE* p = popen(("ldd '" + path + "' 2>/dev/null").c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
      std::string l = line;
      // The kernel's vDSO and the loader itself are not counted as libraries. A library that ldd
      // reports as not found is counted, but has no path and so adds no bytes.
      if (l.find(".so") != std::string::npos && l.find("linux-vdso") == std::string::npos &&
          l.find("ld-linux") == std::string::npos)
        ++info.shared_libraries;
      // "\tlibz.so.1 => /lib/x86_64-linux-gnu/libz.so.1 (0x...)"
      if (size_t at = l.find("=> /"); at != std::string::npos) {
        // Skipping three characters drops "=> " and keeps the slash; cutting at the next blank
        // removes the load address, leaving "/lib/x86_64-linux-gnu/libz.so.1".
        std::string lib = l.substr(at + 3);
        lib = lib.substr(0, lib.find(' '));
        info.loaded_with_libraries += LoadedBytes(lib);
      }
    }
    pclose(p);
  }
  return info;
}

// --- the breakdown under strace -------------------------------------------------

// Milliseconds since the process's execve of each event of one traced run.
struct Timeline {
  // Keyed by the names in kEvents. An event that did not happen has no entry, which the report
  // shows as a dash.
  std::map<std::string, double> at;
  // Each successful clone goes into threads and exactly one of the other three, so those add up to
  // threads within a run.
  int threads_before_query = 0, threads_in_window = 0, threads_after_window = 0, threads = 0;
  int libraries = 0;
};

// Sets the row order of the timeline table. The strings must equal those Trace passes to mark, or
// the row shows only dashes.
const char* const kEvents[] = {"libraries loaded",  "registry connect",   "query published", "window closed",
                               "service connect",   "first output",       "last output",     "exit called",
                               "process ended"};

// Runs the command under strace, then reads the log in order, classifying each line by the start
// or content of its call. Times are relative to the first execve, and a run that fails throws
// instead of giving a partial timeline.
Timeline Trace(const std::vector<std::string>& args, const std::vector<std::string>& env, int nats_port,
               const std::string& work, const std::string& keep) {
  const std::string log = keep.empty() ? work + "/strace.txt" : keep;
  // -f follows threads, -ttt prints absolute times that can be subtracted, and --seccomp-bpf
  // avoids stopping at calls outside the list, which keeps the slowdown smaller. -s 96 shows
  // enough of each buffer for the PUB and UNSUB texts to be found. A call dropped from the trace
  // list loses its event below.
  std::vector<std::string> a = {"/usr/bin/strace", "-f",  "-ttt", "-q", "--seccomp-bpf", "-s", "96",
                                "-e",              "trace=execve,openat,connect,clone,clone3,write,writev,sendto,"
                                                   "sendmsg,exit_group",
                                "-o",              log};
  a.insert(a.end(), args.begin(), args.end());
  Outcome o = RunProcess(a, env, work + "/trace.out", work + "/trace.err");
  if (o.status != 0) throw std::runtime_error("traced run failed: " + ReadFile(work + "/trace.err"));
  Timeline t;
  std::ifstream in(log);
  std::string line;
  std::optional<double> exec;
  // Splits a line into process id, seconds and the call. "4711 100.250 connect(3, ..." gives 4711
  // and 100250 ms, which is 50 ms if the execve came at 100.200.
  const std::regex head(R"(^(\d+)\s+(\d+\.\d+)\s+(.*)$)");
  // strace prints the port in this form, which tells the connection to the bus from the one to the
  // service.
  const std::string nats_port_text = "sin_port=htons(" + std::to_string(nats_port) + ")";
  int main_pid = -1;
  // Keeps the first time an event is seen, unless last is set, in which case each later sighting
  // overwrites it.
  auto mark = [&](const std::string& ev, double ms, bool last = false) {
    if (last || !t.at.count(ev)) t.at[ev] = ms;
  };
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, head)) continue;
    int pid = std::stoi(m[1]);
    double ts = std::stod(m[2]) * 1e3;
    std::string rest = m[3];
    // Everything before the first execve is dropped; that call sets time zero and identifies the
    // main process.
    if (!exec) {
      if (rest.rfind("execve(", 0) != 0) continue;
      exec = ts;
      main_pid = pid;
    }
    double ms = ts - *exec;
    if (rest.rfind("openat(", 0) == 0 && rest.find(".so") != std::string::npos &&
        rest.find("= -1") == std::string::npos && !t.at.count("registry connect")) {
      // Overwritten by each further open, so it ends as the time of the last one. Opens after the
      // registry connect are excluded by the condition; a command that never connects has them all
      // counted.
      mark("libraries loaded", ms, true);
      ++t.libraries;
    } else if (rest.rfind("connect(", 0) == 0 && rest.find("AF_INET") != std::string::npos) {
      if (rest.find(nats_port_text) != std::string::npos) mark("registry connect", ms);
      else mark("service connect", ms);
    } else if ((rest.rfind("clone", 0) == 0) && rest.find("= -1") == std::string::npos) {
      ++t.threads;
      // The phase follows from the marks already set, which works because the log is read in time
      // order. A command that sends no query, so never sets that mark, has all its threads counted
      // here.
      if (!t.at.count("query published")) ++t.threads_before_query;
      else if (!t.at.count("window closed")) ++t.threads_in_window;
      else ++t.threads_after_window;
    } else if (rest.find(std::string("PUB ") + kQuerySubject) != std::string::npos) {
      mark("query published", ms);
    } else if (rest.find("UNSUB ") != std::string::npos && t.at.count("query published")) {
      // Giving up the subscription is taken as the end of gathering; an UNSUB before the query is
      // ignored.
      mark("window closed", ms);
    } else if (rest.rfind("write(1,", 0) == 0 || rest.rfind("writev(1,", 0) == 0) {
      // Only descriptor 1 counts as output. With a single write, first and last output are equal.
      mark("first output", ms);
      mark("last output", ms, true);
    } else if (rest.rfind("exit_group(", 0) == 0) {
      mark("exit called", ms);
    } else if (pid == main_pid && rest.rfind("+++ exited", 0) == 0) {
      // strace prints an exit line for each thread, so only the main process's own one is used.
      mark("process ended", ms);
    }
  }
  return t;
}

// Gathers the runs of one command. An event missing from some runs adds no value for them, so its
// median covers only the runs that had it.
struct Breakdown {
  std::map<std::string, std::vector<double>> at;
  std::vector<double> threads, threads_before, threads_window, threads_after, libraries;
  void Add(const Timeline& t) {
    for (const auto& [k, v] : t.at) at[k].push_back(v);
    threads.push_back(t.threads);
    threads_before.push_back(t.threads_before_query);
    threads_window.push_back(t.threads_in_window);
    threads_after.push_back(t.threads_after_window);
    libraries.push_back(t.libraries);
  }
};

// --- the report ---------------------------------------------------------------

std::string Ms(double v) { return fmt::format("{:.1f} ms", v); }

// The date is in UTC, so it can differ from the local one near midnight.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Replaces what stands between the markers and keeps the text around them. If a marker is missing
// or they are in the wrong order, the block is appended with new markers, which the next run then
// finds.
void WriteReadme(const std::string& path, const std::string& block) {
  const std::string begin = "<!-- oneshot:begin -->", end = "<!-- oneshot:end -->";
  std::string text = ReadFile(path);
  size_t b = text.find(begin), e = text.find(end);
  std::string updated;
  if (b == std::string::npos || e == std::string::npos || e < b) {
    updated = text + "\n" + begin + "\n" + block + end + "\n";
  } else {
    // The first part ends with the begin marker and the last starts with the end marker, so both
    // survive. The block has to end in a newline to leave the end marker on its own line.
    updated = text.substr(0, b + begin.size()) + "\n" + block + text.substr(e);
  }
  std::ofstream(path) << updated;
}

// The one-minute load average of the machine, as uptime shows it.
std::string LoadAverage() {
  // The first field is the one-minute value: "0.42 0.30 0.25 1/512 4711" gives "0.42".
  std::string text = ReadFile("/proc/loadavg");
  return text.substr(0, text.find(' '));
}

// The build folder: this program lives in its bench/ folder.
std::string BuildDir() { return fs::canonical("/proc/self/exe").parent_path().parent_path().string(); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Handled before any set-up, so the timed window process does not pay for a scratch folder or a
  // platform.
  if (args.size() == 3 && args[0] == "--window") return WindowProcess(args[1], args[2]);
  // Recognised only as the sole argument; next to others it is rejected as unknown. Clearing args
  // keeps the loop below from rejecting it here.
  const bool serve = args.size() == 1 && args[0] == "--serve";
  if (serve) args.clear();

  int runs = 10;
  bool breakdown = false;
  std::string tool = BuildDir() + "/cmd/ctl/dorvu-ctl", baseline, readme, trace_dir;
  for (size_t i = 0; i < args.size(); ++i) {
    // Moves i onto the value it returns, so the loop's own step then goes to the next option. A
    // missing value or a malformed number ends in the usage text and status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
      return args[++i];
    };
    try {
      if (args[i] == "--runs") runs = std::stoi(value());
      else if (args[i] == "--tool") tool = value();
      else if (args[i] == "--baseline") baseline = value();
      else if (args[i] == "--readme") readme = value();
      else if (args[i] == "--breakdown") breakdown = true;
      else if (args[i] == "--trace-dir") trace_dir = value();
      else throw std::invalid_argument("unknown argument " + args[i]);
    } catch (const std::exception& e) {
      std::cerr << "dorvu_bench_oneshot: " << e.what()
                << "\nusage: dorvu_bench_oneshot [--runs N] [--tool PATH] [--baseline PATH] [--breakdown] "
                   "[--readme FILE]\n";
      return 2;
    }
  }
  // Set before the platform starts and before RunProcess copies environ, so the measured children
  // inherit it too.
  setenv("DORVU_BUILD_DIR", BuildDir().c_str(), 1);
  signal(SIGPIPE, SIG_IGN);
  std::string work = (fs::temp_directory_path() / "dorvu-oneshot-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so from here on work holds the real folder name.
  if (!mkdtemp(work.data())) return 1;

  int rc = 0;
  try {
    // The listing rows expect "image.png" in their output, so this node's path and those rows must
    // change together.
    nlohmann::json seed = nlohmann::json::parse(R"({
      "datasources": ["varlods1"],
      "nodes": [{"Uuid": "244f072d-d9a1-11e7-950b-685b35ac60e5", "Path": "varlods1/image.png", "Type": "LEAF"}]
    })");
    // One platform serves all rounds and traces. Being local to the try block, it is destroyed
    // before the scratch folder is removed at the end.
    auto platform = dorvu::fixtures::PlatformProcess::Start({{}, seed});
    if (!platform.ok()) throw std::runtime_error(platform.error().Message());
    const auto& nats = (*platform)->nats();
    const std::vector<std::string> env = {"VARLO_REGISTRY_ADDRESS=" + nats.Address(), "XDG_CONFIG_HOME=" + work,
                                          "HOME=" + work};
    if (serve) {
      // The platform for runs by hand: its environment, then until standard
      // input ends.
      for (const auto& e : env) std::cout << "export " << e << "\n";
      // A script reading these lines needs them now, while the program goes on waiting for its
      // input to end.
      std::cout.flush();
      std::string line;
      while (std::getline(std::cin, line)) {
      }
      // Returning here bypasses the clean-up at the end of main, so the folder is removed on the
      // spot.
      fs::remove_all(work);
      return 0;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string trivial = fs::canonical("/proc/self/exe").parent_path().string() + "/dorvu_bench_trivial";

    std::vector<Row> rows;
    rows.push_back({"trivial static program", {trivial}, {}, "trivial", {}});
    rows.push_back({"dorvu-ctl version", {tool, "version"}, env, "Revision number", {}});
    if (!baseline.empty()) rows.push_back({"baseline dorvu-ctl version", {baseline, "version"}, env, "Revision number", {}});
    // WindowProcess prints the number of answers it gathered, so this text requires the platform
    // to have answered the lookup.
    rows.push_back({"registry window alone", {self, "--window", nats.Url(), "varlo.grpc.tree"}, {}, "1 answers", {}});
    rows.push_back({"dorvu-ctl data list --path varlods1", {tool, "data", "list", "--path", "varlods1"}, env,
                    "image.png", {}});
    if (!baseline.empty())
      rows.push_back({"baseline data list --path varlods1", {baseline, "data", "list", "--path", "varlods1"}, env,
                      "image.png", {}});

    // Read before the rounds because the runs themselves raise the load.
    const std::string load_before = LoadAverage();
    // One warm-up of each (page cache), then the rounds.
    for (int round = 0; round <= runs; ++round) {
      // Running every row within each round spreads a change in machine load over all commands
      // instead of letting it hit one.
      for (Row& r : rows) {
        Outcome o = RunProcess(r.args, r.env, work + "/out.txt", work + "/err.txt");
        // One bad run abandons the whole measurement, with the command's output in the error,
        // rather than leaving a gap in the medians.
        if (o.status != 0 || o.out.find(r.expect) == std::string::npos) {
          throw std::runtime_error(r.name + " failed (status " + std::to_string(o.status) + "):\n" + o.out +
                                   ReadFile(work + "/err.txt"));
        }
        // Round 0 is the warm-up and is checked but not recorded: 10 runs mean 11 launches and 10
        // samples per row.
        if (round > 0) r.samples.push_back(o.sample);
      }
    }

    // Returns a pointer into rows, so no row may be added after this. The result is null for a
    // baseline row when no baseline was given, and wall, cpu and rss do not check for that.
    auto find = [&](const std::string& name) -> const Row* {
      for (const Row& r : rows)
        if (r.name == name) return &r;
      return nullptr;
    };
    auto wall = [](const Row* r) { return MedianOf(*r, [](const Sample& s) { return s.wall_ms; }); };
    auto cpu = [](const Row* r) { return MedianOf(*r, [](const Sample& s) { return s.cpu_ms; }); };
    auto rss = [](const Row* r) { return MedianOf(*r, [](const Sample& s) { return s.rss_mib; }); };

    // The report is built up here and printed only when complete, so a failure on the way leaves
    // both standard output and the readme untouched.
    std::ostringstream o;
    o << fmt::format(
        "Measured {} on {} cores (load average {} before the runs, {} after), medians of {} runs of each, "
        "alternating:\n\n",
        Today(), std::thread::hardware_concurrency(), load_before, LoadAverage(), runs);
    o << "| process | wall | CPU | peak memory |\n|---|---|---|---|\n";
    for (const Row& r : rows) o << fmt::format("| {} | {} | {} | {:.1f} MiB |\n", r.name, Ms(wall(&r)), Ms(cpu(&r)), rss(&r));
    // These four rows are added unconditionally, so the lookups need no null check as long as the
    // names match.
    const Row* triv = find("trivial static program");
    const Row* ver = find("dorvu-ctl version");
    const Row* win = find("registry window alone");
    const Row* list = find("dorvu-ctl data list --path varlods1");
    o << "\n| comparison | difference | ratio |\n|---|---|---|\n";
    // a is the measured value and b the floor: 112 against 100 prints "+12.0 ms" and "1.12".
    auto cmp = [&](const std::string& what, double a, double b) {
      o << fmt::format("| {} | {:+.1f} ms | {:.2f} |\n", what, a - b, a / b);
    };
    cmp("`version` − trivial static program", wall(ver), wall(triv));
    cmp("listing − 100 ms window", wall(list), kWindowMs);
    // This floor also contains a process start and a bus connection, so unlike the row above it
    // leaves only what the tool costs beyond those.
    cmp("listing − registry window alone", wall(list), wall(win));
    if (const Row* bv = find("baseline dorvu-ctl version")) cmp("baseline `version` − trivial", wall(bv), wall(triv));
    if (const Row* bl = find("baseline data list --path varlods1")) cmp("baseline listing − 100 ms window", wall(bl), kWindowMs);

    o << "\n| binary | file size | code and data | with its shared libraries | shared libraries |\n"
         "|---|---|---|---|---|\n";
    std::vector<std::pair<std::string, std::string>> bins = {{"dorvu-ctl", tool}};
    if (!baseline.empty()) bins.push_back({"baseline dorvu-ctl", baseline});
    for (const auto& [name, path] : bins) {
      BinaryInfo b = Inspect(path);
      o << fmt::format("| {} | {:.1f} MiB | {:.1f} MiB | {:.1f} MiB | {} |\n", name, b.file_bytes / 1048576.0,
                       b.loaded_bytes / 1048576.0, b.loaded_with_libraries / 1048576.0, b.shared_libraries);
    }

    // Where strace is not installed the timeline is left out and the rest of the report still
    // appears.
    if (breakdown && fs::exists("/usr/bin/strace")) {
      // An odd number makes the median of an event or count present in every run a value that was
      // really observed.
      constexpr int kTraced = 5;
      std::vector<std::pair<std::string, std::vector<std::string>>> traced = {
          {"dorvu-ctl version", {tool, "version"}},
          {"dorvu-ctl data list", {tool, "data", "list", "--path", "varlods1"}}};
      if (!baseline.empty()) {
        traced.push_back({"baseline version", {baseline, "version"}});
        traced.push_back({"baseline data list", {baseline, "data", "list", "--path", "varlods1"}});
      }
      // bd[k] belongs to traced[k], and both give the table's columns in that order.
      std::vector<Breakdown> bd(traced.size());
      for (int i = 0; i < kTraced; ++i)
        for (size_t k = 0; k < traced.size(); ++k)
          bd[k].Add(Trace(traced[k].second, env, nats.Port(), work,
                          trace_dir.empty() ? "" : trace_dir + "/trace-" + std::to_string(k) + ".txt"));
      o << fmt::format("\nTimeline under strace (ms since execve, medians of {} traced runs; strace slows the "
                       "traced calls, so read the order and the gaps):\n\n| event |",
                       kTraced);
      for (const auto& [name, _] : traced) o << " " << name << " |";
      o << "\n|---|";
      for (size_t k = 0; k < traced.size(); ++k) o << "---|";
      o << "\n";
      auto cell = [](const std::vector<double>& v) { return v.empty() ? std::string("–") : fmt::format("{:.1f}", Median(v)); };
      for (const char* ev : kEvents) {
        o << "| " << ev << " |";
        for (const Breakdown& b : bd) {
          auto it = b.at.find(ev);
          o << " " << (it == b.at.end() ? std::string("–") : cell(it->second)) << " |";
        }
        o << "\n";
      }
      // The member pointer picks which list of Breakdown to print, so one lambda serves all the
      // count rows.
      auto count_row = [&](const char* name, std::vector<double> Breakdown::*field) {
        o << "| " << name << " |";
        for (const Breakdown& b : bd) o << " " << fmt::format("{:.0f}", Median(b.*field)) << " |";
        o << "\n";
      };
      count_row("shared libraries opened", &Breakdown::libraries);
      // The three rows below split this count per run, but each is a median of its own, so they
      // need not add up to it.
      count_row("threads started", &Breakdown::threads);
      count_row("… before the query", &Breakdown::threads_before);
      count_row("… during the window", &Breakdown::threads_window);
      count_row("… after the window", &Breakdown::threads_after);
    }

    std::cout << o.str();
    if (!readme.empty()) WriteReadme(readme, o.str());
  } catch (const std::exception& e) {
    std::cerr << "dorvu_bench_oneshot: " << e.what() << "\n";
    rc = 1;
  }
  // Reached after success and failure alike, since exceptions from the measuring end in the catch
  // above.
  fs::remove_all(work);
  return rc;
}
