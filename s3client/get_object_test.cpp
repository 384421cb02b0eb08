/*
 * Runs an object reader against a scripted server and checks both what the reader returns and
 * which requests it sent. A test pushes answers in the order the requests will come, opens a
 * reader, calls Read, ReadAt, Seek, Stat or Close, and then compares the recorded requests.
 * Opening sends nothing by itself, so the first pushed answer goes to the first operation that
 * needs the server. The reader carries state between calls (position, size, tag, a kept error),
 * and most tests check how one call changes the next.
 */
#include "s3client/get_object.h"

#include <gtest/gtest.h>

#include "s3client/scripted_client_test.h"

namespace dorvu::s3 {
namespace {

using fixtures::RecordedRequest;
using fixtures::ScriptedAnswer;
using namespace testing;

// Each byte is the digit of its own offset, so an expected text shows the range it came from:
// "3456789" is bytes 3 to 9.
constexpr char kTen[] = "0123456789";

// A 206 holding `body` as the bytes from `start` of the ten-byte object.
ScriptedAnswer Ranged(std::string body, int64_t start) {
  return RangeAnswer(std::move(body), start, 10);
}

class ObjectReaderTest : public ScriptedClientTest {
 protected:
  // A failed open is recorded as a test failure and gives nullptr; ASSERT macros cannot be used
  // here, because they need a function that returns void.
  std::shared_ptr<Object> Open(const GetObjectOptions& opts = GetObjectOptions()) {
    Result<std::shared_ptr<Object>> o = client_->GetObject(kBucket, "ten", opts);
    EXPECT_TRUE(o.ok()) << o.error().Message();
    return o.ok() ? *o : nullptr;
  }
  // Returned by value: a list taken earlier does not grow when later calls send more requests, so
  // tests take it after the last call they check.
  std::vector<RecordedRequest> Requests() { return server_->Requests(); }
};

TEST_F(ObjectReaderTest, SeekTable) {
  struct Case {
    int64_t offset;
    int whence;
    // Rows with a refusal leave this at a filler value that is not compared, except that "again"
    // below always expects 2.
    int64_t want;         // the new position, when accepted
    const char* refusal;  // ErrInvalidArgument text; "EOF": the end of data
    // A negative offset from the start or the current position is refused before the size is
    // needed, so 0. The other rows, even the invalid whence 3, ask for the object first.
    size_t heads;         // HEAD requests sent
    bool unknownSize = false;
  } cases[] = {
      {-1, 0, 0, "Negative position not allowed for 0", 0},
      {-1, 1, 0, "Negative position not allowed for 1", 0},
      {-5, 2, 5, nullptr, 1},
      {-11, 2, 0, "Seeking at negative offset not allowed for 2", 1},
      {1, 2, 0, "EOF", 1},
      {0, 2, 10, nullptr, 1},
      {10, 0, 10, nullptr, 1},
      {11, 0, 0, "EOF", 1},
      {4, 1, 4, nullptr, 1},
      {11, 1, 0, "EOF", 1},
      {0, 3, 0, "Invalid whence 3", 1},
      {-1, 2, 0, "Whence END is not supported when the object size is unknown", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence));
    // Starts the row with a new script and record, so that the request count below covers this row
    // alone.
    server_->Reset();
    ScriptedAnswer head = ObjectAnswer(kTen);
    // A chunked answer carries no Content-Length, which leaves the reader without a size to count
    // back from.
    head.chunked = c.unknownSize;
    server_->Push(head);
    auto o = Open();
    ASSERT_NE(o, nullptr);
    Result<int64_t> pos = o->Seek(c.offset, c.whence);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(pos.ok()) << pos.error().Message();
      // From the end, 10 - 5 gives 5, and offset 0 gives 10: standing exactly at the end is
      // accepted, one byte further is the end of data.
      EXPECT_EQ(*pos, c.want);
    } else if (std::string_view(c.refusal) == "EOF") {
      ASSERT_FALSE(pos.ok());
      EXPECT_TRUE(IsEof(pos.error())) << pos.error().Message();
    } else {
      ASSERT_FALSE(pos.ok());
      EXPECT_EQ(ToErrorResponse(pos.error()).Code, "InvalidArgument");
      EXPECT_EQ(ToErrorResponse(pos.error()).Message, c.refusal);
    }
    auto reqs = Requests();
    ASSERT_EQ(reqs.size(), c.heads);
    for (const auto& r : reqs) EXPECT_EQ(r.method, "HEAD");
    // A refused seek leaves the reader usable: a valid seek still works.
    if (c.refusal != nullptr && !c.unknownSize) {
      // An answer in case the reader asks for the object again. The requests were counted above,
      // so it does not matter here whether it is used.
      server_->Push(ObjectAnswer(kTen));
      Result<int64_t> again = o->Seek(2, 0);
      ASSERT_TRUE(again.ok()) << again.error().Message();
      EXPECT_EQ(*again, 2);
    }
  }
}

