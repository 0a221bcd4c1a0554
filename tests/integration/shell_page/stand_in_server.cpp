/*
 * Runs a small HTTP server on loopback for the tests. The constructor binds a kernel-chosen port
 * without listening, so connections are refused until listen() is called. A background accept
 * thread polls the socket once listening and starts one thread per connection; each reads the
 * request head, records it, and answers with a fixed HTML page, or in Hang mode waits until
 * answer_held changes a generation counter or the destructor sets m_stopping. m_mutex guards the
 * mode, flags, recorded requests and thread list, and m_changed wakes held connections.
 */
#include "stand_in_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace brindal::testing {

namespace {

// The tests wait for this title to know the page arrived.
constexpr std::string_view kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Service</title></head>"
    "<body><p>The service</p></body></html>";

// Header names are lower-cased both when parsed and in header(), which makes lookups
// case-insensitive.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Strips leading spaces and tabs and trailing spaces, tabs and CR; an all-blank value gives an
// empty string.
std::string trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(start, end - start + 1));
}

// "GET /next?a=1 HTTP/1.1" yields method "GET" and target "/next?a=1". Header lines are read until
// the first empty line, and a repeated name keeps its last value.
StandInServer::Request parse_head(const std::string& head) {
    StandInServer::Request request;
    request.time = std::chrono::steady_clock::now();
    size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    size_t first = line.find(' ');
    size_t second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    size_t pos = line_end + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        std::string field = head.substr(pos, end - pos);
        size_t colon = field.find(':');
        if (colon != std::string::npos)
            request.headers[lower(field.substr(0, colon))] = trimmed(field.substr(colon + 1));
        pos = end + 2;
    }
    return request;
}

// Loops over partial sends and stops quietly on error; MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE.
void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        data.remove_prefix(static_cast<size_t>(sent));
    }
}

}  // namespace

std::string StandInServer::Request::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

StandInServer::StandInServer() {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port field stays zero, so the kernel picks a free port and getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound but not listening: a connection attempt is refused.
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the stand-in could not take a port");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

// The flag is set under the lock before notifying, so held connections wake and close. The
// acceptor is joined first so no thread is added to m_threads while they are joined.
StandInServer::~StandInServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_acceptor.join();
    for (auto& thread : m_threads) thread.join();
    ::close(m_socket);
}

std::string StandInServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// A second call does nothing; the backlog is 16.
void StandInServer::listen() {
    std::lock_guard lock(m_mutex);
    if (m_listening) return;
    if (::listen(m_socket, 16) != 0) throw std::runtime_error("the stand-in could not listen");
    m_listening = true;
}

void StandInServer::set_mode(Mode mode) {
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

// Each held connection remembered the generation it arrived under, so one increment releases all
// held at this moment; later arrivals are held again.
void StandInServer::answer_held() {
    {
        std::lock_guard lock(m_mutex);
        ++m_answer_generation;
    }
    m_changed.notify_all();
}

std::vector<StandInServer::Request> StandInServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Sleeps 20 ms slices before listen() and polls with a 50 ms timeout after, so m_stopping is seen
// within that time.
void StandInServer::accept_loop() {
    for (;;) {
        bool listening;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            listening = m_listening;
        }
        if (!listening) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

// The five-second receive timeout bounds a silent client; a connection that closes or times out
// before the blank line is dropped unrecorded.
void StandInServer::serve(int fd) {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(fd);
            return;
        }
        head.append(buffer, static_cast<size_t>(got));
    }
    std::unique_lock lock(m_mutex);
    // Recorded before any hold, so the tests count a request while its answer is still held.
    m_requests.push_back(parse_head(head));
    if (m_mode == Mode::Hang) {
        uint64_t generation = m_answer_generation;
        m_changed.wait(lock, [&] { return m_stopping || m_answer_generation != generation; });
        if (m_stopping) {
            lock.unlock();
            ::close(fd);
            return;
        }
    }
    // The lock is released before sending so other connections are not blocked by this write.
    lock.unlock();
    send_all(fd,
             "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
             "Connection: close\r\nContent-Length: " +
                 std::to_string(kPage.size()) + "\r\n\r\n" + std::string(kPage));
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace brindal::testing
