/*
 * Drives the mailer stub against a recording client, which is given a canned response or error and
 * afterwards lists the calls it received.
 */
#include "common/proto/mailer/mailer_client.h"

#include <gtest/gtest.h>

#include "tests/fixtures/recording_client.h"

namespace {

using dorvu::context::Background;
using dorvu::fixtures::RecordingClient;

TEST(MailerServiceClient, OperationsNameTheirEndpoints) {
  struct Case {
    const char* name;
    const char* want_service;
  };
  // The second case passes no name and must reach the client as "mailer"; the first must arrive
  // unchanged.
  for (const Case& c : {Case{"varlo.grpc.mailer", "varlo.grpc.mailer"}, Case{"", "mailer"}}) {
    auto fake = std::make_shared<RecordingClient>();
    mailer::SendMailResponse ok;
    ok.set_success(true);
    fake->response = ok.SerializeAsString();
    auto stub = mailer::NewMailerServiceClient(c.name, fake);
    mailer::SendMailRequest req;
    req.mutable_mail()->set_subject("Hi");
    auto rsp = stub->SendMail(Background(), req);
    ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
    EXPECT_TRUE(rsp->success());
    ASSERT_TRUE(stub->ConsumeQueue(Background(), {}).ok());
    // Has to stop the test on a mismatch, because the lines below index calls 0 and 1.
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0].service, c.want_service);
    EXPECT_EQ(fake->calls[0].endpoint, "MailerService.SendMail");
    EXPECT_EQ(fake->calls[0].body_frame, req.SerializeAsString());
    EXPECT_EQ(fake->calls[1].endpoint, "MailerService.ConsumeQueue");
  }
}

TEST(MailerServiceClient, FailedCallGivesTheErrorAndNoResponse) {
  auto fake = std::make_shared<RecordingClient>();
  fake->call_error = dorvu::Error::New("unreachable");
  // The stub is a temporary destroyed at the end of this statement, so the result must stand on
  // its own afterwards.
  auto rsp = mailer::NewMailerServiceClient("varlo.grpc.mailer", fake)->SendMail(Background(), {});
  ASSERT_FALSE(rsp.ok());
  EXPECT_EQ(rsp.error().Message(), "unreachable");
}

}  // namespace
