// The client against answers that break the rules: bodies that never end,
// listings whose markers go round, texts that hold a NUL, parts and
// initiations without their identifiers, and work that throws inside the
// client's own threads. Each case asserts the error the caller gets.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/concurrency/channel.h"
#include "s3client/core.h"
#include "s3client/fake_transport_test_util.h"
#include "s3client/notification_listener.h"
#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using namespace testing;

// Bounds the wait for a listener's message, so that a lost error shows as a failed case instead of
// a test that hangs.
constexpr auto kGuard = std::chrono::seconds(60);

// The body goes out as given, without a check that it is well-formed; several cases depend on
// sending text that a parser must refuse.
ScriptedAnswer Xml(std::string body, int status = 200) {
  ScriptedAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/xml"}};
  a.body = std::move(body);
  return a;
}

// An answer whose body repeats `round` without end.
ScriptedAnswer Endless(std::string round, bool chunked, int status = 200) {
  // Starts from Xml so that an endless answer has the same headers as an ordinary one and differs
  // only in its missing end. The framing is a parameter because the cap has to hold for both
  // kinds.
  ScriptedAnswer a = Xml(std::move(round), status);
  a.endless_body = true;
  a.chunked = chunked;
  return a;
}

// About 64 KiB of listing entries, sent over and over.
std::string EntriesRound() {
  // One entry is 47 bytes, so the loop stops after 1395 of them, at 65565 bytes; about 1024 rounds
  // reach the cap of 67108864. No root element surrounds the entries.
  std::string entry = "<Contents><Key>k</Key><Size>1</Size></Contents>";
  std::string out;
  while (out.size() < 64 * 1024) out += entry;
  return out;
}

// An empty nextMarker leaves the element out, and the client then has to go on from the last key
// of the page. The texts are inserted without escaping, so that character references and raw bytes
// reach the client's parser as written.
std::string V1Page(const std::string& keys, bool truncated, const std::string& nextMarker) {
  std::string s = "<ListBucketResult><Name>varlods1</Name><IsTruncated>" + std::string(truncated ? "true" : "false") +
                  "</IsTruncated>";
  if (!nextMarker.empty()) s += "<NextMarker>" + nextMarker + "</NextMarker>";
  return s + keys + "</ListBucketResult>";
}

// The counterpart of V1Page for the second listing version: the same page, but continued by a
// token instead of a marker.
std::string V2Page(const std::string& keys, bool truncated, const std::string& token) {
  std::string s = "<ListBucketResult><Name>varlods1</Name><IsTruncated>" + std::string(truncated ? "true" : "false") +
                  "</IsTruncated>";
  if (!token.empty()) s += "<NextContinuationToken>" + token + "</NextContinuationToken>";
  return s + keys + "</ListBucketResult>";
}

// The page always claims to be truncated, so the client has a reason to go on asking until it
// notices the repeated markers itself.
std::string UploadsPage(const std::string& uploads, const std::string& nextKey, const std::string& nextID) {
  return "<ListMultipartUploadsResult><Bucket>varlods1</Bucket><NextKeyMarker>" + nextKey +
         "</NextKeyMarker><NextUploadIdMarker>" + nextID + "</NextUploadIdMarker><IsTruncated>true</IsTruncated>" +
         uploads + "</ListMultipartUploadsResult>";
}

// The key is not escaped: callers pass references such as "&#0;" or raw bytes and rely on their
// arriving unchanged.
std::string Key(const std::string& key) { return "<Contents><Key>" + key + "</Key><Size>1</Size></Contents>"; }

// The key and the id are both needed, since an uploads listing is continued by the pair of them.
std::string Upload(const std::string& key, const std::string& id) {
  return "<Upload><Key>" + key + "</Key><UploadId>" + id + "</UploadId></Upload>";
}

