#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

#include "httptypes.h"

class QTcpSocket;

namespace Http
{
    class IRequestHandler;
    class Server;

    class Connection final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Connection)

    public:
        Connection(QTcpSocket *socket, IRequestHandler *requestHandler, Server *server);
        ~Connection() override;

        bool hasExpired(qint64 timeout) const;
        // a reply waits to be sent and has not moved for this long
        bool hasStalledWrite(qint64 timeout) const;
        // no request being received, handled or answered
        bool isIdle() const;
        qint64 idleTime() const;
        QHostAddress clientAddress() const;
        void abort();

        static bool clientAcceptsGzip(const QString &codings);
        // IPv4-mapped addresses count as the IPv4 address they carry.
        static QHostAddress clientKey(const QHostAddress &address);

    protected:
        void timerEvent(QTimerEvent *event) override;

    private:
        void read();
        void processBuffer();
        bool admitBody(const Request &head, qint64 contentLength);
        void dispatch(const Request &request);
        void finishResponse(Response response, bool includeContent, bool gzip, bool close);
        void sendResponse(const Response &response, bool includeContent = true);
        void sendErrorAndClose(uint code, const QString &text);
        void addCommonHeaders(Response &response) const;
        void releaseBody();
        ConnectionEndpoints endpoints() const;

        QTcpSocket *m_socket = nullptr;
        IRequestHandler *m_requestHandler = nullptr;
        Server *m_server = nullptr;
        const QHostAddress m_clientAddress;
        QByteArray m_receivedData;
        QElapsedTimer m_idleTimer;
        QElapsedTimer m_writeTimer;
        QBasicTimer m_headTimer;
        // the head of the request being received is whole and its body admitted
        bool m_bodyAdmitted = false;
        qint64 m_requestSize = 0;
        qint64 m_reservedBodyMemory = 0;
        bool m_awaitingResponse = false;
        bool m_closing = false;
    };
}
