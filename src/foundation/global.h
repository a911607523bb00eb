#pragma once

// Small helpers that hide the differences between Qt 5.15 and Qt 6.

#include <cstddef>

#include <QtGlobal>
#include <QString>

#if QT_VERSION < QT_VERSION_CHECK(6, 2, 0)
inline QString operator""_qs(const char16_t *str, const std::size_t size)
{
    return QString(reinterpret_cast<const QChar *>(str), static_cast<int>(size));
}
#endif
