// The node-creation benchmarks against nats-server and the in-memory
// platform's benchmark index: what the index receives, the result files, the
// aborts (exit status 2) and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/proto/tree/tree.pb.h"
#include "tests/e2e/platform_test.h"

namespace dorvu::e2e {
namespace {

namespace fs = std::filesystem;

// Used with regex_match on the whole of standard error, so it also proves that nothing else was
// printed.
const std::regex kTimeReport(R"(\[Time taken : [^\]]+\]\n)");
const std::regex kLogPrefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
constexpr const char* kCreate = "/tree.NodeReceiver/CreateNode";
constexpr const char* kStream = "/tree.NodeReceiverStream/CreateNodeStream";

// Compared byte for byte with the tool's output, spelling and padding included. Twelve timing
// columns follow the call number.
const std::string kHeader =
    "         call #,      find node,       del node,           path,     del node 2,         path 2,"
    "       get node,    push commit,      set nodes,          batch,    batch close,  event noritfy,"
    "          total\n";

// The line of call `n` when the index answers {"find node":5,"event notify":3,"total":9}.
std::string FixedLine(int n) {
  // The 5 lands in the first timing column, the 3 in the eleventh and the 9 in the last. The nine
  // timings that the answer doesn't name are printed as 0.
  return "         call " + std::to_string(n) +
         ",              5,              0,              0,              0,              0,              0,"
         "              0,              0,              0,              0,              3,              9\n";
}
const char* kFixedTimings = R"({"find node":5,"event notify":3,"total":9})";

// Runs the tool against a platform that has the benchmark index, with a temporary directory as the
// tool's working directory. A test starts the platform with the answers or failures it needs, runs
// the tool, then compares the exit status, both output streams, the files left behind and the
// calls the index received.
class BenchCommandsTest : public PlatformTest {
 protected:
  // Relative --output names and default file names thus end up in work_, where Out() and the
  // directory scans look for them.
  void SetUp() override { tool_cwd_ = work_.path(); }
  void StartBench(std::vector<std::string> extra = {}) {
    // Put in front of the test's own options, which follow in the order given.
    extra.insert(extra.begin(), "--bench-index");
    StartPlatform(nlohmann::json::object(), extra);
  }
  // Gives the paths of the calls received so far on one method, across all runs against the same
  // platform. A test with several runs must remember the earlier count.
  std::vector<std::string> Paths(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : Sent<tree::CreateNodeRequest>(method)) out.push_back(r.node().path());
    return out;
  }
  std::string Out(const std::string& name) const { return work_.path() + "/" + name; }

