/*
 * Sends a select request for an object and turns the binary event stream that answers it into a
 * plain stream of record bytes. SelectObjectContent posts the options as XML and hands a 200
 * answer to SelectResults, whose Read pulls messages through eventStreamDecoder. The decoder must
 * be called in pairs, NextHead and then ReadPayload, because the running CRC, the payload length
 * and a held-back header error are kept between the two. Header and payload views point into the
 * decoder's buffers and last only until the next message. Both the end and a failure go through
 * finish, which keeps the final error for later reads.
 */
#include "s3client/select.h"

#include <zlib.h>

#include <cctype>
#include <charconv>
#include <utility>
#include <cstring>

#include <fmt/format.h>

#include "s3client/api.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"
#include "s3client/xml_encode.h"

namespace dorvu::s3 {
namespace {

constexpr uint32_t kPreludeLen = 12;  // total length, headers length, prelude CRC
constexpr uint32_t kOverhead = 16;    // the prelude and the message CRC

// Reads a big-endian number: the bytes 00 00 01 2C give 300. The unsigned view matters because a
// plain char of 0x80 or more may be negative and would spoil the upper bits.
uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

uint32_t crc(const char* p, size_t n) {
  return static_cast<uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

// Extends a CRC; zlib answers its initial value for a null buffer, which an
// empty vector's data() may be.
uint32_t crcMore(uint32_t sum, const char* p, size_t n) {
  if (n == 0) return sum;
  return static_cast<uint32_t>(::crc32(sum, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

// Used for the prelude and for the whole message; got is the sum carried in the stream, want the
// one computed here.
Error checkCRC(uint32_t got, uint32_t want) {
  if (got == want) return Error();
  return Error::New(fmt::format("Checksum Mismatch, MessageCRC of 0x{:X} does not equal expected CRC of 0x{:X}", got,
                                want));
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    // The casts are needed because tolower is undefined for negative values other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Splits a header block into name and value views that point into block, so they live no longer
// than its buffer. An entry is a length byte, the name, a type byte, a two-byte length and the
// value. For ":event-type" with the value "End", nameLen is 11, the value length sits at 13, the
// value at 15, and the next entry starts at 18.
Error parseHeaders(std::string_view block, std::vector<std::pair<std::string_view, std::string_view>>& out) {
  while (!block.empty()) {
    size_t nameLen = static_cast<unsigned char>(block[0]);
    // The 3 covers the type byte and the two length bytes, which are read below without a further
    // check.
    if (block.size() < 1 + nameLen + 3) return io::ErrUnexpectedEof();
    std::string_view name = block.substr(1, nameLen);
    if (!name.empty() && name[0] == ':') name.remove_prefix(1);
    size_t at = 1 + nameLen + 1;  // the value type is read and not interpreted
    size_t valueLen = (size_t{static_cast<unsigned char>(block[at])} << 8) | static_cast<unsigned char>(block[at + 1]);
    at += 2;
    if (block.size() < at + valueLen) return io::ErrUnexpectedEof();
    out.emplace_back(name, block.substr(at, valueLen));
    block.remove_prefix(at + valueLen);
  }
  return Error();
}

// A missing or empty element counts as 0. Otherwise the whole trimmed text must be a number that
// fits: from_chars stops at the first foreign character, so "12x" is caught only by the comparison
// of end.
Result<int64_t> xmlInt(const pugi::xml_node& root, const char* name) {
  std::string text(s3utils::TrimSpace(xmlChildText(root, name)));
  if (text.empty()) return int64_t{0};
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Error::New(std::string("element ") + name + " holds \"" + text + "\", not an integer");
  }
  return v;
}

template <class T>
Error readCounts(const pugi::xml_node& root, T& out) {
  // Filled separately and assigned at the end, so that a bad element leaves the counts of an
  // earlier message as they were.
  T v;
  for (auto [name, field] : {std::pair{"BytesScanned", &T::BytesScanned}, std::pair{"BytesProcessed", &T::BytesProcessed},
                             std::pair{"BytesReturned", &T::BytesReturned}}) {
    Result<int64_t> n = xmlInt(root, name);
    if (!n.ok()) return n.error();
    v.*field = *n;
  }
  out = v;
  return Error();
}

void appendCSVIn(pugi::xml_node parent, const CSVInputOptions& o) {
  pugi::xml_node n = parent.append_child("CSV");
  xmlAppendText(n, "FileHeaderInfo", o.FileHeaderInfo);
  xmlAppendText(n, "RecordDelimiter", o.RecordDelimiter);
  xmlAppendText(n, "FieldDelimiter", o.FieldDelimiter);
  xmlAppendText(n, "QuoteCharacter", o.QuoteCharacter);
  xmlAppendText(n, "QuoteEscapeCharacter", o.QuoteEscapeCharacter);
  xmlAppendText(n, "Comments", o.Comments);
}

void appendCSVOut(pugi::xml_node parent, const CSVOutputOptions& o) {
  pugi::xml_node n = parent.append_child("CSV");
  xmlAppendText(n, "QuoteFields", o.QuoteFields);
  xmlAppendText(n, "RecordDelimiter", o.RecordDelimiter);
  xmlAppendText(n, "FieldDelimiter", o.FieldDelimiter);
  xmlAppendText(n, "QuoteCharacter", o.QuoteCharacter);
  xmlAppendText(n, "QuoteEscapeCharacter", o.QuoteEscapeCharacter);
}

}  // namespace

http::Header SelectObjectOptions::Header() const {
  http::Header h;
  // Only a customer-provided key has to accompany the read; other encryption types add no headers
  // here.
  if (ServerSideEncryption != nullptr && ServerSideEncryption->Type() == encrypt::SSEC) {
    ServerSideEncryption->Marshal(h);
  }
  return h;
}

std::string SelectObjectOptions::MarshalXML() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("SelectObjectContentRequest");
  xmlAppendText(root, "Expression", Expression);
  xmlAppendText(root, "ExpressionType", ExpressionType);
  pugi::xml_node in = root.append_child("InputSerialization");
  xmlAppendText(in, "CompressionType", InputSerialization.CompressionType);
  // Parquet takes no settings, so the bare element is the whole choice.
  if (InputSerialization.Parquet) in.append_child("Parquet");
  if (InputSerialization.CSV) appendCSVIn(in, *InputSerialization.CSV);
  if (InputSerialization.JSON) xmlAppendText(in.append_child("JSON"), "Type", InputSerialization.JSON->Type);
  pugi::xml_node out = root.append_child("OutputSerialization");
  if (OutputSerialization.CSV) appendCSVOut(out, *OutputSerialization.CSV);
  if (OutputSerialization.JSON) {
    xmlAppendText(out.append_child("JSON"), "RecordDelimiter", OutputSerialization.JSON->RecordDelimiter);
  }
  xmlAppendText(root.append_child("RequestProgress"), "Enabled", RequestProgress.Enabled ? "true" : "false");
  return xmlEncodeDocument(doc);
}

Error StatsMessage::UnmarshalXML(const pugi::xml_node& root) { return readCounts(root, *this); }
Error ProgressMessage::UnmarshalXML(const pugi::xml_node& root) { return readCounts(root, *this); }

// Collects exactly n bytes over as many short reads as it takes. An error that arrives together
// with the last needed byte is dropped. An end of stream is a plain Eof only before the first byte
// of a message: no bytes of a 12-byte prelude give Eof, 5 of them give ErrUnexpectedEof.
Error eventStreamDecoder::readFull(char* p, size_t n, bool messageStart) {
  size_t got = 0;
  int empty = 0;
  while (got < n) {
    io::ReadResult r = body_.Read(p + got, n - got);
    got += r.n;
    // Stops a body that keeps returning neither bytes nor an error from looping here forever.
    if (r.n == 0 && !r.err && ++empty >= io::kMaxEmptyReads) return io::ErrNoProgress();
    if (r.err && got < n) {
      if (!IsEof(r.err)) return r.err;
      return messageStart && got == 0 ? Eof() : io::ErrUnexpectedEof();
    }
  }
  return Error();
}

std::string_view eventStreamDecoder::head::Get(std::string_view name) const {
  // Searched from the back, so the last of several headers with the same name wins.
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (equalFold(it->first, name)) return it->second;
  }
  return {};
}

Error eventStreamDecoder::NextHead(head& h) {
  h.headers.clear();
  h.payloadLen = 0;
  char prelude[kPreludeLen];
  if (Error e = readFull(prelude, kPreludeLen, true)) return e;
  // The lengths are used only after their own CRC matched, so a damaged length does not size a
  // buffer.
  if (Error e = checkCRC(be32(prelude + 8), crc(prelude, 8))) return e;
  uint32_t total = be32(prelude), headerLen = be32(prelude + 4);
  // The first test must come first: the subtraction is unsigned, and a total of 10 would wrap to
  // 4294967290 and let nearly any header length pass. The last one bounds what the buffers can
  // grow to.
  if (total < kOverhead || headerLen > total - kOverhead || total > kMaxMessageSize) {
    return Error::New(fmt::format("event stream message of {} bytes with {} bytes of headers is invalid", total,
                                  headerLen));
  }
  // The message CRC covers the prelude with its CRC, the headers and the payload, so it is carried
  // on from here piece by piece.
  crc_ = crc(prelude, kPreludeLen);
  headerBuf_.resize(headerLen);
  if (Error e = readFull(headerBuf_.data(), headerLen, false)) return e;
  crc_ = crcMore(crc_, headerBuf_.data(), headerLen);
  // A parse error is held back until ReadPayload has checked the message CRC, so damaged bytes are
  // reported as a checksum mismatch. The partial list is cleared so that no event is chosen from
  // it.
  headerErr_ = parseHeaders(std::string_view(headerBuf_.data(), headerLen), h.headers);
  if (headerErr_) h.headers.clear();
  // A message of 100 bytes with 40 bytes of headers leaves 44 for the payload.
  payloadLen_ = total - kOverhead - headerLen;
  h.payloadLen = payloadLen_;
  return Error();
}

// Needs room for the payloadLen of the last head. The bytes are written before the CRC is checked,
// so dst must not be used when an error comes back.
Error eventStreamDecoder::ReadPayload(char* dst) {
  if (Error e = readFull(dst, payloadLen_, false)) return e;
  crc_ = crcMore(crc_, dst, payloadLen_);
  char tail[4];
  if (Error e = readFull(tail, sizeof tail, false)) return e;
  if (Error e = checkCRC(be32(tail), crc_)) return e;
  // Hands out the held-back header error and clears it in one step.
  return std::exchange(headerErr_, Error());
}

Error eventStreamDecoder::ReadPayload(std::string_view& payload) {
  // The buffer only grows, so it may be longer than this payload; the view below is cut to the
  // real length.
  if (payloadBuf_.size() < payloadLen_) payloadBuf_.resize(payloadLen_);
  if (Error e = ReadPayload(payloadBuf_.data())) return e;
  payload = std::string_view(payloadBuf_.data(), payloadLen_);
  return Error();
}

// The body must not be null, since the decoder is built on it.
SelectResults::SelectResults(http::Response resp)
    : resp_(std::move(resp)), decoder_(*resp_.body) {}

SelectResults::~SelectResults() { IgnoreError(Close(), "the results are being dropped"); }

void SelectResults::finish(Error err) {
  done_ = true;
  err_ = std::move(err);
  pending_ = {};
  if (resp_.body == nullptr) return;
  // After the end the connection is drained for reuse; after a failure it
  // is dropped, since the rest of the stream cannot be trusted to end.
  if (IsEof(err_)) {
    closeResponse(resp_);
  } else {
    IgnoreError(resp_.body->Close(), "the stream failed already");
  }
  // The decoder was built on this body, so Read has to test done_ before it turns to the decoder
  // again.
  resp_.body.reset();
}

// Acts on one message whose CRC matched. A returned error makes Read finish the stream; "End"
// calls finish itself and returns no error, because Read would turn a returned Eof into
// ErrUnexpectedEof.
Error SelectResults::handle(const eventStreamDecoder::head& h, std::string_view payload) {
  const std::string_view eventType = h.Get("event-type");
  const std::string_view contentType = h.Get("content-type");
  if (eventType == "End") {
    finish(Eof());
    return Error();
  }
  if (eventType == "Error") {
    return Error::New("Error Type of " + std::string(h.Get("error-type")) + " " + std::string(h.Get("error-message")));
  }
  if (eventType == "Records") {
    // Only a view of the decoder's buffer, which holds because Read empties it before asking for
    // another message.
    pending_ = payload;
    return Error();
  }
  if (eventType == "Stats" || eventType == "Progress") {
    if (contentType != "text/xml") {
      return Error::New(fmt::format("Unexpected content-type {} sent for event-type {}", contentType, eventType));
    }
    io::BytesReader xml{std::string(payload)};
    return eventType == "Stats" ? xmlDecoder(xml, stats_) : xmlDecoder(xml, progress_);
  }
  return Error();  // an event of another type: its payload is passed over
}

// Loops until there are record bytes to return or the stream is done, so events without records
// are handled without an empty read. Once done, each later call gets the same final error.
io::ReadResult SelectResults::Read(char* buf, size_t len) {
  for (;;) {
    if (!pending_.empty()) {
      size_t n = std::min(len, pending_.size());
      std::memcpy(buf, pending_.data(), n);
      pending_.remove_prefix(n);
      return {n, Error()};
    }
    if (done_) return {0, err_};
    if (len == 0) return {0, Error()};
    eventStreamDecoder::head h;
    Error e = decoder_.NextHead(h);
    // With a buffer of 4096 bytes a payload of 1000 goes straight in, while one of 10000 is held
    // by the decoder and handed out as 4096, 4096 and 1808.
    if (!e && h.payloadLen > 0 && h.payloadLen <= len && h.Get("event-type") == "Records") {
      // Straight into the caller's buffer; the bytes count only once the
      // message's CRC matched.
      e = decoder_.ReadPayload(buf);
      if (!e) return {h.payloadLen, Error()};
    } else if (!e) {
      std::string_view payload;
      e = decoder_.ReadPayload(payload);
      if (!e) e = handle(h, payload);
    }
    if (IsEof(e)) e = io::ErrUnexpectedEof();  // the stream ended before its "End" event
    if (e) finish(std::move(e));
  }
}

// Ends an unfinished stream with an error that later reads will see, and closes the body without
// draining it. After the end or a failure it changes nothing, so the destructor may call it again.
Error SelectResults::Close() {
  if (!done_) finish(Error::New("read on closed select results"));
  return Error();
}

Result<std::unique_ptr<SelectResults>> Client::SelectObjectContent(const context::Context& ctx,
                                                                   std::string_view bucketName,
                                                                   std::string_view objectName,
                                                                   const SelectObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  std::string body = opts.MarshalXML();
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  m.queryValues["select"] = {""};
  m.queryValues["select-type"] = {"2"};
  m.customHeader = opts.Header();
  // Both digests and the length are taken before the body is moved into its reader.
  m.contentMD5Base64 = sumMD5Base64(body);
  m.contentSHA256Hex = sum256Hex(body);
  m.contentLength = static_cast<int64_t>(body.size());
  m.contentBody = std::make_shared<io::BytesReader>(std::move(body));
  Result<http::Response> resp = executeMethod(ctx, "POST", std::move(m));
  if (!resp.ok()) return resp.error();
  if (resp->status_code != 200) {
    // The error is built from the response body, so this has to come before closeResponse.
    Error e = httpRespToErrorResponse(&*resp, bucketName, "");
    closeResponse(*resp);
    return e;
  }
  // An empty reader stands in for a missing body; the first Read then reports ErrUnexpectedEof, as
  // no "End" event came.
  if (resp->body == nullptr) resp->body = std::make_shared<io::BytesReader>(std::string());
  return std::make_unique<SelectResults>(std::move(*resp));
}

}  // namespace dorvu::s3
