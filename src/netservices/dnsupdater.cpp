/*
 * Keeps a dynamic DNS host name pointed at this machine's public address. A timer drives
 * checkPublicIP; its reply goes to ipRequestFinished, which calls updateDNSService for a new
 * address, and the service's answer ends in processUpdateReply. m_lastIP is both the address last
 * sent and the switch for resending: once cleared, the next address found counts as a change.
 * m_state gates the automatic checks and updates. Settings the service refused are remembered in
 * SettingsStorage as a digest, so that a restart does not send them again.
 */
#include "dnsupdater.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/settingsstorage.h"
#include "foundation/text.h"
#include "downloadmanager.h"

namespace
{
    const std::chrono::milliseconds IP_CHECK_INTERVAL {1800000};
    // The same span as IP_CHECK_INTERVAL, in the unit of QDateTime::secsTo; the two must change
    // together, as must the "30 minutes" in the message for a temporary failure.
    const qint64 IP_CHECK_INTERVAL_SECONDS = 1800;
    const QString USER_AGENT = u"Fernwhistle/4.5.5"_qs;
    // Set by the installation; the project has no address of its own to put here.
    QString bugTrackerAddress()
    {
        const QString address = QStringLiteral(FWH_BUG_TRACKER_URL);
        return address.isEmpty() ? QObject::tr("the project's issue tracker") : address;
    }
    const int MIN_CREDENTIAL_LENGTH = 4;
    // The check page and the service's reply are a line of text; the check
    // page comes over plain http by default, so anyone on the way could
    // send something else.
    const qint64 DOWNLOAD_SIZE_LIMIT = 64 * 1024;
    const std::chrono::milliseconds DOWNLOAD_TIME_LIMIT = std::chrono::seconds(30);
    const int MAX_LOGGED_REPLY_LENGTH = 100;
    // storeRejection writes these two keys and clearRejection removes them, both as a pair.
    // Renaming one would lose the rejections already stored.
    const QString KEY_REJECTED_SETTINGS = u"DNSUpdater/rejectedSettings"_qs;
    const QString KEY_REJECTED_STATE = u"DNSUpdater/rejectedState"_qs;

    // The service's reply up to its first white space.
    QString replyCode(const QString &reply)
    {
        // Without white space the search ends at cend and the whole reply is the code; an empty
        // reply gives an empty code.
        const auto end = std::find_if(reply.cbegin(), reply.cend(), [](const QChar c) { return c.isSpace(); });
        return reply.left(static_cast<int>(end - reply.cbegin()));
    }

    QString firstLineForLog(const QString &reply)
    {
        QString line = reply.section(u'\n', 0, 0);
        // Without this a line ending of "\r\n" would show up in the log as an escaped return.
        if (line.endsWith(u'\r'))
            line.chop(1);
        return Utils::Text::forLog(line).left(MAX_LOGGED_REPLY_LENGTH);
    }
}

Net::DNSUpdater::DNSUpdater(QObject *parent)
    : DNSUpdater([]() { return QDateTime::currentDateTime(); }, IP_CHECK_INTERVAL, parent)
{
}

Net::DNSUpdater::DNSUpdater(Clock clock, const std::chrono::milliseconds checkInterval, QObject *parent)
    : QObject(parent)
    , m_clock {std::move(clock)}
{
    // This has to come before restoreRejection, which compares a digest of the members filled
    // here.
    updateCredentials();

    const Preferences *pref = Preferences::instance();
    m_lastIPCheckTime = pref->dynDNSLastUpdateTime();
    m_lastIP = QHostAddress(pref->dynDNSLastIP());
    // The saved address must be loaded before this call: a restored rejection clears m_lastIP, and
    // loading afterwards would bring the old address back.
    restoreRejection();

    m_ipCheckTimer.setInterval(checkInterval);
    connect(&m_ipCheckTimer, &QTimer::timeout, this, &DNSUpdater::checkPublicIP);

    // settings that were refused wait for a change, they are not tried
    if (m_state != State::Running)
        return;

    m_ipCheckTimer.start();
    const QDateTime now = m_clock();
    // After a restart ten minutes past the last check, 600 is not above 1800, so nothing is sent
    // until the timer's first tick. A clock that never stored a time leaves it invalid and checks
    // at once.
    if (!m_lastIPCheckTime.isValid() || (m_lastIPCheckTime.secsTo(now) > IP_CHECK_INTERVAL_SECONDS))
        checkPublicIP();
}

