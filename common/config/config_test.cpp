/*
 * Checks how settings are looked up, how stored JSON reads back as typed values and how a watch
 * reports changes. Inputs are supplied in memory: the settings test answers environment lookups
 * from a map, and the value and store tests build a Config on a MemoryStore. In the watch test a
 * second thread edits the document while the test thread collects the snapshots.
 */
#include "common/config/config.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/config/datadir.h"
#include "common/config/settings.h"

namespace dorvu::config {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(DataDir, Roots) {
  EXPECT_EQ(DataDirFor("/tmp/x", "/home/u"), "/tmp/x/varlo/dorvu");
  EXPECT_EQ(DataDirFor("", "/home/u"), "/home/u/.config/varlo/dorvu");
  EXPECT_EQ(DataDirFor("", ""), ".config/varlo/dorvu");
  EXPECT_EQ(DataDirFor("/tmp/x/", ""), "/tmp/x/varlo/dorvu");
}

TEST(Settings, LookupOrder) {
  std::map<std::string, std::string> env;
  bool changed = false;
  std::string flag_value = "nats";
  Settings s;
  s.SetEnvPrefix("varlo");
  s.AutomaticEnv();
  // `env` is captured by reference, so an edit to the map shows at the next GetString without
  // binding anything again. The returned pointer belongs to the map entry and lasts until that
  // entry changes.
  s.SetEnvLookup([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  s.BindFlag("registry", {[&] { return changed; }, [&] { return flag_value; }, "nats"});
  EXPECT_EQ(s.EnvName("registry_address"), "VARLO_REGISTRY_ADDRESS");

  EXPECT_EQ(s.GetString("registry"), "nats");  // the flag's default
  env["VARLO_REGISTRY"] = "";
  EXPECT_EQ(s.GetString("registry"), "nats");  // set but empty counts as absent
  env["VARLO_REGISTRY"] = "etcd";
  EXPECT_EQ(s.GetString("registry"), "etcd");  // environment over the default
  changed = true;
  // The flag's value equals its default, so its win over "etcd" comes from `changed` alone, not
  // from a difference in value.
  flag_value = "nats";
  EXPECT_EQ(s.GetString("registry"), "nats");  // a flag given on the command line wins

  EXPECT_EQ(s.GetString("registry_address"), "");
  env["VARLO_REGISTRY_ADDRESS"] = "127.0.0.1:4333";
  EXPECT_EQ(s.GetString("registry_address"), "127.0.0.1:4333");
}

TEST(Value, TypedReaders) {
  auto store = std::make_shared<MemoryStore>(json::parse(R"({
    "b": true, "bs": "false", "n": 42, "ns": "17", "f": 1.5, "s": "text",
    "d": "1m30s", "dn": 1000, "m": {"a": "x", "b": 2}, "l": ["p", 3], "one": "solo",
    "frontend": {"plugin": {"editor.libreoffice": {"LIBREOFFICE_HOST": "localhost"}}}
  })"));
  Config c(store);
  EXPECT_TRUE(c.Get({"b"}).Bool(false));
  EXPECT_FALSE(c.Get({"bs"}).Bool(true));
  EXPECT_TRUE(c.Get({"missing"}).Bool(true));
  EXPECT_EQ(c.Get({"n"}).Int(0), 42);
  EXPECT_EQ(c.Get({"ns"}).Int(0), 17);
  EXPECT_EQ(c.Get({"s"}).Int(-1), -1);  // not a number: the default
  EXPECT_DOUBLE_EQ(c.Get({"f"}).Float64(0), 1.5);
  EXPECT_EQ(c.Get({"s"}).String("d"), "text");
  EXPECT_EQ(c.Get({"n"}).String("d"), "42");
  EXPECT_EQ(c.Get({"missing"}).String("d"), "d");
  // "1m30s" is 60 + 30 seconds; a bare number counts nanoseconds; text that is no duration gives
  // the default.
  EXPECT_EQ(c.Get({"d"}).Duration(0ns), 90s);
  EXPECT_EQ(c.Get({"dn"}).Duration(0ns), 1000ns);
  EXPECT_EQ(c.Get({"s"}).Duration(5s), 5s);
  EXPECT_EQ(c.Get({"m"}).StringMap({}), (std::map<std::string, std::string>{{"a", "x"}, {"b", "2"}}));
  EXPECT_EQ(c.Get({"l"}).StringSlice({}), (std::vector<std::string>{"p", "3"}));
  // A lone text reads as a list of one.
  EXPECT_EQ(c.Get({"one"}).StringSlice({}), (std::vector<std::string>{"solo"}));
  EXPECT_EQ(c.Get({"s"}).Bytes(), "text");
  EXPECT_EQ(c.Get({"l"}).Bytes(), R"(["p",3])");
  // The path splits at slashes only, so "editor.libreoffice" stays one key despite its dot.
  EXPECT_EQ(c.Get(SplitPath("frontend/plugin/editor.libreoffice/LIBREOFFICE_HOST")).String(""), "localhost");

  std::map<std::string, json> whole;
  EXPECT_TRUE(c.Unmarshal(&whole).ok());
  EXPECT_EQ(whole.at("n"), 42);
  std::string text;
  EXPECT_TRUE(c.UnmarshalKey("s", &text).ok());
  EXPECT_EQ(text, "text");
  int number = 0;
  EXPECT_FALSE(c.UnmarshalKey("s", &number).ok());  // wrong type is an error, not a crash
  // A key holding "/" is one element.
  c.Set("v", {"a/b"});
  EXPECT_TRUE(c.UnmarshalKey("a/b", &text).ok());
  EXPECT_EQ(text, "v");
}

TEST(Store, SetDelAndWatch) {
  auto store = std::make_shared<MemoryStore>();
  Config c(store);
  // The watch is opened before the writer starts, so the first edit cannot slip past it.
  auto w = c.Watch({"services"});
  ASSERT_TRUE(w.ok());
  std::thread writer([&] {
    c.Set(json{{"port", 80}}, {"services", "web"});
    c.Set(1, {"other"});  // not watched
    c.Del({"services", "web"});
  });
  auto first = (*w)->Next();
  ASSERT_TRUE(first.ok());
  // The snapshot is the watched subtree, not the whole document. The writer may have made all its
  // edits by now, so this holds only if earlier states are queued.
  EXPECT_EQ(first->Raw(), json::parse(R"({"web":{"port":80}})"));
  auto second = (*w)->Next();
  ASSERT_TRUE(second.ok());
  // Deleting the last child leaves an empty object, not null.
  EXPECT_EQ(second->Raw(), json::object());
  writer.join();
  EXPECT_EQ(c.Bytes(), R"({"other":1,"services":{}})");
  (*w)->Stop();
  EXPECT_FALSE((*w)->Next().ok());
}

}  // namespace
}  // namespace dorvu::config
