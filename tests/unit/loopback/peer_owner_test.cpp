#include "loopback/peer_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

using namespace brindal::loopback;

namespace {

// Zero-filled storage viewed as sockaddr_in; the EXPECT flags a mistyped address literal in a case
// without stopping the test.
sockaddr_storage v4(const char* address, uint16_t port) {
    sockaddr_storage storage{};
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET, address, &in.sin_addr), 1);
    return storage;
}

sockaddr_storage v6(const char* address, uint16_t port) {
    sockaddr_storage storage{};
    auto& in = reinterpret_cast<sockaddr_in6&>(storage);
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET6, address, &in.sin6_addr), 1);
    return storage;
}

// A listener on 127.0.0.1:41000 (uid 0), the peer's socket 127.0.0.1:50000
// -> 127.0.0.1:41000 (uid 65534) and the accepted end the other way round
// (uid 0).
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:A028 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 3240 1\n"
    "   1: 0100007F:C350 0100007F:A028 01 00000000:00000000 00:00000000 00000000 65534        0 3241 1\n"
    "   2: 0100007F:A028 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 3242 1\n";

// Holds only the client end of the connection, so looking up the server side in this table finds
// nothing.
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:C350 00000000000000000000000001000000:A028 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 77 1\n";

// Tests socket_owner_in_table, which reads text laid out like the kernel's /proc/net/tcp and tcp6
// tables and returns the uid column of the row matching a socket's local and remote endpoints. v4
// and v6 build the sockaddr_storage values for each lookup. Endpoints are matched in order, so
// swapping local and remote finds the other end of the connection and its owner.
TEST(PeerOwner, FindsTheSocketOfAnEndpointPairInTheKernelsTable) {
    struct Case {
        std::string_view table;
        sockaddr_storage local, remote;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        {kTcp, v4("127.0.0.1", 50000), v4("127.0.0.1", 41000), 65534},
        {kTcp, v4("127.0.0.1", 41000), v4("127.0.0.1", 50000), 0},
        // Another port, another address, or the listener's wildcard remote end.
        {kTcp, v4("127.0.0.1", 50001), v4("127.0.0.1", 41000), std::nullopt},
        {kTcp, v4("127.0.0.2", 50000), v4("127.0.0.1", 41000), std::nullopt},
        {kTcp, v4("127.0.0.1", 41000), v4("0.0.0.0", 0), 0},
        {kTcp6, v6("::1", 50000), v6("::1", 41000), 1000},
        {kTcp6, v6("::1", 41000), v6("::1", 50000), std::nullopt},
        {"", v4("127.0.0.1", 50000), v4("127.0.0.1", 41000), std::nullopt},
        // A cut line or a uid that is not a number gives nothing.
        {"   1: 0100007F:C350 0100007F:A028 01 00000000:00000000", v4("127.0.0.1", 50000),
         v4("127.0.0.1", 41000), std::nullopt},
        {"   1: 0100007F:C350 0100007F:A028 01 00000000:00000000 00:00000000 00000000 -1 0 1 1",
         v4("127.0.0.1", 50000), v4("127.0.0.1", 41000), std::nullopt},
        // Closed by its process: in time-wait, or orphaned on its way out.
        {"   1: 0100007F:C350 0100007F:A028 06 00000000:00000000 03:00001748 00000000     0        0 0 3",
         v4("127.0.0.1", 50000), v4("127.0.0.1", 41000), std::nullopt},
        {"   1: 0100007F:C350 0100007F:A028 05 00000000:00000000 00:00000000 00000000 65534        0 0 1",
         v4("127.0.0.1", 50000), v4("127.0.0.1", 41000), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(socket_owner_in_table(c.table, c.local, c.remote), c.owner) << c.table;
    }
}

}  // namespace
