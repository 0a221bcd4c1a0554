// A buffered line reader over a connected socket that hands out a bounded
// number of bytes in all, within a bounded time. Only the thread that serves
// the connection.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

#include "base/result.h"

namespace brindal::loopback {

class LimitedReader {
public:
    static constexpr size_t kBufferSize = 8192;

    using Clock = std::chrono::steady_clock;

    // Reads `fd` (not owned) and reports end of stream once `limit` bytes
    // have been received. Each receive waits at most `receive_timeout`, and
    // none waits past `deadline`: reaching it is a time-out.
    LimitedReader(int fd, size_t limit, std::chrono::milliseconds receive_timeout, Clock::time_point deadline)
        : m_fd(fd), m_unreceived(limit), m_receive_timeout(receive_timeout), m_deadline(deadline) {}

    // Appends the bytes up to and including the next line feed, or up to end
    // of stream. Gives the number of bytes appended (0 only at end of stream)
    // or the error of a failed receive; a receive time-out is an error.
    Result<size_t> read_line(std::string& line);

private:
    // Refills an empty buffer; false at end of stream.
    Result<bool> fill();
    // Sets the socket's receive time-out to what is left of both bounds.
    Result<void> limit_next_receive();

    int m_fd;
    size_t m_unreceived;
    std::chrono::milliseconds m_receive_timeout;
    Clock::time_point m_deadline;
    std::chrono::microseconds m_timeout_set{-1};
    std::array<char, kBufferSize> m_buffer{};
    size_t m_begin = 0;
    size_t m_end = 0;
};

}  // namespace brindal::loopback
