/*
 * Serves one client socket: received bytes are buffered, cut into requests, passed to the request
 * handler one at a time, and the replies written back. A readyRead signal leads through read() to
 * processBuffer(), which checks the head's size, parses, admits the body and dispatches. While a
 * reply is awaited no further request is parsed, and once the connection is closing, incoming
 * bytes are read and dropped. Memory for a large body is reserved at the server and goes back
 * through releaseBody() when the request completes or fails, or the connection is destroyed.
 */
#include "connection.h"

#include <memory>
#include <optional>
#include <string_view>

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimerEvent>

#include "foundation/logger.h"
#include "httpserialization.h"
#include "irequesthandler.h"
#include "requestparser.h"
#include "server.h"

using namespace Http;

namespace
{
    // Nobody gets to make us buffer more than this before a request head is complete.
    const qsizetype MAX_HEAD_SIZE = 64 * 1024;
    // What is not read yet stays with the kernel, which slows the sender down.
    const qint64 READ_BUFFER_SIZE = 256 * 1024;

    const QByteArray HEAD_END = QByteArrayLiteral("\r\n\r\n");

    // Compares whole list items, so "Keep-Alive, Upgrade" contains "upgrade", while "closed" does
    // not count as "close".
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
        // Compared as text, which works because the parser admits only one digit on each side of
        // the dot: "1.0" sorts below "1.1", "2.0" above it.
        const bool isHttp11OrLater = (request.version >= QLatin1String("1.1"));
        return !isHttp11OrLater && !hasToken(connection, QStringLiteral("keep-alive"));
    }

    // Case matters here. Whatever is not listed gets a 405 from dispatch() without reaching the
    // handler.
    bool isServedMethod(const QString &method)
    {
        return (method == METHOD_GET) || (method == METHOD_HEAD) || (method == METHOD_POST);
    }

    // Size of the head when its end lies within the limit, -1 while it may still come,
    // and MAX_HEAD_SIZE + 1 once it can no longer fit.
    qsizetype headSize(const QByteArray &data)
    {
        // A head of exactly 65536 bytes has its marker at 65536 to 65539, so 65540 bytes are
        // searched and no more, however much is buffered.
        const auto searchLength = std::min<qsizetype>(data.size(), (MAX_HEAD_SIZE + HEAD_END.size()));
        const std::string_view view {data.constData(), static_cast<std::size_t>(searchLength)};
        const std::size_t pos = view.find(HEAD_END.constData(), 0, static_cast<std::size_t>(HEAD_END.size()));
        // A hit is at most MAX_HEAD_SIZE, so it cannot be mistaken for the overflow value. Without
        // a hit, 65539 bytes still give -1, as the marker may start at 65536; 65540 bytes give
        // 65537.
        if (pos != std::string_view::npos)
            return static_cast<qsizetype>(pos);
        // the marker may still start in the last three bytes
        return ((data.size() - (HEAD_END.size() - 1)) > MAX_HEAD_SIZE) ? (MAX_HEAD_SIZE + 1) : -1;
    }
}

// The server is the parent of the connection and the connection that of the socket, so deleting
// the connection deletes its socket too. The address is stored now because Qt clears the socket's
// peer address on disconnection.
Connection::Connection(QTcpSocket *socket, IRequestHandler *requestHandler, Server *server)
    : QObject(server)
    , m_socket {socket}
    , m_requestHandler {requestHandler}
    , m_server {server}
    , m_clientAddress {clientKey(socket->peerAddress())}
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(READ_BUFFER_SIZE);
    // Both clocks run from the start, so a client that connects and never sends a byte can still
    // expire.
    m_idleTimer.start();
    m_writeTimer.start();

    connect(m_socket, &QTcpSocket::readyRead, this, [this]()
    {
        // Arriving bytes count as activity even when read() leaves them in the socket or drops
        // them.
        m_idleTimer.start();
        read();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this]()
    {
        // Every portion that gets written renews both clocks: a slow download that still moves
        // neither expires nor counts as stalled.
        m_idleTimer.start();
        m_writeTimer.start();
    });
}

Connection::~Connection()
{
    // The connection may end halfway through a large body, whose reservation would otherwise stay
    // counted at the server.
    releaseBody();
    // the server has already forgotten this connection; no disconnection handling now
    m_socket->disconnect();
    m_socket->close();
}

