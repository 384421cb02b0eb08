/*
 * Checks that text written into a pipe comes out as log records in memory. Each test runs
 * RunCapture on a second thread over the read end and writes from its own thread. It then closes
 * the write end, which lets the reader finish, and joins it before looking at the records.
 */
#include "common/log/capture.h"

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace dorvu::log {
namespace {

StructuredLogger MemoryLogger(std::shared_ptr<MemoryWriter> out) {
  LoggerConfig c;
  c.encoding = Encoding::kProduction;
  c.level = Level::kDebug;
  c.writers = {out};
  c.clock = [] { return TimePoint(); };
  return StructuredLogger(c);
}

// The production record without its time.
std::string Body(const std::string& record) {
  size_t ts = record.find(",\"ts\":");
  // The + 2 steps over the colon and the opening quote of the time, so this finds its closing
  // quote and the colons inside the time do not matter.
  size_t end = record.find('"', record.find(':', ts) + 2);
  return record.substr(0, ts) + record.substr(end + 1);
}

TEST(CaptureTest, AccessLinesBecomeDebugRecordsOthersInfo) {
  auto out = std::make_shared<MemoryWriter>();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread reader([&] { RunCapture(fds[0], MemoryLogger(out)); });
  std::string text =
      "1.2.3.4 - - [t] \"GET / HTTP/1.1\" 200 5 \"-\" \"curl/8\"\n"
      "1.2.3.4 - - [t] \"GET / HTTP/1.1\" 200 5 \"a b\" \"curl/8\"\r\n"
      "plain\n"
      "last without line end";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  reader.join();
  auto records = out->Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(Body(records[0]),
            "{\"level\":\"debug\",\"logger\":\"varlo.gateway.rest\",\"msg\":\"Rest Api Call\","
            "\"remote_addr\":\"1.2.3.4\",\"request\":\"GET / HTTP/1.1\",\"code\":\"200\",\"size\":\"5\","
            "\"referrer\":\"-\",\"user_agent\":\"curl/8\"}\n");
  // Before its line end this line differs from the first only by the blank in the referrer, yet it
  // is expected whole as a message, without the \r.
  EXPECT_EQ(Body(records[1]),
            "{\"level\":\"info\",\"msg\":\"1.2.3.4 - - [t] \\\"GET / HTTP/1.1\\\" 200 5 \\\"a b\\\" \\\"curl/8\\\"\"}\n");
  EXPECT_EQ(Body(records[2]), "{\"level\":\"info\",\"msg\":\"plain\"}\n");
  EXPECT_EQ(Body(records[3]), "{\"level\":\"info\",\"msg\":\"last without line end\"}\n");
}

TEST(CaptureTest, LongLinesAreSplitAndReadingGoesOn) {
  auto out = std::make_shared<MemoryWriter>();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread reader([&] { RunCapture(fds[0], MemoryLogger(out)); });
  // The 131082 letters give pieces of 65536, 65536 and 10, and "after" makes the fourth record.
  std::string text = std::string(kMaxCapturedLine * 2 + 10, 'x') + "\nafter\n";
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from what was accepted.
    ssize_t n = write(fds[1], text.data() + done, text.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
  close(fds[1]);
  reader.join();
  auto records = out->Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(Body(records[2]), "{\"level\":\"info\",\"msg\":\"xxxxxxxxxx\"}\n");
  EXPECT_EQ(Body(records[3]), "{\"level\":\"info\",\"msg\":\"after\"}\n");
}

}  // namespace
}  // namespace dorvu::log
