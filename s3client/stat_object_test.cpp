#include "s3client/stat_object.h"

#include <gtest/gtest.h>

#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using namespace testing;

constexpr char kAllUsers[] = "http://acs.amazonaws.com/groups/global/AllUsers";
constexpr char kAuthUsers[] = "http://acs.amazonaws.com/groups/global/AuthenticatedUsers";

struct G {
  std::string id, uri, perm;
};

std::string PolicyXML(const std::vector<G>& grants) {
  std::string x =
      "<AccessControlPolicy xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Owner><ID>owner1</ID><DisplayName>varlo"
      "</DisplayName></Owner><Extra>skipped</Extra><AccessControlList>";
  for (const G& g : grants) {
    x += "<Grant><Grantee xsi:type=\"x\">";
    if (!g.id.empty()) x += "<ID>" + g.id + "</ID>";
    if (!g.uri.empty()) x += "<URI>" + g.uri + "</URI>";
    x += "</Grantee><Permission>" + g.perm + "</Permission></Grant>";
  }
  return x + "</AccessControlList></AccessControlPolicy>";
}

accessControlPolicy Decode(const std::string& xml) {
  io::BytesReader r(xml);
  accessControlPolicy p;
  Error e = xmlDecoder(r, p);
  EXPECT_FALSE(e) << e.Message();
  return p;
}

