// Wire contract of object.proto: message and enumeration index order, the
// fields declared out of number order, wire bytes, JSON names, the registered
// names and tables, the compressed description with the Name rule, and the
// three services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "common/proto/object/data_source.h"
#include "common/proto/schema.h"
#include "common/proto/schema_testing.h"
#include "common/proto/testing/wire.h"
#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_writer.h"
#include "object.pb.h"
#include "validator.pb.h"

namespace object {
namespace {

using dorvu::prototest::DeclaredFieldList;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// Looks the schema up by its registered file name, and gives null if no such file is in the
// generated pool; the first test checks for that.
const FileDescriptor* File() { return DescriptorPool::generated_pool()->FindFileByName("object.proto"); }

// The position in this list is the expected message index, so the order matters as much as the
// names.
const std::vector<std::string> kMessages = {
    "CleanResourcesRequest",      "CleanResourcesResponse",      "DataSource",
    "VessaConfig",                "DataSourceEvent",             "GetVessaConfigRequest",
    "GetVessaConfigResponse",     "GetDataSourceConfigRequest",  "GetDataSourceConfigResponse"};

TEST(ObjectSchema, FileMessagesAndRegisteredNames) {
  const FileDescriptor* f = File();
  ASSERT_NE(f, nullptr);
  // Pointer comparison: the lookup by name and the generated class must lead to the very same
  // descriptor.
  EXPECT_EQ(f, DataSource::descriptor()->file());
  EXPECT_EQ(f->package(), "object");
  EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
  google::protobuf::FileDescriptorProto proto;
  f->CopyTo(&proto);
  // The descriptor is copied into its message form so the presence of file options can be tested;
  // the schema must declare none.
  EXPECT_FALSE(proto.has_options());
  ASSERT_EQ(f->dependency_count(), 1);
  EXPECT_EQ(f->dependency(0)->name(), "validator.proto");

  // Stops on a different count, so that a message added to the schema cannot go unnoticed by the
  // loop over the expected names.
  ASSERT_EQ(f->message_type_count(), static_cast<int>(kMessages.size()));
  std::vector<std::string> registered;
  for (size_t i = 0; i < kMessages.size(); ++i) {
    registered.push_back("object." + kMessages[i]);
    const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName("object." + kMessages[i]);
    ASSERT_NE(d, nullptr) << kMessages[i];
    EXPECT_EQ(d->index(), static_cast<int>(i)) << kMessages[i];
    // The path of a top-level message is just its index, for example {2} for DataSource.
    EXPECT_EQ(dorvu::proto::MessagePath(d), std::vector<int>{static_cast<int>(i)});
  }
  // This list is built from the descriptors at run time, so comparing it with the hand-written
  // names also pins the order.
  EXPECT_EQ(RegisteredMessageNames(), registered);
  EXPECT_EQ(DataSourceEvent::descriptor()->index(), 4);
}

TEST(ObjectSchema, DeclaredFieldsAndJsonNames) {
  // Fields are listed in the order they are declared, not by number: ObjectsServiceName:18 stands
  // before ObjectsHost:12 and ObjectsPort:5. Reordering the declarations fails here even though
  // the wire form stays the same.
  EXPECT_EQ(DeclaredFieldList(DataSource::descriptor()),
            "Name:1 Disabled:2 StorageType:3 StorageConfiguration:4 ObjectsServiceName:18 ObjectsHost:12 "
            "ObjectsPort:5 ObjectsSecure:13 ObjectsBucket:14 ObjectsBaseFolder:15 ApiKey:16 ApiSecret:17 "
            "PeerAddress:19 Watch:6 EncryptionMode:7 EncryptionKey:8 VersioningPolicyName:9 CreationDate:10 "
            "LastSynchronizationDate:11");
  EXPECT_EQ(DeclaredFieldList(VessaConfig::descriptor()),
            "Name:1 StorageType:2 RunningHost:3 RunningSecure:4 RunningPort:5 ApiKey:6 ApiSecret:7 EndpointUrl:10 "
            "LocalFolder:8 PeerAddress:9 GatewayConfiguration:11");
  EXPECT_EQ(DeclaredFieldList(DataSourceEvent::descriptor()), "Type:1 Name:2 Config:3");
  EXPECT_EQ(DeclaredFieldList(CleanResourcesRequest::descriptor()), "");
  EXPECT_EQ(DeclaredFieldList(CleanResourcesResponse::descriptor()), "Success:1 Message:2");
  EXPECT_EQ(DeclaredFieldList(GetVessaConfigResponse::descriptor()), "VessaConfig:1");
  EXPECT_EQ(DeclaredFieldList(GetDataSourceConfigResponse::descriptor()), "DataSource:1");
  // Config must refer to the DataSource type of this same schema, not to a lookalike with the same
  // fields.
  EXPECT_EQ(DataSourceEvent::descriptor()->FindFieldByName("Config")->message_type(), DataSource::descriptor());

  const FileDescriptor* f = File();
  for (int i = 0; i < f->message_type_count(); ++i) {
    const auto* d = f->message_type(i);
    for (int j = 0; j < d->field_count(); ++j) {
      EXPECT_EQ(d->field(j)->json_name(), d->field(j)->name()) << d->field(j)->full_name();
    }
  }
  // Zero values are left out of JSON; names are the field names.
  DataSource ds;
  ds.set_name("varlods1");
  ds.set_objectsport(9000);
  ds.set_storagetype(S3);
  auto json = dorvu::protoutil::ProtoJson(ds);
  ASSERT_TRUE(json.ok());
  // StorageType is written by name in this JSON form, and unset fields such as Disabled do not
  // appear.
  EXPECT_EQ(*json, R"({"Name":"varlods1","StorageType":"S3","ObjectsPort":9000})");
}

// The setters run in declaration order to show that the output does not follow it. Port 9000 is
// 70*128+40, so its varint is a8 46 after the tag 28 (5*8+0). Field 18 gives 18*8+2 = 146, a
// two-byte tag 92 01.
TEST(ObjectSchema, WireBytes) {
  using dorvu::prototest::Hex;
  DataSource ds;
  ds.set_objectsservicename("s");  // 18: two-byte tag
  ds.set_objectshost("h");         // 12
  ds.set_objectsport(9000);        // 5
  ds.set_peeraddress("p");         // 19
  ds.set_watch(true);              // 6
  ds.set_encryptionmode(USER_PWD); // 7
  ds.set_lastsynchronizationdate(1);  // 11
  // Written in number order: 5, 6, 7, 11, 12, 18, 19.
  EXPECT_EQ(Hex(ds.SerializeAsString()), "28a846" "3001" "3803" "5801" "620168" "92010173" "9a010170");

  VessaConfig vc;
  vc.set_endpointurl("e");  // 10
  vc.set_localfolder("l");  // 8
  (*vc.mutable_gatewayconfiguration())["k"] = "v";  // 11
  // A map entry travels as a nested message with the key as field 1 and the value as field 2: 5a
  // is the tag, 06 the length, then 0a 01 6b and 12 01 76. One entry is used because protobuf does
  // not promise an order for several.
  EXPECT_EQ(Hex(vc.SerializeAsString()), "42016c" "520165" "5a060a016b120176");

  DataSourceEvent ev;
  ev.set_type(DataSourceEvent::DISABLED);
  ev.mutable_config()->set_name("n");
  // DISABLED is 4, hence 08 04. The event's own Name is unset and leaves no bytes; the "n" is the
  // nested Config's name.
  EXPECT_EQ(Hex(ev.SerializeAsString()), "0804" "1a030a016e");

  GetDataSourceConfigResponse rsp;
  // Calling the mutable accessor is enough to mark the field as present, so an empty DataSource
  // still goes out as a tag with length 0.
  rsp.mutable_datasource();
  EXPECT_EQ(Hex(rsp.SerializeAsString()), "0a00");
  CleanResourcesResponse clean;
  clean.set_success(true);
  clean.set_message("m");
  EXPECT_EQ(Hex(clean.SerializeAsString()), "0801" "12016d");
  EXPECT_EQ(CleanResourcesRequest().SerializeAsString(), "");
}

// A path gives the position of an enumeration in the schema: {0} and {1} are top-level, while {4,
// 0} is the first enumeration inside message 4, DataSourceEvent. The StorageType table skips
// number 3, which the last checks rely on.
TEST(ObjectSchema, EnumerationsTablesAndNames) {
  struct Case {
    const google::protobuf::EnumDescriptor* e;
    const char* registered;
    std::vector<int> path;
    std::map<std::string, int32_t> values;
  } cases[] = {
      {StorageType_descriptor(), "object.StorageType", {0},
       {{"LOCAL", 0}, {"S3", 1}, {"SMB", 2}, {"DORVU", 4}, {"AZURE", 5}, {"GCS", 6}, {"B2", 7}, {"MANTA", 8},
        {"SIA", 9}}},
      {EncryptionMode_descriptor(), "object.EncryptionMode", {1},
       {{"CLEAR", 0}, {"MASTER", 1}, {"USER", 2}, {"USER_PWD", 3}}},
      {DataSourceEvent_DSEventType_descriptor(), "object.DataSourceEvent_DSEventType", {4, 0},
       {{"CREATE", 0}, {"UPDATE", 1}, {"DELETE", 2}, {"ENABLED", 3}, {"DISABLED", 4}}},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registered);
    names.push_back(c.registered);
    EXPECT_EQ(dorvu::proto::EnumPath(c.e), c.path);
    const std::map<std::string, int32_t>* table = EnumValueMap(c.registered);
    // Must stop the test, since the table is dereferenced on the next line; an unknown name gives
    // null.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(*table, c.values);
    // Value to name: exactly the same pairs.
    ASSERT_EQ(c.e->value_count(), static_cast<int>(c.values.size()));
    for (const auto& [name, number] : c.values) {
      EXPECT_EQ(dorvu::protoutil::EnumText(c.e, number), name);
    }
  }
  // The rows above stand in the registered order, so the names collected from them double as the
  // expected list.
  EXPECT_EQ(RegisteredEnumNames(), names);
  // The dotted form is protobuf's full name for the nested enumeration, not its registered name,
  // and must not be found.
  EXPECT_EQ(EnumValueMap("object.DataSourceEvent.DSEventType"), nullptr);
  // Counts two, not three, because DSEventType is declared inside DataSourceEvent and does not
  // belong to the file's top level.
  EXPECT_EQ(File()->enum_type_count(), 2);

