/*
 * Pins down the exact text of console lines and production records, and of single fields in both
 * forms. The tests of whole lines send entries through a StructuredLogger with a fixed clock into
 * a MemoryWriter, while the field tests drive JsonObjectEncoder directly. Because times are
 * written in local time, tests that show them set the TZ variable first, and the fixture puts the
 * old value back afterwards.
 */
#include "common/log/encoder.h"

#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "common/log/logger.h"

namespace dorvu::log {
namespace {

// 2024-03-05T14:07:09.045Z
const TimePoint kWhen = TimePoint(std::chrono::milliseconds(1709647629045LL));

// TZ belongs to the whole process, so a zone left behind would change the times seen by later
// tests. SetUp remembers the value and TearDown restores it.
class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ again by itself, so tzset must follow each change of the
    // variable.
    tzset();
  }
  void TearDown() override {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
  }
  // Holds a copy, because the pointer from getenv may not survive a later setenv. It stays empty
  // when TZ was not set, and TearDown then removes the variable.
  std::optional<std::string> old_;
};

using EncoderTest = ZoneTest;

TEST_F(EncoderTest, TimeLayouts) {
  SetZone("UTC0");
  EXPECT_EQ(ConsoleTime(kWhen), "2024-03-05T14:07:09.045Z");
  EXPECT_EQ(RFC3369Time(kWhen), "2024-03-05T14:07:09Z");
  // POSIX zone texts count westwards, so "-5:30" lies east of UTC and 14:07 becomes 19:37 at
  // +0530. "YST3" below is three hours west and gives 11:07 at -0300.
  SetZone("XST-5:30");
  EXPECT_EQ(ConsoleTime(kWhen), "2024-03-05T19:37:09.045+0530");
  EXPECT_EQ(RFC3369Time(kWhen), "2024-03-05T19:37:09+05:30");
  SetZone("YST3");
  EXPECT_EQ(ConsoleTime(kWhen), "2024-03-05T11:07:09.045-0300");
  EXPECT_EQ(RFC3369Time(kWhen), "2024-03-05T11:07:09-03:00");
}

// The fixed clock makes the times predictable, and the empty handlers let a test go on after Panic
// and Fatal.
StructuredLogger TestLogger(Encoding encoding, std::shared_ptr<MemoryWriter> out, Level level = Level::kDebug) {
  LoggerConfig c;
  c.encoding = encoding;
  c.level = level;
  c.writers = {out};
  c.clock = [] { return kWhen; };
  c.on_fatal = [] {};
  c.on_panic = [] {};
  return StructuredLogger(c);
}

TEST_F(EncoderTest, ConsoleLines) {
  SetZone("XST-5:30");
  auto out = std::make_shared<MemoryWriter>();
  StructuredLogger root = TestLogger(Encoding::kConsole, out);
  root.Debug("d");
  root.Info("i");
  root.Warn("w");
  root.Error("e");
  root.DPanic("dp");
  root.Panic("p");
  root.Fatal("f");
  // Names are joined with a dot, and the field given to With is expected before those of the call.
  StructuredLogger named = root.Named("varlo").Named("grpc").With({String("OperationUuid", "op")});
  named.Info("hello \"x\"", {Int64("n", -3), Bool("b", true), Duration("d", std::chrono::milliseconds(1500)),
                             Time("t", kWhen), Float64("f", 0.25)});
  const std::string p = "2024-03-05T19:37:09.045+0530\t";
  std::vector<std::string> want = {
      p + "\x1b[35mDEBUG\x1b[0m\td\n",   p + "\x1b[34mINFO\x1b[0m\ti\n",    p + "\x1b[33mWARN\x1b[0m\tw\n",
      p + "\x1b[31mERROR\x1b[0m\te\n",   p + "\x1b[31mDPANIC\x1b[0m\tdp\n", p + "\x1b[31mPANIC\x1b[0m\tp\n",
      p + "\x1b[31mFATAL\x1b[0m\tf\n",
      p + "\x1b[34mINFO\x1b[0m\tvarlo.grpc\thello \"x\"\t{\"OperationUuid\": \"op\", \"n\": -3, \"b\": true, "
          "\"d\": \"1.5s\", \"t\": \"2024-03-05T19:37:09.045+0530\", \"f\": 0.25}\n",
  };
  EXPECT_EQ(out->Records(), want);
}

TEST_F(EncoderTest, ProductionRecords) {
  SetZone("UTC0");
  auto out = std::make_shared<MemoryWriter>();
  StructuredLogger root = TestLogger(Encoding::kProduction, out);
  root.Info("plain");
  root.Named("varlo.grpc.tree")
      .With({String("SpanUuid", "s")})
      .Warn("w<>", {Duration("d", std::chrono::milliseconds(1500)), Time("t", kWhen),
                    Object("Node", [](ObjectEncoder& e) {
                      e.AddString("Uuid", "u");
                      e.AddInt32("Size", 3);
                    })});
  // The zone changes between two entries of the same logger, and the last record is expected with
  // the new offset.
  SetZone("XST-5:30");
  root.Error("e");
  EXPECT_EQ(out->Records(),
            (std::vector<std::string>{
                "{\"level\":\"info\",\"ts\":\"2024-03-05T14:07:09Z\",\"msg\":\"plain\"}\n",
                "{\"level\":\"warn\",\"ts\":\"2024-03-05T14:07:09Z\",\"logger\":\"varlo.grpc.tree\",\"msg\":\"w<>\","
                "\"SpanUuid\":\"s\",\"d\":1.5,\"t\":\"2024-03-05T14:07:09Z\",\"Node\":{\"Uuid\":\"u\",\"Size\":3}}\n",
                "{\"level\":\"error\",\"ts\":\"2024-03-05T19:37:09+05:30\",\"msg\":\"e\"}\n",
            }));
}

