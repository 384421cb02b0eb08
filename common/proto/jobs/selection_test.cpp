// Node and user selection against a scripted client, and the whole action
// pipeline (filters, then selectors) built from `Action` records.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/proto/jobs/action.h"
#include "common/proto/jobs/fake_search_client.h"
#include "common/proto/jobs/nodes_selector.h"
#include "common/proto/jobs/pipeline_test_util.h"
#include "common/proto/jobs/users_selector.h"

namespace jobs {
namespace {

using dorvu::context::Context;
using testing::FakeSearchClient;
using testing::StreamScript;

// What one direct call of Select produced: the objects in the order received, the number of
// completions, and the error it returned.
template <class T>
struct Selected {
  std::vector<T> objects;
  int completions = 0;
  dorvu::Error error;
};

// Runs `select` against a hand-over channel read on this thread; after the
// selection has returned, checks that nothing follows its completion.
template <class T, class Selector>
Selected<T> RunSelect(const Selector& selector, std::shared_ptr<FakeSearchClient> client) {
  // With capacity 0 a send has to meet a receive, so the selection runs on a thread of its own
  // while this one reads. T must be named by the caller because no parameter mentions it; the
  // selector's type picks the Select overload.
  dorvu::SignalChannel<T> objects(0);
  Selected<T> out;
  std::thread selecting([&] { out.error = Select(selector, client, Context::Background(), objects); });
  // Leaves at the completion, as the channel is still open and another Receive would wait.
  while (auto item = objects.Receive()) {
    if (!item->has_value()) {
      ++out.completions;
      break;
    }
    EXPECT_EQ(out.completions, 0);
    out.objects.push_back(**item);
  }
  // The join comes before the result is used: the other thread writes out.error and holds
  // references to these locals.
  selecting.join();
  // Only after the close does Receive return at once with nothing, which is what the next check
  // relies on.
  objects.Close();
  EXPECT_FALSE(objects.Receive().has_value()) << "something after the completion";
  return out;
}

using testing::Key;
using testing::NodeAt;
using testing::SettledThreadCount;
using testing::ThreadCount;
using testing::UserWith;
// One frame as the scripted stream delivers it: a serialized response that holds just a node with
// this path.
std::string NodeFrame(const std::string& path) {
  tree::SearchResponse r;
  *r.mutable_node() = NodeAt(path);
  return r.SerializeAsString();
}
std::string UserFrame(const std::string& login) {
  idm::SearchUserResponse r;
  *r.mutable_user() = UserWith(login);
  return r.SerializeAsString();
}
std::vector<std::string> PathsOf(const std::vector<tree::Node>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.path());
  return out;
}
std::vector<std::string> LoginsOf(const std::vector<idm::User>& users) {
  std::vector<std::string> out;
  for (const auto& u : users) out.push_back(u.login());
  return out;
}
using Texts = std::vector<std::string>;

// PackFrom takes a message of any type and stores its type name with it, which lets a test put in
// a sub-query that is not a tree.Query.
void AddSubQuery(service::Query* q, const google::protobuf::Message& m) { q->add_subqueries()->PackFrom(m); }

// Listed paths take precedence over a query: the free text here would need a search, yet the paths
// come back in their order and no stream is opened.
TEST(NodesSelect, PathsWithoutAnyCall) {
  auto client = std::make_shared<FakeSearchClient>();
  NodesSelector s;
  s.add_pathes("/a");
  s.add_pathes("/b/c");
  tree::Query q;
  q.set_freestring("ignored");
  AddSubQuery(s.mutable_query(), q);
  auto got = RunSelect<tree::Node>(s, client);
  EXPECT_EQ(PathsOf(got.objects), Texts({"/a", "/b/c"}));
  // Same path and same encoded size as a node made from the path alone, so no further field was
  // filled in.
  EXPECT_EQ(got.objects[0].ByteSizeLong(), NodeAt("/a").ByteSizeLong());  // only Path is set
  EXPECT_EQ(got.completions, 1);
  EXPECT_TRUE(got.error.ok());
  EXPECT_TRUE(client->Opened().empty());
}

// For nodes, `all` by itself selects nothing, unlike for users, where it starts a search. A query
// with an operation but no sub-queries is equally empty. Both end normally, with a completion, no
// error and no call.
TEST(NodesSelect, NothingToSelect) {
  NodesSelector all_only;
  all_only.set_all(true);
  NodesSelector empty_query;
  empty_query.mutable_query()->set_operation(service::AND);
  for (const NodesSelector& s : {all_only, empty_query}) {
    auto client = std::make_shared<FakeSearchClient>();
    auto got = RunSelect<tree::Node>(s, client);
    EXPECT_TRUE(got.objects.empty());
    EXPECT_EQ(got.completions, 1);
    EXPECT_TRUE(got.error.ok());
    EXPECT_TRUE(client->Opened().empty());
  }
}

TEST(NodesSelect, ServiceChosenByTheFirstSubQuery) {
  // Free text and content go to the search service, while a sub-query with neither, here an
  // extension alone, goes to the tree service.
  tree::Query free_text, content, extension;
  free_text.set_freestring("report");
  content.set_content("budget");
  extension.set_extension("pdf");
  struct Row {
    tree::Query first;
    const char* service;
  } rows[] = {{free_text, "varlo.grpc.search"}, {content, "varlo.grpc.search"}, {extension, "varlo.grpc.tree"}};
  for (const Row& r : rows) {
    auto client = std::make_shared<FakeSearchClient>();
    // Only the expected service has a script, so the two nodes also show that the right one was
    // asked.
    client->Script(r.service, StreamScript::Frames({NodeFrame("/x/1"), NodeFrame("/x/2")}));
    NodesSelector s;
    AddSubQuery(s.mutable_query(), r.first);
    // In the extension row this second sub-query would point to the search service, so the row
    // fails if anything but the first decides.
    AddSubQuery(s.mutable_query(), free_text);  // later sub-queries are not searched
    auto got = RunSelect<tree::Node>(s, client);
    EXPECT_EQ(PathsOf(got.objects), Texts({"/x/1", "/x/2"})) << r.service;
    EXPECT_EQ(got.completions, 1);
    EXPECT_TRUE(got.error.ok());
    const auto opened = client->Opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].service, r.service);
    EXPECT_EQ(opened[0].endpoint, "Searcher.Search");
    EXPECT_EQ(opened[0].body_type, "tree.SearchRequest");
    // The request carries the first sub-query itself and asks for details. Comparing the bytes
    // also catches any additional field that might be set.
    tree::SearchRequest want;
    *want.mutable_query() = r.first;
    want.set_details(true);
    EXPECT_EQ(opened[0].first_sent, want.SerializeAsString()) << r.service;
  }
}

