/*
 * Runs MkdirAll against the real file system, inside a temporary directory that the fixture makes
 * before each test and removes after it. The working directory and the umask belong to the whole
 * process, so the tests that change them put them back before asserting; a failed assertion would
 * otherwise leave them changed for later tests.
 */
#include "common/config/datadir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dorvu::config {
namespace {

namespace fs = std::filesystem;

class MkdirAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dorvu-mkdir-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so `tmpl` is copied only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(MkdirAllTest, MakesMissingParents) {
  struct Case {
    std::string rel;
  } cases[] = {{"a"}, {"b/c/d"}, {"e//f///g/"}, {"b/c/d/h"}, {"b/c/d"}};
  // The cases share one directory and build on each other: "b/c/d/h" finds its parents present,
  // and the second "b/c/d" finds its target present.
  for (const auto& c : cases) {
    std::string path = dir_ + "/" + c.rel;
    ASSERT_FALSE(MkdirAll(path, 0777)) << path;
    EXPECT_TRUE(fs::is_directory(path)) << path;
  }
}

TEST_F(MkdirAllTest, RelativePath) {
  std::string cwd = fs::current_path();
  fs::current_path(dir_);
  Error e = MkdirAll("x/y", 0777);
  fs::current_path(cwd);
  ASSERT_FALSE(e) << e.Message();
  EXPECT_TRUE(fs::is_directory(dir_ + "/x/y"));
}

TEST_F(MkdirAllTest, RefusedPaths) {
  std::ofstream(dir_ + "/file") << "x";
  // 40,000 components: far beyond what the kernel takes as one path.
  std::string deep = dir_;
  for (int i = 0; i < 40000; ++i) deep += "/d";
  struct Case {
    std::string path;
    std::string want;  // the error text
  } cases[] = {
      {dir_ + "/file", "mkdir " + dir_ + "/file: not a directory"},
      {dir_ + "/file/sub/leaf", "mkdir " + dir_ + "/file: not a directory"},
      {deep, "mkdir " + deep + ": file name too long"},
      {dir_ + "/" + std::string(300, 'n') + "/x",
       "mkdir " + dir_ + "/" + std::string(300, 'n') + "/x: file name too long"},
  };
  for (const auto& c : cases) {
    Error e = MkdirAll(c.path, 0777);
    ASSERT_TRUE(e) << c.path.substr(0, 200);
    // A file in the way is named itself, without "/sub/leaf"; a path that is too long is named
    // whole.
    EXPECT_EQ(e.Message(), c.want) << c.path.substr(0, 200);
  }
  // Nothing was made for the refused paths.
  EXPECT_FALSE(fs::exists(dir_ + "/d"));
}

TEST_F(MkdirAllTest, ModeIsTakenBeforeTheUmask) {
  mode_t old = umask(022);
  Error e = MkdirAll(dir_ + "/m/n", 0777);
  umask(old);
  ASSERT_FALSE(e) << e.Message();
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/m/n").c_str(), &st), 0);
  // 0777 without the bits of 022 leaves 0755, for the parent as well as the leaf.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((dir_ + "/m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace dorvu::config