// Gives one key per host whether it came in over an IPv4 or a dual-stack socket. An address that
// cannot be converted is returned unchanged.
QHostAddress Connection::clientKey(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

QHostAddress Connection::clientAddress() const
{
    return m_clientAddress;
}

void Connection::abort()
{
    // Set before the socket is aborted: that emits signals at once, and code reached from them
    // must already find the connection closing.
    m_closing = true;
    m_headTimer.stop();
    m_socket->abort();
}

void Connection::read()
{
    if (m_closing)
    {
        m_socket->readAll();
        return;
    }
    // one request at a time: the rest waits until its reply is out
    if (m_awaitingResponse)
        return;

    // Bytes of an unfinished request stay in front, so the buffer starts where the current request
    // starts.
    m_receivedData.append(m_socket->readAll());
    processBuffer();
}

// Works through the buffer until it is empty, a request is incomplete, a reply is pending or the
// connection is closing. A handler that answers during dispatch() has cleared m_awaitingResponse
// by the time it returns, so pipelined requests are served by this loop and not by recursion.
void Connection::processBuffer()
{
    while (!m_receivedData.isEmpty() && !m_awaitingResponse && !m_closing)
    {
        // the rest of an admitted body is still coming: no need to parse again
        if (m_bodyAdmitted && (m_receivedData.size() < m_requestSize))
            return;

        // Measured before parsing, so an endless head is refused without being converted and split
        // first.
        const qsizetype headLength = headSize(m_receivedData);
        if (headLength > MAX_HEAD_SIZE)
        {
            logMessage(QCoreApplication::translate("Http::Connection", "Http request header exceeds limitation, closing socket. Limit: %1, IP: %2")
                .arg(QString::number(MAX_HEAD_SIZE), m_clientAddress.toString()), Log::WARNING);
            sendErrorAndClose(431, QStringLiteral("Request Header Fields Too Large"));
            return;
        }
        if (headLength < 0)
        {
            // the deadline runs from the first byte of the head, however slowly the rest comes
            if (!m_headTimer.isActive())
                m_headTimer.start(static_cast<int>(m_server->limits().headTimeout.count()), this);
            return;
        }
        // The deadline covers the head alone; the body may take longer.
        m_headTimer.stop();

        // parse() keeps nothing between calls and starts over at the first byte. The size check at
        // the top of the loop holds this to two runs per request: one when the head is whole, one
        // when the body is.
        const RequestParser::ParseResult result = RequestParser::parse(m_receivedData);

        switch (result.status)
        {
        case RequestParser::ParseStatus::Incomplete:
            // the head is whole: the body is on its way
            if (!m_bodyAdmitted)
            {
                // On refusal the error reply is already sent and the buffer cleared, so returning
                // is all that is left to do.
                if (!admitBody(result.request, result.contentLength))
                    return;
                m_bodyAdmitted = true;
                // A head of 200 bytes, the 4-byte marker and a content length of 1000 make 1204;
                // until that much is buffered, the loop returns early.
                m_requestSize = headLength + HEAD_END.size() + result.contentLength;
            }
            return;

        case RequestParser::ParseStatus::BadRequest:
            logMessage(QCoreApplication::translate("Http::Connection", "Bad Http request, closing socket. IP: %1")
                .arg(m_clientAddress.toString()), Log::WARNING);
            sendErrorAndClose(400, QStringLiteral("Bad Request"));
            return;

        case RequestParser::ParseStatus::NotImplemented:
            logMessage(QCoreApplication::translate("Http::Connection", "Unsupported Http transfer encoding, closing socket. IP: %1")
                .arg(m_clientAddress.toString()), Log::WARNING);
            sendErrorAndClose(501, QStringLiteral("Not Implemented"));
            return;

        case RequestParser::ParseStatus::Complete:
            // A body that arrived together with its head was never seen as incomplete, so the size
            // limit has to be applied here as well.
            if (!m_bodyAdmitted && !admitBody(result.request, result.contentLength))
                return;
            // The reservation covers receiving only. This also resets the admission state, which
            // must not carry over to the next request.
            releaseBody();
            // Removed before dispatch(), so that the buffer starts with the next pipelined request
            // whether this loop goes on or a late reply resumes the work.
            m_receivedData.remove(0, static_cast<qsizetype>(result.bytesConsumed));
            dispatch(result.request);
            // Leaves the switch only; the loop then looks at the next request.
            break;
        }
    }
}

// Decides from the head alone whether a body may be buffered. Small bodies pass unasked, larger
// ones need the handler's consent and then a share of the server's memory budget. When it returns
// false, the client has been answered and the connection is closing.
bool Connection::admitBody(const Request &head, const qint64 contentLength)
{
    const ServerLimits &limits = m_server->limits();
    if (contentLength <= limits.smallBodyLimit)
        return true;

    // Asked before reserving, so a refused client takes nothing from the shared budget.
    if (!m_requestHandler->acceptsLargeBody(head, endpoints()))
    {
        logMessage(QCoreApplication::translate("Http::Connection", "Http request size exceeds limitation, closing socket. Limit: %1, IP: %2")
            .arg(QString::number(limits.smallBodyLimit), m_clientAddress.toString()), Log::WARNING);
        sendErrorAndClose(413, QStringLiteral("Payload Too Large"));
        return false;
    }

    if (!m_server->reserveBodyMemory(contentLength))
    {
        logMessage(QCoreApplication::translate("Http::Connection", "Too much Http request data being received, closing socket. IP: %1")
            .arg(m_clientAddress.toString()), Log::WARNING);
        sendErrorAndClose(503, QStringLiteral("Service Unavailable"));
        return false;
    }
    m_reservedBodyMemory = contentLength;
    return true;
}

// Can be called again without effect: the amount is zeroed once returned, so the server is
// credited a single time.
void Connection::releaseBody()
{
    if (m_reservedBodyMemory > 0)
        m_server->releaseBodyMemory(m_reservedBodyMemory);
    m_reservedBodyMemory = 0;
    m_bodyAdmitted = false;
    m_requestSize = 0;
}

// Everything the reply needs from the request is worked out first and captured by value, because a
// late reply runs when the request object no longer exists.
void Connection::dispatch(const Request &request)
{
    const bool includeContent = (request.method != METHOD_HEAD);
    const bool gzip = clientAcceptsGzip(request.headers.value(QStringLiteral("accept-encoding")));
    const bool close = clientWantsClose(request);

    if (!isServedMethod(request.method))
    {
        Response response;
        response.statusCode = 405;
        response.statusText = QStringLiteral("Method Not Allowed");
        response.headers.insert(HEADER_ALLOW, QStringLiteral("GET, HEAD, POST"));
        response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_TXT);
        response.content = response.statusText.toLatin1();
        // The handler is not called on this path, so its common headers are added here.
        addCommonHeaders(response);
        finishResponse(response, includeContent, gzip, close);
        return;
    }

    // Set before the call, since the handler may answer before it returns and the callback does
    // nothing when it finds the flag false.
    m_awaitingResponse = true;
    const QPointer<Connection> self {this};
    // Shared because the callback can outlive this call. It tells an immediate answer, after which
    // the loop in processBuffer() carries on, from a late one, which has no loop above it and must
    // resume the work itself.
    const auto isDispatchingNow = std::make_shared<bool>(true);
    m_requestHandler->handleRequestAsync(request, endpoints(), this
        , [self, isDispatchingNow, includeContent, gzip, close](const Response &response)
    {
        if (!self || !self->m_awaitingResponse)
            return;
        // Cleared first, as processBuffer() below would stop at once with the flag still set.
        self->m_awaitingResponse = false;
        self->finishResponse(response, includeContent, gzip, close);
        // answered later: go on with what arrived meanwhile
        if (!*isDispatchingNow && !self->m_closing)
        {
            // Qt does not signal readyRead again for bytes already waiting in the socket. Unless
            // fetched here, a pipelined request would hang until the client sent more.
            self->m_receivedData.append(self->m_socket->readAll());
            self->processBuffer();
        }
    });
    *isDispatchingNow = false;
}