TEST_F(EncoderTest, LevelsAndStacks) {
  SetZone("UTC0");
  auto out = std::make_shared<MemoryWriter>();
  LoggerConfig c;
  c.level = Level::kInfo;
  c.stack_from = Level::kError;
  c.writers = {out};
  c.clock = [] { return kWhen; };
  StructuredLogger l(c);
  l.Debug("dropped");
  EXPECT_FALSE(l.Enabled(Level::kDebug));
  l.Warn("no stack");
  l.Error("stack");
  auto records = out->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "2024-03-05T14:07:09.045Z\t\x1b[33mWARN\x1b[0m\tno stack\n");
  // Only the beginning is compared, since the text of the stack is not fixed.
  EXPECT_EQ(records[1].rfind("2024-03-05T14:07:09.045Z\t\x1b[31mERROR\x1b[0m\tstack\n", 0), 0u);
  // The expected beginning already ends in a line break and the record adds one more at its end.
  // Being longer by more than that one byte shows that some stack text was written.
  EXPECT_GT(records[1].size(), std::string("2024-03-05T14:07:09.045Z\t\x1b[31mERROR\x1b[0m\tstack\n").size() + 1);
  StructuredLogger().Error("a logger without writers writes nothing and does not fail");
}

TEST(EncoderFieldsTest, ValuesAndEscapes) {
  struct Case {
    Field field;
    const char* console;
    const char* production;
  };
  // Each field is listed with its console form and then its production form. The string case mixes
  // a tab, a backslash, a control byte and an invalid byte with characters that must pass
  // unchanged. In the duration case, 61 minutes and 5 ms come to 3660.005 seconds.
  const Case cases[] = {
      {String("k\"", "a\tb\\\x01\xff<é>\xe2\x80\xa8"), "\"k\\\"\": \"a\\tb\\\\\\u0001\\ufffd<é>\xe2\x80\xa8\"",
       "\"k\\\"\":\"a\\tb\\\\\\u0001\\ufffd<é>\xe2\x80\xa8\""},
      {Float64("f", 1e21), "\"f\": 1000000000000000000000", "\"f\":1000000000000000000000"},
      {Float64("f", std::numeric_limits<double>::quiet_NaN()), "\"f\": \"NaN\"", "\"f\":\"NaN\""},
      {Float32("f", 0.1f), "\"f\": 0.1", "\"f\":0.1"},
      {Uint64("u", 18446744073709551615ull), "\"u\": 18446744073709551615", "\"u\":18446744073709551615"},
      {Duration("d", std::chrono::nanoseconds(0)), "\"d\": \"0s\"", "\"d\":0"},
      {Duration("d", std::chrono::minutes(61) + std::chrono::milliseconds(5)), "\"d\": \"1h1m0.005s\"",
       "\"d\":3660.005"},
      {ReflectedJson("r", "{\"a\":[1,2]}"), "\"r\": {\"a\":[1,2]}", "\"r\":{\"a\":[1,2]}"},
      {Object("o", [](ObjectEncoder& e) {
         e.AddString("a", "1");
         e.AddObject("n", [](ObjectEncoder& n) { n.AddBool("x", false); });
       }),
       "\"o\": {\"a\": \"1\", \"n\": {\"x\": false}}", "\"o\":{\"a\":\"1\",\"n\":{\"x\":false}}"},
      {Object("empty", nullptr), "\"empty\": {}", "\"empty\":{}"},
      {Err(Error::New("boom")), "\"error\": \"boom\"", "\"error\":\"boom\""},
  };
  for (const auto& c : cases) {
    std::string console, production;
    JsonObjectEncoder ce(&console, Encoding::kConsole, true), pe(&production, Encoding::kProduction, false);
    c.field.AddTo(ce);
    c.field.AddTo(pe);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(production, c.production);
  }
  // An Error without an error in it gives a field that adds nothing, not even its key.
  std::string none;
  JsonObjectEncoder e(&none, Encoding::kConsole, true);
  Err(Error()).AddTo(e);
  EXPECT_EQ(none, "");
}

struct Rec {
  std::string uuid;
};
void MarshalRec(const Rec* r, ObjectEncoder& e) {
  if (r == nullptr) return;
  if (!r->uuid.empty()) e.AddString("Uuid", r->uuid);
}

// The record is changed and then goes out of scope before the field is encoded, so "u1" can only
// come from the field's own copy.
TEST(EncoderFieldsTest, RecordObjectsKeepACopy) {
  Field f;
  {
    Rec r{"u1"};
    f = RecordObject("Rec", &r, &MarshalRec);
    r.uuid = "changed";
  }
  std::string out;
  JsonObjectEncoder e(&out, Encoding::kProduction, false);
  f.AddTo(e);
  // The type is spelled out because it cannot be deduced from nullptr.
  RecordObject<Rec>("None", nullptr, &MarshalRec).AddTo(e);
  EXPECT_EQ(out, "\"Rec\":{\"Uuid\":\"u1\"},\"None\":{}");
}

// Covers each unit, a negative value and the smallest possible one, whose magnitude does not fit
// in a signed 64-bit integer.
TEST(EncoderFieldsTest, DurationTexts) {
  using namespace std::chrono;
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(1), "1ns"},        {nanoseconds(1500), "1.5\xc2\xb5s"}, {microseconds(2500), "2.5ms"},
      {seconds(90), "1m30s"},         {hours(1), "1h0m0s"},               {-milliseconds(1500), "-1.5s"},
      {nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(DurationText(d), want);
}

}  // namespace
}  // namespace dorvu::log
