/*
 * Tests contexts through their public interface: value lookup, metadata replacement, deadlines and
 * cancellation. Results are read back from parents as well as children, to show that deriving
 * leaves the parent as it was.
 */
#include "common/context/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dorvu::context {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, ValuesAreTypedAndKeysOfOtherKindsDoNotMatch) {
  // Its address makes a different kind, so the key built from it below does not match although its
  // name is also "user".
  static const char kOtherKind = 0;
  Context ctx = Background().WithValue(TextKey("user"), std::string("alice"));
  ASSERT_NE(ctx.Value<std::string>(TextKey("user")), nullptr);
  EXPECT_EQ(*ctx.Value<std::string>(TextKey("user")), "alice");
  EXPECT_EQ(ctx.Value<int>(TextKey("user")), nullptr);  // wrong type counts as absent
  EXPECT_EQ(ctx.Value<std::string>(Key{&kOtherKind, "user"}), nullptr);
  EXPECT_EQ(Background().Value<std::string>(TextKey("user")), nullptr);

  // Deriving never changes the parent; the nearest value wins.
  Context child = ctx.WithValue(TextKey("user"), std::string("bob"));
  EXPECT_EQ(*child.Value<std::string>(TextKey("user")), "bob");
  EXPECT_EQ(*ctx.Value<std::string>(TextKey("user")), "alice");
}

TEST(ContextTest, MetadataIsReplacedNotMerged) {
  Context a = Background().WithMetadata({{"a", "1"}});
  // The value node in between inherits a's map, and the new map then hides it completely: "a" does
  // not carry over into b.
  Context b = a.WithValue(TextKey("k"), 1).WithMetadata({{"b", "2"}});
  EXPECT_EQ(Background().GetMetadata(), nullptr);
  EXPECT_EQ(*a.GetMetadata(), (Metadata{{"a", "1"}}));
  EXPECT_EQ(*b.GetMetadata(), (Metadata{{"b", "2"}}));
  EXPECT_EQ(*b.WithValue(TextKey("x"), 2).GetMetadata(), (Metadata{{"b", "2"}}));
}

TEST(ContextTest, DeadlineKeepsTheEarliest) {
  TimePoint near = Clock::now() + 1h, far = near + 1h;
  Context ctx = Background().WithDeadline(near).WithDeadline(far);
  EXPECT_EQ(ctx.Deadline(), near);
  EXPECT_FALSE(ctx.Done());
  // No timer is involved. Done() compares the clock with the deadline on each call, so a deadline
  // in the past counts at once.
  Context past = Background().WithDeadline(Clock::now() - 1s);
  EXPECT_TRUE(past.Done());
  EXPECT_TRUE(past.Err().Is(DeadlineExceeded()));
  EXPECT_EQ(past.Err().Message(), "context deadline exceeded");
}

TEST(ContextTest, CancelReachesChildrenAndCallbacksFromAnotherThread) {
  auto [parent, cancel] = Background().WithCancel();
  auto [child, cancel_child] = parent.WithValue(TextKey("k"), 1).WithCancel();
  std::atomic<int> fired{0};
  DoneRegistration r1 = child.OnCancel([&] { fired++; });
  {
    // Destroyed at the end of this block, before the cancellation. Had it stayed registered, the
    // count below would be 101 instead of 1.
    DoneRegistration dropped = child.OnCancel([&] { fired += 100; });
  }
  EXPECT_FALSE(child.Done());
  // The parent's cancel function runs on another thread, and callbacks and children are handled
  // inside that call. After join() everything has therefore happened, and the checks need no
  // waiting.
  std::thread t([c = cancel] { c(); });
  t.join();
  EXPECT_TRUE(parent.Done());
  EXPECT_TRUE(child.Done());
  EXPECT_EQ(child.Err().Message(), "context canceled");
  EXPECT_EQ(fired.load(), 1);
  // Registering on an ended context runs the callback at once.
  DoneRegistration r2 = child.OnCancel([&] { fired++; });
  // The earlier callback does not run again. The count goes from 1 to 2 only through the new one,
  // called inside OnCancel().
  EXPECT_EQ(fired.load(), 2);
  // Cancelling a child leaves the parent alone.
  auto [p2, c2] = Background().WithCancel();
  auto [ch2, cc2] = p2.WithCancel();
  // Links run only from parent to child, so cancelling the child's state has no way up to p2.
  cc2();
  EXPECT_TRUE(ch2.Done());
  EXPECT_FALSE(p2.Done());
}

}  // namespace
}  // namespace dorvu::context
