/*
 * Gives typed access to the application's settings, one key per getter and setter pair. Values are
 * not cached here: getters ask SettingsStorage each time and pass a default, and setters write to
 * it at once. Setters neither save nor announce anything; a caller makes its changes and then
 * calls apply(), which does both. The object is a single shared instance, which has to be created
 * before use, and SettingsStorage must exist whenever a setting is read or written.
 */
#include "preferences.h"

#include <optional>

#include <QLocale>
#include <QMetaEnum>

#include "global.h"
#include "logger.h"
#include "network.h"
#include "settingsstorage.h"

#ifndef FWH_WEBUI_DEFAULT_PASSWORD_DIGEST
// A build may define this macro itself; its value must be a string literal, since it is handed to
// a QByteArray constructor.
#define FWH_WEBUI_DEFAULT_PASSWORD_DIGEST ""
#endif

namespace
{
    // T comes from the default when it is not spelled out, so value(key, false) reads a bool.
    // Without a default, T's own empty value is used, such as an empty string, list or Path.
    template <typename T>
    T value(const QString &key, const T &defaultValue = {})
    {
        return SettingsStorage::instance()->value<T>(key, defaultValue);
    }

    // T normally follows the argument, so the type of the setter's parameter decides what is
    // stored.
    template <typename T>
    void setValue(const QString &key, const T &value)
    {
        SettingsStorage::instance()->setValue<T>(key, value);
    }
}

Preferences *Preferences::m_instance = nullptr;

// A second call keeps the existing object. There is no lock, so creation should be finished before
// other threads ask for the instance.
void Preferences::createInstance()
{
    if (!m_instance)
        m_instance = new Preferences;
}

void Preferences::destroyInstance()
{
    delete m_instance;
    // Resetting the pointer lets createInstance() build a new object later and makes a second
    // destroyInstance() harmless.
    m_instance = nullptr;
}

// Null before createInstance() and after destroyInstance(); pointers kept from earlier dangle once
// the object is destroyed.
Preferences *Preferences::instance()
{
    return m_instance;
}

void Preferences::apply()
{
    // changed() goes out only when save() returns true, so listeners hear nothing if it returns
    // false.
    if (SettingsStorage::instance()->save())
        emit changed();
}

bool Preferences::isWebUIEnabled() const
{
    // Fixed in code: no key is read, so stored settings cannot turn this off.
    return true;
}

quint16 Preferences::webUIPort() const
{
    return value<quint16>(u"Preferences/WebUI/Port"_qs, 8080);
}

void Preferences::setWebUIPort(const quint16 port)
{
    // Stored as int rather than quint16; every port from 0 to 65535 fits, and webUIPort() reads it
    // back as quint16.
    setValue<int>(u"Preferences/WebUI/Port"_qs, port);
}

QString Preferences::webUIAddress() const
{
    // Trimmed on reading as well as on writing, which covers a stored value that did not come
    // through setWebUIAddress().
    return value<QString>(u"Preferences/WebUI/Address"_qs, u"*"_qs).trimmed();
}

void Preferences::setWebUIAddress(const QString &addr)
{
    setValue(u"Preferences/WebUI/Address"_qs, addr.trimmed());
}

QString Preferences::serverDomains() const
{
    // Unlike the address, this text is returned exactly as stored, without trimming.
    return value<QString>(u"Preferences/WebUI/ServerDomains"_qs, u"*"_qs);
}

void Preferences::setServerDomains(const QString &str)
{
    setValue(u"Preferences/WebUI/ServerDomains"_qs, str);
}

bool Preferences::useUPnPForWebUIPort() const
{
    return value(u"Preferences/WebUI/UseUPnP"_qs, false);
}

void Preferences::setUPnPForWebUIPort(const bool enabled)
{
    setValue(u"Preferences/WebUI/UseUPnP"_qs, enabled);
}

QString Preferences::webUIUsername() const
{
    return value<QString>(u"Preferences/WebUI/Username"_qs, u"admin"_qs);
}

