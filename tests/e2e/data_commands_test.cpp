// The data, metadata and version commands against nats-server and the
// in-memory platform: listings, reads, creations (once and as a flood),
// metadata round trips, versions, resynchronisation, and the failures to
// open a stream.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/micro/registry/nats/nats.h"
#include "tests/e2e/platform_test.h"

namespace dorvu::e2e {
namespace {

using nlohmann::json;

// The UUID of ds1/image.png in OneSource, used wherever a test needs a node that exists.
constexpr const char* kImage = "244f072d-d9a1-11e7-950b-685b35ac60e5";

// One data source with a file and a folder at its top and a file inside the folder, the least that
// tells a plain listing from a recursive one.
json OneSource() {
  return json::parse(R"({
    "datasources": ["ds1"],
    "nodes": [
      {"Uuid": "244f072d-d9a1-11e7-950b-685b35ac60e5", "Path": "ds1/image.png", "Type": "LEAF"},
      {"Uuid": "5d1d4f34-0000-11e7-950b-685b35ac60e5", "Path": "ds1/sub", "Type": "COLLECTION"},
      {"Uuid": "6e2e5045-0000-11e7-950b-685b35ac60e5", "Path": "ds1/sub/a.txt", "Type": "LEAF"}
    ]
  })");
}

// Adds a default seed and a helper for timed output to the platform fixture. Tests run the tool,
// compare its output, then ask the platform which service got which request.
class DataCommandsTest : public PlatformTest {
 protected:
  // Hides the base version to supply the default seed, and passes everything on to it.
  void StartPlatform(json seed = OneSource(), std::vector<std::string> args = {}) {
    PlatformTest::StartPlatform(std::move(seed), std::move(args));
  }

