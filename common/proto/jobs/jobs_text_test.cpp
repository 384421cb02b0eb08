// Compact text, JSON and enum text forms of the jobs records.
#include <gtest/gtest.h>

#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/testing/wire.h"
#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_writer.h"

namespace {

using dorvu::prototest::Hex;
using dorvu::prototest::Unspaced;
using dorvu::protoutil::CompactText;
using dorvu::protoutil::EnumText;
using dorvu::protoutil::ProtoJson;

// Job declares its fields out of number order: the text forms follow the
// declaration, the wire follows the numbers.
TEST(JobsText, EdgeCaseJobWiresByNumberAndPrintsInDeclaredOrder) {
  // Each tag is the field number times 8 plus the wire type: Languages is 10*8+2=82, hex 52,
  // followed by length 02 and the bytes 65 6e for "en". EventNames is 5*8+2=42, hex 2a, so it
  // comes before Languages on the wire but after it in the text.
  jobs::Job job;
  job.set_inactive(true);
  job.add_languages("en");
  job.add_eventnames("e");
  job.set_autostart(true);
  job.set_autoclean(true);
  // Inactive(4) EventNames(5) AutoStart(7) Languages(10) AutoClean(11)
  EXPECT_EQ(Hex(job.SerializeAsString()), Unspaced("2001 2a0165 3801 5202656e 5801"));
  EXPECT_EQ(CompactText(job), "Inactive:true Languages:\"en\" EventNames:\"e\" AutoStart:true AutoClean:true ");
  auto json = ProtoJson(job);
  // Fatal, because the next check dereferences the result, which holds no text on failure.
  ASSERT_TRUE(json.ok()) << json.error().Message();
  EXPECT_EQ(*json, R"({"Inactive":true,"Languages":["en"],"EventNames":["e"],"AutoStart":true,"AutoClean":true})");
}

// The schema spells similar fields differently, JobId beside TaskID, and the writer must copy each
// as it is. Enum values appear by name, and an empty record gives "{}" because unset fields are
// left out.
TEST(JobsText, JsonNamesKeepTheirCase) {
  jobs::DeleteTasksRequest req;
  req.set_jobid("j");
  req.add_taskid("t");
  req.add_status(jobs::Finished);
  jobs::NodesSelector sel;
  sel.add_pathes("/a");
  EXPECT_EQ(*ProtoJson(req), R"({"JobId":"j","TaskID":["t"],"Status":["Finished"]})");
  EXPECT_EQ(*ProtoJson(sel), R"({"Pathes":["/a"]})");
  EXPECT_EQ(*ProtoJson(jobs::Job()), "{}");
}

TEST(JobsText, EnumTextIsTheNameOrTheDigits) {
  struct Case {
    int value;
    const char* status;
    const char* command;
  };
  // The value 8 separates the two enums: TaskStatus names it Queued, while Command ends at 7 and
  // falls back to the digits. Negative numbers keep their sign.
  const Case cases[] = {{0, "Unknown", "None"}, {6, "Any", "Inactive"}, {7, "Error", "Active"},
                        {8, "Queued", "8"},     {42, "42", "42"},       {-1, "-1", "-1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EnumText(static_cast<jobs::TaskStatus>(c.value)), c.status);
    EXPECT_EQ(EnumText(static_cast<jobs::Command>(c.value)), c.command);
  }
  jobs::Task task;
  // The enum is open, so the setter keeps a number that has no name and the text form prints it as
  // digits.
  task.set_status(static_cast<jobs::TaskStatus>(42));
  EXPECT_EQ(CompactText(task), "Status:42 ");
}

}  // namespace
