#include "s3client/select.h"

#include <gtest/gtest.h>

#include "s3client/event_stream_test_util.h"
#include "s3client/pkg/encrypt/server_side.h"
#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using fixtures::ScriptedServer;
using namespace testing;

const std::string kStats =
    "<Stats><BytesScanned>100</BytesScanned><BytesProcessed>90</BytesProcessed><BytesReturned>7</BytesReturned></Stats>";

struct Outcome {
  std::string records;
  Error err;
};

// Small reads make records span several of them; large ones take each
// payload straight into the caller's buffer.
Outcome ReadAll(SelectResults& r, size_t readSize = 3) {
  Outcome o;
  std::vector<char> buf(readSize);
  for (;;) {
    io::ReadResult got = r.Read(buf.data(), buf.size());
    o.records.append(buf.data(), got.n);
    if (got.err) {
      o.err = got.err;
      return o;
    }
  }
}

std::unique_ptr<SelectResults> Over(std::string stream) {
  http::Response resp;
  resp.status_code = 200;
  resp.body = std::make_shared<io::BytesReader>(std::move(stream));
  return std::make_unique<SelectResults>(std::move(resp));
}

TEST(SelectResultsTest, EventStreamTable) {
  std::string records1 = Event("Records", "a,b\n", "application/octet-stream");
  std::string flipped = records1;
  flipped[flipped.size() - 6] ^= 0x01;  // a payload byte
  std::string absurd = Prelude(0xFFFFFFF0u, 4);
  std::string badPrelude = Event("End");
  badPrelude[9] ^= 0x10;
  struct Row {
    const char* name;
    std::string stream;
    std::string records;
    std::string err;  // "" = clean end
  } rows[] = {
      {"two Records and End", records1 + Event("Records", "c,d\n") + Event("End"), "a,b\nc,d\n", ""},
      {"Stats then End", Event("Stats", kStats, "text/xml") + Event("End"), "", ""},
      {"Progress", Event("Progress", kStats.substr(0, 0) + "<Progress><BytesScanned>5</BytesScanned></Progress>",
                         "text/xml") + Event("End"), "", ""},
      {"Progress as JSON", Event("Progress", "{}", "application/json"), "",
       "Unexpected content-type application/json sent for event-type Progress"},
      {"Error", Message({{":message-type", "error"}, {":event-type", "Error"}, {":error-type", "A"},
                         {":error-message", "B"}}, ""), "", "Error Type of A B"},
      {"one flipped payload byte", flipped + Event("End"), "", "Checksum Mismatch"},
      {"an unknown type", Event("Cont", "ignored payload") + records1 + Event("End"), "a,b\n", ""},
      {"a cut at a boundary", records1, "a,b\n", "unexpected EOF"},
      {"a cut inside a payload", records1 + Event("Records", "c,d\n").substr(0, 30), "a,b\n", "unexpected EOF"},
      {"a cut inside a prelude", records1 + Event("End").substr(0, 5), "a,b\n", "unexpected EOF"},
      {"absurd lengths", absurd + std::string(64, 'x'), "", "is invalid"},
      {"a prelude CRC that does not match", badPrelude, "", "Checksum Mismatch"},
      {"total below the frame", Prelude(8, 0) + std::string(64, 'x'), "", "is invalid"},
      {"headers beyond the total", Prelude(20, 5) + std::string(64, 'x'), "", "is invalid"},
      {"a header cut by its block", RawMessage(std::string("\x0b:event-type\x07\x00\x10" "End", 17), "") + Event("End"),
       "", "unexpected EOF"},
  };
  for (const Row& r : rows) for (size_t readSize : {size_t{3}, size_t{1 << 16}}) {
    SCOPED_TRACE(std::string(r.name) + ", reads of " + std::to_string(readSize));
    auto results = Over(r.stream);
    Outcome o = ReadAll(*results, readSize);
    EXPECT_EQ(o.records, r.records);
    if (r.err.empty()) {
      EXPECT_TRUE(IsEof(o.err)) << o.err.Message();
    } else {
      EXPECT_FALSE(IsEof(o.err));
      EXPECT_NE(o.err.Message().find(r.err), std::string::npos) << o.err.Message();
    }
    // The end stays where it is.
    char b[4];
    io::ReadResult again = results->Read(b, sizeof b);
    EXPECT_EQ(again.n, 0u);
    EXPECT_EQ(again.err.Message(), o.err.Message());
  }
}

TEST(SelectResultsTest, StatsAndProgressAfterTheEnd) {
  auto r = Over(Event("Progress", "<Progress><BytesScanned>5</BytesScanned><BytesReturned> 2 </BytesReturned></Progress>",
                      "text/xml") +
                Event("Records", "x") + Event("Stats", kStats, "text/xml") + Event("End"));
  Outcome o = ReadAll(*r);
  ASSERT_TRUE(IsEof(o.err)) << o.err.Message();
  EXPECT_EQ(o.records, "x");
  EXPECT_EQ(r->Stats().BytesScanned, 100);
  EXPECT_EQ(r->Stats().BytesProcessed, 90);
  EXPECT_EQ(r->Stats().BytesReturned, 7);
  EXPECT_EQ(r->Progress().BytesScanned, 5);
  EXPECT_EQ(r->Progress().BytesProcessed, 0);
  EXPECT_EQ(r->Progress().BytesReturned, 2);

  auto bad = Over(Event("Stats", "<Other/>", "text/xml"));
  EXPECT_FALSE(IsEof(ReadAll(*bad).err));
  auto closed = Over(Event("Records", "x") + Event("End"));
  ASSERT_FALSE(closed->Close());
  char b[1];
  EXPECT_TRUE(closed->Read(b, 1).err);
}

