#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include "httptypes.h"

class QTcpSocket;

namespace Http
{
    class IRequestHandler;

    class Connection final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Connection)

    public:
        Connection(QTcpSocket *socket, IRequestHandler *requestHandler, QObject *parent = nullptr);
        ~Connection() override;

        bool hasExpired(qint64 timeout) const;

        static bool clientAcceptsGzip(const QString &codings);

    private:
        void read();
        void sendResponse(const Response &response, bool includeContent = true) const;
        void sendErrorAndClose(uint code, const QString &text);

        QTcpSocket *m_socket = nullptr;
        IRequestHandler *m_requestHandler = nullptr;
        QByteArray m_receivedData;
        QElapsedTimer m_idleTimer;
        bool m_closing = false;
    };
}
