// Event-stream messages (the framing of a selection's answer) for the S3
// client's tests: lengths and CRC-32s made right, or a prelude as given.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvu::s3::testing {

inline void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}
inline uint32_t crcOf(std::string_view s) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A message around a header block given as raw bytes.
inline std::string RawMessage(std::string_view block, std::string_view payload) {
  std::string m;
  put32(m, static_cast<uint32_t>(16 + block.size() + payload.size()));
  put32(m, static_cast<uint32_t>(block.size()));
  put32(m, crcOf(m));
  m += block;
  m += payload;
  put32(m, crcOf(m));
  return m;
}

// One event-stream message with correct lengths and CRCs.
inline std::string Message(std::vector<std::pair<std::string, std::string>> headers, std::string_view payload) {
  std::string block;
  for (const auto& [name, value] : headers) {
    block.push_back(static_cast<char>(name.size()));
    block += name;
    block.push_back(7);  // string
    block.push_back(static_cast<char>(value.size() >> 8));
    block.push_back(static_cast<char>(value.size() & 0xff));
    block += value;
  }
  return RawMessage(block, payload);
}

inline std::string Event(const std::string& type, std::string_view payload = "", const std::string& contentType = "") {
  std::vector<std::pair<std::string, std::string>> h = {{":message-type", "event"}, {":event-type", type}};
  if (!contentType.empty()) h.push_back({":content-type", contentType});
  return Message(h, payload);
}

inline std::string Prelude(uint32_t total, uint32_t headers) {
  std::string m;
  put32(m, total);
  put32(m, headers);
  put32(m, crcOf(m));
  return m;
}

}  // namespace dorvu::s3::testing
