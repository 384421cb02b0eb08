/*
 * Checks the free functions that read and extend an action message's output chain and those that
 * derive a changed copy of a message. GetOutputs and AppendOutput work on the message they are
 * given, while the With functions take a constant source and return a new value, so these tests
 * look at both the result and the untouched source. Most of them start from one fully filled
 * message, which makes any member lost in a copy show up as a difference.
 */
#include "common/proto/jobs/action_message.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

// Cut down to whole seconds, the unit the stamps are compared in. A stamp taken between two
// readings can equal either one, so the tests compare with >= and <=.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

tree::Node NodeAt(const std::string& path) {
  tree::Node n;
  n.set_path(path);
  return n;
}

idm::User UserNamed(const std::string& login) {
  idm::User u;
  u.set_login(login);
  return u;
}

// A message with every member set.
jobs::ActionMessage Full() {
  jobs::ActionMessage m;
  // Just the type URL is filled, with no packed value; the tests compare the event as it stands
  // and do not unpack it.
  m.mutable_event()->set_type_url("type.googleapis.com/tree.Node");
  *m.add_nodes() = NodeAt("/a");
  *m.add_users() = UserNamed("alice");
  m.add_activities()->set_id("act");
  auto* out = m.add_outputchain();
  out->set_stringbody("first");
  // Put into the chain directly, not through AppendOutput, so the time stays 5 and the message is
  // the same on each call.
  out->set_time(5);
  return m;
}

TEST(ActionMessage, LastOutputOfAnEmptyChainIsNone) {
  jobs::ActionMessage m;
  EXPECT_EQ(jobs::GetLastOutput(m), nullptr);
  // A missing chain and an existing empty one must give the same null answer.
  jobs::GetOutputs(&m);  // the chain exists now, still empty
  EXPECT_EQ(jobs::GetLastOutput(m), nullptr);
}

TEST(ActionMessage, GetOutputsGivesTheChainThatAppendOutputFills) {
  jobs::ActionMessage m;
  // The pointer is taken before anything is appended. It must refer to the message's own chain,
  // since a copy would still be empty when the size is checked below.
  auto* chain = jobs::GetOutputs(&m);
  EXPECT_TRUE(chain->empty());
  jobs::ActionOutput a, b;
  a.set_stringbody("a");
  b.set_stringbody("b");
  jobs::AppendOutput(&m, &a);
  jobs::AppendOutput(&m, &b);
  ASSERT_EQ(chain->size(), 2);
  EXPECT_EQ(chain->Get(0).stringbody(), "a");
  // Stops the test on null, because the next line dereferences the result.
  ASSERT_NE(jobs::GetLastOutput(m), nullptr);
  EXPECT_EQ(jobs::GetLastOutput(m)->stringbody(), "b");
}

TEST(ActionMessage, AppendOutputStampsOnlyAnUnstampedOutput) {
  jobs::ActionMessage m;
  jobs::ActionOutput stamped;
  // A time that is already set must survive, both in the caller's record and in the stored one.
  stamped.set_time(1234);
  jobs::AppendOutput(&m, &stamped);
  EXPECT_EQ(stamped.time(), 1234);
  EXPECT_EQ(m.outputchain(0).time(), 1234);

  jobs::ActionOutput fresh;
  // The two readings enclose the call, so the stamp can be checked without a fixed clock.
  const int64_t before = Now();
  jobs::AppendOutput(&m, &fresh);
  const int64_t after = Now();
  EXPECT_GE(fresh.time(), before);  // the caller's record is stamped
  EXPECT_LE(fresh.time(), after);
  EXPECT_EQ(m.outputchain(1).time(), fresh.time());
}

