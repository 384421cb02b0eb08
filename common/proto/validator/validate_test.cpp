/*
 * Runs Validate over a table of small messages and compares the complete error text, which pins
 * down the path, the order of checks and the rule's wording together. Two further tests look at
 * the parts of a field error and at the pointer overload. The expected texts imply limits of 5
 * bytes for a label and 3 for a note.
 */
#include "common/proto/validator/validate.h"

#include <gtest/gtest.h>

#include "common/proto/validator/testdata/validate_testdata.pb.h"

namespace validator {
namespace {

using validatetest::Holder;
using validatetest::Leaf;

// The default empty note is within its limit, so a case can break the label rule alone.
Leaf MakeLeaf(std::string label, std::string note = "") {
  Leaf leaf;
  leaf.set_label(std::move(label));
  leaf.set_note(std::move(note));
  return leaf;
}

// One row of the table: a factory builds the message when the row runs, and `want` is the exact
// error text.
struct Case {
  const char* name;
  std::function<Holder()> make;
  const char* want;  // "" when the message passes
};

TEST(Validate, FirstViolationWithItsFieldPath) {
  const std::vector<Case> cases = {
      {"empty", [] { return Holder(); }, ""},
      {"label of 4 bytes", [] { Holder h; *h.mutable_one() = MakeLeaf("abcd"); return h; }, ""},
      {"label of 5 bytes",
       [] { Holder h; *h.mutable_one() = MakeLeaf("abcde"); return h; },
       "invalid field One.Label: value 'abcde' must length be less than '5'"},
      // Three characters, six bytes: the limit counts bytes.
      {"multi-byte label",
       [] { Holder h; *h.mutable_one() = MakeLeaf("\xC3\xA9\xC3\xA9\xC3\xA9"); return h; },
       "invalid field One.Label: value '\xC3\xA9\xC3\xA9\xC3\xA9' must length be less than '5'"},
      {"first broken rule wins",
       [] { Holder h; *h.mutable_one() = MakeLeaf("abcdef", "xyz"); return h; },
       "invalid field One.Label: value 'abcdef' must length be less than '5'"},
      {"second rule",
       [] { Holder h; *h.mutable_one() = MakeLeaf("ok", "xyz"); return h; },
       "invalid field One.Note: value 'xyz' must length be less than '3'"},
      {"declaration order, not number order",
       [] { Holder h; *h.mutable_one() = MakeLeaf("abcdef"); *h.mutable_late() = MakeLeaf("", "long"); return h; },
       "invalid field Late.Note: value 'long' must length be less than '3'"},
      {"list element, no index in the path",
       [] {
         // The second element's note fails before the third element's label is reached, so only
         // the note is reported.
         Holder h;
         *h.add_many() = MakeLeaf("a");
         *h.add_many() = MakeLeaf("b", "four");
         *h.add_many() = MakeLeaf("toolong");
         return h;
       },
       "invalid field Many.Note: value 'four' must length be less than '3'"},
      {"map values are not examined",
       [] { Holder h; (*h.mutable_bykey())["k"] = MakeLeaf("toolong"); return h; }, ""},
      {"unruled text has no limit",
       [] { Holder h; h.mutable_one()->set_free(std::string(10000, 'x')); return h; }, ""},
      {"deep nesting",
       [] { Holder h; *h.mutable_inner()->mutable_inner()->add_many() = MakeLeaf("123456"); return h; },
       "invalid field Inner.Inner.Many.Label: value '123456' must length be less than '5'"},
  };
  for (const auto& c : cases) {
    // The expectations below don't stop the loop, so the trace tells which row a failure belongs
    // to.
    SCOPED_TRACE(c.name);
    const Holder h = c.make();
    const dorvu::Error err = Validate(h);
    // Success is tested through ok(), not by comparing texts; the message is printed only if an
    // unexpected error turns up.
    if (*c.want == '\0') {
      EXPECT_TRUE(err.ok()) << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.want);
    }
  }
}

// Two levels of nesting must still give one flat path, and nested() must be the bare rule error
// without an "invalid field" prefix.
TEST(Validate, FieldErrorKeepsPathAndRuleError) {
  Holder h;
  *h.mutable_inner()->mutable_one() = MakeLeaf("abcdef");
  const dorvu::Error err = Validate(h);
  const auto* fe = err.As<FieldError>();
  // A fatal assertion, because the next lines dereference `fe`.
  ASSERT_NE(fe, nullptr);
  EXPECT_EQ(fe->path(), (std::vector<std::string>{"Inner", "One", "Label"}));
  EXPECT_EQ(fe->nested().Message(), "value 'abcdef' must length be less than '5'");
}

TEST(Validate, AbsentMessagePasses) {
  // The typed null pointer selects the pointer overload, which must return success without
  // touching the message.
  EXPECT_TRUE(Validate(static_cast<const Holder*>(nullptr)).ok());
  // Validated directly, the leaf is the outermost message, so the path holds just its own field
  // name.
  const Leaf bad = MakeLeaf("abcdef");
  EXPECT_EQ(Validate(&bad).Message(), "invalid field Label: value 'abcdef' must length be less than '5'");
}

}  // namespace
}  // namespace validator