void Preferences::setWebUIUsername(const QString &username)
{
    setValue(u"Preferences/WebUI/Username"_qs, username);
}

QByteArray Preferences::webUIPassword() const
{
    // No digest is built in: an installation may supply one, else none.
    return value<QByteArray>(u"Preferences/WebUI/Password_PBKDF2"_qs, QByteArray(FWH_WEBUI_DEFAULT_PASSWORD_DIGEST));
}

// Stores the bytes as given and does no hashing, so the caller must pass the finished digest and
// not the plain password.
void Preferences::setWebUIPassword(const QByteArray &password)
{
    setValue(u"Preferences/WebUI/Password_PBKDF2"_qs, password);
}

bool Preferences::isWebUILocalAuthEnabled() const
{
    // Local clients have to log in unless this is switched off.
    return value(u"Preferences/WebUI/LocalHostAuth"_qs, true);
}

void Preferences::setWebUILocalAuthEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/LocalHostAuth"_qs, enabled);
}

bool Preferences::isWebUIAuthSubnetWhitelistEnabled() const
{
    return value(u"Preferences/WebUI/AuthSubnetWhitelistEnabled"_qs, false);
}

void Preferences::setWebUIAuthSubnetWhitelistEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/AuthSubnetWhitelistEnabled"_qs, enabled);
}

// Builds the list anew on each call by parsing the stored text.
QList<IPSubnet> Preferences::webUIAuthSubnetWhitelist() const
{
    const QStringList subnets = value<QStringList>(u"Preferences/WebUI/AuthSubnetWhitelist"_qs);

    QList<IPSubnet> result;
    for (const QString &text : subnets)
    {
        if (const std::optional<IPSubnet> subnet = Utils::Network::subnetFromText(text.trimmed()))
            result.append(*subnet);
    }
    return result;
}

void Preferences::setWebUIAuthSubnetWhitelist(const QStringList &subnets)
{
    QStringList valid;
    for (const QString &text : subnets)
    {
        // The check uses trimmed text but the entry is stored as typed; webUIAuthSubnetWhitelist()
        // trims again when it reads. Invalid entries are dropped without telling the caller.
        if (Utils::Network::subnetFromText(text.trimmed()))
            valid.append(text);
    }
    setValue(u"Preferences/WebUI/AuthSubnetWhitelist"_qs, valid);
}

int Preferences::webUIMaxAuthFailCount() const
{
    return value<int>(u"Preferences/WebUI/MaxAuthenticationFailCount"_qs, 5);
}

void Preferences::setWebUIMaxAuthFailCount(const int count)
{
    setValue(u"Preferences/WebUI/MaxAuthenticationFailCount"_qs, count);
}

std::chrono::seconds Preferences::webUIBanDuration() const
{
    // The store holds a plain int counting seconds; the default of 3600 is one hour.
    return std::chrono::seconds(value<int>(u"Preferences/WebUI/BanDuration"_qs, 3600));
}

void Preferences::setWebUIBanDuration(const std::chrono::seconds duration)
{
    // The count is narrowed to int, so durations must stay within 2147483647 seconds.
    setValue(u"Preferences/WebUI/BanDuration"_qs, static_cast<int>(duration.count()));
}

int Preferences::webUISessionTimeout() const
{
    // A bare int, unlike webUIBanDuration(), whose return type carries the unit.
    return value<int>(u"Preferences/WebUI/SessionTimeout"_qs, 3600);
}

void Preferences::setWebUISessionTimeout(const int timeout)
{
    setValue(u"Preferences/WebUI/SessionTimeout"_qs, timeout);
}

bool Preferences::isWebUIClickjackingProtectionEnabled() const
{
    // On by default, like the CSRF, secure cookie and host header settings below; an installation
    // has to opt out of each one.
    return value(u"Preferences/WebUI/ClickjackingProtection"_qs, true);
}

void Preferences::setWebUIClickjackingProtectionEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/ClickjackingProtection"_qs, enabled);
}

