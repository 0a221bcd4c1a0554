/*
 * Keeps a password's bytes in a malloc block that is wiped with explicit_bzero before it is freed:
 * on clear, on destruction, on move-assignment over old contents, and when growth moves the bytes
 * to a new block. A move hands the block over and leaves the source empty.
 */
#include "updater/install/secret_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace brindal::updater {

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old secret is wiped and freed before the other's block is taken, so assigning over
        // it leaves no copy behind.
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void SecretBytes::append(std::string_view bytes) {
    if (bytes.empty()) return;
    // Growth at least doubles: with capacity 8 and size 6, appending 5 bytes asks for max(16, 11)
    // = 16.
    if (m_size + bytes.size() > m_capacity) reserve(std::max(m_capacity * 2, m_size + bytes.size()));
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
}

void SecretBytes::clear() {
    if (m_data) {
        // explicit_bzero is used because a plain memset right before free may be dropped as a dead
        // store.
        explicit_bzero(m_data, m_capacity);
        std::free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

// realloc could leave a copy behind in the block it gives up, so growth
// copies by hand and zeroes the old block first.
void SecretBytes::reserve(size_t capacity) {
    auto* grown = static_cast<char*>(std::malloc(capacity));
    // On failure the old block, size and capacity stay as they were.
    if (!grown) throw std::bad_alloc();
    if (m_data) {
        std::memcpy(grown, m_data, m_size);
        explicit_bzero(m_data, m_capacity);
        std::free(m_data);
    }
    m_data = grown;
    m_capacity = capacity;
}

}  // namespace brindal::updater
