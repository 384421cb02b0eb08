/*
 * Pins down the JSON text helpers in both directions: how strings and numbers are written, which
 * texts the parser takes or refuses, and how object members reach typed fields. The writing tests
 * compare exact output from tables of input and expected text. The parsing tests go through
 * ParseJson and assert ok() before they use the value, and the reader tests build a
 * JsonFieldReader on such a value, which stays alive in the test for as long as the reader does.
 * No test shares state with another.
 */
#include "common/protoutil/json_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace dorvu::protoutil {
namespace {

TEST(JsonTextTest, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a<b>&c", "\"a\\u003cb\\u003e\\u0026c\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},          // valid UTF-8 kept
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},             // line and paragraph separators
      {"a\xff" "b", "\"a\\ufffdb\""},                                  // invalid byte replaced
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},                              // truncated sequence
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                   // surrogate
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                              // overlong
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(JsonString(in), want) << in;
}

TEST(JsonTextTest, ShortestNumbers) {
  const std::pair<double, std::string> doubles[] = {
      {1, "1"},           {0.1, "0.1"},       {-0.0, "-0"},
      {1e20, "100000000000000000000"},        {1e21, "1e+21"},
      {0.000001, "0.000001"},                 {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},                   {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [v, want] : doubles) EXPECT_EQ(JsonDouble(v), want) << v;
  // 0.1f must be shortened as a float; widened to double first, it would print
  // 0.10000000149011612.
  EXPECT_EQ(JsonFloat(0.1f), "0.1");
  EXPECT_EQ(JsonFloat(1e-7f), "1e-7");
  EXPECT_EQ(PlainDouble(1e21), "1000000000000000000000");
  EXPECT_EQ(PlainDouble(2.5), "2.5");
  EXPECT_EQ(PlainDouble(std::nan("")), "NaN");
  EXPECT_EQ(PlainDouble(-std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(PlainFloat(0.1f), "0.1");
}

TEST(JsonTextTest, GenericValues) {
  auto parsed = ParseJson(R"({"b":1,"a":[true,null,"<x>"],"c":1.5,"d":{"z":-2,"y":"é"}})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message();
  EXPECT_EQ(DumpJson(*parsed), R"({"b":1,"a":[true,null,"\u003cx\u003e"],"c":1.5,"d":{"z":-2,"y":"é"}})");
  // Reparsing into nlohmann::json, whose objects are sorted maps, puts "a" before "b" and "y"
  // before "z".
  nlohmann::json sorted = nlohmann::json::parse(parsed->dump());
  EXPECT_EQ(DumpJson(sorted), R"({"a":[true,null,"\u003cx\u003e"],"b":1,"c":1.5,"d":{"y":"é","z":-2}})");
}

TEST(JsonTextTest, ParseReplacesInvalidUtf8InTexts) {
  auto parsed = ParseJson("{\"a\":\"x\xff\xc3\xa9\"}");
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message();
  EXPECT_EQ((*parsed)["a"].get<std::string>(), "x\xef\xbf\xbd\xc3\xa9");
  // Outside a string an invalid byte is a syntax error, not something to replace.
  EXPECT_FALSE(ParseJson("{\"a\":1}\xff").ok());
}

TEST(JsonTextTest, ParseRefusesInvalidTextAndDeepNesting) {
  EXPECT_FALSE(ParseJson("{\"a\":").ok());
  EXPECT_FALSE(ParseJson("{} x").ok());
  EXPECT_FALSE(ParseJson("").ok());
  // The limit is inclusive: 1001 open brackets are refused and 1000, below, are accepted.
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  auto r = ParseJson(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "json: exceeded max depth");
  std::string ok_deep(kMaxJsonDepth, '[');
  ok_deep += std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(ParseJson(ok_deep).ok());
  // Brackets inside texts do not count.
  EXPECT_TRUE(ParseJson("\"" + std::string(5000, '[') + "\"").ok());
}

TEST(JsonTextTest, FieldReaderMatchesLikeGo) {
  auto v = ParseJson(R"({"name":"x","Limit":"5","Offset":3,"NAME":"y","other":1})");
  ASSERT_TRUE(v.ok());
  JsonFieldReader r(*v, "outputFormat", {"Name", "Offset", "Limit"});
  std::string name;
  int64_t offset = 0, limit = 0;
  EXPECT_TRUE(r.Text("Name", &name));
  EXPECT_TRUE(r.Int64("Offset", &offset));
  // "5" is a JSON string, so it is not converted to a number, and `limit` keeps its 0.
  EXPECT_FALSE(r.Int64("Limit", &limit));
  EXPECT_EQ(name, "y");  // the last member going to a field wins
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(limit, 0);
  EXPECT_EQ(r.FirstError().Message(),
            "json: cannot unmarshal string into Go struct field outputFormat.Limit of type int64");
}

TEST(JsonTextTest, FieldReaderPrefersExactName) {
  auto v = ParseJson(R"({"id":2,"ID":1})");
  ASSERT_TRUE(v.ok());
  // "ID" folds to both fields, so the order of this list decides that "Id" gets it.
  JsonFieldReader r(*v, "T", {"Id", "id"});
  int64_t upper = 0, lower = 0;
  r.Int64("Id", &upper);
  r.Int64("id", &lower);
  EXPECT_EQ(upper, 1);  // "ID" has no exact field, goes to the first folding match
  EXPECT_EQ(lower, 2);
  EXPECT_FALSE(r.FirstError());
}

TEST(JsonTextTest, FieldReaderReportsFirstErrorInMemberOrder) {
  auto v = ParseJson(R"({"B":1.5,"A":"y","C":true,"D":2147483648})");
  ASSERT_TRUE(v.ok());
  JsonFieldReader r(*v, "T", {"A", "B", "C", "D"});
  int64_t a = 0, b = 0;
  bool c = false;
  int32_t d = 0;
  // A is read first, but B stands earlier in the object, so B's error must displace the one
  // already noted. D is one above the int32 maximum.
  r.Int64("A", &a);
  r.Int64("B", &b);
  r.Bool("C", &c);
  r.Int32("D", &d);
  EXPECT_TRUE(c);  // later members are still read
  EXPECT_EQ(d, 0);
  EXPECT_EQ(r.FirstError().Message(), "json: cannot unmarshal number 1.5 into Go struct field T.B of type int64");
}

TEST(JsonTextTest, FieldReaderOnNonObject) {
  auto v = ParseJson("[1]");
  ASSERT_TRUE(v.ok());
  JsonFieldReader r(*v, "T", {"A"});
  // A reader over an array behaves as if each member were absent.
  EXPECT_EQ(r.Find("A"), nullptr);
  EXPECT_FALSE(r.FirstError());
}

}  // namespace
}  // namespace dorvu::protoutil
