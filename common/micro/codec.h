// The body codecs of the RPC layer, chosen by content type:
// "application/grpc+proto" (protocol-buffers binary, the default),
// "application/grpc+json" (the protocol-buffers JSON mapping) and
// "application/grpc+bytes" (raw bytes: the body is a google.protobuf.BytesValue
// whose value is sent as it is).
//
// Codecs are stateless and safe to share between threads.
#pragma once

#include <google/protobuf/message.h>

#include <string>

#include "common/error.h"

namespace dorvu::micro {

inline constexpr const char* kContentTypeProto = "application/grpc+proto";
inline constexpr const char* kContentTypeJson = "application/grpc+json";
inline constexpr const char* kContentTypeBytes = "application/grpc+bytes";

class Codec {
 public:
  virtual ~Codec() = default;
  virtual Error Marshal(const google::protobuf::Message& msg, std::string* out) const = 0;
  // Decodes into `msg`; unknown fields are not kept.
  virtual Error Unmarshal(const std::string& data, google::protobuf::Message* msg) const = 0;
};

// The codec for a content type; nullptr when the type is not supported.
const Codec* CodecFor(const std::string& content_type);

}  // namespace dorvu::micro
