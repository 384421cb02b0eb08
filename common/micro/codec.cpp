/*
 * Converts protobuf messages to body bytes and back, with one shared codec object per content
 * type. A caller gets the object from CodecFor and works through the Codec interface. The proto
 * and JSON codecs run CheckUtf8 before they touch the output, and leave fields unknown to the
 * message type out of what they decode. Failures are returned as an Error whose text starts with
 * the codec's name.
 */
#include "common/micro/codec.h"

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/wrappers.pb.h>

#include "common/protoutil/reflect_util.h"

namespace dorvu::micro {
namespace {

// Text fields must hold UTF-8: the runtime would only log a complaint and
// send a message the peer cannot decode.
Error CheckUtf8(const char* codec, const google::protobuf::Message& msg) {
  std::string field = protoutil::FirstInvalidUtf8Field(msg);
  if (field.empty()) return Error();
  return Error::New(std::string(codec) + ": cannot encode " + msg.GetTypeName() + ": field " + field +
                    " is not valid UTF-8");
}

class ProtoCodec final : public Codec {
 public:
  Error Marshal(const google::protobuf::Message& msg, std::string* out) const override {
    if (Error e = CheckUtf8("proto", msg)) return e;
    if (!msg.SerializeToString(out)) return Error::New("proto: cannot encode " + msg.GetTypeName());
    return Error();
  }
  Error Unmarshal(const std::string& data, google::protobuf::Message* msg) const override {
    if (!msg->ParseFromString(data)) return Error::New("proto: cannot decode " + msg->GetTypeName());
    // The binary parser keeps fields it does not know inside the message, and they would be
    // written out again if it were re-encoded, so they are removed after the parse.
    protoutil::DropUnknownFields(msg);
    return Error();
  }
};

class JsonCodec final : public Codec {
 public:
  Error Marshal(const google::protobuf::Message& msg, std::string* out) const override {
    if (Error e = CheckUtf8("json", msg)) return e;
    // The library's conversion appends to its output, so old text in a reused string would end up
    // in front of the JSON.
    out->clear();
    auto st = google::protobuf::util::MessageToJsonString(msg, out);
    if (!st.ok()) return Error::New("json: " + std::string(st.message()));
    return Error();
  }
  Error Unmarshal(const std::string& data, google::protobuf::Message* msg) const override {
    google::protobuf::util::JsonParseOptions opts;
    opts.ignore_unknown_fields = true;
    msg->Clear();
    auto st = google::protobuf::util::JsonStringToMessage(data, msg, opts);
    if (!st.ok()) return Error::New("json: " + std::string(st.message()));
    return Error();
  }
};

// Needs no UTF-8 check, because a BytesValue may hold any octets, zero bytes included.
class BytesCodec final : public Codec {
 public:
  Error Marshal(const google::protobuf::Message& msg, std::string* out) const override {
    const auto* frame = dynamic_cast<const google::protobuf::BytesValue*>(&msg);
    if (frame == nullptr) return Error::New("bytes: body is not a byte frame but " + msg.GetTypeName());
    *out = frame->value();
    return Error();
  }
  Error Unmarshal(const std::string& data, google::protobuf::Message* msg) const override {
    auto* frame = dynamic_cast<google::protobuf::BytesValue*>(msg);
    if (frame == nullptr) return Error::New("bytes: body is not a byte frame but " + msg->GetTypeName());
    frame->set_value(data);
    return Error();
  }
};

}  // namespace

const Codec* CodecFor(const std::string& content_type) {
  // Built once, on the first call, and never freed, so a returned pointer stays valid until the
  // process ends, even during static destruction.
  static const ProtoCodec* proto = new ProtoCodec;
  static const JsonCodec* json = new JsonCodec;
  static const BytesCodec* bytes = new BytesCodec;
  if (content_type == kContentTypeProto) return proto;
  if (content_type == kContentTypeJson) return json;
  if (content_type == kContentTypeBytes) return bytes;
  return nullptr;
}

}  // namespace dorvu::micro
