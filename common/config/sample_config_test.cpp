/*
 * Checks the default document twice over, once for the order of its leaf settings and once for
 * chosen values, and then the client secret that goes into it. The order test flattens the parsed
 * document into paths with Leaves(), while the value test reads it through JSON pointers. The
 * secret tests start at the Base64 encoder, then cover the path from a setting through
 * DexClientSecret() to a result or an error. They use local Settings objects, so GlobalSettings()
 * is left alone.
 */
#include "common/config/sample_config.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <set>

#include <nlohmann/json.hpp>

#include "common/buildinfo.h"

namespace dorvu::config {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Leaf paths in document order; array elements by index.
void Leaves(const ordered_json& j, const std::string& prefix, std::vector<std::string>* out) {
  // Only scalars become paths. An empty object or array has nothing to recurse into and adds no
  // entry, so one appearing in the document would not show up in the list.
  if (j.is_object() || j.is_array()) {
    size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
      // it.key() throws for an array iterator, so the counter kept beside the iterator names array
      // elements instead.
      std::string key = j.is_object() ? it.key() : std::to_string(i);
      // The empty prefix of the root is special so that paths get no leading slash: "ports" and
      // then "nats" give "ports/nats", and the first response type ends in "responseTypes/0".
      Leaves(*it, prefix.empty() ? key : prefix + "/" + key, out);
    }
    return;
  }
  out->push_back(prefix);
}

TEST(SampleConfig, KeysComeInDocumentOrder) {
  // ordered_json keeps members in the order they were written. Plain json sorts its keys, which
  // would hide any change of order.
  ordered_json doc = ordered_json::parse(BuildSampleConfig("c2VjcmV0LXNlY3JldC1zZWNy"));
  std::vector<std::string> got;
  Leaves(doc, "", &got);
  const std::string auth = "services/varlo.grpc.auth/";
  const std::string dex = auth + "dex/";
  // The complete list of leaves, in sequence. A setting added to, dropped from or moved within the
  // document needs the same change here.
  std::vector<std::string> want = {
      "ports/nats",
      "frontend/secureHeaders/X-XSS-Protection",
      "frontend/plugin/editor.libreoffice/LIBREOFFICE_HOST",
      "frontend/plugin/editor.libreoffice/LIBREOFFICE_PORT",
      "frontend/plugin/editor.libreoffice/LIBREOFFICE_SSL",
      "services/varlo.grpc.config/dsn",
      "services/varlo.grpc.user/dsn",
      "services/varlo.grpc.user/tables/tree",
      "services/varlo.grpc.user/tables/nodes",
      "services/varlo.grpc.user/tables/roles",
      "services/varlo.grpc.user/tables/attributes",
      "services/varlo.grpc.mailer/queue/@value",
      "services/varlo.grpc.mailer/sender/@value",
      "services/varlo.grpc.mailer/sender/host",
      "services/varlo.grpc.mailer/sender/password",
      "services/varlo.grpc.mailer/sender/port",
      "services/varlo.grpc.mailer/sender/user",
      "services/varlo.grpc.role/dsn",
      "services/varlo.grpc.workspace/dsn",
      "services/varlo.grpc.acl/dsn",
      auth + "dsn",
      dex + "issuer",
      dex + "web/http",
      dex + "frontend/Dir",
      dex + "logger/level",
      dex + "logger/format",
      dex + "expiry/idTokens",
      dex + "oauth2/responseTypes/0",
      dex + "oauth2/responseTypes/1",
      dex + "oauth2/responseTypes/2",
      dex + "staticClients/0/id",
      dex + "staticClients/0/redirectURIs/0",
      dex + "staticClients/0/name",
      dex + "staticClients/0/secret",
      dex + "connectors/0/type",
      dex + "connectors/0/id",
      dex + "connectors/0/name",
      dex + "connectors/0/config/varloconnectors/0/type",
      dex + "connectors/0/config/varloconnectors/0/name",
      dex + "connectors/0/config/varloconnectors/0/id",
      "services/varlo.grpc.tree/dsn",
      "services/varlo.grpc.meta/dsn",
      "services/varlo.thumbs_store/datasource",
      "services/varlo.thumbs_store/bucket",
      "services/varlo.docstore-binaries/datasource",
      "services/varlo.docstore-binaries/bucket",
      "services/varlo.versions-store/datasource",
      "services/varlo.versions-store/bucket",
      "services/varlo.grpc.search/indexContent",
      "services/varlo.grpc.policy/dsn",
      "services/varlo.grpc.data-key/dsn",
      "services/varlo.grpc.user-key/dsn",
      "services/varlo.grpc.changes/dsn",
      "services/varlo.grpc.update/channel",
      "services/varlo.grpc.update/publicKey",
      "services/varlo.grpc.update/updateUrl",
      "services/varlo.grpc.user-meta/dsn",
      "services/varlo.grpc.tasks/fork",
  };
  // Vector equality covers both length and position, so a missing, extra or misplaced path fails.
  EXPECT_EQ(got, want);
}

