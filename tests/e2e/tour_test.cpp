// The tour of the README, run as it is written there: which stream each line
// goes to and what the commands print, against the tour's seed.
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/platform_test.h"

namespace dorvu::e2e {
namespace {

using nlohmann::json;

const std::string kStamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
const std::string kTimeReport = R"(\[Time taken : [0-9.]+(ns|µs|ms|s|m[0-9.]+s)\]\n)";
const char kImage[] = "244f072d-d9a1-11e7-950b-685b35ac60e5";

// `text` as a regular expression that matches only itself.
std::string Literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
}

class TourTest : public PlatformTest {};

TEST_F(TourTest, EveryLineOnItsStream) {
  StartPlatform(json::parse(R"({"datasources": ["varlods1"],
    "nodes": [{"Path": "varlods1/image.png", "Type": "LEAF", "Uuid": "244f072d-d9a1-11e7-950b-685b35ac60e5"}]})"));
  const std::string name_row = Literal("| name | \"image.png\" |\n");
  const std::string tags_row = Literal("| tags | [\"holiday\"] |\n");
  struct Step {
    std::vector<std::string> args;
    std::string out, err;  // regular expressions over the whole streams
  } steps[] = {
      // The time line on standard output, before the table; the time report
      // on standard error.
      {{"data", "list", "--path", "varlods1"},
       R"(time  [0-9.]+(ns|µs|ms|s)\n)" + Literal("+-----------+------+--------------------------------------+\n"
                                                  "|   NAME    | TYPE |                 UUID                 |\n"
                                                  "+-----------+------+--------------------------------------+\n"
                                                  "| image.png |    1 | 244f072d-d9a1-11e7-950b-685b35ac60e5 |\n"
                                                  "+-----------+------+--------------------------------------+\n"),
       kTimeReport},
      // The answer and its error on standard error.
      {{"meta", "put", "--uuid", kImage, "--key", "tags", "--val", "[\"holiday\"]"}, "",
       kStamp +
           Literal("Success:true Node:<Uuid:\"244f072d-d9a1-11e7-950b-685b35ac60e5\" MetaStore:<key:\"name\" "
                   "value:\"\\\"image.png\\\"\" > MetaStore:<key:\"tags\" value:\"[\\\"holiday\\\"]\" > >  <nil>\n") +
           kTimeReport},
      // Every entry, in either order.
      {{"meta", "read", "--uuid", kImage},
       Literal("+------+-------------+\n| NAME |    VALUE    |\n+------+-------------+\n") + "(" + name_row +
           tags_row + "|" + tags_row + name_row + ")" + Literal("+------+-------------+\n"),
       kTimeReport},
      // Only the time report.
      {{"jobs", "mailer-digest", "--users", "alice,bob", "--drun"}, "", kTimeReport},
  };
  for (const auto& s : steps) {
    RunResult r = Tool(s.args);
    EXPECT_EQ(r.status, 0) << s.args[0] << "\n" << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(s.out))) << s.args[0] << " " << s.args[1] << "\n" << r.out;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(s.err))) << s.args[0] << " " << s.args[1] << "\n" << r.err;
  }
  // The job as the journal shows it.
  auto calls = platform_->Calls("/jobs.JobService/PutJob");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["service"], "varlo.grpc.jobs");
  json job = calls[0]["request"]["Job"];
  EXPECT_EQ(job["Label"], "Send Mail");
  EXPECT_EQ(job["Actions"], json::parse(R"([{"ID":"broker.activity.actions.mail-digest",
      "UsersSelector":{"Users":[{"Login":"alice"},{"Login":"bob"}]},"Parameters":{"dryMail":"","dryRun":"true"}}])"));
  EXPECT_TRUE(calls[0].contains("metadata"));
  EXPECT_TRUE(calls[0].contains("binary"));
}

}  // namespace
}  // namespace dorvu::e2e
