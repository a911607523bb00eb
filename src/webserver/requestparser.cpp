/*
 * Parses one HTTP request from the start of a buffer. The head is located, split into lines and
 * checked strictly; then the content length decides whether the request is complete, and only the
 * body of a POST is taken apart, as a URL-encoded or multipart form. Parts of the body are handled
 * as views into the caller's buffer, which must stay unchanged until parse() returns. Results
 * collect in m_request, and the status tells the caller to wait, refuse or go on.
 */
#include "requestparser.h"

#include <optional>

#include <QDebug>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include "foundation/bytes.h"
#include "foundation/text.h"

using namespace Http;

namespace
{
    const QByteArray EOL = QByteArrayLiteral("\r\n");
    const QByteArray EOH = EOL + EOL;
    const qsizetype MAX_CONTENT_SIZE = 64 * 1024 * 1024;

    // Removes one pair of enclosing quotes. The length check keeps a lone quote character from
    // serving as both ends.
    QString unquoted(const QString &str)
    {
        if ((str.size() >= 2) && str.startsWith(u'"') && str.endsWith(u'"'))
            return str.mid(1, (str.size() - 2));
        return str;
    }

    // Returns a view when the suffix is there, so large payloads are not copied.
    QByteArray withoutSuffix(const QByteArray &data, const QByteArray &suffix)
    {
        if (data.endsWith(suffix))
            return Utils::Bytes::subView(data, 0, (data.size() - suffix.size()));
        return data;
    }

    // Plain decimal digits only: no sign, no blanks inside, no list.
    std::optional<qint64> contentLengthFromText(const QString &text)
    {
        // Eighteen digits stay below the limit of a signed 64-bit number, about 9.2 * 10^18, so
        // the conversion at the end cannot overflow.
        if (text.isEmpty() || (text.size() > 18))
            return std::nullopt;
        for (const QChar c : text)
        {
            if ((c < u'0') || (c > u'9'))
                return std::nullopt;
        }
        return text.toLongLong();
    }

    // Spelled out for ASCII, because QChar's own letter and digit tests also accept characters
    // from other scripts.
    bool isTokenChar(const QChar c)
    {
        static const QString specials = QStringLiteral("!#$%&'*+-.^_`|~");
        return ((c >= u'a') && (c <= u'z')) || ((c >= u'A') && (c <= u'Z'))
            || ((c >= u'0') && (c <= u'9')) || specials.contains(c);
    }

    // A name of token characters right before the colon, and a value
    // without CR, LF, NUL or other control characters but the tab.
    bool isStrictHeaderLine(const QString &line)
    {
        const qsizetype colon = line.indexOf(u':');
        // Covers both a missing colon (-1) and an empty name (0).
        if (colon <= 0)
            return false;
        for (qsizetype i = 0; i < colon; ++i)
        {
            if (!isTokenChar(line.at(i)))
                return false;
        }
        for (qsizetype i = colon + 1; i < line.size(); ++i)
        {
            const ushort c = line.at(i).unicode();
            if (((c < 0x20) && (c != u'\t')) || (c == 0x7f))
                return false;
        }
        return true;
    }

    // More lenient than isStrictHeaderLine(): blanks around the name are trimmed. Heads of
    // multipart parts go through this check alone, request heads through both.
    bool parseHeaderLine(const QString &line, HeaderMap &out)
    {
        const qsizetype i = line.indexOf(u':');
        if (i <= 0)
        {
            qWarning() << Q_FUNC_INFO << "invalid http header:" << Utils::Text::forLog(line);
            return false;
        }

        // Lower case, so that lookups with the HEADER_ constants match however the client spelled
        // the name.
        const QString name = line.left(i).trimmed().toLower();
        const QString value = line.mid(i + 1).trimmed();
        out.insert(name, value);
        return true;
    }
}

// A new parser for each call: nothing is left over from a previous request or an incomplete
// attempt.
RequestParser::ParseResult RequestParser::parse(const QByteArray &data)
{
    RequestParser parser;
    return parser.doParse(data);
}

