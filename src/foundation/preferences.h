/*
 * Gives the rest of the program typed getters and setters for its settings through one shared
 * object, with two enums of fixed numbers for the schedule days and the dynamic DNS service. The
 * constructor and destructor are private, so creation and removal go through the static functions
 * and callers reach the object through instance(). A value usually comes as a getter and setter
 * pair, but some can only be read or only be set here. The changed() signal carries no values, so
 * a listener has to read again what it depends on.
 */
#pragma once

#include <chrono>

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>

#include "network.h"
#include "path.h"

namespace Scheduler
{
    // Needed by Q_ENUM_NS below: it gives the namespace the meta-object that holds the enum's key
    // names.
    Q_NAMESPACE

    enum class Days : int
    {
        // The numbers are explicit, so they survive a reordering of the names; a number saved
        // earlier keeps its meaning only while they stay unchanged.
        EveryDay = 0,
        Weekday = 1,
        Weekend = 2,
        // Single days follow QDate::dayOfWeek() shifted by two: Monday is 1 there and 3 here,
        // Sunday 7 there and 9 here.
        Monday = 3,
        Tuesday = 4,
        Wednesday = 5,
        Thursday = 6,
        Friday = 7,
        Saturday = 8,
        Sunday = 9
    };
    Q_ENUM_NS(Days)
}

namespace DNS
{
    Q_NAMESPACE

    enum class Service : int
    {
        DynDNS = 0,
        NoIP = 1,
        // Negative, so None has to be ruled out before the number is used as an index.
        None = -1
    };
    Q_ENUM_NS(Service)
}

// The typed view of the settings that no component keeps for itself. It
// holds no copy: every getter reads the settings store, every setter
// writes through to it.
class Preferences final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Preferences)

