// A buffered line reader over a connected socket that hands out a bounded
// number of bytes in all. Only the thread that serves the connection.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "base/result.h"

namespace brindal::loopback {

class LimitedReader {
public:
    static constexpr size_t kBufferSize = 8192;

    // Reads `fd` (not owned) and reports end of stream once `limit` bytes
    // have been received.
    LimitedReader(int fd, size_t limit) : m_fd(fd), m_unreceived(limit) {}

    // Appends the bytes up to and including the next line feed, or up to end
    // of stream. Gives the number of bytes appended (0 only at end of stream)
    // or the error of a failed receive; a receive time-out is an error.
    Result<size_t> read_line(std::string& line);

private:
    // Refills an empty buffer; false at end of stream.
    Result<bool> fill();

    int m_fd;
    size_t m_unreceived;
    std::array<char, kBufferSize> m_buffer{};
    size_t m_begin = 0;
    size_t m_end = 0;
};

}  // namespace brindal::loopback