bool Preferences::isWebUICSRFProtectionEnabled() const
{
    return value(u"Preferences/WebUI/CSRFProtection"_qs, true);
}

void Preferences::setWebUICSRFProtectionEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/CSRFProtection"_qs, enabled);
}

bool Preferences::isWebUISecureCookieEnabled() const
{
    return value(u"Preferences/WebUI/SecureCookie"_qs, true);
}

void Preferences::setWebUISecureCookieEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/SecureCookie"_qs, enabled);
}

bool Preferences::isWebUIHostHeaderValidationEnabled() const
{
    return value(u"Preferences/WebUI/HostHeaderValidation"_qs, true);
}

void Preferences::setWebUIHostHeaderValidationEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/HostHeaderValidation"_qs, enabled);
}

bool Preferences::isWebUIHttpsEnabled() const
{
    // Off by default; the certificate and key paths are separate settings and are not consulted
    // here.
    return value(u"Preferences/WebUI/HTTPS/Enabled"_qs, false);
}

void Preferences::setWebUIHttpsEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/HTTPS/Enabled"_qs, enabled);
}

Path Preferences::webUIHttpsCertificatePath() const
{
    // An empty Path means that none has been set, so test isEmpty() before opening the file.
    return value<Path>(u"Preferences/WebUI/HTTPS/CertificatePath"_qs);
}

void Preferences::setWebUIHttpsCertificatePath(const Path &path)
{
    // Neither the existence of the file nor its contents are checked here.
    setValue(u"Preferences/WebUI/HTTPS/CertificatePath"_qs, path);
}

Path Preferences::webUIHttpsKeyPath() const
{
    return value<Path>(u"Preferences/WebUI/HTTPS/KeyPath"_qs);
}

void Preferences::setWebUIHttpsKeyPath(const Path &path)
{
    setValue(u"Preferences/WebUI/HTTPS/KeyPath"_qs, path);
}

bool Preferences::isAltWebUIEnabled() const
{
    // Independent of webUIRootFolder(): the switch can be on while the folder is still empty.
    return value(u"Preferences/WebUI/AlternativeUIEnabled"_qs, false);
}

void Preferences::setAltWebUIEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/AlternativeUIEnabled"_qs, enabled);
}

Path Preferences::webUIRootFolder() const
{
    return value<Path>(u"Preferences/WebUI/RootFolder"_qs);
}

void Preferences::setWebUIRootFolder(const Path &path)
{
    // Stores the Path object itself, so the text is already in its cleaned form.
    setValue(u"Preferences/WebUI/RootFolder"_qs, path);
}

bool Preferences::isWebUICustomHTTPHeadersEnabled() const
{
    return value(u"Preferences/WebUI/CustomHTTPHeadersEnabled"_qs, false);
}

void Preferences::setWebUICustomHTTPHeadersEnabled(const bool enabled)
{
    setValue(u"Preferences/WebUI/CustomHTTPHeadersEnabled"_qs, enabled);
}

QString Preferences::webUICustomHTTPHeaders() const
{
    // The header lines are one block of text, returned without parsing; splitting it is left to
    // the caller.
    return value<QString>(u"Preferences/WebUI/CustomHTTPHeaders"_qs);
}

void Preferences::setWebUICustomHTTPHeaders(const QString &headers)
{
    setValue(u"Preferences/WebUI/CustomHTTPHeaders"_qs, headers);
}

bool Preferences::isWebUIReverseProxySupportEnabled() const
{
    return value(u"Preferences/WebUI/ReverseProxySupportEnabled"_qs, false);
}

void Preferences::setWebUIReverseProxySupportEnabled(const bool enabled)
{
    // Changes the switch alone; the list of proxies stays stored when support is turned off.
    setValue(u"Preferences/WebUI/ReverseProxySupportEnabled"_qs, enabled);
}

QString Preferences::webUITrustedReverseProxiesList() const
{
    // One string rather than a list, and no entry is checked here, in contrast to
    // webUIAuthSubnetWhitelist().
    return value<QString>(u"Preferences/WebUI/TrustedReverseProxiesList"_qs);
}