  // Standard output after the "time  <duration>" line, which must come first.
  static std::string AfterTimeLine(const std::string& out) {
    // Accepts simple and compound durations: in "1.5ms" the alternation takes the m and the
    // trailing class the s, while "1m2.5s" continues after its m in the same way.
    static const std::regex time_line(R"(^time  [0-9.]+(h|m|s|ms|µs|ns)[0-9.hms]*\n)");
    std::smatch m;
    // Returns a text that can't equal an expected table, so the comparison fails and shows the
    // whole output.
    if (!std::regex_search(out, m, time_line)) return "no time line in: " + out;
    return m.suffix();
  }
};

// Lists through the tree service first and then through the index of one data source. The two see
// different paths: the tree puts everything under the folder ds1, the index has no such level.
TEST_F(DataCommandsTest, ListOfTheTreeAndOfOneIndex) {
  StartPlatform();
  RunResult top = Tool({"data", "list"});
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_EQ(AfterTimeLine(top.out),
            "+------+------+----------------+\n"
            "| NAME | TYPE |      UUID      |\n"
            "+------+------+----------------+\n"
            "| ds1  |    0 | DATASOURCE:ds1 |\n"
            "+------+------+----------------+\n");
  EXPECT_NE(top.err.find("[Time taken : "), std::string::npos);

  // With -r the first column changes from NAME to PATH, since names alone wouldn't tell entries of
  // different folders apart.
  RunResult recursive = Tool({"data", "list", "-r", "--path", "ds1"});
  ASSERT_EQ(recursive.status, 0) << recursive.err;
  EXPECT_EQ(AfterTimeLine(recursive.out),
            "+---------------+------+--------------------------------------+\n"
            "|     PATH      | TYPE |                 UUID                 |\n"
            "+---------------+------+--------------------------------------+\n"
            "| ds1/image.png |    1 | 244f072d-d9a1-11e7-950b-685b35ac60e5 |\n"
            "| ds1/sub       |    2 | 5d1d4f34-0000-11e7-950b-685b35ac60e5 |\n"
            "| ds1/sub/a.txt |    1 | 6e2e5045-0000-11e7-950b-685b35ac60e5 |\n"
            "+---------------+------+--------------------------------------+\n");

  const std::string index_table =
      "+-----------+------+--------------------------------------+\n"
      "|   NAME    | TYPE |                 UUID                 |\n"
      "+-----------+------+--------------------------------------+\n"
      "| image.png |    1 | 244f072d-d9a1-11e7-950b-685b35ac60e5 |\n"
      "| sub       |    2 | 5d1d4f34-0000-11e7-950b-685b35ac60e5 |\n"
      "+-----------+------+--------------------------------------+\n";
  // --source works before and after the subcommand, and leaving out --path means "/", so both runs
  // print the same table.
  for (const auto& args : std::vector<std::vector<std::string>>{{"data", "--source", "ds1", "list"},
                                                                {"data", "list", "--source", "ds1", "--path", "/"}}) {
    RunResult r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(AfterTimeLine(r.out), index_table);
  }
  // One entry per run, in the order of the four commands above: twice the tree, then twice the
  // index of ds1.
  EXPECT_EQ(ServicesOf("/tree.NodeProvider/ListNodes"),
            (std::vector<std::string>{"varlo.grpc.tree", "varlo.grpc.tree", "varlo.grpc.data.index.ds1",
                                      "varlo.grpc.data.index.ds1"}));
  auto calls = platform_->Calls("/tree.NodeProvider/ListNodes");
  ASSERT_EQ(calls.size(), 4u);
  // The JSON is compared as a whole, so this also shows that Recursive isn't sent unless -r was
  // given.
  EXPECT_EQ(calls[0]["request"], json::parse(R"({"Node":{"Path":"/"}})"));
  EXPECT_EQ(calls[1]["request"], json::parse(R"({"Node":{"Path":"ds1"},"Recursive":true})"));
}

// Covers both ways an opening can fail: the registry knows no such service, or it knows one whose
// address refuses the connection. Either way no table border is printed.
TEST_F(DataCommandsTest, AStreamThatCannotBeOpenedIsFatal) {
  StartPlatform();
  // No such service.
  RunResult missing = Tool({"data", "list", "--source", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Could not open a stream{"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("varlo.grpc.data.index.nope"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out.find("+--"), std::string::npos) << missing.out;
  EXPECT_EQ(missing.err.find("[Time taken"), std::string::npos);

  // A service registered at an address where nothing listens.
  auto registry = micro::registry::nats::NewRegistry({platform_->nats().Url()});
  micro::registry::Service dead{"varlo.grpc.data.index.dead", "1.0.0", {}, {{"dead-1", "127.0.0.1:1", {}}}};
  // Register returns an error value that converts to false on success.
  ASSERT_FALSE(registry->Register(dead));
  RunResult unreachable = Tool({"data", "list", "--source", "dead"});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_NE(unreachable.err.find("Could not open a stream{"), std::string::npos) << unreachable.err;
  EXPECT_EQ(unreachable.out.find("+--"), std::string::npos) << unreachable.out;
  EXPECT_FALSE(registry->Deregister(dead));
}

// U1 may read and write W1, rooted at ds1/myws. W2 is granted to U2 alone, so any sign of it in
// U1's listings means that permissions weren't applied.
json UserSeed() {
  json seed = json::parse(R"({
    "datasources": ["ds1"],
    "nodes": [
      {"Uuid": "root-1", "Path": "ds1/myws", "Type": "COLLECTION"},
      {"Uuid": "sub-1", "Path": "ds1/myws/sub", "Type": "COLLECTION"},
      {"Uuid": "file-1", "Path": "ds1/myws/sub/report.pdf", "Type": "LEAF"},
      {"Uuid": "root-2", "Path": "ds1/other", "Type": "COLLECTION"}
    ],
    "roles": [{"Uuid": "U1", "Label": "alice", "UserRole": true}],
    "workspaces": [{"UUID": "W1", "Label": "myws", "Slug": "myws"}, {"UUID": "W2", "Label": "other", "Slug": "other"}],
    "acls": [
      {"Action": {"Name": "read", "Value": "1"}, "RoleID": "U1", "WorkspaceID": "W1", "NodeID": "root-1"},
      {"Action": {"Name": "write", "Value": "1"}, "RoleID": "U1", "WorkspaceID": "W1", "NodeID": "root-1"},
      {"Action": {"Name": "read", "Value": "1"}, "RoleID": "U2", "WorkspaceID": "W2", "NodeID": "root-2"}
    ]
  })");
  return seed;
}

TEST_F(DataCommandsTest, ListWithinAUsersPermissions) {
  StartPlatform(UserSeed());
  RunResult roots = Tool({"data", "list", "--user", "U1"});
  ASSERT_EQ(roots.status, 0) << roots.err;
  // Without a path the user's workspaces are listed with the UUID of their root node, and there is
  // no TYPE column. W2 is missing because U1 has no ACL on it.
  EXPECT_EQ(roots.out,
            "+------+--------+\n"
            "| NAME |  UUID  |\n"
            "+------+--------+\n"
            "| myws | root-1 |\n"
            "+------+--------+\n");

  // The first segment names the workspace and is replaced by the path of its root: myws is root-1
  // at ds1/myws, so myws/sub is listed as ds1/myws/sub.
  RunResult sub = Tool({"data", "list", "--user", "U1", "--path", "myws/sub"});
  ASSERT_EQ(sub.status, 0) << sub.err;
  EXPECT_EQ(sub.out,
            "+------------+------+--------+\n"
            "|    NAME    | TYPE |  UUID  |\n"
            "+------------+------+--------+\n"
            "| report.pdf |    1 | file-1 |\n"
            "+------------+------+--------+\n");
  EXPECT_NE(sub.err.find(" We have a path  ds1/myws/sub\n"), std::string::npos) << sub.err;
  EXPECT_NE(sub.err.find(" We have a response Node:<Uuid:\"file-1\""), std::string::npos) << sub.err;
  auto reads = platform_->Calls("/tree.NodeProvider/ReadNode");
  // Counted over both runs: a single lookup, by UUID, turns the workspace root into its path.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]["service"], "varlo.grpc.tree");
  EXPECT_EQ(reads[0]["request"], json::parse(R"({"Node":{"Uuid":"root-1"}})"));

  // No workspace of that label: neither header nor rows.
  RunResult none = Tool({"data", "list", "--user", "U1", "--path", "other"});
  // Workspace W2 exists under this label, but U1 has no rights on it; the answer is an empty
  // success, not an error.
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
}

TEST_F(DataCommandsTest, UserListingWithAnUnreadableRootIsFatal) {
  json seed = UserSeed();
  // Entries 0 and 1 are U1's two ACLs. Both must point to a node that isn't in the seed, or the
  // workspace would keep a usable root.
  seed["acls"][0]["NodeID"] = "gone";
  seed["acls"][1]["NodeID"] = "gone";
  StartPlatform(seed);
  RunResult r = Tool({"data", "list", "--user", "U1", "--path", "myws"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Could not read a tree node{"), std::string::npos) << r.err;
}

TEST_F(DataCommandsTest, ReadByUuidOrPath) {
  StartPlatform();
  const std::string table =
      "+-----------+---------------+--------------------------------------+\n"
      "|   NAME    |     PATH      |                 UUID                 |\n"
      "+-----------+---------------+--------------------------------------+\n"
      "| image.png | ds1/image.png | 244f072d-d9a1-11e7-950b-685b35ac60e5 |\n"
      "+-----------+---------------+--------------------------------------+\n";
  // Both options are given and point to different nodes: the UUID wins.
  RunResult by_uuid = Tool({"data", "read", "--uuid", kImage, "--path", "ds1/sub"});
  ASSERT_EQ(by_uuid.status, 0) << by_uuid.err;
  EXPECT_EQ(by_uuid.out, table);
  // A leading slash makes no difference; the node found and the printed path are the same.
  RunResult by_path = Tool({"data", "read", "-p", "/ds1/image.png"});
  ASSERT_EQ(by_path.status, 0) << by_path.err;
  EXPECT_EQ(by_path.out, table);
  auto calls = platform_->Calls("/tree.NodeProvider/ReadNode");
  ASSERT_EQ(calls.size(), 2u);
  // Equality with this object also proves that --path was left out of the request when a UUID was
  // given.
  EXPECT_EQ(calls[0]["request"], json::parse(R"({"Node":{"Uuid":"244f072d-d9a1-11e7-950b-685b35ac60e5"}})"));

  RunResult unknown = Tool({"data", "read", "--uuid", "nope"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no node with identifier nope"), std::string::npos) << unknown.err;
}

// A path given with --source is relative to that data source: the index stores "new.txt", and the
// tree shows the same node as "ds1/new.txt".
TEST_F(DataCommandsTest, CreateAndReadThroughOneIndex) {
  StartPlatform();
  RunResult create = Tool({"data", "--source", "ds1", "create", "--path", "new.txt", "--uuid", "n-1"});
  ASSERT_EQ(create.status, 0) << create.err;
  // The service's answer is logged to standard error.
  EXPECT_NE(create.err.find("Success:true Node:<Uuid:\"n-1\" Path:\"new.txt\" "), std::string::npos) << create.err;
  RunResult read = Tool({"data", "read", "--source", "ds1", "--path", "new.txt"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out,
            "+---------+---------+------+\n"
            "|  NAME   |  PATH   | UUID |\n"
            "+---------+---------+------+\n"
            "| new.txt | new.txt | n-1  |\n"
            "+---------+---------+------+\n");
  // The aggregated tree sees it under the data source's folder.
  RunResult tree = Tool({"data", "read", "--uuid", "n-1"});
  EXPECT_NE(tree.out.find("| ds1/new.txt |"), std::string::npos) << tree.out;
  EXPECT_EQ(ServicesOf("/tree.NodeReceiver/CreateNode"), std::vector<std::string>{"varlo.grpc.data.index.ds1"});
  // One read with --source, one without, in that order.
  EXPECT_EQ(ServicesOf("/tree.NodeProvider/ReadNode"),
            (std::vector<std::string>{"varlo.grpc.data.index.ds1", "varlo.grpc.tree"}));
}

TEST_F(DataCommandsTest, CreateOnceOrAsAFloodThatOverlapsAndPrintsEveryLine) {
  json seed = OneSource();
  // Makes the platform hold creations until three are in flight, matching the flood of three.
  // Calls sent one after the other could not earn the overlap mark that the pattern below
  // requires.
  seed["createOverlap"] = 3;
  StartPlatform(seed);

  // Without a path nothing can be created: the help is printed and the status is 1.
  RunResult help = Tool({"data", "create"});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out.rfind("Manually create a node in index.", 0), 0u) << help.out;

  auto start = std::chrono::steady_clock::now();
  RunResult flood = Tool({"data", "create", "--flood", "3", "--path", "/a"});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(flood.status, 0) << flood.err;
  // A flood is expected to last at least a second, however quickly the calls are answered.
  EXPECT_GE(took, std::chrono::seconds(1));
  // A set, because the order in which parallel calls arrive isn't fixed.
  std::set<std::string> paths;
  for (const json& call : platform_->Calls("/tree.NodeReceiver/CreateNode"))
    paths.insert(call["request"]["Node"].value("Path", ""));
  EXPECT_EQ(paths, (std::set<std::string>{"/a-0", "/a-1", "/a-2"}));
  // Every call waited until all three were in flight at once.
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Success:true Node:<Uuid:"[0-9a-f-]{36}" Path:"a-[012]" .*)"
                  R"(MetaStore:<key:"varlo:overlap" value:"true" > >  <nil>)");
  int lines = 0;
  std::istringstream err(flood.err);
  for (std::string l; std::getline(err, l);) {
    if (l.find("Success:") == std::string::npos) continue;
    // The whole line must match: timestamp, answer, then <nil> in the place of the error. Two
    // lines printed into one another would fail here.
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    ++lines;
  }
  EXPECT_EQ(lines, 3);
}

TEST_F(DataCommandsTest, ALargeFloodLosesNoLine) {
  StartPlatform();
  // A percent sign is part of the path, never a format.
  RunResult flood = Tool({"data", "create", "--flood", "2000", "--path", "ds1/f%d"});
  // Only the start of the output is shown on failure, as a flood of 2000 prints thousands of
  // lines.
  ASSERT_EQ(flood.status, 0) << flood.err.substr(0, 2000);
  std::set<std::string> printed;
  // The raw string needs its own delimiter because the pattern contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  std::regex path(R"re(Path:"ds1/f%d-(\d+)")re");
  std::istringstream err(flood.err);
  for (std::string l; std::getline(err, l);) {
    std::smatch m;
    // A line counts only if it also ends in <nil>, so one that was cut short is missed. The length
    // test keeps the start position from wrapping around on short lines.
    if (std::regex_search(l, m, path) && l.size() > 5 && l.compare(l.size() - 5, 5, "<nil>") == 0)
      printed.insert(m[1]);
  }
  // The set holds the distinct call numbers, so a line printed twice can't make up for a lost one.
  EXPECT_EQ(printed.size(), 2000u);
  EXPECT_EQ(platform_->Calls("/tree.NodeReceiver/CreateNode").size(), 2000u);
}

// The same failure is met once by a single creation and once by a flood. The flood still makes its
// remaining calls and prints every error before it ends with status 1.
TEST_F(DataCommandsTest, CreateFailureIsPrintedAndTheCommandEndsWithStatusOne) {
  StartPlatform(OneSource(), {"--fail", "/tree.NodeReceiver/CreateNode=disk full"});
  RunResult once = Tool({"data", "create", "--path", "ds1/x", "--uuid", "u-1"});
  EXPECT_EQ(once.status, 1);
  EXPECT_NE(once.err.find("disk full"), std::string::npos) << once.err;
  EXPECT_NE(once.err.find(" <nil>\n"), std::string::npos) << once.err;
  auto calls = platform_->Calls("/tree.NodeReceiver/CreateNode");
  ASSERT_EQ(calls.size(), 1u);
  // A single creation sends path and UUID exactly as given, with no index added.
  EXPECT_EQ(calls[0]["request"], json::parse(R"({"Node":{"Uuid":"u-1","Path":"ds1/x"}})"));

  RunResult flood = Tool({"data", "create", "--flood", "2", "--path", "ds1/x"});
  EXPECT_EQ(flood.status, 1);
  // In a flood's line the empty answer comes first as <nil>, followed by the error in braces.
  std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d <nil> \{.*disk full.*\})");
  int failed = 0;
  std::istringstream err(flood.err);
  for (std::string l; std::getline(err, l);) failed += std::regex_match(l, line) ? 1 : 0;
  EXPECT_EQ(failed, 2) << flood.err;
}

TEST_F(DataCommandsTest, MetadataRoundTrip) {
  StartPlatform();
  // The value is JSON text. It travels in MetaStore as that text, so the request below holds the
  // string ["a"] and not an array.
  RunResult put = Tool({"meta", "put", "-u", kImage, "-k", "tags", "-v", "[\"a\"]"});
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_NE(put.err.find("Success:true"), std::string::npos) << put.err;
  ASSERT_EQ(Tool({"meta", "put", "-u", kImage, "-k", "image_width", "-v", "200"}).status, 0);
  auto calls = platform_->Calls("/tree.NodeReceiver/UpdateNode");
  ASSERT_EQ(calls.size(), 2u);
  // Writes go to the metadata service, not to the tree or an index.
  EXPECT_EQ(calls[0]["service"], "varlo.grpc.meta");
  EXPECT_EQ(calls[0]["request"],
            json::parse(R"({"To":{"Uuid":"244f072d-d9a1-11e7-950b-685b35ac60e5","MetaStore":{"tags":"[\"a\"]"}}})"));

  RunResult read = Tool({"meta", "read", "-u", kImage});
  ASSERT_EQ(read.status, 0) << read.err;
  // The two rows also fix the alignment: text is set to the left, numbers to the right.
  EXPECT_NE(read.out.find("| tags        | [\"a\"]       |\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("| image_width |         200 |\n"), std::string::npos) << read.out;

  RunResult missing_key = Tool({"meta", "put", "-u", kImage, "-v", "1"});
  EXPECT_EQ(missing_key.status, 1);
  // The message appears on both streams: alone on standard output, and after "Error: " at the
  // start of standard error.
  EXPECT_EQ(missing_key.out, "Missing arguments\n");
  EXPECT_EQ(missing_key.err.rfind("Error: Missing arguments\n", 0), 0u) << missing_key.err;

  RunResult unknown = Tool({"meta", "read", "-u", "nope"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Could not open a stream{"), std::string::npos) << unknown.err;
}

TEST_F(DataCommandsTest, VersionsCreatedWithATimeEtagAndListed) {
  StartPlatform();
  // Two creations, so that the listing below has more than one version to report.
  for (int i = 0; i < 2; ++i) {
    RunResult create = Tool({"data", "version", "create", "-u", kImage});
    ASSERT_EQ(create.status, 0) << create.err;
    EXPECT_EQ(create.out, "");
    // Nothing is logged before the duration line when a creation succeeds.
    EXPECT_EQ(create.err.rfind("[Time taken : ", 0), 0u) << create.err;
  }
  auto calls = platform_->Calls("/tree.NodeVersioner/CreateVersion");
  ASSERT_EQ(calls.size(), 2u);
  // The shape of a time-based UUID: the third group starts with the version digit 1, the fourth
  // with 8, 9, a or b.
  const std::regex v1(R"([0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  for (const json& c : calls) {
    EXPECT_EQ(c["request"]["Node"]["Uuid"], kImage);
    EXPECT_TRUE(std::regex_match(c["request"]["Node"].value("Etag", ""), v1)) << c.dump();
  }

  RunResult list = Tool({"data", "version", "list", "-u", kImage});
  ASSERT_EQ(list.status, 0) << list.err;
  std::regex received(R"(Received version: [0-9a-f-]{36}\n)");
  // The distance between a regex iterator and the end iterator is the number of matches.
  EXPECT_EQ(std::distance(std::sregex_iterator(list.err.begin(), list.err.end(), received), std::sregex_iterator()),
            2);
  // A node that exists but has no versions gives an empty listing with status 0; an unknown node,
  // below, is an error.
  RunResult none = Tool({"data", "version", "list", "-u", "5d1d4f34-0000-11e7-950b-685b35ac60e5"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err.find("Received version"), std::string::npos);

  RunResult broken = Tool({"data", "version", "list", "-u", "nope"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("cannot list versions {"), std::string::npos) << broken.err;

  // A creation that fails is reported as the listing's failures are.
  platform_->Stop();
  RunResult unreachable = Tool({"data", "version", "create", "-u", kImage});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_EQ(unreachable.out, "");
  EXPECT_NE(unreachable.err.find("cannot create version {"), std::string::npos) << unreachable.err;
}

TEST_F(DataCommandsTest, ResyncActsAsTheSystemUserWithinHalfAnHour) {
  StartPlatform();
  RunResult ok = Tool({"data", "sync", "--service", "varlo.grpc.data.sync.ds1", "--path", "/sub"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  // Tested as a prefix, since the duration line may follow the result.
  EXPECT_EQ(ok.err.rfind("Resync Triggered.\nResult: {\"Path\":\"/sub\",\"Indexed\":1}\n", 0), 0u) << ok.err;
  auto calls = platform_->Calls("/sync.SyncEndpoint/TriggerResync");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["metadata"].value("x-varlo-user", ""), "varlo.system.user");
  // The framework's time budget of the call, in nanoseconds: about 30 minutes.
  double budget = std::stod(calls[0]["metadata"].value("timeout", "0"));
  // The tool sends what is left of its 30 minutes, slightly less than 1.8e12 nanoseconds by the
  // time of the call. The lower bound of 1.74e12 leaves a minute for that.
  EXPECT_GT(budget, 29 * 60 * 1e9);
  EXPECT_LE(budget, 30 * 60 * 1e9);

  // Here no --service is given, and the failure is reported with its own prefix and status 1.
  RunResult failed = Tool({"data", "sync", "--path", "/x"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.rfind("Resync Failed: ", 0), 0u) << failed.err;
}

TEST_F(DataCommandsTest, PlaceholdersSendNothing) {
  StartPlatform();
  RunResult del = Tool({"data", "delete"});
  EXPECT_EQ(del.status, 0);
  EXPECT_EQ(del.out, "delete called\n");
  RunResult move = Tool({"data", "move"});
  EXPECT_EQ(move.status, 0);
  EXPECT_EQ(move.out, "move called\n");
  // The journal covers both commands, so neither of them made a call to the platform.
  EXPECT_TRUE(platform_->Journal().empty());
}

}  // namespace
}  // namespace dorvu::e2e
