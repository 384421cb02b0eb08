/*
 * Pins the JSON form of service::Query in both directions. Table-driven tests give
 * svc::QueryToJson hand-built messages and compare the exact text, then give svc::QueryFromJson
 * text and compare the message through Summary, together with the number of sub-queries reported
 * as dropped. Further tests cover the resource policy member, a round trip, the log output for
 * drops and a query nested in another message. The log test needs the process logger to be still
 * unbuilt, so other tests must not cause a drop without passing a list to receive it.
 */
#include "common/proto/service/query_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/proto/service/any.h"
#include "common/protoutil/json_writer.h"
#include "idm.pb.h"

namespace {

using google::protobuf::util::MessageDifferencer;

// A failed conversion is recorded and then returned as empty text, so an error result is not
// dereferenced. EXPECT is used because gtest's ASSERT macros need a function returning void.
std::string Json(const service::Query& q) {
  auto r = svc::QueryToJson(q);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : "";
}

// "Type{fields}" per sub-query, "|"-joined, then the scalar members.
std::string Summary(const service::Query& q) {
  std::string out;
  for (const auto& any : q.subqueries()) {
    std::string name(svc::TypeNameOf(any.type_url()));
    const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
    // The question mark stays when the generated pool has no such type or the bytes do not parse,
    // which keeps such an element apart from a decoded message with no fields set, shown as "{}".
    std::string fields = "?";
    if (d != nullptr) {
      std::unique_ptr<google::protobuf::Message> m(
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
      if (svc::UnpackAny(any, m.get())) fields = m->ShortDebugString();
    }
    out += name + "{" + fields + "}|";
  }
  // Scalars are printed even when zero, so a value left over from before a read shows up. The
  // resource policy query is not part of the summary and needs its own check.
  out += "op=" + std::to_string(q.operation()) + " offset=" + std::to_string(q.offset()) +
         " limit=" + std::to_string(q.limit()) + " groupBy=" + std::to_string(q.groupby());
  return out;
}

TEST(QueryJson, Write) {
  service::Query empty;

  service::Query paging;
  paging.set_operation(service::AND);
  paging.set_offset(10);
  paging.set_limit(20);

  service::Query action;
  service::ActionOutputQuery aoq;
  aoq.set_success(true);
  aoq.set_stringbodycompare("a<b&c>");
  svc::AddSubQuery(&action, aoq);

  service::Query source;
  // An element with no fields set must still be written, with an empty Data object, rather than
  // skipped.
  svc::AddSubQuery(&source, service::SourceSingleQuery());
  service::SourceSingleQuery ssq;
  ssq.set_ipmask("10.0.0.0/8");
  ssq.set_not_(true);
  svc::AddSubQuery(&source, ssq);
  source.set_groupby(3);
  // Set here but absent from the expected text, because the writer leaves this member out.
  source.mutable_resourcepolicyquery()->add_subjects("user:alice");

  service::Query user;
  // The login message is seven bytes, 0a 05 and the five letters of alice, which is CgVhbGljZQ==
  // in Base64. The empty message has no bytes, so its element has no value member.
  idm::UserSingleQuery usq;
  usq.set_login("alice");
  svc::AddSubQuery(&user, usq);
  svc::AddSubQuery(&user, idm::UserSingleQuery());

  // Bytes that do not decode as the type they claim are kept in packed form.
  service::Query broken;
  google::protobuf::Any bad = svc::PackAny(aoq);
  // 0a is the tag of a length-delimited field 1 with no length after it, so parsing fails and the
  // byte is written as Cg==.
  bad.set_value("\x0a");
  *broken.add_subqueries() = bad;

  struct Case {
    const char* what;
    // A reference, so the messages above must stay alive and unchanged until the loop has run.
    const service::Query& q;
    std::string want;
  };
  const Case cases[] = {
      {"empty", empty, "{}"},
      {"operation, offset, limit", paging, R"({"Operation":1,"Offset":10,"Limit":20})"},
      {"ActionOutputQuery", action,
       R"({"SubQueries":[{"Name":"ActionOutputQuery","Data":{"Success":true,"StringBodyCompare":"a\u003cb\u0026c\u003e"}}]})"},
      {"SourceSingleQuery, groupBy, no ResourcePolicyQuery", source,
       R"({"SubQueries":[{"Name":"SourceSingleQuery","Data":{}},{"Name":"SourceSingleQuery","Data":{"IPMask":"10.0.0.0/8","Not":true}}],"groupBy":3})"},
      {"packed UserSingleQuery", user,
       R"({"SubQueries":[{"type_url":"type.googleapis.com/idm.UserSingleQuery","value":"CgVhbGljZQ=="},{"type_url":"type.googleapis.com/idm.UserSingleQuery"}]})"},
      {"undecodable bytes", broken, R"({"SubQueries":[{"type_url":"type.googleapis.com/service.ActionOutputQuery","value":"Cg=="}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Json(c.q), c.want) << c.what;
}

TEST(QueryJson, Read) {
  struct Case {
    const char* what;
    std::string json;
    std::string want;
    // Rejected elements add one entry each: null, {}, an unknown Name and the number 7 in one list
    // give 4. SubQueries given as an object is ignored as a whole and adds none.
    size_t dropped;
  };
  const std::string zero = "op=0 offset=0 limit=0 groupBy=0";
  // Numbers that do not fit read as zero instead of failing: 1.5 is not whole, and 4294967296 is
  // 2^32, one past the unsigned 32-bit range. The byte list [10,1,114] is field 1 with length 1
  // and the letter r, hence Uuid "r".
  const Case cases[] = {
      {"empty object", "{}", zero, 0},
      {"invalid JSON", "{\"Operation\":1,", zero, 0},
      {"not an object", "[1,2]", zero, 0},
      {"null", "null", zero, 0},
      {"all members", R"({"Operation":1,"Offset":4,"Limit":5,"groupBy":6,"ResourcePolicyQuery":{"Any":true}})",
       "op=1 offset=4 limit=5 groupBy=6", 0},
      {"members in another case", R"({"operation":1,"OFFSET":4,"limit":5,"GroupBy":6})",
       "op=1 offset=4 limit=5 groupBy=6", 0},
      {"enum name and limit as text stay zero", R"({"Operation":"AND","Limit":"20","Offset":10})",
       "op=0 offset=10 limit=0 groupBy=0", 0},
      {"fraction and out of range", R"({"Offset":1.5,"Limit":99999999999999999999,"groupBy":4294967296})", zero, 0},
      {"ActionOutputQuery", R"({"SubQueries":[{"Name":"ActionOutputQuery","Data":{"Success":true,"StringBodyCompare":"x"}}]})",
       "service.ActionOutputQuery{Success: true StringBodyCompare: \"x\"}|" + zero, 0},
      {"SourceSingleQuery without Data", R"({"SubQueries":[{"Name":"SourceSingleQuery"}]})",
       "service.SourceSingleQuery{}|" + zero, 0},
      {"names and data members in another case",
       R"({"subqueries":[{"name":"SourceSingleQuery","data":{"ipmask":"10.0.0.0/8","NOT":true,"other":1}}]})",
       "service.SourceSingleQuery{IPMask: \"10.0.0.0/8\" Not: true}|" + zero, 0},
      {"Name differing in case only", R"({"SubQueries":[{"Name":"sourceSingleQuery","Data":{}}]})", zero, 1},
      {"Data member of the wrong type drops that element only",
       R"({"SubQueries":[{"Name":"ActionOutputQuery","Data":{"Success":"true"}},{"Name":"SourceSingleQuery","Data":{"Not":true}}]})",
       "service.SourceSingleQuery{Not: true}|" + zero, 1},
      {"Data not an object", R"({"SubQueries":[{"Name":"SourceSingleQuery","Data":"x"}]})", zero, 1},
      {"null, empty and unknown elements", R"({"SubQueries":[null,{},{"Name":"Other","Data":{}},7]})", zero, 4},
      {"SubQueries not a list", R"({"SubQueries":{"Name":"SourceSingleQuery"},"Limit":2})",
       "op=0 offset=0 limit=2 groupBy=0", 0},
      {"packed element", R"({"SubQueries":[{"type_url":"type.googleapis.com/idm.UserSingleQuery","value":"CgVhbGljZQ=="}]})",
       "idm.UserSingleQuery{Login: \"alice\"}|" + zero, 0},
      {"packed element without value", R"({"SubQueries":[{"type_url":"type.googleapis.com/idm.UserSingleQuery"}]})",
       "idm.UserSingleQuery{}|" + zero, 0},
      {"packed element with bytes as numbers and a Name that is not text",
       R"({"SubQueries":[{"Name":5,"TypeUrl":"type.googleapis.com/idm.RoleSingleQuery","Value":[10,1,114]}]})",
       "idm.RoleSingleQuery{Uuid: \"r\"}|" + zero, 0},
      {"packed element that is not Base64",
       R"({"SubQueries":[{"type_url":"type.googleapis.com/idm.UserSingleQuery","value":"*"}]})", zero, 1},
      {"packed element with a byte out of range",
       R"({"SubQueries":[{"TypeUrl":"type.googleapis.com/idm.UserSingleQuery","Value":[300]}]})", zero, 1},
  };
  for (const Case& c : cases) {
    // The target starts with a limit and a sub-query that no case expects, so a case passes only
    // if the read clears old content, even for invalid JSON.
    service::Query q;
    q.set_operation(service::AND);
    q.set_limit(99);
    svc::AddSubQuery(&q, service::StopEvent());
    std::vector<std::string> dropped;
    svc::QueryFromJson(c.json, &q, &dropped);
    EXPECT_EQ(Summary(q), c.want) << c.what;
    EXPECT_EQ(dropped.size(), c.dropped) << c.what;
    // Without a list to fill, drops go to the log. Only cases with no drop are read again this
    // way, which keeps the process logger unbuilt for the log test below.
    if (c.dropped == 0) {
      EXPECT_FALSE(svc::QueryFromJson(c.json, &q)) << c.what;  // reading never fails
    }
  }
}

TEST(QueryJson, ReadKeepsResourcePolicyQuery) {
  service::Query q;
  q.mutable_resourcepolicyquery()->add_subjects("user:alice");
  // The policy query in the text is ignored and the one already in the message stays, while Limit
  // is taken over.
  EXPECT_FALSE(svc::QueryFromJson(R"({"Limit":3,"ResourcePolicyQuery":{"Subjects":["x"]}})", &q));
  ASSERT_EQ(q.resourcepolicyquery().subjects_size(), 1);
  EXPECT_EQ(q.resourcepolicyquery().subjects(0), "user:alice");
  EXPECT_EQ(q.limit(), 3);
}

// Mixes packed elements with the Name and Data form, so both shapes and their order must survive.
TEST(QueryJson, RoundTripKeepsEveryCriterion) {
  service::Query q;
  idm::UserSingleQuery usq;
  usq.set_login("alice");
  usq.set_grouppath("/team");
  usq.set_not_(true);
  svc::AddSubQuery(&q, usq);
  svc::AddSubQuery(&q, idm::UserSingleQuery());  // selects everyone: must stay a criterion
  service::ActionOutputQuery aoq;
  aoq.set_failed(true);
  aoq.set_errorstringcompare("<e>");
  svc::AddSubQuery(&q, aoq);
  q.set_operation(service::AND);
  q.set_offset(1);
  q.set_limit(2);
  q.set_groupby(3);

  service::Query back;
  std::vector<std::string> dropped;
  svc::QueryFromJson(Json(q), &back, &dropped);
  EXPECT_TRUE(dropped.empty());
  EXPECT_TRUE(MessageDifferencer::Equals(q, back)) << back.ShortDebugString();
  EXPECT_EQ(Json(back), Json(q));
}

TEST(QueryJson, DroppedElementsAreLoggedAsWarnings) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char tmpl[] = "/tmp/query-json-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string out_path = dir + "/stdout";
  // The process logger is built on first use, here in the forked child (no
  // other test of this file logs).
  EXPECT_EXIT(
      {
        // The process logger writes to the standard output it finds when built.
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        service::Query q;
        dorvu::Error err = svc::QueryFromJson(R"({"SubQueries":[null,{"Name":"SourceSingleQuery"}]})", &q);
        std::_Exit(!err && q.subqueries_size() == 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  // EXPECT_EXIT has waited for the child by now, so its output file is complete.
  std::ifstream in(out_path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("WARN"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("sub-query dropped"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("element 0: null"), std::string::npos) << text.str();
  // Element 1 has a known Name and no Data, which reads as an empty message, so it must not be
  // reported.
  EXPECT_EQ(text.str().find("element 1"), std::string::npos) << text.str();
  (void)std::system(("rm -rf " + dir).c_str());
}

TEST(QueryJson, UsedByTheJsonWriterInsideOtherMessages) {
  idm::SearchUserRequest req;
  idm::UserSingleQuery usq;
  usq.set_login("alice");
  svc::AddSubQuery(req.mutable_query(), usq);
  req.mutable_query()->set_limit(5);
  // The query is nested here, so the general writer has to pick up its hand-written form; the
  // packed element matches what QueryToJson gives at the top level.
  auto text = dorvu::protoutil::ProtoJson(req);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"Query":{"SubQueries":[{"type_url":"type.googleapis.com/idm.UserSingleQuery","value":"CgVhbGljZQ=="}],"Limit":5}})");

  idm::SearchUserRequest back;
  ASSERT_FALSE(dorvu::protoutil::ProtoJsonToMessage(*text, &back));
  EXPECT_TRUE(MessageDifferencer::Equals(req, back)) << back.ShortDebugString();
}

}  // namespace
