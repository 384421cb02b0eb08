// Test helpers of the schema tests: reads back a compressed schema made by
// CompressedSchema, writes wire bytes as hexadecimal, checks a file's
// registration and its services.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>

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

// The file is registered under its bare name, in proto3, with the given
// package, no imports and no options; gives it (null when not found).
inline const google::protobuf::FileDescriptor* ExpectBareFile(const std::string& name, const std::string& package) {
  const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
  EXPECT_NE(file, nullptr) << name;
  if (file == nullptr) return nullptr;
  EXPECT_EQ(file->package(), package);
  EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->options().ByteSizeLong(), 0u);
  return file;
}

// One RPC of a service: name, request and response types, streaming sides.
struct Rpc {
  std::string name, input, output;
  bool client_streaming, server_streaming;
};
using ServiceRpcs = std::vector<std::pair<std::string, std::vector<Rpc>>>;

// The file declares exactly these services with these RPCs, in this order.
inline void ExpectServices(const google::protobuf::FileDescriptor* file, const ServiceRpcs& want) {
  ASSERT_EQ(file->service_count(), static_cast<int>(want.size()));
  for (int i = 0; i < file->service_count(); ++i) {
    const auto* s = file->service(i);
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(s->name(), want[i].first);
    ASSERT_EQ(s->method_count(), static_cast<int>(want[i].second.size()));
    for (int j = 0; j < s->method_count(); ++j) {
      const auto* m = s->method(j);
      const Rpc& r = want[i].second[j];
      EXPECT_EQ(m->name(), r.name);
      EXPECT_EQ(m->input_type()->name(), r.input);
      EXPECT_EQ(m->output_type()->name(), r.output);
      EXPECT_EQ(m->client_streaming(), r.client_streaming) << r.name;
      EXPECT_EQ(m->server_streaming(), r.server_streaming) << r.name;
    }
  }
}

}  // namespace dorvu::proto::testing