// The records of a stream whose last one must carry the error: the keys
// before it, and that error.
template <class T>
std::pair<std::vector<std::string>, Error> KeysThenError(Stream<T> stream) {
  std::vector<std::string> keys;
  Error last;
  while (std::optional<T> r = stream.Next()) {
    // Reading goes on after the error record, because only that shows whether the stream really
    // ends there. A record that follows replaces the result with an error whose text no case
    // expects.
    if (last) return {keys, Error::New("a record came after the error record")};
    if (r->Err) {
      EXPECT_TRUE(r->Key.empty()) << "an error record carries only its error";
      last = r->Err;
    } else {
      keys.push_back(r->Key);
    }
  }
  // Without an error record, last is still empty and tests as false, which callers use to tell a
  // clean end.
  return {keys, last};
}

// The error of a stream that must hold nothing but its error record.
template <class T>
Error StreamError(Stream<T> s) {
  auto [keys, err] = KeysThenError(std::move(s));
  // The replacement error keeps the caller's check simple: its text does not match the expected
  // one, so early records fail the case.
  if (!keys.empty()) return Error::New("records came before the error");
  return err;
}

// The reports of a removal of these names.
std::vector<RemoveObjectError> RemoveNames(Client& c, const std::vector<std::string>& names) {
  // The channel has room for each name, so all of them can be sent before anything reads from it.
  auto ch = std::make_shared<Channel<std::string>>(names.size() + 1);
  for (const std::string& n : names) EXPECT_TRUE(ch->Send(n));
  // Closed before the removal starts, so that the removal finds a list with an end and Drain can
  // finish.
  ch->Close();
  return c.RemoveObjects(kBucket, ch).Drain();
}

// A request that fails as a whole must give exactly one report, and that report names no object.
// Any other number of reports is turned into an error whose text fails the caller's comparison.
Error RemovalError(Client& c) {
  std::vector<RemoveObjectError> reports = RemoveNames(c, {"obj"});
  if (reports.size() != 1) return Error::New(std::to_string(reports.size()) + " reports");
  EXPECT_EQ(reports[0].ObjectName, "");
  return reports[0].Err;
}

// The bucket location case uses this client in place of the fixture's and expects its lookup to
// reach the server as one request. A failed construction is recorded as a test failure and answers
// null, so the error result is not dereferenced here.
std::shared_ptr<Client> ClientWithoutRegion(const fixtures::ScriptedServer& server) {
  auto creds = credentials::NewStaticV4("VARLOACCESSKEY", "varlo-secret-key", "");
  Result<std::shared_ptr<Client>> c = privateNew(server.Endpoint(), creds, false, "", BucketLookupPath);
  EXPECT_TRUE(c.ok());
  return c.ok() ? *c : nullptr;
}

// The cap is 64 * 1024 * 1024 bytes. This text has to match the client's message, and both the
// table of calls and the bounded memory test search for it.
constexpr char kCapText[] = "longer than 67108864 bytes";

// Adds nothing to the fixture; it gives these tests a suite name of their own while they use its
// server_ and client_.
class AnswerChecksTest : public ScriptedClientTest {};

// ---- Bodies that never end ----