void Connection::finishResponse(Response response, const bool includeContent, const bool gzip, const bool close)
{
    // At this point the header is only a wish: compressContent() takes it out again when the
    // content stays uncompressed.
    if (gzip)
        response.headers.insert(HEADER_CONTENT_ENCODING, QStringLiteral("gzip"));
    // Replaces any value the handler set, so that the header agrees with what happens to the
    // socket below.
    response.headers.insert(HEADER_CONNECTION, (close ? QStringLiteral("close") : QStringLiteral("keep-alive")));
    sendResponse(response, includeContent);

    if (close)
    {
        // whatever else the client pipelined is not served
        m_closing = true;
        m_receivedData.clear();
        m_socket->disconnectFromHost();
    }
}

void Connection::sendResponse(const Response &response, const bool includeContent)
{
    // With nothing pending the clock may date from long ago, so a stall is counted from this
    // reply. With a backlog it keeps running, so that further replies cannot hide a client that
    // has stopped reading.
    if (m_socket->bytesToWrite() == 0)
        m_writeTimer.start();
    // headOf() may compress the content and states its resulting length, so the content written
    // below must come from this same copy.
    Response sent = response;
    m_socket->write(headOf(sent));
    // apart from its head: the socket keeps a large content without a copy
    if (includeContent && !sent.content.isEmpty())
        m_socket->write(sent.content);
}

