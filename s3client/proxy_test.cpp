/*
 * Checks proxy selection with a table of variables, a URL and the expected proxy. Each row runs
 * the whole path, from the variable lookup through ProxyConfigFrom to ProxyFor. The lookup reads
 * the row's own map, so the settings of the machine that runs the test have no influence.
 */
#include "s3client/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace dorvu::s3 {
namespace {

// Returns a value, so it can record a bad URL only with EXPECT. It then goes on with an empty URL.
http::URL U(const std::string& text) {
  Result<http::URL> u = http::ParseURL(text);
  EXPECT_TRUE(u.ok()) << text;
  return u.ok() ? *u : http::URL{};
}

TEST(ProxyTest, FromEnvironmentRows) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    std::string want;
  };
  // The two schemes have different proxies, so a mix-up between them shows in the result.
  const std::map<std::string, std::string> both = {{"HTTP_PROXY", "http://proxy.varlo.test:3128"},
                                                   {"HTTPS_PROXY", "https://secure.varlo.test:3129"}};
  // Works on a copy of the two proxy settings, so that no row affects another.
  auto with = [&](std::map<std::string, std::string> extra) {
    auto m = both;
    for (auto& [k, v] : extra) m[k] = v;
    return m;
  };
  const Case cases[] = {
      {both, "http://varlods1.example.org/b/", "http://proxy.varlo.test:3128"},
      {both, "https://varlods1.example.org/b/", "https://secure.varlo.test:3129"},
      {{{"http_proxy", "proxy.varlo.test:8080"}}, "http://varlods1.example.org/", "http://proxy.varlo.test:8080"},
      {{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:2"}}, "http://h.example.org/", "http://upper:1"},
      {{{"https_proxy", "http://lower:2"}}, "https://h.example.org/", "http://lower:2"},
      // No cross-over between the schemes.
      {{{"HTTP_PROXY", "http://p:1"}}, "https://h.example.org/", ""},
      // Loopback is never proxied.
      {both, "http://127.0.0.1:9000/", ""},
      {both, "http://127.10.0.3:9000/", ""},
      {both, "http://localhost:9000/", ""},
      {both, "http://[::1]:9000/", ""},
      // NO_PROXY: names, suffixes, ports, addresses, ranges, everything.
      {with({{"NO_PROXY", "varlods1.example.org"}}), "http://varlods1.example.org/", ""},
      {with({{"NO_PROXY", "example.org"}}), "http://varlods1.example.org/", ""},
      {with({{"NO_PROXY", "example.org"}}), "http://badexample.org/", "http://proxy.varlo.test:3128"},
      {with({{"NO_PROXY", ".example.org"}}), "http://a.b.example.org/", ""},
      {with({{"no_proxy", "*.example.org"}}), "http://a.example.org/", ""},
      {with({{"NO_PROXY", "varlods1.example.org:9000"}}), "http://varlods1.example.org:9000/", ""},
      {with({{"NO_PROXY", "varlods1.example.org:9000"}}), "http://varlods1.example.org:9001/",
       "http://proxy.varlo.test:3128"},
      {with({{"NO_PROXY", "h.example.org:80"}}), "http://h.example.org/", ""},
      {with({{"NO_PROXY", "10.1.2.3"}}), "http://10.1.2.3:9000/", ""},
      {with({{"NO_PROXY", "10.0.0.0/8"}}), "http://10.200.3.4/", ""},
      {with({{"NO_PROXY", "10.0.0.0/8"}}), "http://11.0.0.1/", "http://proxy.varlo.test:3128"},
      {with({{"NO_PROXY", "192.168.4.0/22"}}), "http://192.168.7.255/", ""},
      {with({{"NO_PROXY", "192.168.4.0/22"}}), "http://192.168.8.0/", "http://proxy.varlo.test:3128"},
      {with({{"NO_PROXY", "fd00::/8"}}), "http://[fd12::1]:9000/", ""},
      {with({{"NO_PROXY", " other.org , example.org "}}), "https://x.example.org/", ""},
      {with({{"NO_PROXY", "*"}}), "https://anything.example.net/", ""},
      {with({{"NO_PROXY", "10.0.0.0/99"}}), "http://10.0.0.1/", "http://proxy.varlo.test:3128"},
      {{}, "http://varlods1.example.org/", ""},
  };
  for (const Case& c : cases) {
    ProxyConfig cfg = ProxyConfigFrom([&](const char* name) {
      auto it = c.env.find(name);
      // Follows the lookup's contract: a name that is not in the map yields an empty string.
      return it == c.env.end() ? std::string() : it->second;
    });
    // A mismatch does not stop the loop, so the remaining rows still run, and the URL tells which
    // row failed.
    EXPECT_EQ(cfg.ProxyFor(U(c.url)), c.want) << c.url;
  }
}

}  // namespace
}  // namespace dorvu::s3
