/*
 * Turns a Response into the bytes sent to the client. headOf() first lets compressContent() settle
 * the final content, then adds length and date and writes the status line and headers;
 * toByteArray() appends the content to that. The order matters, since the length must describe the
 * content after compression.
 */
#include "httpserialization.h"

#include <QDateTime>
#include <QLocale>

#include "foundation/compression.h"

// The C locale keeps day and month names English on any system, as HTTP demands.
QString Http::httpDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
        + QStringLiteral(" GMT");
}

void Http::compressContent(Response &response)
{
    if (response.headers.value(HEADER_CONTENT_ENCODING) != QLatin1String("gzip"))
        return;

    // Taken out first, so that every early return below leaves plain content that is not labelled
    // as gzip.
    response.headers.remove(HEADER_CONTENT_ENCODING);

    if (response.content.size() <= 1024)
        return;

    const QString contentType = response.headers.value(HEADER_CONTENT_TYPE);
    // These image formats are compressed already and would hardly shrink.
    if ((contentType == CONTENT_TYPE_GIF) || (contentType == CONTENT_TYPE_PNG))
        return;

    bool ok = false;
    const QByteArray compressed = Utils::Compression::gzipPack(response.content, 6, &ok);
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
    QByteArray buf = headOf(response);
    if (includeContent)
        buf.append(response.content);
    return buf;
}

QByteArray Http::headOf(Response &response)
{
    compressContent(response);

    // Set even when the caller leaves the content out, as for a reply to HEAD.
    response.headers.insert(HEADER_CONTENT_LENGTH, QString::number(response.content.size()));
    response.headers.insert(HEADER_DATE, httpDate());

    QByteArray buf;
    buf.reserve(1024);

    buf.append("HTTP/1.1 ");
    buf.append(QByteArray::number(response.statusCode));
    buf.append(' ');
    buf.append(response.statusText.toLatin1());
    buf.append("\r\n");

    const auto breaksLine = [](const QString &text)
    {
        return text.contains(u'\r') || text.contains(u'\n');
    };
    // A header with a line break in its name or value is left out entirely; the others are still
    // sent.
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
    {
        // A line break in a header would let its source write further headers.
        if (breaksLine(it.key()) || breaksLine(it.value()))
            continue;
        buf.append(it.key().toLatin1());
        buf.append(": ");
        buf.append(it.value().toLatin1());
        buf.append("\r\n");
    }

    buf.append("\r\n");
    return buf;
}
