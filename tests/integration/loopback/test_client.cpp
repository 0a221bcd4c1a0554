/*
 * Blocking IPv4 TCP helpers for tests that act as a client of a server on 127.0.0.1. send_request
 * chains connect_to, send_bytes, an optional write shutdown and read_until_closed, then closes
 * normally. reset_and_close ends a connection with a reset instead. Each connected socket gets a
 * 30-second receive timeout.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace brindal::loopback::testing {

int open_client_socket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool connect_socket(int fd, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves the descriptor open for the caller to close, as connect_to does.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    // A stuck server fails the test instead of hanging it.
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return true;
}

int connect_to(uint16_t port) {
    int fd = open_client_socket();
    if (fd < 0) return -1;
    if (!connect_socket(fd, port)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void reset_and_close(int fd) {
    // Linger enabled with zero seconds makes close drop unsent data and send a reset.
    linger abort_on_close{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(fd);
}

std::string fixture_response(std::string_view name) {
    std::ifstream file(std::string(BRINDAL_TEST_FIXTURES_DIR) + "/loopback/" + std::string(name),
                       std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void send_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // An interrupted send is retried; any other error, or a zero-byte send, stops silently and
        // leaves the rest unsent.
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

std::string read_until_closed(int fd) {
    std::string received;
    char buffer[4096];
    while (true) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // Returns what arrived so far on an orderly close, a reset or the receive timeout.
        if (got <= 0) return received;
        received.append(buffer, static_cast<size_t>(got));
    }
}

std::string send_request(uint16_t port, std::string_view request, bool half_close) {
    int fd = connect_to(port);
    if (fd < 0) return "(refused)";
    send_bytes(fd, request);
    if (half_close) ::shutdown(fd, SHUT_WR);
    std::string answer = read_until_closed(fd);
    ::close(fd);
    return answer;
}

size_t open_descriptor_count() {
    size_t count = 0;
    // The iterator's own open directory descriptor is counted too.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace brindal::loopback::testing
