/*
 * Runs the writer against real files in a temporary directory made for each test, then checks the
 * names, contents and mode found there. The two rotation tests give it a clock that reads a local
 * variable by reference, so they choose the time of each rotation and can expect exact backup
 * names.
 */
#include "common/log/rolling_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace dorvu::log {
namespace {

class RollingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/rolling-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // rmdir only removes an empty directory, so the files go first.
    for (const auto& f : Files()) unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  std::set<std::string> Files() const {
    std::set<std::string> out;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.insert(n);
      }
      closedir(d);
    }
    return out;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(RollingFileTest, RotatesPastTheLimitAndKeepsThreeBackups) {
  // 2024-03-05T14:07:09.045Z, one minute later per rotation.
  TimePoint now = TimePoint(std::chrono::milliseconds(1709647629045LL));
  RollingFileOptions o;
  o.path = dir_ + "/varlo.log";
  o.max_bytes = 10;
  o.clock = [&now] { return now; };
  RollingFile f(o);
  f.Write("aaaaa\n");
  f.Write("bbbb\n");  // 6 + 5 > 10: starts a new file
  EXPECT_EQ(Read("varlo.log"), "bbbb\n");
  EXPECT_EQ(Read("varlo-2024-03-05T14-07-09.045.log"), "aaaaa\n");
  // Each 9-byte record overflows the file, so backups stamped 14-08 to 14-11 join the one from
  // 14-07. Of these five the limit of three keeps 14-09, 14-10 and 14-11.
  for (int i = 0; i < 4; ++i) {
    now += std::chrono::minutes(1);
    f.Write("cccccccc\n");
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"varlo.log", "varlo-2024-03-05T14-09-09.045.log",
                                            "varlo-2024-03-05T14-10-09.045.log", "varlo-2024-03-05T14-11-09.045.log"}));
  f.Write(std::string(11, 'x'));  // larger than a whole file: dropped
  EXPECT_EQ(Read("varlo.log"), "cccccccc\n");
  struct stat st {};
  ASSERT_EQ(stat(o.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RollingFileTest, RemovesBackupsOlderThanTheAgeLimit) {
  TimePoint now = TimePoint(std::chrono::milliseconds(1709647629045LL));
  RollingFileOptions o;
  o.path = dir_ + "/varlo.log";
  o.max_bytes = 4;
  o.clock = [&now] { return now; };
  std::ofstream(dir_ + "/varlo-2024-01-01T00-00-00.000.log") << "old\n";
  std::ofstream(dir_ + "/varlo-2024-03-01T00-00-00.000.log") << "recent\n";
  std::ofstream(dir_ + "/other.txt") << "kept\n";
  RollingFile f(o);
  // These 4 bytes exactly fill the file, and the next record rotates it. That makes three backups,
  // within the count limit, so only age (28 days before 5 March is 6 February) removes the January
  // one.
  f.Write("abc\n");
  f.Write("def\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"varlo.log", "other.txt", "varlo-2024-03-01T00-00-00.000.log",
                                            "varlo-2024-03-05T14-07-09.045.log"}));
}

TEST_F(RollingFileTest, AppendsToAnExistingFile) {
  RollingFileOptions o;
  o.path = dir_ + "/varlo.log";
  std::ofstream(o.path) << "before\n";
  {
    RollingFile f(o);
    f.Write("after\n");
  }
  EXPECT_EQ(Read("varlo.log"), "before\nafter\n");
}

}  // namespace
}  // namespace dorvu::log
