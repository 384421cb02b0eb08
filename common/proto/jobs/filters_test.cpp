// The node, users and source filters and the node criteria test.
#include <gtest/gtest.h>

#include "common/proto/jobs/nodes_selector.h"
#include "common/proto/jobs/source_filter.h"
#include "common/proto/jobs/users_selector.h"

namespace jobs {
namespace {

// The defaults give a leaf with zero size and time, so a row names just the values its criterion
// looks at.
tree::Node MakeNode(std::string path, tree::NodeType type = tree::LEAF, int64_t size = 0, int64_t mtime = 0) {
  tree::Node n;
  n.set_path(std::move(path));
  n.set_type(type);
  n.set_size(size);
  n.set_mtime(mtime);
  return n;
}

// A pattern with a star is matched without regard to case, so "*.JPG" finds photo.jpg. Without a
// star the name must be equal, case included: "Report.pdf" does not find report.pdf.
tree::Query FileNameQuery(std::string pattern) {
  tree::Query q;
  q.set_filename(std::move(pattern));
  return q;
}

// The value may be a list split at commas, with blanks kept: "jpg, png" holds the item " png",
// which does not match b.png. An empty item, as in "jpg,", matches a name without an extension.
tree::Query ExtensionQuery(std::string ext) {
  tree::Query q;
  q.set_extension(std::move(ext));
  return q;
}

TEST(EvaluateSingleQuery, CriteriaTable) {
  // The path and the name metadata differ on purpose. The metadata value is a JSON string, quotes
  // included, and it wins: "a.txt" and the extension "txt" match, while "b.doc" and "doc" do not.
  tree::Node named = MakeNode("/docs/b.doc");
  (*named.mutable_metastore())["name"] = "\"a.txt\"";
  // The maximum is inclusive: with 100, a size of 100 passes and 101 fails. The minimum of 10
  // further down rejects a size of 9.
  tree::Query max100;
  max100.set_maxsize(100);
  tree::Query min0;
  min0.set_minsize(0);
  tree::Query min10;
  min10.set_minsize(10);
  // Both ends belong to the range: 1000 and 2000 pass, 999 and 2001 fail.
  tree::Query dates;
  dates.set_mindate(1000);
  dates.set_maxdate(2000);
  // The two types treat an unknown node differently: a collection query keeps it, a leaf query
  // drops it.
  tree::Query collection;
  collection.set_type(tree::COLLECTION);
  tree::Query leaf;
  leaf.set_type(tree::LEAF);
  // The prefixes are alternatives, so "/docs/a" passes through the second one. Case counts, so
  // "/photos/a.jpg" does not match "/Photos/".
  tree::Query prefix;
  prefix.add_pathprefix("/Photos/");
  prefix.add_pathprefix("/docs");
  // An empty string is a prefix of any path, so this entry lets "/anything" through.
  tree::Query empty_prefix;
  empty_prefix.add_pathprefix("");

  struct Row {
    const char* what;
    tree::Query q;
    tree::Node node;
    bool want;
  } rows[] = {
      {"star then .JPG", FileNameQuery("*.JPG"), MakeNode("/p/photo.jpg"), true},
      {"IMG then star", FileNameQuery("IMG*"), MakeNode("/p/img_001.png"), true},
      {"port between stars", FileNameQuery("*port*"), MakeNode("/Report.pdf"), true},
      {"no star is exact", FileNameQuery("Report.pdf"), MakeNode("/report.pdf"), false},
      {"no star exact hit", FileNameQuery("Report.pdf"), MakeNode("/x/Report.pdf"), true},
      {"single star", FileNameQuery("*"), MakeNode(""), true},
      {"right star is a prefix", FileNameQuery("photo*"), MakeNode("/p/my-photo.jpg"), false},
      {"left star is a suffix", FileNameQuery("*.jpg"), MakeNode("/p/photo.jpg.bak"), false},
      {"unicode lower case", FileNameQuery("*ÉTÉ*"), MakeNode("/résumé été.txt"), true},
      {"name metadata first", FileNameQuery("a.txt"), named, true},
      {"not the path's base name", FileNameQuery("b.doc"), named, false},
      {"extension of the name metadata", ExtensionQuery("txt"), named, true},
      {"not the path's extension", ExtensionQuery("doc"), named, false},
      {"trailing slash removed", FileNameQuery("b"), MakeNode("/a/b/"), true},
      {"empty path is dot", FileNameQuery("."), MakeNode(""), true},
      {"slashes only", FileNameQuery("/"), MakeNode("///"), true},
      {"extension list", ExtensionQuery("jpg,png"), MakeNode("/a.JPG"), true},
      {"extension list no jpeg", ExtensionQuery("jpg,png"), MakeNode("/a.jpeg"), false},
      {"blank kept after comma", ExtensionQuery("jpg, png"), MakeNode("/b.png"), false},
      {"empty item matches no extension", ExtensionQuery("jpg,"), MakeNode("/README"), true},
      {"last dot", ExtensionQuery("gz"), MakeNode("/archive.tar.gz"), true},
      {"dot in a folder only", ExtensionQuery("d"), MakeNode("/x.d/file"), false},
      {"max size inclusive", max100, MakeNode("/a", tree::LEAF, 100), true},
      {"max size exceeded", max100, MakeNode("/a", tree::LEAF, 101), false},
      {"min size 0 tests nothing", min0, MakeNode("/a", tree::LEAF, 0), true},
      {"min size", min10, MakeNode("/a", tree::LEAF, 9), false},
      {"min date inclusive", dates, MakeNode("/a", tree::LEAF, 0, 1000), true},
      {"max date inclusive", dates, MakeNode("/a", tree::LEAF, 0, 2000), true},
      {"before min date", dates, MakeNode("/a", tree::LEAF, 0, 999), false},
      {"after max date", dates, MakeNode("/a", tree::LEAF, 0, 2001), false},
      {"collection keeps unknown", collection, MakeNode("/a", tree::UNKNOWN), true},
      {"collection drops leaf", collection, MakeNode("/a", tree::LEAF), false},
      {"leaf drops unknown", leaf, MakeNode("/a", tree::UNKNOWN), false},
      {"leaf keeps leaf", leaf, MakeNode("/a", tree::LEAF), true},
      {"path prefix, case kept", prefix, MakeNode("/photos/a.jpg"), false},
      {"path prefix, second entry", prefix, MakeNode("/docs/a"), true},
      {"empty prefix matches all", empty_prefix, MakeNode("/anything"), true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(evaluateSingleQuery(r.q, r.node), r.want) << r.what;
  }
}

// PackFrom also records the message's type in the Any, which is how a filter can tell a node query
// from another kind of sub-query.
google::protobuf::Any Pack(const google::protobuf::Message& m) {
  google::protobuf::Any a;
  a.PackFrom(m);
  return a;
}

// Adds one user and one output whatever the nodes are, so a test can see whether a filter that
// narrows the nodes keeps the other members.
ActionMessage MessageWith(std::initializer_list<tree::Node> nodes) {
  ActionMessage m;
  for (const auto& n : nodes) *m.add_nodes() = n;
  m.add_users()->set_login("alice");
  m.add_outputchain()->set_stringbody("earlier");
  return m;
}

// Keeps the order of the nodes, so comparisons also check that filtering does not reorder them.
std::vector<std::string> Paths(const ActionMessage& m) {
  std::vector<std::string> out;
  for (const auto& n : m.nodes()) out.push_back(n.path());
  return out;
}

TEST(NodesFilter, NarrowsNodesAndKeepsTheRest) {
  const ActionMessage input =
      MessageWith({MakeNode("/a/one.jpg"), MakeNode("/a/two.png", tree::LEAF, 500), MakeNode("/b/three.jpg")});
  using Paths_ = std::vector<std::string>;

  // The all flag overrides the paths: "/nowhere" alone would match none of the three nodes, yet
  // all of them are kept.
  NodesSelector all;
  all.set_all(true);
  all.add_pathes("/nowhere");
  EXPECT_EQ(Paths(Filter(all, input)), Paths(input));

  NodesSelector by_path;
  by_path.add_pathes("/b/three.jpg");
  by_path.add_pathes("/A/one.jpg");  // exact, case included
  ActionMessage out = Filter(by_path, input);
  EXPECT_EQ(Paths(out), Paths_({"/b/three.jpg"}));
  EXPECT_EQ(out.users_size(), 1);
  EXPECT_EQ(out.outputchain_size(), 1);

  // The extension query matches one.jpg and three.jpg, the prefix query one.jpg and two.png. AND
  // leaves just the shared one.jpg; OR gives all three nodes, still in input order.
  NodesSelector two_queries;
  *two_queries.mutable_query()->add_subqueries() = Pack(ExtensionQuery("jpg"));
  tree::Query under_a;
  under_a.add_pathprefix("/a/");
  *two_queries.mutable_query()->add_subqueries() = Pack(under_a);
  two_queries.mutable_query()->set_operation(service::AND);
  EXPECT_EQ(Paths(Filter(two_queries, input)), Paths_({"/a/one.jpg"}));
  two_queries.mutable_query()->set_operation(service::OR);
  EXPECT_EQ(Paths(Filter(two_queries, input)), Paths(input));

  // When no node matches, the message still comes back with its user, but with an empty node list.
  NodesSelector nothing_matches;
  *nothing_matches.mutable_query()->add_subqueries() = Pack(ExtensionQuery("gif"));
  out = Filter(nothing_matches, input);
  EXPECT_EQ(out.nodes_size(), 0);
  EXPECT_EQ(out.users_size(), 1);

  // Nothing to narrow: the message goes on as it is.
  ActionMessage no_nodes = MessageWith({});
  EXPECT_EQ(Filter(nothing_matches, no_nodes).users_size(), 1);
}

// A sub-query of a type the node filter does not evaluate counts neither as a match nor as a miss.
// The operation then works on an empty set of results: AND over nothing is true and keeps both
// nodes, OR over nothing is false and keeps none.
TEST(NodesFilter, SubQueriesOfOtherTypesAddNoResult) {
  const ActionMessage input = MessageWith({MakeNode("/a"), MakeNode("/b")});
  service::SourceSingleQuery other;
  NodesSelector f;
  *f.mutable_query()->add_subqueries() = Pack(other);
  *f.mutable_query()->add_subqueries() = Pack(other);
  f.mutable_query()->set_operation(service::AND);
  EXPECT_EQ(Filter(f, input).nodes_size(), 2);
  f.mutable_query()->set_operation(service::OR);
  EXPECT_EQ(Filter(f, input).nodes_size(), 0);
}

// The selector names bob while the message holds alice, and all is off. A filter that narrowed the
// users would drop alice; equal bytes show that this one passes the message through.
TEST(UsersFilter, LeavesTheMessageUnchanged) {
  UsersSelector f;
  f.add_users()->set_login("bob");
  f.set_all(false);
  const ActionMessage input = MessageWith({MakeNode("/a")});
  const ActionMessage out = Filter(f, input);
  EXPECT_EQ(out.SerializeAsString(), input.SerializeAsString());
}

TEST(FilterOutput, Criteria) {
  ActionOutput ok;
  ok.set_success(true);
  ok.set_stringbody("copied 3 files");
  // The success flag is left at its default of false; the row "failed on failure" expects that,
  // with an error text, to count as failed.
  ActionOutput failed;
  failed.set_errorstring("permission denied");
  service::ActionOutputQuery success, fail, body, error_text, json_only;
  success.set_success(true);
  fail.set_failed(true);
  body.set_stringbodycompare("3 files");
  error_text.set_errorstringcompare("denied");
  // The failed output has no JSON body, yet the row expects a match, because this criterion is not
  // looked at.
  json_only.set_jsonbodycompare("{\"x\":1}");
  struct Row {
    const char* what;
    service::ActionOutputQuery q;
    ActionOutput out;
    bool want;
  } rows[] = {
      {"success on success", success, ok, true},
      {"success on failure", success, failed, false},
      {"failed on failure", fail, failed, true},
      {"failed on success", fail, ok, false},
      {"string body substring", body, ok, true},
      {"string body missing", body, failed, false},
      {"error substring", error_text, failed, true},
      {"error missing", error_text, ok, false},
      {"json body not evaluated", json_only, failed, true},
  };
  for (const Row& r : rows) EXPECT_EQ(filterOutput(r.q, r.out), r.want) << r.what;
}

// The filter judges the message by the last output of its chain. A message that does not pass is
// still returned, but without its nodes and users.
TEST(SourceFilter, OutputAndSourceQueries) {
  ActionMessage succeeded = MessageWith({MakeNode("/a")});
  // Changes the output that MessageWith added, so this chain has one entry and it is a success.
  succeeded.mutable_outputchain(0)->set_success(true);
  ActionMessage last_failed = MessageWith({MakeNode("/a")});
  // The chain now has two entries, "earlier" and "boom", and the second one decides.
  last_failed.add_outputchain()->set_errorstring("boom");  // the last output failed
  ActionMessage no_outputs = MessageWith({MakeNode("/a")});
  no_outputs.clear_outputchain();

  service::ActionOutputQuery success, not_success;
  success.set_success(true);
  not_success.set_success(true);
  // The accessor ends in an underscore because "not" is a reserved word in C++. The flag inverts
  // the result: a failed output passes and a successful one does not.
  not_success.set_not_(true);
  // A source query passes whatever its mask says, so inverting it with the flag rejects even the
  // message whose output succeeded.
  service::SourceSingleQuery source, not_source;
  source.set_ipmask("10.0.0.0/8");  // not evaluated
  not_source.set_not_(true);

  // With one sub-query that gives a result, AND and OR agree. They part when there is no output to
  // test: the empty set of results passes under AND and fails under OR. A filter without a query,
  // built directly in the last row, fails.
  auto filter = [&](const google::protobuf::Message& sub, service::OperationType op) {
    SourceFilter f;
    *f.mutable_query()->add_subqueries() = Pack(sub);
    f.mutable_query()->set_operation(op);
    return f;
  };
  // The rows point at the messages declared above instead of copying them, so those must outlive
  // the loop.
  struct Row {
    const char* what;
    SourceFilter f;
    const ActionMessage* input;
    bool passes;
  } rows[] = {
      {"success, last output failed", filter(success, service::OR), &last_failed, false},
      {"success, last output succeeded", filter(success, service::OR), &succeeded, true},
      {"not success, failed", filter(not_success, service::OR), &last_failed, true},
      {"not success, succeeded", filter(not_success, service::OR), &succeeded, false},
      {"no outputs under OR", filter(success, service::OR), &no_outputs, false},
      {"no outputs under AND", filter(success, service::AND), &no_outputs, true},
      {"source query passes", filter(source, service::OR), &last_failed, true},
      {"source query with Not", filter(not_source, service::OR), &succeeded, false},
      {"absent query", SourceFilter(), &succeeded, false},
  };
  for (const Row& r : rows) {
    const ActionMessage out = Filter(r.f, *r.input);
    // Each input has exactly one node and one user, so the expected count is 1 on a pass and 0
    // otherwise.
    EXPECT_EQ(out.nodes_size(), r.passes ? 1 : 0) << r.what;
    EXPECT_EQ(out.users_size(), r.passes ? 1 : 0) << r.what;
    // The event and the chain go on in every case.
    EXPECT_EQ(out.outputchain_size(), r.input->outputchain_size()) << r.what;
  }
}

}  // namespace
}  // namespace jobs
