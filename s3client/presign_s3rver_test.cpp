// Presigned URLs and POST policies against s3rver behind the verifying proxy,
// fetched with the curl program: what the client signs is accepted, and
// refused once expired or changed by one character.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "s3client/post_policy.h"
#include "tests/fixtures/s3/clean_environment.h"
#include "tests/fixtures/s3/run_program.h"
#include "tests/fixtures/s3/s3rver.h"

namespace dorvu::s3 {
namespace {

using namespace std::chrono;
using fixtures::RunProgram;
using fixtures::S3rver;

// The status stays 0 when curl fails or prints no status line. No HTTP reply carries 0, so a
// comparison with a real code then fails.
struct Fetched {
  int status = 0;
  std::string body;
};

// curl with the status appended on a last line of its own.
Fetched Curl(std::vector<std::string> args, const std::string& input = "") {
  // The --noproxy "*" pair keeps curl direct whatever proxy variables are set. The -w text makes
  // curl print a newline and the status after the body.
  std::vector<std::string> argv = {"curl", "-s", "--noproxy", "*", "-w", "\n%{http_code}"};
  argv.insert(argv.end(), args.begin(), args.end());
  fixtures::ProgramResult r = RunProgram(argv, input);
  Fetched f;
  // The last newline is the one from -w, so newlines inside the body survive: "a\nb\n200" gives
  // the body "a\nb" and the status 200.
  size_t nl = r.out.rfind('\n');
  if (r.exit_code != 0 || nl == std::string::npos) return f;
  f.status = std::atoi(r.out.c_str() + nl + 1);
  f.body = r.out.substr(0, nl);
  return f;
}

// One character of the signature (the query's last parameter) changed.
std::string Tampered(std::string url) {
  // Needs a URL that ends in a hexadecimal signature. The new character is again a hex digit ('f'
  // becomes '0', '0' becomes '1'), so the URL keeps its form and only the signature's value is
  // wrong.
  char& c = url.back();
  c = c == '0' ? '1' : '0';
  return url;
}

class PresignS3rverTest : public ::testing::Test {
 protected:
  // The server has to start first, since Make reads its endpoint and keys. A failed ASSERT here
  // makes gtest skip the test body.
  void SetUp() override {
    bed_ = S3rver::Start({.tls = false, .verifying_proxy = true});
    ASSERT_NE(bed_, nullptr);
    client_ = Make(credentials::SignatureV4);
    ASSERT_NE(client_, nullptr);
    Error e = client_->MakeBucket("varlods1", "");
    ASSERT_FALSE(e) << e.Message() << "\n" << bed_->Log();
  }

  // Needs bed_ to be running. ASSERT macros work only in functions returning void, so a failure is
  // recorded with EXPECT and handed on as nullptr, which the callers check.
  std::shared_ptr<Client> Make(credentials::SignatureType type, std::string region = "") {
    auto creds = credentials::NewStatic(bed_->AccessKey(), bed_->SecretKey(), "", type);
    Result<std::shared_ptr<Client>> c = privateNew(bed_->Endpoint(), creds, false, region, BucketLookupPath);
    EXPECT_TRUE(c.ok());
    return c.ok() ? *c : nullptr;
  }