TEST(SampleConfig, Values) {
  // In memory the text is se"cr\et</x>. The quote and the backslash would break the document if
  // they were pasted in unescaped. It is not a secret's text either: that rule is tested on
  // DexClientSecret(), not on the builder.
  const std::string secret = "se\"cr\\et</x>";  // escaped into a JSON string
  json doc = json::parse(BuildSampleConfig(secret));
  // Keys are JSON pointers and values are typed, so the number 4222 and the string "9980" are not
  // interchangeable. The mailer's sender is compared as a whole object, so an extra member there
  // fails too.
  const std::map<std::string, json> want = {
      {"/ports/nats", 4222},
      {"/frontend/secureHeaders/X-XSS-Protection", "1; mode=block"},
      {"/frontend/plugin/editor.libreoffice/LIBREOFFICE_PORT", "9980"},
      {"/frontend/plugin/editor.libreoffice/LIBREOFFICE_SSL", true},
      {"/services/varlo.grpc.mailer/sender", json::parse(R"({"@value":"smtp","host":"my.smtp.server",
                                                              "password":"","port":465,"user":"name"})")},
      {"/services/varlo.grpc.auth/dex/oauth2/responseTypes", json::parse(R"(["code","token","id_token"])")},
      {"/services/varlo.grpc.auth/dex/staticClients/0/secret", secret},
      {"/services/varlo.grpc.auth/dex/connectors/0/config/varloconnectors/0/id", 1},
      {"/services/varlo.grpc.policy/dsn", "databaseParseTime"},
      {"/services/varlo.grpc.search/indexContent", false},
      {"/services/varlo.grpc.update/channel", "stable"},
      {"/services/varlo.grpc.update/updateUrl", common::UpdateDefaultServerUrl},
      {"/services/varlo.grpc.tasks/fork", true},
  };
  // at() throws on a path that does not exist, so a missing setting fails the test instead of
  // reading as null.
  for (const auto& [pointer, value] : want) EXPECT_EQ(doc.at(json::json_pointer(pointer)), value) << pointer;

  // The public key's escaped line breaks are real ones once read.
  std::string key = doc.at(json::json_pointer("/services/varlo.grpc.update/publicKey")).get<std::string>();
  // rfind() with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(key.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  // Looks for a backslash followed by the letter n, the two characters that a doubly escaped line
  // break would leave behind.
  EXPECT_EQ(key.find("\\n"), std::string::npos);
}

TEST(SampleConfig, SecretTextIsStandardBase64) {
  // The lengths cover all three remainders modulo 3: one byte left over gives "==", two give "=",
  // none gives no padding. The last row reaches both ends of the alphabet: fb ff bf splits into
  // the six-bit values 62, 63, 62, 63, or "+/+/", and 00 10 83 into 0, 1, 2, 3, or "ABCD". Its
  // explicit length of 6 is needed because the zero byte would otherwise end the string.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf\x00\x10\x83", 6), "+/+/ABCD"},
  };
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(SecretText(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()), text) << text;
  }
}

TEST(SampleConfig, ClientSecretFromSettingElseGenerated) {
  Settings s;
  // With this prefix the key dex_client_secret is looked up as VARLO_DEX_CLIENT_SECRET. The
  // replaced lookup below keeps a variable set on the test machine from being used in place of a
  // generated secret.
  s.SetEnvPrefix("varlo");
  s.AutomaticEnv();
  s.SetEnvLookup([](const char*) -> const char* { return nullptr; });  // nothing set

  // A set drops duplicates, so it reaches four entries only if the four secrets differ.
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    Result<std::string> made = DexClientSecret(s);
    ASSERT_TRUE(made.ok()) << made.error().Message();
    // 18 bytes are six full groups of three, so they encode to 6 * 4 = 24 characters with no
    // padding. That is why the alphabet checked next leaves out "=".
    ASSERT_EQ(made->size(), 24u);
    EXPECT_EQ(made->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos)
        << *made;
    seen.insert(*made);
  }
  EXPECT_EQ(seen.size(), 4u);  // a fresh secret each time

  // A key's default is the last source GetString() tries. It is reached here because no flag is
  // bound and the lookup finds nothing.
  s.SetDefault(kDexClientSecretKey, "ZGSkvZ66ySHbpK3dWUQxMXOo");
  Result<std::string> given = DexClientSecret(s);
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(*given, "ZGSkvZ66ySHbpK3dWUQxMXOo");
}

TEST(SampleConfig, AClientSecretMustBe24Base64Characters) {
  // The accepted rows end in no, one or two "=". Of the rejected rows only those of 23 and 25
  // characters and "hunter2" have a wrong length. The others are 24 bytes long and fail on their
  // characters alone, including the last, whose accented letter takes two bytes.
  struct Case {
    std::string secret;
    bool ok;
  } cases[] = {
      {"ZGSkvZ66ySHbpK3dWUQxMXOo", true},
      {"ab+/ZGVwbG95bWVudC1zZWNy", true},
      {"ZGVwbG95bWVudC1zZWNyZQ==", true},
      {"ZGVwbG95bWVudC1zZWNyZXQ=", true},
      {"ZGVwbG95bWVudC1zZWNyZXQ", false},    // 23
      {"ZGSkvZ66ySHbpK3dWUQxMXOox", false},  // 25
      {"ZGVwbG95bWVudC1zZWN=ZXQx", false},   // padding inside
      {"ZGVwbG95bWVudC1zZWNyZ===", false},
      {"ZGVwbG95bWVudC1zZWNyZXQ-", false},   // the URL alphabet
      {"ZGVwbG95bWVudC1zZWNy ZXQ", false},
      {"hunter2", false},
      {"ZGVwbG95bWVudC1zZWNyZX\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret);
    EXPECT_EQ(IsSecretText(c.secret), c.ok);
    // AutomaticEnv() is not called on this store, so GetString() skips the environment and returns
    // the default set below.
    Settings s;
    s.SetDefault(kDexClientSecretKey, c.secret);
    Result<std::string> got = DexClientSecret(s);
    // Fatal on a mismatch, because the branches below read the value or the error that this result
    // has to hold.
    ASSERT_EQ(got.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.secret);
    } else {
      // Comparing the whole message also shows that the rejected secret is not repeated in it.
      EXPECT_EQ(got.error().Message(), kBadSecretText);
    }
  }
}

}  // namespace
}  // namespace dorvu::config
