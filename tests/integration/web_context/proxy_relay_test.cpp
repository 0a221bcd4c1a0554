/*
 * Tests a ProxyRelay end to end over loopback. Each test starts a local Tinyproxy that demands
 * Basic authentication, a PlainHttpServer as the destination, and a relay pointed at the proxy. It
 * then writes raw HTTP bytes to the relay's port with `through` and checks the bytes that come
 * back. The tests cover CONNECT tunnels and absolute-URI requests reaching the server with the
 * relay's credentials, a large request body arriving whole, and a refused or unreachable proxy
 * ending the connection with no answer. The server's connection count and stored body, and the
 * proxy's own log, confirm what actually got past the relay.
 */
#include "platform/web_context/proxy_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/loopback_https.h"

namespace brindal::platform {
namespace {

namespace testing = updater::testing;

uint16_t port_of(const std::string& uri) {
    return static_cast<uint16_t>(std::stoi(uri.substr(uri.rfind(':') + 1)));
}

// Sends `request` to the relay, then `then` once an answer head has come,
// and returns all that came back before the relay closed the connection.
std::string through(const ProxyRelay& relay, const std::string& request, const std::string& then = "") {
    // Both timeouts are 20 seconds, so a relay that neither answers nor closes makes read fail
    // instead of hanging the test, and the check on n below reports it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_of(relay.uri()));
    // The relay listens on loopback, so only the port is taken from its URI and the host part is
    // ignored.
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(static_cast<ssize_t>(request.size()), write(fd, request.data(), request.size()));
    std::string received;
    // With no follow-up to send, the flag starts true and the loop only collects.
    bool sent_then = then.empty();
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<size_t>(n));
        // The follow-up goes out once, as soon as the collected bytes hold a blank line ending a
        // response head; for a CONNECT that head is the tunnel's 200 answer, after which the inner
        // request travels through the tunnel.
        if (!sent_then && received.find("\r\n\r\n") != std::string::npos) {
            sent_then = true;
            EXPECT_EQ(static_cast<ssize_t>(then.size()), write(fd, then.data(), then.size()));
        }
    }
    // A clean close reads as 0; -1 here means the receive timeout ran out while the connection
    // stayed open.
    EXPECT_EQ(0, n) << "the relay left the connection open";
    close(fd);
    return received;
}

// Starts a relay that logs in to `proxy` on loopback with the given password; a start error is
// recorded as a test failure.
std::unique_ptr<ProxyRelay> relay_to(const testing::Tinyproxy& proxy, const std::string& password) {
    auto relay =
        ProxyRelay::start({"http", "127.0.0.1", static_cast<uint16_t>(proxy.port()), "bob", password});
    EXPECT_TRUE(relay.ok());
    return std::move(relay).value();
}

// The proxy accepts only one password and the relay holds that one, so every successful answer
// shows the relay's credentials reached the proxy.
TEST(ProxyRelay, TunnelsAndPlainRequestsReachTheServerWithTheRelaysCredentials) {
    testing::Tinyproxy proxy("bob hunter2");
    testing::PlainHttpServer server;
    auto relay = relay_to(proxy, "hunter2");
    const std::string target = server.url("").substr(std::string("http://").size());

    // The engine's own (wrong) credentials give way to the relay's.
    const std::string tunnel = through(*relay,
                                       "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                                           "\r\nProxy-Authorization: Basic Ym9iOndyb25n\r\n\r\n",
                                       "GET /inside HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    // The 200 line comes from the proxy, the trailing "ok" from the server through the tunnel, and
    // the proxy's log shows exactly one CONNECT.
    EXPECT_TRUE(tunnel.starts_with("HTTP/1.0 200 Connection established\r\n")) << tunnel;
    EXPECT_TRUE(tunnel.ends_with("\r\n\r\nok")) << tunnel;
    EXPECT_EQ(1, proxy.tunnels_asked());

    // A plain request names the absolute URI. Keep-alive is asked for, yet `through` returns only
    // once the relay closes, so the relay must end the exchange after one answer.
    const std::string plain = through(*relay, "GET " + server.url("/plain") + " HTTP/1.1\r\nHost: " + target +
                                                  "\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_TRUE(plain.starts_with("HTTP/1.")) << plain;
    EXPECT_NE(std::string::npos, plain.find(" 200 ")) << plain;
    EXPECT_TRUE(plain.ends_with("ok")) << plain;
    // One connection came from the tunnel and one from the plain request.
    EXPECT_EQ(2, server.connections());
}

// Far more than comes with the head in one read: the rest must flow while
// the relay waits for the answer.
TEST(ProxyRelay, APlainRequestsLargeBodyReachesTheServerWholeAndItsAnswerComesBack) {
    testing::Tinyproxy proxy("bob hunter2");
    testing::PlainHttpServer server;
    auto relay = relay_to(proxy, "hunter2");
    const std::string target = server.url("").substr(std::string("http://").size());
    // One mebibyte of a repeating 23-letter pattern, so a lost, repeated or reordered piece
    // changes the bytes compared below.
    std::string body(1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);

    const std::string answer =
        through(*relay, "POST " + server.url("/upload") + " HTTP/1.1\r\nHost: " + target +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(std::string::npos, answer.find(" 200 ")) << answer;
    EXPECT_TRUE(answer.ends_with("ok")) << answer;
    // The server keeps the body it read up to Content-Length; equal size and equal bytes show
    // nothing was lost or added on the way.
    const std::string received = server.last_body();
    EXPECT_EQ(body.size(), received.size());
    EXPECT_TRUE(received == body);
}

// In both cases the client must see the connection close with no bytes at all, and nothing may
// reach the server.
TEST(ProxyRelay, ARefusalOrAnUnreachableProxyEndsTheConnectionWithoutAnAnswer) {
    testing::Tinyproxy proxy("bob hunter2");
    testing::PlainHttpServer server;
    const std::string target = server.url("").substr(std::string("http://").size());
    const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";

    // The proxy rejects this password, so the relay's upstream CONNECT is refused.
    auto refused = relay_to(proxy, "wrong");
    EXPECT_EQ("", through(*refused, request));

    // Nothing listens on this port, yet start still succeeds, so the failure can only show when a
    // connection is relayed.
    auto unreachable =
        ProxyRelay::start({"http", "127.0.0.1", static_cast<uint16_t>(testing::closed_port()), "bob", "x"});
    ASSERT_TRUE(unreachable.ok());
    EXPECT_EQ("", through(*unreachable.value(), request));
    // Zero connections shows that neither failing relay reached the target in any other way.
    EXPECT_EQ(0, server.connections());
}

}  // namespace
}  // namespace brindal::platform
