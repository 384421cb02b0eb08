/*
 * Tests the reading loops and the in-memory reader, using small fake streams to force awkward
 * cases. TrickleReader makes a loop gather its data byte by byte and then ends as the test
 * chooses, while StuckReader never gets anywhere. BytesReader is driven through one sequence of
 * reads and seeks that share a position.
 */
#include "s3client/pkg/io/io.h"

#include <gtest/gtest.h>

namespace dorvu::s3::io {
namespace {

// Hands out at most one byte per call, then a fixed end result.
class TrickleReader final : public Reader {
 public:
  TrickleReader(std::string data, Error end) : data_(std::move(data)), end_(std::move(end)) {}
  ReadResult Read(char* buf, size_t len) override {
    if (pos_ == data_.size()) return {0, end_};
    if (len == 0) return {0, Error()};
    buf[0] = data_[pos_++];
    return {1, Error()};
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  Error end_;
};

// Gives neither bytes nor an error, so a loop that did not count empty reads would never return.
class StuckReader final : public Reader {
 public:
  ReadResult Read(char*, size_t) override { return {0, Error()}; }
};

TEST(IoTest, ReadAll) {
  // 5000 bytes make the buffer in ReadPrefix grow several times: 512, 1024, 2048, 4096, 8192.
  TrickleReader ok(std::string(5000, 'x'), Eof());
  Result<std::string> all = ReadAll(ok);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, std::string(5000, 'x'));

  TrickleReader broken("abc", Error::New("disk gone"));
  Result<std::string> failed = ReadAll(broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "disk gone");

  StuckReader stuck;
  Result<std::string> none = ReadAll(stuck);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().Is(ErrNoProgress()));
}

TEST(IoTest, ReadAllWithinALimitAndPrefixes) {
  // The sizes sit on both sides of the limit: 1000 bytes must pass a limit of 1000 and 1001 must
  // not, and an empty stream must fit a limit of 0.
  struct Case {
    size_t size;
    int64_t limit;
    bool tooLong;
  } cases[] = {{0, 0, false}, {1, 0, true}, {999, 1000, false}, {1000, 1000, false}, {1001, 1000, true},
               {5000, 1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    TrickleReader r(std::string(c.size, 'x'), Eof());
    Result<std::string> all = ReadAll(r, c.limit);
    if (c.tooLong) {
      ASSERT_FALSE(all.ok());
      EXPECT_TRUE(all.error().Is(ErrTooLong()));
    } else {
      ASSERT_TRUE(all.ok()) << all.error().Message();
      EXPECT_EQ(all->size(), c.size);
    }
    // ReadAll has used up the first reader, so the prefix check needs a fresh one.
    TrickleReader again(std::string(c.size, 'x'), Eof());
    Prefix p = ReadPrefix(again, c.limit);
    EXPECT_FALSE(p.err);
    EXPECT_EQ(p.data.size(), std::min<size_t>(c.size, static_cast<size_t>(c.limit)));
    EXPECT_EQ(p.complete, c.size < static_cast<size_t>(c.limit));  // at the limit its end is not seen
  }
  TrickleReader broken("abc", Error::New("disk gone"));
  Prefix p = ReadPrefix(broken, 10);
  EXPECT_EQ(p.data, "abc");  // the bytes before the failure stay
  EXPECT_EQ(p.err.Message(), "disk gone");
}

TEST(IoTest, BytesReaderReadsSeeksAndReadsAt) {
  BytesReader r("hello world");
  char buf[16];
  ReadResult rr = r.Read(buf, 5);
  EXPECT_EQ(std::string(buf, rr.n), "hello");
  EXPECT_TRUE(rr.err.ok());
  EXPECT_EQ(r.Read(buf, 0).n, 0u);

  struct SeekCase {
    int64_t offset;
    Whence whence;
    int64_t want;  // -1: refused
  };
  // The steps run in order on one reader. After "hello" the position is 5, so 1 further gives 6,
  // and 5 back from the end at 11 gives 6 too. A refused seek leaves the position alone, so the
  // reader ends at 20.
  const SeekCase seeks[] = {
      {1, Whence::kCurrent, 6}, {-5, Whence::kEnd, 6}, {0, Whence::kStart, 0},
      {-1, Whence::kStart, -1}, {20, Whence::kStart, 20}, {INT64_MAX, Whence::kCurrent, -1},
  };
  for (const SeekCase& c : seeks) {
    Result<int64_t> pos = r.Seek(c.offset, c.whence);
    if (c.want < 0) {
      EXPECT_FALSE(pos.ok()) << c.offset;
    } else {
      ASSERT_TRUE(pos.ok()) << c.offset;
      EXPECT_EQ(*pos, c.want);
    }
  }
  // Past the end: the end of data, not a failure.
  rr = r.Read(buf, sizeof buf);
  EXPECT_EQ(rr.n, 0u);
  EXPECT_TRUE(IsEof(rr.err));

  rr = r.ReadAt(buf, 5, 6);
  EXPECT_EQ(std::string(buf, rr.n), "world");
  EXPECT_TRUE(rr.err.ok());
  rr = r.ReadAt(buf, 10, 6);
  EXPECT_EQ(std::string(buf, rr.n), "world");
  EXPECT_TRUE(IsEof(rr.err));
  EXPECT_FALSE(r.ReadAt(buf, 1, -1).err.ok());
  EXPECT_FALSE(IsEof(r.ReadAt(buf, 1, -1).err));
}

TEST(IoTest, NopCloserKeepsReading) {
  auto inner = std::make_shared<BytesReader>("abc");
  std::shared_ptr<ReadCloser> rc = NopCloser(inner);
  // Closing first shows that the wrapper still reads from the shared reader afterwards.
  EXPECT_TRUE(rc->Close().ok());
  Result<std::string> all = ReadAll(*rc);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, "abc");
}

}  // namespace
}  // namespace dorvu::s3::io
