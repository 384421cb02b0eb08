#include "common/utils/cli/flags.h"

#include <gtest/gtest.h>

namespace dorvu::cli {
namespace {

TEST(FlagUsages, PaddingTypesAndDefaults) {
  FlagSet fs;
  std::string s1, s2;
  int64_t n = 0;
  bool b = false, on = false;
  std::vector<std::string> arr, list;
  fs.String(&s1, "registry", 0, "nats", "Registry used to manage services");
  fs.Bool(&b, "help", 'h', false, "help for version");
  fs.Int(&n, "max", 'm', 50, "Max results");
  fs.String(&s2, "path", 'p', "", "Target folder");
  fs.StringArray(&arr, "meta", 0, {}, "Metadata");
  fs.Strings(&list, "roles", 'r', {"a", "b"}, "Roles");
  fs.Bool(&on, "flood", 0, true, "Flood");
  std::vector<const Flag*> all;
  for (const Flag* f : fs.All()) all.push_back(f);
  EXPECT_EQ(FlagUsages(all),
            "      --flood              Flood (default true)\n"
            "  -h, --help               help for version\n"
            "  -m, --max int            Max results (default 50)\n"
            "      --meta stringArray   Metadata\n"
            "  -p, --path string        Target folder\n"
            "      --registry string    Registry used to manage services (default \"nats\")\n"
            "  -r, --roles strings      Roles (default [a,b])\n");

  // The two-flag list of a command's help.
  FlagSet two;
  bool h = false;
  std::string reg;
  two.Bool(&h, "help", 'h', false, "help for dorvu-ctl");
  two.String(&reg, "registry", 0, "nats", "Registry used to manage services");
  std::vector<const Flag*> v;
  for (const Flag* f : two.All()) v.push_back(f);
  EXPECT_EQ(FlagUsages(v),
            "  -h, --help              help for dorvu-ctl\n"
            "      --registry string   Registry used to manage services (default \"nats\")\n");
  EXPECT_EQ(FlagUsages({}), "");
}

TEST(Flag, SetAndReset) {
  FlagSet fs;
  int64_t n = 0;
  bool b = false;
  std::vector<std::string> arr, list;
  Flag* fn = fs.Int(&n, "n", 0, 7, "");
  Flag* fb = fs.Bool(&b, "b", 0, false, "");
  Flag* fa = fs.StringArray(&arr, "a", 0, {"d"}, "");
  Flag* fl = fs.Strings(&list, "l", 0, {"d"}, "");
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(fn->Set("-12").ok());
  EXPECT_EQ(n, -12);
  EXPECT_TRUE(fn->Set("0x10").ok());
  EXPECT_EQ(n, 16);
  EXPECT_EQ(fn->Set("12x").Message(), "invalid argument \"12x\" for \"--n\" flag: not an integer");
  EXPECT_TRUE(fb->Set("false").ok());
  EXPECT_FALSE(fb->Set("yes").ok());
  EXPECT_TRUE(fa->Set("x,y").ok());
  EXPECT_TRUE(fa->Set("z").ok());
  EXPECT_EQ(arr, (std::vector<std::string>{"x,y", "z"}));  // the default is replaced, never split
  EXPECT_TRUE(fl->Set("x,y").ok());
  EXPECT_TRUE(fl->Set("z").ok());
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(fa->changed());
  fa->Reset();
  EXPECT_EQ(arr, (std::vector<std::string>{"d"}));
  EXPECT_FALSE(fa->changed());
}

// Text flags end up in Protocol Buffers text fields: a value that is not
// UTF-8 is refused, without echoing it (it may be a password), and leaves the
// variable alone; flags that take any bytes keep it.
TEST(Flag, TextValuesMustBeUtf8) {
  FlagSet fs;
  std::string s, raw;
  std::vector<std::string> arr, list;
  Flag* fs_ = fs.String(&s, "username", 'u', "", "");
  Flag* fa = fs.StringArray(&arr, "uuid", 0, {}, "");
  Flag* fl = fs.Strings(&list, "users", 0, {}, "");
  Flag* fr = fs.String(&raw, "path", 0, "", "")->TakeAnyBytes();
  int64_t n = 0;
  Flag* fi = fs.Int(&n, "n", 0, 0, "");
  struct Case {
    Flag* flag;
    std::string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {fs_, "al\xc3\xaf" "ce \xe2\x82\xac \xf0\x9f\x98\x80", ""},
      {fs_, "\xef\xbf\xbd", ""},  // U+FFFD itself is valid text
      {fs_, "al\xff" "ce", "invalid argument for \"-u, --username\" flag: not valid UTF-8 (byte 3)"},
      {fs_, "\xc3", "invalid argument for \"-u, --username\" flag: not valid UTF-8 (byte 1)"},
      {fs_, "ok \xed\xa0\x80", "invalid argument for \"-u, --username\" flag: not valid UTF-8 (byte 4)"},
      {fs_, "\xc0\xaf", "invalid argument for \"-u, --username\" flag: not valid UTF-8 (byte 1)"},
      {fa, "r\x80", "invalid argument for \"--uuid\" flag: not valid UTF-8 (byte 2)"},
      {fl, "a,\xfe", "invalid argument for \"--users\" flag: not valid UTF-8 (byte 3)"},
      {fi, "1\xff", "invalid argument \"1\\xff\" for \"--n\" flag: not an integer"},  // bad bytes shown escaped
      {fr, "dir\xff", ""},
  };
  for (const auto& c : cases) {
    s = "kept";
    Error e = c.flag->Set(c.value);
    if (c.error.empty()) {
      EXPECT_FALSE(e) << c.value << ": " << e.Message();
    } else {
      EXPECT_EQ(e.Message(), c.error);
      if (c.flag == fs_) {
        EXPECT_EQ(s, "kept");
      }
    }
  }
  EXPECT_TRUE(arr.empty());
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(raw, "dir\xff");
}

}  // namespace
}  // namespace dorvu::cli