public:
    static void createInstance();
    static void destroyInstance();
    // The pointer is not const, unlike that of Profile::instance(), so whoever can read settings
    // can also change them.
    static Preferences *instance();

    bool isWebUIEnabled() const;

    // Web UI server, login and sessions
    quint16 webUIPort() const;
    // The parameter holds 0 to 65535 and a wider integer is converted modulo 65536, so 65536 would
    // arrive as 0; check the range before the call.
    void setWebUIPort(quint16 port);
    QString webUIAddress() const;
    void setWebUIAddress(const QString &addr);
    QString serverDomains() const;
    void setServerDomains(const QString &str);
    bool useUPnPForWebUIPort() const;
    void setUPnPForWebUIPort(bool enabled);
    QString webUIUsername() const;
    void setWebUIUsername(const QString &username);
    QByteArray webUIPassword() const;
    void setWebUIPassword(const QByteArray &password);
    bool isWebUILocalAuthEnabled() const;
    void setWebUILocalAuthEnabled(bool enabled);
    bool isWebUIAuthSubnetWhitelistEnabled() const;
    void setWebUIAuthSubnetWhitelistEnabled(bool enabled);
    // Returns parsed subnets while the setter takes text, so the result cannot be passed straight
    // back without turning each subnet into a string.
    QList<IPSubnet> webUIAuthSubnetWhitelist() const;
    void setWebUIAuthSubnetWhitelist(const QStringList &subnets);
    int webUIMaxAuthFailCount() const;
    void setWebUIMaxAuthFailCount(int count);
    // The unit is part of the type, so coarser durations convert by themselves:
    // std::chrono::minutes {10} reaches the setter as 600 seconds.
    std::chrono::seconds webUIBanDuration() const;
    void setWebUIBanDuration(std::chrono::seconds duration);
    // A bare int: unlike the ban duration, the type does not carry the unit.
    int webUISessionTimeout() const;
    void setWebUISessionTimeout(int timeout);

    // Web UI security, HTTPS, alternative UI, headers, reverse proxies
    bool isWebUIClickjackingProtectionEnabled() const;
    void setWebUIClickjackingProtectionEnabled(bool enabled);
    bool isWebUICSRFProtectionEnabled() const;
    void setWebUICSRFProtectionEnabled(bool enabled);
    bool isWebUISecureCookieEnabled() const;
    void setWebUISecureCookieEnabled(bool enabled);
    bool isWebUIHostHeaderValidationEnabled() const;
    void setWebUIHostHeaderValidationEnabled(bool enabled);
    bool isWebUIHttpsEnabled() const;
    void setWebUIHttpsEnabled(bool enabled);
    Path webUIHttpsCertificatePath() const;
    void setWebUIHttpsCertificatePath(const Path &path);
    Path webUIHttpsKeyPath() const;
    void setWebUIHttpsKeyPath(const Path &path);
    bool isAltWebUIEnabled() const;
    void setAltWebUIEnabled(bool enabled);
    Path webUIRootFolder() const;
    void setWebUIRootFolder(const Path &path);
    bool isWebUICustomHTTPHeadersEnabled() const;
    void setWebUICustomHTTPHeadersEnabled(bool enabled);
    QString webUICustomHTTPHeaders() const;
    void setWebUICustomHTTPHeaders(const QString &headers);
    bool isWebUIReverseProxySupportEnabled() const;
    void setWebUIReverseProxySupportEnabled(bool enabled);
    QString webUITrustedReverseProxiesList() const;
    void setWebUITrustedReverseProxiesList(const QString &addr);

    // Mail notification
    bool isMailNotificationEnabled() const;
    void setMailNotificationEnabled(bool enabled);
    QString mailNotificationSender() const;
    void setMailNotificationSender(const QString &mail);
    QString mailNotificationEmail() const;
    void setMailNotificationEmail(const QString &mail);
    QString mailNotificationSMTPServer() const;
    void setMailNotificationSMTPServer(const QString &smtpServer);
    bool isMailNotificationSSLRequired() const;
    void setMailNotificationSSLRequired(bool enabled);
    bool isMailNotificationSMTPAuthEnabled() const;
    void setMailNotificationSMTPAuthEnabled(bool enabled);
    QString mailNotificationSMTPUsername() const;
    void setMailNotificationSMTPUsername(const QString &username);
    QString mailNotificationSMTPPassword() const;
    void setMailNotificationSMTPPassword(const QString &password);
    bool isMailNotificationCleartextAuthAllowed() const;
    void setMailNotificationCleartextAuthAllowed(bool allowed);

    // Dynamic DNS
    bool isDynDNSEnabled() const;
    void setDynDNSEnabled(bool enabled);
    DNS::Service dynDNSService() const;
    void setDynDNSService(DNS::Service service);
    QString dynDNSDomain() const;
    void setDynDNSDomain(const QString &domain);
    QString dynDNSUsername() const;
    void setDynDNSUsername(const QString &username);
    QString dynDNSPassword() const;
    void setDynDNSPassword(const QString &password);
    QString dynDNSLastIP() const;
    void setDynDNSLastIP(const QString &ip);
    QDateTime dynDNSLastUpdateTime() const;
    void setDynDNSLastUpdateTime(const QDateTime &time);
    QString dynDNSCheckURL() const;
    void setDynDNSCheckURL(const QString &url);
    // "host" or "host:port"; empty for DNS::Service::None.
    QString dynDNSUpdateHost(DNS::Service service) const;
    // The service is a parameter, not taken from dynDNSService(), so a host can be addressed for a
    // service other than the selected one.
    void setDynDNSUpdateHost(DNS::Service service, const QString &host);

    // Alternative-speed schedule
    QTime schedulerStartTime() const;
    void setSchedulerStartTime(const QTime &time);
    // QTime has no date: for a period from 22:00 to 06:00 the end compares less than the start,
    // which code testing the current time must allow for.
    QTime schedulerEndTime() const;
    void setSchedulerEndTime(const QTime &time);
    Scheduler::Days schedulerDays() const;
    void setSchedulerDays(Scheduler::Days days);

    // Completion actions and programs run on torrent events
    bool quitOnCompletion() const;
    bool shutDownOnCompletion() const;
    void setShutDownOnCompletion(bool shutdown);
    // Separate from the shutdown and hibernate flags; the types alone do not make the three
    // exclusive, so code acting on them needs an order of precedence.
    bool suspendOnCompletion() const;
    void setSuspendOnCompletion(bool suspend);
    bool hibernateOnCompletion() const;
    void setHibernateOnCompletion(bool hibernate);
    bool isAutoRunOnTorrentAddedEnabled() const;
    void setAutoRunOnTorrentAddedEnabled(bool enabled);
    QString autoRunOnTorrentAddedProgram() const;
    void setAutoRunOnTorrentAddedProgram(const QString &program);
    bool isAutoRunEnabled() const;
    void setAutoRunEnabled(bool enabled);
    QString autoRunProgram() const;
    void setAutoRunProgram(const QString &program);

    // Other
    QString locale() const;
    void setLocale(const QString &locale);
    bool iconsInMenusEnabled() const;
    bool recheckTorrentsOnCompletion() const;
    void setRecheckTorrentsOnCompletion(bool recheck);
    // An int, unlike webUIPort(), so the type alone does not confine it to 0 to 65535.
    int trackerPort() const;
    void setTrackerPort(int port);
    bool isTrackerPortForwardingEnabled() const;
    void setTrackerPortForwardingEnabled(bool enabled);
    bool resolvePeerCountries() const;
    void setResolvePeerCountries(bool resolve);
    bool isLegalNoticeAccepted() const;
    void setLegalNoticeAccepted(bool accepted);
    QStringList disabledSearchEngines() const;
    void setDisabledSearchEngines(const QStringList &engines);
    QList<QNetworkCookie> networkCookies() const;
    // Takes a whole list; adding one cookie means reading the current list, appending to it and
    // setting the result.
    void setNetworkCookies(const QList<QNetworkCookie> &cookies);

public slots:
    void apply();

    // The bool parameter matches the toggled(bool) signal of Qt's buttons and actions, so these
    // four slots can be connected to it directly.
    void setStatusFilterState(bool checked);
    void setCategoryFilterState(bool checked);
    void setTagFilterState(bool checked);
    void setTrackerFilterState(bool checked);

signals:
    void changed();

private:
    // Private together with the destructor: creating a second instance or deleting this one from
    // outside the class does not compile.
    Preferences() = default;
    ~Preferences() override = default;

    static Preferences *m_instance;
};
