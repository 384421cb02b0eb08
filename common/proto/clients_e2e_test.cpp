// The jobs, mailer and resynchronisation stubs against a fake peer found
// through the registry on a real nats-server: each call reaches its gRPC
// method path with the request unchanged, and the peer's answer comes back.
#include <memory>

#include <gtest/gtest.h>

#include "common/micro/client.h"
#include "common/proto/jobs/jobs_client.h"
#include "common/proto/mailer/mailer_client.h"
#include "common/proto/sync/sync_client.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/nats_server.h"
#include "common/micro/registry/nats/nats.h"

namespace {

namespace micro = dorvu::micro;
using dorvu::context::Background;
using dorvu::fixtures::Decode;
using dorvu::fixtures::FakePeer;
using dorvu::fixtures::Frame;
using dorvu::fixtures::NatsServer;
using dorvu::fixtures::Reply;
using dorvu::fixtures::Shape;

class ClientsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nats = NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().Message();
    nats_ = std::move(*nats);
    registry_ = std::make_shared<micro::registry::nats::NatsRegistry>(std::vector<std::string>{nats_->Url()});
  }

  // A peer serving `service`, answering `method` with `answer`.
  std::unique_ptr<FakePeer> Peer(const std::string& service, const std::string& method,
                                 const google::protobuf::Message& answer) {
    auto peer = FakePeer::Start({service}, registry_);
    EXPECT_TRUE(peer.ok()) << peer.error().Message();
    if (!peer.ok()) return nullptr;
    (*peer)->Script(method, Shape::kUnary, Reply{{Frame(answer)}, dorvu::Error()});
    return std::move(*peer);
  }

  std::shared_ptr<micro::Client> Client() { return micro::NewGrpcClient({micro::Registry(registry_)}); }

  std::unique_ptr<NatsServer> nats_;
  std::shared_ptr<micro::registry::Registry> registry_;
};

TEST_F(ClientsE2E, PutJobReachesTheJobService) {
  jobs::PutJobResponse answer;
  answer.mutable_job()->set_id("j1");
  auto peer = Peer("varlo.grpc.jobs", "/jobs.JobService/PutJob", answer);
  ASSERT_NE(peer, nullptr);
  jobs::PutJobRequest req;
  req.mutable_job()->set_label("Sync Users");
  req.mutable_job()->set_owner("varlo.system.user");
  req.mutable_job()->add_actions()->set_id("actions.auth.sync-users");

  auto rsp = jobs::NewJobServiceClient("varlo.grpc.jobs", Client())->PutJob(Background(), req);
  ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
  EXPECT_EQ(rsp->job().id(), "j1");
  auto calls = peer->CallsTo("/jobs.JobService/PutJob");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].frames.size(), 1u);
  EXPECT_EQ(calls[0].frames[0], req.SerializeAsString());
}

TEST_F(ClientsE2E, SendMailReachesTheMailer) {
  mailer::SendMailResponse answer;
  answer.set_success(true);
  auto peer = Peer("varlo.grpc.mailer", "/mailer.MailerService/SendMail", answer);
  ASSERT_NE(peer, nullptr);
  mailer::SendMailRequest req;
  req.mutable_mail()->mutable_from()->set_address("admin@example.com");
  req.mutable_mail()->add_to()->set_address("user@example.com");
  req.mutable_mail()->set_subject("Test");
  req.mutable_mail()->mutable_sender()->set_name("Sender");

  auto rsp = mailer::NewMailerServiceClient("varlo.grpc.mailer", Client())->SendMail(Background(), req);
  ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
  EXPECT_TRUE(rsp->success());
  auto calls = peer->CallsTo("/mailer.MailerService/SendMail");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].frames.size(), 1u);
  EXPECT_EQ(Decode<mailer::SendMailRequest>(calls[0].frames[0]).mail().sender().name(), "Sender");
}

TEST_F(ClientsE2E, TriggerResyncReachesExactlyTheNamedService) {
  sync_pb::ResyncResponse answer;
  answer.set_success(true);
  answer.set_jsondiff(R"({"added":1})");
  auto peer = Peer("varlo.grpc.data.index.varlods1", "/sync.SyncEndpoint/TriggerResync", answer);
  ASSERT_NE(peer, nullptr);
  sync_pb::ResyncRequest req;
  req.set_path("/");

  auto rsp = sync_pb::NewSyncEndpointClient("varlo.grpc.data.index.varlods1", Client())->TriggerResync(Background(), req);
  ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
  EXPECT_EQ(rsp->jsondiff(), R"({"added":1})");
  auto calls = peer->CallsTo("/sync.SyncEndpoint/TriggerResync");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].frames[0], req.SerializeAsString());

  // Another service name finds nobody.
  auto missing = sync_pb::NewSyncEndpointClient("varlo.grpc.data.index.other", Client())->TriggerResync(Background(), req);
  EXPECT_FALSE(missing.ok());
}

TEST_F(ClientsE2E, EmptyNameAndNoClientUseThePackageNameAndTheDefaultClient) {
  micro::registry::SetDefaultRegistry(registry_);
  jobs::PutJobResponse answer;
  auto peer = Peer("jobs", "/jobs.JobService/PutJob", answer);
  ASSERT_NE(peer, nullptr);
  auto rsp = jobs::NewJobServiceClient("", nullptr)->PutJob(Background(), {});
  ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
  EXPECT_EQ(peer->CallsTo("/jobs.JobService/PutJob").size(), 1u);
}

}  // namespace
