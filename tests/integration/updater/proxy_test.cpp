#include <gtest/gtest.h>

#include "support/shared_loopback.h"
#include "updater/net/download.h"
#include "updater/net/http.h"
#include "updater/updater.h"

namespace brindal::updater {
namespace {

using testing::get;
using testing::loopback;

Result<std::optional<UpdateRecord>> check(const std::string& endpoint) {
    UpdaterSettings settings;
    settings.endpoints = {endpoint};
    settings.pubkey = testing::test_pubkey_base64();
    return Updater::make(settings, parse_version("0.2.0").value(), BundleType::Deb, std::nullopt)
        .value()
        .check();
}

TEST(Proxy, AValueThatDoesNotParseFailsTheRequestAndNothingGoesAroundIt) {
    testing::Tinyproxy proxy;
    loopback().put("proxied.bin", "p");
    const std::string url = loopback().url("/file/proxied.bin");
    const std::string at = proxy.address();
    const std::string bad[] = {
        "http://" + at + " ",     "http://127.0.0.1:abc",  "http://[::1",
        "http://user:p#ss@" + at, "http://" + at + "/%zz", "http://:" + std::to_string(proxy.port()),
    };
    for (const char* variable : {"https_proxy", "all_proxy"}) {
        for (const std::string& value : bad) {
            testing::ScopedEnv setting(variable, value);
            const size_t served = loopback().requests().size();
            auto got = get(url);
            ASSERT_FALSE(got.ok()) << variable << "=" << value;
            EXPECT_TRUE(got.error().starts_with("invalid proxy setting: ")) << value << ": " << got.error();
            EXPECT_EQ(loopback().requests().size(), served) << value;
        }
    }
    EXPECT_EQ(proxy.tunnels_asked(), 0);

    // The forms that do parse, the scheme in any case, all go through the proxy.
    const std::string good[] = {"http://" + at, "HTTP://" + at, "Http://" + at + "/", at};
    for (const std::string& value : good) {
        testing::ScopedEnv setting("https_proxy", value);
        auto got = get(url);
        ASSERT_TRUE(got.ok()) << value << ": " << got.error();
        EXPECT_EQ(got.value().status, 200) << value;
    }
    EXPECT_EQ(proxy.tunnels_asked(), 4);
}

TEST(Proxy, AnInvalidProxyFailsTheCheckAndTheDownloadWithTheClientsText) {
    testing::ScopedEnv setting("https_proxy", "http://127.0.0.1:abc");
    auto checked = check(loopback().url("/status/204"));
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "invalid proxy setting: Could not parse port ‘abc’ in URI");
    {
        // No piece of a password reaches the text.
        testing::ScopedEnv with_credentials("https_proxy", "http://user:p#ss@127.0.0.1:1");
        auto refused = check(loopback().url("/status/204"));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "invalid proxy setting: it does not parse");
    }

    UpdateRecord record;
    record.download_url = loopback().url("/status/200");
    auto downloaded = download_update_bytes(record, {});
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), checked.error());
}

TEST(Proxy, BasicAuthenticationAndTheProxysRefusals) {
    testing::Tinyproxy proxy("brindal s3cret");
    loopback().put("authenticated.bin", "a");
    const std::string url = loopback().url("/file/authenticated.bin");
    const std::string named = "the proxy 127.0.0.1 port " + std::to_string(proxy.port());
    struct Case {
        std::string proxy;
        std::string url;
        std::string error;  // empty: the request succeeds
    };
    const Case cases[] = {
        {"http://" + proxy.address(), url, named + " refused the tunnel: 407 Proxy Authentication Required"},
        // tinyproxy's own answer to wrong credentials.
        {"http://brindal:wrong@" + proxy.address(), url, named + " refused the tunnel: 401 Unauthorized"},
        {"http://brindal:s3cret@" + proxy.address(), url, ""},
        // tinyproxy answers 500 when it cannot reach the server.
        {"http://brindal:s3cret@" + proxy.address(),
         "https://localhost:" + std::to_string(testing::closed_port()) + "/update.deb",
         named + " refused the tunnel: 500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        testing::ScopedEnv setting("https_proxy", c.proxy);
        auto got = get(c.url);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << c.proxy << ": " << got.error();
            EXPECT_EQ(got.value().status, 200);
        } else {
            ASSERT_FALSE(got.ok()) << c.proxy << " answered " << got.value().status;
            EXPECT_EQ(got.error(), c.error) << c.proxy;
        }
    }
}

TEST(Proxy, ARefusedTunnelIsARequestThatCouldNotBeSent) {
    testing::Tinyproxy proxy("brindal s3cret");
    testing::ScopedEnv setting("https_proxy", "http://" + proxy.address());
    const std::string refused = "the proxy 127.0.0.1 port " + std::to_string(proxy.port()) +
                                " refused the tunnel: 407 Proxy Authentication Required";

    // The check remembers it as the failure of an endpoint that could not be asked.
    auto checked = check(loopback().url("/status/204"));
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), refused);

    // The download reports the proxy, not a status of the service.
    UpdateRecord record;
    record.download_url = loopback().url("/status/200");
    auto downloaded = download_update_bytes(record, {});
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), refused);
}

}  // namespace
}  // namespace brindal::updater
