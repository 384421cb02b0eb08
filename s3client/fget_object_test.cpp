/*
 * Runs FGetObject against scripted answers and checks both the requests it sends and what it
 * leaves on disk. Tests queue answers in the order the client asks for them, the status answer
 * (HEAD) first and then the GET, call Download, and inspect the target, the part file and the
 * recorded requests. The fixture's part_ path must agree with the entity tag in the answers, since
 * the client builds the part file's name from that tag. The table loops reset the server and the
 * folder for each case, because leftover answers or files would change the next result.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "s3client/scripted_client_test.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using namespace testing;
namespace fs = std::filesystem;

// The bytes cycle through the letters A to W with period 23, so a piece written at the wrong
// offset usually shows in a comparison: offset 50 holds E (50 % 23 = 4) while offset 100 holds I
// (100 % 23 = 8).
std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 23);
  return s;
}

class FGetObjectTest : public ScriptedClientTest {
 protected:
  void SetUp() override {
    ScriptedClientTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be looked
    // for here before going on.
    if (HasFatalFailure()) return;
    dir_ = TestScratchDir("fget");
    fs::remove_all(dir_);
    // The folder "sub" is not made here, so a download has to create it itself.
    target_ = (dir_ / "sub" / "a.txt").string();
    // The name is the target, the tag and the suffix with nothing between them:
    // a.txte10.part.vessa. A test that answers with another tag has to set part_ again.
    part_ = target_ + "e10.part.vessa";
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }
  static std::string Read(const std::string& p) {
    // A file that cannot be opened reads as an empty string, so an empty result does not prove
    // that the file exists.
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void WritePart(const std::string& data) {
    fs::create_directories(fs::path(part_).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the download looks at its size.
    std::ofstream(part_, std::ios::binary) << data;
  }
  // A part file of the first `from` bytes of `data`, and the answers of the
  // download that resumes it: the whole object's description, then its tail.
  void ScriptResume(const std::string& data, size_t from) {
    // With 300 bytes of data and `from` at 100, the part file holds bytes 0-99 and the queued
    // range answer holds 100-299 of 300.
    WritePart(data.substr(0, from));
    server_->Push(ObjectAnswer(data));
    server_->Push(RangeAnswer(data.substr(from), static_cast<int64_t>(from), static_cast<int64_t>(data.size())));
  }
  Error Download(const GetObjectOptions& opts = GetObjectOptions()) {
    return client_->FGetObject(kBucket, "a.txt", target_, opts);
  }
  // The status request and one GET that resumes after 100 bytes of the
  // version tagged `tag`.
  void ExpectResumeAfter100(const std::string& tag = "e10") {
    auto reqs = server_->Requests();
    // The size is checked before reqs[1] is used. A failed ASSERT here ends only this helper; the
    // calling test goes on.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].Header("Range"), "bytes=100-");
    EXPECT_EQ(reqs[1].Header("If-Match"), "\"" + tag + "\"");
  }

  fs::path dir_;
  std::string target_, part_;
};

TEST_F(FGetObjectTest, FreshDownloadIsTaggedAndRenamed) {
  const std::string data = Pattern(300);
  server_->Push(ObjectAnswer(data));
  server_->Push(ObjectAnswer(data));
  GetObjectOptions opts;
  opts.Set("X-Varlo-Probe", "1");
  // An Error is true when it holds a failure, so ASSERT_FALSE means that the download succeeded.
  ASSERT_FALSE(Download(opts));
  EXPECT_EQ(Read(target_), data);
  EXPECT_FALSE(fs::exists(part_));
  // The missing parent folder is created with mode 0700, so exactly the owner's bits are expected.
  EXPECT_EQ((fs::status(fs::path(target_).parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "HEAD");
  EXPECT_EQ(reqs[1].method, "GET");
  // Even a fresh download ties the GET to the version that the HEAD described; with no part file
  // to continue, it sends no Range.
  EXPECT_EQ(reqs[1].Header("If-Match"), "\"e10\"");
  EXPECT_FALSE(reqs[1].HasHeader("Range"));
  EXPECT_EQ(reqs[1].Header("X-Varlo-Probe"), "1");
  // The caller's options gained neither the tag nor a range.
  EXPECT_EQ(opts.Header().size(), 1u);
}

TEST_F(FGetObjectTest, ResumesFromAPartFile) {
  const std::string data = Pattern(300);
  ScriptResume(data, 100);
  ASSERT_FALSE(Download());
  EXPECT_EQ(Read(target_), data);
  EXPECT_FALSE(fs::exists(part_));
  ExpectResumeAfter100();
}

TEST_F(FGetObjectTest, PartFileStatesTable) {
  const std::string data = Pattern(300);
  // The part file's size decides the traffic. All 300 bytes need no GET; 304 bytes are longer than
  // the object, so the file is cut to zero and fetched without a range; 100 bytes ask for the
  // rest, and when the whole object comes back the file is cut and written anew, not extended to
  // 400 bytes.
  struct Case {
    const char* name;
    std::string part;             // "" : none
    std::vector<ScriptedAnswer> getAnswers;
    size_t requests;              // HEAD included
    const char* range;            // of the GET, "" none
  } cases[] = {
      {"complete part file: renamed with no GET", data, {}, 1, ""},
      {"longer part file: started over", data + "junk", {ObjectAnswer(data)}, 2, ""},
      {"range ignored by the server: whole object written once", data.substr(0, 100), {ObjectAnswer(data)}, 2,
       "bytes=100-"},
      {"no length stated: copied to its end", "", {[&] {
         ScriptedAnswer a = ObjectAnswer(data);
         a.chunked = true;
         return a;
       }()},
       2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    fs::remove_all(dir_);
    if (!c.part.empty()) WritePart(c.part);
    server_->Push(ObjectAnswer(data));
    for (const auto& a : c.getAnswers) server_->Push(a);
    Error e = Download();
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(Read(target_), data);
    EXPECT_FALSE(fs::exists(part_));
    auto reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), c.requests);
    // With a single request there is no reqs[1] to look at. Rows that expect "" rely on an absent
    // header reading as empty.
    if (c.requests > 1) {
      EXPECT_EQ(reqs[1].Header("Range"), c.range);
    }
  }
}

TEST_F(FGetObjectTest, FailuresLeaveNoTargetTable) {
  const std::string data = Pattern(300);
  // Bytes written before a failure stay for a later resume, so the cut body leaves 120. The 412
  // and the answer of another length are refused before the first write, yet leave an empty part
  // file, because the client opens it before it sends the GET.
  struct Case {
    const char* name;
    ScriptedAnswer get;
    const char* code;       // S3 code of the error, "" any
    size_t partBytes;       // what the part file keeps
  } cases[] = {
      {"body cut short", [&] {
         ScriptedAnswer a = ObjectAnswer(data);
         a.cut_after = 120;
         return a;
       }(), "", 120},
      {"object changed since the status", ErrorAnswer(412, "PreconditionFailed"), "PreconditionFailed", 0},
      {"answer shorter than the object, no length stated", [&] {
         // With no length stated, the short answer cannot be refused up front: its 200 bytes are
         // written, and only the final comparison with the object's 300 fails.
         ScriptedAnswer a = ObjectAnswer(data.substr(0, 200));
         a.chunked = true;
         return a;
       }(), "", 200},
      {"answer of another length", ObjectAnswer(data.substr(0, 50)), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    fs::remove_all(dir_);
    server_->Push(ObjectAnswer(data));
    server_->Push(c.get);
    Error e = Download();
    ASSERT_TRUE(e);
    // A failed download must not look like a plain end of stream, which a caller could take for a
    // normal finish.
    EXPECT_FALSE(IsEof(e));
    if (*c.code != '\0') {
      EXPECT_EQ(ToErrorResponse(e).Code, c.code) << e.Message();
    }
    EXPECT_FALSE(fs::exists(target_));
    ASSERT_TRUE(fs::exists(part_));
    EXPECT_EQ(fs::file_size(part_), c.partBytes);
  }
  // The part file of the cut body is resumed by the next call.
  server_->Reset();
  fs::remove_all(dir_);
  // The state is built afresh because the loop's last case left an empty part file, not the one
  // with 120 bytes.
  ScriptResume(data, 120);
  ASSERT_FALSE(Download());
  EXPECT_EQ(Read(target_), data);
}

// Every path below `root` with its size (-1 for a folder), in name order;
// nothing below `skip` (itself included) when it is given.
std::map<std::string, int64_t> Listing(const fs::path& root, const fs::path& skip = fs::path()) {
  std::map<std::string, int64_t> out;
  // The error code keeps the walk from throwing; a root that does not exist gives an empty map.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!skip.empty() && it->path() == skip) {
      // Without this call the skipped folder would be left out but its contents would still be
      // listed.
      it.disable_recursion_pending();
      continue;
    }
    out[it->path().string()] = it->is_directory() ? -1 : static_cast<int64_t>(it->file_size());
  }
  return out;
}

TEST_F(FGetObjectTest, EntityTagsThatAreNoFileNameAreRefusedBeforeAnyFileTable) {
  const std::string data = Pattern(300);
  // Added to the target, the tag x/../../escaped gives a.txtx/../../escaped.part.vessa. That path
  // resolves only if a folder a.txtx exists, so `sibling` makes one; the file would then land in
  // dir_, outside "sub".
  struct Case {
    const char* name;
    std::string etagHeader;  // the ETag header as the server sends it
    const char* sibling;     // a folder beside the target made before the call ("" none)
  } cases[] = {
      {"a path up and out", "\"/../escaped\"", ""},
      {"a path up and out through a folder that exists", "\"x/../../escaped\"", "a.txtx"},
      {"a NUL", std::string("\"a\0b\"", 5), ""},
      {"a space", "\"a b\"", ""},
      {"a control byte", "\"a\x01" "b\"", ""},
      {"a DEL", "\"a\x7f" "b\"", ""},
      {"a double quote inside", "\"a\"b\"", ""},
      {"a weak tag (its W/ kept, as tags are read)", "W/\"abc\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (*c.sibling != '\0') fs::create_directories(fs::path(target_).parent_path() / c.sibling);
    // Taken after the sibling folder is made, so any file or folder the download itself creates
    // shows up as a difference.
    const auto before = Listing(dir_);
    ScriptedAnswer head = ObjectAnswer(data);
    // This relies on the entity tag being the first header of ObjectAnswer.
    head.headers[0].second = c.etagHeader;
    server_->Push(head);
    server_->Push(ObjectAnswer(data));  // a GET, should one be sent
    Error e = Download();
    EXPECT_TRUE(e);
    EXPECT_FALSE(IsEof(e));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_EQ(Listing(dir_), before) << e.Message();
    EXPECT_EQ(server_->Requests().size(), 1u) << e.Message();  // the status only
  }
  // Refused by the download itself, whatever the transport lets through.
  server_->Reset();
  ScriptedAnswer head = ObjectAnswer(data);
  head.headers[0].second = "\"/../escaped\"";
  server_->Push(head);
  Error e = Download();
  EXPECT_EQ(e.Message(),
            "download of varlods1/a.txt: the entity tag \"/../escaped\" cannot name a part file: it holds a path "
            "separator");
}

TEST_F(FGetObjectTest, ANulInTheTagIsRefusedWhereTheTransportPassesIt) {
  http::Response head;
  head.status_code = 200;
  // The length of 5 counts the two quotes, a, the NUL and b; without it the string would end at
  // the NUL.
  head.header.Add("ETag", std::string("\"a\0b\"", 5));
  // A length has to be stated, because the client checks for it before the tag and would otherwise
  // refuse for that reason.
  head.header.Add("Content-Length", "10");
  head.header.Add("Last-Modified", kLastModified);
  auto transport = std::make_shared<CannedTransport>(head);
  auto client = CannedClient(transport);
  ASSERT_NE(client, nullptr);
  fs::create_directories(dir_);
  Error e = client->FGetObject(kBucket, "a.txt", target_, GetObjectOptions());
  // The NUL appears as the four characters \x00, so the error text stays printable and is not cut
  // short.
  EXPECT_EQ(e.Message(),
            "download of varlods1/a.txt: the entity tag \"a\\x00b\" cannot name a part file: it holds a byte no "
            "entity tag may hold");
  EXPECT_EQ(transport->seen(), std::vector<std::string>{"HEAD /varlods1/a.txt"});
  // dir_ was made above, so an empty listing shows that not even the "sub" folder was created in
  // it.
  EXPECT_TRUE(Listing(dir_).empty());
}

TEST_F(FGetObjectTest, WellFormedTagsKeepThePartFileNameTable) {
  const std::string data = Pattern(300);
  // The punctuation row has no double quote or slash, since those are refused. The last tag ends
  // in bytes that are not valid UTF-8, which shows that tags are handled as bytes, not as text.
  const std::string tags[] = {
      "0a1b2c3d4e5f60718293a4b5c6d7e8f9",
      "0a1b2c3d4e5f60718293a4b5c6d7e8f9-3",
      "!#$%&'()*+,-.:;<=>?@[]^_`{|}~",
      "\xc3\xa9t\xc3\xa9\x80\xff",
  };
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    server_->Reset();
    fs::remove_all(dir_);
    // The tag goes into the name unchanged. If the client built another name, it would not find
    // these 100 bytes and the GET would carry no Range.
    part_ = target_ + tag + ".part.vessa";
    WritePart(data.substr(0, 100));
    server_->Push(ObjectAnswer(data, tag));
    server_->Push(RangeAnswer(data.substr(100), 100, 300, tag));
    Error e = Download();
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(Read(target_), data);
    EXPECT_FALSE(fs::exists(part_));
    ExpectResumeAfter100(tag);
  }
}

TEST_F(FGetObjectTest, ResumeAnswersThatDoNotFitAreRefusedTable) {
  const std::string data = Pattern(300);
  // This leaves 400 - 23 = 377 bytes, the total that the row for an object of another length
  // states.
  const std::string other = Pattern(400).substr(23);  // another version of the object
  // Status 206 claims a partial answer, but ObjectAnswer gives no Content-Range, so nothing tells
  // which bytes it holds.
  auto noRange = [&] {
    ScriptedAnswer a = ObjectAnswer(data.substr(100), "e10", 206);
    return a;
  };
  // The part file holds bytes 0-99 of 300, so a fitting range starts at 100, belongs to an object
  // of 300 bytes and carries the tag e10. The last row has the right length and no range: without
  // the tag check it would pass for a server that ignored the range, and the part file would be
  // overwritten.
  struct Case {
    const char* name;
    ScriptedAnswer get;
  } cases[] = {
      {"a range that starts at the object's start", RangeAnswer(data.substr(0, 200), 0, 300)},
      {"a range that starts inside the part file", RangeAnswer(data.substr(50, 200), 50, 300)},
      {"a range that starts past the part file", RangeAnswer(data.substr(150), 150, 300)},
      {"a range of an object of another length", RangeAnswer(other.substr(100), 100, 377)},
      {"a range without Content-Range", noRange()},
      {"a range of another entity tag than the If-Match", RangeAnswer(other.substr(100, 200), 100, 300, "e11")},
      {"the whole object of another entity tag", ObjectAnswer(other.substr(0, 300), "e11")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WritePart(data.substr(0, 100));
    // The folder "sub" is left out because the part file in it is compared by content below; this
    // listing catches stray files elsewhere.
    const auto before = Listing(dir_, fs::path(target_).parent_path());
    server_->Push(ObjectAnswer(data));
    server_->Push(c.get);
    Error e = Download();
    EXPECT_TRUE(e);
    EXPECT_FALSE(IsEof(e)) << e.Message();
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_EQ(Read(part_), data.substr(0, 100)) << e.Message();  // never appended to, never cut
    EXPECT_EQ(Listing(dir_, fs::path(target_).parent_path()), before);
    // The request itself must have been right, so the refusal is due to the answer alone.
    ExpectResumeAfter100();
  }
}

TEST_F(FGetObjectTest, LengthsNoAnswerStatedAreNeverRenamedTable) {
  const std::string data = Pattern(300);
  auto unstated = [](ScriptedAnswer a) {
    a.no_length = true;
    return a;
  };
  // The rows fail at different points. A status answer without a length is refused after one
  // request, before the folder is made; a GET answer without one is written as far as it goes and
  // then found 100 bytes short of the 300 that the status stated.
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    size_t requests;
    long partBytes;  // -1: no part file
  } cases[] = {
      {"a status answer with no length", {unstated(ObjectAnswer(data)), ObjectAnswer(data)}, 1, -1},
      {"a body of no stated length that ends early", {ObjectAnswer(data), unstated(ObjectAnswer(data.substr(0, 200)))},
       2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const auto before = Listing(dir_, fs::path(target_).parent_path());
    for (const auto& a : c.answers) server_->Push(a);
    Error e = Download();
    EXPECT_TRUE(e);
    EXPECT_FALSE(IsEof(e)) << e.Message();
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_EQ(Listing(dir_, fs::path(target_).parent_path()), before);
    EXPECT_EQ(server_->Requests().size(), c.requests);
    if (c.partBytes < 0) {
      EXPECT_FALSE(fs::exists(fs::path(target_).parent_path())) << "made on disk before the length was known";
    } else {
      ASSERT_TRUE(fs::exists(part_));
      EXPECT_EQ(static_cast<long>(fs::file_size(part_)), c.partBytes);
    }
  }
}

TEST_F(FGetObjectTest, ADirectoryTargetIsRefusedBeforeAnyRequest) {
  // The target path itself becomes a folder. The client looks at the local path before it asks the
  // server, so no answer is queued.
  fs::create_directories(target_);
  Error e = Download();
  ASSERT_TRUE(e);
  EXPECT_EQ(ToErrorResponse(e).Message, "fileName is a directory.");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(FGetObjectTest, APartFileBeingWrittenIsNotJoined) {
  const std::string data = Pattern(300);
  WritePart("");
  // A flock lock belongs to the open file, not to the process, so a lock taken through this
  // descriptor conflicts with the client's own open even though both are in one process. The
  // client asks without waiting, so the test cannot hang.
  int fd = ::open(part_.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // another download holds it
  server_->Push(ObjectAnswer(data));
  Error e = Download();
  ::close(fd);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find("another download"), std::string::npos) << e.Message();
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(server_->Requests().size(), 1u);  // the status only
}

}  // namespace
}  // namespace dorvu::s3
