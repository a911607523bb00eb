/*
 * Keeps one client's session: a fixed id, an idle timer that runs from construction and restarts
 * at each updateTimestamp(), and the controllers registered for it; nothing here ends the session
 * by itself, so its holder has to ask hasExpired().
 */
#pragma once

#include <chrono>

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>

#include "foundation/applicationcomponent.h"
#include "isession.h"

class APIController;

class WebSession final : public QObject, public ApplicationComponent, public ISession
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebSession)

public:
    // Passes no parent to QObject, so the creator has to delete the session or give it a parent.
    WebSession(const QString &sessionId, IApplication *app);

    QString id() const override;

    // never with a timeout of 0 or less
    bool hasExpired(std::chrono::milliseconds timeout) const;
    void updateTimestamp();
    qint64 idleMilliseconds() const;

    APIController *controllerFor(const QString &scope) const;
    void registerAPIController(const QString &scope, APIController *controller);

private:
    const QString m_sessionId;
    QElapsedTimer m_timer;
    // Plain pointers that the map never deletes; controllers go away with the session only if they
    // are its children.
    QMap<QString, APIController *> m_apiControllers;
};
