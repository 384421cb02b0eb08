// Test helpers of the schema tests: reads back a compressed schema made by
// CompressedSchema, writes wire bytes as hexadecimal.
#pragma once

#include <string>

#include <google/protobuf/descriptor.pb.h>
#include <zlib.h>

namespace dorvu::proto::testing {

// The descriptor held in a gzip-compressed serialization; false when the bytes
// are not one.
inline bool UnzipSchema(const std::string& gz, google::protobuf::FileDescriptorProto* out,
                        std::string* raw = nullptr) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string data;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    data.append(buf, sizeof buf - zs.avail_out);
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return false;
  if (raw != nullptr) *raw = data;
  return out->ParseFromString(data);
}

// Bytes as lower-case hexadecimal pairs separated by blanks ("0a 01 75").
inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace dorvu::proto::testing