TEST(ActionMessage, WithNodeOrNodesReplacesOnlyTheNodes) {
  // The source holds the node "/a", so a result that added to the nodes instead of replacing them
  // would show "/a" in its paths.
  const jobs::ActionMessage src = Full();
  const tree::Node b = NodeAt("/b");
  struct Case {
    const char* name;
    jobs::ActionMessage got;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"one node", jobs::WithNode(src, &b), {"/b"}},
      {"no node", jobs::WithNode(src), {}},
      {"no nodes", jobs::WithNodes(src, {}), {}},
      {"two nodes", jobs::WithNodes(src, {NodeAt("/y"), NodeAt("/x")}), {"/y", "/x"}},
  };
  for (const auto& c : cases) {
    // Compared as a list, so order counts: "/y" must stay before "/x" and is not sorted.
    std::vector<std::string> paths;
    for (const auto& n : c.got.nodes()) paths.push_back(n.path());
    EXPECT_EQ(paths, c.paths) << c.name;
    // With the nodes cleared on both sides, one comparison of the bytes covers the event, users,
    // activities and output chain together.
    jobs::ActionMessage rest = c.got;
    rest.clear_nodes();
    jobs::ActionMessage want = src;
    want.clear_nodes();
    EXPECT_EQ(rest.SerializeAsString(), want.SerializeAsString()) << c.name;
  }
  EXPECT_EQ(src.nodes_size(), 1);
  EXPECT_EQ(src.nodes(0).path(), "/a");
}

TEST(ActionMessage, WithUserOrUsersReplacesOnlyTheUsers) {
  const jobs::ActionMessage src = Full();
  const idm::User bob = UserNamed("bob");
  struct Case {
    const char* name;
    jobs::ActionMessage got;
    std::vector<std::string> logins;
  };
  const Case cases[] = {
      {"one user", jobs::WithUser(src, &bob), {"bob"}},
      {"no user", jobs::WithUser(src), {}},
      {"two users", jobs::WithUsers(src, {UserNamed("carol"), UserNamed("dave")}), {"carol", "dave"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logins;
    for (const auto& u : c.got.users()) logins.push_back(u.login());
    EXPECT_EQ(logins, c.logins) << c.name;
    ASSERT_EQ(c.got.nodes_size(), 1) << c.name;
    EXPECT_EQ(c.got.nodes(0).path(), "/a") << c.name;
    EXPECT_EQ(c.got.outputchain_size(), 1) << c.name;
    EXPECT_EQ(c.got.event().type_url(), src.event().type_url()) << c.name;
    EXPECT_EQ(c.got.activities_size(), 1) << c.name;
  }
}

TEST(ActionMessage, WithErrorAndWithIgnoreAppendToTheCopyOnly) {
  const jobs::ActionMessage src = Full();
  // Read before both calls, so it is a lower bound for the stamps of both new outputs.
  const int64_t before = Now();
  jobs::ActionMessage failed = jobs::WithError(src, dorvu::Error::New("disk full"));
  jobs::ActionMessage ignored = jobs::WithIgnore(src);

  EXPECT_EQ(src.outputchain_size(), 1);
  // Two outputs are the copied "first" and the new one; the source above still has one.
  ASSERT_EQ(failed.outputchain_size(), 2);
  ASSERT_EQ(ignored.outputchain_size(), 2);

  const jobs::ActionOutput* f = jobs::GetLastOutput(failed);
  EXPECT_EQ(f->errorstring(), "disk full");
  EXPECT_FALSE(f->success());
  EXPECT_FALSE(f->ignored());
  EXPECT_GE(f->time(), before);

  const jobs::ActionOutput* i = jobs::GetLastOutput(ignored);
  EXPECT_TRUE(i->ignored());
  EXPECT_EQ(i->errorstring(), "");
  EXPECT_GE(i->time(), before);

  // Both copies keep the source's first output and their own last one.
  EXPECT_EQ(failed.outputchain(0).stringbody(), "first");
  EXPECT_EQ(ignored.outputchain(0).stringbody(), "first");
}

TEST(ActionMessage, CopiesAreIndependentValues) {
  jobs::ActionMessage src = Full();
  jobs::ActionMessage a = jobs::WithUser(src);
  jobs::ActionMessage b = jobs::WithUser(src);
  jobs::ActionOutput out;
  out.set_stringbody("only a");
  jobs::AppendOutput(&a, &out);
  // Changes a nested node in place, which would reach the other messages if the copies shared
  // their nodes.
  a.mutable_nodes(0)->set_path("/changed");
  EXPECT_EQ(b.outputchain_size(), 1);
  EXPECT_EQ(src.outputchain_size(), 1);
  EXPECT_EQ(b.nodes(0).path(), "/a");
  EXPECT_EQ(src.nodes(0).path(), "/a");
}

}  // namespace
