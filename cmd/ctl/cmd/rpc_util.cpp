#include "cmd/ctl/cmd/rpc_util.h"

#include "common/proto/service/any.h"
#include "common/protoutil/compact_text.h"

namespace dorvu::ctl {

service::Query SingleQuery(const google::protobuf::Message& single) {
  service::Query q;
  svc::AddSubQuery(&q, single);
  return q;
}

log::Operand Msg(const google::protobuf::Message* message) {
  return log::Operand::Value(protoutil::CompactText(message));
}

std::string Mask(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
    text.replace(pos, secret.size(), "***");
  return text;
}

}  // namespace dorvu::ctl
