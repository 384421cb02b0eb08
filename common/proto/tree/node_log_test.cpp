/*
 * Checks the log encoders against a recording encoder that turns each added member into one text,
 * so that a test can compare a whole record with an exact, ordered list. A member that is missing,
 * extra or out of place therefore fails the test. One Encode overload calls MarshalLogObject on a
 * record directly; the other adds finished fields to the recorder, as a logger would.
 */
#include "common/proto/tree/node_log.h"

#include <limits>

#include <gtest/gtest.h>

namespace tree {
namespace {

using dorvu::log::Field;
using dorvu::log::ObjectEncoder;
using Items = std::vector<std::string>;

// Records every member as "Key=kind:value"; nested objects as "Key={...}".
class Recorder : public ObjectEncoder {
 public:
  Items items;
  // The kind prefix keeps values of different types apart: the number 5 is recorded as "i:5", the
  // text "5" as "s:5".
  void AddString(std::string_view k, std::string_view v) override { Put(k, "s:" + std::string(v)); }
  void AddBool(std::string_view k, bool v) override { Put(k, v ? "b:true" : "b:false"); }
  void AddInt64(std::string_view k, int64_t v) override { Put(k, "i:" + std::to_string(v)); }
  void AddUint64(std::string_view k, uint64_t v) override { Put(k, "u:" + std::to_string(v)); }
  void AddFloat64(std::string_view k, double v) override { Put(k, "f:" + std::to_string(v)); }
  void AddFloat32(std::string_view k, float v) override { Put(k, "f:" + std::to_string(v)); }
  void AddTime(std::string_view k, dorvu::log::TimePoint v) override {
    // Nanoseconds since the epoch, so that a clamped time can be compared exactly with the int64
    // limit.
    Put(k, "t:" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(v.time_since_epoch()).count()));
  }
  void AddDuration(std::string_view k, std::chrono::nanoseconds v) override { Put(k, "d:" + std::to_string(v.count())); }
  void AddObject(std::string_view k, const dorvu::log::ObjectMarshalFn& marshal) override {
    // A recorder of its own keeps the nested members out of the outer list until they are joined
    // into one item.
    Recorder inner;
    if (marshal) marshal(inner);  // an absent record's field has no marshal function
    std::string joined;
    for (const auto& i : inner.items) joined += (joined.empty() ? "" : ", ") + i;
    Put(k, "{" + joined + "}");
  }
  void AddReflectedJson(std::string_view k, std::string_view json) override { Put(k, "j:" + std::string(json)); }

