#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "apicontroller.h"

class ISessionManager;

class AuthController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthController)

public:
    AuthController(ISessionManager *sessionManager, IApplication *app, QObject *parent = nullptr);

    // The digest checked while the preferences hold none (a password made
    // up for this run); empty for none.
    void setFallbackPasswordDigest(const QByteArray &digest);

private slots:
    void loginAction();
    void logoutAction();

private:
    struct LoginFailureRecord
    {
        int attemptCount = 0;
        std::optional<std::chrono::steady_clock::time_point> banDeadline;
    };

    bool isBanned();
    int failedLoginCount() const;
    void recordFailedLogin();

    ISessionManager *m_sessionManager = nullptr;
    QHash<QString, LoginFailureRecord> m_clientFailures;
    QByteArray m_fallbackPasswordDigest;
};
