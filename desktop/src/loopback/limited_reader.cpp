/*
 * Reads a socket line by line through a fixed buffer while holding to a total byte budget and a
 * deadline. read_line() drains the buffer and calls fill() whenever it is empty. fill() stops
 * receiving once the budget is spent. Before each recv, it has limit_next_receive() set the
 * socket's receive time-out to the smaller of the per-receive bound and the time left.
 */
#include "loopback/limited_reader.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/text.h"

namespace brindal::loopback {

Result<void> LimitedReader::limit_next_receive() {
    using std::chrono::microseconds;
    auto left = std::chrono::duration_cast<microseconds>(m_deadline - Clock::now());
    if (left <= microseconds::zero()) return text::os_error(ETIMEDOUT);
    // With 3.2 s left and a 5 s bound this gives 3,200,000 µs, set below as 3 s and 200,000 µs.
    // Because left is positive here, the value is never zero, which the socket would take as no
    // time-out.
    microseconds timeout = std::min(left, std::chrono::duration_cast<microseconds>(m_receive_timeout));
    // Setting it again to the same value would change nothing.
    if (timeout == m_timeout_set) return success();
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
    value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
    // A failure leaves the time-out that was set before.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0) m_timeout_set = timeout;
    return success();
}

Result<bool> LimitedReader::fill() {
    if (m_unreceived == 0) return false;
    while (true) {
        auto limited = limit_next_receive();
        if (!limited) return std::move(limited).take_error();
        // Asking for no more than the bytes still allowed keeps the total at or under the limit.
        // Once that count reaches zero, fill() reports end of stream.
        ssize_t got = ::recv(m_fd, m_buffer.data(), std::min(m_buffer.size(), m_unreceived), 0);
        if (got > 0) {
            m_begin = 0;
            m_end = static_cast<size_t>(got);
            m_unreceived -= m_end;
            return true;
        }
        if (got == 0) return false;
        // A receive that times out fails with EAGAIN or EWOULDBLOCK and is returned as that error.
        if (errno != EINTR) return text::os_error(errno);
    }
}

Result<size_t> LimitedReader::read_line(std::string& line) {
    size_t appended = 0;
    while (true) {
        if (m_begin == m_end) {
            auto filled = fill();
            if (!filled) return std::move(filled).take_error();
            if (!filled.value()) return appended;
        }
        std::string_view available(m_buffer.data() + m_begin, m_end - m_begin);
        size_t line_feed = available.find('\n');
        size_t take = line_feed == std::string_view::npos ? available.size() : line_feed + 1;
        line.append(available.substr(0, take));
        m_begin += take;
        appended += take;
        if (line_feed != std::string_view::npos) return appended;
    }
}

}  // namespace brindal::loopback