  TempDir work_;
};

// A timing is recorded when a call's index, counted from 0, is a non-zero multiple of the batch
// size. The last calls can therefore go without a timing, although they are still sent and
// awaited.
TEST_F(BenchCommandsTest, ParallelFloodTimesEachCompletedGroup) {
  StartBench();
  struct Case {
    std::vector<std::string> flags;
    int groups;
    int calls;
  };
  // With 11 calls the indexes 0 to 10 contain the multiples 5 and 10, so two groups; with 10 calls
  // only 5 is reached. A batch of -5 gives the same boundaries as 5. A single call never reaches a
  // boundary and needs no --batch.
  for (const Case& c : std::vector<Case>{{{"--flood", "11", "--batch", "5"}, 2, 11},
                                         {{"--flood", "10", "--batch", "5"}, 1, 10},
                                         {{"--flood", "11", "--batch", "-5"}, 2, 11},
                                         {{"--flood", "1"}, 0, 1}}) {
    const std::string label = c.flags[1] + "/" + (c.flags.size() > 2 ? c.flags[3] : "0");
    std::vector<std::string> args{"data", "benc-create", "--path", "/b%d", "--output", "a.json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The platform is shared by all cases and its record of calls keeps growing, so this marks
    // where the current case begins.
    size_t before = Paths(kCreate).size();
    RunResult r = Tool(args);
    ASSERT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;

    std::string file = ReadFile(Out("a.json"));
    // With no completed group the file holds null, not an empty list.
    if (c.groups == 0) {
      EXPECT_EQ(file, "null") << label;
    } else {
      // Durations can't be predicted, so only the shape is checked: one number, then a comma and a
      // number for each further group.
      std::string list = "\\[" + std::string(R"(\d+(\.\d+)?)");
      for (int i = 1; i < c.groups; ++i) list += R"(,\d+(\.\d+)?)";
      EXPECT_TRUE(std::regex_match(file, std::regex(list + "\\]"))) << label << ": " << file;
    }
    // Every task has ended before the file is written: all calls arrived.
    std::vector<std::string> paths = Paths(kCreate);
    ASSERT_EQ(paths.size() - before, static_cast<size_t>(c.calls)) << label;
    std::vector<std::string> got(paths.begin() + static_cast<long>(before), paths.end()), want;
    // "%d" in the path is plain text and stays as it is; the call's index is added after a dash,
    // as in "/b%d-0".
    for (int i = 0; i < c.calls; ++i) want.push_back("/b%d-" + std::to_string(i));
    // Parallel calls arrive in any order, so both lists are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << label;
  }
  struct stat st {};
  ASSERT_EQ(stat(Out("a.json").c_str(), &st), 0);
  // Holds for the usual masks, such as 022, which clear write bits but no execute bits.
  EXPECT_EQ(st.st_mode & 0111, 0111u) << "created with 0777 before the mask";
}

// The check comes before any work: no call reaches the index and no output file is created. A
// flood of 1 is exempt, as the test above shows.
TEST_F(BenchCommandsTest, ZeroBatchWithAFloodIsRefusedBeforeAnyCall) {
  StartBench();
  RunResult r = Tool({"data", "benc-create", "--path", "/z", "--flood", "2", "--output", "z.json"});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 is a prefix test; the usage text that follows the message isn't
  // compared.
  EXPECT_EQ(r.err.rfind("Error: --batch must not be 0 when --flood is 2 or more\nUsage:\n", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "--batch must not be 0 when --flood is 2 or more\n");
  EXPECT_FALSE(fs::exists(Out("z.json")));
  EXPECT_TRUE(Paths(kCreate).empty());
}

// A run with a failed call is no measurement: the flood goes on to its end,
// every failure is printed, and no result file is written.
TEST_F(BenchCommandsTest, FailedParallelCallsArePrintedAndNoResultIsWritten) {
  // The --fail option takes the form method=message, and the message must turn up in the tool's
  // error lines.
  StartBench({"--fail", std::string(kCreate) + "=index is down"});
  RunResult r = Tool({"data", "benc-create", "--path", "/f", "--flood", "4", "--batch", "2", "--output", "f.json"});
  ASSERT_EQ(r.status, 1) << r.err;
  std::istringstream lines(r.err);
  std::string line;
  int failures = 0;
  while (std::getline(lines, line)) {
    // The duration line is no failure report and would spoil the count.
    if (line.rfind("[Time taken", 0) == 0) continue;
    EXPECT_TRUE(std::regex_search(line, kLogPrefix)) << line;
    EXPECT_NE(line.find("index is down"), std::string::npos) << line;
    ++failures;
  }
  EXPECT_EQ(failures, 4);
  EXPECT_EQ(Paths(kCreate).size(), 4u);
  EXPECT_FALSE(fs::exists(Out("f.json")));
}

// With --flood-soft each call ends before the next begins, so the received paths can be compared
// in order without sorting.
TEST_F(BenchCommandsTest, SequentialFloodWritesTheServiceTimingsPerCall) {
  StartBench({"--bench-timings", kFixedTimings});
  RunResult r = Tool({"data", "benc-create", "--path", "/b", "--flood-soft", "2", "--output", "soft.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The progress lines count from 0, whereas the table rows in the file count from 1.
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\S+ \S+ FLOOD  0\n\S+ \S+ FLOOD  1\n\[Time taken : [^\]]+\]\n)")))
      << r.err;
  EXPECT_EQ(ReadFile(Out("soft.csv")), kHeader + FixedLine(1) + FixedLine(2));
  auto sent = Sent<tree::CreateNodeRequest>(kCreate);
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].node().path(), "/b-" + std::to_string(i));
    EXPECT_EQ(sent[i].node().type(), tree::LEAF);
    EXPECT_EQ(sent[i].node().etag(), "blablani");
    EXPECT_EQ(sent[i].node().uuid(), "");
  }
}

