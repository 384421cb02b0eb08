// Signature Version 4 with a chunk-signed body: StreamingSignV4 prepares the
// request (headers, declared length, seed signature) and replaces its body by
// a StreamingReader, which reads the old body 64 KiB at a time and hands out
// each chunk framed with its own signature, then the final empty chunk.
//
// A StreamingReader belongs to its one request and is read by one thread. It
// holds at most one chunk of data and the framed output of the latest chunk.
// A streamed body cannot be rewound: a retried request is signed again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "s3client/pkg/http/header.h"
#include "s3client/pkg/io/io.h"
#include "s3client/pkg/s3signer/clock.h"

namespace dorvu::s3::s3signer {

inline constexpr std::string_view kStreamingSignAlgorithm = "STREAMING-AWS4-HMAC-SHA256-PAYLOAD";
inline constexpr std::string_view kStreamingPayloadHdr = "AWS4-HMAC-SHA256-PAYLOAD";
// Data bytes per signed chunk.
inline constexpr int64_t payloadChunkSize = 64 * 1024;

// Bytes of one framed chunk carrying `chunk_data_size` data bytes: its size
// in hex, ";chunk-signature=", the signature, two line ends and the data.
int64_t getSignedChunkLength(int64_t chunk_data_size);
// Bytes of the whole framed body for `data_len` data bytes, the final empty
// chunk included (so an empty body declares the final chunk's 86 bytes); 0 for
// a negative (unknown) length.
int64_t getStreamLength(int64_t data_len);

class StreamingReader final : public io::ReadCloser {
 public:
  StreamingReader(std::string access_key, std::string_view secret_key, std::string region, int64_t data_len,
                  TimePoint req_time, std::shared_ptr<io::ReadCloser> source);

  // Hands out framed bytes. Fails with io::ErrUnexpectedEof() when the source
  // ends before or after `data_len` bytes; other errors of the source are
  // passed on unchanged. Eof() once everything has been handed out.
  io::ReadResult Read(char* buf, size_t len) override;
  // Closes the source and answers its error.
  Error Close() override;

  const std::string& seedSignature() const { return seed_signature_; }

 private:
  friend http::Request& StreamingSignV4(http::Request&, std::string_view, std::string_view, std::string_view,
                                        std::string_view, int64_t, TimePoint);

  void setSeedSignature(http::Request& req);
  void setStreamingAuthHeader(http::Request& req) const;
  void signChunk(size_t chunk_len);
  // Reads the next chunk from the source and signs it (or the final chunk).
  Error collectChunk();

  std::string access_key_id_;
  std::string signing_key_;  // of the secret, the region and the request's date: the same for every chunk
  std::string region_;
  std::string prev_signature_;
  std::string seed_signature_;
  int64_t content_len_;
  std::shared_ptr<io::ReadCloser> base_read_closer_;
  int64_t bytes_read_ = 0;
  std::string buf_;      // framed output not yet handed out, from buf_pos_
  size_t buf_pos_ = 0;
  std::vector<char> chunk_buf_;
  size_t chunk_buf_len_ = 0;
  bool done_ = false;
  Error err_;  // a failure of the stream, answered again by every later Read
  TimePoint req_time_;
  int64_t chunk_num_ = 1;
  int64_t total_chunks_;
  int64_t last_chunk_size_;
};

// Prepares the request for a chunk-signed body of `data_len` data bytes signed
// at `req_time`: X-Amz-Content-Sha256, X-Amz-Date, X-Amz-Security-Token (with
// a token), X-Amz-Decoded-Content-Length, the declared content length and the
// Authorization header with the seed signature; the body becomes a
// StreamingReader over the old body (an empty one when there was none).
http::Request& StreamingSignV4(http::Request& req, std::string_view access_key, std::string_view secret_key,
                               std::string_view session_token, std::string_view region, int64_t data_len,
                               TimePoint req_time);

}  // namespace dorvu::s3::s3signer
