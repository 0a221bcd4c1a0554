#include "main/engine_proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace brindal::app {
namespace {

using Env = std::map<std::string, std::string>;

std::optional<platform::EngineProxy> plan(const Env& env) {
    return engine_proxy([&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end() || it->second.empty()) return std::nullopt;
        return it->second;
    });
}

platform::ProxyRoute relayed(std::string scheme, std::string host, uint16_t port, std::string user,
                             std::string password) {
    return {{},
            platform::UpstreamProxy{std::move(scheme), std::move(host), port, std::move(user),
                                    std::move(password)}};
}

TEST(EngineProxy, OnlyAnHttpProxyWithAUserIsTakenFromTheEngine) {
    for (const Env& env : std::vector<Env>{
             {},
             {{"https_proxy", "http://127.0.0.1:3128"}, {"http_proxy", "proxy.example:8080"}},
             // SOCKS takes its credentials in its own handshake.
             {{"https_proxy", "socks5://bob:hunter2@127.0.0.1:1080"}},
             // The engine reads no all_proxy: it connects directly.
             {{"all_proxy", "http://bob:hunter2@127.0.0.1:3128"}},
             {{"https_proxy", "http://bob:hunter2@127.0.0.1:3128"}, {"no_proxy", "*"}},
         }) {
        EXPECT_EQ(std::nullopt, plan(env)) << (env.empty() ? "" : env.begin()->second);
    }
}

TEST(EngineProxy, CredentialsAreDecodedAndTheVariablesReadInTheEnginesOrder) {
    const auto one = relayed("http", "127.0.0.1", 3150, "bob", "hunter2@x");
    struct Case {
        Env env;
        std::optional<platform::ProxyRoute> http, https;
    } cases[] = {
        {{{"https_proxy", "http://bob:hunter2%40x@127.0.0.1:3150"}}, std::nullopt, one},
        // An https request falls back to the HTTP proxy; no scheme is http.
        {{{"HTTP_PROXY", "bob:hunter2%40x@127.0.0.1:3150"}}, one, one},
        // The lower-case name first.
        {{{"http_proxy", "http://bob:hunter2%40x@127.0.0.1:3150"}, {"HTTP_PROXY", "http://other:1"}},
         one,
         one},
        {{{"HTTPS_PROXY", "HTTPS://Ann@[::1]"}, {"http_proxy", "socks5://s:p@10.0.0.1:1080"}},
         platform::ProxyRoute{"socks5://s:p@10.0.0.1:1080", std::nullopt},
         relayed("https", "::1", 443, "Ann", "")},
        {{{"https_proxy", "http://bob@proxy.example"}, {"http_proxy", "http://proxy.example:3128"}},
         platform::ProxyRoute{"http://proxy.example:3128", std::nullopt},
         relayed("http", "proxy.example", 80, "bob", "")},
    };
    for (const auto& c : cases) {
        auto got = plan(c.env);
        ASSERT_TRUE(got) << c.env.begin()->second;
        EXPECT_EQ(c.http, got->http) << c.env.begin()->second;
        EXPECT_EQ(c.https, got->https) << c.env.begin()->second;
    }
}

TEST(EngineProxy, NoProxyEntriesBecomeTheHostsReachedDirectly) {
    auto got = plan({{"https_proxy", "http://bob:pw@127.0.0.1:3150"},
                     {"no_proxy", " localhost,.example.org  10.0.0.0/8,,::1\texample.com:8443 "},
                     {"NO_PROXY", "ignored.example"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(
        (std::vector<std::string>{"localhost", ".example.org", "10.0.0.0/8", "::1", "example.com:8443"}),
        got->ignore_hosts);
    got = plan({{"https_proxy", "http://bob:pw@127.0.0.1:3150"}, {"NO_PROXY", "brindal.ai"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(std::vector<std::string>{"brindal.ai"}, got->ignore_hosts);
}

}  // namespace
}  // namespace brindal::app