// A selection can end on a bad query, on a stream that does not open, on one that breaks, or
// normally. In every row the reader must get exactly one completion, or the stage waiting on the
// channel would have no end to go by.
TEST(NodesSelect, EveryWayOutSignalsOnceAfterTheLastNode) {
  tree::Query q;
  q.set_extension("jpg");
  NodesSelector by_query;
  AddSubQuery(by_query.mutable_query(), q);
  NodesSelector undecodable;
  // A user packed where a tree.Query is expected, so decoding fails on the type.
  AddSubQuery(undecodable.mutable_query(), UserWith("not a tree query"));

  auto mid_stream = std::make_shared<FakeSearchClient>();
  // A response with no node in it is skipped and does not end the stream: of the three frames,
  // "/a" and "/b" arrive, and then the error.
  tree::SearchResponse without_node;
  mid_stream->Script("varlo.grpc.tree",
                     StreamScript::Frames({NodeFrame("/a"), without_node.SerializeAsString(), NodeFrame("/b")},
                                          dorvu::Error::New("connection reset")));
  auto open_fails = std::make_shared<FakeSearchClient>();
  open_fails->Script("varlo.grpc.tree", StreamScript::OpenFails(dorvu::Error::New("no such service")));
  auto normal = std::make_shared<FakeSearchClient>();
  normal->Script("varlo.grpc.tree", StreamScript::Frames({NodeFrame("/a")}));

  struct Row {
    const char* what;
    NodesSelector selector;
    std::shared_ptr<FakeSearchClient> client;
    Texts paths;
    // Searched for within the message, not compared whole, so the selection may put its own words
    // around it.
    std::string error;  // empty: no error
  } rows[] = {
      {"decode error", undecodable, std::make_shared<FakeSearchClient>(), {}, "is not a tree.Query"},
      {"open error", by_query, open_fails, {}, "no such service"},
      {"mid-stream error", by_query, mid_stream, {"/a", "/b"}, "connection reset"},
      {"normal end", by_query, normal, {"/a"}, ""},
  };
  for (const Row& r : rows) {
    auto got = RunSelect<tree::Node>(r.selector, r.client);
    EXPECT_EQ(PathsOf(got.objects), r.paths) << r.what;
    EXPECT_EQ(got.completions, 1) << r.what;
    if (r.error.empty()) {
      EXPECT_TRUE(got.error.ok()) << r.what << ": " << got.error.Message();
    } else {
      EXPECT_NE(got.error.Message().find(r.error), std::string::npos) << r.what << ": " << got.error.Message();
    }
  }
}

