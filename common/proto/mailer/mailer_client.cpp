/*
 * Implements both mailer operations as unary RPCs. Each override hands its fixed endpoint name,
 * the stub's service name and the caller's context, request and options to UnaryCall, and returns
 * the result unchanged, so errors are not handled here. The class is hidden in an unnamed
 * namespace, which leaves the factory as the one way to get a stub.
 */
#include "common/proto/mailer/mailer_client.h"

#include <utility>

#include "common/micro/stub.h"

namespace mailer {
namespace {

namespace micro = dorvu::micro;

class mailerServiceClient final : public MailerServiceClient, micro::StubFields {
 public:
  using StubFields::StubFields;

  dorvu::Result<ConsumeQueueResponse> ConsumeQueue(const Context& ctx, const ConsumeQueueRequest& in,
                                                   const CallOptions& opts) override {
    return micro::UnaryCall<ConsumeQueueResponse>(*c, serviceName, "MailerService.ConsumeQueue", ctx, in, opts);
  }
  dorvu::Result<SendMailResponse> SendMail(const Context& ctx, const SendMailRequest& in,
                                           const CallOptions& opts) override {
    return micro::UnaryCall<SendMailResponse>(*c, serviceName, "MailerService.SendMail", ctx, in, opts);
  }
};

}  // namespace

std::shared_ptr<MailerServiceClient> NewMailerServiceClient(std::string service_name,
                                                            std::shared_ptr<dorvu::micro::Client> client) {
  return std::make_shared<mailerServiceClient>(std::move(service_name), std::move(client), "mailer");
}

}  // namespace mailer