RequestParser::ParseResult RequestParser::doParse(const QByteArray &data)
{
    // Without the end marker nothing is known yet, so the result carries an empty request.
    const qsizetype headerEnd = data.indexOf(EOH);
    if (headerEnd < 0)
        return {ParseStatus::Incomplete, {}, 0};

    // Latin-1 maps each byte to one character, so no byte is lost and the URL can be turned back
    // into its original bytes later.
    const QString header = QString::fromLatin1(data.constData(), headerEnd);
    bool hasTransferEncoding = false;
    if (!parseStartLineAndHeaders(header, &hasTransferEncoding))
    {
        qWarning() << Q_FUNC_INFO << "header parsing error";
        return {ParseStatus::BadRequest, {}, 0};
    }
    // Chunked bodies are not spoken here: guessing their end is how a
    // request hides behind another one.
    if (hasTransferEncoding)
    {
        qWarning() << Q_FUNC_INFO << "transfer-encoding is not supported";
        return {ParseStatus::NotImplemented, {}, 0};
    }

    const qsizetype headerLength = headerEnd + EOH.size();

    qint64 contentLength = 0;
    const auto contentLengthIter = m_request.headers.constFind(HEADER_CONTENT_LENGTH);
    // Without the header the body counts as empty, and the request ends with its head.
    if (contentLengthIter != m_request.headers.constEnd())
    {
        const std::optional<qint64> length = contentLengthFromText(contentLengthIter.value());
        if (!length)
        {
            qWarning() << Q_FUNC_INFO << "bad request: content-length invalid";
            return {ParseStatus::BadRequest, {}, 0};
        }
        // Checked before the comparison with the received size, so an excessive length is refused
        // at once and not waited for.
        if (*length > MAX_CONTENT_SIZE)
        {
            qWarning() << Q_FUNC_INFO << "bad request: message too long";
            return {ParseStatus::BadRequest, {}, 0};
        }
        contentLength = *length;
    }

    // Head and content length are passed on even though the body is missing: the caller uses them
    // to decide whether to accept it.
    if ((data.size() - headerLength) < contentLength)
        return {ParseStatus::Incomplete, m_request, 0, contentLength};

    // With a head of 200 bytes including its marker and a content length of 50, this is 250; the
    // caller removes that many bytes, and the next request starts there.
    const qint64 consumed = headerLength + contentLength;
    // Other methods, and bodies of GET and HEAD, are read whole and left
    // unparsed: a body never becomes the next request.
    if ((m_request.method != METHOD_POST) || (contentLength == 0))
        return {ParseStatus::Complete, m_request, consumed, contentLength};

    if (!parsePostMessage(Utils::Bytes::subView(data, headerLength, contentLength)))
    {
        qWarning() << Q_FUNC_INFO << "message body parsing error";
        return {ParseStatus::BadRequest, {}, 0};
    }

    return {ParseStatus::Complete, m_request, consumed, contentLength};
}

bool RequestParser::parseStartLineAndHeaders(const QString &data, bool *hasTransferEncoding)
{
    // Strict: no folded lines, no stray CR, LF or NUL, no blank before the
    // colon, one content length. A proxy in front may read such heads
    // differently, and that difference is what smuggling lives on.
    const QStringList pieces = data.split(QString::fromLatin1(EOL), Qt::SkipEmptyParts);
    // Empty pieces are skipped, so a single line break before the request line is tolerated. A
    // buffer that opens with the end marker leaves no piece at all and is refused.
    if (pieces.isEmpty())
        return false;

    if (!parseRequestLine(pieces.first()))
        return false;

    for (qsizetype i = 1; i < pieces.size(); ++i)
    {
        const QString &line = pieces.at(i);
        // A folded line starts with a blank, which is no token character, so it fails here like a
        // blank before the colon.
        if (!isStrictHeaderLine(line))
        {
            qWarning() << Q_FUNC_INFO << "invalid http header:" << Utils::Text::forLog(line);
            return false;
        }

        // A map of its own gives the normalized name and value for the checks below before
        // anything enters m_request.
        HeaderMap single;
        if (!parseHeaderLine(line, single))
            return false;
        const QString name = single.firstKey();
        const QString value = single.first();

        if (name == HEADER_TRANSFER_ENCODING)
            *hasTransferEncoding = true;
        // An exact repetition passes. Values are compared as text, so "5" and "05" conflict.
        if ((name == HEADER_CONTENT_LENGTH) && m_request.headers.contains(name)
            && (m_request.headers.value(name) != value))
        {
            qWarning() << Q_FUNC_INFO << "bad request: conflicting content-length";
            return false;
        }
        // Of other repeated headers, the last value replaces the earlier ones.
        m_request.headers.insert(name, value);
    }
    return true;
}

