/*
 * A fixed-length version number held as an array of ints, with parsing, printing and ordering.
 * Text comes in through fromString, which falls back to a caller-supplied default on malformed
 * input, and goes out through toString. Trailing parts missing from the text are stored as zeros,
 * so versions written with different lengths still compare part by part. A default-constructed
 * version is all zeros and fails isValid, so it can stand for "no version".
 */
#pragma once

#include <algorithm>
#include <array>
#include <concepts>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "istringable.h"

namespace Utils
{
    // A dotted version of N integer parts, the first Mandatory of which are
    // always written; trailing zero parts beyond them are left out.
    template <int N, int Mandatory = N>
    class Version final : public IStringable
    {
        static_assert((N > 0) && (Mandatory > 0) && (Mandatory <= N), "invalid version layout");

    public:
        constexpr Version() = default;
        constexpr Version(const Version &other) = default;
        constexpr Version &operator=(const Version &other) = default;
        constexpr ~Version() override = default;

        // Exactly N arguments are required, so a shorter list does not compile instead of being
        // padded with zeros. The cast lets through types that brace initialization would refuse to
        // narrow.
        template <std::convertible_to<int> ... Parts>
            requires (sizeof...(Parts) == static_cast<std::size_t>(N))
        constexpr Version(const Parts ... parts)
            : m_parts {{static_cast<int>(parts) ...}}
        {
        }

        constexpr int operator[](const int index) const
        {
            // The index must lie between 0 and N - 1; std::array does not check it here.
            return m_parts[static_cast<std::size_t>(index)];
        }

        // No part negative and not all of them zero.
        constexpr bool isValid() const
        {
            return std::none_of(m_parts.cbegin(), m_parts.cend(), [](const int part) { return part < 0; })
                && std::any_of(m_parts.cbegin(), m_parts.cend(), [](const int part) { return part != 0; });
        }

        QString toString() const override
        {
            int lastNonZero = -1;
            for (int i = 0; i < N; ++i)
            {
                if (m_parts[static_cast<std::size_t>(i)] != 0)
                    lastNonZero = i;
            }
            // With N = 4 and Mandatory = 3, the parts 4, 5, 0, 0 give max(3, 2) = 3 and print as
            // "4.5.0", while 4, 5, 0, 2 give 4 and print in full.
            const int count = std::max(Mandatory, (lastNonZero + 1));

            QString result = QString::number(m_parts[0]);
            for (int i = 1; i < count; ++i)
                result += u'.' + QString::number(m_parts[static_cast<std::size_t>(i)]);
            return result;
        }

        static Version fromString(const QStringView string, const Version &defaultVersion = {})
        {
            // Empty parts are kept so that "4..5" or a trailing dot leaves an empty piece, which
            // toInt rejects below.
            const QList<QStringView> pieces = string.split(u'.', Qt::KeepEmptyParts);
            if ((pieces.size() < Mandatory) || (pieces.size() > N))
                return defaultVersion;

            Version version;
            for (qsizetype i = 0; i < pieces.size(); ++i)
            {
                bool ok = false;
                const int part = pieces[i].toInt(&ok, 10);
                if (!ok)
                    return defaultVersion;
                version.m_parts[static_cast<std::size_t>(i)] = part;
            }
            return version;
        }

        friend constexpr bool operator==(const Version &left, const Version &right)
        {
            return left.m_parts == right.m_parts;
        }

        friend constexpr bool operator!=(const Version &left, const Version &right)
        {
            return !(left == right);
        }

        friend constexpr bool operator<(const Version &left, const Version &right)
        {
            // The first differing part decides, as a number: 4.5.10 is greater than 4.5.9.
            return std::lexicographical_compare(left.m_parts.cbegin(), left.m_parts.cend()
                , right.m_parts.cbegin(), right.m_parts.cend());
        }

        friend constexpr bool operator>(const Version &left, const Version &right) { return (right < left); }
        friend constexpr bool operator<=(const Version &left, const Version &right) { return !(right < left); }
        friend constexpr bool operator>=(const Version &left, const Version &right) { return !(left < right); }

    private:
        std::array<int, static_cast<std::size_t>(N)> m_parts {};
    };
}