TEST_F(BenchCommandsTest, MeasuredTimingsAndMissingTimingsFillTheTable) {
  StartBench();
  RunResult r = Tool({"data", "benc-create", "--path", "/m", "--flood-soft", "1", "--output", "m.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Measured values vary, so only the twelve numeric columns are checked. The header can go into
  // the pattern unescaped because it holds no character that is special in a regex.
  EXPECT_TRUE(std::regex_match(ReadFile(Out("m.csv")),
                               std::regex(kHeader + R"(         call 1(,\s*\d+){12}\n)")));
  // The first platform is taken down before another one is started with different answers.
  platform_.reset();

  StartBench({"--bench-timings", ""});
  r = Tool({"data", "benc-create", "--path", "/m", "--flood-soft", "1", "--output", "m.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string zeros;
  for (int i = 0; i < 12; ++i) zeros += ",              0";
  EXPECT_EQ(ReadFile(Out("m.csv")), kHeader + "         call 1" + zeros + "\n");
}

// Two kinds of abort share exit status 2: an answer whose timings can't be used, and an output
// file that can't be opened.
TEST_F(BenchCommandsTest, BadTimingsAndUnwritableOutputsAbortWithStatusTwo) {
  // A timing must be a whole number, so 1.5 is refused. The offending value is named in the
  // message, no duration line follows and no file is left.
  StartBench({"--bench-timings", R"({"total":1.5})"});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"data", "benc-create", "--path", "/x", "--flood-soft", "1", "--output", "x.csv"},
           {"data", "benc-stream-create", "--path", "/x", "--flood", "1", "--output", "x.csv"}}) {
    RunResult r = Tool(args);
    EXPECT_EQ(r.status, 2) << args[1] << r.err;
    EXPECT_NE(r.err.find("1.5"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Time taken"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Out("x.csv")));
  }
  platform_.reset();

  StartBench({"--bench-timings", kFixedTimings});
  // The parent directory doesn't exist, so opening the file fails in each of the three modes.
  const std::string missing = Out("missing/out");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"data", "benc-create", "--path", "/y", "--flood", "3", "--batch", "1", "--output", missing},
           {"data", "benc-create", "--path", "/y", "--flood-soft", "1", "--output", missing},
           {"data", "benc-stream-create", "--path", "/y", "--flood", "1", "--output", missing}}) {
    RunResult r = Tool(args);
    EXPECT_EQ(r.status, 2) << args[1] << r.err;
    const std::string want = "open " + missing + ": no such file or directory\n";
    // The length is checked first, because the subtraction below would wrap around on a shorter
    // text. Only the end is compared, as other lines may come before the abort.
    ASSERT_GE(r.err.size(), want.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - want.size()), want) << "the abort is the last line";
  }
}

