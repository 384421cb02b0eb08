/*
 * Pins the configuration messages from three sides: the schema in the generated descriptor pool,
 * the bytes and JSON that messages turn into, and the getters. The schema test renders each
 * descriptor as one line of text through Signature and compares it with literals, so a renamed or
 * renumbered field shows up as a string difference. The tests share no state and can run in any
 * order.
 */
#include "common/proto/config/getters.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace micro::config {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// "name=number" per field, with "/jsonName" where the JSON name differs and a
// leading "*" for repeated fields.
std::string Signature(const Descriptor* d) {
  std::string s = d->full_name() + ":";
  // Fields come in the order the schema declares them, so swapping two declarations changes the
  // result even when their numbers stay. A message without fields gives just its name and the
  // colon.
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    s += " ";
    if (f->is_repeated()) s += "*";
    s += f->name() + "=" + std::to_string(f->number());
    if (f->json_name() != f->name()) s += "/" + f->json_name();
  }
  return s;
}

TEST(ConfigSchema, MessagesFieldsAndImport) {
  // The pool knows a file by the name it was compiled under, here without a directory, and gives
  // nullptr for an unknown one; the ASSERT then ends the test before the pointer is used.
  const FileDescriptor* set = DescriptorPool::generated_pool()->FindFileByName("changeset.proto");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->message_type_count(), 1);
  EXPECT_EQ(Signature(set->message_type(0)),
            "micro.config.source.ChangeSet: timestamp=1 data=2 checksum=3 source=4");

  const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName("config.proto");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->dependency_count(), 1);
  // A pool holds one descriptor per file, so equal pointers mean that the import is the very file
  // found above.
  EXPECT_EQ(file->dependency(0), set);

  const std::vector<std::string> want = {
      "micro.config.Change: id=1 path=2 author=3 comment=4 timestamp=5 change_set=6/changeSet",
      "micro.config.ChangeLog: action=1 change=2",
      "micro.config.CreateRequest: change=1",
      "micro.config.CreateResponse:",
      "micro.config.UpdateRequest: change=1",
      "micro.config.UpdateResponse:",
      "micro.config.DeleteRequest: change=1",
      "micro.config.DeleteResponse:",
      "micro.config.ReadRequest: id=1 path=2",
      "micro.config.ReadResponse: change=1",
      "micro.config.SearchRequest: id=1 author=2 limit=3 offset=4",
      "micro.config.SearchResponse: *configs=1",
      "micro.config.WatchRequest: id=1",
      "micro.config.WatchResponse: id=1 change_set=2/changeSet",
      "micro.config.AuditLogRequest: from=1 to=2 limit=3 offset=4 reverse=5",
      "micro.config.AuditLogResponse: *changes=1",
  };
  std::vector<std::string> got;
  for (int i = 0; i < file->message_type_count(); ++i) got.push_back(Signature(file->message_type(i)));
  EXPECT_EQ(got, want);
  EXPECT_EQ(DescriptorPool::generated_pool()->FindMessageTypeByName("micro.config.Change"), Change::descriptor());

  const auto* service = file->FindServiceByName("Config");
  ASSERT_NE(service, nullptr);
  std::string methods;
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    // A server stream is marked "=>*", and a space follows every method, which is why the expected
    // text ends with one.
    methods += m->name() + "(" + m->input_type()->name() + ")" + (m->server_streaming() ? "=>*" : "=>") +
               m->output_type()->name() + " ";
  }
  EXPECT_EQ(methods,
            "Create(CreateRequest)=>CreateResponse Update(UpdateRequest)=>UpdateResponse "
            "Delete(DeleteRequest)=>DeleteResponse Search(SearchRequest)=>SearchResponse "
            "Read(ReadRequest)=>ReadResponse AuditLog(AuditLogRequest)=>AuditLogResponse "
            "Watch(WatchRequest)=>*WatchResponse ");
}