TEST_F(AnswerChecksTest, AnAnswerReadWholeStopsAtTheCap) {
  // Each case is one operation that reads its answer whole. The status and the expected text have
  // defaults, so only the case answered with 206 sets them, and the framing varies from case to
  // case.
  struct Case {
    const char* name;
    std::function<Error(Client&, const fixtures::ScriptedServer&)> call;
    bool chunked;
    int status = 200;
    const char* want = kCapText;
  } cases[] = {
      {"v1 listing page", [](Client& c, auto&) { return StreamError(c.ListObjects(kBucket, "", true)); }, false},
      {"v2 listing page", [](Client& c, auto&) { return StreamError(c.ListObjectsV2(kBucket, "", true)); }, true},
      {"incomplete uploads page",
       [](Client& c, auto&) { return StreamError(c.ListIncompleteUploads(kBucket, "", true)); }, false},
      {"parts page", [](Client& c, auto&) { return c.listObjectParts(kBucket, "obj", "u1").error(); }, true},
      {"initiation answer",
       [](Client& c, auto&) {
         // Core takes shared ownership of the client, while the case only has a reference;
         // shared_from_this works because the fixture holds the client in a shared_ptr.
         return Core(c.shared_from_this()).NewMultipartUpload(kBucket, "obj", PutObjectOptions()).error();
       },
       false},
      {"completion answer",
       [](Client& c, auto&) {
         return Core(c.shared_from_this()).CompleteMultipartUpload(kBucket, "obj", "u1", {{1, "e1"}}).error();
       },
       true},
      {"bucket location",
       [](Client&, const fixtures::ScriptedServer& s) {
         // Ignores the client it is given and makes its own for the same server. The local pointer
         // keeps that client alive until the lookup has answered.
         std::shared_ptr<Client> lookup = ClientWithoutRegion(s);
         return lookup->GetBucketLocation(kBucket).error();
       },
       false},
      {"access list", [](Client& c, auto&) { return c.GetObjectACL(kBucket, "obj").error(); }, true},
      {"policy text", [](Client& c, auto&) { return c.GetBucketPolicy(kBucket).error(); }, false},
      {"lifecycle text", [](Client& c, auto&) { return c.GetBucketLifecycle(kBucket).error(); }, true},
      {"notification configuration", [](Client& c, auto&) { return c.GetBucketNotification(kBucket).error(); },
       false},
      {"removal report", [](Client& c, auto&) { return RemovalError(c); }, true},
      {"object copy answer",
       [](Client& c, auto&) { return c.CopyObject(DestinationInfo(kBucket, "to"), SourceInfo(kBucket, "from")); },
       false},
      {"part copy answer",
       [](Client& c, auto&) {
         return Core(c.shared_from_this()).CopyObjectPart(kBucket, "from", kBucket, "to", "u1", 1, 0, 10, {}).error();
       },
       true},
      // An answer of a success status that the operation does not expect is
      // read as an error body: within its own cap, then decoded by status.
      {"listing answered 206",
       [](Client& c, auto&) { return c.listObjectsQuery(kBucket, "", "", "", 0).error(); }, false, 206,
       "206 Partial Content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left behind, since the request count below is taken per case.
    server_->Reset();
    server_->Push(Endless(EntriesRound(), c.chunked, c.status));
    Error err = c.call(*client_, *server_);
    // The message is only read when there is an error. A failed ASSERT leaves the whole test, so
    // the cases after it do not run.
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(c.want), std::string::npos) << err.Message();
    // One request means that the client took the cap as final: it neither tried again nor asked
    // for another page.
    EXPECT_EQ(server_->Requests().size(), 1u);
  }
}

// A listing of an endless page under a cap on the process's address space:
// the page is given up at the body cap, long before the address space runs
// out (an allocation failure would show as another error). Answers 0 when
// the listing ended with the cap's error.
int ListAnEndlessPageWithinBoundedMemory() {
  // Runs in the child process of the death test, where the exit code is the result: 2, 3 and 4
  // stand for a setup that failed, 1 for a listing that ended in some other way. The server and
  // the client are made before the limit is computed, so the allowance comes on top of what they
  // already use.
  std::unique_ptr<fixtures::ScriptedServer> server = fixtures::ScriptedServer::Start();
  if (server == nullptr) return 2;
  server->Push(Endless(EntriesRound(), false));
  std::shared_ptr<Client> client = ScriptedClient(*server);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// One branch asks for predefined macros and the other for __has_feature. The latter is called in a
// nested #if, because a preprocessor without it could not parse the call in the condition that
// tests for its existence.
#define DORVU_HUGE_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DORVU_HUGE_SHADOW 1
#endif
#endif
#ifndef DORVU_HUGE_SHADOW
  // Sanitizers reserve vast address space up front; without them the cap
  // is what the process holds now and 1 GiB more.
  long pages = 0;
  // The first number in statm is the total size of the process in pages, which is the quantity
  // RLIMIT_AS limits.
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  // Zero means that the size could not be read; a limit computed from it would lie below what the
  // process may already use.
  if (pages <= 0) return 3;
  // With 50000 pages of 4096 bytes this gives 204800000 + 1073741824 = 1278541824 bytes. The casts
  // make the multiplication run in rlim_t.
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
  // Soft and hard limit are both lowered, and an unprivileged process can't raise the hard one
  // again. This is why the function belongs in a child and must not run in the test process
  // itself.
  rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 4;
#endif
  Error err = StreamError(client->ListObjects(kBucket, "", true));
  // The death test matches this line on stderr, so its opening words must stay in step with the
  // pattern there.
  std::fprintf(stderr, "listing ended with: %s\n", err ? err.Message().c_str() : "no error");
  return err && err.Message().find(kCapText) != std::string::npos ? 0 : 1;
}