  // Members are destroyed in reverse order: the client goes first, then the server, and clean_
  // outlives both.
  fixtures::CleanS3Environment clean_;
  std::unique_ptr<S3rver> bed_;
  std::shared_ptr<Client> client_;
};

TEST_F(PresignS3rverTest, PutGetHeadWithCurl) {
  // The key holds a space and a slash, so the escaping in the URL has to agree with what the
  // server computes when it checks the signature.
  Result<http::URL> put = client_->PresignedPutObject("varlods1", "docs/a b.txt", minutes(5));
  ASSERT_TRUE(put.ok()) << put.error().Message();
  Fetched f = Curl({"-X", "PUT", "--data-binary", "@-", Tampered(put->String())}, "changed");
  EXPECT_EQ(f.status, 403) << f.body;
  f = Curl({"-X", "PUT", "--data-binary", "@-", put->String()}, "presigned body");
  ASSERT_EQ(f.status, 200) << f.body << "\n" << bed_->Log();

  // Seven days is the longest lifetime that presigning accepts. The extra parameter becomes part
  // of the signed query.
  Result<http::URL> get = client_->PresignedGetObject("varlods1", "docs/a b.txt", hours(24 * 7),
                                                      {{"x-varlo-note", {"signed too"}}});
  ASSERT_TRUE(get.ok());
  f = Curl({get->String()});
  EXPECT_EQ(f.status, 200) << bed_->Log();
  EXPECT_EQ(f.body, "presigned body");
  EXPECT_EQ(Curl({Tampered(get->String())}).status, 403);

  Result<http::URL> head = client_->PresignedHeadObject("varlods1", "docs/a b.txt", seconds(60), {});
  ASSERT_TRUE(head.ok());
  // With -I curl sends HEAD and prints the reply headers where a body would be, so only the status
  // is compared.
  EXPECT_EQ(Curl({"-I", head->String()}).status, 200);
  EXPECT_EQ(Curl({"-I", Tampered(head->String())}).status, 403);
  // Signed for HEAD, not for GET.
  EXPECT_EQ(Curl({head->String()}).status, 403);
}

TEST_F(PresignS3rverTest, ExpiredUrlsAreRefused) {
  ASSERT_FALSE(client_->MakeBucket("varlods2", ""));
  Result<int64_t> n = client_->PutObject("varlods2", "a.txt", std::make_shared<io::BytesReader>(std::string("a")), 1,
                                         PutObjectOptions{});
  ASSERT_TRUE(n.ok()) << n.error().Message();
  Result<http::URL> get = client_->PresignedGetObject("varlods2", "a.txt", seconds(1), {});
  Result<http::URL> head = client_->PresignedHeadObject("varlods2", "a.txt", seconds(1), {});
  Result<http::URL> put = client_->PresignedPutObject("varlods2", "b.txt", seconds(1));
  ASSERT_TRUE(get.ok() && head.ok() && put.ok());
  // PUT comes last on purpose: polling the other two uses up the one-second lifetime. A PUT sent
  // first could still be accepted and store b.txt, which the check at the end would find.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool body;  // the refusal carries a document (not for HEAD)
  } cases[] = {
      {"GET", {get->String()}, true},
      {"HEAD", {"-I", head->String()}, false},
      {"PUT", {"-X", "PUT", "--data-binary", "@-", put->String()}, true},
  };
  // Wait for the expiry itself; the deadline only guards against a hang.
  for (const Case& c : cases) {
    auto deadline = steady_clock::now() + seconds(60);
    Fetched f;
    while (steady_clock::now() < deadline) {
      // An early round may still get 200 from a URL that has not expired, so only a 403 ends the
      // loop. The input matters to PUT alone, which reads it through "@-".
      f = Curl(c.args, "late");
      if (f.status == 403) break;
      std::this_thread::sleep_for(milliseconds(200));
    }
    EXPECT_EQ(f.status, 403) << c.name;
    if (c.body) {
      EXPECT_NE(f.body.find("Request has expired"), std::string::npos) << c.name << ": " << f.body;
    }
  }
  // The late PUT stored nothing.
  EXPECT_FALSE(client_->StatObject("varlods2", "b.txt", StatObjectOptions{}).ok());
}

TEST_F(PresignS3rverTest, Version2PresignedGetCheckedByS3rver) {
  // The region is given, so the URL is made without a location request.
  auto v2 = Make(credentials::SignatureV2, "us-east-1");
  ASSERT_NE(v2, nullptr);
  Result<int64_t> n = client_->PutObject("varlods1", "v2.txt", std::make_shared<io::BytesReader>(std::string("two")),
                                         3, PutObjectOptions{});
  ASSERT_TRUE(n.ok()) << n.error().Message();
  Result<http::URL> get = v2->PresignedGetObject("varlods1", "v2.txt", seconds(120), {});
  ASSERT_TRUE(get.ok()) << get.error().Message() << "\n" << bed_->Log();
  ASSERT_NE(get->String().find("AWSAccessKeyId="), std::string::npos);
  Fetched f = Curl({get->String()});
  EXPECT_EQ(f.status, 200) << f.body << "\n" << bed_->Log();
  EXPECT_EQ(f.body, "two");
  // One character of the V2 signature changed.
  std::string url = get->String();
  // A V2 signature is base64 and can end in padding, so the hex swap of Tampered does not suit it.
  // The first character after the name is changed instead.
  size_t sig = url.find("Signature=") + std::string("Signature=").size();
  url[sig] = url[sig] == 'A' ? 'B' : 'A';
  EXPECT_EQ(Curl({url}).status, 403);
}

// Turns the signed fields into curl arguments. --form-string sends a value literally, where -F
// would give a leading "@" or "<" a special meaning. The file part goes last because S3 ignores
// form fields that follow it.
std::vector<std::string> FormArgs(const std::map<std::string, std::string>& fields, const std::string& file) {
  std::vector<std::string> args;
  for (const auto& [k, v] : fields) {
    args.push_back("--form-string");
    args.push_back(k + "=" + v);
  }
  args.push_back("-F");
  args.push_back("file=@" + file);
  return args;
}

TEST_F(PresignS3rverTest, PostPolicyFormStoresTheObject) {
  PostPolicy p;
  ASSERT_FALSE(p.SetExpires(system_clock::now() + minutes(10)));
  ASSERT_FALSE(p.SetKey("form/it's \"quoted\".txt"));
  ASSERT_FALSE(p.SetBucket("varlods1"));
  ASSERT_FALSE(p.SetContentLengthRange(1, 100));
  ASSERT_FALSE(p.SetUserMetadata("color", "red"));
  auto signed_ = client_->PresignedPostPolicy(p);
  ASSERT_TRUE(signed_.ok()) << signed_.error().Message();
  // Both names refer into signed_, so it has to outlive them. The altered field sets below are
  // copies.
  const auto& [url, fields] = *signed_;

  std::string file = ::testing::TempDir() + "/presign_form_upload.txt";
  ASSERT_EQ(RunProgram({"sh", "-c", "printf 'form body' > '" + file + "'"}).exit_code, 0);

  // A tampered policy is refused, and so is a key the policy does not allow.
  auto bad = fields;
  std::string& pol = bad["policy"];
  // The document starts with {"e, which is "eyJl" in base64. Turning the 'l' into 'A' makes the
  // 'e' an '@', so the text still decodes but no longer fits its signature.
  pol[3] = pol[3] == 'A' ? 'B' : 'A';
  std::vector<std::string> args = FormArgs(bad, file);
  args.push_back(url.String());
  Fetched f = Curl(args);
  EXPECT_EQ(f.status, 403) << f.body;
  bad = fields;
  // Policy and signature still agree here. The refusal has to come from the policy's "eq"
  // condition on the key.
  bad["key"] = "form/other.txt";
  args = FormArgs(bad, file);
  args.push_back(url.String());
  f = Curl(args);
  EXPECT_EQ(f.status, 403) << f.body;

  args = FormArgs(fields, file);
  args.push_back(url.String());
  f = Curl(args);
  // No success_action_status was set, so each of the three success codes will do.
  EXPECT_TRUE(f.status == 204 || f.status == 200 || f.status == 201) << f.status << " " << f.body << "\n"
                                                                       << bed_->Log();
  Result<ObjectInfo> info = client_->StatObject("varlods1", "form/it's \"quoted\".txt", StatObjectOptions{});
  ASSERT_TRUE(info.ok()) << info.error().Message();
  // "form body" is 9 bytes, since printf adds no newline, and that lies inside the policy's range
  // of 1 to 100.
  EXPECT_EQ(info->Size, 9);
}

}  // namespace
}  // namespace dorvu::s3