Net::DNSUpdater::~DNSUpdater()
{
    Preferences *pref = Preferences::instance();
    // The address is kept across restarts so that an unchanged one is not sent again. A null
    // address is saved as empty text, which reads back as null, so a pending resend survives too.
    pref->setDynDNSLastIP(m_lastIP.isNull() ? QString() : m_lastIP.toString());
    pref->setDynDNSLastUpdateTime(m_lastIPCheckTime);
    // switched off: switched on again it starts afresh
    if (!pref->isDynDNSEnabled())
        clearRejection();
}

Net::DNSUpdater::State Net::DNSUpdater::state() const
{
    return m_state;
}

QHostAddress Net::DNSUpdater::parseCheckPage(const QByteArray &page)
{
    // The capture takes what lies between the label's white space and the closing body tag, and
    // stops at the first '<'. Both a failed match and text that is no address give a null address,
    // which the caller tests for.
    static const QRegularExpression ipRegex {u"Current IP Address:\\s+([^<]+)</body>"_qs};
    const QRegularExpressionMatch match = ipRegex.match(QString::fromUtf8(page));
    if (!match.hasMatch())
    {
        qWarning() << "void Net::DNSUpdater::ipRequestFinished(const Net::DownloadResult&)"
            << "Regular expression failed to capture the IP address";
        return {};
    }

    const QHostAddress address {match.captured(1)};
    if (address.isNull())
    {
        qWarning() << "void Net::DNSUpdater::ipRequestFinished(const Net::DownloadResult&)"
            << "Failed to construct a QHostAddress from the IP string";
    }
    return address;
}

void Net::DNSUpdater::checkPublicIP()
{
    DownloadManager *manager = DownloadManager::instance();
    if (!manager)
        return;

    const DownloadRequest request = DownloadRequest(Preferences::instance()->dynDNSCheckURL()).setUserAgent(USER_AGENT)
        .setLimit(DOWNLOAD_SIZE_LIMIT).setTransferTimeout(DOWNLOAD_TIME_LIMIT);
    connect(manager->download(request), &DownloadHandler::finished, this, &DNSUpdater::ipRequestFinished);
    // The time is that of the request, not of its reply, so a failed check counts as well and a
    // quick restart does not repeat it.
    m_lastIPCheckTime = m_clock();
}

void Net::DNSUpdater::ipRequestFinished(const DownloadResult &result)
{
    if (result.status != DownloadStatus::Success)
    {
        // m_lastIP and the timer are left alone, so the next tick simply checks again.
        qWarning() << "IP request failed:" << result.errorString;
        return;
    }

    const QHostAddress address = parseCheckPage(result.data);
    if (address.isNull())
        return;

    // a check started before the updater stopped must not update
    if ((address == m_lastIP) || (m_state != State::Running))
        return;

    // The address must be stored before the call, because updateUrl reads it for the query. It is
    // not confirmed yet: a failed or refused update clears it again.
    m_lastIP = address;
    updateDNSService();
}

