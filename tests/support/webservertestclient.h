#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

// Raw HTTP/1.1 client for the web server tests. Everything runs on the caller's event
// loop (the server under test lives in the same thread), so waits spin that loop.
class WebServerTestClient
{
public:
    struct Reply
    {
        QByteArray statusLine;
        int statusCode = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    explicit WebServerTestClient(QTcpSocket *socket = nullptr);
    ~WebServerTestClient();

    bool connectTo(quint16 port, int timeoutMs = 5000);
    void send(const QByteArray &data);
    // Waits for one whole reply; a reply to HEAD has headers only.
    bool waitForReply(Reply &reply, bool toHead = false, int timeoutMs = 5000);
    bool waitForDisconnected(int timeoutMs = 5000);
    bool isConnected() const;
    QByteArray buffer() const;
    QTcpSocket *socket() const;

private:
    bool takeReply(Reply &reply, bool toHead);

    QTcpSocket *m_socket;
    QByteArray m_buffer;
};
