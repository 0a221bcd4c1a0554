#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/diagnostic.h"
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
    return Updater::make(settings, parse_version("0.2.0").value(), BundleType::Deb,
                         "/usr/bin/brindal-desktop")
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
            EXPECT_EQ(got.error(),
                      "invalid proxy setting: the " + std::string(variable) + " setting does not parse")
                << value;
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
    testing::ScopedEnv setting("HTTPS_PROXY", "http://127.0.0.1:abc");
    auto checked = check(loopback().url("/status/204"));
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "invalid proxy setting: the HTTPS_PROXY setting does not parse");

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

// Everything the process writes to standard error while `body` runs.
template <typename Body>
std::string standard_error_of(const Body& body) {
    testing::TempDir dir;
    const std::string path = dir.file("stderr");
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* capture = std::fopen(path.c_str(), "w");
    dup2(fileno(capture), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    return testing::read_file(path);
}

TEST(Proxy, NoTextCarriesAPieceOfAMistypedValueOrOfCredentials) {
    testing::Tinyproxy proxy("bob hunter2");
    loopback().put("mistyped.bin", "m");
    const int closed = testing::closed_port();
    struct Case {
        const char* variable;
        std::string value;
        std::string error;
    };
    const std::string unparsed = "invalid proxy setting: the https_proxy setting does not parse";
    const Case cases[] = {
        {"https_proxy", "http://bob:hunter2secret2proxy.example:3128", unparsed},
        {"https_proxy", "http://bob:p@ss@127.0.0.1:3128", unparsed},
        {"https_proxy", "http://bob:hunter2:127.0.0.1:3128", unparsed},
        {"https_proxy", "bob:hunter2secret:3128", unparsed},
        {"all_proxy", "http://bob:hunter2secret@127.0.0.1:31 28",
         "invalid proxy setting: the all_proxy setting does not parse"},
        // Values that parse are named by host and port alone.
        {"https_proxy", "http://bob:hunter2@127.0.0.1:" + std::to_string(closed),
         "could not connect to the proxy 127.0.0.1 port " + std::to_string(closed) + ": Connection refused"},
        {"https_proxy", "http://bob:hunter2wrong@" + proxy.address(),
         "the proxy 127.0.0.1 port " + std::to_string(proxy.port()) +
             " refused the tunnel: 401 Unauthorized"},
    };
    for (const Case& c : cases) {
        testing::ScopedEnv setting(c.variable, c.value);
        const std::string written = standard_error_of([&] {
            auto checked = check(loopback().url("/file/mistyped.bin"));
            ASSERT_FALSE(checked.ok()) << c.value;
            EXPECT_EQ(checked.error(), c.error) << c.value;
            write_diagnostic("[updates] check failed: ", checked.error());
            UpdateRecord record;
            record.download_url = loopback().url("/file/mistyped.bin");
            auto downloaded = download_update_bytes(record, {});
            ASSERT_FALSE(downloaded.ok()) << c.value;
            EXPECT_EQ(downloaded.error(), c.error) << c.value;
            write_diagnostic("[updates] download failed: ", downloaded.error());
        });
        EXPECT_NE(written.find(c.error), std::string::npos) << written;
        // Only the program's own lines: no library warning.
        for (size_t at = 0; at < written.size(); at = written.find('\n', at) + 1)
            EXPECT_TRUE(written.compare(at, 10, "[updates] ") == 0) << written;
        for (const char* piece : {"hunter2", "secret", "bob", "ss@", "proxy.example"})
            EXPECT_EQ(written.find(piece), std::string::npos) << c.value << " wrote " << written;
    }
}

TEST(Proxy, CredentialsGoToTheProxyAndNeverThroughItsTunnel) {
    testing::Tinyproxy proxy("bob hunter2");
    testing::ScopedEnv setting("https_proxy", "http://bob:hunter2@" + proxy.address());
    loopback().put("tunnel.json", R"({"version": "0.3.0", "url": ")" + loopback().url("/file/tunnel.bin") +
                                      R"(", "signature": "s"})");
    loopback().put("tunnel.bin", "t");
    const size_t before = loopback().requests().size();

    // The feed, the download, and a redirect to another host name of the server.
    auto checked = check(loopback().url("/file/tunnel.json"));
    ASSERT_TRUE(checked.ok()) << checked.error();
    ASSERT_TRUE(checked.value().has_value());
    auto downloaded = download_update_bytes(*checked.value(), {});
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    EXPECT_EQ(downloaded.value().view(), "t");
    const std::string elsewhere =
        "https://127.0.0.1:" + std::to_string(loopback().server->port()) + "/file/tunnel.bin";
    auto redirected = get(loopback().url("/redirect?to=" + elsewhere));
    ASSERT_TRUE(redirected.ok()) << redirected.error();
    EXPECT_EQ(redirected.value().status, 200);

    const auto requests = loopback().requests();
    ASSERT_EQ(requests.size(), before + 4);
    for (size_t i = before; i < requests.size(); ++i) {
        std::string headers = requests[i].headers;
        std::transform(headers.begin(), headers.end(), headers.begin(), ::tolower);
        EXPECT_EQ(headers.find("proxy-authorization"), std::string::npos) << requests[i].path << ":\n"
                                                                          << headers;
        EXPECT_EQ(requests[i].headers.find("Ym9iOmh1bnRlcjI"), std::string::npos) << requests[i].path;
    }

    // A plain-HTTP request goes to the proxy itself, which takes the credentials.
    testing::PlainHttpServer plain;
    testing::ScopedEnv plain_setting("http_proxy", "http://bob:hunter2@" + proxy.address());
    HttpRequest request;
    request.url = plain.url("/plain");
    request.transport = Transport::HttpOrHttps;
    auto answered = http_get(request, {}, {});
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(answered.value().status, 200);
    EXPECT_EQ(plain.connections(), 1);
}

TEST(Proxy, AQuestionForProxyCredentialsFromBeyondTheTunnelFailsAtOnce) {
    testing::Tinyproxy proxy("bob hunter2");
    testing::ScopedEnv setting("https_proxy", "http://bob:hunter2@" + proxy.address());
    const std::string url = loopback().url("/proxy-auth");
    const std::string question =
        "the server beyond the proxy's tunnel asked for proxy credentials: 407 Proxy Authentication Required";
    const std::function<std::string()> requests[] = {
        [&] { return get(url).error(); },
        [&] { return check(url).error(); },
        [&] {
            UpdateRecord record;
            record.download_url = url;
            return download_update_bytes(record, {}).error();
        },
    };
    int tunnels = 0;
    for (const auto& request : requests) {
        const size_t before = loopback().requests().size();
        std::string error;
        const std::string written = standard_error_of([&] { error = request(); });
        EXPECT_EQ(error, question);
        // The far end is asked once; the proxy twice, and its own question answered.
        EXPECT_EQ(loopback().requests().size(), before + 1);
        EXPECT_EQ(proxy.tunnels_asked(), tunnels += 2);
        EXPECT_EQ(written, "");
    }
}

}  // namespace
}  // namespace brindal::updater
