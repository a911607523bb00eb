#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QCoreApplication>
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

    // The application object of targets whose code needs Qt's event loop or
    // threads; made once, for the life of the process.
    inline void startApplication(const char *name)
    {
        static int argc = 1;
        static QByteArray programName {name};
        static char *argv[] = {programName.data(), nullptr};
        static QCoreApplication app {argc, argv};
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
