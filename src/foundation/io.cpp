/*
 * Writes a byte array or a bencoded libtorrent entry through QSaveFile. Both overloads open with
 * openSaveFile and end in finishSaveFile, which commits only if everything was written. The entry
 * passes byte by byte through BufferedFileWriter, which does not report errors, so its overload
 * compares lengths afterwards.
 */
#include "io.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <QSaveFile>

class Utils::FileSystem::BufferedFileWriter::Buffer
{
public:
    Buffer(QFileDevice &device, const int capacity)
        : m_device {device}
        , m_capacity {capacity}
    {
        m_bytes.reserve(capacity);
    }

    // Runs when the last copy of the writer goes away, so the device must still exist and be open
    // then.
    ~Buffer()
    {
        flush();
    }

    void append(const char byte)
    {
        m_bytes.append(byte);
        if (m_bytes.size() >= m_capacity)
            flush();
    }

private:
    void flush()
    {
        // Once the device failed, the caller sees it in the size check.
        if (m_device.error() == QFileDevice::NoError)
            m_device.write(m_bytes);
        m_bytes.clear();
    }

    QFileDevice &m_device;
    const int m_capacity;
    QByteArray m_bytes;
};

Utils::FileSystem::BufferedFileWriter::BufferedFileWriter(QFileDevice &device, const int bufferCapacity)
    : m_buffer {std::make_shared<Buffer>(device, bufferCapacity)}
{
}

Utils::FileSystem::BufferedFileWriter &Utils::FileSystem::BufferedFileWriter::operator=(const char byte)
{
    m_buffer->append(byte);
    return *this;
}

namespace
{
    nonstd::expected<void, QString> openSaveFile(QSaveFile &file, const QFileDevice::Permissions permissions)
    {
        if (!file.open(QIODevice::WriteOnly))
            return nonstd::make_unexpected(file.errorString());
        // Empty permissions leave the defaults of QSaveFile in place.
        if ((permissions != QFileDevice::Permissions()) && !file.setPermissions(permissions))
            return nonstd::make_unexpected(file.errorString());
        return {};
    }

    nonstd::expected<void, QString> finishSaveFile(QSaveFile &file, const bool allWritten)
    {
        // The order matters: commit replaces the target, so it comes last. Without a commit
        // QSaveFile drops its temporary file.
        if (!allWritten || !file.flush() || !file.commit())
            return nonstd::make_unexpected(file.errorString());
        return {};
    }
}

nonstd::expected<void, QString> Utils::FileSystem::writeWholeFile(const Path &path, const QByteArray &data
    , const QFileDevice::Permissions permissions)
{
    QSaveFile file {path.data()};
    if (const auto opened = openSaveFile(file, permissions); !opened)
        return opened;

    const bool allWritten = (file.write(data) == data.size());
    return finishSaveFile(file, allWritten);
}

nonstd::expected<void, QString> Utils::FileSystem::writeWholeFile(const Path &path, const lt::entry &data
    , const QFileDevice::Permissions permissions)
{
    QSaveFile file {path.data()};
    if (const auto opened = openSaveFile(file, permissions); !opened)
        return opened;

    // The inner scope ends the writer before the size is read. Of 5000 bytes, 4096 are written
    // when the buffer fills and the last 904 only by its destructor; inside the scope file.size()
    // would miss them.
    qint64 bytesEncoded = 0;
    {
        const int bufferSize = 4096;
        BufferedFileWriter out {file, bufferSize};
        bytesEncoded = lt::bencode(out, data);
    }
    const bool allWritten = (bytesEncoded == file.size());
    return finishSaveFile(file, allWritten);
}
