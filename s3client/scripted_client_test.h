// Test helpers of the S3 client's operation tests: a Version 4 client on
// the scripted server (plain HTTP, path style, region fixed so that no
// location request goes out) and small lookups into recorded requests.
// Used by one test thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "tests/fixtures/s3/scripted_server.h"

namespace dorvu::s3::testing {

inline constexpr char kBucket[] = "varlods1";
inline constexpr char kLastModified[] = "Thu, 01 Jan 2026 00:00:00 GMT";

// A transport that answers every request with a copy of one response head
// and an empty body, and keeps the requests it saw.
class CannedTransport final : public RoundTripper {
 public:
  explicit CannedTransport(http::Response answer) : answer_(std::move(answer)) {}
  Result<http::Response> RoundTrip(const context::Context&, const http::Request& req, WireTrace*) override {
    std::lock_guard<std::mutex> l(mu_);
    seen_.push_back(req.method + " " + req.url.RequestURI());
    http::Response r = answer_;
    r.body = std::make_shared<io::BytesReader>(std::string());
    return r;
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  const http::Response answer_;
  std::vector<std::string> seen_;
};

inline std::shared_ptr<Client> CannedClient(std::shared_ptr<RoundTripper> transport) {
  auto creds = credentials::NewStaticV4("VARLOACCESSKEY", "varlo-secret-key", "");
  Result<std::shared_ptr<Client>> c = privateNew("127.0.0.1:9", creds, false, "us-east-1", BucketLookupPath);
  EXPECT_TRUE(c.ok()) << c.error().Message();
  if (!c.ok()) return nullptr;
  (*c)->SetCustomTransport(std::move(transport));
  return *c;
}

inline std::shared_ptr<Client> ScriptedClient(const fixtures::ScriptedServer& server,
                                              credentials::SignatureType type = credentials::SignatureV4) {
  auto creds = credentials::NewStaticV4("VARLOACCESSKEY", "varlo-secret-key", "");
  Result<std::shared_ptr<Client>> c = privateNew(server.Endpoint(), creds, false, "us-east-1", BucketLookupPath);
  EXPECT_TRUE(c.ok()) << c.error().Message();
  if (!c.ok()) return nullptr;
  (*c)->setOverrideSignerType(type);
  return *c;
}

// A test on a fresh scripted server with a Version 4 client on it.
class ScriptedClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fixtures::ScriptedServer::Start();
    ASSERT_NE(server_, nullptr);
    client_ = ScriptedClient(*server_);
    ASSERT_NE(client_, nullptr);
  }
  std::unique_ptr<fixtures::ScriptedServer> server_;
  std::shared_ptr<Client> client_;
};

// A scratch directory path of the running test, below the system's temporary
// directory and named after `tag`, the process and the test (not created).
inline std::filesystem::path TestScratchDir(const std::string& tag) {
  return std::filesystem::temp_directory_path() /
         ("dorvu-" + tag + "-" + std::to_string(::getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// An answer describing (HEAD) or carrying (GET) an object.
inline fixtures::ScriptedAnswer ObjectAnswer(std::string body, std::string etag = "e10", int status = 200) {
  fixtures::ScriptedAnswer a;
  a.status = status;
  a.headers = {{"ETag", "\"" + etag + "\""}, {"Last-Modified", kLastModified},
               {"Content-Type", "application/octet-stream"}};
  a.body = std::move(body);
  return a;
}

// A 206 holding `body` as the bytes from `start` of an object of `total`
// bytes, with the Content-Range that says so.
inline fixtures::ScriptedAnswer RangeAnswer(std::string body, int64_t start, int64_t total,
                                            std::string etag = "e10") {
  const int64_t end = start + static_cast<int64_t>(body.size()) - 1;
  fixtures::ScriptedAnswer a = ObjectAnswer(std::move(body), std::move(etag), 206);
  a.headers.emplace_back("Content-Range",
                         "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total));
  return a;
}

// An answer with this status and body and no headers of its own.
inline fixtures::ScriptedAnswer BodyAnswer(std::string body, int status = 200) {
  fixtures::ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

inline fixtures::ScriptedAnswer ErrorAnswer(int status, const std::string& code) {
  fixtures::ScriptedAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/xml"}};
  a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" + code +
           "</Message></Error>";
  return a;
}

}  // namespace dorvu::s3::testing
