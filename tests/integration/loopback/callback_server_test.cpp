#include "loopback/callback_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback/listener_socket.h"
#include "loopback/peer_owner.h"
#include "test_client.h"

using namespace brindal::loopback;
using namespace brindal::loopback::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSignedInResponse = fixture_response("signed-in.http");
const std::string kFailureResponse = fixture_response("not-completed.http");

// A CallbackListener served on a thread of its own, recording its hand-overs.
class ServedListener {
public:
    ServedListener() {
        auto opened = open_listener();
        EXPECT_TRUE(opened.ok());
        m_listener = std::make_unique<CallbackListener>(opened.value());
        m_thread = std::thread([this] {
            m_listener->serve([this](std::optional<SignInReply> reply, Clock::time_point accepted_at) {
                std::lock_guard lock(m_mutex);
                m_hand_overs.push_back(std::move(reply));
                m_accepted_at.push_back(accepted_at);
                m_changed.notify_all();
            });
        });
    }
    ~ServedListener() {
        m_listener->stop();
        m_thread.join();
    }

    uint16_t port() const { return m_listener->port(); }
    // The first `count` hand-overs, once there are that many.
    std::vector<std::optional<SignInReply>> hand_overs(size_t count) {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_changed.wait_for(lock, 60s, [&] { return m_hand_overs.size() >= count; }));
        return {m_hand_overs.begin(), m_hand_overs.begin() + std::min(count, m_hand_overs.size())};
    }
    size_t hand_over_count() {
        std::lock_guard lock(m_mutex);
        return m_hand_overs.size();
    }
    Clock::time_point accepted_at(size_t index) {
        std::lock_guard lock(m_mutex);
        return m_accepted_at.at(index);
    }

private:
    std::unique_ptr<CallbackListener> m_listener;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<SignInReply>> m_hand_overs;
    std::vector<Clock::time_point> m_accepted_at;
    std::thread m_thread;
};

struct ExchangeCase {
    std::string_view request;
    std::optional<SignInReply> reply;
};

TEST(CallbackServer, AnswersEachRequestWithThePageOfItsOutcomeAndHandsItOverOnce) {
    const ExchangeCase cases[] = {
        {"GET /callback?token=tok%2Fen&state=st HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n",
         SignInReply{"tok/en", "st"}},
        {"GET /callback?state=st&token=tok\r\n\r\n", SignInReply{"tok", "st"}},
        {"POST /callback?token=tok&state=st HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", std::nullopt},
        {"GET /callback HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /callback?token=tok HTTP/1.1\r\n\r\n", std::nullopt},
        {"hello there\r\n\r\n", std::nullopt},
        {std::string_view("\x00\x01\xFE\xFF\x80\r\n\r\n", 9), std::nullopt},
        {"GET /callback?token=\xFF&state=st HTTP/1.1\r\n\r\n", std::nullopt},
    };
    // One listener serves them all, one after another.
    ServedListener listener;
    size_t served = 0;
    for (const auto& c : cases) {
        std::string answer = send_request(listener.port(), c.request);
        EXPECT_EQ(answer, c.reply ? kSignedInResponse : kFailureResponse) << c.request;
        EXPECT_EQ(answer.size(), c.reply ? 1394u : 1406u);
        auto hand_overs = listener.hand_overs(++served);
        ASSERT_EQ(hand_overs.size(), served);
        EXPECT_EQ(hand_overs.back(), c.reply) << c.request;
    }
    EXPECT_EQ(listener.hand_over_count(), served);
}

TEST(CallbackServer, ParsesARequestLineEndedByAHalfClose) {
    ServedListener listener;
    EXPECT_EQ(send_request(listener.port(), "GET /callback?token=t&state=s HTTP/1.1", true),
              kSignedInResponse);
    EXPECT_EQ(listener.hand_overs(1), (std::vector<std::optional<SignInReply>>{SignInReply{"t", "s"}}));
}

