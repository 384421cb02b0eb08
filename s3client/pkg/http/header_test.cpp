/*
 * Checks how header names are normalised, how a Header gathers values under one name whatever its
 * case, and how a Response builds its status line.
 */
#include "s3client/pkg/http/header.h"

#include <gtest/gtest.h>

namespace dorvu::s3::http {
namespace {

TEST(HeaderTest, CanonicalKey) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"x-amz-date", "X-Amz-Date"},
      {"CONTENT-MD5", "Content-Md5"},
      {"x-amz-decoded-content-length", "X-Amz-Decoded-Content-Length"},
      {"etag", "Etag"},
      {"-x-", "-X-"},
      {"bad name", "bad name"},  // not a header name: kept as given
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
}

TEST(HeaderTest, SetAddGetDel) {
  Header h;
  h.Add("x-amz-meta-a", "1");
  // A second spelling of the same name must add to the same list, and the values come back in the
  // order they were added.
  h.Add("X-AMZ-META-A", "2");
  ASSERT_NE(h.Values("X-Amz-Meta-A"), nullptr);
  EXPECT_EQ(*h.Values("x-amz-meta-a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(h.Get("X-Amz-Meta-A"), "1");
  h.Set("x-amz-meta-a", "3");
  EXPECT_EQ(*h.Values("X-Amz-Meta-A"), std::vector<std::string>{"3"});
  EXPECT_EQ(h.Get("missing"), "");
  EXPECT_FALSE(h.Has("missing"));
  h.Del("X-AMZ-meta-a");
  EXPECT_TRUE(h.empty());
}

TEST(HeaderTest, StatusLine) {
  Response r;
  r.status_code = 404;
  EXPECT_EQ(r.StatusLine(), "404 Not Found");
  r.status_code = 599;
  EXPECT_EQ(r.StatusLine(), "599");
  // status_code is still 599 here, so this shows that a non-empty status wins over the code.
  r.status = "500 Something Else";
  EXPECT_EQ(r.StatusLine(), "500 Something Else");
}

}  // namespace
}  // namespace dorvu::s3::http