TEST(SelectObjectOptionsTest, DocumentInFieldOrder) {
  SelectObjectOptions o;
  o.Expression = "select * from S3Object s where s.a > '<1>'";
  o.ExpressionType = "SQL";
  o.InputSerialization.CompressionType = "NONE";
  CSVInputOptions csv;
  csv.FileHeaderInfo = "USE";
  csv.RecordDelimiter = "\n";
  csv.FieldDelimiter = ",";
  o.InputSerialization.CSV = csv;
  o.OutputSerialization.JSON = JSONOutputOptions{.RecordDelimiter = "\n"};
  EXPECT_EQ(o.MarshalXML(),
            "<SelectObjectContentRequest><Expression>select * from S3Object s where s.a &gt; '&lt;1&gt;'</Expression>"
            "<ExpressionType>SQL</ExpressionType><InputSerialization><CompressionType>NONE</CompressionType>"
            "<CSV><FileHeaderInfo>USE</FileHeaderInfo><RecordDelimiter>\n</RecordDelimiter>"
            "<FieldDelimiter>,</FieldDelimiter><QuoteCharacter></QuoteCharacter>"
            "<QuoteEscapeCharacter></QuoteEscapeCharacter><Comments></Comments></CSV></InputSerialization>"
            "<OutputSerialization><JSON><RecordDelimiter>\n</RecordDelimiter></JSON></OutputSerialization>"
            "<RequestProgress><Enabled>false</Enabled></RequestProgress></SelectObjectContentRequest>");
  SelectObjectOptions p;
  p.InputSerialization.CompressionType = "GZIP";
  p.InputSerialization.Parquet = ParquetInputOptions{};
  p.InputSerialization.JSON = JSONInputOptions{"LINES"};
  CSVOutputOptions csvOut;
  csvOut.QuoteFields = "ASNEEDED";
  p.OutputSerialization.CSV = csvOut;
  p.RequestProgress.Enabled = true;
  EXPECT_EQ(p.MarshalXML(),
            "<SelectObjectContentRequest><Expression></Expression><ExpressionType></ExpressionType>"
            "<InputSerialization><CompressionType>GZIP</CompressionType><Parquet></Parquet>"
            "<JSON><Type>LINES</Type></JSON></InputSerialization><OutputSerialization><CSV>"
            "<QuoteFields>ASNEEDED</QuoteFields><RecordDelimiter></RecordDelimiter><FieldDelimiter></FieldDelimiter>"
            "<QuoteCharacter></QuoteCharacter><QuoteEscapeCharacter></QuoteEscapeCharacter></CSV>"
            "</OutputSerialization><RequestProgress><Enabled>true</Enabled></RequestProgress>"
            "</SelectObjectContentRequest>");
}

TEST(SelectObjectContentTest, RequestAndAnswerOnTheWire) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  SelectObjectOptions o;
  o.Expression = "select * from S3Object";
  o.ExpressionType = "SQL";
  Result<std::shared_ptr<const encrypt::ServerSide>> key = encrypt::NewSSEC(std::string(32, 'k'));
  ASSERT_TRUE(key.ok());
  o.ServerSideEncryption = *key;
  ScriptedAnswer a;
  a.body = Event("Records", "1\n") + Event("Records", "2\n") + Event("End");
  a.chunked = true;
  server->Push(a);
  Result<std::unique_ptr<SelectResults>> r = c->SelectObjectContent(context::Background(), kBucket, "t.csv", o);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  Outcome out = ReadAll(**r);
  EXPECT_TRUE(IsEof(out.err)) << out.err.Message();
  EXPECT_EQ(out.records, "1\n2\n");
  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/varlods1/t.csv?select=&select-type=2");
  EXPECT_EQ(reqs[0].body, o.MarshalXML());
  EXPECT_EQ(reqs[0].Header("Content-Md5"), sumMD5Base64(o.MarshalXML()));
  EXPECT_EQ(reqs[0].Header("X-Amz-Content-Sha256"), sum256Hex(o.MarshalXML()));
  EXPECT_EQ(reqs[0].Header("X-Amz-Server-Side-Encryption-Customer-Algorithm"), "AES256");

  // A 404 without an error body names the bucket only.
  server->Reset();
  ScriptedAnswer missing;
  missing.status = 404;
  server->Push(missing);
  r = c->SelectObjectContent(context::Background(), kBucket, "t.csv", SelectObjectOptions());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(ToErrorResponse(r.error()).Code, "NoSuchBucket");
}

}  // namespace
}  // namespace dorvu::s3
