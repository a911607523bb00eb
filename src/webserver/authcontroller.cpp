/*
 * Logs web clients in and out, and bans a client for a time after too many failed logins. A login
 * has two halves: loginAction() turns away banned clients and leaves a password check, which the
 * caller collects with takePendingCheck() and hands back with its outcome to finishLogin(). That
 * second half starts the session or counts the failure. Failures are kept by client id in
 * m_clientFailures, which both halves share; expired records go when that client logs in again, or
 * when room is needed for a new one.
 */
#include "authcontroller.h"

#include <algorithm>

#include <QCoreApplication>

#include "foundation/logger.h"
#include "foundation/passwordhasher.h"
#include "foundation/preferences.h"
#include "foundation/text.h"
#include "apierror.h"
#include "isessionmanager.h"

namespace
{
    // Enough for every real client; a sweep over many addresses cannot grow it further.
    const qsizetype MAX_FAILURE_RECORDS = 10000;
}

AuthController::AuthController(ISessionManager *sessionManager, IApplication *app, QObject *parent)
    : APIController(app, parent)
    , m_sessionManager {sessionManager}
{
}

void AuthController::setFallbackPasswordDigest(const QByteArray &digest)
{
    m_fallbackPasswordDigest = digest;
}

void AuthController::setBanDurationForTesting(const std::optional<std::chrono::milliseconds> duration)
{
    m_banDurationForTesting = duration;
}

AuthController::Clock::duration AuthController::banDuration() const
{
    if (m_banDurationForTesting)
        return *m_banDurationForTesting;
    return Preferences::instance()->webUIBanDuration();
}

void AuthController::loginAction()
{
    // A check that an earlier login left uncollected must not be taken for this one's.
    m_pendingCheck.reset();

    if (m_sessionManager->session())
    {
        // With a session already open, the credentials sent are not looked at.
        setResult(QStringLiteral("Ok."));
        return;
    }

    // Not logged attempt by attempt: the ban's start was, once.
    if (isBanned())
    {
        throw APIError(APIErrorKind::Forbidden
            , tr("Your IP address has been banned after too many failed authentication attempts."));
    }

    const Preferences *pref = Preferences::instance();
    const QString username = pref->webUIUsername();
    QByteArray secret = pref->webUIPassword();
    if (secret.isEmpty())
        secret = m_fallbackPasswordDigest;

    // No result is set from here on: the caller learns from takePendingCheck() that the login is
    // still undecided. An absent parameter reads as empty text.
    const QString usernameFromWeb = params().value(QStringLiteral("username"));
    // both checks always run, so timing does not tell which one failed
    m_pendingCheck = PasswordCheck {secret, params().value(QStringLiteral("password"))
        , PasswordHasher::constantTimeEquals(usernameFromWeb.toUtf8(), username.toUtf8()), usernameFromWeb};
}

std::optional<AuthController::PasswordCheck> AuthController::takePendingCheck()
{
    // Moving from an optional leaves it engaged with a moved-from value, so the reset below is
    // what really empties the member.
    std::optional<PasswordCheck> check = std::move(m_pendingCheck);
    m_pendingCheck.reset();
    return check;
}

QString AuthController::finishLogin(const PasswordCheck &check, const bool passwordEqual)
{
    const QString clientAddr = m_sessionManager->clientId();

    if (check.usernameEqual && passwordEqual)
    {
        // A success wipes the earlier failures, so the next wrong password counts as the first
        // again.
        m_clientFailures.remove(clientAddr);
        m_sessionManager->startSession();
        logMessage(tr("WebAPI login success. IP: %1").arg(clientAddr));
        return QStringLiteral("Ok.");
    }

    const Preferences *pref = Preferences::instance();
    // A maximum of 0 or less turns bans off: recordFailedLogin() is then not called, and a client
    // without a record is logged with attempt count 0.
    const bool banStarted = (pref->webUIMaxAuthFailCount() > 0) && recordFailedLogin();

    logMessage(tr("WebAPI login failure. Reason: invalid credentials, attempt count: %1, IP: %2, username: %3")
            .arg(QString::number(failedLoginCount()), clientAddr, Utils::Text::forLog(check.username))
        , Log::WARNING);
    if (banStarted)
    {
        // The cast cuts off fractions, so a ban of 1500 ms is logged as 1 second.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(banDuration()).count();
        logMessage(tr("WebAPI login failure. Reason: IP has been banned for %1 seconds after too many failed attempts, IP: %2")
                .arg(QString::number(seconds), clientAddr)
            , Log::WARNING);
    }
    return QStringLiteral("Fails.");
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

    const Clock::time_point now = Clock::now();
    if (!iter->banDeadline)
    {
        // failures long past no longer count towards a ban
        if ((now - iter->lastFailure) >= banDuration())
            m_clientFailures.erase(iter);
        return false;
    }

    if (now >= *iter->banDeadline)
    {
        // The whole record goes, not just the deadline: with the old count kept, the first failure
        // after the ban would start another.
        m_clientFailures.erase(iter);
        return false;
    }

    return true;
}

int AuthController::failedLoginCount() const
{
    // value() yields a default record, so 0, for an unknown client and adds nothing to the table.
    return m_clientFailures.value(m_sessionManager->clientId()).attemptCount;
}

bool AuthController::recordFailedLogin()
{
    const Clock::time_point now = Clock::now();
    const QString clientAddr = m_sessionManager->clientId();
    // Room is made before operator[] below inserts the new record. A client already in the table
    // needs none, and its own record must not be the one dropped.
    if (!m_clientFailures.contains(clientAddr))
        makeRoomForRecord(now);

    LoginFailureRecord &record = m_clientFailures[clientAddr];
    ++record.attemptCount;
    record.lastFailure = now;

    // With a maximum of 5, failures 1 to 4 return false and the fifth starts the ban. A login that
    // passed the ban check before that and fails afterwards is still counted, but neither extends
    // the ban nor reports it as started again.
    if (record.banDeadline || (record.attemptCount < Preferences::instance()->webUIMaxAuthFailCount()))
        return false;

    record.banDeadline = now + banDuration();
    return true;
}

void AuthController::makeRoomForRecord(const Clock::time_point now)
{
    // The sweep below visits the whole table, so it runs only once the table is full.
    if (m_clientFailures.size() < MAX_FAILURE_RECORDS)
        return;

    const Clock::duration duration = banDuration();
    for (auto iter = m_clientFailures.begin(); iter != m_clientFailures.end();)
    {
        const bool expired = iter->banDeadline ? (now >= *iter->banDeadline) : ((now - iter->lastFailure) >= duration);
        // erase() already returns the next record, so the iterator is advanced by hand only for a
        // record that stays.
        iter = expired ? m_clientFailures.erase(iter) : std::next(iter);
    }
    if (m_clientFailures.size() < MAX_FAILURE_RECORDS)
        return;

    // Nothing had expired, so the client whose last failure is oldest makes way: 10000 records
    // become 9999, and the caller's new one fills the table again. The table cannot be empty here,
    // so there is a record to erase.
    const auto leastRecent = std::min_element(m_clientFailures.begin(), m_clientFailures.end()
        , [](const LoginFailureRecord &left, const LoginFailureRecord &right) { return left.lastFailure < right.lastFailure; });
    m_clientFailures.erase(leastRecent);
}
