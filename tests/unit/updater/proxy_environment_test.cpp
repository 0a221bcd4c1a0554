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
        std::optional<ProxySetting> proxy;
    };
    const Case cases[] = {
        {{}, "https", std::nullopt},
        {{{"https_proxy", "http://p:3128"}}, "https", ProxySetting{"https_proxy", "http://p:3128"}},
        {{{"HTTPS_PROXY", "http://upper:3128"}}, "https", ProxySetting{"HTTPS_PROXY", "http://upper:3128"}},
        {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
         "https",
         ProxySetting{"https_proxy", "http://lower:1"}},
        {{{"https_proxy", "http://p:3128"}}, "http", std::nullopt},
        {{{"http_proxy", "http://p:3128"}}, "http", ProxySetting{"http_proxy", "http://p:3128"}},
        // Under CGI, HTTP_PROXY holds the request's "Proxy:" header.
        {{{"HTTP_PROXY", "http://p:3128"}}, "http", std::nullopt},
        {{{"all_proxy", "socks5://s:1080"}}, "https", ProxySetting{"all_proxy", "socks5://s:1080"}},
        {{{"ALL_PROXY", "socks5://s:1080"}}, "http", ProxySetting{"ALL_PROXY", "socks5://s:1080"}},
        {{{"https_proxy", "http://p:1"}, {"all_proxy", "http://all:2"}},
         "https",
         ProxySetting{"https_proxy", "http://p:1"}},
        {{{"https_proxy", ""}, {"all_proxy", "http://all:2"}},
         "https",
         ProxySetting{"all_proxy", "http://all:2"}},
        {{{"https_proxy", "p.example:3128"}}, "https", ProxySetting{"https_proxy", "http://p.example:3128"}},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.org"}}, "https", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "example.org"}}, "https", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "other.org"}},
         "https",
         ProxySetting{"https_proxy", "http://p:1"}},
    };
    for (const Case& c : cases) {
        const auto got = proxy_from_environment(c.scheme, "www.example.org", environment(c.env));
        EXPECT_EQ(got, c.proxy) << c.scheme << " with " << c.env.size() << " variables, first "
                                << (c.env.empty() ? "" : c.env.begin()->first) << ", got "
                                << (got ? got->variable + "=" + got->value : "none");
    }
}

TEST(ProxyEnvironment, AValueParsesOnlyInItsStrictFormAndGivesItsCredentialsApart) {
    struct Case {
        const char* value;
        std::optional<ProxyAddress> address;
        const char* without_credentials = "";
        const char* with_credentials = "";
    };
    const Case cases[] = {
        {"http://p.example:3128", ProxyAddress{"http", "p.example", 3128, {}, {}}, "http://p.example:3128",
         "http://p.example:3128"},
        {"HTTP://P.example:3128/", ProxyAddress{"http", "P.example", 3128, {}, {}}, "http://P.example:3128"},
        {"http://127.0.0.1", ProxyAddress{"http", "127.0.0.1", {}, {}, {}}, "http://127.0.0.1"},
        {"http://127.0.0.1:", ProxyAddress{"http", "127.0.0.1", {}, {}, {}}, "http://127.0.0.1"},
        {"http://[::1]:8080", ProxyAddress{"http", "::1", 8080, {}, {}}, "http://[::1]:8080"},
        {"http://bob:hunter2@127.0.0.1:3128", ProxyAddress{"http", "127.0.0.1", 3128, "bob", "hunter2"},
         "http://127.0.0.1:3128", "http://bob:hunter2@127.0.0.1:3128"},
        {"http://bob@p:1", ProxyAddress{"http", "p", 1, "bob", {}}, "http://p:1", "http://bob@p:1"},
        {"http://bob:@p:1", ProxyAddress{"http", "p", 1, "bob", ""}, "http://p:1", "http://bob:@p:1"},
        // An escaped "@" or ":" belongs to the password, and is escaped again.
        {"socks5://b%40b:p%3As%25s@p:1080", ProxyAddress{"socks5", "p", 1080, "b@b", "p:s%s"},
         "socks5://p:1080", "socks5://b%40b:p%3As%25s@p:1080"},
        // Mistyped values: none of them parses.
        {"http://bob:hunter2secret2proxy.example:3128", std::nullopt},
        {"http://bob:p@ss@127.0.0.1:3128", std::nullopt},
        {"http://bob:hunter2:127.0.0.1:3128", std::nullopt},
        {"http://bob:hunter2secret:3128", std::nullopt},
        {"http://user:p#ss@127.0.0.1:1", std::nullopt},
        {"http://bob:p%zz@127.0.0.1:1", std::nullopt},
        {"http://bob:p ss@127.0.0.1:1", std::nullopt},
        {"http://127.0.0.1:1 ", std::nullopt},
        {"http://127.0.0.1:abc", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://127.0.0.1:000001", std::nullopt},
        {"http://[::1", std::nullopt},
        {"http://[::1]x", std::nullopt},
        {"http://[1.2.3.4]", std::nullopt},
        {"http://:3128", std::nullopt},
        {"http://p:1/%zz", std::nullopt},
        {"http://p:1/?q", std::nullopt},
        {"http://p\n:1", std::nullopt},
        {"http://pr\xC3\xB6xy:1", std::nullopt},
        {"p:1", std::nullopt},
        {"://p:1", std::nullopt},
        {"1http://p:1", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parse_proxy_value(c.value);
        ASSERT_EQ(got.has_value(), c.address.has_value()) << c.value;
        if (!got) continue;
        EXPECT_EQ(*got, *c.address) << c.value;
        EXPECT_EQ(got->uri_without_credentials(), c.without_credentials) << c.value;
        if (*c.with_credentials) {
            EXPECT_EQ(got->uri_with_credentials(), c.with_credentials) << c.value;
        }
    }
    EXPECT_EQ(parse_proxy_value("http://[::1]:8080")->name(), "::1 port 8080");
    EXPECT_EQ(parse_proxy_value("http://p")->name(), "p");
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
