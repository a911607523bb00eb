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
    // What a login leaves to be checked off the event loop: the password
    // check is slow on purpose.
    struct PasswordCheck
    {
        QByteArray secret;
        QString password;
        bool usernameEqual = false;
        QString username;
    };

    AuthController(ISessionManager *sessionManager, IApplication *app, QObject *parent = nullptr);

    // The digest checked while the preferences hold none (a password made
    // up for this run); empty for none.
    void setFallbackPasswordDigest(const QByteArray &digest);

    // A login that got past the ban check leaves its password check here.
    std::optional<PasswordCheck> takePendingCheck();
    // The rest of that login, for the same client; returns the result text.
    QString finishLogin(const PasswordCheck &check, bool passwordEqual);

    // Tests use a ban shorter than the preferences' whole seconds.
    void setBanDurationForTesting(std::optional<std::chrono::milliseconds> duration);

private slots:
    void loginAction();
    void logoutAction();

private:
    using Clock = std::chrono::steady_clock;

    struct LoginFailureRecord
    {
        int attemptCount = 0;
        std::optional<Clock::time_point> banDeadline;
        Clock::time_point lastFailure;
    };

    bool isBanned();
    int failedLoginCount() const;
    // true when this failure starts a ban
    bool recordFailedLogin();
    void makeRoomForRecord(Clock::time_point now);
    Clock::duration banDuration() const;

    ISessionManager *m_sessionManager = nullptr;
    QHash<QString, LoginFailureRecord> m_clientFailures;
    QByteArray m_fallbackPasswordDigest;
    std::optional<PasswordCheck> m_pendingCheck;
    std::optional<std::chrono::milliseconds> m_banDurationForTesting;
};
