#include "updater/net/proxy_environment.h"

#include <gtest/gtest.h>

#include <map>

namespace brindal::updater {
namespace {

EnvironmentFn environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
}

TEST(ProxyEnvironment, EachSchemeReadsItsOwnVariablesBeforeAllProxy) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* scheme;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {{}, "https", std::nullopt},
        {{{"https_proxy", "http://p:3128"}}, "https", "http://p:3128"},
        {{{"HTTPS_PROXY", "http://upper:3128"}}, "https", "http://upper:3128"},
        {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}}, "https", "http://lower:1"},
        {{{"https_proxy", "http://p:3128"}}, "http", std::nullopt},
        {{{"http_proxy", "http://p:3128"}}, "http", "http://p:3128"},
        // Under CGI, HTTP_PROXY holds the request's "Proxy:" header.
        {{{"HTTP_PROXY", "http://p:3128"}}, "http", std::nullopt},
        {{{"all_proxy", "socks5://s:1080"}}, "https", "socks5://s:1080"},
        {{{"ALL_PROXY", "socks5://s:1080"}}, "http", "socks5://s:1080"},
        {{{"https_proxy", "http://p:1"}, {"all_proxy", "http://all:2"}}, "https", "http://p:1"},
        {{{"https_proxy", ""}, {"all_proxy", "http://all:2"}}, "https", "http://all:2"},
        {{{"https_proxy", "p.example:3128"}}, "https", "http://p.example:3128"},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.org"}}, "https", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "example.org"}}, "https", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "other.org"}}, "https", "http://p:1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proxy_from_environment(c.scheme, "www.example.org", environment(c.env)), c.proxy)
            << c.scheme << " with " << c.env.size() << " variables, first "
            << (c.env.empty() ? "" : c.env.begin()->first);
    }
}

TEST(ProxyEnvironment, NoProxyEntriesCoverNamesTheirSubdomainsAndAddressBlocks) {
    struct Case {
        const char* no_proxy;
        const char* host;
        bool exempt;
    };
    const Case cases[] = {
        {"*", "anything.example", true},
        {"example.org", "example.org", true},
        {"example.org", "EXAMPLE.org", true},
        {"example.org", "www.example.org", true},
        {".example.org", "www.example.org", true},
        {".example.org", "example.org", true},
        {"example.org.", "example.org", true},
        {"example.org", "example.org.", true},
        {"example.org", "badexample.org", false},
        {"www.example.org", "example.org", false},
        {"localhost", "localhost", true},
        {"a.test, b.test,c.test", "b.test", true},
        {"a.test b.test", "b.test", true},
        {"a.test,,", "c.test", false},
        {"*.example.org", "www.example.org", false},
        {"example.*", "example.org", false},
        {"", "example.org", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.1.2.3", true},
        {"10.0.0.0/8", "127.1.2.3", false},
        {"192.168.1.0/25", "192.168.1.127", true},
        {"192.168.1.0/25", "192.168.1.128", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"127.0.0.0/33", "127.0.0.1", false},
        {"127.0.0.0/x", "127.0.0.1", false},
        {"::1", "::1", true},
        {"fd00::/8", "fd12::5", true},
        {"fd00::/8", "fe80::1", false},
        {"127.0.0.0/8", "::1", false},
        {"1", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(no_proxy_exempts(c.no_proxy, c.host), c.exempt) << '"' << c.no_proxy << "\" for " << c.host;
    }
}

}  // namespace
}  // namespace brindal::updater
