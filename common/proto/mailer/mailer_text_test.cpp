// JSON and compact text forms of mail records.
#include <gtest/gtest.h>

#include "common/proto/mailer/mailer.pb.h"
#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_writer.h"

namespace {

// Keys keep the schema's own case, so "sendErrors" and "Sender" appear side by side.
TEST(MailerText, JsonKeysAreTheFieldNames) {
  mailer::Mail mail;
  mail.add_senderrors("e1");
  mail.add_senderrors("e2");
  mail.mutable_sender()->set_address("s@x");
  auto json = dorvu::protoutil::ProtoJson(mail);
  ASSERT_TRUE(json.ok()) << json.error().Message();
  EXPECT_EQ(*json, R"({"sendErrors":["e1","e2"],"Sender":{"Address":"s@x"}})");

  mailer::Mail back;
  // The parser returns an error that tests true on failure, so false means it succeeded.
  ASSERT_FALSE(dorvu::protoutil::ProtoJsonToMessage(*json, &back));
  EXPECT_EQ(back.sender().address(), "s@x");
  EXPECT_EQ(back.senderrors_size(), 2);
  // Compact text repeats the key for each list element and puts a space after every entry, the
  // last one included.
  EXPECT_EQ(dorvu::protoutil::CompactText(back), "sendErrors:\"e1\" sendErrors:\"e2\" Sender:<Address:\"s@x\" > ");
}

}  // namespace
