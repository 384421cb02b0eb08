#include "common/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dorvu {
namespace {

namespace fs = std::filesystem;

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dorvu-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(WriteFileTest, CreatesWithTheModeUnderTheMaskAndTruncates) {
  const std::string path = dir_ + "/out";
  mode_t old = umask(022);
  Error e = WriteFile(path, "first, longer text", 0777);
  umask(old);
  ASSERT_TRUE(e.ok()) << e.Message();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  ASSERT_TRUE(WriteFile(path, "short", 0777).ok());
  EXPECT_EQ(Read(path), "short");
}

TEST_F(WriteFileTest, MissingFolderIsAnOpenError) {
  const std::string path = dir_ + "/missing/out";
  Error e = WriteFile(path, "x", 0666);
  EXPECT_EQ(e.Message(), "open " + path + ": no such file or directory");
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace dorvu