// A common header replaces one of the same name that the response already has.
void Connection::addCommonHeaders(Response &response) const
{
    for (const Header &header : m_requestHandler->commonHeaders())
        response.headers.insert(header.name, header.value);
}

// Answers with a head and no content, then gives up the connection. Buffered bytes belong to a
// request that was refused or not understood, so they are dropped and not parsed as the next one.
void Connection::sendErrorAndClose(const uint code, const QString &text)
{
    Response response;
    response.statusCode = code;
    response.statusText = text;
    response.headers.insert(HEADER_CONNECTION, QStringLiteral("close"));
    addCommonHeaders(response);

    m_headTimer.stop();
    releaseBody();
    sendResponse(response);
    m_closing = true;
    m_receivedData.clear();
    // writes out what is pending before the connection ends
    m_socket->disconnectFromHost();
}

// A QBasicTimer fires repeatedly until stopped; sendErrorAndClose() stops it, so the 408 goes out
// once.
void Connection::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_headTimer.timerId())
    {
        QObject::timerEvent(event);
        return;
    }
    // a head trickling in holds a slot: not for longer than this
    sendErrorAndClose(408, QStringLiteral("Request Timeout"));
}

ConnectionEndpoints Connection::endpoints() const
{
    return {m_socket->localAddress(), m_socket->localPort(), m_clientAddress, m_socket->peerPort()};
}

// True for a silent connection that owes no reply and has nothing unread or unsent. A partly
// received request in the buffer does not prevent it, so a client that stops in mid-body expires
// too.
bool Connection::hasExpired(const qint64 timeout) const
{
    return !m_awaitingResponse
        && (m_socket->bytesAvailable() == 0)
        && (m_socket->bytesToWrite() == 0)
        && m_idleTimer.hasExpired(timeout);
}

bool Connection::hasStalledWrite(const qint64 timeout) const
{
    return (m_socket->bytesToWrite() > 0) && m_writeTimer.hasExpired(timeout);
}

// A small request that is only partly received still counts as idle, since just the reservation
// for a large body is looked at.
bool Connection::isIdle() const
{
    // a large body only comes from a client that may send one: that one is busy
    return !m_closing && !m_awaitingResponse && (m_socket->bytesToWrite() == 0) && (m_reservedBodyMemory == 0);
}

qint64 Connection::idleTime() const
{
    return m_idleTimer.elapsed();
}

// An entry for gzip decides first; "*" is consulted only when gzip is not named or its weight is
// unreadable. "gzip;q=0, *" gives false, "*;q=0.5" gives true, and "br" alone gives false.
bool Connection::clientAcceptsGzip(const QString &codings)
{
    QString text = codings;
    // Blanks may surround the separators. Without them the weight starts at a fixed offset: 7 in
    // "gzip;q=0.5" and 4 in "*;q=0.5".
    text.remove(u' ');
    text.remove(u'\t');
    const QStringList list = text.split(u',', Qt::SkipEmptyParts);

    // An empty result means the weight is unreadable, which the gzip entry must tell apart from an
    // explicit 0.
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
        // Nothing is left to fall back on here, so an unreadable weight counts as a refusal.
        const std::optional<double> weight = readWeight(piece, 4);
        return weight && (*weight > 0);
    }

    return false;
}