TEST(AnswerCapMemoryTest, AListingOfAnEndlessPageRunsInBoundedMemory) {
  // The threadsafe style runs the test binary anew for the child instead of continuing from a bare
  // fork, which matters because other threads may be running here. The listing function returns
  // before _Exit is called, so its locals are destroyed even though _Exit itself runs no cleanup.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child stops its own scripted server (the fixture's destructor) before it exits.
  EXPECT_EXIT(std::_Exit(ListAnEndlessPageWithinBoundedMemory()), ::testing::ExitedWithCode(0),
              "listing ended with");
}

// ---- Listings whose markers go round ----

TEST_F(AnswerChecksTest, AListingEndsWhenAMarkerComesBackToAnEarlierOne) {
  // The markers repeat at a distance of two or more pages, so comparing a marker with only the one
  // before it would not catch them. The case of last keys sends no marker at all and repeats the
  // key from which the client continues. The last case has two pages without entries, which must
  // be followed all the same.
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    // Selects the listing call and, with it, the wording of the expected error.
    bool v2;
    std::vector<std::string> keys;  // the records before the error
  } cases[] = {
      {"v1 markers A B A",
       {V1Page(Key("a"), true, "A"), V1Page(Key("b"), true, "B"), V1Page(Key("c"), true, "A")},
       false, {"a", "b", "c"}},
      {"v1 last keys a b a",
       {V1Page(Key("a"), true, ""), V1Page(Key("b"), true, ""), V1Page(Key("a"), true, "")},
       false, {"a", "b", "a"}},
      {"v2 tokens A B A",
       {V2Page(Key("a"), true, "A"), V2Page(Key("b"), true, "B"), V2Page(Key("c"), true, "A")},
       true, {"a", "b", "c"}},
      {"v2 tokens A B C B",
       {V2Page(Key("a"), true, "A"), V2Page("", true, "B"), V2Page("", true, "C"), V2Page(Key("d"), true, "B")},
       true, {"a", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    for (const std::string& p : c.pages) server_->Push(Xml(p));
    // Answers a request beyond the script with a complete page. A client that missed the loop
    // would then end with the key "never" and one request too many, instead of running on.
    server_->SetDefault(Xml(V1Page(Key("never"), false, "")));
    auto [keys, err] = c.v2 ? KeysThenError(client_->ListObjectsV2(kBucket, "", true))
                            : KeysThenError(client_->ListObjects(kBucket, "", true));
    // The page that brings the repeated marker still counts: its own records come out before the
    // error, such as "c" in the first case.
    EXPECT_EQ(keys, c.keys);
    ASSERT_TRUE(err);
    const std::string want = c.v2 ? "came back to an earlier continuation token" : "came back to an earlier marker";
    EXPECT_NE(err.Message().find(want), std::string::npos) << err.Message();
    // The listing stops on receiving the repeated marker, without sending it to the server a
    // second time.
    EXPECT_EQ(server_->Requests().size(), c.pages.size());
  }
}

TEST_F(AnswerChecksTest, AnUploadsListingEndsWhenItsMarkersComeBack) {
  server_->Push(Xml(UploadsPage(Upload("k1", "u1"), "k1", "u1")));
  server_->Push(Xml(UploadsPage(Upload("k2", "u2"), "k2", "u2")));
  // Repeats the key and upload-id markers of the first page, two pages later. Its upload k3 is new
  // and must still be handed out ahead of the error.
  server_->Push(Xml(UploadsPage(Upload("k3", "u3"), "k1", "u1")));
  auto [keys, err] = KeysThenError(client_->listIncompleteUploads(kBucket, "", true, false));
  EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2", "k3"}));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("came back to an earlier key and upload-id markers"), std::string::npos)
      << err.Message();
  // A fourth request would mean that the repeated pair had been used to continue.
  EXPECT_EQ(server_->Requests().size(), 3u);
}

// ---- Texts that hold a NUL ----

TEST(AnswerNulTest, ReferencesThatTheParserReadsAsNul) {
  // Leading zeros do not change the value, and 4294967296 is 2^32, which becomes 0 in a 32-bit
  // number, as does x100000000. A reference without digits or without its semicolon is not one,
  // and in "&amp;#0;" the ampersand is itself escaped, so plain text follows.
  struct Case {
    // A std::string and not a C string, because one case holds a real NUL byte; its length of 10
    // is given explicitly, since the literal would otherwise be cut at that byte.
    std::string text;
    bool nul;
  } cases[] = {
      {"<a>x&#0;y</a>", true},        {"<a>x&#x0;y</a>", true},         {"<a>x&#x000;y</a>", true},
      {"<a>x&#00;y</a>", true},       {"<a>x&#4294967296;y</a>", true}, {"<a>x&#x100000000;y</a>", true},
      {"<a b='&#0;'>x</a>", true},    {std::string("<a>x\0y</a>", 10), true},
      {"<a>x&#X0;y</a>", false},      // not a reference: the parser keeps it as text
      {"<a>x&#;y</a>", false},        {"<a>x&#x;y</a>", false},         {"<a>x&#0y</a>", false},
      {"<a>x&#1;y</a>", false},       {"<a>x&#10;y</a>", false},        {"<a>&amp;#0;</a>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlHoldsNul(c.text), c.nul) << c.text;
}

TEST_F(AnswerChecksTest, APageWithANulIsRefusedAndOtherKeysPassByteForByte) {
  // A page is refused as a whole: where "a" comes before a key with a NUL, not even "a" is handed
  // out. A NUL in the marker alone is enough as well.
  struct Case {
    const char* name;
    std::string page;
    // The literals are split after some hex escapes because an escape takes all hex digits that
    // follow: "\x01b" would be a single escape and not a control character and a "b".
    std::vector<std::string> keys;  // handed out as they are
    bool refused;
  } cases[] = {
      {"key with &#0;", V1Page(Key("photos/a&#0;b.jpg"), false, ""), {}, true},
      {"key with &#x0;", V1Page(Key("photos/a&#x0;b.jpg"), false, ""), {}, true},
      {"key with &#x00000;", V1Page(Key("a") + Key("b&#x00000;"), false, ""), {}, true},
      {"key with a wrapping reference", V1Page(Key("a&#4294967296;"), false, ""), {}, true},
      {"key with a NUL byte", V1Page(Key(std::string("a\0b", 3)), false, ""), {}, true},
      {"marker with &#0;", V1Page(Key("a"), true, "a&#0;"), {}, true},
      {"control character", V1Page(Key("a&#1;b") + Key("c\td"), false, ""), {"a\x01" "b", "c\td"}, false},
      {"invalid UTF-8", V1Page(Key("a\xff\xfe" "b"), false, ""), {"a\xff\xfe" "b"}, false},
      {"parent path", V1Page(Key("../../escaped") + Key("x/../y"), false, ""), {"../../escaped", "x/../y"}, false},
      // The parser keeps "&#X0;" as it stands: it hands out no NUL.
      {"upper-case X is no reference", V1Page(Key("a&#X0;b"), false, ""), {"a&#X0;b"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    server_->Push(Xml(c.page));
    auto [keys, err] = KeysThenError(client_->ListObjects(kBucket, "", true));
    // Also guards the other direction: control characters, invalid UTF-8 and ".." segments must
    // come out unchanged, so the client may neither repair nor normalise a key.
    EXPECT_EQ(keys, c.keys);
    if (c.refused) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.Message().find("holds a NUL character"), std::string::npos) << err.Message();
    } else {
      EXPECT_FALSE(err) << err.Message();
    }
  }
}

TEST_F(AnswerChecksTest, AnErrorDocumentWithANulIsNeverCutAtIt) {
  // Both texts hold a reference to NUL. Read as C strings they would shrink to "Bad" and "cut",
  // which would look like a genuine but different error.
  const std::string nulDoc = "<Error><Code>Bad&#0;Digest</Code><Message>cut&#x0;here</Message></Error>";
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::function<Error(Client&)> call;
    const char* wantCode;     // of the error record, "" when it is no record
    const char* wantMessage;  // part of the error's text
  } cases[] = {
      // Not an error document: the record falls back to the status.
      {"error status", Xml(nulDoc, 400), [](Client& c) { return c.GetBucketPolicy(kBucket).error(); },
       "400 Bad Request", "400 Bad Request"},
      {"completion answered 200",
       Xml(nulDoc),
       [](Client& c) {
         return Core(c.shared_from_this()).CompleteMultipartUpload(kBucket, "obj", "u1", {{1, "e1"}}).error();
       },
       "", "holds a NUL character"},
      {"object copy answered 200", Xml(nulDoc),
       [](Client& c) { return c.CopyObject(DestinationInfo(kBucket, "to"), SourceInfo(kBucket, "from")); }, "",
       "holds a NUL character"},
      {"part copy answered 200", Xml(nulDoc),
       [](Client& c) {
         return Core(c.shared_from_this()).CopyObjectPart(kBucket, "from", kBucket, "to", "u1", 1, 0, 10, {}).error();
       },
       "", "holds a NUL character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    server_->Push(c.answer);
    Error err = c.call(*client_);
    ASSERT_TRUE(err);
    // An error that is no server record converts to a response with an empty code, so this
    // comparison also shows that none was made up from the document.
    EXPECT_EQ(ToErrorResponse(err).Code, c.wantCode);
    EXPECT_NE(err.Message().find(c.wantMessage), std::string::npos) << err.Message();
  }
}

// ---- Parts and initiations without their identifiers ----

TEST_F(AnswerChecksTest, APartWithoutETagAndAnInitiationWithoutUploadIdAreErrors) {
  ScriptedAnswer noETag = BodyAnswer("");
  ScriptedAnswer emptyETag = BodyAnswer("");
  // The header is there, but its value is just a pair of quotes. A test for the header's presence
  // would accept it; the tag has to be empty once the quotes are taken off.
  emptyETag.headers = {{"ETag", "\"\""}};
  // Left without its closing tag, so that each case can finish it either with no ETag or with an
  // empty one.
  const std::string copied = "<CopyPartResult><LastModified>2026-01-01T00:00:00.000Z</LastModified>";
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::function<Error(Core&)> call;
    const char* want;
  } cases[] = {
      {"part without ETag", noETag,
       [](Core& c) {
         // The part numbers differ between the cases, 3 here and 1 in the next, to show that the
         // message names the part that was sent and not a fixed number.
         return c.PutObjectPart(kBucket, "obj", "u1", 3, std::make_shared<io::BytesReader>("abc"), 3, "", "", nullptr)
             .error();
       },
       "accepted part 3 without an ETag"},
      {"part with an empty ETag", emptyETag,
       [](Core& c) {
         return c.PutObjectPart(kBucket, "obj", "u1", 1, std::make_shared<io::BytesReader>("abc"), 3, "", "", nullptr)
             .error();
       },
       "accepted part 1 without an ETag"},
      {"part copy without ETag", Xml(copied + "</CopyPartResult>"),
       [](Core& c) { return c.CopyObjectPart(kBucket, "from", kBucket, "to", "u1", 2, 0, 10, {}).error(); },
       "accepted part 2 without an ETag"},
      {"part copy with an empty ETag", Xml(copied + "<ETag>\"\"</ETag></CopyPartResult>"),
       [](Core& c) { return c.CopyObjectPart(kBucket, "from", kBucket, "to", "u1", 2, 0, 10, {}).error(); },
       "accepted part 2 without an ETag"},
      {"initiation with an empty upload id",
       Xml("<InitiateMultipartUploadResult><Bucket>varlods1</Bucket><Key>obj</Key><UploadId></UploadId>"
           "</InitiateMultipartUploadResult>"),
       [](Core& c) { return c.NewMultipartUpload(kBucket, "obj", PutObjectOptions()).error(); },
       "without an upload id"},
      {"initiation without an upload id",
       Xml("<InitiateMultipartUploadResult><Bucket>varlods1</Bucket></InitiateMultipartUploadResult>"),
       [](Core& c) {
         // Takes the variant with a context, so that both ways of starting an upload are held to
         // the same rule.
         return c.NewMultipartUploadWithContext(context::Background(), kBucket, "obj", PutObjectOptions()).error();
       },
       "without an upload id"},
  };
  // One Core serves all the cases; it works on the fixture's client, so the answers scripted on
  // server_ reach it.
  Core core(client_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Reset();
    server_->Push(c.answer);
    Error err = c.call(core);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(c.want), std::string::npos) << err.Message();
  }
}

TEST_F(AnswerChecksTest, AnUploadWhosePartCameBackWithoutETagIsAbortedNotCompleted) {
  // The answers are queued in the order of the requests the client has to make: the initiation,
  // the part, the abort.
  server_->Push(Xml("<InitiateMultipartUploadResult><Bucket>varlods1</Bucket><Key>obj</Key><UploadId>u9</UploadId>"
                    "</InitiateMultipartUploadResult>"));
  server_->Push(BodyAnswer(""));  // the part, accepted without an ETag
  server_->Push(BodyAnswer("", 204));  // the abort
  // The size of -1 leaves the length open, and even this short body then takes the multipart path,
  // as the first recorded request shows.
  Result<int64_t> n = client_->PutObject(kBucket, "obj", std::make_shared<io::BytesReader>("some bytes"), -1,
                                         PutObjectOptions());
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().Message().find("without an ETag"), std::string::npos) << n.error().Message();
  std::vector<fixtures::RecordedRequest> reqs = server_->Requests();
  // An ASSERT, because the checks below index into the list. The count also rules out a completion
  // sent after the abort.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].method, "DELETE");
  // The id comes from the initiation's answer, so the abort hits the very upload that was started.
  EXPECT_EQ(reqs[2].target, "/varlods1/obj?uploadId=u9");
  EXPECT_EQ(reqs[0].method, "POST");  // the initiation, and no completion after it
  EXPECT_EQ(reqs[1].method, "PUT");
}

