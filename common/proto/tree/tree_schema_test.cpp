// The data-tree message set as peers see it: message and enum indexes, field
// numbers and gaps, JSON names, services and their shapes.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>

#include "common/proto/schema.h"
#include "common/proto/schema_testing.h"
#include "common/proto/tree/tree.pb.h"
#include "common/protoutil/json_writer.h"

namespace tree {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// The file is looked up by its bare name, without the directory of its header. The pool returns
// null if no file is registered under that name.
const FileDescriptor* File() { return DescriptorPool::generated_pool()->FindFileByName("tree.proto"); }

TEST(TreeSchema, FileIsRegisteredUnderItsBareName) {
  const FileDescriptor* file = dorvu::proto::testing::ExpectBareFile("tree.proto", "tree");
  // Comparing pointers shows that the generated classes and the pool share one descriptor, and not
  // just equal ones.
  EXPECT_EQ(file, Node::descriptor()->file());
  EXPECT_EQ(DescriptorPool::generated_pool()->FindMessageTypeByName("tree.Query"), Query::descriptor());
}

TEST(TreeSchema, MessagesInIndexOrder) {
  // The position in this list is the message's index in the schema. A message inserted anywhere
  // but at the end shifts all later ones, and with them the paths of enums nested in them, such as
  // {40, 0} for NodeChangeEvent below.
  const std::vector<std::string> names = {
      "ReadNodeRequest", "ReadNodeResponse", "ListNodesRequest", "ListNodesResponse", "CreateNodeRequest",
      "CreateNodeResponse", "UpdateNodeRequest", "UpdateNodeResponse", "DeleteNodeRequest", "DeleteNodeResponse",
      "IndexationSession", "IndexationOperation", "OpenSessionRequest", "OpenSessionResponse",
      "FlushSessionRequest", "FlushSessionResponse", "CloseSessionRequest", "CloseSessionResponse",
      "WatchNodeRequest", "WatchNodeResponse", "SearchRequest", "SearchResponse", "CreateVersionRequest",
      "CreateVersionResponse", "ListVersionsRequest", "ListVersionsResponse", "HeadVersionRequest",
      "HeadVersionResponse", "StoreVersionRequest", "StoreVersionResponse", "PruneVersionsRequest",
      "PruneVersionsResponse", "VersioningPolicy", "VersioningKeepPeriod", "Node", "WorkspaceRelativePath",
      "ChangeLog", "Query", "GeoQuery", "GeoPoint", "NodeChangeEvent", "IndexEvent", "GetEncryptionKeyRequest",
      "GetEncryptionKeyResponse", "SyncChange", "SyncChangeNode", "PutSyncChangeResponse",
      "SearchSyncChangeRequest"};
  const FileDescriptor* file = File();
  // Must stop the test on a mismatch, because the loop uses the file's count to index `names`.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(names.size()));
  for (int i = 0; i < file->message_type_count(); ++i) {
    EXPECT_EQ(file->message_type(i)->name(), names[i]) << i;
    // The path of a top-level message is its index alone.
    EXPECT_EQ(dorvu::proto::MessagePath(file->message_type(i)), std::vector<int>{i});
  }
}

// value(i) goes by declared position and not by number, so the result shows the order in the
// schema.
std::vector<std::pair<std::string, int>> Values(const google::protobuf::EnumDescriptor* e) {
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < e->value_count(); ++i) out.emplace_back(e->value(i)->name(), e->value(i)->number());
  return out;
}

