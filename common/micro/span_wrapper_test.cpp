/*
 * Calls go through the span decorator into a recording client, and the checks read the contexts
 * that arrived there. Each test gets its own fixture, so the indexes into the recorded calls start
 * at 0.
 */
#include "common/micro/span_wrapper.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/service/context/servicecontext.h"
#include "tests/fixtures/proto/echo.pb.h"
#include "tests/fixtures/recording_client.h"

namespace dorvu::micro {
namespace {

using context::Background;
using context::Metadata;
using servicecontext::NewSpan;
using servicecontext::OperationLabelKey;
using servicecontext::OperationUuidKey;
using servicecontext::Span;
using servicecontext::SpanFromContext;
using servicecontext::WithSpan;

// The third group must start with 1, the version digit of a time-based UUID.
const std::regex kV1Uuid("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");

class SpanWrapperTest : public ::testing::Test {
 protected:
  // Declared before `client`, which wraps it: members are initialised in the order of their
  // declaration.
  std::shared_ptr<fixtures::RecordingClient> inner = std::make_shared<fixtures::RecordingClient>();
  std::shared_ptr<micro::Client> client = SpanClientWrapper(inner);
  echo::EchoRequest req;
  echo::EchoResponse rsp;
  micro::Request Req() { return client->NewRequest("svc", "Echo.Say", micro::Borrow(req)); }
};

TEST_F(SpanWrapperTest, UnaryCallsGetAFreshSpanUnlessTheContextHasOne) {
  context::Context plain = Background().WithMetadata({{"k", "v"}});
  // An Error converts to true when it holds a failure, so ASSERT_FALSE means the call succeeded.
  ASSERT_FALSE(client->Call(plain, Req(), &rsp));
  ASSERT_FALSE(client->Call(plain, Req(), &rsp));
  Span own = NewSpan();
  context::Context spanned = WithSpan(plain, own);
  ASSERT_FALSE(client->Call(spanned, Req(), &rsp));
  ASSERT_EQ(inner->calls.size(), 3u);

  const Metadata& m0 = *inner->calls[0].ctx.GetMetadata();
  const Metadata& m1 = *inner->calls[1].ctx.GetMetadata();
  EXPECT_TRUE(std::regex_match(m0.at("x-varlo-span-id"), kV1Uuid));
  // Both calls used the same `plain` context, so differing ids show that a span is made per call
  // and not kept.
  EXPECT_NE(m0.at("x-varlo-span-id"), m1.at("x-varlo-span-id"));
  // A fresh span has no parent call to name, so no root id is sent.
  EXPECT_EQ(m0.count("x-varlo-span-root-id"), 0u);
  EXPECT_EQ(m0.at("k"), "v");
  // The whole map is compared: with a span present and no operation id, nothing may be added or
  // replaced.
  EXPECT_EQ(*inner->calls[2].ctx.GetMetadata(), *spanned.GetMetadata());
  EXPECT_EQ(inner->calls[2].ctx.GetMetadata()->at("x-varlo-span-id"), own.SpanId);
  EXPECT_EQ(plain.GetMetadata()->size(), 1u);  // the caller's context is unchanged
}

TEST_F(SpanWrapperTest, OperationIdOnUnaryCallsOnly) {
  context::Context labelled = Background().WithValue(OperationLabelKey(), std::string("label"));
  context::Context op = Background().WithValue(OperationUuidKey(), std::string("op-1"));
  ASSERT_FALSE(client->Call(labelled, Req(), &rsp));
  ASSERT_FALSE(client->Call(op, Req(), &rsp));
  // The metadata is there because of the fresh span; the label alone adds no operation id.
  EXPECT_EQ(inner->calls[0].ctx.GetMetadata()->count("x-varlo-operation-id"), 0u);
  EXPECT_EQ(inner->calls[1].ctx.GetMetadata()->at("x-varlo-operation-id"), "op-1");

  // Streams pass through unchanged: no span, no operation id.
  auto s = client->Stream(op, client->NewRequest("svc", "Echo.Say", std::make_shared<echo::EchoRequest>()));
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(inner->streams.size(), 1u);
  // `op` holds its id as a context value and has no metadata, so null here proves that no header
  // was written for the stream.
  EXPECT_EQ(inner->streams[0].ctx.GetMetadata(), nullptr);
  EXPECT_EQ(SpanFromContext(inner->streams[0].ctx), nullptr);
}

TEST_F(SpanWrapperTest, ErrorsPassThroughUnchanged) {
  // Set before the call, which then fails with this error; the wrapper must return one that Is
  // still matches to it.
  inner->call_error = Error::New("peer said no");
  Error e = client->Call(Background(), Req(), &rsp);
  EXPECT_TRUE(e.Is(inner->call_error));
}

}  // namespace
}  // namespace dorvu::micro