void Preferences::setWebUITrustedReverseProxiesList(const QString &addr)
{
    setValue(u"Preferences/WebUI/TrustedReverseProxiesList"_qs, addr);
}

bool Preferences::isMailNotificationEnabled() const
{
    // The keys of this group are spelled in lower case; the getter and setter must use the same
    // spelling or they lose sight of each other.
    return value(u"Preferences/MailNotification/enabled"_qs, false);
}

void Preferences::setMailNotificationEnabled(const bool enabled)
{
    setValue(u"Preferences/MailNotification/enabled"_qs, enabled);
}

QString Preferences::mailNotificationSender() const
{
    return value<QString>(u"Preferences/MailNotification/sender"_qs, u"fernwhistle_notification@example.com"_qs);
}

void Preferences::setMailNotificationSender(const QString &mail)
{
    setValue(u"Preferences/MailNotification/sender"_qs, mail);
}

QString Preferences::mailNotificationEmail() const
{
    // Empty until a recipient is set.
    return value<QString>(u"Preferences/MailNotification/email"_qs);
}

void Preferences::setMailNotificationEmail(const QString &mail)
{
    setValue(u"Preferences/MailNotification/email"_qs, mail);
}

QString Preferences::mailNotificationSMTPServer() const
{
    return value<QString>(u"Preferences/MailNotification/smtp_server"_qs, u"smtp.changeme.com"_qs);
}

void Preferences::setMailNotificationSMTPServer(const QString &smtpServer)
{
    setValue(u"Preferences/MailNotification/smtp_server"_qs, smtpServer);
}

bool Preferences::isMailNotificationSSLRequired() const
{
    return value(u"Preferences/MailNotification/req_ssl"_qs, false);
}

void Preferences::setMailNotificationSSLRequired(const bool enabled)
{
    setValue(u"Preferences/MailNotification/req_ssl"_qs, enabled);
}

bool Preferences::isMailNotificationSMTPAuthEnabled() const
{
    // Switches authentication on or off without touching the stored user name and password.
    return value(u"Preferences/MailNotification/req_auth"_qs, false);
}

void Preferences::setMailNotificationSMTPAuthEnabled(const bool enabled)
{
    setValue(u"Preferences/MailNotification/req_auth"_qs, enabled);
}

QString Preferences::mailNotificationSMTPUsername() const
{
    return value<QString>(u"Preferences/MailNotification/username"_qs);
}

void Preferences::setMailNotificationSMTPUsername(const QString &username)
{
    setValue(u"Preferences/MailNotification/username"_qs, username);
}

QString Preferences::mailNotificationSMTPPassword() const
{
    // Gives back the text that was set, not a digest as webUIPassword() does.
    return value<QString>(u"Preferences/MailNotification/password"_qs);
}

void Preferences::setMailNotificationSMTPPassword(const QString &password)
{
    setValue(u"Preferences/MailNotification/password"_qs, password);
}

bool Preferences::isMailNotificationCleartextAuthAllowed() const
{
    // Has to be allowed explicitly, since the default is false.
    return value(u"Preferences/MailNotification/allow_cleartext_auth"_qs, false);
}

void Preferences::setMailNotificationCleartextAuthAllowed(const bool allowed)
{
    setValue(u"Preferences/MailNotification/allow_cleartext_auth"_qs, allowed);
}

bool Preferences::isDynDNSEnabled() const
{
    return value(u"Preferences/DynDNS/Enabled"_qs, false);
}

void Preferences::setDynDNSEnabled(const bool enabled)
{
    setValue(u"Preferences/DynDNS/Enabled"_qs, enabled);
}

DNS::Service Preferences::dynDNSService() const
{
    // The default also fixes T, so the value is read as a DNS::Service and not as a number.
    return value(u"Preferences/DynDNS/Service"_qs, DNS::Service::DynDNS);
}