// The Seek takes the HEAD answer and learns the tag; the Read then sends one open-ended GET that
// is conditional on it, so bytes of a replaced object are not served under the old description.
TEST_F(ObjectReaderTest, ReadAfterSeekAsksForTheTailWithTheTag) {
  server_->Push(ObjectAnswer(kTen));
  server_->Push(Ranged("3456789", 3));
  auto o = Open();
  ASSERT_TRUE(o->Seek(3, 0).ok());
  // Larger than the 7 bytes left after the seek, so one call can reach the end.
  char buf[16];
  io::ReadResult r = o->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.n), "3456789");
  EXPECT_TRUE(IsEof(r.err));  // the bytes and the end in one call
  r = o->Read(buf, sizeof buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(IsEof(r.err));
  auto reqs = Requests();
  ASSERT_EQ(reqs.size(), 2u);  // the second Read sent nothing
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].Header("Range"), "bytes=3-");
  // The tag is held without quotes, as the Stat test shows with e10, and gets them back for the
  // header.
  EXPECT_EQ(reqs[1].Header("If-Match"), "\"e10\"");
}

TEST_F(ObjectReaderTest, StatFirstSendsOneHeadThenATaggedWholeGet) {
  // One answer for the HEAD of the first Stat and one for the GET of the Read. A second Stat that
  // sent a request would take the answer meant for the Read.
  server_->Push(ObjectAnswer(kTen));
  server_->Push(ObjectAnswer(kTen));
  auto o = Open();
  Result<ObjectInfo> info = o->Stat();
  ASSERT_TRUE(info.ok()) << info.error().Message();
  EXPECT_EQ(info->Size, 10);
  EXPECT_EQ(info->ETag, "e10");
  ASSERT_TRUE(o->Stat().ok());  // known now: no second request
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].method, "HEAD");

  // Exactly the object's length: the read fills the buffer, so the end cannot be told from a short
  // count.
  char buf[10];
  io::ReadResult r = o->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.n), kTen);
  EXPECT_TRUE(IsEof(r.err));  // the position reached the size
  auto reqs = Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "GET");
  // The position is 0 and the whole object is wanted, so no range is sent even though the size is
  // known.
  EXPECT_FALSE(reqs[1].HasHeader("Range"));
  EXPECT_EQ(reqs[1].Header("If-Match"), "\"e10\"");
}

