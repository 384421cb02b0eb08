/*
 * Exercises the S3 client's helpers one group at a time: decoding XML into a string or a record,
 * releasing a response body, copying and classifying headers, and wrapping a reader so that a hook
 * learns of progress. The tests share no state, as each builds its own in-memory readers. The
 * small body and reader classes record what was done to them or leave out a capability, which lets
 * a test check effects that a helper's return value doesn't show.
 */
#include "s3client/utils.h"

#include <gtest/gtest.h>

#include <atomic>

#include "s3client/hook_reader.h"

namespace dorvu::s3 {
namespace {

// What xmlDecoder asks of a record type: XMLRootName is compared with the document's root element,
// and UnmarshalXML then fills the fields from that root.
struct Owner {
  static constexpr std::string_view XMLRootName = "Owner";
  std::string ID, DisplayName;
  Error UnmarshalXML(const pugi::xml_node& root) {
    ID = xmlChildText(root, "ID");
    DisplayName = xmlChildText(root, "DisplayName");
    return Error();
  }
};

TEST(XmlDecoderTest, TextsRecordsAndFailures) {
  struct TextCase {
    std::string body, want;
    bool ok;
  };
  // An element that is present but empty decodes to "" with success, while input with no element
  // at all is an error. The third row shows that only an element's own text counts: the x and y
  // around <B> are joined and "nested" is left out.
  const TextCase texts[] = {
      {"<LocationConstraint>eu-west-1</LocationConstraint>", "eu-west-1", true},
      {"<?xml version=\"1.0\"?>\n<LocationConstraint xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"/>", "", true},
      {"<A>x<B>nested</B>y</A>", "xy", true},
      {"<A>unclosed", "", false},
      {"", "", false},
  };
  for (const TextCase& c : texts) {
    io::BytesReader r(c.body);
    std::string v;
    Error e = xmlDecoder(r, v);
    EXPECT_EQ(e.ok(), c.ok) << c.body;
    // The value is compared on success only, so the table says nothing about what a failed
    // decoding leaves in v.
    if (c.ok) {
      EXPECT_EQ(v, c.want);
    }
  }
  io::BytesReader good("<Owner><ID>42</ID><DisplayName>varlo</DisplayName></Owner>");
  Owner o;
  ASSERT_TRUE(xmlDecoder(good, o).ok());
  EXPECT_EQ(o.ID, "42");
  EXPECT_EQ(o.DisplayName, "varlo");
  io::BytesReader wrong("<Other><ID>1</ID></Other>");
  Error e = xmlDecoder(wrong, o);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "expected element type <Owner> but have <Other>");
}

// A body that counts how much of it was read and whether it was closed.
class CountingBody final : public io::ReadCloser {
 public:
  explicit CountingBody(std::string data) : r_(std::move(data)) {}
  io::ReadResult Read(char* buf, size_t len) override {
    io::ReadResult rr = r_.Read(buf, len);
    // Counts the bytes delivered, not the buffer size asked for, so the total doesn't depend on
    // how the drain sizes its reads.
    read += rr.n;
    return rr;
  }
  Error Close() override {
    closed = true;
    return Error();
  }
  size_t read = 0;
  bool closed = false;

