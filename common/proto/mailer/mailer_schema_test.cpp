// The mailer schema as the wire contract: message indices, field numbers,
// JSON names and the binary layout of a mail.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/proto/mailer/mailer.pb.h"
#include "common/proto/testing/wire.h"

namespace {

using dorvu::prototest::DeclaredFieldList;
using dorvu::prototest::Hex;
using dorvu::prototest::Unspaced;

TEST(MailerSchema, MessagesFieldsAndJsonNames) {
  struct Case {
    const char* message;
    const char* fields;
  };
  // Index order of the schema.
  const Case cases[] = {
      {"User", "Uuid:1 Address:2 Name:3 Language:4"},
      {"Mail",
       "From:1 To:3 Cc:4 DateSent:5 Subject:6 ContentPlain:7 ContentHtml:8 ContentMarkdown:9 Attachments:10 "
       "ThreadUuid:11 ThreadIndex:12 TemplateId:13 TemplateData:14 Retries:15 sendErrors:16 Sender:17"},
      {"SendMailRequest", "Mail:1 InQueue:2"},
      {"SendMailResponse", "Success:1"},
      {"ConsumeQueueRequest", "MaxEmails:1"},
      {"ConsumeQueueResponse", "Message:1 EmailsSent:2"},
  };
  const auto* file = mailer::Mail::descriptor()->file();
  EXPECT_EQ(file->name(), "mailer.proto");
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  // Must stop the test on a mismatch: the loop uses the position in cases as the message index,
  // and a shorter schema would be indexed out of range.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto* d = file->message_type(i);
    EXPECT_EQ(d->name(), cases[i].message);
    // The list carries the numbers as well as the names, so the gap in Mail between From:1 and
    // To:3 is part of what is checked.
    EXPECT_EQ(DeclaredFieldList(d), cases[i].fields) << cases[i].message;
    for (int f = 0; f < d->field_count(); ++f) EXPECT_EQ(d->field(f)->json_name(), d->field(f)->name());
  }
  const auto* svc = file->FindServiceByName("MailerService");
  ASSERT_NE(svc, nullptr);
  ASSERT_EQ(svc->method_count(), 2);
  // Method positions are pinned too: SendMail is 0 and ConsumeQueue is 1.
  EXPECT_EQ(svc->method(0)->name(), "SendMail");
  EXPECT_EQ(svc->method(1)->name(), "ConsumeQueue");
}

// Fields go out in number order, whatever order the setters ran in: Name is set before Address
// here but is written after it. A tag is the number times 8 plus the wire type, so From is 1*8+2 =
// 0a. Its length 08 covers five bytes of Address (12 03 61 40 78) and three of Name (1a 01 41).
TEST(MailerWire, ToolMailWritesFromToSubjectAndPlainContentOnly) {
  mailer::Mail mail;
  mail.mutable_from()->set_name("A");
  mail.mutable_from()->set_address("a@x");
  auto* to = mail.add_to();
  to->set_name("B");
  to->set_address("b@x");
  mail.set_subject("S");
  mail.set_contentplain("P");
  // From(1) {Address "a@x", Name "A"}, To(3) {...}, Subject(6), ContentPlain(7).
  EXPECT_EQ(Hex(mail.SerializeAsString()),
            Unspaced("0a08 1203614078 1a0141  1a08 1203624078 1a0142  3201 53  3a01 50"));
}

// Field 17 needs a two-byte tag: 17*8+2 = 138, which as a varint is 8a 01. The length 05 then
// covers the nested Address.
TEST(MailerWire, SenderTravelsAsFieldSeventeen) {
  mailer::Mail mail;
  mail.mutable_sender()->set_address("s@x");
  const std::string wire = mail.SerializeAsString();
  EXPECT_EQ(Hex(wire), Unspaced("8a01 05 1203734078"));
  mailer::Mail back;
  ASSERT_TRUE(back.ParseFromString(wire));
  ASSERT_TRUE(back.has_sender());
  EXPECT_EQ(back.sender().address(), "s@x");
}

}  // namespace