TEST_F(ObjectReaderTest, ReadAtAsksForItsRangeAndLeavesThePosition) {
  // The answers are used in this order: ReadAt at 2, the HEAD of Stat, ReadAt at 8, and the plain
  // Read.
  server_->Push(Ranged("2345", 2));
  server_->Push(ObjectAnswer(kTen));
  server_->Push(Ranged("89", 8));
  server_->Push(ObjectAnswer(kTen));
  auto o = Open();
  char buf[16];
  io::ReadResult r = o->ReadAt(buf, 4, 2);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(std::string(buf, r.n), "2345");
  // The ranged answer never becomes the description: Stat asks, with the tag.
  Result<ObjectInfo> info = o->Stat();
  ASSERT_TRUE(info.ok()) << info.error().Message();
  EXPECT_EQ(info->Size, 10);
  r = o->ReadAt(buf, 4, 8);
  EXPECT_EQ(std::string(buf, r.n), "89");
  // Four bytes were asked for at 8 and two exist, so the bytes and the end come together.
  EXPECT_TRUE(IsEof(r.err));
  // At or past the end, or before the start: the end of data, nothing sent.
  EXPECT_TRUE(IsEof(o->ReadAt(buf, 4, 10).err));
  EXPECT_TRUE(IsEof(o->ReadAt(buf, 4, -1).err));
  // The read position is still 0, and this read carries no earlier range.
  r = o->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.n), kTen);
  EXPECT_TRUE(IsEof(r.err));
  // An earlier end of data does not block a ReadAt.
  server_->Push(Ranged("1", 1));
  r = o->ReadAt(buf, 1, 1);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(std::string(buf, r.n), "1");

  auto reqs = Requests();
  // Four scripted answers plus the one pushed later; the two ReadAt calls outside the object add
  // nothing.
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].method, "GET");
  // Both ends are inclusive: 4 bytes from 2 end at 2 + 4 - 1 = 5.
  EXPECT_EQ(reqs[0].Header("Range"), "bytes=2-5");
  // Nothing is known about the object at the first request. Its answer brings the tag that the
  // later requests carry.
  EXPECT_FALSE(reqs[0].HasHeader("If-Match"));
  EXPECT_EQ(reqs[1].method, "HEAD");
  EXPECT_FALSE(reqs[1].HasHeader("Range"));
  EXPECT_EQ(reqs[1].Header("If-Match"), "\"e10\"");
  // 8 + 4 - 1 = 11 is past the last byte, 9. The range is not cut to the known size; the server's
  // answer ends it.
  EXPECT_EQ(reqs[2].Header("Range"), "bytes=8-11");
  EXPECT_EQ(reqs[2].Header("If-Match"), "\"e10\"");
  EXPECT_EQ(reqs[3].method, "GET");
  EXPECT_FALSE(reqs[3].HasHeader("Range"));
  EXPECT_EQ(reqs[3].Header("If-Match"), "\"e10\"");
  EXPECT_EQ(reqs[4].Header("Range"), "bytes=1-1");
}

// A 206 answer with its own Content-Range (none when `contentRange` is
// empty), whatever the body holds.
ScriptedAnswer Partial(std::string body, std::string contentRange) {
  ScriptedAnswer a = ObjectAnswer(std::move(body), "e10", 206);
  if (!contentRange.empty()) a.headers.emplace_back("Content-Range", std::move(contentRange));
  return a;
}

// The reads of the tables below, on a new reader: a Read from the start
// (with the caller's own range in the options, if any), a Read after a
// Seek (which sends its HEAD first), or a ReadAt of 4 bytes.
struct ReadOp {
  // Only the first number tells whether there is a range, since a negative second one is
  // meaningful: {0, -3} is the last three bytes.
  std::pair<int64_t, int64_t> callerRange{-1, -1};  // SetRange on the options; -1: none
  int64_t seek = -1;                                 // >= 0: Seek there first
  int64_t readAt = -1;                               // >= 0: ReadAt of 4 bytes there, else Read
};

// Shared by the two tables below: one sequence of calls, differing only in the operation and the
// GET answer.
class RangedReadTest : public ObjectReaderTest {
 protected:
  // Runs `op` on a new reader with `get` as the answer to its GET; the
  // reader is kept in reader_.
  io::ReadResult Run(const ReadOp& op, const ScriptedAnswer& get, char* buf, size_t len) {
    // Clears what the previous row left, since a row may end before its answers are used.
    server_->Reset();
    GetObjectOptions opts;
    if (op.callerRange.first >= 0) {
      EXPECT_FALSE(opts.SetRange(op.callerRange.first, op.callerRange.second));
    }
    // Must be pushed before the GET answer, because the Seek sends its HEAD first.
    if (op.seek >= 0) server_->Push(ObjectAnswer(kTen));
    server_->Push(get);
    reader_ = Open(opts);
    // Comes back as a read error; the refusal table still fails on it, as the text lacks the
    // prefix that table demands.
    if (reader_ == nullptr) return {0, Error::New("no reader")};
    if (op.seek >= 0) {
      Result<int64_t> pos = reader_->Seek(op.seek, 0);
      if (!pos.ok()) return {0, pos.error()};
    }
    // ReadAt uses a fixed 4 and not len, so buf must hold at least 4 bytes.
    return op.readAt >= 0 ? reader_->ReadAt(buf, 4, op.readAt) : reader_->Read(buf, len);
  }
  // Outlives Run so that a test can call the same reader again after the first result.
  std::shared_ptr<Object> reader_;
};

