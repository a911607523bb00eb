/*
 * Defines the names and plain data types that the HTTP code passes around. A Request is filled by
 * the parser and read by the handler, which returns a Response that is then serialized. Header
 * names are spelled in lower case here because the map that holds them compares exactly.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>

namespace Http
{
    // Inline variables give the whole program a single instance of each string, although many
    // sources include this header.
    inline const QString METHOD_GET = QStringLiteral("GET");
    inline const QString METHOD_HEAD = QStringLiteral("HEAD");
    inline const QString METHOD_POST = QStringLiteral("POST");

    inline const QString HEADER_ALLOW = QStringLiteral("allow");
    inline const QString HEADER_CACHE_CONTROL = QStringLiteral("cache-control");
    inline const QString HEADER_CONNECTION = QStringLiteral("connection");
    inline const QString HEADER_CONTENT_DISPOSITION = QStringLiteral("content-disposition");
    inline const QString HEADER_CONTENT_ENCODING = QStringLiteral("content-encoding");
    inline const QString HEADER_CONTENT_LENGTH = QStringLiteral("content-length");
    inline const QString HEADER_CONTENT_SECURITY_POLICY = QStringLiteral("content-security-policy");
    inline const QString HEADER_CONTENT_TYPE = QStringLiteral("content-type");
    inline const QString HEADER_DATE = QStringLiteral("date");
    inline const QString HEADER_HOST = QStringLiteral("host");
    inline const QString HEADER_ORIGIN = QStringLiteral("origin");
    inline const QString HEADER_REFERER = QStringLiteral("referer");
    inline const QString HEADER_REFERRER_POLICY = QStringLiteral("referrer-policy");
    inline const QString HEADER_SET_COOKIE = QStringLiteral("set-cookie");
    inline const QString HEADER_TRANSFER_ENCODING = QStringLiteral("transfer-encoding");
    inline const QString HEADER_X_CONTENT_TYPE_OPTIONS = QStringLiteral("x-content-type-options");
    inline const QString HEADER_X_FORWARDED_FOR = QStringLiteral("x-forwarded-for");
    inline const QString HEADER_X_FORWARDED_HOST = QStringLiteral("x-forwarded-host");
    inline const QString HEADER_X_FRAME_OPTIONS = QStringLiteral("x-frame-options");
    inline const QString HEADER_X_XSS_PROTECTION = QStringLiteral("x-xss-protection");

    inline const QString CONTENT_TYPE_HTML = QStringLiteral("text/html");
    inline const QString CONTENT_TYPE_CSS = QStringLiteral("text/css");
    inline const QString CONTENT_TYPE_TXT = QStringLiteral("text/plain; charset=UTF-8");
    inline const QString CONTENT_TYPE_JS = QStringLiteral("application/javascript");
    inline const QString CONTENT_TYPE_JSON = QStringLiteral("application/json");
    inline const QString CONTENT_TYPE_GIF = QStringLiteral("image/gif");
    inline const QString CONTENT_TYPE_PNG = QStringLiteral("image/png");
    inline const QString CONTENT_TYPE_FORM_ENCODED = QStringLiteral("application/x-www-form-urlencoded");
    inline const QString CONTENT_TYPE_FORM_DATA = QStringLiteral("multipart/form-data");

    // Names are compared exactly; the parser and every setter use lower case.
    using HeaderMap = QMap<QString, QString>;

    // One uploaded part. The data is a copy of its own, so it stays valid after the receive buffer
    // changes; the form field's name is not kept.
    struct MultipartFile
    {
        QString filename;
        QString type;
        QByteArray data;
    };

    struct Request
    {
        // Just the number, such as "1.1", without the "HTTP/" in front.
        QString version;
        QString method;
        // Percent-decoded and without the query string.
        QString path;
        HeaderMap headers;
        // Values stay raw bytes after percent-decoding, so they need not be valid UTF-8. When a
        // name is repeated, the last value wins.
        QHash<QString, QByteArray> query;
        // Form fields of a POST body, whether URL-encoded or multipart; here too the last of
        // several equal names wins.
        QHash<QString, QString> posts;
        QList<MultipartFile> files;
    };

    // Both ends of the connection a request came in on. The client address is the normalized one,
    // with a mapped IPv4 address already unwrapped.
    struct ConnectionEndpoints
    {
        QHostAddress localAddress;
        quint16 localPort = 0;
        QHostAddress clientAddress;
        quint16 clientPort = 0;
    };

    // Starts out as an empty 200 reply, so a handler sets only what differs. Length and date are
    // filled in on serialization.
    struct Response
    {
        uint statusCode = 200;
        QString statusText = QStringLiteral("OK");
        HeaderMap headers;
        QByteArray content;
    };

    struct Header
    {
        QString name;
        QString value;
    };
}