// Select runs on this thread without a reader. That works because a closed channel refuses the
// send instead of waiting, and the refusal must come back as an error.
TEST(NodesSelect, ClosedChannelStopsTheSelection) {
  auto client = std::make_shared<FakeSearchClient>();
  NodesSelector s;
  s.add_pathes("/a");
  NodeChannel objects(0);
  objects.Close();
  EXPECT_FALSE(Select(s, client, Context::Background(), objects).ok());
}

// Decodes the first frame sent on a user stream and returns the query in it, so that tests can
// compare what was asked.
service::Query QueryOf(const std::string& frame) {
  idm::SearchUserRequest r;
  r.ParseFromString(frame);
  return r.query();
}

// Each listed user becomes one sub-query, by login if there is one, else by uuid. Of the three
// here, the first is asked for as "alice" without its uuid, the second as "u-2", and the third has
// neither and is dropped, which leaves two.
TEST(UsersSelect, ListedUsersByLoginElseUuid) {
  auto client = std::make_shared<FakeSearchClient>();
  // The middle response has no user and must be skipped, so three frames give two users.
  client->Script(
      "varlo.grpc.user",
      StreamScript::Frames({UserFrame("alice"), idm::SearchUserResponse().SerializeAsString(), UserFrame("bob")}));
  UsersSelector s;
  *s.add_users() = UserWith("alice", "u-1");
  *s.add_users() = UserWith("", "u-2");
  *s.add_users() = UserWith("", "");
  // Has no effect next to a user list: the query checked below names the two users instead of
  // asking for everyone.
  s.set_all(true);
  auto got = RunSelect<idm::User>(s, client);
  EXPECT_EQ(LoginsOf(got.objects), Texts({"alice", "bob"}));
  EXPECT_EQ(got.completions, 1);
  EXPECT_TRUE(got.error.ok());
  const auto opened = client->Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].service, "varlo.grpc.user");
  EXPECT_EQ(opened[0].endpoint, "UserService.SearchUser");
  EXPECT_EQ(opened[0].body_type, "idm.SearchUserRequest");
  const service::Query sent = QueryOf(opened[0].first_sent);
  ASSERT_EQ(sent.subqueries_size(), 2);
  EXPECT_EQ(sent.subqueries(0).type_url(), "type.googleapis.com/idm.UserSingleQuery");
  idm::UserSingleQuery first, second;
  ASSERT_TRUE(sent.subqueries(0).UnpackTo(&first));
  ASSERT_TRUE(sent.subqueries(1).UnpackTo(&second));
  EXPECT_EQ(first.login(), "alice");
  EXPECT_EQ(first.uuid(), "");
  EXPECT_EQ(second.login(), "");
  EXPECT_EQ(second.uuid(), "u-2");
  // The sub-queries name different people, so they have to be alternatives; AND would ask for one
  // user matching both.
  EXPECT_EQ(sent.operation(), service::OR);
  EXPECT_EQ(client->Closes(), 1);
}

