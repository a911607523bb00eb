/*
 * Packs and unpacks gzip data in memory with zlib. Both directions push the input through a fixed
 * buffer and append what each round produced to the result. The success flag is raised only after
 * the stream has reached its end, so an empty result with the flag down means failure.
 */
#include "compression.h"

#include <algorithm>
#include <memory>

#include <zlib.h>

namespace
{
    void setFlag(bool *flag, const bool value)
    {
        if (flag)
            *flag = value;
    }

    Bytef *inputBytes(const QByteArray &data)
    {
        // zlib never writes through next_in.
        return reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    }
}

QByteArray Utils::Compression::gzipPack(const QByteArray &data, const int level, bool *ok)
{
    setFlag(ok, false);
    if (data.isEmpty())
        return {};

    const uInt bufferSize = 128 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);

    z_stream strm {};
    strm.next_in = inputBytes(data);
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = reinterpret_cast<Bytef *>(buffer.get());
    strm.avail_out = bufferSize;

    // Window bits 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&strm, level, Z_DEFLATED, (15 + 16), 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};

    QByteArray output;
    // deflateBound estimates the largest packed size, so reserving it spares reallocations while
    // the rounds are appended.
    output.reserve(static_cast<qsizetype>(deflateBound(&strm, static_cast<uLong>(data.size()))));

    // Appends what the last round wrote, which is the buffer size minus the space left, then
    // offers zlib the whole buffer again.
    const auto takeOutput = [&]()
    {
        output.append(buffer.get(), static_cast<qsizetype>(bufferSize - strm.avail_out));
        strm.next_out = reinterpret_cast<Bytef *>(buffer.get());
        strm.avail_out = bufferSize;
    };

    while (strm.avail_in > 0)
    {
        // There is input left and an empty buffer here, so deflate can make progress and any other
        // result is a real error. Each exit after a successful init must call deflateEnd, or
        // zlib's internal state leaks.
        if (deflate(&strm, Z_NO_FLUSH) != Z_OK)
        {
            deflateEnd(&strm);
            return {};
        }
        takeOutput();
    }

    int result = Z_OK;
    // Z_FINISH returns Z_OK while output is still waiting for buffer space. Only Z_STREAM_END says
    // that the trailer is written, so the loop empties the buffer and asks again until then.
    while (result != Z_STREAM_END)
    {
        result = deflate(&strm, Z_FINISH);
        if ((result != Z_OK) && (result != Z_STREAM_END))
        {
            deflateEnd(&strm);
            return {};
        }
        takeOutput();
    }

    deflateEnd(&strm);
    setFlag(ok, true);
    return output;
}

QByteArray Utils::Compression::gzipUnpack(const QByteArray &data, bool *ok, const qint64 maxSize)
{
    setFlag(ok, false);
    if (data.isEmpty())
        return {};

    const uInt bufferSize = 1024 * 1024;
    // inflate writes before anything is read back, so no need to clear it
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);

    z_stream strm {};
    strm.next_in = inputBytes(data);
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = reinterpret_cast<Bytef *>(buffer.get());
    strm.avail_out = bufferSize;

    // Window bits 15 + 32: detect a gzip or a zlib header.
    if (inflateInit2(&strm, (15 + 32)) != Z_OK)
        return {};

    QByteArray output;
    // Reserves three times the input, but not more than the limit: with a limit of 64 MiB, 10 MiB
    // of input reserves 30 MiB and 30 MiB reserves 64.
    output.reserve(static_cast<qsizetype>(std::min<qint64>((3 * static_cast<qint64>(data.size())), maxSize)));

    while (true)
    {
        // A truncated stream also fails here: once the input is used up and nothing more can be
        // produced, inflate returns Z_BUF_ERROR.
        const int result = inflate(&strm, Z_NO_FLUSH);
        if ((result != Z_OK) && (result != Z_STREAM_END))
        {
            inflateEnd(&strm);
            return {};
        }

        const auto produced = static_cast<qint64>(bufferSize - strm.avail_out);
        // Checked before appending, so the output does not grow past the limit even briefly. With
        // a limit of 64 MiB, exactly 64 MiB passes and one byte more fails.
        if ((output.size() + produced) > maxSize)
        {
            inflateEnd(&strm);
            return {};
        }
        output.append(buffer.get(), static_cast<qsizetype>(produced));

        if (result == Z_STREAM_END)
            break;

        strm.next_out = reinterpret_cast<Bytef *>(buffer.get());
        strm.avail_out = bufferSize;
    }

    inflateEnd(&strm);
    setFlag(ok, true);
    return output;
}