void Preferences::setDynDNSService(const DNS::Service service)
{
    setValue(u"Preferences/DynDNS/Service"_qs, service);
}

QString Preferences::dynDNSDomain() const
{
    return value<QString>(u"Preferences/DynDNS/DomainName"_qs, u"changeme.dyndns.org"_qs);
}

void Preferences::setDynDNSDomain(const QString &domain)
{
    setValue(u"Preferences/DynDNS/DomainName"_qs, domain);
}

QString Preferences::dynDNSUsername() const
{
    return value<QString>(u"Preferences/DynDNS/Username"_qs);
}

void Preferences::setDynDNSUsername(const QString &username)
{
    setValue(u"Preferences/DynDNS/Username"_qs, username);
}

QString Preferences::dynDNSPassword() const
{
    return value<QString>(u"Preferences/DynDNS/Password"_qs);
}

void Preferences::setDynDNSPassword(const QString &password)
{
    setValue(u"Preferences/DynDNS/Password"_qs, password);
}

QString Preferences::dynDNSLastIP() const
{
    // This and the update time live under "DNSUpdater" and not under "Preferences/DynDNS" with the
    // settings a user chooses.
    return value<QString>(u"DNSUpdater/lastIP"_qs);
}

void Preferences::setDynDNSLastIP(const QString &ip)
{
    setValue(u"DNSUpdater/lastIP"_qs, ip);
}

QDateTime Preferences::dynDNSLastUpdateTime() const
{
    // With nothing stored this is a default QDateTime, which is invalid; check isValid() before
    // doing arithmetic with it.
    return value<QDateTime>(u"DNSUpdater/lastUpdateTime"_qs);
}

void Preferences::setDynDNSLastUpdateTime(const QDateTime &time)
{
    setValue(u"DNSUpdater/lastUpdateTime"_qs, time);
}

QString Preferences::dynDNSCheckURL() const
{
    // the service serves its check page over plain HTTP only
    return value<QString>(u"Preferences/DynDNS/CheckURL"_qs, u"http://checkip.dyndns.org/"_qs);
}

void Preferences::setDynDNSCheckURL(const QString &url)
{
    setValue(u"Preferences/DynDNS/CheckURL"_qs, url);
}

// Each service has its own key, so changing the host of one leaves the other alone. A new service
// needs a case here and in setDynDNSUpdateHost().
QString Preferences::dynDNSUpdateHost(const DNS::Service service) const
{
    switch (service)
    {
    case DNS::Service::DynDNS:
        return value<QString>(u"Preferences/DynDNS/UpdateHost/DynDNS"_qs, u"members.dyndns.org"_qs);
    case DNS::Service::NoIP:
        return value<QString>(u"Preferences/DynDNS/UpdateHost/NoIP"_qs, u"dynupdate.no-ip.com"_qs);
    default:
        // Other services have no host, so the caller gets an empty string.
        return {};
    }
}

void Preferences::setDynDNSUpdateHost(const DNS::Service service, const QString &host)
{
    switch (service)
    {
    case DNS::Service::DynDNS:
        setValue(u"Preferences/DynDNS/UpdateHost/DynDNS"_qs, host);
        break;
    case DNS::Service::NoIP:
        setValue(u"Preferences/DynDNS/UpdateHost/NoIP"_qs, host);
        break;
    // Nothing is written for other services, matching the empty result of dynDNSUpdateHost().
    default:
        break;
    }
}

QTime Preferences::schedulerStartTime() const
{
    // 08:00 by default, which with the default end of 20:00 gives a twelve-hour span.
    return value(u"Preferences/Scheduler/start_time"_qs, QTime(8, 0));
}

void Preferences::setSchedulerStartTime(const QTime &time)
{
    setValue(u"Preferences/Scheduler/start_time"_qs, time);
}

QTime Preferences::schedulerEndTime() const
{
    return value(u"Preferences/Scheduler/end_time"_qs, QTime(20, 0));
}

