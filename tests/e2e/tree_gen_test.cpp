// `data tree-gen` on a real folder, answered through standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/tool_runner.h"

namespace dorvu::e2e {
namespace {

namespace fs = std::filesystem;

struct Shape {
  int folders = 0, files = 0;
  bool sizes_ok = true;
};

Shape Walk(const std::string& root) {
  Shape s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) {
      ++s.folders;
    } else {
      ++s.files;
      auto size = e.file_size();
      if (size < 1024 || size > 5119) s.sizes_ok = false;
    }
  }
  return s;
}

class TreeGenTest : public ::testing::Test {
 protected:
  RunResult Gen(std::vector<std::string> flags, const std::string& answer) {
    RunOptions opts;
    opts.env["XDG_CONFIG_HOME"] = home_.path();
    opts.stdin_data = answer;
    std::vector<std::string> args{"data", "tree-gen"};
    args.insert(args.end(), flags.begin(), flags.end());
    return RunTool(args, opts);
  }
  TempDir home_, out_;
};

TEST_F(TreeGenTest, Shapes) {
  struct Case {
    std::vector<std::string> flags;
    int folders, files;
  } cases[] = {
      {{}, 6, 14},
      {{"--td", "0"}, 0, 2},
      {{"--fc", "3", "--td", "1"}, 3, 12},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string root = out_.path() + "/t" + std::to_string(n++) + "/a/../root";
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--path", root});
    RunResult r = Gen(flags, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Continue(y)?: ");
    std::string announce = "will generate " + std::to_string(c.folders) + " folders and " +
                           std::to_string(c.files) + " files...\n";
    EXPECT_NE(r.err.find(announce), std::string::npos) << r.err;
    Shape s = Walk(root);
    EXPECT_EQ(s.folders, c.folders) << root;
    EXPECT_EQ(s.files, c.files) << root;
    EXPECT_TRUE(s.sizes_ok);
  }
  // Breadth-first names at the first levels.
  EXPECT_TRUE(fs::is_regular_file(out_.path() + "/t0/root/folder2/folder1/file2"));
  EXPECT_FALSE(fs::exists(out_.path() + "/t0/root/folder2/folder1/folder1"));
}

TEST_F(TreeGenTest, AnswersOtherThanYesWriteNothing) {
  for (const char* answer : {"Y\n", "yes\n", "n\n"}) {
    std::string root = out_.path() + "/no";
    RunResult r = Gen({"--path", root}, answer);
    EXPECT_EQ(r.status, 0) << answer;
    EXPECT_EQ(Walk(root).files, 0) << answer;
  }
  RunResult r = Gen({"--path", out_.path() + "/empty"}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\d\d:\d\d:\d\d unexpected newline\n$)"))) << r.err;
}

TEST_F(TreeGenTest, RefusalsAndHelp) {
  RunResult r = Gen({}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("For testing the indexation process", 0), 0u) << r.out;

  r = Gen({"--fc", "10", "--td", "40", "--path", out_.path() + "/huge"}, "y\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("more folders than can be counted"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  // Negative counts are refused before anything is created or asked.
  struct {
    std::vector<std::string> flags;
    std::string error;
  } negatives[] = {
      {{"--fc", "-2", "--td", "62"}, "--fc must not be negative (got -2)"},
      {{"--fc", "-1"}, "--fc must not be negative (got -1)"},
      {{"--td", "-3"}, "--td must not be negative (got -3)"},
  };
  for (const auto& c : negatives) {
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--path", out_.path() + "/negative"});
    r = Gen(flags, "y\n");
    EXPECT_EQ(r.status, 1) << c.flags[1];
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"))) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("will generate"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out_.path() + "/negative"));
  }
  EXPECT_FALSE(fs::exists(out_.path() + "/huge")) << "a tree too large to count creates nothing either";

  std::string file = out_.path() + "/plain";
  fs::create_directories(out_.path());
  { std::ofstream(file) << "x"; }
  r = Gen({"--path", file + "/sub"}, "y\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mkdir " + file + ": not a directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dorvu::e2e
