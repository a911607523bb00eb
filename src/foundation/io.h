#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include "expected.h"
#include "path.h"

namespace Utils::FileSystem
{
    // Output iterator of bytes that collects them and writes them to the
    // device one buffer at a time. Copies share the buffer; the last copy to
    // go away writes what is left.
    class BufferedFileWriter
    {
    public:
        using iterator_category = std::output_iterator_tag;
        using value_type = void;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = void;

        BufferedFileWriter(QFileDevice &device, int bufferCapacity);

        BufferedFileWriter &operator=(char byte);
        BufferedFileWriter &operator*() { return *this; }
        BufferedFileWriter &operator++() { return *this; }
        BufferedFileWriter &operator++(int) { return *this; }

    private:
        class Buffer;
        std::shared_ptr<Buffer> m_buffer;
    };

    // Both write through a save file: the target is replaced only once the
    // whole content is on disk, and a failure leaves the old file intact.
    // Non-empty `permissions` are set before any byte is written (use
    // owner-only permissions for files that hold secrets).
    nonstd::expected<void, QString> writeWholeFile(const Path &path, const QByteArray &data
        , QFileDevice::Permissions permissions = {});
    nonstd::expected<void, QString> writeWholeFile(const Path &path, const lt::entry &data
        , QFileDevice::Permissions permissions = {});
}