TEST(TreeSchema, EnumsWithTheirPathsAndValuesInDeclaredOrder) {
  using V = std::vector<std::pair<std::string, int>>;
  ASSERT_EQ(File()->enum_type_count(), 1);
  // A top-level enum has a path of one index. A nested one has the index of its message followed
  // by its own within that message: SyncChange is message 44, and Type is its first enum.
  EXPECT_EQ(dorvu::proto::EnumPath(NodeType_descriptor()), std::vector<int>{0});
  EXPECT_EQ(dorvu::proto::EnumPath(NodeChangeEvent_EventType_descriptor()), (std::vector<int>{40, 0}));
  EXPECT_EQ(dorvu::proto::EnumPath(SyncChange_Type_descriptor()), (std::vector<int>{44, 0}));
  EXPECT_EQ(Values(NodeType_descriptor()), (V{{"UNKNOWN", 0}, {"LEAF", 1}, {"COLLECTION", 2}}));
  // UPDATE_USER_META (6) is declared ahead of DELETE (5), so sorting by number would lose the
  // order checked here.
  EXPECT_EQ(Values(NodeChangeEvent_EventType_descriptor()),
            (V{{"CREATE", 0}, {"READ", 1}, {"UPDATE_PATH", 2}, {"UPDATE_CONTENT", 3}, {"UPDATE_META", 4},
               {"UPDATE_USER_META", 6}, {"DELETE", 5}}));
  EXPECT_EQ(Values(SyncChange_Type_descriptor()),
            (V{{"unknown", 0}, {"create", 1}, {"delete", 2}, {"path", 3}, {"content", 4}}));
}

// Fields declared out of number order keep their declared place (the order of
// the text and JSON forms).
TEST(TreeSchema, DeclaredOrderDiffersFromNumberOrder) {
  auto declared = [](const google::protobuf::Descriptor* d) {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < d->field_count(); ++i) out.emplace_back(d->field(i)->name(), d->field(i)->number());
    return out;
  };
  using V = std::vector<std::pair<std::string, int>>;
  // MetaStore (8) comes after Commits (9), so the order of the text form cannot be derived from
  // the numbers.
  EXPECT_EQ(declared(Node::descriptor()), (V{{"Uuid", 1}, {"Path", 2}, {"Type", 3}, {"Size", 4}, {"MTime", 5},
                                              {"Mode", 6}, {"Etag", 7}, {"Commits", 9}, {"MetaStore", 8},
                                              {"AppearsIn", 10}}));
  // WithVersions and WithCommits have the numbers 7 and 8 but are declared ahead of Limit, number
  // 4.
  EXPECT_EQ(declared(ListNodesRequest::descriptor()),
            (V{{"Node", 1}, {"Recursive", 2}, {"Ancestors", 3}, {"WithVersions", 7}, {"WithCommits", 8},
               {"Limit", 4}, {"Offset", 5}, {"FilterType", 6}}));
}

// `make` returns the base class, so messages of different types fit in one table. `hex` holds the
// expected bytes in lower case, separated by spaces.
struct WireCase {
  const char* name;
  std::function<std::unique_ptr<google::protobuf::Message>()> make;
  const char* hex;
};

// M must be named in the call, since it cannot be deduced from a lambda through std::function. The
// message is handed over to the caller.
template <class M>
std::unique_ptr<google::protobuf::Message> Make(std::function<void(M*)> fill) {
  auto m = std::make_unique<M>();
  fill(m.get());
  return m;
}