void Preferences::setSchedulerEndTime(const QTime &time)
{
    // Not compared with the start time, so an end earlier than the start is stored as it is.
    setValue(u"Preferences/Scheduler/end_time"_qs, time);
}

Scheduler::Days Preferences::schedulerDays() const
{
    // The schedule applies to all days unless a narrower choice is stored.
    return value(u"Preferences/Scheduler/days"_qs, Scheduler::Days::EveryDay);
}

void Preferences::setSchedulerDays(const Scheduler::Days days)
{
    setValue(u"Preferences/Scheduler/days"_qs, days);
}

bool Preferences::quitOnCompletion() const
{
    // This key differs from the one in shutDownOnCompletion() by the letters "fWH" alone. Keep
    // both spellings, because stored values are found by them.
    return value(u"Preferences/Downloads/AutoShutDownfWHOnCompletion"_qs, false);
}

bool Preferences::shutDownOnCompletion() const
{
    return value(u"Preferences/Downloads/AutoShutDownOnCompletion"_qs, false);
}

void Preferences::setShutDownOnCompletion(const bool shutdown)
{
    // The completion flags are independent: setting this one does not clear suspend or hibernate,
    // so several can be true at once.
    setValue(u"Preferences/Downloads/AutoShutDownOnCompletion"_qs, shutdown);
}

bool Preferences::suspendOnCompletion() const
{
    return value(u"Preferences/Downloads/AutoSuspendOnCompletion"_qs, false);
}

void Preferences::setSuspendOnCompletion(const bool suspend)
{
    setValue(u"Preferences/Downloads/AutoSuspendOnCompletion"_qs, suspend);
}

bool Preferences::hibernateOnCompletion() const
{
    return value(u"Preferences/Downloads/AutoHibernateOnCompletion"_qs, false);
}

void Preferences::setHibernateOnCompletion(const bool hibernate)
{
    setValue(u"Preferences/Downloads/AutoHibernateOnCompletion"_qs, hibernate);
}

bool Preferences::isAutoRunOnTorrentAddedEnabled() const
{
    // Separate from isAutoRunEnabled(), which has its own key and its own program.
    return value(u"AutoRun/OnTorrentAdded/Enabled"_qs, false);
}

void Preferences::setAutoRunOnTorrentAddedEnabled(const bool enabled)
{
    setValue(u"AutoRun/OnTorrentAdded/Enabled"_qs, enabled);
}

QString Preferences::autoRunOnTorrentAddedProgram() const
{
    // The text is returned even when the switch is off, so check isAutoRunOnTorrentAddedEnabled()
    // before running it.
    return value<QString>(u"AutoRun/OnTorrentAdded/Program"_qs);
}

void Preferences::setAutoRunOnTorrentAddedProgram(const QString &program)
{
    setValue(u"AutoRun/OnTorrentAdded/Program"_qs, program);
}

bool Preferences::isAutoRunEnabled() const
{
    return value(u"AutoRun/enabled"_qs, false);
}

void Preferences::setAutoRunEnabled(const bool enabled)
{
    // Turning this off keeps the program text, so turning it on again restores the earlier
    // command.
    setValue(u"AutoRun/enabled"_qs, enabled);
}

QString Preferences::autoRunProgram() const
{
    return value<QString>(u"AutoRun/program"_qs);
}

void Preferences::setAutoRunProgram(const QString &program)
{
    setValue(u"AutoRun/program"_qs, program);
}

QString Preferences::locale() const
{
    const QString localeName = value<QString>(u"Preferences/General/Locale"_qs);
    // An empty setting means follow the system, which gives a name such as "en_US"; callers
    // therefore cannot tell a chosen locale from the system's.
    return localeName.isEmpty() ? QLocale::system().name() : localeName;
}

void Preferences::setLocale(const QString &locale)
{
    // Storing an empty string returns to the system locale.
    setValue(u"Preferences/General/Locale"_qs, locale);
}

bool Preferences::iconsInMenusEnabled() const
{
    return value(u"Preferences/Advanced/EnableIconsInMenus"_qs, true);
}