// A body must match what was asked for, or its bytes would land at wrong offsets. ReadAt at 2 asks
// for bytes 2 to 5: "234567" runs on to 7, and "23" stops at 3 although the object goes on to 9.
// After a Seek the HEAD has given a size of 10, so a total of 12 does not fit. The last 3 of 10
// bytes start at 7, not 4.
TEST_F(RangedReadTest, AnswersThatDoNotFitAreRefusedTable) {
  struct Case {
    const char* name;
    ReadOp op;
    ScriptedAnswer get;
  } cases[] = {
      {"a 206 to a read of the whole object", {}, RangeAnswer("01234", 0, 10)},
      {"a 206 from another start", {.seek = 3}, RangeAnswer("0123456", 0, 10)},
      {"a 206 without Content-Range", {.seek = 3}, Partial("3456789", "")},
      {"a 206 with a Content-Range of another unit", {.seek = 3}, Partial("3456789", "items 3-9/10")},
      {"a 206 past the end asked for", {.readAt = 2}, RangeAnswer("234567", 2, 10)},
      {"a 206 ending early before the object's end", {.readAt = 2}, RangeAnswer("23", 2, 10)},
      {"a 206 whose Content-Length is not its range's", {.readAt = 2}, Partial("234567", "bytes 2-5/10")},
      {"a 206 of an object of another length", {.seek = 3}, RangeAnswer("3456789AB", 3, 12)},
      {"the whole object for a range from past the start", {.seek = 3}, ObjectAnswer(kTen)},
      {"a 206 of another range than the caller's", {.callerRange = {2, 4}}, RangeAnswer("012", 0, 10)},
      {"a 206 of another tail than the caller's last bytes", {.callerRange = {0, -3}}, RangeAnswer("456", 4, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[16];
    io::ReadResult r = Run(c.op, c.get, buf, sizeof buf);
    EXPECT_EQ(r.n, 0u);
    // An end of data here would make a wrong answer look like a short object, so it has to be
    // another error.
    EXPECT_TRUE(r.err && !IsEof(r.err)) << r.err.Message();
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(r.err.Message().rfind("GET varlods1/ten: ", 0), 0u) << r.err.Message();
    // The reader keeps the error.
    if (reader_ != nullptr) {
      EXPECT_EQ(reader_->Read(buf, sizeof buf).err.Message(), r.err.Message());
    }
  }
}

// The accepted counterparts of the table above. ReadAt at 8 asks for 8 to 11 and may end at 9, the
// object's last byte. A total given as * leaves nothing to compare. A whole object fits a ReadAt
// from 0, which takes just its first 4 bytes.
TEST_F(RangedReadTest, AnswersThatFitAreReadTable) {
  struct Case {
    const char* name;
    ReadOp op;
    ScriptedAnswer get;
    const char* want;
  } cases[] = {
      {"a tail from a position", {.seek = 3}, RangeAnswer("3456789", 3, 10), "3456789"},
      {"a tail of an object whose length the answer does not give", {.seek = 3}, Partial("3456789", "bytes 3-9/*"),
       "3456789"},
      {"a range ended early at the object's end", {.readAt = 8}, RangeAnswer("89", 8, 10), "89"},
      {"the caller's last bytes", {.callerRange = {0, -3}}, RangeAnswer("789", 7, 10), "789"},
      {"the whole object for a ReadAt from the start", {.readAt = 0}, ObjectAnswer(kTen), "0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[16];
    io::ReadResult r = Run(c.op, c.get, buf, sizeof buf);
    // Both outcomes are allowed, as some rows reach the end of the object and the ReadAt from the
    // start stops before it.
    EXPECT_TRUE(!r.err || IsEof(r.err)) << r.err.Message();
    EXPECT_EQ(std::string(buf, r.n), c.want);
  }
}

// With no size known the reader cannot refuse offset 50 by itself, so it has to ask; the 416
// answer is then turned into the end of data and is not kept as an error.
TEST_F(ObjectReaderTest, FirstReadAtPastTheEndOfAnUnknownSizeIsTheEnd) {
  server_->Push(ErrorAnswer(416, "InvalidRange"));
  server_->Push(ObjectAnswer(kTen));
  auto o = Open();
  char buf[4];
  io::ReadResult r = o->ReadAt(buf, sizeof buf, 50);
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(IsEof(r.err)) << r.err.Message();
  r = o->Read(buf, sizeof buf);  // still usable
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(std::string(buf, r.n), "0123");
}

// The first Close succeeds; the second gives the error that the other operations return too, and
// none of them reaches the server.
TEST_F(ObjectReaderTest, CloseTwiceAndEveryOperationAfterIt) {
  auto o = Open();
  EXPECT_FALSE(o->Close());
  Error closed = o->Close();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed.Message(), "Object is already closed. Bad file descriptor.");
  char buf[4];
  EXPECT_EQ(o->Read(buf, 4).err.Message(), closed.Message());
  EXPECT_EQ(o->ReadAt(buf, 4, 0).err.Message(), closed.Message());
  EXPECT_EQ(o->Seek(0, 0).error().Message(), closed.Message());
  EXPECT_EQ(o->Stat().error().Message(), closed.Message());
  EXPECT_TRUE(Requests().empty());
}

// Only the first Read sends a request. Its error is kept and returned by the calls after it, while
// Close still succeeds.
TEST_F(ObjectReaderTest, AMissingObjectFailsEveryLaterOperationWithTheSameError) {
  server_->Push(ErrorAnswer(404, "NoSuchKey"));
  auto o = Open();
  char buf[4];
  io::ReadResult r = o->Read(buf, sizeof buf);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(ToErrorResponse(r.err).Code, "NoSuchKey");
  EXPECT_EQ(ToErrorResponse(o->Read(buf, 4).err).Code, "NoSuchKey");
  EXPECT_EQ(ToErrorResponse(o->ReadAt(buf, 4, 1).err).Code, "NoSuchKey");
  EXPECT_EQ(ToErrorResponse(o->Seek(1, 0).error()).Code, "NoSuchKey");
  EXPECT_EQ(ToErrorResponse(o->Stat().error()).Code, "NoSuchKey");
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_FALSE(o->Close());
}

TEST_F(ObjectReaderTest, ABodyCutShortIsAnErrorNeverTheEnd) {
  ScriptedAnswer cut = ObjectAnswer(kTen);
  // The connection delivers 4 of the 10 announced bytes. Reported as the end, this would pass for
  // a complete 4-byte object.
  cut.cut_after = 4;
  server_->Push(cut);
  auto o = Open();
  char buf[16];
  std::string got;
  Error err;
  while (!err) {
    io::ReadResult r = o->Read(buf, sizeof buf);
    // The bytes are taken before the error is looked at, because one call can return both.
    got.append(buf, r.n);
    err = r.err;
  }
  EXPECT_FALSE(IsEof(err)) << "a cut body read as the end of data";
  EXPECT_EQ(got, "0123");
  // The failure must also not turn into an end of data on a later call.
  EXPECT_FALSE(IsEof(o->Read(buf, sizeof buf).err));
}

TEST_F(ObjectReaderTest, ACallersRangeAppliesToTheFirstReadOnly) {
  GetObjectOptions opts;
  ASSERT_FALSE(opts.SetRange(2, 4));
  server_->Push(Ranged("234", 2));
  auto o = Open(opts);
  char buf[8];
  io::ReadResult r = o->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.n), "234");
  // The end of the asked range, byte 4, is the end of data for this reader, although the object
  // goes on to byte 9.
  EXPECT_TRUE(IsEof(r.err));
  EXPECT_EQ(Requests()[0].Header("Range"), "bytes=2-4");
  // The caller's options are its own: nothing was added to them.
  EXPECT_EQ(opts.Header().size(), 1u);
}

TEST_F(ObjectReaderTest, DroppingAnOpenReaderReleasesIt) {
  // 1 MiB against a read of one byte, so the body is still unfinished when the reader goes away.
  ScriptedAnswer big = ObjectAnswer(std::string(1 << 20, 'x'));
  server_->Push(big);
  server_->Push(ObjectAnswer(kTen));
  {
    // The test's only reference; leaving the block drops the reader without a Close.
    auto o = Open();
    char c;
    ASSERT_EQ(o->Read(&c, 1).n, 1u);
  }
  // The client goes on working after the reader went away mid-body.
  Result<ObjectInfo> info = client_->StatObject(kBucket, "ten", StatObjectOptions());
  EXPECT_TRUE(info.ok()) << info.error().Message();
}

}  // namespace
}  // namespace dorvu::s3