TEST(ConfigMessages, WireAndJson) {
  Change c;
  c.set_id("i");
  c.set_path("p");
  c.set_author("a");
  c.set_comment("c");
  c.set_timestamp(5);
  // A tag byte is number * 8 + wire type: timestamp, field 5 as a varint, gives 5 * 8 + 0 = 0x28.
  // The literal is split before "a" and "c" because both are hex digits and would be read into the
  // \x01 escape. Four strings of 3 bytes each and a 2-byte varint make 14.
  EXPECT_EQ(c.SerializeAsString(), std::string("\x0a\x01i\x12\x01p\x1a\x01" "a\x22\x01" "c\x28\x05", 14));
  EXPECT_EQ(GetChangeSet(&c), nullptr);  // no field 6 above, and nothing to get

  auto* set = c.mutable_change_set();
  set->set_timestamp(7);
  set->set_data("{}");
  set->set_checksum("k");
  set->set_source("s");
  // change_set is field 6, length-delimited: 6 * 8 + 2 = 0x32, then the length 2 + 4 + 3 + 3 = 12
  // = 0x0c. The total is 14 + 2 + 12 = 28.
  EXPECT_EQ(c.SerializeAsString(),
            std::string("\x0a\x01i\x12\x01p\x1a\x01" "a\x22\x01" "c\x28\x05"
                        "\x32\x0c\x08\x07\x12\x02{}\x1a\x01k\x22\x01s",
                        28));

  std::string json;
  Change sparse;
  sparse.set_id("i");
  sparse.mutable_change_set()->set_timestamp(7);
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(sparse, &json).ok());
  // Unset fields are left out, and the timestamp is quoted because proto JSON writes 64-bit
  // integers as strings.
  EXPECT_EQ(json, R"({"id":"i","changeSet":{"timestamp":"7"}})");

  WatchResponse w;
  w.mutable_change_set()->set_source("s");
  json.clear();
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(w, &json).ok());
  EXPECT_EQ(json, R"({"changeSet":{"source":"s"}})");
}

TEST(ConfigGetters, SafeOnAbsentMessages) {
  // The casts choose the overload: a bare nullptr would fit both GetChangeSet functions and not
  // compile. GetConfigs and GetChanges have one signature each and take it directly.
  EXPECT_EQ(GetChangeSet(static_cast<const Change*>(nullptr)), nullptr);
  EXPECT_EQ(GetChangeSet(static_cast<const WatchResponse*>(nullptr)), nullptr);
  EXPECT_EQ(GetChange(static_cast<const ChangeLog*>(nullptr)), nullptr);
  EXPECT_EQ(GetChange(static_cast<const CreateRequest*>(nullptr)), nullptr);
  EXPECT_EQ(GetChange(static_cast<const UpdateRequest*>(nullptr)), nullptr);
  EXPECT_EQ(GetChange(static_cast<const DeleteRequest*>(nullptr)), nullptr);
  EXPECT_EQ(GetChange(static_cast<const ReadResponse*>(nullptr)), nullptr);
  EXPECT_TRUE(GetConfigs(nullptr).empty());
  EXPECT_TRUE(GetChanges(nullptr).empty());

  ReadResponse empty;
  EXPECT_EQ(GetChange(&empty), nullptr);

  ReadResponse r;
  r.mutable_change()->set_id("x");
  ASSERT_NE(GetChange(&r), nullptr);
  EXPECT_EQ(GetChange(&r)->id(), "x");
  WatchResponse w;
  w.mutable_change_set()->set_data("d");
  ASSERT_NE(GetChangeSet(&w), nullptr);
  EXPECT_EQ(GetChangeSet(&w)->data(), "d");
  SearchResponse s;
  s.add_configs()->set_id("1");
  s.add_configs()->set_id("2");
  ASSERT_EQ(GetConfigs(&s).size(), 2);
  EXPECT_EQ(GetConfigs(&s)[1].id(), "2");
  AuditLogResponse a;
  a.add_changes()->set_action("update");
  ASSERT_EQ(GetChanges(&a).size(), 1);
  EXPECT_EQ(GetChanges(&a)[0].action(), "update");
}

}  // namespace
}  // namespace micro::config
