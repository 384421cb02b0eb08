// The resynchronisation schema as the wire contract.
#include <string>

#include <gtest/gtest.h>

#include "common/proto/sync/sync.pb.h"
#include "common/proto/testing/wire.h"

namespace {

using dorvu::prototest::DeclaredFieldList;
using dorvu::prototest::Hex;

// Pins names, order and numbers, since protobuf peers match fields by number and the pool finds
// types by full name.
TEST(SyncSchema, MessagesFieldsAndRegisteredNames) {
  const auto* file = sync_pb::ResyncRequest::descriptor()->file();
  EXPECT_EQ(file->name(), "sync.proto");
  EXPECT_EQ(file->package(), "sync");
  // ASSERT, because dependency(0) is only valid when a dependency exists.
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "jobs.proto");
  const auto* req = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("sync.ResyncRequest");
  const auto* rsp = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("sync.ResyncResponse");
  ASSERT_NE(req, nullptr);
  ASSERT_NE(rsp, nullptr);
  EXPECT_EQ(req->index(), 0);
  EXPECT_EQ(rsp->index(), 1);
  EXPECT_EQ(DeclaredFieldList(req), "Path:1 DryRun:2 Task:3");
  EXPECT_EQ(DeclaredFieldList(rsp), "Success:1 JsonDiff:2 Task:3");
  // Index 2 is the zero-based position in declaration order, which is Task here, not field number
  // 2.
  EXPECT_EQ(req->field(2)->message_type()->full_name(), "jobs.Task");
  const auto* svc = file->FindServiceByName("SyncEndpoint");
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(svc->full_name(), "sync.SyncEndpoint");
  EXPECT_EQ(svc->method(0)->name(), "TriggerResync");
}

TEST(SyncWire, PathOnlyRequestWritesFieldOne) {
  sync_pb::ResyncRequest req;
  req.set_path("/a");
  // 0a is field 1 as a length-delimited value, 02 the length and 2f 61 the text /a. The unset
  // fields add no bytes.
  EXPECT_EQ(Hex(req.SerializeAsString()), "0a022f61");
}

}  // namespace
