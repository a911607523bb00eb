#pragma once

#include <QByteArray>

namespace Utils::Compression
{
    // Downloads are unpacked whole in memory: past this many bytes of
    // output, unpacking fails instead of eating the memory.
    inline const qint64 DEFAULT_UNPACK_LIMIT = 64 * 1024 * 1024;

    // `ok` is cleared first and set only on success; empty input fails.
    QByteArray gzipPack(const QByteArray &data, int level = -1, bool *ok = nullptr);
    // Accepts gzip and zlib streams; fails once the output would exceed maxSize.
    QByteArray gzipUnpack(const QByteArray &data, bool *ok = nullptr, qint64 maxSize = DEFAULT_UNPACK_LIMIT);
}
