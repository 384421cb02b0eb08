#include "s3client/pkg/s3signer/streaming_signature_v4.h"

#include <algorithm>
#include <cstring>

#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/s3signer/request_signature_v4.h"

namespace dorvu::s3::s3signer {
namespace {

constexpr int64_t kChunkSigConstLen = 17;  // ";chunk-signature="
constexpr int64_t kSignatureStrLen = 64;   // hex HMAC-SHA256
constexpr int64_t kCrlfLen = 2;

std::string LowerHex(int64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (v <= 0) return "0";
  std::string out;
  for (; v > 0; v >>= 4) out.push_back(kDigits[v & 15]);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string buildChunkStringToSign(TimePoint t, std::string_view region, std::string_view prev_signature,
                                   std::string_view chunk_data) {
  std::string out(kStreamingPayloadHdr);
  out += '\n';
  out += Timestamp(t);
  out += '\n';
  out += getScope(region, t);
  out += '\n';
  out += prev_signature;
  out += '\n';
  out += kEmptySHA256;
  out += '\n';
  out += digest::Sha256Hex(chunk_data);
  return out;
}

std::string buildChunkSignature(std::string_view chunk_data, TimePoint t, std::string_view region,
                                std::string_view prev_signature, std::string_view signing_key) {
  return getSignature(signing_key, buildChunkStringToSign(t, region, prev_signature, chunk_data));
}

void buildChunkHeader(std::string& out, int64_t chunk_len, std::string_view signature) {
  out += LowerHex(chunk_len);
  out += ";chunk-signature=";
  out += signature;
  out += "\r\n";
}

}  // namespace

int64_t getSignedChunkLength(int64_t chunk_data_size) {
  return static_cast<int64_t>(LowerHex(chunk_data_size).size()) + kChunkSigConstLen + kSignatureStrLen +
         kCrlfLen + chunk_data_size + kCrlfLen;
}

int64_t getStreamLength(int64_t data_len) {
  if (data_len < 0) return 0;
  int64_t chunks = data_len / payloadChunkSize;
  int64_t rest = data_len % payloadChunkSize;
  int64_t len = chunks * getSignedChunkLength(payloadChunkSize);
  if (rest > 0) len += getSignedChunkLength(rest);
  return len + getSignedChunkLength(0);
}

StreamingReader::StreamingReader(std::string access_key, std::string_view secret_key, std::string region,
                                 int64_t data_len, TimePoint req_time, std::shared_ptr<io::ReadCloser> source)
    : access_key_id_(std::move(access_key)),
      signing_key_(getSigningKey(secret_key, region, req_time)),
      region_(std::move(region)),
      content_len_(data_len),
      base_read_closer_(std::move(source)),
      chunk_buf_(static_cast<size_t>(payloadChunkSize)),
      req_time_(req_time),
      total_chunks_(data_len / payloadChunkSize + (data_len % payloadChunkSize != 0 ? 1 : 0) + 1),
      last_chunk_size_(data_len % payloadChunkSize) {}

void StreamingReader::setSeedSignature(http::Request& req) {
  std::string canonical = getCanonicalRequest(req, kIgnoredStreamingHeaders);
  seed_signature_ = getSignature(signing_key_, getStringToSignV4(req_time_, region_, canonical));
  prev_signature_ = seed_signature_;
}

void StreamingReader::setStreamingAuthHeader(http::Request& req) const {
  std::string auth(kSignV4Algorithm);
  auth += " Credential=" + GetCredential(access_key_id_, region_, req_time_);
  auth += ",SignedHeaders=" + getSignedHeaders(req, kIgnoredStreamingHeaders);
  auth += ",Signature=" + seed_signature_;
  req.header.Set("Authorization", std::move(auth));
}

void StreamingReader::signChunk(size_t chunk_len) {
  std::string_view data(chunk_buf_.data(), chunk_len);
  std::string signature = buildChunkSignature(data, req_time_, region_, prev_signature_, signing_key_);
  prev_signature_ = signature;
  // Drop what was handed out before appending, so the buffer never holds
  // more than the latest chunk and its unread rest.
  buf_.erase(0, buf_pos_);
  buf_pos_ = 0;
  buildChunkHeader(buf_, static_cast<int64_t>(chunk_len), signature);
  buf_.append(data);
  buf_ += "\r\n";
  chunk_buf_len_ = 0;
  ++chunk_num_;
}

Error StreamingReader::collectChunk() {
  chunk_buf_len_ = 0;
  int empty_reads = 0;
  for (;;) {
    io::ReadResult rr =
        base_read_closer_->Read(chunk_buf_.data() + chunk_buf_len_, chunk_buf_.size() - chunk_buf_len_);
    size_t n = std::min(rr.n, chunk_buf_.size() - chunk_buf_len_);
    if (n > 0) {
      empty_reads = 0;
      chunk_buf_len_ += n;
      bytes_read_ += static_cast<int64_t>(n);
      bool full = chunk_buf_len_ == chunk_buf_.size();
      bool last = chunk_num_ == total_chunks_ - 1 && static_cast<int64_t>(chunk_buf_len_) == last_chunk_size_;
      if (full || last) {
        signChunk(chunk_buf_len_);
        return Error();
      }
    }
    if (rr.err) {
      if (!IsEof(rr.err)) return rr.err;
      done_ = true;
      if (bytes_read_ != content_len_) return io::ErrUnexpectedEof();
      signChunk(0);
      return Error();
    }
    if (n == 0 && ++empty_reads >= io::kMaxEmptyReads) return io::ErrNoProgress();
  }
}

io::ReadResult StreamingReader::Read(char* buf, size_t len) {
  if (err_) return {0, err_};
  if (!done_ && buf_.size() - buf_pos_ < len) {
    if (Error e = collectChunk()) {
      err_ = e;
      return {0, e};
    }
  }
  size_t avail = buf_.size() - buf_pos_;
  if (avail == 0) return {0, len == 0 ? Error() : Eof()};
  size_t n = std::min(len, avail);
  std::memcpy(buf, buf_.data() + buf_pos_, n);
  buf_pos_ += n;
  if (buf_pos_ == buf_.size()) {
    buf_.clear();
    buf_pos_ = 0;
  }
  return {n, Error()};
}

Error StreamingReader::Close() { return base_read_closer_->Close(); }

http::Request& StreamingSignV4(http::Request& req, std::string_view access_key, std::string_view secret_key,
                               std::string_view session_token, std::string_view region, int64_t data_len,
                               TimePoint req_time) {
  // prepareStreamingRequest
  req.header.Set("X-Amz-Content-Sha256", std::string(kStreamingSignAlgorithm));
  if (!session_token.empty()) req.header.Set("X-Amz-Security-Token", std::string(session_token));
  req.header.Set("X-Amz-Date", Timestamp(req_time));
  req.content_length = getStreamLength(data_len);
  req.header.Set("x-amz-decoded-content-length", std::to_string(data_len));
  std::shared_ptr<io::ReadCloser> source = req.body;
  if (source == nullptr) source = std::make_shared<io::BytesReader>(std::string());

  auto reader = std::make_shared<StreamingReader>(std::string(access_key), secret_key, std::string(region), data_len,
                                                  req_time, std::move(source));
  reader->setSeedSignature(req);
  reader->setStreamingAuthHeader(req);
  req.body = std::move(reader);
  return req;
}

}  // namespace dorvu::s3::s3signer
