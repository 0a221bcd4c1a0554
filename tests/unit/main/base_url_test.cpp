#include "main/base_url.h"

#include "base/build_config.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brindal::app {
namespace {

using Hosts = std::vector<std::string>;

TEST(BaseUrl, NormalizingTrimsAddsTheSchemeAndDropsTrailingSlashes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"  https://brindal.ai  ", "https://brindal.ai"},
        {"\t\r\nhttps://brindal.ai\n\v\f", "https://brindal.ai"},
        {"\u3000\u00a0https://brindal.ai\u2029\u3000", "https://brindal.ai"},
        {"brindal.ai/", "https://brindal.ai"},
        {" brindal.ai ", "https://brindal.ai"},
        {"http://example.com:8080///", "http://example.com:8080"},
        {"wss://example.com//", "wss://example.com"},
        {"example.com/a://b/", "example.com/a://b"},
        {"https://brindal.ai/app/", "https://brindal.ai/app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalize_base_url(c.text), c.expected);
    }
}

TEST(BaseUrl, BuiltInValueIsTheServiceUrlItself) {
    std::string expected = "https://" + std::string(build_config::kServiceHost);
    EXPECT_EQ(built_in_service_url(), expected);
    EXPECT_EQ(app_base_url(), expected);
}

TEST(TrustedHosts, ListDependsOnTheBaseUrlsHost) {
    struct Case {
        const char* base_url;
        Hosts expected;
    };
    const Case cases[] = {
        {"https://brindal.ai", {"app.localhost", "brindal.ai", "platform.brindal.ai", "www.brindal.ai"}},
        {"https://BRINDAL.ai:8443/chat",
         {"app.localhost", "brindal.ai", "platform.brindal.ai", "www.brindal.ai"}},
        {"https://example.com", {"app.localhost", "example.com"}},
        {"https://app.brindal.ai",
         {"app.brindal.ai", "app.localhost", "brindal.ai", "platform.brindal.ai", "www.brindal.ai"}},
        {"https://www.brindal.ai", {"app.localhost", "brindal.ai", "platform.brindal.ai", "www.brindal.ai"}},
        {"https://platform.brindal.ai",
         {"app.localhost", "brindal.ai", "platform.brindal.ai", "www.brindal.ai"}},
        // Another label glued to the service host is not a subdomain.
        {"https://xbrindal.ai", {"app.localhost", "xbrindal.ai"}},
        {"https://", {"app.localhost"}},
        {"https://exa mple.com", {"app.localhost"}},
        {"mailto:team@brindal.ai", {"app.localhost"}},
        {"http://app.localhost", {"app.localhost"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_url);
        EXPECT_EQ(build_trusted_hosts(c.base_url, "brindal.ai"), c.expected);
    }
}

TEST(TrustedHosts, BuiltInListHasFourEntries) {
    std::string service(build_config::kServiceHost);
    Hosts expected = {"app.localhost", service, "platform." + service, "www." + service};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(trusted_hosts(app_base_url()), expected);
}

}  // namespace
}  // namespace brindal::app
