// Selection queries: the request document (SelectObjectOptions), the
// event-stream decoder of the answer, and SelectResults, the reader that
// hands the selected records to the caller as one byte stream.
//
// The decoder is pulled by the caller's reads: no task, no pipe. A message
// is read whole (its lengths checked first, so nothing absurd is allocated)
// and its CRC-32 checked before any of its record bytes reach the caller.
// A SelectResults belongs to one thread at a time; records are plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "common/error.h"
#include "s3client/pkg/encrypt/server_side.h"
#include "s3client/pkg/http/header.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

struct CSVInputOptions {
  std::string FileHeaderInfo, RecordDelimiter, FieldDelimiter, QuoteCharacter, QuoteEscapeCharacter, Comments;
};
struct JSONInputOptions {
  std::string Type;
};
struct ParquetInputOptions {};

struct SelectObjectInputSerialization {
  std::string CompressionType;
  std::optional<ParquetInputOptions> Parquet;
  std::optional<CSVInputOptions> CSV;
  std::optional<JSONInputOptions> JSON;
};

struct CSVOutputOptions {
  std::string QuoteFields, RecordDelimiter, FieldDelimiter, QuoteCharacter, QuoteEscapeCharacter;
};
struct JSONOutputOptions {
  std::string RecordDelimiter;
};

struct SelectObjectOutputSerialization {
  std::optional<CSVOutputOptions> CSV;
  std::optional<JSONOutputOptions> JSON;
};

struct SelectObjectOptions {
  std::shared_ptr<const encrypt::ServerSide> ServerSideEncryption;  // headers only
  std::string Expression;
  std::string ExpressionType;
  SelectObjectInputSerialization InputSerialization;
  SelectObjectOutputSerialization OutputSerialization;
  struct {
    bool Enabled = false;
  } RequestProgress;

  // The customer-key encryption headers (SSE-C only); empty otherwise.
  http::Header Header() const;
  // The "SelectObjectContentRequest" body, elements in field order.
  std::string MarshalXML() const;
};

struct StatsMessage {
  int64_t BytesScanned = 0, BytesProcessed = 0, BytesReturned = 0;
  static constexpr std::string_view XMLRootName = "Stats";
  Error UnmarshalXML(const pugi::xml_node& root);
};
struct ProgressMessage {
  int64_t BytesScanned = 0, BytesProcessed = 0, BytesReturned = 0;
  static constexpr std::string_view XMLRootName = "Progress";
  Error UnmarshalXML(const pugi::xml_node& root);
};

// Reads the messages of an event stream one at a time: first the prelude
// and the headers, then the payload, whose message CRC is checked before
// the payload counts as read.
class eventStreamDecoder {
 public:
  // Messages above this size are refused from their prelude.
  static constexpr uint32_t kMaxMessageSize = 16u << 20;

  explicit eventStreamDecoder(io::Reader& body) : body_(body) {}

  // The headers of one message; names without their leading ":", looked up
  // in any letter case, a later header of a name hiding an earlier one.
  // Valid until the next call of NextHead.
  struct head {
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    uint32_t payloadLen = 0;
    std::string_view Get(std::string_view name) const;
  };
  // The prelude (its CRC and lengths checked) and the headers of the next
  // message. Eof() when the body ends exactly where a message would begin;
  // an unexpected-end error when it ends inside one.
  Error NextHead(head& h);
  // The payload into `dst` (payloadLen bytes), then the message CRC; the
  // bytes are good only when no error is returned.
  Error ReadPayload(char* dst);
  // The payload into the decoder's own buffer (valid until the next call).
  Error ReadPayload(std::string_view& payload);

 private:
  Error readFull(char* p, size_t n, bool messageStart);
  io::Reader& body_;
  std::vector<char> headerBuf_, payloadBuf_;
  uint32_t crc_ = 0;
  uint32_t payloadLen_ = 0;
  Error headerErr_;  // a malformed header block, reported once the CRC matched
};

class SelectResults final : public io::ReadCloser {
 public:
  explicit SelectResults(http::Response resp);
  ~SelectResults() override;
  SelectResults(const SelectResults&) = delete;
  SelectResults& operator=(const SelectResults&) = delete;

  // The records' bytes in stream order; Eof() after the "End" event; the
  // stream's failure otherwise (a body that ends before "End" is an
  // unexpected-end error). Keeps answering the same after the end.
  io::ReadResult Read(char* buf, size_t len) override;
  // Releases the response; later reads answer the closed error.
  Error Close() override;
  // Complete once Read has returned the end or an error.
  const StatsMessage& Stats() const { return stats_; }
  const ProgressMessage& Progress() const { return progress_; }

 private:
  void finish(Error err);
  Error handle(const eventStreamDecoder::head& h, std::string_view payload);

  http::Response resp_;
  eventStreamDecoder decoder_;
  std::string_view pending_;  // record bytes of the current message not yet read
  bool done_ = false;
  Error err_;
  StatsMessage stats_;
  ProgressMessage progress_;
};

}  // namespace dorvu::s3
