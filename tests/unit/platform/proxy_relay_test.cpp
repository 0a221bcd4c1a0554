/*
 * Tests relayed_request_head, which rewrites a proxy request head so the relay's credentials
 * replace any the engine sent, and which reports through its out parameter whether the request
 * opens a tunnel.
 */
#include "platform/web_context/proxy_relay.h"

#include <gtest/gtest.h>

namespace brindal::platform {
namespace {

TEST(ProxyRelay, TheRelaysCredentialsReplaceTheEnginesOnATunnel) {
    bool tunnel = false;
    // The engine's header goes even with a lowercase name, a space before the colon and a folded
    // continuation line; the relay's header is added last.
    EXPECT_EQ(
        "CONNECT brindal.ai:443 HTTP/1.1\r\nHost: brindal.ai:443\r\nProxy-Connection: keep-alive\r\n"
        "User-Agent: x\r\nProxy-Authorization: Basic Ym9iOnB3\r\n\r\n",
        relayed_request_head(
            "CONNECT brindal.ai:443 HTTP/1.1\r\nHost: brindal.ai:443\r\n"
            "proxy-authorization : Basic c3RvbGVu\r\n\tfolded\r\nProxy-Connection: keep-alive\r\n"
            "User-Agent: x\r\n\r\n",
            "Basic Ym9iOnB3", tunnel));
    EXPECT_TRUE(tunnel);
}

TEST(ProxyRelay, APlainRequestEndsItsConnectionSoThatEachRequestIsRelayed) {
    bool tunnel = true;
    // Keep-alive headers are dropped and Connection: close follows the credentials; the flag is
    // cleared although it started true.
    EXPECT_EQ(
        "GET http://example.org/ HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n"
        "Proxy-Authorization: Basic Ym9iOnB3\r\nConnection: close\r\n\r\n",
        relayed_request_head(
            "GET http://example.org/ HTTP/1.1\r\nHost: example.org\r\nConnection: keep-alive\r\n"
            "Keep-Alive: 300\r\nProxy-Connection: keep-alive\r\nAccept: */*\r\n\r\n",
            "Basic Ym9iOnB3", tunnel));
    EXPECT_FALSE(tunnel);
}

}  // namespace
}  // namespace brindal::platform
