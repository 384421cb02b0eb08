/*
 * Tests SectionReader and LimitReader over strings of digits, where each byte names its own
 * offset, so a wrong bound shows in the text. Drain reads to the end and the tests compare what it
 * gathered.
 */
#include "s3client/pkg/io/section.h"

#include <gtest/gtest.h>

namespace dorvu::s3::io {
namespace {

// Appends the bytes before looking at the error, because the last ones may come with the end.
// Another error is recorded as a test failure but still ends the loop.
std::string Drain(Reader& r, size_t chunk) {
  std::string out, buf(chunk, '\0');
  for (;;) {
    ReadResult rr = r.Read(buf.data(), buf.size());
    out.append(buf.data(), rr.n);
    if (rr.err) {
      EXPECT_TRUE(IsEof(rr.err)) << rr.err.Message();
      return out;
    }
  }
}

TEST(SectionReaderTest, ReadsOnlyItsBytesAndRewinds) {
  auto src = std::make_shared<BytesReader>("0123456789");
  // Move the source's own position: the section must not care.
  char skip[7];
  ASSERT_EQ(src->Read(skip, sizeof skip).n, 7u);
  SectionReader s(src, 2, 5);
  EXPECT_EQ(s.Size(), 5);
  // Chunks of 2 do not divide 5, so the last read must be cut to one byte.
  EXPECT_EQ(Drain(s, 2), "23456");
  ASSERT_TRUE(s.Seek(1, Whence::kStart).ok());
  EXPECT_EQ(Drain(s, 64), "3456");
  Result<int64_t> end = s.Seek(0, Whence::kEnd);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 5);
  EXPECT_FALSE(s.Seek(-1, Whence::kStart).ok());
  // The source's position is where the caller left it.
  ReadResult rest = src->Read(skip, sizeof skip);
  EXPECT_EQ(std::string(skip, rest.n), "789");
}

TEST(SectionReaderTest, ReadAtIsRelativeAndShortAtTheEnd) {
  auto src = std::make_shared<BytesReader>("0123456789");
  SectionReader s(src, 4, 4);  // "4567"
  char buf[8];
  ReadResult r = s.ReadAt(buf, 2, 1);
  EXPECT_EQ(std::string(buf, r.n), "56");
  EXPECT_FALSE(r.err);
  r = s.ReadAt(buf, 8, 2);
  EXPECT_EQ(std::string(buf, r.n), "67");
  EXPECT_TRUE(IsEof(r.err));
  EXPECT_TRUE(IsEof(s.ReadAt(buf, 1, 4).err));
}

TEST(SectionReaderTest, ASourceShorterThanTheSectionEndsEarly) {
  auto src = std::make_shared<BytesReader>("0123");
  // The section asks for 10 bytes, but the source has only 2 from offset 2, so the source's own
  // end stops the reading.
  SectionReader s(src, 2, 10);
  EXPECT_EQ(Drain(s, 64), "23");
}

TEST(LimitReaderTest, StopsAtTheLimit) {
  auto src = std::make_shared<BytesReader>("0123456789");
  LimitReader l(src, 4);
  EXPECT_EQ(Drain(l, 3), "0123");
  LimitReader none(src, 0);
  char c;
  EXPECT_TRUE(IsEof(none.Read(&c, 1).err));
}

}  // namespace
}  // namespace dorvu::s3::io
