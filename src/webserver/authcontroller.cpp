#include "authcontroller.h"

#include <QCoreApplication>

#include "foundation/logger.h"
#include "foundation/passwordhasher.h"
#include "foundation/preferences.h"
#include "apierror.h"
#include "isessionmanager.h"

AuthController::AuthController(ISessionManager *sessionManager, IApplication *app, QObject *parent)
    : APIController(app, parent)
    , m_sessionManager {sessionManager}
{
}

void AuthController::setFallbackPasswordDigest(const QByteArray &digest)
{
    m_fallbackPasswordDigest = digest;
}

void AuthController::loginAction()
{
    if (m_sessionManager->session())
    {
        setResult(QStringLiteral("Ok."));
        return;
    }

    const QString clientAddr = m_sessionManager->clientId();
    const QString usernameFromWeb = params().value(QStringLiteral("username"));
    const QString passwordFromWeb = params().value(QStringLiteral("password"));

    if (isBanned())
    {
        logMessage(tr("WebAPI login failure. Reason: IP has been banned, IP: %1, username: %2")
                .arg(clientAddr, usernameFromWeb)
            , Log::WARNING);
        throw APIError(APIErrorKind::Forbidden
            , tr("Your IP address has been banned after too many failed authentication attempts."));
    }

    const Preferences *pref = Preferences::instance();
    const QString username = pref->webUIUsername();
    QByteArray secret = pref->webUIPassword();
    if (secret.isEmpty())
        secret = m_fallbackPasswordDigest;

    // both checks always run, so timing does not tell which one failed
    const bool usernameEqual = PasswordHasher::constantTimeEquals(usernameFromWeb.toUtf8(), username.toUtf8());
    const bool passwordEqual = PasswordHasher::checkPassword(secret, passwordFromWeb);

    if (usernameEqual && passwordEqual)
    {
        m_clientFailures.remove(clientAddr);
        m_sessionManager->startSession();
        setResult(QStringLiteral("Ok."));
        logMessage(tr("WebAPI login success. IP: %1").arg(clientAddr));
    }
    else
    {
        if (pref->webUIMaxAuthFailCount() > 0)
            recordFailedLogin();

        setResult(QStringLiteral("Fails."));
        logMessage(tr("WebAPI login failure. Reason: invalid credentials, attempt count: %1, IP: %2, username: %3")
                .arg(QString::number(failedLoginCount()), clientAddr, usernameFromWeb)
            , Log::WARNING);
    }
}

void AuthController::logoutAction()
{
    m_sessionManager->endSession();
}

bool AuthController::isBanned()
{
    const QString clientAddr = m_sessionManager->clientId();
    const auto iter = m_clientFailures.find(clientAddr);
    if (iter == m_clientFailures.end())
        return false;

    if (!iter->banDeadline)
        return false;

    if (std::chrono::steady_clock::now() >= *iter->banDeadline)
    {
        m_clientFailures.erase(iter);
        return false;
    }

    return true;
}

int AuthController::failedLoginCount() const
{
    return m_clientFailures.value(m_sessionManager->clientId()).attemptCount;
}

void AuthController::recordFailedLogin()
{
    const QString clientAddr = m_sessionManager->clientId();
    LoginFailureRecord &record = m_clientFailures[clientAddr];
    ++record.attemptCount;

    const Preferences *pref = Preferences::instance();
    if (record.attemptCount < pref->webUIMaxAuthFailCount())
        return;

    record.banDeadline = std::chrono::steady_clock::now() + pref->webUIBanDuration();
}
