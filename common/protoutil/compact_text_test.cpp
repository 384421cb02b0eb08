/*
 * Fills a sample message in one way per table row and compares the whole line CompactText returns,
 * so that separators, trailing blanks and escapes are checked along with the values. Separate
 * tests cover the null message and the enum template, which finds its descriptor from the C++
 * type.
 */
#include "common/protoutil/compact_text.h"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "common/protoutil/testdata/protoutil_test.pb.h"

namespace dorvu::protoutil {
namespace {

using protoutil_test::Sample;

// `fill` changes a fresh message in place; `want` is the full expected text, including the blank
// after the last field.
struct Case {
  const char* name;
  std::function<void(Sample*)> fill;
  const char* want;
};

TEST(CompactTextTest, Layout) {
  const Case cases[] = {
      {"empty message", [](Sample*) {}, ""},
      {"declared order, blank after each field",
       [](Sample* s) {
         // Uuid is set last but expected first, which shows that the order comes from the
         // declaration and not from the calls.
         s->set_label("l");
         s->set_size(5);
         s->set_uuid("u");
       },
       "Uuid:\"u\" Label:\"l\" Size:5 "},
      {"string escapes",
       [](Sample* s) { s->set_label("a\tb\n\r\"\\\xc3\xa9\x01~ "); },
       "Label:\"a\\tb\\n\\r\\\"\\\\\\303\\251\\001~ \" "},
      {"bytes escaped byte by byte", [](Sample* s) { s->set_data(std::string("\0\xff", 2)); },
       "Data:\"\\000\\377\" "},
      {"flags and enums",
       [](Sample* s) {
         s->set_flag(true);
         s->set_tint(protoutil_test::BLUE);
         s->add_tints(protoutil_test::GREEN);
         // The cast makes a number without a name. It stays in the list and comes out as digits
         // beside the named GREEN.
         s->add_tints(static_cast<protoutil_test::Color>(5));
       },
       "Flag:true Tint:BLUE Tints:GREEN Tints:5 "},
      {"unnamed enum value as digits", [](Sample* s) { s->set_tint(static_cast<protoutil_test::Color>(7)); },
       "Tint:7 "},
      {"empty nested message", [](Sample* s) { s->mutable_child(); }, "Child:<> "},
      {"nested and repeated messages",
       [](Sample* s) {
         // The blank that ends a field also stands before the closing '>', hence "<Count:-3 >".
         // The two children show the field name repeated per element.
         s->mutable_child()->set_count(-3);
         s->add_children()->set_name("a");
         s->add_children()->set_count(2);
       },
       "Child:<Count:-3 > Children:<Name:\"a\" > Children:<Count:2 > "},
      {"map entries sorted, key and value always written",
       [](Sample* s) {
         (*s->mutable_meta())["b"] = "2";
         (*s->mutable_meta())["a"] = "";
       },
       "Meta:<key:\"a\" value:\"\" > Meta:<key:\"b\" value:\"2\" > "},
      {"integer keys sorted by value, empty message values",
       [](Sample* s) {
         (*s->mutable_numbered())[10];
         (*s->mutable_numbered())[2].set_name("x");
       },
       "Numbered:<key:2 value:<Name:\"x\" > > Numbered:<key:10 value:<> > "},
      {"oneof member at its zero value is written", [](Sample* s) { s->set_number(0); }, "Number:0 "},
      {"floating-point numbers",
       [](Sample* s) {
         // Exponent 21 calls for the exponent form, whereas 0.1f has exponent -1 and must come out
         // as 0.1, with digits chosen at float precision.
         s->set_ratio(1e21);
         s->set_scale(0.1f);
       },
       "Ratio:1e+21 Scale:0.1 "},
      {"small floating-point number", [](Sample* s) { s->set_ratio(0.00001); }, "Ratio:1e-05 "},
      {"plain decimal below the exponent threshold", [](Sample* s) { s->set_ratio(123456.5); }, "Ratio:123456.5 "},
      {"exponent form from a million", [](Sample* s) { s->set_ratio(1234567); }, "Ratio:1.234567e+06 "},
      {"infinite and not-a-number", [](Sample* s) { s->set_ratio(-std::numeric_limits<double>::infinity());
         s->set_scale(std::numeric_limits<float>::quiet_NaN()); },
       "Ratio:-inf Scale:nan "},
      {"json name does not matter", [](Sample* s) { s->set_jsontype("t"); }, "jsonType:\"t\" "},
      {"Any written as a plain message",
       [](Sample* s) {
         // The payload is shown as serialized bytes: tag 0x0A, length 1 and "x". The tag happens
         // to be a newline, so it is written \n, and the length becomes \001.
         protoutil_test::Inner in;
         in.set_name("x");
         s->mutable_packed()->PackFrom(in);
       },
       "Packed:<type_url:\"type.googleapis.com/protoutil_test.Inner\" value:\"\\n\\001x\" > "},
      {"64-bit numbers", [](Sample* s) { s->set_big(18446744073709551615ull); }, "Big:18446744073709551615 "},
  };
  for (const auto& c : cases) {
    // A new message per row keeps fields set by one row out of the next.
    Sample s;
    c.fill(&s);
    EXPECT_EQ(CompactText(&s), c.want) << c.name;
  }
}

// A bare nullptr can only bind to the pointer overload.
TEST(CompactTextTest, AbsentMessageIsNil) { EXPECT_EQ(CompactText(nullptr), "<nil>"); }

TEST(CompactTextTest, EnumText) {
  EXPECT_EQ(EnumText(protoutil_test::BLUE), "BLUE");
  EXPECT_EQ(EnumText(protoutil_test::RED), "RED");
  EXPECT_EQ(EnumText(static_cast<protoutil_test::Color>(7)), "7");
  // Negative numbers without a name keep their sign.
  EXPECT_EQ(EnumText(static_cast<protoutil_test::Color>(-2)), "-2");
}

}  // namespace
}  // namespace dorvu::protoutil
