// Packing of single queries into the `Any` values of a service.Query: the
// type URL is "type.googleapis.com/" and the message's registered name, the
// value its wire encoding. Stateless; safe from any thread.
#pragma once

#include <string_view>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/message.h>

#include "common/proto/service/common.pb.h"

namespace svc {

inline constexpr std::string_view kTypeUrlPrefix = "type.googleapis.com/";

// The message packed with the standard type URL.
google::protobuf::Any PackAny(const google::protobuf::Message& m);

// Appends `m`, packed, to the query's SubQueries.
void AddSubQuery(service::Query* q, const google::protobuf::Message& m);

// The registered name that a type URL names: the part after its last slash;
// empty when the URL has no slash.
std::string_view TypeNameOf(std::string_view type_url);

// Fills `out` from `any` when the type URL names out's type (the part after
// the last slash equals its registered name) and the value decodes; returns
// false, with `out` cleared, otherwise. Unknown fields are not kept.
bool UnpackAny(const google::protobuf::Any& any, google::protobuf::Message* out);

}  // namespace svc
