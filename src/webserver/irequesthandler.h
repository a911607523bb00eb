#pragma once

#include <functional>

#include <QList>

#include "httptypes.h"

class QObject;

namespace Http
{
    using ResponseCallback = std::function<void (const Response &response)>;

    class IRequestHandler
    {
    public:
        virtual ~IRequestHandler() = default;
        virtual Response handleRequest(const Request &request, const ConnectionEndpoints &env) = 0;

        // What the connection calls. A handler with slow work may call `done`
        // later, on the main thread; `connection` is the QObject whose deletion
        // means nobody waits any more (`done` is then a no-op).
        virtual void handleRequestAsync(const Request &request, const ConnectionEndpoints &env
            , QObject *connection, const ResponseCallback &done)
        {
            Q_UNUSED(connection);
            done(handleRequest(request, env));
        }

        // Asked once the head of a request with a large body is whole, before
        // the body is buffered: large bodies only for clients that may send them.
        virtual bool acceptsLargeBody(const Request &head, const ConnectionEndpoints &env)
        {
            Q_UNUSED(head);
            Q_UNUSED(env);
            return false;
        }

        // Headers that every reply carries, the connection's own error
        // replies included.
        virtual QList<Header> commonHeaders() const
        {
            return {};
        }

        // Addresses not held to the per-address connection limit.
        virtual bool isConnectionLimitExempt(const QHostAddress &address) const
        {
            Q_UNUSED(address);
            return false;
        }
    };
}
