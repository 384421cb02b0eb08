/*
 * Wraps messages into Any values and unwraps them by type name, comparing only the part after the
 * last slash, so the prefix written when packing is not required when unpacking.
 */
#include "common/proto/service/any.h"

#include <string>

namespace svc {

google::protobuf::Any PackAny(const google::protobuf::Message& m) {
  google::protobuf::Any any;
  any.set_type_url(std::string(kTypeUrlPrefix) + m.GetDescriptor()->full_name());
  m.SerializeToString(any.mutable_value());
  return any;
}

void AddSubQuery(service::Query* q, const google::protobuf::Message& m) { *q->add_subqueries() = PackAny(m); }

std::string_view TypeNameOf(std::string_view type_url) {
  size_t slash = type_url.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : type_url.substr(slash + 1);
}

bool UnpackAny(const google::protobuf::Any& any, google::protobuf::Message* out) {
  out->Clear();
  if (TypeNameOf(any.type_url()) != out->GetDescriptor()->full_name()) return false;
  if (!out->ParseFromString(any.value())) {
    // A failed parse can leave fields it had already read, so they are wiped again.
    out->Clear();
    return false;
  }
  out->DiscardUnknownFields();
  return true;
}

}  // namespace svc