TEST(CallbackServer, AnswersASilentConnectionAfterTheReadAndDrainTimeouts) {
    ServedListener listener;
    int fd = connect_to(listener.port());
    ASSERT_GE(fd, 0);
    auto connected = Clock::now();
    std::string answer = read_until_closed(fd);
    auto waited = Clock::now() - connected;
    ::close(fd);
    EXPECT_EQ(answer, kFailureResponse);
    // The client's own 30 s receive time-out guards against a hang.
    EXPECT_GE(waited, 9500ms);
    EXPECT_EQ(listener.hand_overs(1), std::vector<std::optional<SignInReply>>{std::nullopt});
    // The time of the accept, not of the hand-over: a slow request must not
    // make a callback in time count as late.
    EXPECT_LT(listener.accepted_at(0), connected + 5s);
}

TEST(CallbackServer, ServesAClientThatPausesUnderTheReadTimeoutBetweenBytes) {
    ServedListener listener;
    int fd = connect_to(listener.port());
    ASSERT_GE(fd, 0);
    send_bytes(fd, "GET /callback?token=t&sta");
    // Two pauses of most of a read time-out still end within the head's time.
    for (std::string_view piece : {"te=s\r", "\n\r"}) {
        std::this_thread::sleep_for(4s);
        send_bytes(fd, piece);
    }
    send_bytes(fd, "\n");
    EXPECT_EQ(read_until_closed(fd), kSignedInResponse);
    ::close(fd);
    EXPECT_EQ(listener.hand_overs(1), (std::vector<std::optional<SignInReply>>{SignInReply{"t", "s"}}));
}

TEST(CallbackServer, CutsARequestHeadThatTrickles) {
    // Sent at once, then a byte a second: every read stays under its
    // time-out, for ever. A request line cut short gives no reply.
    const std::pair<std::string_view, std::optional<SignInReply>> cases[] = {
        {"GET /callback?token=t&state=s HTTP/1.1\r\nX-Slow: ", SignInReply{"t", "s"}},
        {"GET /callback?token=t&state=s", std::nullopt},
    };
    for (const auto& [at_once, reply] : cases) {
        ServedListener listener;
        int fd = connect_to(listener.port());
        ASSERT_GE(fd, 0);
        send_bytes(fd, at_once);
        std::atomic<bool> closed = false;
        std::thread trickle([&] {
            for (int i = 0; i < 60 && !closed; ++i) {
                std::this_thread::sleep_for(1s);
                send_bytes(fd, "x");
            }
        });
        auto connected = Clock::now();
        std::string answer = read_until_closed(fd);
        auto held = Clock::now() - connected;
        closed = true;
        trickle.join();
        ::close(fd);
        EXPECT_EQ(answer, reply ? kSignedInResponse : kFailureResponse) << at_once;
        EXPECT_GE(held, kRequestHeadTimeout - 500ms);
        EXPECT_LT(held, 45s) << "the trickle was not cut";
        EXPECT_EQ(listener.hand_overs(1), std::vector<std::optional<SignInReply>>{reply}) << at_once;
    }
}

// The child becomes user and group 65534 with no supplementary groups, as
// setpriv --reuid=65534 --regid=65534 --clear-groups makes it, and sends a
// whole callback. Its exit status: 0 when it connected and got no answer,
// or when it closed its end at once without waiting for one.
pid_t call_back_as_another_user(uint16_t port, bool close_at_once = false) {
    pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(3);
    int fd = connect_to(port);
    if (fd < 0) ::_exit(4);
    send_bytes(fd, "GET /callback?token=ATTACKER&state=s HTTP/1.1\r\n\r\n");
    if (close_at_once) {
        ::close(fd);
        ::_exit(0);
    }
    // No allocation after a fork of a process with threads.
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::recv(fd, &byte, 1, 0)) < 0 && errno == EINTR) {
    }
    ::_exit(got <= 0 ? 0 : 5);
}

