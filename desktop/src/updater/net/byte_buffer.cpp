/*
 * Holds bytes in one malloc block that realloc grows, doubling from 64 KiB but held under a
 * caller's ceiling, and that the destructor frees. Moves hand the block over and leave the source
 * empty. shrink_to_fit trims the room to the bytes once filling is done.
 */
#include "updater/net/byte_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace brindal::updater {

namespace {

// The least room the first growth takes, unless the ceiling is lower or the bytes need more.
constexpr size_t kFirstCapacity = 64 * 1024;

}  // namespace

ByteBuffer::ByteBuffer(std::string_view bytes) {
    append(bytes, bytes.size());
}

ByteBuffer::~ByteBuffer() {
    std::free(m_data);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void ByteBuffer::reserve(size_t capacity) {
    if (capacity > m_capacity) resize_storage(capacity);
}

void ByteBuffer::append(std::string_view bytes, size_t ceiling) {
    if (bytes.empty()) return;
    // Checks that m_size + bytes.size() cannot wrap before it is computed.
    if (bytes.size() > SIZE_MAX - m_size) throw std::bad_alloc();
    const size_t needed = m_size + bytes.size();
    if (needed > m_capacity) {
        const size_t doubled = m_capacity > SIZE_MAX / 2 ? SIZE_MAX : m_capacity * 2;
        // Example: an empty buffer with ceiling 10000 gets 3000 bytes; doubled is 0, raised to
        // 65536, cut to 10000 by the ceiling, and max with 3000 needed gives 10000.
        resize_storage(std::max(needed, std::min(std::max(doubled, kFirstCapacity), ceiling)));
    }
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size = needed;
}

void ByteBuffer::shrink_to_fit() {
    if (m_capacity == m_size) return;
    // An empty buffer frees its block outright and returns to null storage, rather than calling
    // realloc with size 0.
    if (m_size == 0) {
        std::free(std::exchange(m_data, nullptr));
        m_capacity = 0;
        return;
    }
    resize_storage(m_size);
}

void ByteBuffer::resize_storage(size_t capacity) {
    auto* moved = static_cast<char*>(std::realloc(m_data, capacity));
    // A failed realloc leaves the old block in place, so the buffer keeps its bytes and capacity.
    if (!moved) throw std::bad_alloc();
    m_data = moved;
    m_capacity = capacity;
}

}  // namespace brindal::updater