 private:
  void Put(std::string_view k, const std::string& v) { items.push_back(std::string(k) + "=" + v); }
};

template <class M>
Items Encode(const M* record) {
  Recorder r;
  MarshalLogObject(record, r);
  return r.items;
}

// Braced lists such as {Zap(&n)} pick this overload, because the template cannot deduce a record
// type from them.
Items Encode(const std::vector<Field>& fields) {
  Recorder r;
  for (const auto& f : fields) f.AddTo(r);
  return r.items;
}

TEST(NodeLog, NodeFieldsOnlyWhenSet) {
  struct Case {
    const char* name;
    std::function<void(Node*)> fill;
    Items want;
  };
  // Mode and Type are set in two of the cases but expected in none: the encoder does not write
  // them. 1700000000 seconds become 1700000000000000000 ns, while the largest int64 of seconds
  // stops at the largest int64 of nanoseconds. The metadata is inserted as "name", "a" and
  // expected sorted by key.
  const std::vector<Case> cases = {
      {"only Path", [](Node* n) { n->set_path("a/b"); }, {"Path=s:a/b"}},
      {"zero and negative numbers", [](Node* n) { n->set_mtime(-3); n->set_size(-1); n->set_mode(7); }, {}},
      {"everything",
       [](Node* n) {
         n->set_uuid("u");
         n->set_path("p");
         n->set_etag("e");
         n->set_mtime(1700000000);
         n->set_size(5);
         n->set_type(LEAF);
         (*n->mutable_metastore())["name"] = "\"b\"";
         (*n->mutable_metastore())["a"] = "1";
       },
       {"Uuid=s:u", "Path=s:p", "Etag=s:e", "MTime=t:1700000000000000000", "Size=i:5",
        R"(MetaStore=j:{"a":"1","name":"\"b\""})"}},
      {"time beyond 64-bit nanoseconds is clamped", [](Node* n) { n->set_mtime(std::numeric_limits<int64_t>::max()); },
       {"MTime=t:" + std::to_string(std::numeric_limits<int64_t>::max())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    c.fill(&n);
    EXPECT_EQ(Encode(&n), c.want);
  }
  // The cast names the record type; from a bare nullptr the template could not deduce one.
  EXPECT_EQ(Encode(static_cast<const Node*>(nullptr)), Items{});
}

TEST(NodeLog, ChangeLogFields) {
  ChangeLog c;
  EXPECT_EQ(Encode(&c), Items{});
  c.set_uuid("v1");
  c.set_description("first");
  c.set_owneruuid("admin");
  c.set_mtime(10);
  c.set_size(3);
  // The data is set but must not show up among the logged members.
  c.set_data("opaque");
  // Reflected JSON writes the enum as its number, so UPDATE_META is expected as 4.
  c.mutable_event()->set_type(NodeChangeEvent_EventType_UPDATE_META);
  EXPECT_EQ(Encode(&c), (Items{"Uuid=s:v1", "Description=s:first", "OwnerUuid=s:admin", "MTime=t:10000000000",
                               "Size=i:3", R"(Event=j:{"Type":4})"}));
  EXPECT_EQ(Encode(static_cast<const ChangeLog*>(nullptr)), Items{});
}

TEST(NodeLog, VersioningPolicyFields) {
  VersioningPolicy p;
  p.set_uuid("pol");
  p.set_versionsdatasourcename("ds");
  // An explicit 0 is the same as an unset limit and gives no member.
  p.set_maxtotalsize(0);
  p.set_maxsizeperfile(20);
  p.set_ignorefilesgreaterthan(30);
  auto* period = p.add_keepperiods();
  period->set_intervalstart("1d");
  period->set_maxnumber(5);
  EXPECT_EQ(Encode(&p), (Items{"Uuid=s:pol", "VersionsDataSourceName=s:ds", "IgnoreFilesGreaterThan=i:30",
                               "MaxSizePerFile=i:20", R"(Periods=j:[{"IntervalStart":"1d","MaxNumber":5}])"}));
  // The 19 characters cover the key (16), "={" and the first letter of "Uuid": enough to see the
  // field's key and that its object is not empty.
  EXPECT_EQ(Encode(std::vector<Field>{Zap(&p)}).front().substr(0, 19), "VersioningPolicy={U");
}

TEST(NodeLog, ZapKeys) {
  Node n;
  n.set_uuid("u");
  n.set_path("p");
  EXPECT_EQ(Encode({Zap(&n)}), (Items{"Node={Uuid=s:u, Path=s:p}"}));
  EXPECT_EQ(Encode({Zap(&n, {"X", "Y"})}), (Items{"X={Uuid=s:u, Path=s:p}"}));
  EXPECT_EQ(Encode(Zaps(&n, {"X", "Y"})), (Items{"NodeUuid=s:u", "NodePath=s:p", "X={Uuid=s:u, Path=s:p}"}));
  // An absent node still gives all three fields, with empty texts and an empty object, so the set
  // of keys in a log line does not depend on the node.
  EXPECT_EQ(Encode(Zaps(nullptr)), (Items{"NodeUuid=s:", "NodePath=s:", "Node={}"}));
  EXPECT_EQ(Encode({ZapPath(&n), ZapUuid(nullptr)}), (Items{"NodePath=s:p", "NodeUuid=s:"}));
}

TEST(NodeLog, FieldsKeepACopyOfTheRecord) {
  auto n = std::make_unique<Node>();
  n->set_path("before");
  ChangeLog c;
  c.set_uuid("v1");
  // The fields are made before the records change and encoded after the node is destroyed. A field
  // that held just a pointer would show "v2" for the change and read freed memory for the node.
  const std::vector<Field> fields{Zap(n.get()), Zap(&c)};
  n->set_path("after");
  n.reset();
  c.set_uuid("v2");
  EXPECT_EQ(Encode(fields), (Items{"Node={Path=s:before}", "ChangeLog={Uuid=s:v1}"}));
}

TEST(NodeLog, ChangeEventAsCompactText) {
  NodeChangeEvent e;
  e.set_type(NodeChangeEvent_EventType_DELETE);
  e.mutable_source()->set_path("a");
  e.set_silent(true);
  // The compact text puts a space after each field, the last one included, so the expected text
  // ends in a space.
  EXPECT_EQ(Encode({Zap(&e)}), (Items{R"(NodeChangeEvent=s:Type:DELETE Source:<Path:"a" > Silent:true )"}));
  // For an absent event the text is "<nil>", unlike the empty texts of ZapPath and ZapUuid.
  EXPECT_EQ(Encode({Zap(static_cast<const NodeChangeEvent*>(nullptr))}), (Items{"NodeChangeEvent=s:<nil>"}));
}

}  // namespace
}  // namespace tree