QString Net::DNSUpdater::updateUrl() const
{
    QString host;
    switch (m_service)
    {
    case DNS::Service::DynDNS:
    case DNS::Service::NoIP:
        host = Preferences::instance()->dynDNSUpdateHost(m_service);
        break;
    default:
        qWarning() << "Unrecognized Dynamic DNS service!";
        return {};
    }

    // "host" or "host:port", nothing else
    const QUrl hostUrl {u"https://"_qs + host, QUrl::StrictMode};
    // The setting is parsed behind a fixed scheme and refused if it brings more than a host and a
    // port: "host/path" has a path, "user@host" has user info. An empty result tells
    // updateDNSService that there is nothing to send to.
    if (!hostUrl.isValid() || hostUrl.host().isEmpty() || !hostUrl.userInfo().isEmpty()
        || !hostUrl.path().isEmpty() || hostUrl.hasQuery() || hostUrl.hasFragment())
    {
        return {};
    }

    QUrl url;
    url.setScheme(u"https"_qs);
    url.setHost(hostUrl.host());
    // QUrl::port gives -1 when the setting names no port, and setPort with -1 keeps the scheme's
    // default.
    url.setPort(hostUrl.port());
    url.setPath(u"/nic/update"_qs);
    QUrlQuery query;
    query.addQueryItem(u"hostname"_qs, m_domain);
    query.addQueryItem(u"myip"_qs, m_lastIP.toString());
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

bool Net::DNSUpdater::hasRefusedSetting() const
{
    return m_domainRefused || m_usernameRefused || m_passwordRefused;
}

void Net::DNSUpdater::updateDNSService()
{
    // also for an update asked for from outside
    if (hasRefusedSetting())
        return;

    m_lastIPCheckTime = m_clock();

    const QString url = updateUrl();
    if (url.isEmpty())
    {
        // Treated like a failed request: m_lastIP is cleared, and since the host is read anew for
        // each update, a corrected one is used at the next check.
        updateFailed(tr("no valid update host is set for the service"));
        return;
    }

    DownloadManager *manager = DownloadManager::instance();
    if (!manager)
        return;

    // the credentials go in a header only: URLs end up in logs and Referers
    const DownloadRequest request = DownloadRequest(url).setUserAgent(USER_AGENT).setCredentials(m_username, m_password)
        .setLimit(DOWNLOAD_SIZE_LIMIT).setTransferTimeout(DOWNLOAD_TIME_LIMIT);
    connect(manager->download(request), &DownloadHandler::finished, this, &DNSUpdater::ipUpdateFinished);
}

void Net::DNSUpdater::ipUpdateFinished(const DownloadResult &result)
{
    // This covers the transfer alone; whether the service accepted the update is told by the body,
    // which processUpdateReply reads.
    if (result.status != DownloadStatus::Success)
    {
        updateFailed(result.errorString);
        return;
    }

    processUpdateReply(QString::fromUtf8(result.data));
}

void Net::DNSUpdater::updateFailed(const QString &reason)
{
    logMessage(tr("Dynamic DNS error: the update request failed: %1").arg(reason), Log::WARNING);
    // the next check finds a "new" address and sends the update again
    m_lastIP.clear();
}

QString Net::DNSUpdater::settingsFingerprint() const
{
    // a digest: the password need not be in the settings twice
    const QString host = Preferences::instance()->dynDNSUpdateHost(m_service);
    // The separator keeps neighbouring fields apart: "ab" and "c" differ from "a" and "bc".
    // Changing the order or adding a field alters the digest, and restoreRejection would then drop
    // a rejection stored earlier.
    const QString settings = QStringList {QString::number(static_cast<int>(m_service)), host, m_domain, m_username
        , m_password}.join(u'\n');
    return QString::fromLatin1(QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void Net::DNSUpdater::storeRejection()
{
    SettingsStorage *settings = SettingsStorage::instance();
    settings->setValue(KEY_REJECTED_SETTINGS, settingsFingerprint());
    // The state must be set before storeRejection is called, since it is saved here. It is stored
    // as a number, so reordering the State values would change what older settings mean.
    settings->setValue(KEY_REJECTED_STATE, static_cast<int>(m_state));
}

void Net::DNSUpdater::restoreRejection()
{
    const SettingsStorage *settings = SettingsStorage::instance();
    const QString rejected = settings->value<QString>(KEY_REJECTED_SETTINGS);
    if (rejected.isEmpty())
        return;

    if (rejected != settingsFingerprint())
    {
        // At least one setting differs from those that were refused, so the new combination gets
        // its chance.
        clearRejection();
        return;
    }

    const auto state = static_cast<State>(settings->value<int>(KEY_REJECTED_STATE));
    if (state == State::Halted)
    {
        m_ipCheckTimer.stop();
        m_lastIP.clear();
        m_state = State::Halted;
    }
    else if (m_state == State::Running)
    {
        // A stored state other than Halted leads here. An updater that already awaits credentials
        // needs no further step.
        awaitCredentials();
    }
    logMessage(tr("Dynamic DNS: the service rejected these settings before; nothing is sent until one of them changes.")
        , Log::WARNING);
}

void Net::DNSUpdater::clearRejection()
{
    SettingsStorage *settings = SettingsStorage::instance();
    settings->remove(KEY_REJECTED_SETTINGS);
    settings->remove(KEY_REJECTED_STATE);
}

void Net::DNSUpdater::awaitCredentials()
{
    // The three steps belong together: no more ticks, no remembered address to suppress the update
    // after resuming, and a state that updateCredentials can leave again.
    m_ipCheckTimer.stop();
    m_lastIP.clear();
    m_state = State::AwaitingCredentials;
}

void Net::DNSUpdater::processUpdateReply(const QString &reply)
{
    const QString code = replyCode(reply);

    if ((code == u"good") || (code == u"nochg"))
    {
        // m_lastIP stays set, so later checks that find the same address send nothing.
        logMessage(tr("Your dynamic DNS was successfully updated."), Log::INFO);
        return;
    }

    if ((code == u"911") || (code == u"dnserr"))
    {
        logMessage(tr("Dynamic DNS error: The service is temporarily unavailable, it will be retried in 30 minutes."), Log::CRITICAL);
        // State and timer stay as they are; clearing the address alone makes the next tick send
        // the update again.
        m_lastIP.clear();
        return;
    }

    if (code == u"nohost")
    {
        // awaitCredentials comes first because storeRejection saves the state it sets.
        awaitCredentials();
        storeRejection();
        logMessage(tr("Dynamic DNS error: hostname supplied does not exist under specified account."), Log::CRITICAL);
        return;
    }

    if (code == u"badauth")
    {
        awaitCredentials();
        storeRejection();
        logMessage(tr("Dynamic DNS error: Invalid username/password."), Log::CRITICAL);
        return;
    }

    if ((code == u"badagent") || (code == u"!donator") || (code == u"abuse"))
    {
        m_ipCheckTimer.stop();
        m_lastIP.clear();
        // Unlike AwaitingCredentials, this state makes updateCredentials return at once, so
        // changed settings do not resume updates in this run. At the next start the stored digest
        // is compared with them.
        m_state = State::Halted;
        storeRejection();
        if (code == u"badagent")
        {
            logMessage(tr("Dynamic DNS error: Fernwhistle was blacklisted by the service, please submit a bug report at %1.")
                .arg(bugTrackerAddress()), Log::CRITICAL);
        }
        else if (code == u"!donator")
        {
            logMessage(tr("Dynamic DNS error: %1 was returned by the service, please submit a bug report at %2.")
                .arg(code, bugTrackerAddress()), Log::CRITICAL);
        }
        else
        {
            logMessage(tr("Dynamic DNS error: Your username was blocked due to abuse."), Log::CRITICAL);
        }
        return;
    }

    // a reply no one knows: better ask the user than hammer the service
    awaitCredentials();
    // An empty reply ends here too, as its code matches none of the above.
    storeRejection();
    logMessage(tr("Dynamic DNS error: unexpected reply from the service: %1").arg(firstLineForLog(reply)), Log::CRITICAL);
}

void Net::DNSUpdater::updateCredentials()
{
    // The members keep the values the service turned down; new ones are read when the updater is
    // next constructed.
    if (m_state == State::Halted)
        return;

    const Preferences *pref = Preferences::instance();
    bool changed = false;

    const DNS::Service service = pref->dynDNSService();
    if (service != m_service)
    {
        m_service = service;
        changed = true;
    }

    // A refused value stays refused until it changes: a change of anything
    // else must not send it after all.
    const QString domain = pref->dynDNSDomain();
    if (domain != m_domain)
    {
        m_domain = domain;
        static const QRegularExpression domainRegex {u"^(?:(?!-)[a-zA-Z0-9\\-]{1,63}\\.)+[a-zA-Z]{2,}$"_qs};
        // The name needs at least one dot, labels of 1 to 63 letters, digits or hyphens that do
        // not start with a hyphen, and a last label of two or more letters: "my-host.example"
        // passes, "localhost" does not.
        m_domainRefused = !domainRegex.match(m_domain).hasMatch();
        if (m_domainRefused)
        {
            logMessage(tr("Dynamic DNS error: supplied domain name is invalid."), Log::CRITICAL);
            awaitCredentials();
            return;
        }
        changed = true;
    }

    const QString username = pref->dynDNSUsername();
    if (username != m_username)
    {
        m_username = username;
        m_usernameRefused = (m_username.length() < MIN_CREDENTIAL_LENGTH);
        if (m_usernameRefused)
        {
            logMessage(tr("Dynamic DNS error: supplied username is too short."), Log::CRITICAL);
            // Returning here leaves the password unread; the next call compares it with the old
            // value and still sees the change.
            awaitCredentials();
            return;
        }
        changed = true;
    }

    const QString password = pref->dynDNSPassword();
    if (password != m_password)
    {
        m_password = password;
        // Three characters are refused, four are accepted.
        m_passwordRefused = (m_password.length() < MIN_CREDENTIAL_LENGTH);
        if (m_passwordRefused)
        {
            logMessage(tr("Dynamic DNS error: supplied password is too short."), Log::CRITICAL);
            awaitCredentials();
            return;
        }
        changed = true;
    }

    // Reached when a value refused earlier is unchanged: with the user name still "abc" and a new
    // password, the comparison above skips the name, and this test keeps the updater waiting.
    if (hasRefusedSetting())
    {
        awaitCredentials();
        return;
    }

    // Without a change the same rejected settings would be sent again on each call. While running,
    // new values are merely stored and serve the next update.
    if ((m_state == State::AwaitingCredentials) && changed)
    {
        // The stored digest belongs to the old settings. Resuming checks at once instead of
        // waiting a full interval for the first tick.
        clearRejection();
        m_state = State::Running;
        m_ipCheckTimer.start();
        checkPublicIP();
    }
}
