/*
 * Checks, through a recording client instead of a network, where the resynchronisation call goes,
 * what it sends and how its answer comes back.
 */
#include "common/proto/sync/sync_client.h"

#include <gtest/gtest.h>

#include "tests/fixtures/recording_client.h"

namespace {

using dorvu::context::Background;
using dorvu::fixtures::RecordingClient;

TEST(SyncEndpointClient, TriggerResyncGoesToTheNamedService) {
  struct Case {
    const char* name;
    const char* want_service;
  };
  // The full name must pass through unchanged, while an empty one falls back to "sync".
  for (const Case& c : {Case{"varlo.grpc.data.index.varlods1", "varlo.grpc.data.index.varlods1"},
                        Case{"", "sync"}}) {
    auto fake = std::make_shared<RecordingClient>();
    sync_pb::ResyncResponse answer;
    answer.set_jsondiff("{}");
    // The fake hands back these bytes as the reply, so finding {} in the result shows they were
    // decoded.
    fake->response = answer.SerializeAsString();
    sync_pb::ResyncRequest req;
    req.set_path("/");
    auto rsp = sync_pb::NewSyncEndpointClient(c.name, fake)->TriggerResync(Background(), req);
    ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
    EXPECT_EQ(rsp->jsondiff(), "{}");
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].service, c.want_service);
    EXPECT_EQ(fake->calls[0].endpoint, "SyncEndpoint.TriggerResync");
    EXPECT_EQ(fake->calls[0].body_frame, req.SerializeAsString());
  }
}

}  // namespace
