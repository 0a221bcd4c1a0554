// A byte buffer for a password: never copied, and zeroed before its memory
// is given back, growth included. One thread at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace brindal::updater {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes) { append(bytes); }
    ~SecretBytes() { clear(); }

    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    void append(std::string_view bytes);
    void push_back(char byte) { append(std::string_view(&byte, 1)); }
    // Zeroes and frees the storage.
    void clear();

    std::string_view view() const { return {m_data, m_size}; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    void reserve(size_t capacity);

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace brindal::updater
