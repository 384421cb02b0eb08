#include "s3client/put_object_options.h"

#include <gtest/gtest.h>

#include "s3client/error_response.h"

namespace dorvu::s3 {
namespace {

TEST(PutObjectOptionsTest, HeaderMapsMetadataKeys) {
  PutObjectOptions o;
  EXPECT_EQ(o.Header().Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(o.Header().size(), 1u);  // empty fields send nothing

  o.ContentType = "text/plain";
  o.ContentEncoding = "gzip";
  o.ContentDisposition = "inline";
  o.ContentLanguage = "en";
  o.CacheControl = "no-cache";
  o.StorageClass = "REDUCED_REDUNDANCY";
  o.WebsiteRedirectLocation = "/elsewhere";
  o.UserMetadata = {{"Color", "red"}, {"x-amz-meta-shape", "round"}, {"x-amz-acl", "private"},
                    {"expires", "never"}, {"x-amz-grant-read", "id=1"}};
  http::Header h = o.Header();
  const std::pair<const char*, const char*> want[] = {
      {"Content-Type", "text/plain"},        {"Content-Encoding", "gzip"},
      {"Content-Disposition", "inline"},     {"Content-Language", "en"},
      {"Cache-Control", "no-cache"},         {"X-Amz-Storage-Class", "REDUCED_REDUNDANCY"},
      {"X-Amz-Website-Redirect-Location", "/elsewhere"},
      {"X-Amz-Meta-Color", "red"},           {"X-Amz-Meta-Shape", "round"},
      {"X-Amz-Acl", "private"},              {"Expires", "never"},
      {"X-Amz-Grant-Read", "id=1"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(h.Get(name), value) << name;
  EXPECT_EQ(h.size(), std::size(want));
}

TEST(PutObjectOptionsTest, ValidateTable) {
  struct Case {
    std::string key, value;
    std::string message;  // "": accepted
  } cases[] = {
      {"Color", "red", ""},
      {"Color", "red\tand\tblue", ""},
      {"x-amz-meta-color", "red", ""},
      {"Content-Type", "text/plain", "Content-Type unsupported user defined metadata name"},
      {"cache-control", "x", "cache-control unsupported user defined metadata name"},
      {"X-Amz-Storage-Class", "x", "X-Amz-Storage-Class unsupported user defined metadata name"},
      {"x-amz-server-side-encryption", "x", "x-amz-server-side-encryption unsupported user defined metadata name"},
      {"my key", "x", "my key unsupported user defined metadata name"},
      {"", "x", " unsupported user defined metadata name"},
      {"Color", "red\nblue", "red\nblue unsupported user defined metadata value"},
      {"Color", std::string("a\x7f"), "a\x7f unsupported user defined metadata value"},
      {"Color", std::string("a\0b", 3), std::string("a\0b", 3) + " unsupported user defined metadata value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    PutObjectOptions o;
    o.UserMetadata[c.key] = c.value;
    Error e = o.validate();
    if (c.message.empty()) {
      EXPECT_FALSE(e) << e.Message();
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(ToErrorResponse(e).Code, "InvalidArgument");
      EXPECT_EQ(ToErrorResponse(e).Message, c.message);
    }
  }
}

TEST(PutObjectOptionsTest, NumThreadsDefaultsToFour) {
  PutObjectOptions o;
  EXPECT_EQ(o.getNumThreads(), 4);
  o.NumThreads = 1;
  EXPECT_EQ(o.getNumThreads(), 1);
  o.NumThreads = 16;
  EXPECT_EQ(o.getNumThreads(), 16);
}

}  // namespace
}  // namespace dorvu::s3