bool RequestParser::parseRequestLine(const QString &line)
{
    // "GET /a?b=1 HTTP/1.1" yields "GET", "/a?b=1" and "1.1". Lower-case methods, targets with
    // blanks and versions of more than one digit per side do not match.
    static const QRegularExpression re {QStringLiteral(R"(^([A-Z]+)\s+(\S+)\s+HTTP\/(\d\.\d)$)")};

    const QRegularExpressionMatch match = re.match(line);
    if (!match.hasMatch())
    {
        qWarning() << Q_FUNC_INFO << "invalid http header:" << Utils::Text::forLog(line);
        return false;
    }

    m_request.method = match.captured(1);

    const QByteArray url = match.captured(2).toLatin1();
    // Split before percent-decoding, so an escaped question mark (%3F) stays part of the path.
    const qsizetype sepPos = url.indexOf('?');
    const QByteArray pathComponent = (sepPos < 0) ? url : url.left(sepPos);
    m_request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(pathComponent));

    if (sepPos >= 0)
    {
        const QByteArray query = url.mid(sepPos + 1);
        for (const QByteArray &param : query.split('&'))
        {
            const qsizetype eqPos = param.indexOf('=');
            // Skips parameters without "=" and those with an empty name; "a=" is kept with an
            // empty value.
            if (eqPos <= 0)
                continue;

            QByteArray name = param.left(eqPos);
            QByteArray value = param.mid(eqPos + 1);
            // Plus signs are replaced before decoding, so an escaped one survives: "a%2Bb+c"
            // becomes "a+b c".
            name.replace('+', ' ');
            value.replace('+', ' ');
            m_request.query.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name))
                , QByteArray::fromPercentEncoding(value));
        }
    }

    m_request.version = match.captured(3);
    return true;
}

