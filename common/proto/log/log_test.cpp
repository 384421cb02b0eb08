/*
 * Pins the log messages' wire format, their registration in the descriptor pool and their compact
 * text. Serialized bytes follow field numbers, while the text follows declaration order, so the
 * two are checked apart. Renumbering or reordering the checked fields or messages makes these
 * tests fail.
 */
#include <gtest/gtest.h>

#include "common/proto/log/log.pb.h"
#include "common/protoutil/compact_text.h"

namespace log_pb {
namespace {

TEST(LogProtoTest, FieldsEncodeByNumberAndPrintInDeclaredOrder) {
  LogMessage m;
  m.set_profile("p");
  EXPECT_EQ(m.SerializeAsString(), std::string("\x82\x01\x01p", 4));  // Profile is field 16
  m.set_grouppath("g");
  m.add_roleuuids("r");
  m.set_wsscope("s");
  m.set_wsuuid("w");
  // A tag is the field number times 8 plus wire type 2: GroupPath is 8, so 66 or 0x42. From field
  // 16 on the tag takes two bytes, hence three entries of 3 bytes and two of 4, 17 in all.
  EXPECT_EQ(m.SerializeAsString(), std::string("\x42\x01g\x4a\x01r\x7a\x01w\x82\x01\x01p\x8a\x01\x01s", 17));
  EXPECT_EQ(dorvu::protoutil::CompactText(m), "GroupPath:\"g\" Profile:\"p\" RoleUuids:\"r\" WsUuid:\"w\" WsScope:\"s\" ");
}

TEST(LogProtoTest, Registration) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  const auto* d = pool->FindMessageTypeByName("log.LogMessage");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->file()->name(), "log.proto");
  // Indexes count from zero in declaration order, so this is the third message.
  EXPECT_EQ(d->index(), 2);
  EXPECT_EQ(d->file()->package(), "log");
  EXPECT_EQ(Log::descriptor()->index(), 1);
  EXPECT_EQ(TimeRangeCursor::descriptor()->index(), 9);
  const auto* format = pool->FindEnumTypeByName("log.ListLogRequest.LogFormat");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->value_count(), 3);
  EXPECT_EQ(dorvu::protoutil::EnumText(ListLogRequest::XLSX), "XLSX");
  EXPECT_EQ(dorvu::protoutil::EnumText(RelType::LAST), "LAST");
  // A value without a name prints as its number.
  EXPECT_EQ(dorvu::protoutil::EnumText(static_cast<RelType>(9)), "9");
  const auto* service = pool->FindServiceByName("log.LogRecorder");
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->FindMethodByName("PutLog")->client_streaming());
  EXPECT_TRUE(service->FindMethodByName("ListLogs")->server_streaming());
}

TEST(LogProtoTest, RawRecordText) {
  Log l;
  (*l.mutable_message())["msg"] = "m";
  (*l.mutable_message())["level"] = "info";
  // Map entries print sorted by key: level comes first although msg was inserted first.
  EXPECT_EQ(dorvu::protoutil::CompactText(l), "message:<key:\"level\" value:\"info\" > message:<key:\"msg\" value:\"m\" > ");
}

}  // namespace
}  // namespace log_pb