int exit_status_of(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CallbackServer, ClosesAnotherUsersConnectionUnansweredAndGoesOnWaiting) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's process needs root";
    ServedListener listener;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(exit_status_of(call_back_as_another_user(listener.port())), 0);
    // A socket its process has closed already lingers in the kernel's
    // tables with no owner to tell (reported as user 0).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exit_status_of(call_back_as_another_user(listener.port(), true)), 0);
    EXPECT_EQ(send_request(listener.port(), "GET /callback?token=mine&state=s HTTP/1.1\r\n\r\n"),
              kSignedInResponse);
    EXPECT_EQ(listener.hand_overs(1), (std::vector<std::optional<SignInReply>>{SignInReply{"mine", "s"}}));
    EXPECT_EQ(listener.hand_over_count(), 1u);
}

// The fallback reads the kernel's table the way the kernel writes it. Both
// ends are held open, as an accepted connection's are: a socket still
// waiting to be accepted has no owner yet.
TEST(CallbackServer, TheKernelsSocketTableNamesThePeersOwner) {
    auto opened = open_listener();
    ASSERT_TRUE(opened.ok());
    int client = connect_to(opened.value().port);
    ASSERT_GE(client, 0);
    int accepted = -1;
    for (auto deadline = Clock::now() + 30s; accepted < 0 && Clock::now() < deadline;) {
        accepted = ::accept4(opened.value().fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(accepted, 0);
    sockaddr_storage local{}, remote{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &length), 0);
    length = sizeof remote;
    ASSERT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&remote), &length), 0);
    std::ifstream file("/proc/net/tcp");
    std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(socket_owner_in_table(table, remote, local), ::geteuid());
    EXPECT_EQ(socket_owner_in_table(table, local, remote), ::geteuid());
    EXPECT_EQ(peer_socket_owner(accepted).value_or(12345), ::geteuid());
    EXPECT_EQ(peer_socket_owner(client).value_or(12345), ::geteuid());
    ::close(accepted);
    ::close(client);
    ::close(opened.value().fd);
}

// The kernel's socket diagnostics refused, as a sandbox that filters
// netlink sockets refuses them.
void block_netlink_sockets() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(3);
    if (::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG) >= 0) ::_exit(4);
}

// An IPv6 socket reaching the IPv4 listener through ::ffff:127.0.0.1 is
// listed among the IPv6 sockets.
TEST(CallbackServer, TellsThePeersOwnerFromTheSocketTablesWithoutNetlink) {
    for (int family : {AF_INET, AF_INET6}) {
        auto opened = open_listener();
        ASSERT_TRUE(opened.ok());
        int client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        sockaddr_storage target{};
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(target);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(opened.value().port);
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(target);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(opened.value().port);
            ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &v6.sin6_addr), 1);
        }
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target),
                            family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)),
                  0);
        int accepted = -1;
        for (auto deadline = Clock::now() + 30s; accepted < 0 && Clock::now() < deadline;) {
            accepted = ::accept4(opened.value().fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(accepted, 0);

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            block_netlink_sockets();
            auto owner = peer_socket_owner(accepted);
            ::_exit(!owner ? 5 : owner.value() == ::geteuid() ? 0 : 6);
        }
        EXPECT_EQ(exit_status_of(child), 0) << (family == AF_INET ? "IPv4" : "IPv6");
        ::close(accepted);
        ::close(client);
        ::close(opened.value().fd);
    }
}

