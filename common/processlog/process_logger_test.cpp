#include "common/processlog/process_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/buildinfo.h"
#include "common/auth/claim/claim.h"
#include "common/log/line_logger.h"
#include "common/protoutil/base64.h"
#include "common/service/context/servicecontext.h"

namespace dorvu::log {
namespace {

// Each case builds the process logger in a child process (the logger is
// built once per process) whose standard output is a file of the test.
class ProcessLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/process-logger-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { (void)std::system(("rm -rf " + dir_).c_str()); }
  // In the child: standard output to the file "stdout" of the test folder.
  void RedirectStdout() const {
    int fd = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // In the child: waits until the file holds `text` (up to a minute, a guard).
  bool WaitFor(const std::string& name, const std::string& text) const {
    for (int i = 0; i < 6000; ++i) {
      if (Read(name).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string dir_;
};

TEST_F(ProcessLoggerTest, ConsoleAtInfoAndToolLinesStillOnStderr) {
  EXPECT_EXIT(
      {
        RedirectStdout();
        common::LogConfig = "";
        common::LogLevel = 0;
        Logger().Debug("hidden debug");
        Logger().Info("shown info", {String("k", "v")});
        Print({"tool line"});
        Fatal({"fatal line"});
      },
      ::testing::ExitedWithCode(1), "tool line.*fatal line");
  std::string out = Read("stdout");
  EXPECT_NE(out.find("\x1b[34mINFO\x1b[0m\tshown info\t{\"k\": \"v\"}\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden debug"), std::string::npos);
  EXPECT_EQ(out.find("tool line"), std::string::npos);
  EXPECT_EQ(out.find("fatal line"), std::string::npos);
}

TEST_F(ProcessLoggerTest, DebugLevelCopiesToolLines) {
  EXPECT_EXIT(
      {
        RedirectStdout();
        common::LogLevel = -1;
        Logger();
        Print({"tool line"});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "tool line");
  EXPECT_NE(Read("stdout").find("\x1b[35mDEBUG\x1b[0m\ttool line\n"), std::string::npos) << Read("stdout");
}

TEST_F(ProcessLoggerTest, ProductionWritesStdoutSyncerAndRollingFile) {
  EXPECT_EXIT(
      {
        RedirectStdout();
        ProcessLoggerSetup s;
        s.log_config = "production";
        s.data_dir = dir_;
        auto syncer = std::make_shared<MemoryWriter>();
        s.make_syncer = [syncer] { return syncer; };
        StructuredLogger l = BuildProcessLogger(s);
        l.Named("svc").Info("hello");
        struct stat st {};
        stat((dir_ + "/logs").c_str(), &st);
        bool ok = syncer->Records().size() == 1 && syncer->Records()[0].find("\"msg\":\"hello\"") != std::string::npos &&
                  (st.st_mode & 0777) == 0755;
        std::exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  std::string out = Read("stdout");
  EXPECT_EQ(out.rfind("{\"level\":\"info\",\"ts\":\"", 0), 0u) << out;
  EXPECT_NE(out.find("\",\"logger\":\"svc\",\"msg\":\"hello\"}\n"), std::string::npos) << out;
  EXPECT_EQ(Read("logs/varlo.log"), out);
}

TEST_F(ProcessLoggerTest, CapturedStandardOutput) {
  EXPECT_EXIT(
      {
        RedirectStdout();
        common::LogLevel = -1;
        common::LogCaptureStdOut = true;
        Logger();
        std::string lines = "9.9.9.9 u o [t] \"GET /x\" 404 0 \"-\" \"ua\"\nplain text\n";
        (void)!write(STDOUT_FILENO, lines.data(), lines.size());
        std::exit(WaitFor("stdout", "plain text") ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  std::string out = Read("stdout");
  EXPECT_NE(out.find("\x1b[35mDEBUG\x1b[0m\tvarlo.gateway.rest\tRest Api Call\t{\"remote_addr\": \"9.9.9.9\", "
                     "\"request\": \"GET /x\", \"code\": \"404\", \"size\": \"0\", \"referrer\": \"-\", "
                     "\"user_agent\": \"ua\"}\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\x1b[34mINFO\x1b[0m\tplain text\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace dorvu::log

namespace dorvu::log {
namespace {

// URL-safe Base64 without padding of `bytes`, as token subjects are written.
std::string RawUrlBase64(const std::string& bytes) {
  std::string s = protoutil::Base64Encode(bytes);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}

TEST(ContextLoggerTest, NamesAndFieldsFromTheContext) {
  auto out = std::make_shared<MemoryWriter>();
  LoggerConfig c;
  c.encoding = Encoding::kProduction;
  c.writers = {out};
  c.clock = [] { return TimePoint(); };
  StructuredLogger base(c);
  c.encoding = Encoding::kConsole;
  StructuredLogger console_base(c);

  context::Context ctx = context::Background()
                             .WithValue(servicecontext::ServiceNameKey(), std::string("varlo.grpc.tree"))
                             .WithValue(servicecontext::LoggingColorKey(), uint64_t{32})
                             .WithValue(servicecontext::OperationUuidKey(), std::string("op"))
                             .WithValue(servicecontext::OperationLabelKey(), std::string("label"));
  servicecontext::Span span{"s", "p", "r"};
  ctx = servicecontext::WithSpan(ctx, span);
  context::Metadata md = *ctx.GetMetadata();
  md["UserAgent"] = "ua";
  md["RemoteAddress"] = "1.2.3.4";
  ctx = ctx.WithMetadata(md);

  EXPECT_EQ(ContextLogger(console_base, false, ctx).Name(), "\x1b[32mvarlo.grpc.tree\x1b[0m");
  StructuredLogger prod = ContextLogger(base, true, ctx);
  EXPECT_EQ(prod.Name(), "varlo.grpc.tree");
  prod.Info("m");
  std::string rec = out->Records().back();
  EXPECT_NE(rec.find("\"logger\":\"varlo.grpc.tree\",\"msg\":\"m\",\"OperationUuid\":\"op\",\"OperationLabel\":"
                     "\"label\",\"SpanRootUuid\":\"r\",\"SpanParentUuid\":\"p\",\"SpanUuid\":\"s\","
                     "\"RemoteAddress\":\"1.2.3.4\",\"UserAgent\":\"ua\"}"),
            std::string::npos)
      << rec;
  EXPECT_TRUE(base.ContextFields().empty());  // the base logger is never changed

  claim::Claims claims;
  claims.Name = "alice";
  claim::IDTokenSubject subject;
  subject.UserId = "u-1";
  claims.Subject = RawUrlBase64(subject.Marshal());
  claims.GroupPath = "/g";
  claims.Profile = "admin";
  claims.Roles = "r1,r2";
  ContextLogger(base, true, context::Background().WithValue(claim::ClaimsKey(), claims)).Info("u");
  rec = out->Records().back();
  EXPECT_NE(rec.find("\"msg\":\"u\",\"UserName\":\"alice\",\"UserUuid\":\"u-1\",\"GroupPath\":\"/g\","
                     "\"Profile\":\"admin\",\"Roles\":\"r1,r2\"}"),
            std::string::npos)
      << rec;
  claims.Subject = "not=base64";
  ContextLogger(base, true, context::Background().WithValue(claim::ClaimsKey(), claims)).Info("v");
  EXPECT_NE(out->Records().back().find("\"UserName\":\"alice\",\"UserUuid\":\"\","), std::string::npos);

  // Colour 0 is plain in both modes; a label without an id adds nothing; no
  // filler outside production.
  context::Context plain = context::Background()
                               .WithValue(servicecontext::ServiceNameKey(), std::string("svc"))
                               .WithValue(servicecontext::LoggingColorKey(), uint64_t{0})
                               .WithValue(servicecontext::OperationLabelKey(), std::string("label"));
  plain = servicecontext::WithSpan(plain, span);
  EXPECT_EQ(ContextLogger(console_base, false, plain).Name(), "svc");
  EXPECT_TRUE(ContextLogger(console_base, false, plain).ContextFields().empty());
  EXPECT_EQ(ContextLogger(base, true, plain).ContextFields().size(), 3u);  // the span's fields
  EXPECT_TRUE(ContextLogger(base, true, context::Background()).ContextFields().empty());
  EXPECT_EQ(ContextLogger(base, true, context::Background()).Name(), "");
}

}  // namespace
}  // namespace dorvu::log
