#include "connection.h"

#include <optional>
#include <string_view>

#include <QCoreApplication>
#include <QStringList>
#include <QTcpSocket>

#include "foundation/logger.h"
#include "httpserialization.h"
#include "irequesthandler.h"
#include "requestparser.h"

using namespace Http;

namespace
{
    // 1.1 times the largest accepted body, rounded down
    const qsizetype MAX_BUFFER_SIZE = 73819750;
    // Nobody gets to make us buffer more than this before a request head is complete.
    const qsizetype MAX_HEAD_SIZE = 64 * 1024;

    const QByteArray HEAD_END = QByteArrayLiteral("\r\n\r\n");

    bool hasToken(const QString &value, const QString &token)
    {
        const QStringList items = value.split(u',', Qt::SkipEmptyParts);
        for (const QString &item : items)
        {
            if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    // The client's choice: "Connection: close", or HTTP/1.0 (and older) without "keep-alive".
    bool clientWantsClose(const Request &request)
    {
        const QString connection = request.headers.value(HEADER_CONNECTION);
        if (hasToken(connection, QStringLiteral("close")))
            return true;
        const bool isHttp11OrLater = (request.version >= QLatin1String("1.1"));
        return !isHttp11OrLater && !hasToken(connection, QStringLiteral("keep-alive"));
    }

    // Size of the head when its end lies within the limit, -1 while it may still come,
    // and MAX_HEAD_SIZE + 1 once it can no longer fit.
    qsizetype headSize(const QByteArray &data)
    {
        const auto searchLength = std::min<qsizetype>(data.size(), (MAX_HEAD_SIZE + HEAD_END.size()));
        const std::string_view view {data.constData(), static_cast<std::size_t>(searchLength)};
        const std::size_t pos = view.find(HEAD_END.constData(), 0, static_cast<std::size_t>(HEAD_END.size()));
        if (pos != std::string_view::npos)
            return static_cast<qsizetype>(pos);
        // the marker may still start in the last three bytes
        return ((data.size() - (HEAD_END.size() - 1)) > MAX_HEAD_SIZE) ? (MAX_HEAD_SIZE + 1) : -1;
    }
}

Connection::Connection(QTcpSocket *socket, IRequestHandler *requestHandler, QObject *parent)
    : QObject(parent)
    , m_socket {socket}
    , m_requestHandler {requestHandler}
{
    m_socket->setParent(this);
    m_idleTimer.start();

    connect(m_socket, &QTcpSocket::readyRead, this, [this]()
    {
        m_idleTimer.start();
        read();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this]()
    {
        m_idleTimer.start();
    });
}

Connection::~Connection()
{
    // the server has already forgotten this connection; no disconnection handling now
    m_socket->disconnect();
    m_socket->close();
}

void Connection::read()
{
    if (m_closing)
    {
        m_socket->readAll();
        return;
    }

    m_receivedData.append(m_socket->readAll());

    while (!m_receivedData.isEmpty())
    {
        if (headSize(m_receivedData) > MAX_HEAD_SIZE)
        {
            logMessage(QCoreApplication::translate("Http::Connection", "Http request header exceeds limitation, closing socket. Limit: %1, IP: %2")
                .arg(QString::number(MAX_HEAD_SIZE), m_socket->peerAddress().toString()), Log::WARNING);
            sendErrorAndClose(431, QStringLiteral("Request Header Fields Too Large"));
            return;
        }

        const RequestParser::ParseResult result = RequestParser::parse(m_receivedData);

        switch (result.status)
        {
        case RequestParser::ParseStatus::Incomplete:
            if (m_receivedData.size() > MAX_BUFFER_SIZE)
            {
                logMessage(QCoreApplication::translate("Http::Connection", "Http request size exceeds limitation, closing socket. Limit: %1, IP: %2")
                    .arg(QString::number(MAX_BUFFER_SIZE), m_socket->peerAddress().toString()), Log::WARNING);
                sendErrorAndClose(413, QStringLiteral("Payload Too Large"));
            }
            return;

        case RequestParser::ParseStatus::BadRequest:
            logMessage(QCoreApplication::translate("Http::Connection", "Bad Http request, closing socket. IP: %1")
                .arg(m_socket->peerAddress().toString()), Log::WARNING);
            sendErrorAndClose(400, QStringLiteral("Bad Request"));
            return;

        case RequestParser::ParseStatus::Complete:
            {
                const Request &request = result.request;
                const ConnectionEndpoints env {m_socket->localAddress(), m_socket->localPort()
                    , m_socket->peerAddress(), m_socket->peerPort()};

                Response response = m_requestHandler->handleRequest(request, env);

                if (clientAcceptsGzip(request.headers.value(QStringLiteral("accept-encoding"))))
                    response.headers.insert(HEADER_CONTENT_ENCODING, QStringLiteral("gzip"));

                const bool close = clientWantsClose(request);
                response.headers.insert(HEADER_CONNECTION, (close ? QStringLiteral("close") : QStringLiteral("keep-alive")));
                sendResponse(response, (request.method != METHOD_HEAD));

                if (close)
                {
                    // whatever else the client pipelined is not served
                    m_closing = true;
                    m_receivedData.clear();
                    m_socket->disconnectFromHost();
                    return;
                }

                m_receivedData.remove(0, static_cast<qsizetype>(result.bytesConsumed));
            }
            break;
        }
    }
}

void Connection::sendResponse(const Response &response, const bool includeContent) const
{
    m_socket->write(toByteArray(response, includeContent));
}

void Connection::sendErrorAndClose(const uint code, const QString &text)
{
    Response response;
    response.statusCode = code;
    response.statusText = text;
    response.headers.insert(HEADER_CONNECTION, QStringLiteral("close"));

    sendResponse(response);
    m_closing = true;
    m_receivedData.clear();
    // writes out what is pending before the connection ends
    m_socket->disconnectFromHost();
}

bool Connection::hasExpired(const qint64 timeout) const
{
    return (m_socket->bytesAvailable() == 0)
        && (m_socket->bytesToWrite() == 0)
        && m_idleTimer.hasExpired(timeout);
}

bool Connection::clientAcceptsGzip(const QString &codings)
{
    QString text = codings;
    text.remove(u' ');
    text.remove(u'\t');
    const QStringList list = text.split(u',', Qt::SkipEmptyParts);

    const auto readWeight = [](const QString &piece, const qsizetype skip) -> std::optional<double>
    {
        bool ok = false;
        const double weight = piece.mid(skip).toDouble(&ok);
        return ok ? std::optional<double>(weight) : std::nullopt;
    };

    for (const QString &piece : list)
    {
        if (!piece.startsWith(QLatin1String("gzip")))
            continue;
        if (piece == QLatin1String("gzip"))
            return true;
        // "gzip;q=W"; an explicit weight of 0 forbids gzip whatever "*" says
        if (const std::optional<double> weight = readWeight(piece, 7))
            return (*weight > 0);
        break;
    }

    for (const QString &piece : list)
    {
        if (!piece.startsWith(u'*'))
            continue;
        if (piece == QLatin1String("*"))
            return true;
        const std::optional<double> weight = readWeight(piece, 4);
        return weight && (*weight > 0);
    }

    return false;
}
