/*
 * Checks the node operations on nodes built in memory, mostly through tables whose cases give the
 * stored text and the expected result or error. Entries are often written straight into the
 * metadata map, so that malformed and empty texts can be tested too. The SetMeta tests look at the
 * raw stored text as well as at what is read back, which pins the JSON form itself. The last tests
 * cover the type tests, the clamping of times and the text forms of messages and enums.
 */
#include "common/proto/tree/node.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/protoutil/compact_text.h"

namespace tree {
namespace {

// Stores the texts as given, without the JSON encoding of SetMeta, so a case must write the quotes
// of a JSON text itself.
Node WithMeta(std::map<std::string, std::string> meta) {
  Node n;
  for (auto& [k, v] : meta) (*n.mutable_metastore())[k] = v;
  return n;
}

TEST(NodeMeta, MissingOrEmptyEntryLeavesTheDestination) {
  struct Case {
    const char* name;
    Node node;
  };
  const std::vector<Case> cases = {
      {"no metadata", Node()},
      {"no such key", WithMeta({{"other", "\"x\""}})},
      {"empty entry", WithMeta({{"k", ""}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "before";
    EXPECT_TRUE(GetMeta(c.node, "k", &text).ok());
    EXPECT_EQ(text, "before");
    // A destination that already has members must not be cleared either.
    std::map<std::string, int64_t> steps{{"keep", 1}};
    EXPECT_TRUE(GetMeta(c.node, "k", &steps).ok());
    EXPECT_EQ(steps, (std::map<std::string, int64_t>{{"keep", 1}}));
  }
}

TEST(NodeMeta, DecodingRules) {
  struct Case {
    const char* name;
    std::string stored;
    std::string want_text;  // the text destination afterwards (starts as "before")
    std::string want_error;
  };
  // A JSON null is valid and leaves the destination alone without an error, whereas a value of the
  // wrong kind leaves it alone and reports one. In the last case the text starts with a valid "a",
  // but the rest makes the whole entry invalid, so nothing is decoded.
  const std::vector<Case> cases = {
      {"JSON text", "\"abc\"", "abc", ""},
      {"escapes", R"("a\u003cb\n")", "a<b\n", ""},
      {"null leaves it", "null", "before", ""},
      {"number is no text", "12", "before", "json: cannot unmarshal number into Go value of type string"},
      {"object is no text", R"({"a":1})", "before", "json: cannot unmarshal object into Go value of type string"},
      {"malformed", "{", "before", "invalid character in JSON text"},
      {"trailing garbage", "\"a\" x", "before", "invalid character in JSON text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Node n = WithMeta({{"k", c.stored}});
    std::string text = "before";
    const dorvu::Error err = GetMeta(n, "k", &text);
    EXPECT_EQ(text, c.want_text);
    EXPECT_EQ(err.ok() ? "" : err.Message(), c.want_error);
    // GetStringMeta has no earlier value to keep and reports no error, so the cases that leave
    // "before" in place, null included, all give the empty text here.
    EXPECT_EQ(GetStringMeta(n, "k"), c.want_text == "before" ? "" : c.want_text);
  }
}

TEST(NodeMeta, MapDestinationIsFilledInPlaceAndCarriesOnPastBadMembers) {
  const Node n = WithMeta({{"varlo:benchmark", R"({"total":12345,"path":10,"bad":"x","frac":1.5})"}});
  std::map<std::string, int64_t> steps{{"keep", 7}, {"total", 1}};
  const dorvu::Error err = GetMeta(n, "varlo:benchmark", &steps);
  EXPECT_EQ(err.Message(), "json: cannot unmarshal string into Go value of type int64");
  // Members are merged into the map: "keep" survives and "total" goes from 1 to 12345. The two bad
  // members are still added, with the value 0, and decoding goes on past them; the returned error
  // is the one for "bad".
  EXPECT_EQ(steps, (std::map<std::string, int64_t>{{"keep", 7}, {"total", 12345}, {"path", 10}, {"bad", 0}, {"frac", 0}}));

  std::map<std::string, int64_t> frac;
  // For a number that does not fit the type, the message quotes the number itself; for a value of
  // the wrong kind it names just the kind.
  EXPECT_EQ(GetMeta(WithMeta({{"k", R"({"a":1.5})"}}), "k", &frac).Message(),
            "json: cannot unmarshal number 1.5 into Go value of type int64");
  std::map<std::string, int64_t> kept{{"keep", 1}};
  // When the entry as a whole is of the wrong kind there are no members to merge, so the map stays
  // as it was and the error names the whole map type.
  EXPECT_EQ(GetMeta(WithMeta({{"k", R"("text")"}}), "k", &kept).Message(),
            "json: cannot unmarshal string into Go value of type map[string]int64");
  EXPECT_EQ(kept, (std::map<std::string, int64_t>{{"keep", 1}}));
  std::vector<std::string> list{"old"};
  EXPECT_EQ(GetMeta(WithMeta({{"k", R"(["a",1,"c"])"}}), "k", &list).Message(),
            "json: cannot unmarshal number into Go value of type string");
  // Unlike a map, a list is replaced: "old" is gone. The bad element becomes an empty text in its
  // place, so "c" keeps index 2.
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "c"}));
}

TEST(NodeMeta, RecordDestinationThroughADecoder) {
  const Node n = WithMeta({{"k", R"({"Label":"x","count":3})"}});
  std::string label;
  int64_t count = 0;
  // A lambda is not a pointer, so this call takes the std::function overload of GetMeta and not
  // the template.
  const dorvu::Error err = GetMeta(n, "k", [&](const JsonValue& v) -> dorvu::Error {
    // A missing member is read as JSON null, which leaves its destination as it was. The first
    // error ends the decoder, and GetMeta hands it back to the caller.
    if (auto e = DecodeJsonValue(v.value("Label", JsonValue()), &label)) return e;
    return DecodeJsonValue(v.value("count", JsonValue()), &count);
  });
  EXPECT_TRUE(err.ok());
  EXPECT_EQ(label, "x");
  EXPECT_EQ(count, 3);
}

TEST(NodeMeta, SetMetaStoresCompactJson) {
  Node n;
  EXPECT_TRUE(SetMeta(&n, "k", std::string("abc")).ok());
  // The quotes belong to the stored text; GetStringMeta takes them off again.
  EXPECT_EQ(n.metastore().at("k"), "\"abc\"");
  EXPECT_EQ(GetStringMeta(n, "k"), "abc");
  EXPECT_TRUE(SetMeta(&n, "k", "<a&b>").ok());
  EXPECT_EQ(n.metastore().at("k"), R"("\u003ca\u0026b\u003e")");
  EXPECT_EQ(GetStringMeta(n, "k"), "<a&b>");
  EXPECT_TRUE(SetMeta(&n, "m", std::map<std::string, std::vector<double>>{{"b", {1.5, 2}}, {"a", {}}}).ok());
  // Map keys come out sorted, an empty list is [] and not null, and the double 2 is written
  // without a fraction.
  EXPECT_EQ(n.metastore().at("m"), R"({"a":[],"b":[1.5,2]})");
  EXPECT_TRUE(SetMeta(&n, "j", nlohmann::ordered_json{{"z", 1}, {"a", true}}).ok());
  // An ordered_json value keeps its insertion order, so "z" stays before "a".
  EXPECT_EQ(n.metastore().at("j"), R"({"z":1,"a":true})");
  EXPECT_TRUE(SetMeta(&n, "n", int64_t{12}).ok());
  // The stored 12 is valid JSON but no text, so the result is empty and not "12".
  EXPECT_EQ(GetStringMeta(n, "n"), "");
}

TEST(NodeMeta, ValueWithoutJsonFormStoresEmptyText) {
  struct Case {
    const char* name;
    std::function<dorvu::Error(Node*)> set;
    const char* want;
  };
  // The error must also surface when the bad number sits inside a list or a generic value.
  const std::vector<Case> cases = {
      {"NaN", [](Node* n) { return SetMeta(n, "k", std::nan("")); }, "json: unsupported value: NaN"},
      {"+Inf inside a list",
       [](Node* n) { return SetMeta(n, "k", std::vector<double>{1, std::numeric_limits<double>::infinity()}); },
       "json: unsupported value: +Inf"},
      {"-Inf inside a generic value",
       [](Node* n) { return SetMeta(n, "k", nlohmann::json{{"a", -std::numeric_limits<double>::infinity()}}); },
       "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old entry is there to show that a failed SetMeta replaces it and does not leave it
    // standing.
    Node n = WithMeta({{"k", "\"old\""}});
    EXPECT_EQ(c.set(&n).Message(), c.want);
    EXPECT_EQ(n.metastore().at("k"), "");
    // After the failure the key still exists, but with an empty text, which GetMeta treats like a
    // missing entry. The error is thus seen only in the return value of SetMeta.
    EXPECT_TRUE(HasMetaKey(n, "k"));
    std::string dest = "untouched";
    EXPECT_TRUE(GetMeta(n, "k", &dest).ok());
    EXPECT_EQ(dest, "untouched");
  }
}

TEST(NodeMeta, AllMetaDeserializedSkipsReservedAndExcludedKeys) {
  const Node n = WithMeta({{"varlo:meta-data-source-name", "whatever"},
                           {"name", "\"a\""},
                           {"n", "3"},
                           {"bad", "{"},
                           {"num", "4"},
                           {"empty", ""}});
  const std::set<std::string> excludes{"n"};
  const auto all = AllMetaDeserialized(n, &excludes);
  // The reserved key and the excluded "n" are absent. "bad" and "empty" keep their keys with null,
  // so a caller cannot tell the two apart.
  const std::map<std::string, nlohmann::json> want{
      {"name", "a"}, {"bad", nullptr}, {"num", 4.0}, {"empty", nullptr}};
  EXPECT_EQ(all, want);
  // The map comparison above cannot show this, since nlohmann::json treats 4 and 4.0 as equal:
  // generic numbers are decoded as floating point.
  EXPECT_TRUE(all.at("num").is_number_float());
  // Six entries less the reserved one; without excludes "n" is back.
  EXPECT_EQ(AllMetaDeserialized(n).size(), 5u);
  EXPECT_TRUE(AllMetaDeserialized(Node()).empty());
}

TEST(NodeMeta, ReservedPrefix) {
  struct Case {
    const char* key;
    bool reserved;
  };
  // The prefix includes the colon, is case-sensitive and counts only at the start of the key.
  // "varlo:" with nothing after it is reserved as well.
  const std::vector<Case> cases = {{"varlo", false}, {"varl:", false}, {"varlo:", true},
                                   {"varlo:x", true}, {"Varlo:x", false}, {"xvarlo:", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Node n = WithMeta({{c.key, "1"}});
    // Each node has a single entry, so an empty result means that the key was taken as reserved.
    EXPECT_EQ(AllMetaDeserialized(n).empty(), c.reserved);
    EXPECT_EQ(WithoutReservedMetas(n)->metastore().empty(), c.reserved);
  }
}

TEST(NodeMeta, WithoutReservedMetasChangesTheCopyOnly) {
  const Node n = WithMeta({{"varlo:meta-data-source-name", "\"ds\""}, {"name", "\"a\""}});
  const auto copy = WithoutReservedMetas(n);
  EXPECT_EQ(copy->metastore().size(), 1u);
  EXPECT_TRUE(HasMetaKey(*copy, "name"));
  EXPECT_FALSE(HasSource(*copy));
  EXPECT_TRUE(HasSource(n));
  EXPECT_EQ(n.metastore().size(), 2u);
}

TEST(NodeMeta, CloneSharesNothing) {
  EXPECT_EQ(Clone(nullptr), nullptr);
  Node n = WithMeta({{"name", "\"a\""}});
  // Commits are nested messages and the metadata is a map; the changes to the copy below reach
  // into both and must not show in the original.
  n.add_commits()->set_uuid("c");
  auto copy = Clone(&n);
  ASSERT_TRUE(SetMeta(copy.get(), "name", "b").ok());
  copy->mutable_commits(0)->set_uuid("d");
  EXPECT_EQ(n.metastore().at("name"), "\"a\"");
  EXPECT_EQ(n.commits(0).uuid(), "c");
  EXPECT_EQ(GetStringMeta(*copy, "name"), "b");
}

TEST(NodeMeta, LegacyMeta) {
  struct Case {
    const char* name;
    const char* path;
    const char* stored_name;  // nullptr: no "name" entry
    bool has_text;
    const char* text;
  };
  // A missing "name" counts as the empty text. For "a/b.txt" that differs from the base name, so
  // an empty "text" is written; for "dir/" the base name is empty too, so the two are equal and
  // nothing is written.
  const std::vector<Case> cases = {
      {"name equals base name", "a/b.txt", "\"b.txt\"", false, ""},
      {"no name", "a/b.txt", nullptr, true, ""},
      {"other name", "a/b.txt", "\"Other\"", true, "Other"},
      {"path without slash", "b.txt", "\"b.txt\"", false, ""},
      {"empty base name, no name", "dir/", nullptr, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    n.set_uuid("u1");
    n.set_path(c.path);
    n.set_size(42);
    n.set_mtime(1700000000);
    n.set_etag("e");
    if (c.stored_name != nullptr) (*n.mutable_metastore())["name"] = c.stored_name;
    // "stale" shows that an earlier text is overwritten. Where none is expected it is removed
    // first, or it could be mistaken for one that LegacyMeta wrote.
    std::map<std::string, nlohmann::json> meta{{"text", "stale"}, {"other", 1}};
    if (!c.has_text) meta.erase("text");
    LegacyMeta(n, &meta);
    EXPECT_EQ(meta.at("uuid"), "u1");
    EXPECT_EQ(meta.at("bytesize"), 42);
    EXPECT_EQ(meta.at("zelk_modiftime"), 1700000000);
    EXPECT_EQ(meta.at("etag"), "e");
    // Entries under other keys stay: the map is added to, not rebuilt.
    EXPECT_EQ(meta.at("other"), 1);
    EXPECT_EQ(meta.contains("text"), c.has_text);
    if (c.has_text) {
      EXPECT_EQ(meta.at("text"), c.text);
    }
  }
}

TEST(Node, TypeTests) {
  Node n;
  // A new node has the type UNKNOWN, which is not a leaf.
  EXPECT_FALSE(IsLeaf(n));
  EXPECT_EQ(IsLeafInt(n), 0);
  n.set_type(LEAF);
  EXPECT_TRUE(IsLeaf(n));
  EXPECT_EQ(IsLeafInt(n), 1);
  n.set_type(COLLECTION);
  EXPECT_EQ(IsLeafInt(n), 0);
}

TEST(Node, ModTimeIsClampedToWhatNanosecondsHold) {
  using std::chrono::nanoseconds;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t mtime;
    int64_t want_ns;
  };
  // The int64 maximum is 9223372036854775807, so 9223372036 seconds still fit as nanoseconds and
  // one second more does not. The negative side turns at the same count, and there the result
  // stops at the minimum.
  const std::vector<Case> cases = {
      {0, 0},
      {1700000000, 1700000000LL * 1000000000LL},
      {-5, -5000000000LL},
      {9223372036, 9223372036LL * 1000000000LL},
      {9223372037, kMax},
      {kMax, kMax},
      {-9223372036, -9223372036LL * 1000000000LL},
      {-9223372037, kMin},
      {kMin, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mtime);
    Node n;
    n.set_mtime(c.mtime);
    EXPECT_EQ(GetModTime(n).time_since_epoch(), nanoseconds(c.want_ns));
  }
}

TEST(Node, CompactTextOfCommitsAndMetaStore) {
  Node n;
  n.set_uuid("u");
  n.add_commits()->set_uuid("c");
  (*n.mutable_metastore())["name"] = "\"b\"";
  // Commits stands before MetaStore because the text follows the declared order and not the field
  // numbers, which are 9 and 8.
  EXPECT_EQ(dorvu::protoutil::CompactText(n), R"(Uuid:"u" Commits:<Uuid:"c" > MetaStore:<key:"name" value:"\"b\"" > )");
}

TEST(Node, EnumTexts) {
  using dorvu::protoutil::EnumText;
  EXPECT_EQ(EnumText(NodeChangeEvent_EventType_UPDATE_USER_META), "UPDATE_USER_META");
  // A number without a declared name is written as the number itself.
  EXPECT_EQ(EnumText(static_cast<NodeChangeEvent_EventType>(7)), "7");
  EXPECT_EQ(EnumText(static_cast<NodeType>(9)), "9");
  EXPECT_EQ(EnumText(SyncChange_Type_content), "content");
  EXPECT_EQ(EnumText(static_cast<SyncChange_Type>(9)), "9");
  Query q;
  EXPECT_EQ(dorvu::protoutil::CompactText(q), "");
  // The C++ accessor is all lower case, but the text form uses the declared name, FileName.
  q.set_filename("x");
  EXPECT_EQ(dorvu::protoutil::CompactText(q), R"(FileName:"x" )");
}

}  // namespace
}  // namespace tree
