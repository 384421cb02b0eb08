// Helpers shared by the commands that call the platform's services: the
// check of required flag values, the query envelope with its one packed
// single query, and the printed form of response messages and tables.
#pragma once

#include <google/protobuf/message.h>

#include <initializer_list>
#include <string>

#include "common/error.h"
#include "common/log/line_logger.h"
#include "common/proto/service/common.pb.h"
#include "common/utils/table/table.h"

namespace dorvu::ctl {

// "Missing arguments" when any of the values is empty.
Error RequireValues(std::initializer_list<const std::string*> values);

// A Query whose SubQueries holds `single`, packed; every other field zero.
service::Query SingleQuery(const google::protobuf::Message& single);

// A message as a printed operand: its compact text form ("<nil>" when absent).
log::Operand Msg(const google::protobuf::Message* message);
inline log::Operand Msg(const google::protobuf::Message& message) { return Msg(&message); }

// Writes `t` on standard output and flushes it.
void RenderTable(const table::Table& t);
// The search commands' listing: a blank line on standard error, the table,
// a pause of 50 ms per row, then another blank line on standard error.
void RenderSearchTable(const table::Table& t);

}  // namespace dorvu::ctl
