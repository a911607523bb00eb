/*
 * Speaks HTTP over a bare socket, so a test controls the exact bytes it sends. Received bytes
 * collect in m_buffer, and takeReply() cuts one whole reply at a time off its front. The waits
 * poll through QTest::qWaitFor(), which keeps the event loop running so that a server in the same
 * thread can answer.
 */
#include "webservertestclient.h"

#include <QHostAddress>
#include <QTest>

// Compares names exactly as received, case included, and the first match wins. An empty result can
// mean an absent or an empty header; hasHeader() tells them apart.
QByteArray WebServerTestClient::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
    {
        if (key == name)
            return value;
    }
    return {};
}

bool WebServerTestClient::Reply::hasHeader(const QByteArray &name) const
{
    for (const auto &item : headers)
    {
        if (item.first == name)
            return true;
    }
    return false;
}

// Takes ownership of a socket passed in: the destructor aborts and deletes it.
WebServerTestClient::WebServerTestClient(QTcpSocket *socket)
    : m_socket {socket ? socket : new QTcpSocket}
{
    QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this]()
    {
        m_buffer.append(m_socket->readAll());
    });
}

WebServerTestClient::~WebServerTestClient()
{
    m_socket->abort();
    delete m_socket;
}

bool WebServerTestClient::connectTo(const quint16 port, const int timeoutMs)
{
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([this]() { return m_socket->state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

void WebServerTestClient::send(const QByteArray &data)
{
    m_socket->write(data);
    m_socket->flush();
}

bool WebServerTestClient::waitForReply(Reply &reply, const bool toHead, const int timeoutMs)
{
    return QTest::qWaitFor([&]() { return takeReply(reply, toHead); }, timeoutMs);
}

bool WebServerTestClient::waitForDisconnected(const int timeoutMs)
{
    return QTest::qWaitFor([this]() { return m_socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

bool WebServerTestClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray WebServerTestClient::buffer() const
{
    return m_buffer;
}

QTcpSocket *WebServerTestClient::socket() const
{
    return m_socket;
}

// Returns false until a whole reply is buffered, leaving reply untouched so the caller can poll
// again.
bool WebServerTestClient::takeReply(Reply &reply, const bool toHead)
{
    // A socket passed in may hold bytes that arrived before the readyRead handler was connected.
    m_buffer.append(m_socket->readAll());

    const int headEnd = static_cast<int>(m_buffer.indexOf("\r\n\r\n"));
    if (headEnd < 0)
        return false;

    Reply parsed;
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    parsed.statusLine = lines.first().trimmed();
    // In "HTTP/1.1 200 OK" the code takes up positions 9 to 11.
    parsed.statusCode = parsed.statusLine.mid(9, 3).toInt();
    for (int i = 1; i < lines.size(); ++i)
    {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = static_cast<int>(line.indexOf(':'));
        parsed.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    // A reply to HEAD may announce a length but has no body to wait for. Without the header the
    // length is 0.
    const int bodyLength = toHead ? 0 : parsed.header("content-length").toInt();
    if ((m_buffer.size() - headEnd - 4) < bodyLength)
        return false;

    parsed.body = m_buffer.mid(headEnd + 4, bodyLength);
    // Bytes after this reply stay for the next call.
    m_buffer.remove(0, headEnd + 4 + bodyLength);
    reply = parsed;
    return true;
}