bool Preferences::recheckTorrentsOnCompletion() const
{
    return value(u"Preferences/Advanced/RecheckOnCompletion"_qs, false);
}

void Preferences::setRecheckTorrentsOnCompletion(const bool recheck)
{
    setValue(u"Preferences/Advanced/RecheckOnCompletion"_qs, recheck);
}

int Preferences::trackerPort() const
{
    return value<int>(u"Preferences/Advanced/trackerPort"_qs, 9000);
}

void Preferences::setTrackerPort(const int port)
{
    // Stored as a plain int without a range test, so keeping it a valid port is up to the caller.
    setValue(u"Preferences/Advanced/trackerPort"_qs, port);
}

bool Preferences::isTrackerPortForwardingEnabled() const
{
    return value(u"Preferences/Advanced/trackerPortForwarding"_qs, false);
}

void Preferences::setTrackerPortForwardingEnabled(const bool enabled)
{
    // Independent of the web UI's UPnP switch, which has its own key.
    setValue(u"Preferences/Advanced/trackerPortForwarding"_qs, enabled);
}

bool Preferences::resolvePeerCountries() const
{
    return value(u"Preferences/Connection/ResolvePeerCountries"_qs, true);
}

void Preferences::setResolvePeerCountries(const bool resolve)
{
    setValue(u"Preferences/Connection/ResolvePeerCountries"_qs, resolve);
}

bool Preferences::isLegalNoticeAccepted() const
{
    // False until acceptance is recorded, so a fresh profile counts as not accepted.
    return value(u"LegalNotice/Accepted"_qs, false);
}

void Preferences::setLegalNoticeAccepted(const bool accepted)
{
    setValue(u"LegalNotice/Accepted"_qs, accepted);
}

QStringList Preferences::disabledSearchEngines() const
{
    // Holds the engines that are off, so an empty list means none is disabled, and an engine
    // missing from it counts as enabled.
    return value<QStringList>(u"SearchEngines/disabledEngines"_qs);
}

void Preferences::setDisabledSearchEngines(const QStringList &engines)
{
    setValue(u"SearchEngines/disabledEngines"_qs, engines);
}

QList<QNetworkCookie> Preferences::networkCookies() const
{
    const QStringList rawCookies = value<QStringList>(u"Network/Cookies"_qs);

    QList<QNetworkCookie> cookies;
    // parseCookies() returns a list for each stored string, and all of them are joined into one; a
    // string that yields no cookie adds nothing.
    for (const QString &rawCookie : rawCookies)
        cookies.append(QNetworkCookie::parseCookies(rawCookie.toUtf8()));
    return cookies;
}

void Preferences::setNetworkCookies(const QList<QNetworkCookie> &cookies)
{
    QStringList rawCookies;
    rawCookies.reserve(cookies.size());
    // The full form keeps attributes such as domain, path and expiry date; name and value alone
    // would not let networkCookies() rebuild the cookie.
    for (const QNetworkCookie &cookie : cookies)
        rawCookies.append(QString::fromLatin1(cookie.toRawForm(QNetworkCookie::Full)));
    // Replaces the whole stored list, so pass every cookie that should remain.
    setValue(u"Network/Cookies"_qs, rawCookies);
}

void Preferences::setStatusFilterState(const bool checked)
{
    // The keys of these filter states differ in the case of their first letter; keep each as it
    // is, since a respelled key would not find values stored earlier.
    setValue(u"TransferListFilters/statusFilterState"_qs, checked);
}

void Preferences::setCategoryFilterState(const bool checked)
{
    setValue(u"TransferListFilters/CategoryFilterState"_qs, checked);
}

void Preferences::setTagFilterState(const bool checked)
{
    setValue(u"TransferListFilters/TagFilterState"_qs, checked);
}

void Preferences::setTrackerFilterState(const bool checked)
{
    setValue(u"TransferListFilters/trackerFilterState"_qs, checked);
}