TEST(TreeSchema, WireBytesOfGapsAndOutOfOrderFields) {
  // A field starts with a tag: its number times 8 plus the wire type, which is 0 for varints and 2
  // for length-delimited data. WithVersions, number 7, gives 56, or hex 38; WithCommits, number 8,
  // gives hex 40; MaxNumber, number 3, gives hex 18. A changed field number therefore shows in the
  // first byte.
  const std::vector<WireCase> cases = {
      {"Node with Commits and MetaStore",
       [] {
         // Serialized fields follow their numbers: MetaStore (tag 42, number 8) comes before
         // Commits (tag 4a, number 9), the reverse of the declared order. The map entry is a
         // nested message of 0b, or 11, bytes: 6 for the key "name" and 5 for the value with its
         // quotes.
         return Make<Node>([](Node* n) {
           n->set_uuid("u");
           n->add_commits()->set_uuid("c");
           (*n->mutable_metastore())["name"] = "\"b\"";
         });
       },
       "0a 01 75 42 0b 0a 04 6e 61 6d 65 12 03 22 62 22 4a 03 0a 01 63"},
      {"ListNodesRequest WithVersions",
       [] { return Make<ListNodesRequest>([](ListNodesRequest* r) { r->set_withversions(true); }); }, "38 01"},
      {"ListNodesRequest WithCommits",
       [] { return Make<ListNodesRequest>([](ListNodesRequest* r) { r->set_withcommits(true); }); }, "40 01"},
      {"ListNodesRequest Limit and FilterType",
       [] {
         // Tag 20 is number 4 with the value 3, and tag 30 is number 6 with the value 2, which is
         // COLLECTION.
         return Make<ListNodesRequest>([](ListNodesRequest* r) {
           r->set_limit(3);
           r->set_filtertype(COLLECTION);
         });
       },
       "20 03 30 02"},
      {"VersioningKeepPeriod MaxNumber",
       [] { return Make<VersioningKeepPeriod>([](VersioningKeepPeriod* p) { p->set_maxnumber(5); }); }, "18 05"},
      {"GetEncryptionKeyRequest Create",
       [] { return Make<GetEncryptionKeyRequest>([](GetEncryptionKeyRequest* r) { r->set_create(true); }); },
       "28 01"},
      {"NodeChangeEvent UPDATE_USER_META",
       [] {
         // The wire carries the enum's number, 6, and not its declared position, which is 5
         // counted from zero.
         return Make<NodeChangeEvent>([](NodeChangeEvent* e) { e->set_type(NodeChangeEvent_EventType_UPDATE_USER_META); });
       },
       "08 06"},
      {"SyncChange nodeId", [] { return Make<SyncChange>([](SyncChange* c) { c->set_nodeid("n"); }); }, "12 01 6e"},
      {"GeoPoint Lat as fixed 64 bits", [] { return Make<GeoPoint>([](GeoPoint* p) { p->set_lat(1.0); }); },
       "09 00 00 00 00 00 00 f0 3f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = c.make();
    // Comparing exact bytes works because no case has more than one map entry; protobuf does not
    // promise an order among several.
    const std::string bytes = m->SerializeAsString();
    // In the GeoPoint case the tag 09 is number 1 with wire type 1, followed by the eight bytes of
    // the double 1.0, lowest byte first.
    EXPECT_EQ(dorvu::proto::testing::Hex(bytes), c.hex);
    // New() makes an empty message of the same concrete type as `m`; the caller owns it, hence the
    // unique_ptr.
    std::unique_ptr<google::protobuf::Message> back(m->New());
    ASSERT_TRUE(back->ParseFromString(bytes));
    EXPECT_EQ(back->SerializeAsString(), bytes);
  }
}

TEST(TreeSchema, JsonNamesAreFieldNamesExceptThreeSyncFields) {
  // Keyed by full name, so a field of the same name in another message is not excused.
  const std::map<std::string, std::string> exceptions = {{"tree.SyncChange.nodeId", "node_id"},
                                                         {"tree.SyncChangeNode.nodePath", "node_path"},
                                                         {"tree.SyncChangeNode.repositoryIdentifier",
                                                          "repository_identifier"}};
  const FileDescriptor* file = File();
  int seen = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* m = file->message_type(i);
    for (int j = 0; j < m->field_count(); ++j) {
      const auto* f = m->field(j);
      auto it = exceptions.find(f->full_name());
      if (it != exceptions.end()) ++seen;
      EXPECT_EQ(f->json_name(), it == exceptions.end() ? f->name() : it->second) << f->full_name();
    }
  }
  // Without this count a misspelled or renamed exception would go unnoticed if the field's JSON
  // name equalled its new name.
  EXPECT_EQ(seen, 3);

  google::protobuf::FileDescriptorProto proto;
  std::string raw;
  // Repeats the check on the schema in its compressed, serialized form: the name "node_id" must
  // appear in the unpacked bytes and not just in the descriptors in memory.
  ASSERT_TRUE(dorvu::proto::testing::UnzipSchema(dorvu::proto::CompressedSchema(file), &proto, &raw));
  EXPECT_NE(raw.find("node_id"), std::string::npos);
  // The same number of services as the table of the last test lists, the two without rpcs
  // included.
  EXPECT_EQ(proto.service_size(), 12);
}

