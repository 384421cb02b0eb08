// Client stub of the mailer service (`mailer.MailerService`,
// "varlo.grpc.mailer"): sends mail and flushes the mailer's queue.
//
// A stub keeps only its RPC client and the registry name of its target; it
// may be used by several threads as far as its client allows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"
#include "common/proto/mailer/mailer.pb.h"

namespace mailer {

class MailerServiceClient {
 public:
  using Context = dorvu::context::Context;
  using CallOptions = std::vector<dorvu::micro::CallOption>;

  virtual ~MailerServiceClient() = default;
  virtual dorvu::Result<ConsumeQueueResponse> ConsumeQueue(const Context& ctx, const ConsumeQueueRequest& in,
                                                           const CallOptions& opts = {}) = 0;
  // Success false in the answer is the mailer's answer, not a failed call.
  virtual dorvu::Result<SendMailResponse> SendMail(const Context& ctx, const SendMailRequest& in,
                                                   const CallOptions& opts = {}) = 0;
};

// A stub for the service registered as `service_name` ("mailer" when empty),
// calling through `client` (a new client of the framework with its default
// options when null).
std::shared_ptr<MailerServiceClient> NewMailerServiceClient(std::string service_name,
                                                            std::shared_ptr<dorvu::micro::Client> client);

}  // namespace mailer