 private:
  io::BytesReader r_;
};

TEST(CloseResponseTest, DrainsThenCloses) {
  // A short body is read to its end; of a long one no more than the bound.
  struct Row {
    size_t size;
    size_t want_read;
  };
  for (const Row& row : {Row{1000, 1000}, Row{kReleaseDrainBytes, kReleaseDrainBytes},
                         Row{100000, kReleaseDrainBytes}}) {
    SCOPED_TRACE(row.size);
    // The test keeps its own reference, because closeResponse empties resp.body and the counters
    // are read afterwards.
    auto body = std::make_shared<CountingBody>(std::string(row.size, 'x'));
    http::Response resp;
    resp.body = body;
    closeResponse(resp);
    EXPECT_EQ(body->read, row.want_read);
    EXPECT_TRUE(body->closed);
    EXPECT_EQ(resp.body, nullptr);
    closeResponse(resp);  // no body: nothing happens
  }
}

TEST(HeaderHelpersTest, Tests) {
  http::Header h;
  h.Set("Content-Type", "text/plain");
  h.Set("X-Amz-Meta-Owner", "varlo");
  h.Add("X-Amz-Meta-Owner", "second");
  http::Header c = cloneHeader(h);
  EXPECT_EQ(c, h);
  // Names to drop match in any letter case, and one that isn't in the header ("x-none") changes
  // nothing. The source header is checked below to be intact.
  http::Header f = filterHeader(h, {"content-type", "x-none"});
  EXPECT_FALSE(f.Has("Content-Type"));
  EXPECT_EQ(f.Values("X-Amz-Meta-Owner")->size(), 2u);
  EXPECT_TRUE(h.Has("Content-Type"));

  // Letter case is ignored but the whole name must match: the shorter "x-amz-storage" is refused.
  EXPECT_TRUE(isStorageClassHeader("x-amz-storage-CLASS"));
  EXPECT_FALSE(isStorageClassHeader("x-amz-storage"));
  EXPECT_TRUE(isStandardHeader("Content-Disposition"));
  EXPECT_TRUE(isStandardHeader("X-Amz-Website-Redirect-Location"));
  EXPECT_FALSE(isStandardHeader("Content-Length"));
  EXPECT_TRUE(isSSEHeader("X-Amz-Server-Side-Encryption-Customer-Key-Md5"));
  EXPECT_FALSE(isSSEHeader("X-Amz-Server-Side-Encryption-Other"));
  for (const char* k : {"X-Amz-Meta-A", "x-amz-grant-read", "X-Amz-Acl", "x-amz-server-side-encryption"}) {
    EXPECT_TRUE(isAmzHeader(k)) << k;
  }
  EXPECT_FALSE(isAmzHeader("X-Amz-Date"));
  EXPECT_EQ(sum256Hex(""), emptySHA256Hex);
  EXPECT_EQ(sumMD5Base64(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

class CountingHook final : public io::Reader {
 public:
  // Takes the byte count from len and leaves the buffer alone, since a hook is told about progress
  // and supplies no data.
  io::ReadResult Read(char*, size_t len) override {
    total += len;
    return {len, Error()};
  }
  std::atomic<size_t> total{0};
};

// Implements Reader without Seeker, for the case where the wrapped source can't be rewound.
class PlainReader final : public io::Reader {
 public:
  io::ReadResult Read(char*, size_t) override { return {0, Eof()}; }
};

TEST(HookReaderTest, ProgressSeekAndEnd) {
  auto hook = std::make_shared<CountingHook>();
  auto src = std::make_shared<io::BytesReader>("hello world");
  std::shared_ptr<io::Reader> r = newHook(src, hook);
  EXPECT_EQ(newHook(src, nullptr), src);
  // Eight bytes split the 11-byte text into reads of 8 and 3 before the end. The hook's total of
  // 11 shows that it is told the bytes really read, not the buffer size.
  char buf[8];
  io::ReadResult a = r->Read(buf, sizeof buf);
  EXPECT_EQ(a.n, 8u);
  io::ReadResult b = r->Read(buf, sizeof buf);
  EXPECT_EQ(b.n, 3u);
  io::ReadResult end = r->Read(buf, sizeof buf);
  EXPECT_TRUE(IsEof(end.err));
  EXPECT_EQ(hook->total.load(), 11u);
  EXPECT_TRUE(isSeekableBody(*r));
  auto* s = dynamic_cast<io::Seeker*>(r.get());
  ASSERT_NE(s, nullptr);
  Result<int64_t> pos = s->Seek(0, io::Whence::kStart);
  ASSERT_TRUE(pos.ok());
  EXPECT_EQ(*pos, 0);

  std::shared_ptr<io::Reader> plain = newHook(std::make_shared<PlainReader>(), hook);
  EXPECT_FALSE(isSeekableBody(*plain));
  // The wrapper offers the Seeker interface even over a source that lacks it, so a successful cast
  // proves nothing. isSeekableBody gives the answer, and Seek itself reports an error.
  EXPECT_FALSE(dynamic_cast<io::Seeker*>(plain.get())->Seek(0, io::Whence::kStart).ok());
}

}  // namespace
}  // namespace dorvu::s3