TEST(CallbackServer, ReadsNoMoreThanItsByteLimit) {
    const std::string prefix = "GET /callback?state=s&token=";
    const size_t room = kRequestByteLimit - prefix.size();
    // Enough "é" to run past the limit, starting so that the limit falls
    // inside one of them.
    std::string split_character(room % 2 == 0 ? "a" : "");
    while (split_character.size() < room + 100) split_character += "\xC3\xA9";

    const std::pair<std::string, std::optional<SignInReply>> cases[] = {
        {std::string(room + 900, 'a'), SignInReply{std::string(room, 'a'), "s"}},
        {split_character, std::nullopt},
    };
    for (const auto& [token, reply] : cases) {
        ServedListener listener;
        std::string answer = send_request(listener.port(), prefix + token + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(answer, reply ? kSignedInResponse : kFailureResponse);
        EXPECT_EQ(listener.hand_overs(1), std::vector<std::optional<SignInReply>>{reply});
    }
}

TEST(CallbackServer, ServesQueuedConnectionsOneAfterAnotherAndKeepsListening) {
    ServedListener listener;
    int first = connect_to(listener.port());
    int second = connect_to(listener.port());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    send_bytes(first, "GET /callback?token=t&state=s HTTP/1.1\r\n\r\n");
    send_bytes(second, "GET /callback?token=t2&state=s2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_until_closed(first), kSignedInResponse);
    EXPECT_EQ(read_until_closed(second), kSignedInResponse);
    ::close(first);
    ::close(second);
    EXPECT_EQ(listener.hand_overs(2),
              (std::vector<std::optional<SignInReply>>{SignInReply{"t", "s"}, SignInReply{"t2", "s2"}}));
    EXPECT_EQ(send_request(listener.port(), "GET /favicon.ico HTTP/1.1\r\n\r\n"), kFailureResponse);
}

// Exit status 0 when the child, as user 65534, could bind none of the ways
// to the port that would take the browser's connection.
pid_t bind_as_another_user(uint16_t port) {
    pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(3);
    for (in_addr_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
        for (int option : {0, SO_REUSEADDR, SO_REUSEPORT}) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            if (fd < 0 || (option != 0 && ::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on) != 0))
                ::_exit(4);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(port);
            target.sin_addr.s_addr = htonl(address);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) ::_exit(5);
            if (errno != EADDRINUSE) ::_exit(6);
            ::close(fd);
        }
    }
    ::_exit(0);
}

TEST(CallbackServer, NoOtherUserCanBindTheListenersPort) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's process needs root";
    ServedListener listener;
    EXPECT_EQ(exit_status_of(bind_as_another_user(listener.port())), 0);
    // Nor after a callback has been served.
    EXPECT_EQ(send_request(listener.port(), "GET /callback?token=t&state=s HTTP/1.1\r\n\r\n"),
              kSignedInResponse);
    listener.hand_overs(1);
    EXPECT_EQ(exit_status_of(bind_as_another_user(listener.port())), 0);
}

// A client that sends half a request and resets the connection makes the
// listener's answer meet a broken pipe. Served in a child process with the
// signal's default action, so the signal would end the child, not the test.
TEST(CallbackServer, APeerThatResetsTheConnectionRaisesNoSignal) {
    auto opened = open_listener();
    ASSERT_TRUE(opened.ok());
    const int listener_fd = opened.value().fd;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        bool replied = true;
        CallbackListener listener(opened.value());
        listener.serve([&](std::optional<SignInReply> reply, Clock::time_point) {
            replied = reply.has_value();
            listener.stop();
        });
        ::_exit(replied ? 1 : 0);
    }
    ::close(listener_fd);

    // A peer gone before the owner check is refused unserved, so the reset
    // is tried again, a little later each time, until one is served.
    int status = 0;
    auto deadline = Clock::now() + 60s;
    pid_t waited = 0;
    for (auto pause = 50ms; (waited = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline;
         pause = std::min(pause * 2, std::chrono::milliseconds(2000))) {
        int fd = connect_to(opened.value().port);
        ASSERT_GE(fd, 0);
        send_bytes(fd, "GET /callback?token=t&sta");
        std::this_thread::sleep_for(pause);
        reset_and_close(fd);
        std::this_thread::sleep_for(pause);
    }
    if (waited == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the listener did not end";
    }
    ASSERT_FALSE(WIFSIGNALED(status)) << "the listener died of signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reset connection gave a reply";
}

}  // namespace
