/*
 * Checks whole-file writes and the Folder walk on a real file system, with links, a pipe, a plain
 * file or a missing folder put in the way. Each test works in its own temporary folder, which the
 * fixture makes before it and removes after it. The refusal tests compare the error text and then
 * look at the link targets, since a refused write must also leave nothing behind outside.
 */
#include "common/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace dorvu {
namespace {

namespace fs = std::filesystem;

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dorvu-file-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl holds the
    // folder's real name only after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // remove_all deletes a symbolic link itself and not its target, so the links the tests plant are
  // no danger to what they point to.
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
  // A fixed mask makes the result predictable: 0777 without the bits of 022 is 0755. It is put
  // back before the first ASSERT, because a failing ASSERT leaves the test at once and the mask
  // belongs to the whole process.
  mode_t old = umask(022);
  Error e = WriteFile(path, "first, longer text", 0777);
  umask(old);
  ASSERT_TRUE(e.ok()) << e.Message();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The second text is shorter than the first, so a missing truncation would show as a leftover
  // tail.
  ASSERT_TRUE(WriteFile(path, "short", 0777).ok());
  EXPECT_EQ(Read(path), "short");
}

TEST_F(WriteFileTest, MissingFolderIsAnOpenError) {
  const std::string path = dir_ + "/missing/out";
  Error e = WriteFile(path, "x", 0666);
  // The reason starts in lower case because PathError changes the first letter of the system's
  // text.
  EXPECT_EQ(e.Message(), "open " + path + ": no such file or directory");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(WriteFileTest, RefusedLastLinkWritesNothing) {
  const std::string victim = dir_ + "/victim";
  { std::ofstream(victim) << "kept"; }
  struct Case {
    const char* name;
    std::string target;  // what the link points to
  } cases[] = {
      {"to-file", victim},
      {"dangling", dir_ + "/created-through-link"},
      {"to-folder", dir_},
  };
  // The kind of target must not matter: an existing file, a missing one and a folder all give the
  // same refusal.
  for (const auto& c : cases) {
    const std::string link = dir_ + "/" + c.name;
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    Error e = WriteFile(link, "written", 0666, LastLink::kRefuse);
    EXPECT_TRUE(IsLinkRefused(e)) << c.name << ": " << e.Message();
    EXPECT_EQ(e.Message(), "open " + link + ": a symbolic link, not followed");
  }
  EXPECT_EQ(Read(victim), "kept");
  // Following the dangling link would have created its target, because the open asks for creation.
  EXPECT_FALSE(fs::exists(dir_ + "/created-through-link"));
  // Following is still the default, for the paths a user names.
  ASSERT_TRUE(WriteFile(dir_ + "/to-file", "followed", 0666).ok());
  EXPECT_EQ(Read(victim), "followed");
}

TEST_F(WriteFileTest, PipeWithoutReaderIsAnErrorNotAWait) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A write-only open of a pipe normally waits for a reader. The refusing mode opens without
  // blocking, so it fails with ENXIO, whose text is expected below.
  Error e = WriteFile(fifo, "x", 0666, LastLink::kRefuse);
  EXPECT_EQ(e.Message(), "open " + fifo + ": no such device or address");
}

