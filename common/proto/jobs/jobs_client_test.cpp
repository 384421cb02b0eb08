/*
 * Runs the job service stub against a recording client and checks what reaches the RPC layer:
 * service name, endpoint, request bytes and the messages sent on streams. The tests keep a shared
 * pointer to the fake that they hand to the stub, so they can script answers or errors before a
 * call and read the records afterwards. Unary calls, server streams and the two-way task stream
 * are each covered, with failures for the first two.
 */
#include "common/proto/jobs/jobs_client.h"

#include <gtest/gtest.h>

#include "tests/fixtures/recording_client.h"

namespace {

using dorvu::context::Background;
using dorvu::fixtures::RecordingClient;

// Fills several fields and a nested action, so a request altered on its way would differ in its
// bytes.
jobs::Job SampleJob() {
  jobs::Job job;
  job.set_id("j1");
  job.set_label("Sync users");
  job.set_owner("varlo.system.user");
  job.add_actions()->set_id("actions.auth.sync-users");
  return job;
}

TEST(JobServiceClient, UnaryOperationsNameTheirEndpointsAndCarryTheRequestUnchanged) {
  auto fake = std::make_shared<RecordingClient>();
  auto stub = jobs::NewJobServiceClient("varlo.grpc.jobs", fake);
  jobs::PutJobRequest put;
  *put.mutable_job() = SampleJob();
  jobs::PutJobResponse answer;
  answer.mutable_job()->set_id("j1");
  // The fake answers with serialized bytes, as a server would, so the stub has to parse them. The
  // calls after PutJob check only that they succeed, not what they return.
  fake->response = answer.SerializeAsString();

  auto rsp = stub->PutJob(Background(), put);
  ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
  EXPECT_EQ(rsp->job().id(), "j1");
  ASSERT_TRUE(stub->GetJob(Background(), {}).ok());
  ASSERT_TRUE(stub->DeleteJob(Background(), {}).ok());
  ASSERT_TRUE(stub->PutTask(Background(), {}).ok());
  ASSERT_TRUE(stub->DeleteTasks(Background(), {}).ok());
  ASSERT_TRUE(stub->DetectStuckTasks(Background(), {}).ok());

  // Listed in the order of the calls above, since the loop compares them by index; a new call must
  // be added at the same place in both.
  const std::vector<std::string> endpoints = {"JobService.PutJob",  "JobService.GetJob",
                                              "JobService.DeleteJob", "JobService.PutTask",
                                              "JobService.DeleteTasks", "JobService.DetectStuckTasks"};
  // Stops here when the counts differ, so the loop does not index past the recorded calls.
  ASSERT_EQ(fake->calls.size(), endpoints.size());
  for (size_t i = 0; i < endpoints.size(); ++i) {
    EXPECT_EQ(fake->calls[i].service, "varlo.grpc.jobs");
    EXPECT_EQ(fake->calls[i].endpoint, endpoints[i]);
  }
  // Entry 0 is the PutJob call, the one whose request had content.
  EXPECT_EQ(fake->calls[0].body_frame, put.SerializeAsString());
}

TEST(JobServiceClient, EmptyNameAddressesThePackageName) {
  auto fake = std::make_shared<RecordingClient>();
  ASSERT_TRUE(jobs::NewJobServiceClient("", fake)->PutJob(Background(), {}).ok());
  ASSERT_EQ(fake->calls.size(), 1u);
  EXPECT_EQ(fake->calls[0].service, "jobs");
}

TEST(JobServiceClient, FailedUnaryCallGivesTheFrameworkErrorAndNoResponse) {
  auto fake = std::make_shared<RecordingClient>();
  // The error is set on the client, and the stub must return it with the same message, not wrapped
  // in another text.
  fake->call_error = dorvu::Error::New("boom");
  auto rsp = jobs::NewJobServiceClient("varlo.grpc.jobs", fake)->PutJob(Background(), {});
  ASSERT_FALSE(rsp.ok());
  EXPECT_EQ(rsp.error().Message(), "boom");
}

TEST(JobServiceClient, ServerStreamsOpenEmptyThenSendTheRequestFirst) {
  auto fake = std::make_shared<RecordingClient>();
  jobs::ListJobsResponse one, two;
  one.mutable_job()->set_id("a");
  two.mutable_job()->set_id("b");
  // Two frames are queued, so the third Recv finds none left and reports the end of the stream.
  fake->recv_frames = {one.SerializeAsString(), two.SerializeAsString()};
  auto stub = jobs::NewJobServiceClient("varlo.grpc.jobs", fake);
  jobs::ListJobsRequest req;
  req.set_owner("admin");

  auto stream = stub->ListJobs(Background(), req);
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  ASSERT_EQ(fake->streams.size(), 1u);
  EXPECT_EQ(fake->streams[0].endpoint, "JobService.ListJobs");
  EXPECT_EQ(fake->streams[0].body_frame, "");  // opened with an empty request
  // The single sent message is the request itself, delivered by ListJobs before the test touches
  // the stream.
  ASSERT_EQ(fake->sent.size(), 1u);
  EXPECT_EQ(fake->sent[0], req.SerializeAsString());

  std::vector<std::string> ids;
  for (;;) {
    auto r = (*stream)->Recv();
    // The end arrives as an error result, so the loop stops at the first one and checks that it
    // means end of stream and not a real failure.
    if (!r.ok()) {
      EXPECT_TRUE(dorvu::IsEof(r.error()));
      break;
    }
    ids.push_back(r->job().id());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
}

TEST(JobServiceClient, ListTasksWhoseFirstMessageFailsGivesNoStream) {
  auto fake = std::make_shared<RecordingClient>();
  // Opening works and the first send fails, so the open is still recorded below although the
  // caller gets just the error.
  fake->send_error = dorvu::Error::New("send failed");
  auto stream = jobs::NewJobServiceClient("varlo.grpc.jobs", fake)->ListTasks(Background(), {});
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().Message(), "send failed");
  EXPECT_EQ(fake->streams[0].endpoint, "JobService.ListTasks");
}

TEST(JobServiceClient, PutTaskStreamSendsNothingUntilTheFirstSend) {
  auto fake = std::make_shared<RecordingClient>();
  auto stream = jobs::NewJobServiceClient("varlo.grpc.jobs", fake)->PutTaskStream(Background());
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(fake->streams[0].endpoint, "JobService.PutTaskStream");
  EXPECT_TRUE(fake->sent.empty());
  jobs::PutTaskRequest req;
  req.mutable_task()->set_id("t1");
  // Send returns an error object that is false when nothing went wrong, so ASSERT_FALSE means the
  // message was sent.
  ASSERT_FALSE((*stream)->Send(req));
  ASSERT_EQ(fake->sent.size(), 1u);
  EXPECT_EQ(fake->sent[0], req.SerializeAsString());
}

}  // namespace