// ---- Work that throws inside the client's threads ----

// A transport that throws when `when` holds for a request and passes every
// other request to the fake.
class ThrowingTransport final : public RoundTripper {
 public:
  ThrowingTransport(std::function<bool(const http::Request&)> when, std::shared_ptr<testing::FakeTransport> fake)
      : when_(std::move(when)), fake_(std::move(fake)) {}
  Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req, WireTrace* w) override {
    // Throws before the fake sees the request, so none of its scripted answers is used up. The
    // client is expected to turn bad_alloc into its own "out of memory" text.
    if (when_(req)) throw std::bad_alloc();
    return fake_->RoundTrip(ctx, req, w);
  }

 private:
  // Runs on whichever thread sends the request, the client's own threads included; the predicate
  // used below captures nothing and so shares no state between them.
  std::function<bool(const http::Request&)> when_;
  std::shared_ptr<testing::FakeTransport> fake_;
};

TEST(AnswerThreadTest, AnExceptionInATaskReachesTheCallerAsItsErrorRecord) {
  const std::string file = TestScratchDir("throwing-part").string();
  {
    // ftruncate gives the file its size of 64 * 1048576 = 67108864 bytes without any data being
    // written.
    int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t{64} << 20), 0);  // one part of the parallel upload, sparse
    ::close(fd);
  }
  // Each call does its requests on a thread of the client, where an exception that escaped would
  // end the process. The caller must get it as an ordinary error instead.
  struct Case {
    const char* name;
    std::function<Error(Client&)> call;
  } cases[] = {
      {"v1 listing producer", [](Client& c) { return StreamError(c.ListObjects(kBucket, "", true)); }},
      {"v2 listing producer", [](Client& c) { return StreamError(c.ListObjectsV2(kBucket, "", true)); }},
      {"uploads listing producer", [](Client& c) { return StreamError(c.ListIncompleteUploads(kBucket, "", true)); }},
      {"removal producer", [](Client& c) { return RemovalError(c); }},
      {"notification listener",
       [](Client& c) {
         std::unique_ptr<NotificationListener> l = c.ListenBucketNotification(kBucket, "", "", {});
         NotificationInfo info;
         // Waits with a limit: a listener whose thread died without a report gives "no message"
         // here, which does not match the expected text.
         if (l->NextFor(kGuard, &info) != NotificationListener::Got::kMessage) return Error::New("no message");
         return info.Err;
       }},
      {"parallel upload worker",
       [&file](Client& c) { return c.FPutObject(kBucket, "obj", file, PutObjectOptions()).error(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<testing::FakeTransport>();
    // Only the upload gets as far as this answer. The other cases throw on their first request and
    // leave it unused.
    fake->Push({200, {}, "<InitiateMultipartUploadResult><UploadId>u1</UploadId></InitiateMultipartUploadResult>"});
    fake->SetDefault({204, {}, ""});
    // Every request throws but the initiation and the abort of an upload,
    // which run on the caller's own thread.
    auto throwing = std::make_shared<ThrowingTransport>(
        [](const http::Request& r) {
          // The method alone would not do, since a removal of several objects is a POST too and
          // has to throw; the query tells the two apart.
          const bool initiation = r.method == "POST" && r.url.raw_query == "uploads=";
          return !initiation && r.method != "DELETE";
        },
        fake);
    std::shared_ptr<Client> client = CannedClient(throwing);
    ASSERT_NE(client, nullptr);
    Error err = c.call(*client);
    ASSERT_TRUE(err);
    // The same text is expected from each kind of thread, so the cases differ only in the path by
    // which the error travels back.
    EXPECT_NE(err.Message().find("out of memory in the S3 client"), std::string::npos) << err.Message();
  }
  std::filesystem::remove(file);
}

// A caller's reader that throws while the transport sends its bytes.
class ThrowingReader final : public io::Reader {
 public:
  // Fails on the first read, so not one of the bytes announced to the client is ever delivered.
  io::ReadResult Read(char*, size_t) override { throw std::runtime_error("the caller's disk is gone"); }
};

TEST_F(AnswerChecksTest, AReaderThatThrowsWhileItIsSentFailsTheUpload) {
  // The size of 5 is a promise the reader breaks; the upload must fail with the reader's reason
  // and not succeed with a short body.
  Result<int64_t> n = client_->PutObject(kBucket, "obj", std::make_shared<ThrowingReader>(), 5, PutObjectOptions());
  ASSERT_FALSE(n.ok());
  // Unlike bad_alloc, other exceptions keep their own text: what() follows the client's prefix, so
  // the caller learns the cause.
  EXPECT_NE(n.error().Message().find("the S3 client caught an exception: the caller's disk is gone"),
            std::string::npos)
      << n.error().Message();
}

}  // namespace
}  // namespace dorvu::s3