// A given query is sent as it stands, and `all` becomes an empty query. A user list decides even
// if no entry is usable: it selects nobody and does not fall back to `all`.
TEST(UsersSelect, QueryAllOrNothing) {
  UsersSelector with_query;
  // A limit and AND make a rewritten query visible, since the one built from listed users is
  // joined with OR.
  with_query.mutable_query()->set_limit(7);
  with_query.mutable_query()->set_operation(service::AND);
  UsersSelector all;
  all.set_all(true);
  UsersSelector nobody_listed;  // users without login or uuid select nobody
  nobody_listed.add_users()->set_grouppath("/g");
  nobody_listed.set_all(true);
  UsersSelector nothing;
  struct Row {
    const char* what;
    UsersSelector selector;
    bool calls;
    service::Query sent;
  } rows[] = {
      {"query unchanged", with_query, true, with_query.query()},
      {"all", all, true, service::Query()},
      {"listed users without login or uuid", nobody_listed, false, {}},
      {"nothing set", nothing, false, {}},
  };
  for (const Row& r : rows) {
    auto client = std::make_shared<FakeSearchClient>();
    // The script is there in every row, including those that expect no call, so an unwanted search
    // would show up as "carol".
    client->Script("varlo.grpc.user", StreamScript::Frames({UserFrame("carol")}));
    auto got = RunSelect<idm::User>(r.selector, client);
    EXPECT_EQ(got.completions, 1) << r.what;
    EXPECT_TRUE(got.error.ok()) << r.what;
    const auto opened = client->Opened();
    // Asserted because the check below indexes opened[0]; with an empty list that would be out of
    // bounds.
    ASSERT_EQ(opened.size(), r.calls ? 1u : 0u) << r.what;
    EXPECT_EQ(got.objects.size(), r.calls ? 1u : 0u) << r.what;
    if (r.calls) {
      EXPECT_EQ(QueryOf(opened[0].first_sent).SerializeAsString(), r.sent.SerializeAsString()) << r.what;
    }
  }
}

TEST(UsersSelect, FailuresStillSignalOnce) {
  UsersSelector all;
  all.set_all(true);
  auto open_fails = std::make_shared<FakeSearchClient>();
  open_fails->Script("varlo.grpc.user", StreamScript::OpenFails(dorvu::Error::New("unreachable")));
  // The stream never opens, so there is nothing to receive, yet the completion still has to come
  // from the selection itself.
  auto got = RunSelect<idm::User>(all, open_fails);
  EXPECT_EQ(got.completions, 1);
  EXPECT_EQ(got.error.Message(), "unreachable");

  auto breaks = std::make_shared<FakeSearchClient>();
  breaks->Script("varlo.grpc.user", StreamScript::Frames({UserFrame("dave")}, dorvu::Error::New("reset")));
  got = RunSelect<idm::User>(all, breaks);
  EXPECT_EQ(LoginsOf(got.objects), Texts({"dave"}));
  EXPECT_EQ(got.completions, 1);
  EXPECT_EQ(got.error.Message(), "reset");
  // The stream is closed once after a receive error too, not only after a normal end.
  EXPECT_EQ(breaks->Closes(), 1);
}

// The action pipeline end to end: filters, then selectors.

