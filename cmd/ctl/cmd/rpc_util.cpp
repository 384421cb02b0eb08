#include "cmd/ctl/cmd/rpc_util.h"

#include <chrono>
#include <thread>

#include "common/proto/service/any.h"
#include "common/protoutil/compact_text.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

Error RequireValues(std::initializer_list<const std::string*> values) {
  for (const std::string* v : values)
    if (v->empty()) return Error::New("Missing arguments");
  return Error();
}

service::Query SingleQuery(const google::protobuf::Message& single) {
  service::Query q;
  svc::AddSubQuery(&q, single);
  return q;
}

log::Operand Msg(const google::protobuf::Message* message) {
  return log::Operand::Value(protoutil::CompactText(message));
}

void RenderTable(const table::Table& t) {
  t.Render(cli::Out());
  cli::Out().flush();
}

void RenderSearchTable(const table::Table& t) {
  cli::PrintErrln({" "});
  RenderTable(t);
  std::this_thread::sleep_for(std::chrono::milliseconds(50 * t.NumRows()));
  cli::PrintErrln({" "});
}

}  // namespace dorvu::ctl
