#include "loopback/callback_server.h"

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
                return Accepted::Failed;
            }
            connection = fd;
            return Accepted::Connection;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Accepted::Empty;
        // Running short of descriptors or memory for a moment is no reason
        // to give up a sign-in that is still waiting: poll again later.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) return Accepted::Empty;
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

void serve_sign_in_callback(int listener_fd, HandOver hand_over, std::chrono::milliseconds wait,
                            StopSignal stop) {
    auto start = std::chrono::steady_clock::now();
    std::optional<SignInReply> reply;
    while (std::chrono::steady_clock::now() - start <= wait && !(stop && stop->load())) {
        int connection = -1;
        Accepted accepted = accept_connection(listener_fd, connection);
        if (accepted == Accepted::Empty) {
            std::this_thread::sleep_for(kAcceptPause);
            continue;
        }
        if (accepted == Accepted::Connection && !is_own_user(connection)) {
            ::close(connection);
            continue;
        }
        if (accepted == Accepted::Connection) reply = serve_connection(connection);
        break;
    }
    hand_over(std::move(reply));
    ::close(listener_fd);
}

}  // namespace brindal::loopback