TEST(AccessListTest, CannedTable) {
  struct Case {
    const char* name;
    std::vector<G> grants;
    std::string canned;
  } cases[] = {
      {"owner full", {{"owner1", "", "FULL_CONTROL"}}, "private"},
      {"group full", {{"", kAllUsers, "FULL_CONTROL"}}, ""},
      {"owner read", {{"owner1", "", "READ"}}, ""},
      {"public read", {{"owner1", "", "FULL_CONTROL"}, {"", kAllUsers, "READ"}}, "public-read"},
      {"authenticated read", {{"owner1", "", "FULL_CONTROL"}, {"", kAuthUsers, "READ"}}, "authenticated-read"},
      {"bucket owner read", {{"owner1", "", "READ"}, {"other", "", "FULL_CONTROL"}}, "bucket-owner-read"},
      {"other reader", {{"owner1", "", "FULL_CONTROL"}, {"other", "", "READ"}}, ""},
      {"public read write",
       {{"owner1", "", "FULL_CONTROL"}, {"", kAllUsers, "READ"}, {"", kAllUsers, "WRITE"}},
       "public-read-write"},
      {"three without write", {{"owner1", "", "FULL_CONTROL"}, {"", kAllUsers, "READ"}, {"x", "", "READ"}}, ""},
      {"four",
       {{"owner1", "", "FULL_CONTROL"}, {"", kAllUsers, "READ"}, {"", kAllUsers, "WRITE"}, {"x", "", "READ"}},
       ""},
      {"uri case counts", {{"owner1", "", "FULL_CONTROL"}, {"", "HTTP://acs.amazonaws.com/groups/global/AllUsers",
                                                         "READ"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accessControlPolicy p = Decode(PolicyXML(c.grants));
    ASSERT_EQ(p.Grants.size(), c.grants.size());
    EXPECT_EQ(p.Owner.ID, "owner1");
    EXPECT_EQ(getCannedACL(p), c.canned);
  }
}

TEST(AccessListTest, GrantHeadersInDocumentOrder) {
  accessControlPolicy p = Decode(PolicyXML({{"owner1", "", "FULL_CONTROL"},
                                            {"", kAllUsers, "READ"},
                                            {"a", "", "READ"},
                                            {"b", "", "WRITE_ACP"},
                                            {"c", "", "READ_ACP"},
                                            {"d", "", "SOMETHING"}}));
  http::Header h = getAmzGrantACL(p);
  EXPECT_EQ(*h.Values("X-Amz-Grant-Full-Control"), std::vector<std::string>{"id=owner1"});
  EXPECT_EQ(*h.Values("X-Amz-Grant-Read"), (std::vector<std::string>{"id=", "id=a"}));
  EXPECT_EQ(h.Get("X-Amz-Grant-Write-Acp"), "id=b");
  EXPECT_EQ(h.Get("X-Amz-Grant-Read-Acp"), "id=c");
  EXPECT_EQ(h.size(), 4u);
}

class StatObjectTest : public ScriptedClientTest {};

TEST_F(StatObjectTest, DescriptionFromTheHeadAnswer) {
  ScriptedAnswer a = ObjectAnswer("0123456789", "abc");
  a.headers = {{"ETag", "\"abc\""},        {"Last-Modified", kLastModified}, {"Content-Type", "  "},
               {"X-Amz-Meta-Color", "red"}, {"X-Amz-Storage-Class", "STANDARD_IA"},
               {"x-amz-request-id", "r1"},  {"x-amz-id-2", "h1"},          {"Server", "varlo"},
               {"Vary", "Origin"}};
  server_->Push(a);
  StatObjectOptions opts;
  opts.Set("X-Varlo-Probe", "1");
  Result<ObjectInfo> info = client_->StatObject(kBucket, "dir/a.txt", opts);
  ASSERT_TRUE(info.ok()) << info.error().Message();
  EXPECT_EQ(info->ETag, "abc");
  EXPECT_EQ(info->Key, "dir/a.txt");
  EXPECT_EQ(info->Size, 10);
  EXPECT_EQ(formatHTTPDate(info->LastModified), kLastModified);
  EXPECT_EQ(info->ContentType, "application/octet-stream");
  EXPECT_EQ(info->Metadata.Get("X-Amz-Meta-Color"), "red");
  EXPECT_EQ(info->Metadata.Get("X-Amz-Storage-Class"), "STANDARD_IA");
  for (const char* gone : {"Server", "Vary", "X-Amz-Request-Id", "X-Amz-Id-2", "Etag", "Content-Length", "Date"}) {
    EXPECT_FALSE(info->Metadata.Has(gone)) << gone;
  }
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "HEAD");
  EXPECT_EQ(reqs[0].target, "/varlods1/dir/a.txt");
  EXPECT_EQ(reqs[0].Header("X-Varlo-Probe"), "1");
  EXPECT_EQ(reqs[0].Header("X-Amz-Content-Sha256"), emptySHA256Hex);
}

TEST(StatObjectAnswersTest, UnreadableAnswersTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t size;         // when accepted
    const char* message;  // prefix of the refusal; nullptr: accepted
  } cases[] = {
      {"no length", {{"Last-Modified", kLastModified}}, -1, nullptr},
      {"empty length", {{"Last-Modified", kLastModified}, {"Content-Length", ""}}, -1, nullptr},
      {"bad length", {{"Last-Modified", kLastModified}, {"Content-Length", "12x"}}, 0, "Content-Length is invalid."},
      {"no time", {{"Content-Length", "3"}}, 0, "Last-Modified time format is invalid."},
      {"bad time", {{"Content-Length", "3"}, {"Last-Modified", "yesterday"}}, 0,
       "Last-Modified time format is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response answer;
    answer.status_code = 200;
    for (const auto& [k, v] : c.headers) answer.header.Add(k, v);
    answer.header.Add("x-amz-request-id", "req7");
    answer.header.Add("x-amz-id-2", "host7");
    auto client = CannedClient(std::make_shared<CannedTransport>(answer));
    ASSERT_NE(client, nullptr);
    Result<ObjectInfo> info = client->StatObject(kBucket, "k", StatObjectOptions());
    if (c.message == nullptr) {
      ASSERT_TRUE(info.ok()) << info.error().Message();
      EXPECT_EQ(info->Size, c.size);
      continue;
    }
    ASSERT_FALSE(info.ok());
    ErrorResponse r = ToErrorResponse(info.error());
    EXPECT_EQ(r.Code, "InternalError");
    EXPECT_TRUE(r.Message.starts_with(c.message)) << r.Message;
    EXPECT_GT(r.Message.size(), std::string(c.message).size());  // the request to report it follows
    EXPECT_EQ(r.BucketName, kBucket);
    EXPECT_EQ(r.Key, "k");
    EXPECT_EQ(r.RequestID, "req7");
    EXPECT_EQ(r.HostID, "host7");
  }
}

TEST_F(StatObjectTest, BucketExistsTable) {
  struct Case {
    ScriptedAnswer answer;
    bool exists;
    const char* code;  // "" no error
  } cases[] = {
      {ScriptedAnswer{}, true, ""},
      {[] { ScriptedAnswer a; a.status = 404; return a; }(), false, ""},
      {[] { ScriptedAnswer a; a.status = 403; return a; }(), false, "AccessDenied"},
  };
  for (const Case& c : cases) {
    server_->Push(c.answer);
    Result<bool> r = client_->BucketExists(kBucket);
    if (*c.code == '\0') {
      ASSERT_TRUE(r.ok()) << r.error().Message();
      EXPECT_EQ(*r, c.exists);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(ToErrorResponse(r.error()).Code, c.code);
    }
  }
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "HEAD");
  EXPECT_EQ(reqs[0].target, "/varlods1/");
  EXPECT_FALSE(client_->BucketExists("ab").ok());  // name check, nothing sent
  EXPECT_EQ(server_->Requests().size(), 3u);
}

TEST_F(StatObjectTest, AccessListFoldsIntoTheDescription) {
  ScriptedAnswer acl;
  acl.body = PolicyXML({{"owner1", "", "FULL_CONTROL"}, {"other", "", "READ"}});
  server_->Push(acl);
  ScriptedAnswer head = ObjectAnswer("abc");
  head.headers.push_back({"X-Amz-Grant-Read", "stale"});
  server_->Push(head);
  Result<ObjectInfo> info = client_->GetObjectACL(kBucket, "k");
  ASSERT_TRUE(info.ok()) << info.error().Message();
  EXPECT_EQ(*info->Metadata.Values("X-Amz-Grant-Read"), std::vector<std::string>{"id=other"});
  EXPECT_EQ(info->Metadata.Get("X-Amz-Grant-Full-Control"), "id=owner1");
  EXPECT_FALSE(info->Metadata.Has("X-Amz-Acl"));
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/varlods1/k?acl=");
  EXPECT_EQ(reqs[1].method, "HEAD");

  server_->Reset();
  acl.body = PolicyXML({{"owner1", "", "FULL_CONTROL"}});
  server_->Push(acl);
  server_->Push(ObjectAnswer("abc"));
  info = client_->GetObjectACL(kBucket, "k");
  ASSERT_TRUE(info.ok()) << info.error().Message();
  EXPECT_EQ(info->Metadata.Get("X-Amz-Acl"), "private");
}

TEST_F(StatObjectTest, AccessListOfAnInvalidNameFailsInTheStatusStep) {
  ScriptedAnswer acl;
  acl.body = PolicyXML({{"owner1", "", "FULL_CONTROL"}});
  server_->Push(acl);
  Result<ObjectInfo> info = client_->GetObjectACL(kBucket, "");
  EXPECT_FALSE(info.ok());
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/varlods1/?acl=");
}

}  // namespace
}  // namespace dorvu::s3