// Every way a link below an opened folder can stand where the walk writes or
// enters: refused, nothing written outside, the error names the path.
TEST_F(WriteFileTest, FolderFollowsNoLinkBelowIt) {
  const std::string outside = dir_ + "/outside";
  fs::create_directories(outside);
  { std::ofstream(outside + "/victim") << "kept"; }
  const std::string top = dir_ + "/top";
  fs::create_directories(top + "/real/deeper");
  struct Case {
    const char* label;
    const char* link;    // below top
    std::string target;  // what it points to
    // Runs the one operation under test; the Sub cases keep only the error of their Result.
    std::function<Error(const Folder&)> act;
    std::string error;  // expected message, after the folder's path
  } cases[] = {
      {"file to a file", "f1", outside + "/victim",
       [](const Folder& f) { return f.WriteFile("f1", "x", 0666); }, "open " + top + "/f1"},
      {"dangling file", "f2", outside + "/new",
       [](const Folder& f) { return f.WriteFile("f2", "x", 0666); }, "open " + top + "/f2"},
      {"folder to be made", "d1", outside,
       [](const Folder& f) { return f.MakeFolder("d1", 0777); }, "mkdir " + top + "/d1"},
      {"dangling folder to be made", "d2", outside + "/newdir",
       [](const Folder& f) { return f.MakeFolder("d2", 0777); }, "mkdir " + top + "/d2"},
      {"folder entered", "d3", outside,
       [](const Folder& f) { return f.Sub("d3").error(); }, "open " + top + "/d3"},
      {"folder entered deeper", "real/d4", outside,
       [](const Folder& f) { return f.Sub("real/d4/x").error(); }, "open " + top + "/real/d4"},
  };
  for (const auto& c : cases) {
    // Each case plants its link under a name of its own, as links from earlier cases stay in
    // place.
    ASSERT_EQ(symlink(c.target.c_str(), (top + "/" + c.link).c_str()), 0) << c.label;
    Result<Folder> f = Folder::Open(top);
    ASSERT_TRUE(f.ok()) << f.error().Message();
    Error e = c.act(*f);
    EXPECT_TRUE(IsLinkRefused(e)) << c.label << ": " << e.Message();
    // For "real/d4/x" the walk enters real and stops at d4, so the message names d4 and x is never
    // tried.
    EXPECT_EQ(e.Message(), c.error + ": a symbolic link, not followed") << c.label;
  }
  EXPECT_EQ(Read(outside + "/victim"), "kept");
  EXPECT_FALSE(fs::exists(outside + "/new"));
  EXPECT_FALSE(fs::exists(outside + "/newdir"));
  // One entry, the victim file, shows that nothing was added outside under another name either.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(WriteFileTest, FolderWritesBelowALinkedFolderItWasGiven) {
  const std::string real = dir_ + "/real";
  fs::create_directories(real);
  const std::string given = dir_ + "/given";
  ASSERT_EQ(symlink(real.c_str(), given.c_str()), 0);
  // Open follows a link in the path it is given; only what lies below is held to the no-link rule.
  Result<Folder> f = Folder::Open(given);
  ASSERT_TRUE(f.ok()) << f.error().Message();
  mode_t old = umask(022);
  Error made = f->MakeFolder("sub", 0777);
  Error again = f->MakeFolder("sub", 0777);  // an existing folder is kept
  umask(old);
  ASSERT_TRUE(made.ok()) << made.Message();
  ASSERT_TRUE(again.ok()) << again.Message();
  Result<Folder> sub = f->Sub("sub");
  ASSERT_TRUE(sub.ok()) << sub.error().Message();
  // The path is built from the name the caller gave, not from the link's target.
  EXPECT_EQ(sub->path(), given + "/sub");
  ASSERT_TRUE(sub->WriteFile("file", "data", 0666).ok());
  EXPECT_EQ(Read(real + "/sub/file"), "data");
  struct stat st {};
  ASSERT_EQ(stat((real + "/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A plain file where a folder goes, and a way out of the folder.
  { std::ofstream(real + "/plain") << "x"; }
  // mkdirat reports that the name exists; the look at the entry then finds neither a link nor a
  // folder, which becomes ENOTDIR.
  EXPECT_EQ(f->MakeFolder("plain", 0777).Message(), "mkdir " + given + "/plain: not a directory");
  // The walk enters sub and refuses the first "..", so the message ends there and the second is
  // never reached.
  EXPECT_EQ(f->Sub("sub/../..").error().Message(), "open " + given + "/sub/..: invalid argument");
}

}  // namespace
}  // namespace dorvu
