#include "common/proto/mailer/mailer_client.h"

#include <utility>

#include "common/micro/stub.h"

namespace mailer {
namespace {

namespace micro = dorvu::micro;

class mailerServiceClient final : public MailerServiceClient {
 public:
  mailerServiceClient(std::string service_name, std::shared_ptr<micro::Client> c)
      : c_(micro::ClientOrDefault(std::move(c))),
        serviceName_(micro::ServiceNameOr(std::move(service_name), "mailer")) {}

  dorvu::Result<ConsumeQueueResponse> ConsumeQueue(const Context& ctx, const ConsumeQueueRequest& in,
                                                   const CallOptions& opts) override {
    return micro::UnaryCall<ConsumeQueueResponse>(*c_, serviceName_, "MailerService.ConsumeQueue", ctx, in, opts);
  }
  dorvu::Result<SendMailResponse> SendMail(const Context& ctx, const SendMailRequest& in,
                                           const CallOptions& opts) override {
    return micro::UnaryCall<SendMailResponse>(*c_, serviceName_, "MailerService.SendMail", ctx, in, opts);
  }

 private:
  const std::shared_ptr<micro::Client> c_;
  const std::string serviceName_;
};

}  // namespace

std::shared_ptr<MailerServiceClient> NewMailerServiceClient(std::string service_name,
                                                            std::shared_ptr<dorvu::micro::Client> client) {
  return std::make_shared<mailerServiceClient>(std::move(service_name), std::move(client));
}

}  // namespace mailer
