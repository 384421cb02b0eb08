/*
 * Checks the setters of the request options through the headers they produce. Two tables run
 * accepted and refused arguments through the range and the conditional setters, comparing the
 * header text or the error text. The last test covers canonical names and which kind of encryption
 * reaches the headers.
 */
#include "s3client/get_options.h"

#include <gtest/gtest.h>

#include "s3client/error_response.h"

namespace dorvu::s3 {
namespace {

// Covers the three accepted forms and their borders: (0, 0) is the single first byte, and (3, -1)
// is refused because a negative end needs a start of 0.
TEST(GetObjectOptionsTest, SetRangeTable) {
  struct Case {
    int64_t start, end;
    const char* want;  // nullptr: refused
  } cases[] = {
      {0, -100, "bytes=-100"}, {100, 0, "bytes=100-"}, {0, 0, "bytes=0-0"}, {2, 5, "bytes=2-5"},
      {0, 9, "bytes=0-9"},     {5, 3, nullptr},        {-1, 10, nullptr},  {-1, 0, nullptr},
      {3, -1, nullptr},
  };
  for (const Case& c : cases) {
    GetObjectOptions o;
    ASSERT_FALSE(o.SetRange(7, 8));  // an earlier range that a refusal must keep
    // Replaces 7-8 when accepted; after a refusal the old range must still be there, which shows
    // that nothing is written before the check.
    Error e = o.SetRange(c.start, c.end);
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
    if (c.want != nullptr) {
      EXPECT_FALSE(e) << e.Message();
      EXPECT_EQ(o.Header().Get("Range"), c.want);
    } else {
      ASSERT_TRUE(e);
      ErrorResponse r = ToErrorResponse(e);
      EXPECT_EQ(r.Code, "InvalidArgument");
      EXPECT_EQ(r.Message, "Invalid range specified: start=" + std::to_string(c.start) +
                               " end=" + std::to_string(c.end));
      EXPECT_EQ(o.Header().Get("Range"), "bytes=7-8");
    }
  }
}

TEST(GetObjectOptionsTest, ConditionalSettersTable) {
  using namespace std::chrono;
  // 2026-03-04 05:06:07 UTC, seen from a zone two hours ahead: same instant.
  Time t = sys_days(year(2026) / 3 / 4) + hours(5) + minutes(6) + seconds(7);
  struct Case {
    const char* name;
    // Each row brings its own call, so setters with different argument types share one loop.
    std::function<Error(GetObjectOptions&)> set;
    const char* header;
    const char* value;     // nullptr: refused
    const char* message;   // the refusal's text
  } cases[] = {
      {"match", [](GetObjectOptions& o) { return o.SetMatchETag("abc"); }, "If-Match", "\"abc\"", nullptr},
      {"match empty", [](GetObjectOptions& o) { return o.SetMatchETag(""); }, "If-Match", nullptr,
       "ETag cannot be empty."},
      {"except", [](GetObjectOptions& o) { return o.SetMatchETagExcept("abc"); }, "If-None-Match", "\"abc\"",
       nullptr},
      {"except empty", [](GetObjectOptions& o) { return o.SetMatchETagExcept(""); }, "If-None-Match", nullptr,
       "ETag cannot be empty."},
      {"modified", [t](GetObjectOptions& o) { return o.SetModified(t); }, "If-Modified-Since",
       "Wed, 04 Mar 2026 05:06:07 GMT", nullptr},
      {"modified zero", [](GetObjectOptions& o) { return o.SetModified(zeroTime); }, "If-Modified-Since", nullptr,
       "Modified since cannot be empty."},
      {"unmodified", [t](GetObjectOptions& o) { return o.SetUnmodified(t); }, "If-Unmodified-Since",
       "Wed, 04 Mar 2026 05:06:07 GMT", nullptr},
      {"unmodified zero", [](GetObjectOptions& o) { return o.SetUnmodified(zeroTime); }, "If-Unmodified-Since",
       nullptr, "Modified since cannot be empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetObjectOptions o;
    Error e = c.set(o);
    if (c.value != nullptr) {
      ASSERT_FALSE(e) << e.Message();
      EXPECT_EQ(o.Header().Get(c.header), c.value);
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(ToErrorResponse(e).Message, c.message);
      // The map is created by the first Set, so its absence proves that the refusal came before
      // any write.
      EXPECT_FALSE(o.headers().has_value());  // nothing written, not even the map
    }
  }
}

// Header() works from the current fields at each call, which lets the test swap the encryption on
// one object and compare the results.
TEST(GetObjectOptionsTest, HeaderCarriesOnlyCustomerKeyEncryption) {
  GetObjectOptions o;
  EXPECT_TRUE(o.Header().empty());
  o.Set("x-varlo-trace", "1");
  o.Set("X-VARLO-TRACE", "2");  // one canonical name, the later value
  // A customer key for AES-256 has 256 bits, hence 32 characters.
  Result<std::shared_ptr<const encrypt::ServerSide>> key = encrypt::NewSSEC(std::string(32, 'k'));
  ASSERT_TRUE(key.ok());
  o.ServerSideEncryption = *key;
  http::Header h = o.Header();
  EXPECT_EQ(h.Get("X-Varlo-Trace"), "2");
  EXPECT_EQ(h.Get("X-Amz-Server-Side-Encryption-Customer-Algorithm"), "AES256");
  EXPECT_TRUE(h.Has("X-Amz-Server-Side-Encryption-Customer-Key"));

  // Another kind of encryption adds nothing to a reading request.
  struct Managed final : encrypt::ServerSide {
    // Writes a header on purpose: if Header() called this, the size check below would find two
    // entries instead of one.
    void Marshal(http::Header& h) const override { h.Set("X-Amz-Server-Side-Encryption", "AES256"); }
    encrypt::Type Type() const override { return "SSE-S3"; }
  };
  o.ServerSideEncryption = std::make_shared<Managed>();
  h = o.Header();
  // Just the trace header: the customer-key headers of the earlier call are gone too, since
  // nothing is kept between calls.
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(h.Get("X-Varlo-Trace"), "2");
}

}  // namespace
}  // namespace dorvu::s3