TEST(TreeSchema, SyncNamesDifferBetweenTheTwoJsonForms) {
  SyncChange c;
  c.set_seq(3);
  c.set_nodeid("n1");
  c.set_type(SyncChange_Type_content);
  c.mutable_node()->set_nodepath("a/b");
  c.mutable_node()->set_repositoryidentifier("r");
  auto proto_json = dorvu::protoutil::ProtoJson(c);
  // Must stop the test on failure, since the result is dereferenced next.
  ASSERT_TRUE(proto_json.ok()) << proto_json.error().Message();
  // This form uses the JSON names, writes the 64-bit number as a text and the enum by its name.
  // The plain form below uses the field names and writes both as numbers, so the two cannot stand
  // in for each other.
  EXPECT_EQ(*proto_json, R"({"seq":"3","node_id":"n1","type":"content","node":{"node_path":"a/b","repository_identifier":"r"}})");
  EXPECT_EQ(dorvu::protoutil::PlainJson(c),
            R"({"seq":3,"nodeId":"n1","type":4,"node":{"nodePath":"a/b","repositoryIdentifier":"r"}})");
}

TEST(TreeSchema, ServicesWithTheirRpcsAndShapes) {
  using dorvu::proto::testing::Rpc;
  // NodeReceiver and NodeReceiverStream use the same messages and differ in rpc names and
  // streaming flags, so the flags have to be compared too. NodeContentReader and NodeContentWriter
  // have no rpcs but are part of the schema and stay listed. SyncChange is what Put takes and also
  // what Search returns.
  const dorvu::proto::testing::ServiceRpcs want = {
      {"NodeProvider",
       {{"ReadNode", "ReadNodeRequest", "ReadNodeResponse", false, false},
        {"ListNodes", "ListNodesRequest", "ListNodesResponse", false, true}}},
      {"NodeProviderStreamer", {{"ReadNodeStream", "ReadNodeRequest", "ReadNodeResponse", true, true}}},
      {"NodeReceiver",
       {{"CreateNode", "CreateNodeRequest", "CreateNodeResponse", false, false},
        {"UpdateNode", "UpdateNodeRequest", "UpdateNodeResponse", false, false},
        {"DeleteNode", "DeleteNodeRequest", "DeleteNodeResponse", false, false}}},
      {"NodeReceiverStream",
       {{"CreateNodeStream", "CreateNodeRequest", "CreateNodeResponse", true, true},
        {"UpdateNodeStream", "UpdateNodeRequest", "UpdateNodeResponse", true, true},
        {"DeleteNodeStream", "DeleteNodeRequest", "DeleteNodeResponse", true, true}}},
      {"SessionIndexer",
       {{"OpenSession", "OpenSessionRequest", "OpenSessionResponse", false, false},
        {"FlushSession", "FlushSessionRequest", "FlushSessionResponse", false, false},
        {"CloseSession", "CloseSessionRequest", "CloseSessionResponse", false, false}}},
      {"NodeEventsProvider", {{"WatchNode", "WatchNodeRequest", "WatchNodeResponse", false, true}}},
      {"Searcher", {{"Search", "SearchRequest", "SearchResponse", false, true}}},
      {"NodeContentReader", {}},
      {"NodeContentWriter", {}},
      {"NodeVersioner",
       {{"CreateVersion", "CreateVersionRequest", "CreateVersionResponse", false, false},
        {"StoreVersion", "StoreVersionRequest", "StoreVersionResponse", false, false},
        {"ListVersions", "ListVersionsRequest", "ListVersionsResponse", false, true},
        {"HeadVersion", "HeadVersionRequest", "HeadVersionResponse", false, false},
        {"PruneVersions", "PruneVersionsRequest", "PruneVersionsResponse", false, false}}},
      {"FileKeyManager", {{"GetEncryptionKey", "GetEncryptionKeyRequest", "GetEncryptionKeyResponse", false, false}}},
      {"SyncChanges",
       {{"Put", "SyncChange", "PutSyncChangeResponse", true, false},
        {"Search", "SearchSyncChangeRequest", "SyncChange", false, true}}},
  };
  dorvu::proto::testing::ExpectServices(File(), want);
}

}  // namespace
}  // namespace tree
