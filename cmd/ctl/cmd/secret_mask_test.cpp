// A secret never shows in a printed text, in whatever form a service and the
// error record quote it.
#include "cmd/ctl/cmd/secret_mask.h"

#include <gtest/gtest.h>

#include "cmd/ctl/cmd/jobs.h"
#include "tests/fixtures/secret_forms.h"

namespace dorvu::ctl {
namespace {

using fixtures::SecretForms;

TEST(SecretMaskTest, EveryFormOfTheSecretIsMasked) {
  const std::vector<std::string> secrets = {
      "hunter2",
      "pa\"ss\\wo\trd",
      "q'uote/sl<a>&sh",
      "c\x01t\x1fr\x7fl\nz\r",
      "\xc3\xa9t\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80",  // étè-€-😀
      "not\xffutf8\xc3",
  };
  for (const auto& secret : secrets) {
    for (const auto& form : SecretForms()) {
      SCOPED_TRACE(form.name + ": " + absl::CEscape(secret));
      const std::string shown = form.form(secret);
      EXPECT_EQ(Mask("password \"" + shown + "\" refused", secret), "password \"***\" refused") << shown;
      EXPECT_EQ(Mask(shown + "," + shown, secret), "***,***") << shown;
    }
  }
}

TEST(SecretMaskTest, OtherTextIsLeftAlone) {
  struct Case {
    std::string text, secret, want;
  } cases[] = {
      {"nothing to hide", "hunter2", "nothing to hide"},
      {"an empty secret masks nothing", "", "an empty secret masks nothing"},
      {"hunter hunter2 hunter", "hunter2", "hunter *** hunter"},
      // Each character may take its own form.
      {R"(p\"a\u005cs\\s)", "p\"a\\s\\s", "***"},
      {"pa\\\\\\\"ss", "pa\\\"ss", "***"},  // the JSON of the text-format quote
      {"a\\\"b is not a\"c", "a\"c", "a\\\"b is not ***"},
  };
  for (const auto& c : cases) EXPECT_EQ(Mask(c.text, c.secret), c.want) << c.text;
  EXPECT_EQ(Mask("user hunter2 pw s3cr3t", std::vector<std::string>{"hunter2", "s3cr3t", ""}), "user *** pw ***");
}

TEST(SecretMaskTest, TheSecretsOfAMigrationJob) {
  struct Case {
    std::string url, password;
    std::vector<std::string> want;
  } cases[] = {
      {"http://old", "p", {"p", ""}},
      {"https://admin:s3cr/et@old:8080/path", "", {"", "s3cr/et"}},
      {"https://token@old", "pw", {"pw", ""}},
      {"", "", {"", ""}},
      {"http://adm:p%40SECRET%2fURL@old:8080/", "pw", {"pw", "p%40SECRET%2fURL", "p@SECRET/URL"}},
      {"http://adm:100%25@old", "", {"", "100%25", "100%"}},
      {"http://adm:50%@old", "", {"", "50%"}},
  };
  for (const auto& c : cases) {
    jobs::Action a;
    (*a.mutable_parameters())["url"] = c.url;
    (*a.mutable_parameters())["password"] = c.password;
    EXPECT_EQ(MigrationSecrets(a), c.want) << c.url;
  }
}

}  // namespace
}  // namespace dorvu::ctl
