/*
 * Defines Error, a single message, and Result, which holds either a value or an Error in a
 * two-alternative variant whose index tells which is present. Accessors assert the matching state,
 * so calling value() on an error or error() on a value is caught only in debug builds.
 * Result<void> keeps a flag beside an Error instead of a variant. The TRY and CO_TRY macros are
 * GNU statement expressions that unwrap a Result: they return or co_return its Error from the
 * enclosing function, and otherwise yield the released value.
 */
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace reeltwine {

// A failure that carries exactly one human-readable message.
struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// A value or an Error. Move-friendly, never throws on access misuse in release builds.
template <class T>
class [[nodiscard]] Result {
public:
    using ValueType = T;

    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    // Lets any type convertible to T become a successful Result, such as a string literal for
    // Result<std::string>; excluding Error and Result keeps errors and copies off this path.
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Result>)
    Result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}

    bool has_value() const { return m_state.index() == 0; }
    bool is_error() const { return m_state.index() == 1; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(m_state); }
    T const& value() const& { assert(has_value()); return std::get<0>(m_state); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(m_state)); }
    // Moves the value out, leaving a moved-from T behind, so it is meant to be called once.
    T release_value() { return std::move(value()); }

    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }

    Error& error() & { assert(is_error()); return std::get<1>(m_state); }
    Error const& error() const& { assert(is_error()); return std::get<1>(m_state); }
    Error&& error() && { assert(is_error()); return std::get<1>(std::move(m_state)); }
    Error release_error() { return std::move(error()); }

private:
    // Index 0 is the value and index 1 the Error; has_value and is_error read only that index.
    std::variant<T, Error> m_state;
};

// A successful Result<void> is the default-constructed one; only the Error constructor sets
// m_failed.
template <>
class [[nodiscard]] Result<void> {
public:
    using ValueType = void;

    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    bool is_error() const { return m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    void release_value() const { assert(has_value()); }

    Error& error() & { assert(is_error()); return m_error; }
    Error const& error() const& { assert(is_error()); return m_error; }
    Error release_error() { return std::move(m_error); }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace reeltwine

// Early return of an error; yields the value otherwise. Keep co_await out of the
// argument in coroutines (GCC 12): evaluate into a local first, then CO_TRY it.
#define TRY(expression)                                        \
    ({                                                         \
        auto _try_result = (expression);                       \
        if (_try_result.is_error())                            \
            return ::reeltwine::Error{_try_result.release_error()}; \
        _try_result.release_value();                           \
    })

// Same as TRY but with co_return, for coroutines whose return type accepts an Error.
#define CO_TRY(expression)                                        \
    ({                                                            \
        auto _try_result = (expression);                          \
        if (_try_result.is_error())                               \
            co_return ::reeltwine::Error{_try_result.release_error()}; \
        _try_result.release_value();                              \
    })
