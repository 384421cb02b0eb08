/*
 * Checks the table output character by character, together with the helpers that decide how a cell
 * looks. The listing tests fill a Table, call String and compare the whole text, so a change of
 * one blank in padding, centring or rules shows up. The last test calls IsNumeric, HeaderTitle and
 * Wrap directly, for edge cases that would be hard to see in a full table.
 */
#include "common/utils/table/table.h"

#include <gtest/gtest.h>

namespace dorvu::table {
namespace {

// Covers one short row, where an entry or the header sets each column's width. "UUID" is centred
// over 19 columns: the gap of 15 splits into 7 blanks before and 8 after.
TEST(Table, DataSourceListing) {
  Table t;
  t.SetHeader({"Name", "Type", "Uuid"});
  // "0" is numeric and goes to the right of its column; "varlods1" ends in a digit but is text and
  // stays left.
  t.Append({"varlods1", "0", "DATASOURCE:varlods1"});
  EXPECT_EQ(t.String(),
            "+----------+------+---------------------+\n"
            "|   NAME   | TYPE |        UUID         |\n"
            "+----------+------+---------------------+\n"
            "| varlods1 |    0 | DATASOURCE:varlods1 |\n"
            "+----------+------+---------------------+\n");
}

// No cell is re-flowed here: each one either fits in 30 characters or has no blank to split at.
TEST(Table, MetadataListingKeepsLongWordsWhole) {
  Table t;
  t.SetHeader({"Name", "Value"});
  t.Append({"varlo:meta-data-source-name", "\"varlods1\""});
  t.Append({"ImageDimensions", "{\"Height\":200,\"Width\":200}"});
  t.Append({"is_image", "true"});
  // This entry has blanks but only 15 characters, so it stays on one line.
  t.Append({"readable_dimension", "\"200px X 200px\""});
  t.Append({"varlo:meta-data-source-path", "\"download.png\""});
  t.Append({"varlo:meta-object-service-url", "\"127.0.0.1:9001/varlods1\""});
  // These 109 characters hold no blank, so they stay whole and set the column's width; the rule
  // has 111 dashes, one more for the blank on either side.
  t.Append({"ImageThumbnails",
            "{\"Processing\":false,\"thumbnails\":[{\"format\":\"jpg\",\"size\":256,\"url\":\"\"},{\"format\":"
            "\"jpg\",\"size\":512,\"url\":\"\"}]}"});
  // The bare number moves to the right edge, while the quoted values around it stay left.
  t.Append({"image_width", "200"});
  t.Append({"name", "\"download.png\""});
  t.Append({"image_height", "200"});
  const std::string rule =
      "+-------------------------------+-----------------------------------------------------------------------"
      "----------------------------------------+\n";
  EXPECT_EQ(t.String(),
            rule +
                "|             NAME              |                                                     VALUE      "
                "                                               |\n" +
                rule +
                "| varlo:meta-data-source-name   | \"varlods1\"                                                   "
                "                                                 |\n"
                "| ImageDimensions               | {\"Height\":200,\"Width\":200}                                 "
                "                                                   |\n"
                "| is_image                      | true                                                           "
                "                                               |\n"
                "| readable_dimension            | \"200px X 200px\"                                              "
                "                                                 |\n"
                "| varlo:meta-data-source-path   | \"download.png\"                                               "
                "                                                 |\n"
                "| varlo:meta-object-service-url | \"127.0.0.1:9001/varlods1\"                                    "
                "                                                 |\n"
                "| ImageThumbnails               | {\"Processing\":false,\"thumbnails\":[{\"format\":\"jpg\",\"size\":256,"
                "\"url\":\"\"},{\"format\":\"jpg\",\"size\":512,\"url\":\"\"}]} |\n"
                "| image_width                   |                                                                "
                "                                           200 |\n"
                "| name                          | \"download.png\"                                               "
                "                                                 |\n"
                "| image_height                  |                                                                "
                "                                           200 |\n" +
                rule);
}

TEST(Table, ReflowAndEmptyForms) {
  // 40 characters without blanks stay on one line; 40 made of short words
  // wrap at blanks into lines of at most 30.
  std::string word(40, 'x');
  // Six words take 6 * 4 + 5 = 29 characters and a seventh would make 34, so the column is 29
  // wide, not 30.
  std::string words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh";
  Table t;
  t.SetHeader({"a", "b"});
  t.Append({word, words});
  EXPECT_EQ(t.String(),
            "+------------------------------------------+-------------------------------+\n"
            "|                    A                     |               B               |\n"
            "+------------------------------------------+-------------------------------+\n"
            "| " + word + " | aaaa bbbb cccc dddd eeee ffff |\n"
            "|                                          | gggg hhhh                     |\n"
            "+------------------------------------------+-------------------------------+\n");

  // A header without rows still gets its closing rule.
  Table header_only;
  header_only.SetHeader({"Login", "Uuid"});
  EXPECT_EQ(header_only.String(),
            "+-------+------+\n"
            "| LOGIN | UUID |\n"
            "+-------+------+\n"
            "+-------+------+\n");
  // A table without header and rows prints no rule either.
  EXPECT_EQ(Table().String(), "");
}

// Hyphens may repeat but only lead, a second point is refused, and at least one digit is needed.
TEST(Table, CellRules) {
  struct {
    const char* entry;
    bool numeric;
  } cases[] = {{"200", true},  {"-3", true},   {"--3", true},  {" 4.5 ", true}, {".5", true},
               {"1.2.3", false}, {"3-", false}, {"-", false},   {"", false},     {"12a", false}};
  // The quotes in the failure text make an empty entry or outer blanks visible.
  for (const auto& c : cases) EXPECT_EQ(IsNumeric(c.entry), c.numeric) << "'" << c.entry << "'";
  EXPECT_EQ(HeaderTitle("node_uuid.path"), "NODE UUID PATH");
  // Joining the words would take 3 + 1 + 3 = 7 characters, over the limit of 3.
  EXPECT_EQ(Wrap("one two", 3), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace dorvu::table
