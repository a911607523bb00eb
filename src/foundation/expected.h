/*
 * Lets a function return its failure as a value instead of throwing. A producer returns either a
 * plain value or the result of make_unexpected, and both convert implicitly to expected. The
 * caller tests the result before reading the value or the error. Results without a value use the
 * specialization for void at the end.
 */
#pragma once

// The value-or-error result: either a value or an error (a QString for
// every producer in this program). A small stand-in for the library type
// of the same name, with the parts of its interface that we use.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace nonstd
{
    // Wraps an error so that it cannot be mistaken for a value, even when both have the same type.
    template <typename E>
    class unexpected
    {
    public:
        explicit unexpected(const E &error) : m_error(error) {}
        explicit unexpected(E &&error) : m_error(std::move(error)) {}

        const E &error() const & { return m_error; }
        E &error() & { return m_error; }
        E &&error() && { return std::move(m_error); }

    private:
        E m_error;
    };

    // The decay drops references and const: passing a QString variable deduces QString &, yet the
    // wrapper stores a QString of its own.
    template <typename E>
    unexpected<std::decay_t<E>> make_unexpected(E &&error)
    {
        return unexpected<std::decay_t<E>>(std::forward<E>(error));
    }

    template <typename T, typename E>
    class [[nodiscard]] expected
    {
    public:
        using value_type = T;
        using error_type = E;

        // A default-constructed result counts as success and holds a default value.
        expected() requires std::is_default_constructible_v<T> : m_data(std::in_place_index<0>) {}
        // The alternative is picked by index, not by type, so that T and E may be the same type.
        expected(const T &value) : m_data(std::in_place_index<0>, value) {}
        expected(T &&value) : m_data(std::in_place_index<0>, std::move(value)) {}
        // G may differ from E as long as an E can be constructed from it.
        template <typename G>
        expected(const unexpected<G> &u) : m_data(std::in_place_index<1>, u.error()) {}
        template <typename G>
        expected(unexpected<G> &&u) : m_data(std::in_place_index<1>, std::move(u).error()) {}

        bool has_value() const noexcept { return m_data.index() == 0; }
        // Tells whether there is a value, not what it is: an expected<bool, E> holding false still
        // tests true. Read the value itself with the * operator.
        explicit operator bool() const noexcept { return has_value(); }

        // Reading the side that is not held is a caller's error. The assert catches it in debug
        // builds; without asserts, std::get throws std::bad_variant_access.
        T &value() & { assert(has_value()); return std::get<0>(m_data); }
        const T &value() const & { assert(has_value()); return std::get<0>(m_data); }
        T &&value() && { assert(has_value()); return std::get<0>(std::move(m_data)); }
        T &operator*() & { return value(); }
        const T &operator*() const & { return value(); }
        T &&operator*() && { return std::move(*this).value(); }
        T *operator->() { return &value(); }
        const T *operator->() const { return &value(); }

        template <typename U>
        T value_or(U &&fallback) const &
        {
            // Copies the stored value, which stays in place. The fallback is converted to T only
            // when there is an error.
            return has_value() ? std::get<0>(m_data) : static_cast<T>(std::forward<U>(fallback));
        }

        const E &error() const & { assert(!has_value()); return std::get<1>(m_data); }
        E &error() & { assert(!has_value()); return std::get<1>(m_data); }
        E &&error() && { assert(!has_value()); return std::get<1>(std::move(m_data)); }

    private:
        std::variant<T, E> m_data;
    };

    // There is no value to store, so a flag and an error are enough. The error member exists on
    // success too, which requires E to be default-constructible.
    template <typename E>
    class [[nodiscard]] expected<void, E>
    {
    public:
        using value_type = void;
        using error_type = E;

        expected() = default;
        template <typename G>
        expected(const unexpected<G> &u) : m_hasError(true), m_error(u.error()) {}
        template <typename G>
        expected(unexpected<G> &&u) : m_hasError(true), m_error(std::move(u).error()) {}

        bool has_value() const noexcept { return !m_hasError; }
        explicit operator bool() const noexcept { return has_value(); }
        void value() const { assert(has_value()); }

        const E &error() const & { assert(!has_value()); return m_error; }
        E &error() & { assert(!has_value()); return m_error; }

    private:
        bool m_hasError = false;
        E m_error {};
    };
}
