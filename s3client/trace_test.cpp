#include "s3client/trace.h"

#include <gtest/gtest.h>

namespace dorvu::s3 {
namespace {

TEST(RedactSignatureTest, Table) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=fe5f80f77d5fa3beca038a248ff027d0445342fe2855ddc963176630326f1024",
       "AWS4-HMAC-SHA256 Credential=**REDACTED**/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=**REDACTED**"},
      // Access keys of any characters, not only upper case and digits.
      {"AWS4-HMAC-SHA256 Credential=varlo-key_01+x=/20130524/eu-west-1/s3/aws4_request, Signature=abc",
       "AWS4-HMAC-SHA256 Credential=**REDACTED**/20130524/eu-west-1/s3/aws4_request, Signature=**REDACTED**"},
      {"AWS varlo-key:c2lnbmF0dXJl", "AWS **REDACTED**:**REDACTED**"},
      {"", "AWS **REDACTED**:**REDACTED**"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactSignature(c.in), c.want) << c.in;
}

TEST(RedactRequestHeadTest, EverySecretHeader) {
  const std::string head =
      "PUT /bucket/o HTTP/1.1\r\n"
      "Host: 127.0.0.1:9000\r\n"
      "Authorization: AWS4-HMAC-SHA256 Credential=varlo/20130524/us-east-1/s3/aws4_request, Signature=0a1b\r\n"
      "X-Amz-Security-Token: session-secret\r\n"
      "x-amz-server-side-encryption-customer-key: a2V5a2V5\r\n"
      "X-Amz-Server-Side-Encryption-Customer-Key-Md5: bWQ1\r\n"
      "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key: Y29weWtleQ==\r\n"
      "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key-Md5: Y29weW1kNQ==\r\n"
      "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"
      "X-Amz-Server-Side-Encryption-Customer-Algorithm: AES256\r\n"
      "\r\n";
  const std::string want =
      "PUT /bucket/o HTTP/1.1\r\n"
      "Host: 127.0.0.1:9000\r\n"
      "Authorization: AWS4-HMAC-SHA256 Credential=**REDACTED**/20130524/us-east-1/s3/aws4_request, "
      "Signature=**REDACTED**\r\n"
      "X-Amz-Security-Token: **REDACTED**\r\n"
      "x-amz-server-side-encryption-customer-key: **REDACTED**\r\n"
      "X-Amz-Server-Side-Encryption-Customer-Key-Md5: **REDACTED**\r\n"
      "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key: **REDACTED**\r\n"
      "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key-Md5: **REDACTED**\r\n"
      "Proxy-Authorization: **REDACTED**\r\n"
      "X-Amz-Server-Side-Encryption-Customer-Algorithm: AES256\r\n"
      "\r\n";
  EXPECT_EQ(redactRequestHead(head), want);
  for (const char* secret : {"session-secret", "a2V5a2V5", "Y29weWtleQ==", "dXNlcjpwYXNz", "0a1b", "varlo/"}) {
    EXPECT_EQ(redactRequestHead(head).find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace dorvu::s3