ActionMessage Input() {
  // The two nodes differ in extension so that a filter on "jpg" keeps just the first. The user and
  // the one output entry show whether a run leaves the other members alone.
  ActionMessage m;
  m.mutable_event()->PackFrom(NodeAt("/event"));
  *m.add_nodes() = NodeAt("/in/a.jpg");
  *m.add_nodes() = NodeAt("/in/b.png");
  *m.add_users() = UserWith("input-user");
  m.add_outputchain()->set_success(true);
  return m;
}

struct Messages {
  std::vector<ActionMessage> messages;
  int completions = 0;
  std::vector<dorvu::Error> errors;
};

// Runs a whole action and reads up to its completion. Wait comes before Errors, which is complete
// only then, and the handle is destroyed on return.
Messages RunAction(const Action& action, std::shared_ptr<FakeSearchClient> client) {
  auto output = std::make_shared<MessageChannel>(0);
  auto p = ToMessages(action, Input(), client, Context::Background(), output);
  Messages out;
  while (auto item = output->Receive()) {
    if (!item->has_value()) {
      ++out.completions;
      break;
    }
    out.messages.push_back(**item);
  }
  p->Wait();
  out.errors = p->Errors();
  return out;
}

// Sorting is only for cases that may run several chains at once; elsewhere the order is part of
// what is checked.
Texts Keys(const Messages& r, bool sorted = false) {
  Texts keys;
  for (const auto& m : r.messages) keys.push_back(Key(m));
  if (sorted) std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(ToMessages, ActionCases) {
  auto client = std::make_shared<FakeSearchClient>();
  // The script answers every stream opened on this client, so each chain gets the same u1 and u2:
  // with both selectors fanning out, "/p/1" and "/p/2" give 2 x 2 = 4 messages.
  client->Script("varlo.grpc.user", StreamScript::Frames({UserFrame("u1"), UserFrame("u2")}));
  // Without a script the search finds nobody and reports no error, which gives the fan-out case
  // that sends only a completion.
  auto no_users = std::make_shared<FakeSearchClient>();

  Action plain;
  Action node_filter;
  tree::Query jpg;
  jpg.set_extension("jpg");
  AddSubQuery(node_filter.mutable_nodesfilter()->mutable_query(), jpg);
  Action users_filter;
  users_filter.mutable_usersfilter()->set_all(true);
  Action three_paths;
  for (const char* p : {"/p/1", "/p/2", "/p/3"}) three_paths.mutable_nodesselector()->add_pathes(p);
  Action collect_nothing;
  // `all` selects no node, and with collect that still makes one message: the two input nodes are
  // replaced by an empty list, giving "|input-user,".
  collect_nothing.mutable_nodesselector()->set_all(true);
  collect_nothing.mutable_nodesselector()->set_collect(true);
  Action fan_out_users;
  fan_out_users.mutable_usersselector()->set_all(true);
  Action collect_users = fan_out_users;
  collect_users.mutable_usersselector()->set_collect(true);
  // The remaining actions are copies with a few fields changed, so the order of these statements
  // matters: each copy takes the fields set so far.
  Action collect_nodes_fan_users = fan_out_users;
  collect_nodes_fan_users.mutable_nodesselector()->add_pathes("/p/1");
  collect_nodes_fan_users.mutable_nodesselector()->add_pathes("/p/2");
  collect_nodes_fan_users.mutable_nodesselector()->set_collect(true);
  Action both_fan_out = collect_nodes_fan_users;
  both_fan_out.mutable_nodesselector()->set_collect(false);
  // The filter works on the input before the selector runs: "/in/b.png" is dropped first, so both
  // messages carry "/in/a.jpg" alone.
  Action filter_then_select = fan_out_users;
  *filter_then_select.mutable_nodesfilter() = node_filter.nodesfilter();

  struct Row {
    const char* what;
    Action action;
    std::shared_ptr<FakeSearchClient> client;
    Texts want;
    bool sorted = false;
  } rows[] = {
      {"no selector, no filter", plain, client, {"/in/a.jpg,/in/b.png,|input-user,"}},
      {"node filter only", node_filter, client, {"/in/a.jpg,|input-user,"}},
      {"users filter only", users_filter, client, {"/in/a.jpg,/in/b.png,|input-user,"}},
      {"fan-out paths", three_paths, client, {"/p/1,|input-user,", "/p/2,|input-user,", "/p/3,|input-user,"}},
      {"collect nothing", collect_nothing, client, {"|input-user,"}},
      {"fan-out users, none found", fan_out_users, no_users, {}},
      {"collect users", collect_users, client, {"/in/a.jpg,/in/b.png,|u1,u2,"}},
      {"collect nodes, fan-out users", collect_nodes_fan_users, client, {"/p/1,/p/2,|u1,", "/p/1,/p/2,|u2,"}, true},
      {"both fan out", both_fan_out, client, {"/p/1,|u1,", "/p/1,|u2,", "/p/2,|u1,", "/p/2,|u2,"}, true},
      {"filter then select", filter_then_select, client, {"/in/a.jpg,|u1,", "/in/a.jpg,|u2,"}},
  };
  for (const Row& r : rows) {
    Messages got = RunAction(r.action, r.client);
    EXPECT_EQ(Keys(got, r.sorted), r.want) << r.what;
    EXPECT_EQ(got.completions, 1) << r.what;
    EXPECT_TRUE(got.errors.empty()) << r.what;
    for (const ActionMessage& m : got.messages) {
      EXPECT_EQ(m.event().SerializeAsString(), Input().event().SerializeAsString()) << r.what;
      EXPECT_EQ(m.outputchain_size(), 1) << r.what;
    }
  }
  // A filter only narrows the input and does not count as a selector.
  EXPECT_FALSE(HasSelectors(plain));
  EXPECT_FALSE(HasSelectors(node_filter));
  EXPECT_TRUE(HasSelectors(three_paths));
  EXPECT_TRUE(HasSelectors(fan_out_users));
}

// The user received before the stream broke still gets its message, followed by the usual
// completion. The failure is visible only through Errors.
TEST(ToMessages, ReceiveErrorIsRecorded) {
  auto client = std::make_shared<FakeSearchClient>();
  client->Script("varlo.grpc.user", StreamScript::Frames({UserFrame("u1")}, dorvu::Error::New("stream reset")));
  Action a;
  a.mutable_usersselector()->set_all(true);
  Messages got = RunAction(a, client);
  EXPECT_EQ(Keys(got), Texts({"/in/a.jpg,/in/b.png,|u1,"}));
  EXPECT_EQ(got.completions, 1);
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0].Message(), "stream reset");
}

TEST(ToMessages, CancelCancelsOpenStreams) {
  const int before = ThreadCount();
  auto client = std::make_shared<FakeSearchClient>();
  // The stream delivers u1 and then stays open without ending, so its selection can finish only by
  // being cancelled.
  client->Script("varlo.grpc.user", StreamScript::HeldOpen({UserFrame("u1")}));
  Action a;
  a.mutable_nodesselector()->add_pathes("/p/1");
  a.mutable_nodesselector()->add_pathes("/p/2");
  a.mutable_usersselector()->set_all(true);
  auto output = std::make_shared<MessageChannel>(0);
  auto p = ToMessages(a, Input(), client, Context::Background(), output);
  // Once a message has arrived, at least one stream is open. With capacity 0 and no further reads,
  // a chain may be waiting on its stream or on the output, and Cancel must release it from either.
  ASSERT_TRUE(output->Receive().has_value());  // one message, then the streams stay open
  p->Cancel();
  p->Wait();
  // A receive that ends because of Cancel is not recorded as a failed selection.
  EXPECT_TRUE(p->Errors().empty());
  p.reset();
  EXPECT_EQ(SettledThreadCount(before), before);
}

}  // namespace
}  // namespace jobs
