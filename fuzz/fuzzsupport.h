#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Aborts, so that libFuzzer keeps the input, when a parser breaks its own
// contract without tripping a sanitizer.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) \
        { \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)

namespace FuzzSupport
{
    // The parsers warn about every malformed input; printing those would
    // be most of the run time.
    inline void silenceMessages()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }

    // A real copy, like the buffers the program reads from sockets and files.
    inline QByteArray bytes(const uint8_t *data, const size_t size)
    {
        return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    }

    inline QString text(const uint8_t *data, const size_t size)
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    }
}
