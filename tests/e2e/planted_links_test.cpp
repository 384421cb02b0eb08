// The commands that write into a local folder the user names (`data tree-gen`,
// `doc`) never write through a symbolic link planted inside it: the run ends
// with exit status 1 and an error naming the link, and nothing outside the
// folder changes. The folder itself may be a link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/tool_runner.h"

namespace dorvu::e2e {
namespace {

namespace fs = std::filesystem;

class PlantedLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = work_.path() + "/outside";
    fs::create_directories(outside_);
    std::ofstream(outside_ + "/victim") << "kept";
  }

  RunResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions opts;
    opts.env["XDG_CONFIG_HOME"] = work_.path() + "/config";
    opts.stdin_data = input;
    return RunTool(args, opts);
  }

  // Plants `link` (below the target) pointing at `to`, with any folders on
  // the way.
  static void Plant(const std::string& link, const std::string& to) {
    fs::create_directories(fs::path(link).parent_path());
    ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0) << link;
  }

  // Nothing outside the target changed: the victim file keeps its bytes and
  // no other file appeared.
  void ExpectOutsideUntouched(const std::string& label) {
    EXPECT_EQ(ReadFile(outside_ + "/victim"), "kept") << label;
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(outside_), fs::recursive_directory_iterator()), 1)
        << label;
  }

  TempDir work_;
  std::string outside_;
};

TEST_F(PlantedLinksTest, LinksInsideTheTargetAreRefused) {
  struct Case {
    const char* label;
    std::vector<std::string> args;  // "T" stands for the target folder
    std::string input;
    const char* link;  // below the target
    const char* to;    // below the outside folder
    const char* op;    // the operation the error names
  } cases[] = {
      {"tree-gen: a file to a file outside", {"data", "tree-gen", "--path", "T"}, "y\n", "file1", "victim", "open"},
      {"tree-gen: a file to nothing yet", {"data", "tree-gen", "--path", "T"}, "y\n", "file2", "new", "open"},
      {"tree-gen: a folder to a folder outside", {"data", "tree-gen", "--path", "T"}, "y\n", "folder1", ".",
       "mkdir"},
      {"tree-gen: a folder to nothing yet", {"data", "tree-gen", "--path", "T"}, "y\n", "folder2", "newdir",
       "mkdir"},
      {"tree-gen: a file one level down", {"data", "tree-gen", "--path", "T"}, "y\n", "folder1/file2", "victim",
       "open"},
      {"tree-gen: a folder one level down", {"data", "tree-gen", "--path", "T"}, "y\n", "folder2/folder1", ".",
       "mkdir"},
      {"doc: the root page", {"doc", "--path", "T"}, "", "dorvu-ctl.md", "victim", "open"},
      {"doc: a menu file to nothing yet", {"doc", "-p", "T"}, "", "dorvu-ctl_data_list.yaml", "new", "open"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string target = work_.path() + "/target" + std::to_string(n++);
    fs::create_directories(target);
    Plant(target + "/" + c.link, outside_ + "/" + c.to);
    std::vector<std::string> args = c.args;
    for (auto& a : args)
      if (a == "T") a = target;
    RunResult r = Tool(args, c.input);
    EXPECT_EQ(r.status, 1) << c.label << "\n" << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )" + std::string(c.op) + " " + target + "/" + c.link +
                          ": a symbolic link, not followed\n$")))
        << c.label << "\n" << r.err;
    EXPECT_EQ(r.err.find("[Time taken"), std::string::npos) << c.label;
    ExpectOutsideUntouched(c.label);
  }
}

TEST_F(PlantedLinksTest, TheTargetItselfMayBeALink) {
  const std::string real = work_.path() + "/real";
  fs::create_directories(real + "/tree");
  fs::create_directories(real + "/docs");
  const std::string linked = work_.path() + "/linked";
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);

  RunResult r = Tool({"data", "tree-gen", "--td", "1", "--path", linked + "/tree"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(real + "/tree/folder2/file2"));
  ASSERT_EQ(symlink((real + "/tree").c_str(), (work_.path() + "/tree-link").c_str()), 0);
  r = Tool({"data", "tree-gen", "--td", "1", "--path", work_.path() + "/tree-link"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.err;

  r = Tool({"doc", "-p", linked + "/docs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(real + "/docs/dorvu-ctl_version.md"));
}

}  // namespace
}  // namespace dorvu::e2e
