/*
 * Measures how long a session has been idle with a monotonic timer, which a change of the system
 * clock does not disturb, and looks up the session's API controllers by scope.
 */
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

bool WebSession::hasExpired(const std::chrono::milliseconds timeout) const
{
    // Without this test a timeout of 0 would end the session after its first idle millisecond.
    // With 60000, a session idle for exactly 60000 ms is still valid and one idle for 60001 ms is
    // not.
    if (timeout.count() <= 0)
        return false;
    return m_timer.hasExpired(timeout.count());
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
    // An unknown scope gives null, which the caller has to check.
    return m_apiControllers.value(scope);
}

void WebSession::registerAPIController(const QString &scope, APIController *controller)
{
    Q_ASSERT(controller);
    // A second controller for the same scope replaces the first one here without deleting it.
    m_apiControllers[scope] = controller;
}
