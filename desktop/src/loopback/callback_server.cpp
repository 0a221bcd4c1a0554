#include "loopback/callback_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

#include "base/text.h"
#include "loopback/limited_reader.h"
#include "loopback/peer_owner.h"
#include "loopback/result_page.h"

namespace brindal::loopback {

namespace {

enum class Accepted { Connection, Empty, Failed };

// accept4 without inheriting the listener's non-blocking mode; interruptions
// are retried at once.
Accepted accept_connection(int listener_fd, int& connection) {
    while (true) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listener_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) {
                ::close(fd);
                return Accepted::Empty;
            }
            connection = fd;
            return Accepted::Connection;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Accepted::Empty;
        // Short of descriptors or memory, or a connection that went before
        // it was taken: none of them ends the listener.
        return Accepted::Failed;
    }
}

// Failures are ignored: the connection is then served without time-outs.
void set_timeouts(int fd) {
    timeval timeout{};
    timeout.tv_sec = kConnectionTimeout.count();
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Stops silently at an error or a send of nothing: the peer may be gone.
void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

// Reads the rest of the request head without looking at it.
void drain_header_lines(LimitedReader& reader) {
    std::string line;
    while (true) {
        line.clear();
        auto read = reader.read_line(line);
        if (!read || read.value() == 0) return;
        if (text::trim_unicode_white_space(line).empty()) return;
    }
}

// The address the browser is sent to can be read by every process on the
// machine, so a connection of another user is never served. One whose owner
// cannot be told is not served either.
bool is_own_user(int fd) {
    auto owner = peer_socket_owner(fd);
    return owner && owner.value() == ::geteuid();
}

std::optional<SignInReply> serve_connection(int fd) {
    const auto head_deadline = std::chrono::steady_clock::now() + kRequestHeadTimeout;
    set_timeouts(fd);
    LimitedReader reader(fd, kRequestByteLimit, kConnectionTimeout, head_deadline);

    std::optional<SignInReply> reply;
    std::string request_line;
    auto read = reader.read_line(request_line);
    if (read && text::is_valid_utf8(request_line)) reply = parse_callback_request(request_line);

    drain_header_lines(reader);

    send_all(fd, callback_response(reply ? CallbackOutcome::SignedIn : CallbackOutcome::NotCompleted));
    (void)::shutdown(fd, SHUT_WR);
    ::close(fd);
    return reply;
}

}  // namespace

CallbackListener::~CallbackListener() {
    ::close(m_socket.fd);
}

void CallbackListener::serve(const HandOver& hand_over) {
    while (!m_stopped.load()) {
        pollfd waiting{m_socket.fd, POLLIN, 0};
        if (::poll(&waiting, 1, -1) < 0 && errno != EINTR) std::this_thread::sleep_for(kAcceptPause);
        if (m_stopped.load()) break;
        int connection = -1;
        switch (accept_connection(m_socket.fd, connection)) {
            case Accepted::Connection:
                break;
            case Accepted::Empty:
                continue;
            case Accepted::Failed:
                // A connection the queue could not hand over may be there
                // still: look again a little later rather than at once.
                std::this_thread::sleep_for(kAcceptPause);
                continue;
        }
        auto accepted_at = std::chrono::steady_clock::now();
        if (!is_own_user(connection)) {
            ::close(connection);
            continue;
        }
        hand_over(serve_connection(connection), accepted_at);
    }
}

void CallbackListener::stop() {
    m_stopped.store(true);
    // Wakes the poll: a listening socket shut down for reading reports a hang-up.
    (void)::shutdown(m_socket.fd, SHUT_RD);
}

}  // namespace brindal::loopback
