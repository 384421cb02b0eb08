// jobs mailer-test: sends one test mail through the mailer service.
#include <memory>

#include "cmd/ctl/cmd/jobs.h"
#include "cmd/ctl/cmd/root.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/mailer/mailer_client.h"

namespace dorvu::ctl {

namespace {
struct MailerTestFlags {
  std::string mtMailContent, mtFrom, mtFromName, mtTo, mtToName, mtSubject;
} mt;
}  // namespace

void AddJobsMailerTestCommand(cli::Command& group) {
  auto cmd = std::make_unique<cli::Command>("mailer-test", "Sends an email.");
  cmd->PersistentFlags().String(&mt.mtMailContent, "content", 0, "", "Mail string content");
  cmd->PersistentFlags().String(&mt.mtFrom, "from", 0, "", "Sender mail");
  cmd->PersistentFlags().String(&mt.mtFromName, "from-name", 0, "", "Sender name");
  cmd->PersistentFlags().String(&mt.mtTo, "to", 0, "", "Recipient mail");
  cmd->PersistentFlags().String(&mt.mtToName, "to-name", 0, "", "Recipient name");
  cmd->PersistentFlags().String(&mt.mtSubject, "subject", 0, "", "Mail subject");
  cmd->set_run([](cli::Command& self, const cli::Args& args) {
    if (mt.mtFrom.empty() || mt.mtTo.empty() || mt.mtSubject.empty() || mt.mtMailContent.empty()) {
      PrintHelp(self, args);
      return;
    }
    mailer::SendMailRequest req;
    mailer::Mail& mail = *req.mutable_mail();
    mail.mutable_from()->set_name(mt.mtFromName);
    mail.mutable_from()->set_address(mt.mtFrom);
    mailer::User* to = mail.add_to();
    to->set_name(mt.mtToName);
    to->set_address(mt.mtTo);
    mail.set_subject(mt.mtSubject);
    mail.set_contentplain(mt.mtMailContent);
    auto stub = mailer::NewMailerServiceClient("varlo.grpc.mailer", micro::NewClient());
    auto rsp = stub->SendMail(context::Background(), req);
    if (!rsp.ok()) log::Fatalln({"send mail", rsp.error()});
    log::Print({"success:", rsp->success()});
  });
  group.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
