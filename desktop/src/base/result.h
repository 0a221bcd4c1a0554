// Errors as values. Any thread.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brindal {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) {
    return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    // Index 0 always holds the value and index 1 the error; ok() and every getter read the variant
    // by these fixed indexes.
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    // On an error result std::get throws std::bad_variant_access, so check ok() first; error() and
    // take_error() throw the same way on a success.
    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    // Copies the held value out, or hands back the fallback when this holds an error.
    T value_or(T fallback) const { return ok() ? std::get<0>(m_value) : std::move(fallback); }

    const std::string& error() const { return std::get<1>(m_value).message; }
    Error take_error() && { return std::get<1>(std::move(m_value)); }

private:
    std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    // An empty optional means success; error() and take_error() dereference it unchecked, so call
    // them only when ok() is false.
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error->message; }
    Error take_error() && { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

inline Result<void> success() {
    return {};
}

// The exception being handled as an error value, for a path that must not
// let one end the program. Call only inside a catch block.
inline Error current_exception_error() {
    try {
        // Rethrows the exception being handled so the handlers below can sort it; std::bad_alloc
        // must come before std::exception, which it derives from.
        throw;
    } catch (const std::bad_alloc&) {
        return make_error("out of memory");
    } catch (const std::exception& e) {
        return make_error(e.what());
    } catch (...) {
        return make_error("unknown error");
    }
}

}  // namespace brindal
