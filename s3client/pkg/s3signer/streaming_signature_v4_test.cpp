#include "s3client/pkg/s3signer/streaming_signature_v4.h"

#include <gtest/gtest.h>

#include "s3client/pkg/s3signer/signer_test_util.h"

namespace dorvu::s3::s3signer {
namespace {

using testing::kAccessKey;
using testing::kExampleTime;
using testing::kSecretKey;
using testing::MakeRequest;

const TimePoint kTime{std::chrono::seconds(kExampleTime)};

// A source that hands out one byte per call, then `end`.
class OneByteSource final : public io::ReadCloser {
 public:
  explicit OneByteSource(std::string data, Error end = Eof(), Error close_err = Error())
      : data_(std::move(data)), end_(std::move(end)), close_err_(std::move(close_err)) {}
  io::ReadResult Read(char* buf, size_t len) override {
    if (pos_ == data_.size()) return {0, end_};
    if (len == 0) return {0, Error()};
    buf[0] = data_[pos_++];
    return {1, Error()};
  }
  Error Close() override { return close_err_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  Error end_;
  Error close_err_;
};

// Everything the body hands out when read `step` bytes at a time.
Result<std::string> ReadBody(io::Reader& r, size_t step) {
  std::string out;
  std::string buf(step, '\0');
  for (;;) {
    io::ReadResult rr = r.Read(buf.data(), step);
    out.append(buf.data(), rr.n);
    if (IsEof(rr.err)) return out;
    if (rr.err) return rr.err;
  }
}

// The data sizes of the chunks of a framed body.
std::vector<int64_t> ChunkSizes(const std::string& body) {
  std::vector<int64_t> sizes;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t semi = body.find(';', pos);
    if (semi == std::string::npos) break;
    int64_t size = std::stoll(body.substr(pos, semi - pos), nullptr, 16);
    sizes.push_back(size);
    pos = body.find("\r\n", semi) + 2 + static_cast<size_t>(size) + 2;
  }
  return sizes;
}

http::Request StreamRequest(std::shared_ptr<io::ReadCloser> body, int64_t data_len, std::string token = "") {
  http::Request req = MakeRequest("PUT", "https://s3.amazonaws.com/examplebucket/chunkObject.txt");
  req.body = std::move(body);
  StreamingSignV4(req, kAccessKey, kSecretKey, token, "us-east-1", data_len, kTime);
  return req;
}

TEST(StreamingSignV4Test, PublishedChunkedUpload) {
  const std::string data(66560, 'a');
  http::Request req = MakeRequest("PUT", "https://s3.amazonaws.com/examplebucket/chunkObject.txt");
  req.header.Set("Content-Encoding", "aws-chunked");
  req.header.Set("Content-Length", "66824");
  req.header.Set("X-Amz-Storage-Class", "REDUCED_REDUNDANCY");
  req.body = std::make_shared<OneByteSource>(data);
  StreamingSignV4(req, kAccessKey, kSecretKey, "", "us-east-1", 66560, kTime);

  const std::string seed = "4f232c4386841ef735655705268965c44a0e4690baa4adea153f7db9fa80a0a9";
  EXPECT_EQ(req.header.Get("Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
            "SignedHeaders=content-encoding;content-length;host;x-amz-content-sha256;x-amz-date;"
            "x-amz-decoded-content-length;x-amz-storage-class,Signature=" + seed);
  EXPECT_EQ(req.header.Get("X-Amz-Content-Sha256"), "STREAMING-AWS4-HMAC-SHA256-PAYLOAD");
  EXPECT_EQ(req.header.Get("X-Amz-Date"), "20130524T000000Z");
  EXPECT_EQ(req.header.Get("X-Amz-Decoded-Content-Length"), "66560");
  EXPECT_EQ(req.content_length, 66824);

  const std::string want = "10000;chunk-signature=ad80c730a21e5b8d04586a2213dd63b9a0e99e0e2307b0ade35a65485a288648\r\n" +
                           std::string(65536, 'a') + "\r\n" +
                           "400;chunk-signature=0055627c9e194cb4542bae2aa5492e3c1575bbb81b612b7d234b86a503ef5497\r\n" +
                           std::string(1024, 'a') + "\r\n" +
                           "0;chunk-signature=b6c6ea8a5354eaf15b3cb7646744f4275b71ea724fed81ceb9323e279d449df9\r\n\r\n";
  ASSERT_EQ(want.size(), 66824u);
  Result<std::string> body = ReadBody(*req.body, 1);
  ASSERT_TRUE(body.ok()) << body.error().Message();
  EXPECT_TRUE(*body == want);  // not EXPECT_EQ: a mismatch would print 66 KB
  EXPECT_EQ(body->size(), want.size());
}

TEST(StreamingSignV4Test, DeclaredLengthIsTheFramedLength) {
  struct Case {
    int64_t data_len, declared;
    std::vector<int64_t> chunks;
  };
  // An empty body still carries the final chunk, so it declares its 86 bytes.
  const Case cases[] = {
      {0, 86, {0}},
      {1, 173, {1, 0}},
      {65535, 65710, {65535, 0}},
      {65536, 65712, {65536, 0}},
      {65537, 65799, {65536, 1, 0}},
      {100000, 100265, {65536, 34464, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getStreamLength(c.data_len), c.declared) << c.data_len;
    for (size_t step : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
      http::Request req =
          StreamRequest(std::make_shared<io::BytesReader>(std::string(static_cast<size_t>(c.data_len), 'x')),
                        c.data_len);
      EXPECT_EQ(req.content_length, c.declared) << c.data_len;
      Result<std::string> body = ReadBody(*req.body, step);
      ASSERT_TRUE(body.ok()) << c.data_len << ": " << body.error().Message();
      EXPECT_EQ(static_cast<int64_t>(body->size()), c.declared) << c.data_len << " step " << step;
      EXPECT_EQ(ChunkSizes(*body), c.chunks) << c.data_len;
    }
  }
  EXPECT_EQ(getStreamLength(-1), 0);
}

TEST(StreamingSignV4Test, NoBodyStreamsTheFinalChunk) {
  http::Request req = StreamRequest(nullptr, 0);
  ASSERT_NE(req.body, nullptr);
  Result<std::string> body = ReadBody(*req.body, 512);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->size(), 86u);
  EXPECT_EQ(body->substr(0, 18), "0;chunk-signature=");
  EXPECT_EQ(body->substr(82), "\r\n\r\n");
}

TEST(StreamingSignV4Test, SourceOfTheWrongLength) {
  struct Case {
    size_t have;
    int64_t declared;
  };
  const Case cases[] = {{10, 11}, {0, 1}, {65536, 70000}, {12, 11}, {70000, 65536}};
  for (const Case& c : cases) {
    http::Request req = StreamRequest(std::make_shared<OneByteSource>(std::string(c.have, 'z')), c.declared);
    Result<std::string> body = ReadBody(*req.body, 1 << 20);
    ASSERT_FALSE(body.ok()) << c.have << " vs " << c.declared;
    EXPECT_TRUE(body.error().Is(io::ErrUnexpectedEof())) << body.error().Message();
    // The failure stays: a caller that reads on does not see a clean end.
    char b[8];
    EXPECT_TRUE(req.body->Read(b, sizeof b).err.Is(io::ErrUnexpectedEof()));
  }
}

TEST(StreamingSignV4Test, SourceErrorsPassThrough) {
  const Error broken = Error::New("disk gone");
  const Error close_err = Error::New("close failed");
  http::Request req = StreamRequest(std::make_shared<OneByteSource>("abc", broken, close_err), 10);
  Result<std::string> body = ReadBody(*req.body, 64);
  ASSERT_FALSE(body.ok());
  EXPECT_TRUE(body.error().Is(broken));
  EXPECT_TRUE(req.body->Close().Is(close_err));
}

TEST(StreamingSignV4Test, SessionTokenIsSigned) {
  http::Request req = StreamRequest(std::make_shared<io::BytesReader>("abc"), 3, "TOKEN");
  EXPECT_EQ(req.header.Get("X-Amz-Security-Token"), "TOKEN");
  const std::string auth = req.header.Get("Authorization");
  EXPECT_NE(auth.find("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-decoded-content-length;"
                      "x-amz-security-token,Signature="),
            std::string::npos)
      << auth;
}

}  // namespace
}  // namespace dorvu::s3::s3signer
