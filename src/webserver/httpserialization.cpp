#include "httpserialization.h"

#include <zlib.h>

#include <QDateTime>
#include <QLocale>

namespace
{
    // Stand-in until the shared gzip helper is available; same contract.
    QByteArray gzipBody(const QByteArray &data, const int level, bool *ok)
    {
        if (ok)
            *ok = false;

        z_stream strm {};
        // windowBits 15 + 16 asks zlib for the gzip wrapper
        if (deflateInit2(&strm, level, Z_DEFLATED, (15 + 16), 9, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};

        QByteArray output;
        output.resize(static_cast<qsizetype>(deflateBound(&strm, static_cast<uLong>(data.size()))));
        strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        strm.avail_in = static_cast<uInt>(data.size());
        strm.next_out = reinterpret_cast<Bytef *>(output.data());
        strm.avail_out = static_cast<uInt>(output.size());
        const int result = deflate(&strm, Z_FINISH);
        const auto written = static_cast<qsizetype>(strm.total_out);
        deflateEnd(&strm);
        if (result != Z_STREAM_END)
            return {};

        output.truncate(written);
        if (ok)
            *ok = true;
        return output;
    }
}

QString Http::httpDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
        + QStringLiteral(" GMT");
}

void Http::compressContent(Response &response)
{
    if (response.headers.value(HEADER_CONTENT_ENCODING) != QLatin1String("gzip"))
        return;

    response.headers.remove(HEADER_CONTENT_ENCODING);

    if (response.content.size() <= 1024)
        return;

    const QString contentType = response.headers.value(HEADER_CONTENT_TYPE);
    if ((contentType == CONTENT_TYPE_GIF) || (contentType == CONTENT_TYPE_PNG))
        return;

    bool ok = false;
    const QByteArray compressed = gzipBody(response.content, 6, &ok);
    if (!ok)
        return;

    // 24: the length of the "content-encoding: gzip\r\n" line
    if ((compressed.size() + 24) < response.content.size())
    {
        response.content = compressed;
        response.headers.insert(HEADER_CONTENT_ENCODING, QStringLiteral("gzip"));
    }
}

QByteArray Http::toByteArray(Response response)
{
    return toByteArray(std::move(response), true);
}

QByteArray Http::toByteArray(Response response, const bool includeContent)
{
    compressContent(response);

    response.headers.insert(HEADER_CONTENT_LENGTH, QString::number(response.content.size()));
    response.headers.insert(HEADER_DATE, httpDate());

    QByteArray buf;
    buf.reserve(response.content.size() + 1024);

    buf.append("HTTP/1.1 ");
    buf.append(QByteArray::number(response.statusCode));
    buf.append(' ');
    buf.append(response.statusText.toLatin1());
    buf.append("\r\n");

    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
    {
        buf.append(it.key().toLatin1());
        buf.append(": ");
        buf.append(it.value().toLatin1());
        buf.append("\r\n");
    }

    buf.append("\r\n");
    if (includeContent)
        buf.append(response.content);
    return buf;
}