  // A value without a name prints as its number.
  EXPECT_EQ(dorvu::protoutil::EnumText(static_cast<StorageType>(3)), "3");
  EXPECT_EQ(dorvu::protoutil::EnumText(DORVU), "DORVU");
  EXPECT_EQ(dorvu::protoutil::EnumText(static_cast<EncryptionMode>(7)), "7");
  DataSource ds;
  // Proto3 enumerations are open: a number without a name is stored as it is and must still be
  // readable in the text form.
  ds.set_storagetype(static_cast<StorageType>(3));
  EXPECT_EQ(dorvu::protoutil::CompactText(ds), "StorageType:3 ");
}

TEST(ObjectSchema, CompressedDescriptionCarriesTheNameRule) {
  // The rule is held as an extension on the field's options, where the validation tests expect its
  // effect: length_lt 34 allows at most 33 bytes.
  const auto& opts = DataSource::descriptor()->FindFieldByName("Name")->options();
  ASSERT_TRUE(opts.HasExtension(validator::field));
  EXPECT_EQ(opts.GetExtension(validator::field).length_lt(), 34);
  // Samples two other text fields to show that the limit was not attached to them as well.
  for (const char* other : {"ObjectsHost", "ApiSecret"}) {
    EXPECT_FALSE(DataSource::descriptor()->FindFieldByName(other)->options().HasExtension(validator::field));
  }

  google::protobuf::FileDescriptorProto proto;
  // Unpacks the compressed schema into a fresh message, so the checks below read the packed copy
  // and not the live descriptor. The rule has to survive that round trip.
  ASSERT_TRUE(dorvu::proto::testing::UnzipSchema(dorvu::proto::CompressedSchema(File()), &proto));
  EXPECT_EQ(proto.name(), "object.proto");
  EXPECT_EQ(proto.package(), "object");
  ASSERT_EQ(proto.message_type_size(), 9);
  // Index 2 is the place of DataSource in kMessages; the size check above makes the access valid.
  const auto& ds = proto.message_type(2);
  EXPECT_EQ(ds.name(), "DataSource");
  EXPECT_EQ(ds.field(0).name(), "Name");
  EXPECT_EQ(ds.field(0).json_name(), "Name");
  ASSERT_TRUE(ds.field(0).options().HasExtension(validator::field));
  EXPECT_EQ(ds.field(0).options().GetExtension(validator::field).length_lt(), 34);
  EXPECT_EQ(proto.service_size(), 3);
}

// Lists each service with its methods and their request and response types, so a renamed method or
// a swapped message type fails here.
TEST(ObjectSchema, ThreeServicesDeclared) {
  dorvu::proto::testing::ExpectServices(
      File(), {{"ObjectsEndpoint", {{"GetVessaConfig", "GetVessaConfigRequest", "GetVessaConfigResponse", false, false}}},
               {"DataSourceEndpoint",
                {{"GetDataSourceConfig", "GetDataSourceConfigRequest", "GetDataSourceConfigResponse", false, false}}},
               {"ResourceCleanerEndpoint",
                {{"CleanResourcesBeforeDelete", "CleanResourcesRequest", "CleanResourcesResponse", false, false}}}});
  const auto* s = DescriptorPool::generated_pool()->FindServiceByName("object.ObjectsEndpoint");
  ASSERT_NE(s, nullptr);
  // The full name joins package, service and method with dots, so renaming any one of them changes
  // it.
  EXPECT_EQ(s->method(0)->full_name(), "object.ObjectsEndpoint.GetVessaConfig");
}

}  // namespace
}  // namespace object
