// Helpers shared by the commands that call the platform's services: the
// query envelope with its one packed single query, and the printed form of
// response messages.
#pragma once

#include <google/protobuf/message.h>

#include <string>

#include "common.pb.h"
#include "common/log/line_logger.h"

namespace dorvu::ctl {

// A Query whose SubQueries holds `single`, packed; every other field zero.
service::Query SingleQuery(const google::protobuf::Message& single);

// A message as a printed operand: its compact text form ("<nil>" when absent).
log::Operand Msg(const google::protobuf::Message* message);
inline log::Operand Msg(const google::protobuf::Message& message) { return Msg(&message); }

// `text` with every occurrence of `secret` masked, for messages that might
// echo a password back.
std::string Mask(std::string text, const std::string& secret);

}  // namespace dorvu::ctl
