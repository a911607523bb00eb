#include "websession.h"

#include "apicontroller.h"

WebSession::WebSession(const QString &sessionId, IApplication *app)
    : ApplicationComponent(app)
    , m_sessionId {sessionId}
{
    m_timer.start();
}

QString WebSession::id() const
{
    return m_sessionId;
}

bool WebSession::hasExpired(const qint64 seconds) const
{
    if (seconds <= 0)
        return false;
    return m_timer.hasExpired(seconds * 1000);
}

void WebSession::updateTimestamp()
{
    m_timer.start();
}

qint64 WebSession::idleMilliseconds() const
{
    return m_timer.elapsed();
}

APIController *WebSession::controllerFor(const QString &scope) const
{
    return m_apiControllers.value(scope);
}

void WebSession::registerAPIController(const QString &scope, APIController *controller)
{
    Q_ASSERT(controller);
    m_apiControllers[scope] = controller;
}