// All creations go through one stream and arrive in order, so the paths are compared unsorted.
// Without --output the tool picks a name of the form stream.<ten digits>.csv.
TEST_F(BenchCommandsTest, StreamWritesOneLinePerCallToItsDefaultFile) {
  StartBench({"--bench-timings", kFixedTimings});
  RunResult r = Tool({"data", "benc-stream-create", "--path", "/s", "--flood", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(work_.path())) files.push_back(e.path().filename().string());
  // The directory was empty before the run, so the one file in it is the tool's.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(stream\.\d{10}\.csv)"))) << files[0];
  EXPECT_EQ(ReadFile(Out(files[0])), kHeader + FixedLine(1) + FixedLine(2) + FixedLine(3));
  EXPECT_EQ(Paths(kStream), (std::vector<std::string>{"/s-0", "/s-1", "/s-2"}));
  // The stream replaces the single-call method; nothing goes out by both ways.
  EXPECT_TRUE(Paths(kCreate).empty());
}

// Without a flood option the path is sent as given, with no index added, and no result file
// appears.
TEST_F(BenchCommandsTest, SingleCreationWritesNoFileAndDefaultsNameTheStartTime) {
  StartBench();
  RunResult r = Tool({"data", "--source", "other", "benc-create", "--path", "/one", "--uuid", "u-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;
  EXPECT_TRUE(fs::is_empty(work_.path()));
  auto sent = Sent<tree::CreateNodeRequest>(kCreate);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].node().uuid(), "u-1");
  EXPECT_EQ(sent[0].node().path(), "/one");
  // The command line names the source "other", yet the call goes to the index vessads1.
  EXPECT_EQ(ServicesOf(kCreate), std::vector<std::string>{"varlo.grpc.data.index.vessads1"});

  r = Tool({"data", "benc-create", "--path", "/d", "--flood", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(work_.path())) files.push_back(e.path().filename().string());
  // The first run left the directory empty, so this file comes from the second one. Its name is
  // ten digits with no prefix or extension.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{10})"))) << files[0];
  EXPECT_EQ(ReadFile(Out(files[0])), "null");
}

// The streaming command needs both --path and --flood, the plain one only --path. When one is
// missing the help goes to standard output, and the exit status is still 1.
TEST_F(BenchCommandsTest, MissingArgumentsPrintHelpAndFailuresOfTheStreamAreFatal) {
  StartBench({"--fail", std::string(kStream) + "=stream refused"});
  for (const auto& args : std::vector<std::vector<std::string>>{{"data", "benc-create"},
                                                                {"data", "benc-stream-create", "--flood", "2"},
                                                                {"data", "benc-stream-create", "--path", "/s"}}) {
    RunResult r = Tool(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.out.rfind("Client method for benchmarking node creates", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Usage:\n  dorvu-ctl data " + args[1] + " [flags]\n"), std::string::npos) << r.out;
  }
  RunResult r = Tool({"data", "benc-stream-create", "--path", "/s", "--flood", "2", "--output", "s.csv"});
  EXPECT_EQ(r.status, 1);
  // The pattern covers all of standard error: one log line with the refusal and no duration line
  // after it.
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\S+ \S+ .*stream refused.*\n)"))) << r.err;
  EXPECT_FALSE(fs::exists(Out("s.csv")));
}

// A flood keeps a bounded number of calls in flight: its calls of a group go
// out at once and the next group waits for them, so with groups of 300 the
// index sees calls 0 to 300 at once (the first boundary comes after call 300
// is started). The index holds the first calls until that many are in flight
// (a call beyond them would end the hold at once and show in the peak), so the
// peak is exactly the bound, never more, whatever the machine's speed; every
// call reaches the index.
TEST_F(BenchCommandsTest, LargeFloodRunsToTheEnd) {
  constexpr int kBatch = 300;
  constexpr int kInFlight = kBatch + 1;
  constexpr int kFlood = 3000;
  const std::string stats = Out("stats.json");
  StartBench({"--bench-stats", stats, "--bench-hold", std::to_string(kInFlight)});
  RunResult r = Tool({"data", "benc-create", "--path", "/big", "--flood", std::to_string(kFlood), "--batch",
                      std::to_string(kBatch), "--output", "big.json"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  // The indexes 0 to 2999 contain nine non-zero multiples of 300, from 300 to 2700. The pattern
  // asks for one number and eight more.
  EXPECT_TRUE(std::regex_match(ReadFile(Out("big.json")), std::regex(R"(\[\d+(\.\d+)?(,\d+(\.\d+)?){8}\])")));
  EXPECT_EQ(platform_->Calls(kCreate).size(), static_cast<size_t>(kFlood));

  platform_->Stop();  // the index writes its statistics when it stops
  // Parsing without exceptions turns a missing or broken file into a failed assertion that prints
  // the contents.
  nlohmann::json counted = nlohmann::json::parse(ReadFile(stats), nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(counted.is_object()) << ReadFile(stats);
  // The default of 0 makes an absent counter fail the comparison instead of passing unnoticed.
  EXPECT_EQ(counted.value("creations", 0), kFlood);
  EXPECT_EQ(counted.value("peakInFlight", 0), kInFlight);
}

}  // namespace
}  // namespace dorvu::e2e
