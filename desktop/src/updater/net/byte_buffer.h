// A growing byte buffer for a large body. It grows with realloc, which moves
// a large block's pages instead of copying them, so growing never holds the
// old and the new block at once. Move-only; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brindal::updater {

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::string_view bytes);
    ~ByteBuffer();

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Room for `capacity` bytes in all; never shrinks.
    void reserve(size_t capacity);
    // Appends, growing at least twofold when it must, but never to more
    // than `ceiling` bytes of room unless the bytes themselves need it.
    void append(std::string_view bytes, size_t ceiling = SIZE_MAX);
    // Gives back the room past the bytes.
    void shrink_to_fit();

    std::string_view view() const { return {m_data, m_size}; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }

private:
    void resize_storage(size_t capacity);

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace brindal::updater
