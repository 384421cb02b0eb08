// The data-source messages' own operations: the Name rule through the
// validation walker, the object server's address, the getters of absent
// messages, and text forms that never carry the secrets.
#include "common/proto/object/data_source.h"

#include <gtest/gtest.h>

#include <string>

#include "common/proto/validator/validate.h"
#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_writer.h"

namespace object {
namespace {

// Maps "no error" to empty text, so one comparison covers both passing and failing cases.
std::string Text(const dorvu::Error& e) { return e ? e.Message() : ""; }

// Spells out the validator's message exactly, odd wording included, because the tests compare the
// whole text.
std::string TooLong(const std::string& name) {
  return "invalid field Name: value '" + name + "' must length be less than '34'";
}

// The limit is strict and counts bytes, not characters: 33 bytes pass and 34 fail. Seventeen
// two-byte characters make 34 bytes and fail, while the first 32 of those bytes plus "x" make 33
// and pass.
TEST(DataSourceValidate, NameShorterThan34Bytes) {
  std::string e_acute;  // two bytes each
  for (int i = 0; i < 17; ++i) e_acute += "\xc3\xa9";
  struct Case {
    const char* what;
    std::string name;
    bool fails;
  } cases[] = {
      {"empty", "", false},
      {"33 bytes", std::string(33, 'n'), false},
      {"34 bytes", std::string(34, 'n'), true},
      {"40 bytes", std::string(40, 'n'), true},
      {"17 two-byte characters (34 bytes)", e_acute, true},
      {"16 two-byte characters and one byte (33 bytes)", e_acute.substr(0, 32) + "x", false},
  };
  for (const Case& c : cases) {
    DataSource ds;
    ds.set_name(c.name);
    ds.set_apisecret(std::string(100, 's'));  // no rule on other fields
    (*ds.mutable_storageconfiguration())["k"] = std::string(100, 'v');
    // The expected text is empty for a passing case, so an unexpected error shows its message in
    // the failure output.
    EXPECT_EQ(Text(validator::Validate(ds)), c.fails ? TooLong(c.name) : "") << c.what;
  }
}

TEST(DataSourceValidate, NestedPaths) {
  const std::string forty(40, 'n');
  DataSourceEvent ev;
  ev.set_name(forty);  // the event's own Name has no rule
  // Validate returns an error that tests true when a rule is broken, so EXPECT_FALSE means the
  // message is valid.
  EXPECT_FALSE(validator::Validate(ev));
  ev.mutable_config()->set_name(forty);
  dorvu::Error e = validator::Validate(ev);
  ASSERT_TRUE(e);
  const auto* fe = e.As<validator::FieldError>();
  // Stops the test before the pointer is used; As gives null if the error is not a FieldError.
  ASSERT_NE(fe, nullptr);
  // The path runs from the outermost field inwards, and the message text joins its parts with
  // dots, giving "Config.Name".
  EXPECT_EQ(fe->path(), (std::vector<std::string>{"Config", "Name"}));
  EXPECT_EQ(Text(e), "invalid field Config.Name: value '" + forty + "' must length be less than '34'");

  GetDataSourceConfigResponse rsp;
  // An unset nested message is not a violation; the rule applies once DataSource is present.
  EXPECT_FALSE(validator::Validate(rsp));
  rsp.mutable_datasource()->set_name(forty);
  EXPECT_EQ(Text(validator::Validate(rsp)),
            "invalid field DataSource.Name: value '" + forty + "' must length be less than '34'");

  // The other messages have no rule and never fail.
  GetVessaConfigResponse vc;
  // VessaConfig also has a field called Name, but the limit belongs to DataSource.Name alone, so
  // 500 bytes pass.
  vc.mutable_vessaconfig()->set_name(std::string(500, 'v'));
  EXPECT_FALSE(validator::Validate(vc));
  EXPECT_FALSE(validator::Validate(CleanResourcesRequest()));
  EXPECT_FALSE(validator::Validate(CleanResourcesResponse()));
  EXPECT_FALSE(validator::Validate(GetVessaConfigRequest()));
  EXPECT_FALSE(validator::Validate(GetDataSourceConfigRequest()));
}

TEST(DataSourceAddress, BuildUrl) {
  struct Case {
    const char* host;
    int32_t port;
    const char* want;
  } cases[] = {
      {"localhost", 9000, "localhost:9000"},
      {"10.0.0.7", 443, "10.0.0.7:443"},
      {"", 9000, ":9000"},
      {"objects.varlo.test", 0, "objects.varlo.test:0"},
      {"::1", 9000, "[::1]:9000"},
      {"fd00:1::5", 80, "[fd00:1::5]:80"},
      {"[::1]", 9000, "[::1]:9000"},
  };
  // Each row goes through both overloads, which read different fields but must format the address
  // alike. The row "[::1]" checks that brackets are not doubled.
  for (const Case& c : cases) {
    DataSource ds;
    ds.set_objectshost(c.host);
    ds.set_objectsport(c.port);
    EXPECT_EQ(BuildUrl(ds), c.want) << c.host;
    VessaConfig vc;
    vc.set_runninghost(c.host);
    vc.set_runningport(c.port);
    EXPECT_EQ(BuildUrl(vc), c.want) << c.host;
  }
}

TEST(DataSourceGetters, AbsentMessagesGiveZeroValues) {
  // The null pointer is typed because GetName and several other getters are overloaded on the
  // message type.
  const DataSource* none = nullptr;
  EXPECT_EQ(GetName(none), "");
  EXPECT_FALSE(GetDisabled(none));
  // LOCAL is the value numbered 0, as are CLEAR and CREATE below, so an absent message looks the
  // same as one that holds these values.
  EXPECT_EQ(GetStorageType(none), LOCAL);
  EXPECT_TRUE(GetStorageConfiguration(none).empty());
  EXPECT_EQ(GetObjectsHost(none), "");
  EXPECT_EQ(GetObjectsPort(none), 0);
  EXPECT_FALSE(GetObjectsSecure(none));
  EXPECT_EQ(GetApiSecret(none), "");
  EXPECT_EQ(GetEncryptionMode(none), CLEAR);
  EXPECT_EQ(GetLastSynchronizationDate(none), 0);

  const VessaConfig* noServer = nullptr;
  EXPECT_EQ(GetRunningHost(noServer), "");
  EXPECT_EQ(GetRunningPort(noServer), 0);
  EXPECT_TRUE(GetGatewayConfiguration(noServer).empty());

  const DataSourceEvent* noEvent = nullptr;
  EXPECT_EQ(GetType(noEvent), DataSourceEvent::CREATE);
  EXPECT_EQ(GetConfig(noEvent), nullptr);
  EXPECT_EQ(GetDataSource(static_cast<const GetDataSourceConfigResponse*>(nullptr)), nullptr);
  EXPECT_EQ(GetVessaConfig(static_cast<const GetVessaConfigResponse*>(nullptr)), nullptr);
  EXPECT_FALSE(GetSuccess(nullptr));
  EXPECT_EQ(GetMessage(nullptr), "");

  // Present messages give their fields; an unset message field gives none.
  DataSourceEvent ev;
  // The event exists here but its Config was never set. The plain accessor would return a default
  // instance; GetConfig must report the absence.
  EXPECT_EQ(GetConfig(&ev), nullptr);
  ev.mutable_config()->set_objectsport(9000);
  (*ev.mutable_config()->mutable_storageconfiguration())["folder"] = "/data";
  ASSERT_NE(GetConfig(&ev), nullptr);
  EXPECT_EQ(GetObjectsPort(GetConfig(&ev)), 9000);
  EXPECT_EQ(GetStorageConfiguration(GetConfig(&ev)).at("folder"), "/data");
}

TEST(DataSourceLogForms, SecretsAreNeverWritten) {
  DataSource ds;
  ds.set_name("varlods1");
  ds.set_objectshost("localhost");
  ds.set_objectsport(9000);
  ds.set_apikey("VARLOKEY");
  ds.set_apisecret("top-secret-1");
  ds.set_encryptionmode(MASTER);
  ds.set_encryptionkey("top-secret-2");
  EXPECT_EQ(dorvu::protoutil::CompactText(ds),
            "Name:\"varlods1\" ObjectsHost:\"localhost\" ObjectsPort:9000 ApiKey:\"VARLOKEY\" EncryptionMode:MASTER ");
  // Plain JSON writes the enumeration as its number, 1, where compact text writes the name MASTER.
  EXPECT_EQ(dorvu::protoutil::PlainJson(ds),
            R"({"Name":"varlods1","ObjectsHost":"localhost","ObjectsPort":9000,"ApiKey":"VARLOKEY","EncryptionMode":1})");

  VessaConfig vc;
  vc.set_apikey("VARLOKEY");
  vc.set_apisecret("top-secret-3");
  EXPECT_EQ(dorvu::protoutil::CompactText(vc), "ApiKey:\"VARLOKEY\" ");
  EXPECT_EQ(dorvu::protoutil::PlainJson(vc), R"({"ApiKey":"VARLOKEY"})");

  // Nested too.
  DataSourceEvent ev;
  *ev.mutable_config() = ds;
  GetVessaConfigResponse rsp;
  *rsp.mutable_vessaconfig() = vc;
  // Covers the secrets one level down, in both text forms, and also through the writer of a single
  // field.
  for (const std::string& text : {dorvu::protoutil::CompactText(ev), dorvu::protoutil::PlainJson(ev),
                                  dorvu::protoutil::CompactText(rsp), dorvu::protoutil::PlainJson(rsp),
                                  dorvu::protoutil::PlainJsonField(ev, "Config")}) {
    // All the secrets set above begin with "top-secret", so one search finds any of them.
    EXPECT_EQ(text.find("top-secret"), std::string::npos) << text;
    // Guards against an empty pass: if the writer dropped the nested message altogether, the
    // search for secrets would succeed without proving anything.
    EXPECT_NE(text.find("VARLOKEY"), std::string::npos) << text;
  }
  // The wire form keeps them: only the text forms leave them out.
  DataSource back;
  // Serialisation has to keep the secrets, or a data source sent to another process would arrive
  // without its credentials.
  ASSERT_TRUE(back.ParseFromString(ds.SerializeAsString()));
  EXPECT_EQ(back.apisecret(), "top-secret-1");
  EXPECT_EQ(back.encryptionkey(), "top-secret-2");
}

}  // namespace
}  // namespace object
