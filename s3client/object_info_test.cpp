/*
 * Checks the header helpers with fixed inputs: tag trimming, the date form in both directions, the
 * metadata filter and the content type default. Each test calls pure functions on its own values
 * and needs no setup.
 */
#include "s3client/object_info.h"

#include <gtest/gtest.h>

namespace dorvu::s3 {
namespace {

TEST(ObjectInfoTest, TrimEtagTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"abc\"", "abc"}, {"abc\"", "abc"}, {"\"abc", "abc"}, {"abc", "abc"}, {"\"\"", ""}, {"", ""}, {"\"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trimEtag(in), want) << in;
}

TEST(ObjectInfoTest, HTTPDateRoundTripAndRefusals) {
  Result<Time> t = parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(formatHTTPDate(*t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The refusals cover two older date layouts, a zone other than GMT, a day the month lacks, hour
  // 25 and an unknown weekday name.
  for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                          "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 25:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT"}) {
    EXPECT_FALSE(parseHTTPDate(bad).ok()) << bad;
  }
}

TEST(ObjectInfoTest, MetadataKeepsObjectHeadersOnly) {
  http::Header h;
  // These twelve names must all disappear, whether they are on the default list or have their own
  // ObjectInfo field.
  for (const char* name : {"Date", "Server", "Vary", "x-amz-request-id", "x-amz-id-2", "ETag", "Content-Length",
                           "Last-Modified", "Content-Type", "Connection", "Accept-Ranges", "x-amz-bucket-region"}) {
    h.Add(name, "v");
  }
  h.Add("X-Amz-Meta-Color", "red");
  h.Add("X-Amz-Meta-Color", "blue");
  h.Add("X-Amz-Storage-Class", "STANDARD");
  http::Header m = extractObjMetadata(h);
  // The size counts names, not values: three values were added under two names.
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(*m.Values("X-Amz-Meta-Color"), (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(m.Get("X-Amz-Storage-Class"), "STANDARD");
}

TEST(ObjectInfoTest, ContentTypeOfSpacesIsOctetStream) {
  http::Header h;
  h.Set("Content-Type", "   ");
  EXPECT_EQ(contentTypeOf(h), "application/octet-stream");
  h.Set("Content-Type", " text/plain ");
  EXPECT_EQ(contentTypeOf(h), "text/plain");
}

}  // namespace
}  // namespace dorvu::s3
