/*
 * Checks what the log stub puts on the wire, using a recording client in place of a real service.
 * The tests prepare the client's answers first, call the stub, then read back the recorded calls,
 * streams and sent frames. One test covers the unary call and the default name, the other the
 * three streams. In the second, the stub and its client are shared between the steps, so their
 * order matters.
 */
#include "common/proto/log/log_client.h"

#include <gtest/gtest.h>

#include "tests/fixtures/recording_client.h"

namespace log_pb {
namespace {

using dorvu::fixtures::RecordingClient;

TEST(LogRecorderClientTest, EndpointsAndDefaultName) {
  auto c = std::make_shared<RecordingClient>();
  DeleteLogsResponse answer;
  answer.set_deleted(7);
  // The stub decodes these bytes as its answer, so they must be in place before the call.
  c->response = answer.SerializeAsString();
  auto stub = NewLogRecorderClient("", c);
  ListLogRequest req;
  req.set_query("q");
  auto deleted = stub->DeleteLogs(dorvu::context::Background(), req);
  ASSERT_TRUE(deleted.ok()) << deleted.error().Message();
  EXPECT_EQ(deleted->deleted(), 7);
  ASSERT_EQ(c->calls.size(), 1u);
  EXPECT_EQ(c->calls[0].service, "log");
  EXPECT_EQ(c->calls[0].endpoint, "LogRecorder.DeleteLogs");
  EXPECT_EQ(c->calls[0].body_frame, req.SerializeAsString());
  // Rebuilds the request from the recorded names to check the path they lead to.
  dorvu::micro::Request wire = c->NewRequest(c->calls[0].service, c->calls[0].endpoint,
                                             std::make_shared<const ListLogRequest>(req));
  EXPECT_EQ(dorvu::micro::MethodPath(wire), "/log.LogRecorder/DeleteLogs");
}

TEST(LogRecorderClientTest, StreamsFollowTheStubPattern) {
  auto c = std::make_shared<RecordingClient>();
  auto stub = NewLogRecorderClient("varlo.grpc.log", c);
  auto ctx = dorvu::context::Background();

  // PutLog opens with an empty Log and sends nothing itself.
  auto put = stub->PutLog(ctx);
  ASSERT_TRUE(put.ok());
  EXPECT_EQ(c->streams.back().endpoint, "LogRecorder.PutLog");
  EXPECT_EQ(c->streams.back().service, "varlo.grpc.log");
  EXPECT_EQ(c->streams.back().body_type, "log.Log");
  EXPECT_TRUE(c->sent.empty());
  Log record;
  (*record.mutable_message())["msg"] = "m";
  // Send returns an error, so false means the record went out.
  ASSERT_FALSE((*put)->Send(record));
  EXPECT_EQ(c->sent, std::vector<std::string>{record.SerializeAsString()});

  // ListLogs and AggregatedLogs send the request as the first stream message.
  ListLogResponse one;
  one.mutable_logmessage()->set_msg("x");
  c->recv_frames = {one.SerializeAsString()};
  ListLogRequest list;
  list.set_page(2);
  auto logs = stub->ListLogs(ctx, list);
  ASSERT_TRUE(logs.ok());
  EXPECT_EQ(c->streams.back().endpoint, "LogRecorder.ListLogs");
  // The opening body stays empty; the request travels as a sent frame instead. The check below
  // takes the last frame because PutLog's record is already in the list.
  EXPECT_EQ(c->streams.back().body_frame, "");
  EXPECT_EQ(c->sent.back(), list.SerializeAsString());
  auto got = (*logs)->Recv();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->logmessage().msg(), "x");
  // One frame was queued, so the second receive reports the end of the stream.
  EXPECT_TRUE(dorvu::IsEof((*logs)->Recv().error()));

  TimeRangeRequest range;
  range.set_msgid("id");
  auto agg = stub->AggregatedLogs(ctx, range);
  ASSERT_TRUE(agg.ok());
  EXPECT_EQ(c->streams.back().endpoint, "LogRecorder.AggregatedLogs");
  EXPECT_EQ(c->sent.back(), range.SerializeAsString());

  // Set last, as it makes opening a stream fail from here on.
  c->stream_error = dorvu::Error::New("no stream");
  EXPECT_FALSE(stub->PutLog(ctx).ok());
}

}  // namespace
}  // namespace log_pb