// Picks the form decoder by content type. Returning false makes parse() report a bad request, even
// though head and length were fine.
bool RequestParser::parsePostMessage(const QByteArray &data)
{
    const QString contentType = m_request.headers.value(HEADER_CONTENT_TYPE);
    const QString contentTypeLower = contentType.toLower();

    // A prefix match, so parameters such as a charset may follow the type.
    if (contentTypeLower.startsWith(CONTENT_TYPE_FORM_ENCODED))
    {
        QByteArray body = data;
        // QUrlQuery leaves plus signs alone, so they become blanks here, before it decodes any
        // %2B.
        body.replace('+', ' ');
        const QUrlQuery query {QString::fromUtf8(body)};
        for (const QPair<QString, QString> &item : query.queryItems(QUrl::FullyDecoded))
            m_request.posts.insert(item.first, item.second);
        return true;
    }

    if (contentTypeLower.startsWith(CONTENT_TYPE_FORM_DATA))
    {
        const QString boundaryKey = QStringLiteral("boundary=");
        // Searched in the header as sent and not in the lower-case copy, because boundaries are
        // case-sensitive.
        const qsizetype index = contentType.indexOf(boundaryKey);
        if (index < 0)
        {
            qWarning() << Q_FUNC_INFO << "Could not find boundary in multipart/form-data header!";
            return false;
        }

        const QByteArray boundary = unquoted(contentType.mid(index + boundaryKey.size())).toLatin1();
        if (boundary.isEmpty())
        {
            qWarning() << Q_FUNC_INFO << "boundary delimiter field empty!";
            return false;
        }

        QList<QByteArray> parts = Utils::Bytes::splitViews(data, (QByteArrayLiteral("--") + boundary + EOL), Qt::SkipEmptyParts);
        if (parts.isEmpty())
        {
            qWarning() << Q_FUNC_INFO << "multipart empty";
            return false;
        }

        // With boundary X, the split at "--X" plus line break leaves the closing "--X--" line at
        // the end of the last part. It is cut off here so that it does not end up in the payload.
        const QByteArray endDelimiter = QByteArrayLiteral("--") + boundary + QByteArrayLiteral("--") + EOL;
        parts.last() = withoutSuffix(parts.last(), endDelimiter);

        for (const QByteArray &part : parts)
        {
            // One malformed part rejects the whole request, including parts already stored.
            if (!parseFormData(part))
                return false;
        }
        return true;
    }

    // A POST body of any other type, or with no type at all, is refused.
    qWarning() << Q_FUNC_INFO << "unknown content type:" << contentType;
    return false;
}

// Reads one multipart section: its headers, a blank line, then the payload. The section becomes a
// file or a form field depending on which names its disposition line carries.
bool RequestParser::parseFormData(const QByteArray &data)
{
    const qsizetype eohPos = data.indexOf(EOH);
    if (eohPos < 0)
    {
        qWarning() << Q_FUNC_INFO << "multipart/form-data format error";
        return false;
    }

    const QString headers = QString::fromLatin1(data.constData(), eohPos);
    // The line break before the next boundary belongs to the delimiter. Exactly one is removed, so
    // a payload that itself ends in a line break keeps it.
    const QByteArray payload = withoutSuffix(Utils::Bytes::subView(data, (eohPos + EOH.size())), EOL);

    HeaderMap headersMap;
    for (const QString &line : headers.split(QString::fromLatin1(EOL), Qt::SkipEmptyParts))
    {
        if (line.trimmed().startsWith(HEADER_CONTENT_DISPOSITION, Qt::CaseInsensitive))
        {
            // For form-data; name="doc"; filename="a.txt" the first piece has no "=" and is
            // skipped; the others store doc under "name" and a.txt under "filename", in the same
            // map as the part's ordinary headers.
            for (const QString &directive : line.split(u';', Qt::SkipEmptyParts))
            {
                const qsizetype eqPos = directive.indexOf(u'=');
                if (eqPos < 0)
                    continue;

                const QString name = directive.left(eqPos).trimmed().toLower();
                const QString value = unquoted(directive.mid(eqPos + 1).trimmed());
                headersMap.insert(name, value);
            }
        }
        else if (!parseHeaderLine(line, headersMap))
        {
            return false;
        }
    }

    if (headersMap.isEmpty())
    {
        qWarning() << Q_FUNC_INFO << "multipart/form-data header error";
        return false;
    }

    const QString filenameKey = QStringLiteral("filename");
    const QString nameKey = QStringLiteral("name");
    // Tested before the name, because a file part usually carries both.
    if (headersMap.contains(filenameKey))
    {
        // copy: the payload is a view into the connection's buffer
        m_request.files.append({headersMap.value(filenameKey), headersMap.value(HEADER_CONTENT_TYPE)
            , QByteArray(payload.constData(), payload.size())});
    }
    else if (headersMap.contains(nameKey))
    {
        // Field values are taken as UTF-8; a later field of the same name replaces the earlier
        // one.
        m_request.posts.insert(headersMap.value(nameKey), QString::fromUtf8(payload));
    }
    else
    {
        qWarning() << Q_FUNC_INFO << "multipart/form-data header error";
        return false;
    }
    return true;
}
