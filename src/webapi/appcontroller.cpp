/*
 * Answers the web API calls about the application itself: versions, build details, shutdown,
 * preferences and network interfaces. Reading preferences gathers the live values of the session,
 * the stored preferences and several singletons into one flat JSON record. Writing goes the other
 * way in fixed steps: the posted JSON is compared with that same record, listener changes are
 * tried out, and only then does a table of setters hand each change to its owner. The controller
 * keeps no copy of a setting, so a record reflects what the owners report at that moment. A key's
 * form in the record and its setter in the table have to be changed together.
 */
#include "appcontroller.h"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QTime>
#include <QTimer>

#include "feeds/rssautodownloader.h"
#include "feeds/rsssession.h"
#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "foundation/iapplication.h"
#include "foundation/logger.h"
#include "foundation/misc.h"
#include "foundation/network.h"
#include "foundation/passwordhasher.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/settingsstorage.h"
#include "foundation/version.h"
#include "netservices/portforwarder.h"
#include "netservices/proxyconfigurationmanager.h"
#include "session/session.h"
#include "session/torrentfileguard.h"
#include "watchedfolders/torrentfileswatcher.h"
#include "webserver/apierror.h"
#include "webserver/server.h"
#include "webserver/webui.h"
#include "preferencechanges.h"

namespace
{
    // Reported by webapiVersionAction and kept apart from PROGRAM_VERSION, so the two numbers can
    // move independently.
    constexpr Utils::Version<3, 2> API_VERSION {2, 8, 19};
    // FWH_VERSION_STR has to be a string literal for QStringLiteral to accept it; a value of
    // "1.2.3" would be reported as "v1.2.3".
    const QString PROGRAM_VERSION = u"v"_qs + QStringLiteral(FWH_VERSION_STR);
    // Appended to a password's key to form the flag that goes with it, as in
    // "proxy_password_is_set".
    const QString PASSWORD_SET_SUFFIX = u"_is_set"_qs;

    // While RSS could not start, its settings are still read and written.
    const QString RSS_REFRESH_INTERVAL_KEY = u"RSS/Session/RefreshInterval"_qs;
    // Like the refresh interval key, this one serves both directions: preferenceRecord reads it
    // and the fallback setter in applyChanges writes it, so a value posted while RSS is down shows
    // up in the next record.
    const QString RSS_MAX_ARTICLES_KEY = u"RSS/Session/MaxArticlesPerFeed"_qs;
    const QString RSS_PROCESSING_KEY = u"RSS/Session/EnableProcessing"_qs;
    const QString RSS_AUTO_DOWNLOADING_KEY = u"RSS/AutoDownloader/EnableProcessing"_qs;
    // Only written through this key. The record reads the value from a static RSS::AutoDownloader
    // function, which needs no instance; the same goes for the smart filters key below.
    const QString RSS_REPACKS_KEY = u"RSS/AutoDownloader/DownloadRepacks"_qs;
    const QString RSS_SMART_FILTERS_KEY = u"RSS/AutoDownloader/SmartEpisodeFilter"_qs;

    // Turns an enum value into the name of its enumerator, for the settings whose record holds
    // text instead of a number. The enum must be registered with Qt's meta-object system or the
    // template does not compile. A value with no enumerator makes valueToKey return null, which
    // becomes a null string here.
    template <typename Enum>
    QString enumName(const Enum value)
    {
        return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value)));
    }

    // Gives list settings the one-entry-per-line text the record uses: "a" and "b" become "a", a
    // line feed, "b", and an empty list becomes an empty string. The matching setters take a
    // QStringList, so the text has to be split again before it reaches applyChanges.
    QString joined(const QStringList &list)
    {
        return list.join(u'\n');
    }

    // Shared by both branches of networkInterfaceAddressListAction, so an address is spelled alike
    // whether one interface or all of them were asked for.
    QString interfaceAddressText(const QHostAddress &address)
    {
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            return Utils::Network::toCanonicalIPv6(address).toString();
        return address.toString();
    }

    // Reads a number straight from the settings storage, for use while the object that owns the
    // setting does not exist. What cannot be read as an int gives the default: a stored "45"
    // yields 45, a stored "abc" yields defaultValue. No range is enforced on reading.
    int storedInt(const QString &key, const int defaultValue)
    {
        // toInt returns 0 on failure, so without the flag a broken entry could not be told from a
        // stored 0.
        bool ok = false;
        const int value = SettingsStorage::instance()->value(key).toInt(&ok);
        return ok ? value : defaultValue;
    }

    // The bool counterpart of storedInt, with a looser test: canConvert looks at the stored type
    // and not at the content. A list falls back to the default, while a string converts by Qt's
    // rule, where an empty string, "0" and "false" are false and other text is true.
    bool storedBool(const QString &key, const bool defaultValue)
    {
        const QVariant value = SettingsStorage::instance()->value(key, defaultValue);
        return value.canConvert<bool>() ? value.toBool() : defaultValue;
    }

    // Describes the watched folders as an object from folder path to save location. The value's
    // type carries meaning: the number 1 stands for no save path of its own, 0 for saving into the
    // watched folder itself, and a string for an explicit path. Thus a folder /in that saves to
    // /in appears as "/in": 0, and one that saves to /out as "/in": "/out".
    QJsonObject watchedFoldersRecord()
    {
        QJsonObject record;
        // The service may not be running. The key scan_dirs is then still present in the record,
        // with an empty object as its value.
        const TorrentFilesWatcher *watcher = TorrentFilesWatcher::instance();
        if (!watcher)
            return record;

        const QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> folders = watcher->folders();
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        {
            // A reference into the local hash, valid because the hash is const and outlives the
            // loop.
            const Path &savePath = it.value().addTorrentParams.savePath;
            if (savePath.isEmpty())
                record.insert(it.key().toString(), 1);
            else if (savePath == it.key())
                record.insert(it.key().toString(), 0);
            else
                record.insert(it.key().toString(), savePath.toString());
        }
        return record;
    }

    // Makes the watcher's folders follow the posted list, which is taken as the complete set:
    // listed folders are added or updated first, then old ones that are not on the list are
    // removed. With /a and /b watched and /b and /c posted, /b is updated, /c is added and /a is
    // removed.
    void applyWatchedFolders(const QList<PreferenceChanges::FolderChange> &changes)
    {
        using FolderChange = PreferenceChanges::FolderChange;

        TorrentFilesWatcher *watcher = TorrentFilesWatcher::instance();
        // Only logged and not thrown, because this runs in the middle of applyChanges: an
        // exception here would leave the remaining changes unapplied.
        if (!watcher)
        {
            logMessage(QObject::tr("Watched folders not changed: the watched folders service is not running"), Log::WARNING);
            return;
        }

        // A copy taken before any change. It supplies the old options below, and the removal loop
        // can walk it while the watcher's own set is being altered.
        const QHash<Path, TorrentFilesWatcher::WatchedFolderOptions> oldFolders = watcher->folders();
        QList<Path> postedFolders;
        for (const FolderChange &change : changes)
        {
            const Path folder {change.folder};
            // Starting from the existing options keeps whatever else is configured for the folder
            // when only its save path is posted. For a folder not watched before, value() returns
            // default options.
            TorrentFilesWatcher::WatchedFolderOptions options = oldFolders.value(folder);
            // The three cases mirror the forms in watchedFoldersRecord, except that Keep leaves
            // the options as they were read, both the save path and the automatic management flag.
            switch (change.savePath)
            {
            case FolderChange::SavePath::Given:
                options.addTorrentParams.savePath = Path(change.givenSavePath);
                // An explicit save path is paired with automatic management switched off, so that
                // the path given here is the one that counts. IntoFolder does the same with the
                // folder itself.
                options.addTorrentParams.useAutoTMM = false;
                break;
            case FolderChange::SavePath::IntoFolder:
                options.addTorrentParams.savePath = folder;
                options.addTorrentParams.useAutoTMM = false;
                break;
            case FolderChange::SavePath::Keep:
                break;
            }

            // Caught per folder, so that one the watcher rejects does not keep the following
            // folders from being set.
            try
            {
                watcher->setWatchedFolder(folder, options);
                postedFolders.append(folder);
            }
            catch (const Exception &error)
            {
                logMessage(QObject::tr("Watched folder not set: \"%1\". Reason: %2").arg(change.folder, error.message())
                    , Log::WARNING);
            }
        }

        for (auto it = oldFolders.cbegin(); it != oldFolders.cend(); ++it)
        {
            if (!postedFolders.contains(it.key()))
                watcher->removeWatchedFolder(it.key());
        }
    }

    // Merges the posted proxy fields into the current configuration. The fields arrive together as
    // one change under the key "proxy", and the ones not posted keep their value: a change that
    // holds only port 1080 leaves type, address, user name and password alone.
    void applyProxy(const PreferenceChanges::ProxyChange &change)
    {
        auto *manager = Net::ProxyConfigurationManager::instance();
        Net::ProxyConfiguration config = manager->proxyConfiguration();
        // What is tested is whether the field was posted, not whether it has content. An empty
        // user name or password that was posted therefore overwrites the stored one, which is how
        // they are cleared.
        if (change.type)
            config.type = static_cast<Net::ProxyType>(*change.type);
        if (change.ip)
            config.ip = *change.ip;
        if (change.port)
            config.port = *change.port;
        if (change.username)
            config.username = *change.username;
        if (change.password)
            config.password = *change.password;
        // One call with the finished configuration, so the manager never holds a mix such as the
        // new address with the old port.
        manager->setProxyConfiguration(config);
    }

    using Setter = std::function<void (const QVariant &value)>;

    // Builds the table entry for a bool setting. With negate set the value is inverted, for keys
    // whose meaning is the opposite of the stored flag: auto_tmm_enabled posted as true calls
    // setAutoTMMDisabledByDefault(false). The record has to invert the same keys on reading. T is
    // deduced from both arguments, so the setter must be a member of exactly the target's class,
    // return void and take a plain bool.
    template <typename T>
    Setter setBool(T *target, void (T::*setter)(bool), const bool negate = false)
    {
        // Comparing with != acts as an exclusive or: true with negate gives false, false with
        // negate gives true, and without negate the value passes unchanged. The target pointer is
        // captured by value, so the object must outlive the setter.
        return [=](const QVariant &value) { (target->*setter)(value.toBool() != negate); };
    }

    // For setters whose parameter is exactly int. One that takes an enum, a quint16 or a wider
    // integer does not match this signature and gets its own lambda with a cast in the table.
    template <typename T>
    Setter setInt(T *target, void (T::*setter)(int))
    {
        // toInt gives 0 for a value that is not a number, so the change must already hold one when
        // it comes here.
        return [=](const QVariant &value) { (target->*setter)(value.toInt()); };
    }

    // For setters that take the text as a const QString reference. The text is handed over as it
    // is, without trimming.
    template <typename T>
    Setter setText(T *target, void (T::*setter)(const QString &))
    {
        return [=](const QVariant &value) { (target->*setter)(value.toString()); };
    }

    // The change carries the path as text; the Path is built only at the moment of the call.
    template <typename T>
    Setter setPath(T *target, void (T::*setter)(const Path &))
    {
        return [=](const QVariant &value) { (target->*setter)(Path(value.toString())); };
    }

    // For settings the record shows as lines of text but the owner takes as a list, such as
    // excluded_file_names and banned_IPs.
    template <typename T>
    Setter setList(T *target, void (T::*setter)(const QStringList &))
    {
        return [=](const QVariant &value) { (target->*setter)(value.toStringList()); };
    }

    // Stores an interface's system name together with its readable one. The name is stored even
    // when no present interface matches it; the readable name is then empty. This also covers an
    // empty name, which stands for no particular interface.
    void applyNetworkInterface(const QString &name)
    {
        QString humanName;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        {
            // Interfaces without an address are passed over, by the same test
            // networkInterfaceListAction uses to decide what it offers.
            if (!iface.addressEntries().isEmpty() && (iface.name() == name))
            {
                humanName = iface.humanReadableName();
                break;
            }
        }
        // Both parts are set together, so that the readable name of the previous interface does
        // not stay behind with the new one.
        BitTorrent::Session *session = BitTorrent::Session::instance();
        session->setNetworkInterface(name);
        session->setNetworkInterfaceName(humanName);
    }
}

// Version of the web API, as opposed to the version of the program given by versionAction.
void AppController::webapiVersionAction()
{
    setResult(API_VERSION.toString());
}

void AppController::versionAction()
{
    setResult(PROGRAM_VERSION);
}

// Reports the libraries the program works with. The Qt entry comes from a macro and so names the
// version compiled against, not necessarily the one loaded at run time.
void AppController::buildInfoAction()
{
    // The bitness is derived from the pointer size: 8 bytes times 8 gives 64, 4 bytes give 32.
    const QJsonObject info {
        {u"qt"_qs, QStringLiteral(QT_VERSION_STR)},
        {u"libtorrent"_qs, Utils::Misc::libtorrentVersionText()},
        {u"boost"_qs, Utils::Misc::boostVersionText()},
        {u"openssl"_qs, Utils::Misc::opensslVersionText()},
        {u"zlib"_qs, Utils::Misc::zlibVersionText()},
        {u"bitness"_qs, static_cast<int>(QT_POINTER_SIZE * 8)}
    };
    setResult(info);
}

// Only schedules the exit and returns at once. The application object is the timer's context, so
// the shutdown does not depend on this controller still existing 100 ms later. The exit ends the
// event loop with code 0, and the normal cleanup after the loop can still run.
void AppController::shutdownAction()
{
    // The reply goes out before the shutdown begins.
    QTimer::singleShot(100, Qt::CoarseTimer, QCoreApplication::instance(), []
    {
        QCoreApplication::exit(0);
    });
}

// Sends the same record that setPreferencesAction compares a posted change with, so a client that
// posts back what it read describes no difference.
void AppController::preferencesAction()
{
    setResult(preferenceRecord());
}

// Collects the current settings into one flat object, for clients to read and as the baseline for
// finding out what a post changes. Some keys are views of a value and not settings of their own:
// random_port, the _is_set flags, max_ratio_enabled and the hour and minute parts of the schedule
// have no setter in applyChanges under those names.
QJsonObject AppController::preferenceRecord() const
{
    const Preferences *pref = Preferences::instance();
    const BitTorrent::Session *session = BitTorrent::Session::instance();
    QJsonObject data;

    // Adding torrents
    data[u"torrent_content_layout"_qs] = enumName(session->torrentContentLayout());
    data[u"start_paused_enabled"_qs] = session->isAddTorrentPaused();
    // Sent by name, like the content layout and the resume data storage type, while their setters
    // cast a number back to the enum. The name has to be translated to its value in between.
    data[u"torrent_stop_condition"_qs] = enumName(session->torrentStopCondition());
    // This enum and most of the others go out as plain numbers, and the setter casts the same
    // number back. Renumbering such an enum would change what clients see and send.
    data[u"auto_delete_mode"_qs] = static_cast<int>(TorrentFileGuard::autoDeleteMode());
    data[u"preallocate_all"_qs] = session->isPreallocationEnabled();
    data[u"incomplete_files_ext"_qs] = session->isAddExtensionToIncompleteFiles();

    // Saving management
    data[u"auto_tmm_enabled"_qs] = !session->isAutoTMMDisabledByDefault();
    // The session stores these flags as "disable", the API offers them as "enabled". The inversion
    // here pairs with the negate argument in applyChanges; dropping one of the two would flip the
    // setting each time it is written.
    data[u"torrent_changed_tmm_enabled"_qs] = !session->isDisableAutoTMMWhenCategoryChanged();
    data[u"save_path_changed_tmm_enabled"_qs] = !session->isDisableAutoTMMWhenDefaultSavePathChanged();
    data[u"category_changed_tmm_enabled"_qs] = !session->isDisableAutoTMMWhenCategorySavePathChanged();
    data[u"save_path"_qs] = session->defaultSavePath().toString();
    data[u"temp_path_enabled"_qs] = session->isTempPathEnabled();
    data[u"temp_path"_qs] = session->tempPath().toString();
    data[u"use_category_paths_in_manual_mode"_qs] = session->useCategoryPathsInManualMode();
    data[u"export_dir"_qs] = session->torrentExportDirectory().toString();
    data[u"export_dir_fin"_qs] = session->finishedTorrentExportDirectory().toString();

    // Watched folders, excluded file names, mail notification, external programs
    data[u"scan_dirs"_qs] = watchedFoldersRecord();
    data[u"excluded_file_names_enabled"_qs] = session->isExcludedFileNamesEnabled();
    data[u"excluded_file_names"_qs] = joined(session->excludedFileNames());
    data[u"mail_notification_enabled"_qs] = pref->isMailNotificationEnabled();
    data[u"mail_notification_sender"_qs] = pref->mailNotificationSender();
    data[u"mail_notification_email"_qs] = pref->mailNotificationEmail();
    data[u"mail_notification_smtp"_qs] = pref->mailNotificationSMTPServer();
    data[u"mail_notification_ssl_enabled"_qs] = pref->isMailNotificationSSLRequired();
    data[u"mail_notification_auth_enabled"_qs] = pref->isMailNotificationSMTPAuthEnabled();
    data[u"mail_notification_username"_qs] = pref->mailNotificationSMTPUsername();
    // passwords are write-only: the record tells only whether one is stored
    data[u"mail_notification_password"_qs] = QString();
    // Computed from the stored password, whose text itself stays out of the record. The proxy and
    // dynamic DNS passwords follow the same pattern.
    data[u"mail_notification_password"_qs + PASSWORD_SET_SUFFIX] = !pref->mailNotificationSMTPPassword().isEmpty();
    data[u"autorun_on_torrent_added_enabled"_qs] = pref->isAutoRunOnTorrentAddedEnabled();
    data[u"autorun_on_torrent_added_program"_qs] = pref->autoRunOnTorrentAddedProgram();
    data[u"autorun_enabled"_qs] = pref->isAutoRunEnabled();
    data[u"autorun_program"_qs] = pref->autoRunProgram();

    // Listening port and connection limits
    data[u"listen_port"_qs] = session->port();
    // Port 0 is the session's way to say that a port is to be picked at random, so this flag is
    // derived and not stored. Switching it on has to reach applyChanges as listen_port with the
    // value 0.
    data[u"random_port"_qs] = (session->port() == 0);
    // Comes from the port forwarder and not from the session, and is written back to the same
    // object.
    data[u"upnp"_qs] = Net::PortForwarder::instance()->isEnabled();
    data[u"max_connec"_qs] = session->maxConnections();
    data[u"max_connec_per_torrent"_qs] = session->maxConnectionsPerTorrent();
    data[u"max_uploads"_qs] = session->maxUploads();
    data[u"max_uploads_per_torrent"_qs] = session->maxUploadsPerTorrent();

    // Proxy
    const auto *proxyManager = Net::ProxyConfigurationManager::instance();
    // One copy for all the proxy fields, so they describe the same configuration. On the way back
    // they are gathered into a single "proxy" change for applyProxy.
    const Net::ProxyConfiguration proxyConf = proxyManager->proxyConfiguration();
    data[u"proxy_type"_qs] = static_cast<int>(proxyConf.type);
    data[u"proxy_ip"_qs] = proxyConf.ip;
    data[u"proxy_port"_qs] = proxyConf.port;
    data[u"proxy_auth_enabled"_qs] = proxyManager->isAuthenticationRequired();
    data[u"proxy_username"_qs] = proxyConf.username;
    data[u"proxy_password"_qs] = QString();
    data[u"proxy_password"_qs + PASSWORD_SET_SUFFIX] = !proxyConf.password.isEmpty();
    data[u"proxy_peer_connections"_qs] = session->isProxyPeerConnectionsEnabled();
    data[u"proxy_torrents_only"_qs] = proxyManager->isProxyOnlyForTorrents();
    data[u"proxy_hostname_lookup"_qs] = session->isProxyHostnameLookupEnabled();

    // IP filtering
    data[u"ip_filter_enabled"_qs] = session->isIPFilteringEnabled();
    data[u"ip_filter_path"_qs] = session->ipFilterFile().toString();
    data[u"ip_filter_trackers"_qs] = session->isTrackerFilteringEnabled();
    data[u"banned_IPs"_qs] = joined(session->bannedIPs());

    // Speed limits
    data[u"dl_limit"_qs] = session->globalDownloadSpeedLimit();
    data[u"up_limit"_qs] = session->globalUploadSpeedLimit();
    data[u"alt_dl_limit"_qs] = session->alternativeGlobalDownloadSpeedLimit();
    data[u"alt_up_limit"_qs] = session->alternativeGlobalUploadSpeedLimit();
    data[u"bittorrent_protocol"_qs] = static_cast<int>(session->btProtocol());
    data[u"limit_utp_rate"_qs] = session->isUTPRateLimited();
    data[u"limit_tcp_overhead"_qs] = session->includeOverheadInLimits();
    // Inverted: the session keeps whether limits are ignored on the local network, the API tells
    // whether they apply there.
    data[u"limit_lan_peers"_qs] = !session->ignoreLimitsOnLAN();

    // Scheduler
    const QTime startTime = pref->schedulerStartTime();
    const QTime endTime = pref->schedulerEndTime();
    data[u"scheduler_enabled"_qs] = session->isBandwidthSchedulerEnabled();
    // Each time goes out as two numbers, 22:30 as 22 and 30, but is written as one QTime under
    // schedule_from or schedule_to. The parts must be combined first, using the current hour if
    // only the minute was posted.
    data[u"schedule_from_hour"_qs] = startTime.hour();
    data[u"schedule_from_min"_qs] = startTime.minute();
    data[u"schedule_to_hour"_qs] = endTime.hour();
    data[u"schedule_to_min"_qs] = endTime.minute();
    data[u"scheduler_days"_qs] = static_cast<int>(pref->schedulerDays());

    // Privacy
    data[u"dht"_qs] = session->isDHTEnabled();
    data[u"pex"_qs] = session->isPeXEnabled();
    data[u"lsd"_qs] = session->isLSDEnabled();
    data[u"encryption"_qs] = session->encryption();
    data[u"anonymous_mode"_qs] = session->isAnonymousModeEnabled();

    // Queueing
    data[u"max_active_checking_torrents"_qs] = session->maxActiveCheckingTorrents();
    data[u"queueing_enabled"_qs] = session->isQueueingSystemEnabled();
    data[u"max_active_downloads"_qs] = session->maxActiveDownloads();
    data[u"max_active_torrents"_qs] = session->maxActiveTorrents();
    data[u"max_active_uploads"_qs] = session->maxActiveUploads();
    data[u"dont_count_slow_torrents"_qs] = session->ignoreSlowTorrentsForQueueing();
    data[u"slow_torrent_dl_rate_threshold"_qs] = session->slowTorrentsDownloadRate();
    data[u"slow_torrent_ul_rate_threshold"_qs] = session->slowTorrentsUploadRate();
    data[u"slow_torrent_inactive_timer"_qs] = session->slowTorrentsInactivityTimer();

    // Share limits, additional trackers
    data[u"max_ratio_enabled"_qs] = (session->globalMaxRatio() >= 0.);
    // A negative value means no limit. A ratio of -1 gives max_ratio_enabled false, and -1 is
    // still sent as max_ratio; a ratio of 0 counts as an enabled limit. The seeding time works
    // alike, in minutes.
    data[u"max_ratio"_qs] = session->globalMaxRatio();
    data[u"max_seeding_time_enabled"_qs] = (session->globalMaxSeedingMinutes() >= 0);
    data[u"max_seeding_time"_qs] = session->globalMaxSeedingMinutes();
    data[u"max_ratio_act"_qs] = session->maxRatioAction();
    data[u"add_trackers_enabled"_qs] = session->isAddTrackersEnabled();
    data[u"add_trackers"_qs] = session->additionalTrackers();

    // Web UI
    data[u"locale"_qs] = pref->locale();
    data[u"performance_warning"_qs] = session->isPerformanceWarningEnabled();
    data[u"web_ui_domain_list"_qs] = pref->serverDomains();
    data[u"web_ui_address"_qs] = pref->webUIAddress();
    data[u"web_ui_port"_qs] = pref->webUIPort();
    data[u"web_ui_upnp"_qs] = pref->useUPnPForWebUIPort();
    data[u"use_https"_qs] = pref->isWebUIHttpsEnabled();
    data[u"web_ui_https_cert_path"_qs] = pref->webUIHttpsCertificatePath().toString();
    data[u"web_ui_https_key_path"_qs] = pref->webUIHttpsKeyPath().toString();
    data[u"web_ui_username"_qs] = pref->webUIUsername();
    // Inverted, as the preference says whether local clients must log in; the setter uses negate
    // to match.
    data[u"bypass_local_auth"_qs] = !pref->isWebUILocalAuthEnabled();
    data[u"bypass_auth_subnet_whitelist_enabled"_qs] = pref->isWebUIAuthSubnetWhitelistEnabled();
    // The subnets are turned into text one by one and sent as lines. The setter takes the list
    // form.
    QStringList subnets;
    for (const IPSubnet &subnet : pref->webUIAuthSubnetWhitelist())
        subnets.append(Utils::Network::subnetText(subnet));
    data[u"bypass_auth_subnet_whitelist"_qs] = joined(subnets);
    data[u"web_ui_max_auth_fail_count"_qs] = pref->webUIMaxAuthFailCount();
    // The duration is sent as a bare number. The setter wraps the posted number in
    // std::chrono::seconds, so a posted 3600 stands for one hour.
    data[u"web_ui_ban_duration"_qs] = static_cast<int>(pref->webUIBanDuration().count());
    data[u"web_ui_session_timeout"_qs] = pref->webUISessionTimeout();
    data[u"alternative_webui_enabled"_qs] = pref->isAltWebUIEnabled();
    data[u"alternative_webui_path"_qs] = pref->webUIRootFolder().toString();
    data[u"web_ui_clickjacking_protection_enabled"_qs] = pref->isWebUIClickjackingProtectionEnabled();
    data[u"web_ui_csrf_protection_enabled"_qs] = pref->isWebUICSRFProtectionEnabled();
    data[u"web_ui_secure_cookie_enabled"_qs] = pref->isWebUISecureCookieEnabled();
    data[u"web_ui_host_header_validation_enabled"_qs] = pref->isWebUIHostHeaderValidationEnabled();
    data[u"web_ui_use_custom_http_headers_enabled"_qs] = pref->isWebUICustomHTTPHeadersEnabled();
    data[u"web_ui_custom_http_headers"_qs] = pref->webUICustomHTTPHeaders();
    data[u"web_ui_reverse_proxy_enabled"_qs] = pref->isWebUIReverseProxySupportEnabled();
    data[u"web_ui_reverse_proxies_list"_qs] = pref->webUITrustedReverseProxiesList();

    // Dynamic DNS
    data[u"dyndns_enabled"_qs] = pref->isDynDNSEnabled();
    data[u"dyndns_service"_qs] = static_cast<int>(pref->dynDNSService());
    data[u"dyndns_username"_qs] = pref->dynDNSUsername();
    data[u"dyndns_password"_qs] = QString();
    data[u"dyndns_password"_qs + PASSWORD_SET_SUFFIX] = !pref->dynDNSPassword().isEmpty();
    data[u"dyndns_domain"_qs] = pref->dynDNSDomain();

    // RSS
    if (const RSS::Session *rssSession = RSS::Session::instance())
    {
        data[u"rss_refresh_interval"_qs] = rssSession->refreshInterval();
        data[u"rss_max_articles_per_feed"_qs] = rssSession->maxArticlesPerFeed();
        data[u"rss_processing_enabled"_qs] = rssSession->isProcessingEnabled();
    }
    else
    {
        // Without an RSS session the values come from storage, with 30, 50 and false for entries
        // that are missing or unreadable. The keys are thus in the record either way, and a post
        // can be compared against them.
        data[u"rss_refresh_interval"_qs] = storedInt(RSS_REFRESH_INTERVAL_KEY, 30);
        data[u"rss_max_articles_per_feed"_qs] = storedInt(RSS_MAX_ARTICLES_KEY, 50);
        data[u"rss_processing_enabled"_qs] = storedBool(RSS_PROCESSING_KEY, false);
    }
    // Tested separately from the RSS session, since either object is fetched through its own
    // instance function and may be null without regard to the other.
    const RSS::AutoDownloader *autoDownloader = RSS::AutoDownloader::instance();
    data[u"rss_auto_downloading_enabled"_qs] = autoDownloader
        ? autoDownloader->isProcessingEnabled() : storedBool(RSS_AUTO_DOWNLOADING_KEY, false);
    // Static functions, so these two need no fallback for a missing auto-downloader.
    data[u"rss_download_repack_proper_episodes"_qs] = RSS::AutoDownloader::downloadRepacks();
    data[u"rss_smart_episode_filters"_qs] = joined(RSS::AutoDownloader::smartEpisodeFilters());

    // Advanced, program part
    data[u"resume_data_storage_type"_qs] = enumName(session->resumeDataStorageType());
    // With no application object the key is left out, not sent as 0, which could be mistaken for a
    // real limit.
    if (app())
        data[u"memory_working_set_limit"_qs] = app()->memoryWorkingSetLimit();
    data[u"current_network_interface"_qs] = session->networkInterface();
    data[u"current_interface_address"_qs] = session->networkInterfaceAddress();
    data[u"save_resume_data_interval"_qs] = session->saveResumeDataInterval();
    data[u"recheck_completed_torrents"_qs] = pref->recheckTorrentsOnCompletion();
    data[u"refresh_interval"_qs] = session->refreshInterval();
    data[u"resolve_peer_countries"_qs] = pref->resolvePeerCountries();
    data[u"reannounce_when_address_changed"_qs] = session->isReannounceWhenAddressChangedEnabled();

    // Advanced, engine part
    data[u"async_io_threads"_qs] = session->asyncIOThreadsCount();
    data[u"hashing_threads"_qs] = session->hashingThreadsCount();
    data[u"file_pool_size"_qs] = session->filePoolSize();
    data[u"checking_memory_use"_qs] = session->checkingMemUsageSize();
    data[u"disk_cache"_qs] = session->diskCacheSize();
    data[u"disk_cache_ttl"_qs] = session->diskCacheTTL();
    data[u"disk_queue_size"_qs] = session->diskQueueSize();
    data[u"disk_io_type"_qs] = static_cast<int>(session->diskIOType());
    data[u"disk_io_read_mode"_qs] = static_cast<int>(session->diskIOReadMode());
    data[u"disk_io_write_mode"_qs] = static_cast<int>(session->diskIOWriteMode());
    data[u"enable_coalesce_read_write"_qs] = session->isCoalesceReadWriteEnabled();
    data[u"enable_piece_extent_affinity"_qs] = session->isPieceExtentAffinityEnabled();
    data[u"enable_upload_suggestions"_qs] = session->isSuggestModeEnabled();
    data[u"send_buffer_watermark"_qs] = session->sendBufferWatermark();
    data[u"send_buffer_low_watermark"_qs] = session->sendBufferLowWatermark();
    data[u"send_buffer_watermark_factor"_qs] = session->sendBufferWatermarkFactor();
    data[u"connection_speed"_qs] = session->connectionSpeed();
    data[u"socket_backlog_size"_qs] = session->socketBacklogSize();
    data[u"outgoing_ports_min"_qs] = session->outgoingPortsMin();
    data[u"outgoing_ports_max"_qs] = session->outgoingPortsMax();
    data[u"upnp_lease_duration"_qs] = session->upnpLeaseDuration();
    data[u"peer_tos"_qs] = session->peerToS();
    data[u"utp_tcp_mixed_mode"_qs] = static_cast<int>(session->utpMixedMode());
    data[u"idn_support_enabled"_qs] = session->isIDNSupportEnabled();
    data[u"enable_multi_connections_from_same_ip"_qs] = session->isMultiConnectionsPerIpEnabled();
    data[u"validate_https_tracker_certificate"_qs] = session->validateHTTPSTrackerCertificate();
    data[u"ssrf_mitigation"_qs] = session->isSSRFMitigationEnabled();
    data[u"block_peers_on_privileged_ports"_qs] = session->blockPeersOnPrivilegedPorts();
    // The embedded tracker is split between two owners: the session holds the switch, the
    // preferences hold the port and its forwarding. checkListeners and applyChanges follow the
    // same split.
    data[u"enable_embedded_tracker"_qs] = session->isTrackerEnabled();
    data[u"embedded_tracker_port"_qs] = pref->trackerPort();
    data[u"embedded_tracker_port_forwarding"_qs] = pref->isTrackerPortForwardingEnabled();
    data[u"upload_slots_behavior"_qs] = static_cast<int>(session->chokingAlgorithm());
    data[u"upload_choking_algorithm"_qs] = static_cast<int>(session->seedChokingAlgorithm());
    data[u"announce_to_all_trackers"_qs] = session->announceToAllTrackers();
    data[u"announce_to_all_tiers"_qs] = session->announceToAllTiers();
    data[u"announce_ip"_qs] = session->announceIP();
    data[u"max_concurrent_http_announces"_qs] = session->maxConcurrentHTTPAnnounces();
    data[u"stop_tracker_timeout"_qs] = session->stopTrackerTimeout();
    data[u"peer_turnover"_qs] = session->peerTurnover();
    data[u"peer_turnover_cutoff"_qs] = session->peerTurnoverCutoff();
    data[u"peer_turnover_interval"_qs] = session->peerTurnoverInterval();
    data[u"request_queue_size"_qs] = session->requestQueueSize();

    return data;
}

// Applies a posted JSON object of preferences. The order of the steps matters: parsing and the
// listener checks can both reject the request with an exception, and they come before the first
// setter runs, so a request refused there changes nothing.
void AppController::setPreferencesAction()
{
    requireParameters({u"json"_qs});

    // The current record is the baseline: the resulting change list holds what differs from it.
    // Passing anything but a fresh record would bring back old values as changes or hide real
    // ones.
    const auto changes = PreferenceChanges::parse(params().value(u"json"_qs).toUtf8(), preferenceRecord());
    if (!changes)
        throw APIError(APIErrorKind::BadRequest, changes.error());

    // Must stay ahead of applyChanges, because it compares with the stored settings and can only
    // refuse as long as nothing has been written.
    checkListeners(changes.value());

    // Logged after the checks, so a request that is refused leaves no warnings about settings that
    // were not applied.
    for (const QString &warning : changes.value().warnings)
        logMessage(warning, Log::WARNING);
    applyChanges(changes.value());

    // Called once after the whole list, so whatever reacts to it finds the new settings complete
    // and not half written.
    Preferences::instance()->apply();
}

// A listener change that cannot work is refused before anything is stored:
// applied, it would leave the user with no way back in, or a tracker that
// is switched on and serves nobody.
void AppController::checkListeners(const PreferenceChanges &changes)
{
    const Preferences *pref = Preferences::instance();
    const BitTorrent::Session *session = BitTorrent::Session::instance();
    // Starts from the stored settings, and the loop below lays the posted ones over them. The
    // result is the combination that would be in force afterwards: if only the port is posted, it
    // is tried with the stored address.
    QString address = pref->webUIAddress();
    int port = pref->webUIPort();
    bool isHttps = pref->isWebUIHttpsEnabled();
    Path certificatePath = pref->webUIHttpsCertificatePath();
    Path keyPath = pref->webUIHttpsKeyPath();
    bool isAltUIEnabled = pref->isAltWebUIEnabled();
    Path rootFolder = pref->webUIRootFolder();
    bool isTrackerEnabled = session->isTrackerEnabled();
    int trackerPort = pref->trackerPort();

    // only keys whose value differs are here
    bool isAddressChanged = false;
    // The flags record which groups of settings a request touches. Each check below runs only for
    // its own group, so an unrelated change is not refused because, say, a certificate file has
    // meanwhile disappeared.
    bool isPortChanged = false;
    bool areFilesChanged = false;
    bool isRootFolderChanged = false;
    bool isTrackerChanged = false;
    for (const PreferenceChanges::Change &change : changes.changes)
    {
        if (change.key == u"web_ui_address")
        {
            address = change.value.toString().trimmed();
            isAddressChanged = true;
        }
        else if (change.key == u"web_ui_port")
        {
            port = change.value.toInt();
            isPortChanged = true;
        }
        else if (change.key == u"use_https")
        {
            isHttps = change.value.toBool();
            // Counts as a change of the files although no path changed: switching HTTPS on brings
            // the stored certificate and key into use, and they may never have been checked.
            areFilesChanged = true;
        }
        else if (change.key == u"web_ui_https_cert_path")
        {
            certificatePath = Path(change.value.toString());
            areFilesChanged = true;
        }
        else if (change.key == u"web_ui_https_key_path")
        {
            keyPath = Path(change.value.toString());
            areFilesChanged = true;
        }
        else if (change.key == u"alternative_webui_enabled")
        {
            isAltUIEnabled = change.value.toBool();
            // Switching the alternative UI on needs the folder check just as a new path does,
            // since the stored folder may no longer be usable.
            isRootFolderChanged = true;
        }
        else if (change.key == u"alternative_webui_path")
        {
            rootFolder = Path(change.value.toString());
            isRootFolderChanged = true;
        }
        else if (change.key == u"enable_embedded_tracker")
        {
            isTrackerEnabled = change.value.toBool();
            isTrackerChanged = true;
        }
        else if (change.key == u"embedded_tracker_port")
        {
            trackerPort = change.value.toInt();
            isTrackerChanged = true;
        }
    }

    // Throws, so control does not come back from a call and the whole request ends here. The key
    // in the message tells the client which of its settings to correct.
    const auto refuse = [](const QString &key, const QString &reason)
    {
        throw APIError(APIErrorKind::BadRequest, tr("Preference \"%1\" refused: %2").arg(key, reason));
    };

    if (isAddressChanged || isPortChanged || areFilesChanged)
    {
        // the running listener holds its own port
        const WebUI::ListenCheck check = WebUI::checkListenSettings(address, static_cast<quint16>(port), isHttps
            , certificatePath, keyPath, (isAddressChanged || isPortChanged), areFilesChanged, pref->webUIPort());
        // Maps the kind of fault to the key to blame. A root folder fault is let through at this
        // point because the folder has its own check further down.
        switch (check.fault)
        {
        case WebUI::ListenFault::None:
        case WebUI::ListenFault::RootFolder:
            break;
        case WebUI::ListenFault::Address:
            refuse(u"web_ui_address"_qs, check.reason);
            break;
        case WebUI::ListenFault::Port:
            // The port is blamed only if the request changed it. If just the address was posted
            // and the stored port is taken on that address, the address is the setting the user
            // can connect with the failure.
            refuse((isPortChanged ? u"web_ui_port"_qs : u"web_ui_address"_qs), check.reason);
            break;
        case WebUI::ListenFault::Certificate:
            refuse(u"web_ui_https_cert_path"_qs, check.reason);
            break;
        case WebUI::ListenFault::Key:
            refuse(u"web_ui_https_key_path"_qs, check.reason);
            break;
        }
    }

    // A new folder is checked only if the alternative UI is on once the request is applied. A path
    // posted while the UI stays off is accepted unchecked; the check follows when the UI is
    // switched on.
    if (isRootFolderChanged && isAltUIEnabled)
    {
        const WebUI::ListenCheck check = WebUI::checkRootFolder(rootFolder);
        if (check.fault != WebUI::ListenFault::None)
            refuse(u"alternative_webui_path"_qs, check.reason);
    }

    // The local flag holds the requested state. A request that switches the tracker off, or
    // changes the port of one that stays off, opens nothing and needs no trial.
    if (isTrackerChanged && isTrackerEnabled)
    {
        // Here the session is asked and not the local flag, because what counts is the state
        // before the request: the stored port if the tracker is already on, or 0 if it holds none.
        // Turning on a tracker that was off therefore passes 0.
        const quint16 heldPort = session->isTrackerEnabled() ? static_cast<quint16>(pref->trackerPort()) : 0;
        const QString error = Http::Server::tryListen(QHostAddress::Any, static_cast<quint16>(trackerPort), heldPort);
        // An empty text means that listening worked. Otherwise it holds the reason, which goes
        // into the refusal together with the port.
        if (!error.isEmpty())
        {
            // Reported under the port's key even if the request only switched the tracker on, as
            // another port is the usual remedy.
            refuse(u"embedded_tracker_port"_qs, tr("cannot listen on port %1: %2").arg(QString::number(trackerPort), error));
        }
    }
}

// Hands each change to the object that owns the setting, through a table from key to setter. There
// is no rollback: an exception from a setter would leave the earlier changes in place, which is
// why anything that should refuse a request belongs in the steps before this one.
void AppController::applyChanges(const PreferenceChanges &changes)
{
    // The setters capture these raw pointers. That holds because the table is local and gone when
    // the method returns.
    Preferences *pref = Preferences::instance();
    BitTorrent::Session *session = BitTorrent::Session::instance();
    auto *proxyManager = Net::ProxyConfigurationManager::instance();

    using namespace BitTorrent;
    using S = Session;
    using P = Preferences;

    // The table must cover each key the change list can contain. Most entries use the helpers
    // above; a lambda stands where a cast, a wider number or another owner is needed, such as
    // disk_queue_size, read as a 64-bit number. Some keys differ from the record: schedule_from,
    // schedule_to and proxy gather several record keys, and web_ui_password exists only here and
    // is hashed before it is stored. A last argument of true marks a setting stored inverted; it
    // has to agree with preferenceRecord.
    const QHash<QString, Setter> setters {
        {u"torrent_content_layout"_qs, [session](const QVariant &v) { session->setTorrentContentLayout(static_cast<TorrentContentLayout>(v.toInt())); }},
        {u"start_paused_enabled"_qs, setBool(session, &S::setAddTorrentPaused)},
        {u"torrent_stop_condition"_qs, [session](const QVariant &v) { session->setTorrentStopCondition(static_cast<Torrent::StopCondition>(v.toInt())); }},
        {u"auto_delete_mode"_qs, [](const QVariant &v) { TorrentFileGuard::setAutoDeleteMode(static_cast<TorrentFileGuard::AutoDeleteMode>(v.toInt())); }},
        {u"preallocate_all"_qs, setBool(session, &S::setPreallocationEnabled)},
        {u"incomplete_files_ext"_qs, setBool(session, &S::setAddExtensionToIncompleteFiles)},
        {u"auto_tmm_enabled"_qs, setBool(session, &S::setAutoTMMDisabledByDefault, true)},
        {u"torrent_changed_tmm_enabled"_qs, setBool(session, &S::setDisableAutoTMMWhenCategoryChanged, true)},
        {u"save_path_changed_tmm_enabled"_qs, setBool(session, &S::setDisableAutoTMMWhenDefaultSavePathChanged, true)},
        {u"category_changed_tmm_enabled"_qs, setBool(session, &S::setDisableAutoTMMWhenCategorySavePathChanged, true)},
        {u"save_path"_qs, setPath(session, &S::setDefaultSavePath)},
        {u"temp_path_enabled"_qs, setBool(session, &S::setTempPathEnabled)},
        {u"temp_path"_qs, setPath(session, &S::setTempPath)},
        {u"use_category_paths_in_manual_mode"_qs, setBool(session, &S::setUseCategoryPathsInManualMode)},
        {u"export_dir"_qs, setPath(session, &S::setTorrentExportDirectory)},
        {u"export_dir_fin"_qs, setPath(session, &S::setFinishedTorrentExportDirectory)},

        {u"scan_dirs"_qs, [](const QVariant &v) { applyWatchedFolders(v.value<QList<PreferenceChanges::FolderChange>>()); }},
        {u"excluded_file_names_enabled"_qs, setBool(session, &S::setExcludedFileNamesEnabled)},
        {u"excluded_file_names"_qs, setList(session, &S::setExcludedFileNames)},
        {u"mail_notification_enabled"_qs, setBool(pref, &P::setMailNotificationEnabled)},
        {u"mail_notification_sender"_qs, setText(pref, &P::setMailNotificationSender)},
        {u"mail_notification_email"_qs, setText(pref, &P::setMailNotificationEmail)},
        {u"mail_notification_smtp"_qs, setText(pref, &P::setMailNotificationSMTPServer)},
        {u"mail_notification_ssl_enabled"_qs, setBool(pref, &P::setMailNotificationSSLRequired)},
        {u"mail_notification_auth_enabled"_qs, setBool(pref, &P::setMailNotificationSMTPAuthEnabled)},
        {u"mail_notification_username"_qs, setText(pref, &P::setMailNotificationSMTPUsername)},
        {u"mail_notification_password"_qs, setText(pref, &P::setMailNotificationSMTPPassword)},
        {u"autorun_on_torrent_added_enabled"_qs, setBool(pref, &P::setAutoRunOnTorrentAddedEnabled)},
        {u"autorun_on_torrent_added_program"_qs, setText(pref, &P::setAutoRunOnTorrentAddedProgram)},
        {u"autorun_enabled"_qs, setBool(pref, &P::setAutoRunEnabled)},
        {u"autorun_program"_qs, setText(pref, &P::setAutoRunProgram)},

        {u"listen_port"_qs, setInt(session, &S::setPort)},
        {u"upnp"_qs, [](const QVariant &v) { Net::PortForwarder::instance()->setEnabled(v.toBool()); }},
        {u"max_connec"_qs, setInt(session, &S::setMaxConnections)},
        {u"max_connec_per_torrent"_qs, setInt(session, &S::setMaxConnectionsPerTorrent)},
        {u"max_uploads"_qs, setInt(session, &S::setMaxUploads)},
        {u"max_uploads_per_torrent"_qs, setInt(session, &S::setMaxUploadsPerTorrent)},
        {u"proxy"_qs, [](const QVariant &v) { applyProxy(v.value<PreferenceChanges::ProxyChange>()); }},
        {u"proxy_peer_connections"_qs, setBool(session, &S::setProxyPeerConnectionsEnabled)},
        {u"proxy_torrents_only"_qs, setBool(proxyManager, &Net::ProxyConfigurationManager::setProxyOnlyForTorrents)},
        {u"proxy_hostname_lookup"_qs, setBool(session, &S::setProxyHostnameLookupEnabled)},
        {u"ip_filter_enabled"_qs, setBool(session, &S::setIPFilteringEnabled)},
        {u"ip_filter_path"_qs, setPath(session, &S::setIPFilterFile)},
        {u"ip_filter_trackers"_qs, setBool(session, &S::setTrackerFilteringEnabled)},
        {u"banned_IPs"_qs, setList(session, &S::setBannedIPs)},

        {u"dl_limit"_qs, setInt(session, &S::setGlobalDownloadSpeedLimit)},
        {u"up_limit"_qs, setInt(session, &S::setGlobalUploadSpeedLimit)},
        {u"alt_dl_limit"_qs, setInt(session, &S::setAlternativeGlobalDownloadSpeedLimit)},
        {u"alt_up_limit"_qs, setInt(session, &S::setAlternativeGlobalUploadSpeedLimit)},
        {u"bittorrent_protocol"_qs, [session](const QVariant &v) { session->setBTProtocol(static_cast<BTProtocol>(v.toInt())); }},
        {u"limit_utp_rate"_qs, setBool(session, &S::setUTPRateLimited)},
        {u"limit_tcp_overhead"_qs, setBool(session, &S::setIncludeOverheadInLimits)},
        {u"limit_lan_peers"_qs, setBool(session, &S::setIgnoreLimitsOnLAN, true)},
        {u"scheduler_enabled"_qs, setBool(session, &S::setBandwidthSchedulerEnabled)},
        {u"schedule_from"_qs, [pref](const QVariant &v) { pref->setSchedulerStartTime(v.toTime()); }},
        {u"schedule_to"_qs, [pref](const QVariant &v) { pref->setSchedulerEndTime(v.toTime()); }},
        {u"scheduler_days"_qs, [pref](const QVariant &v) { pref->setSchedulerDays(static_cast<Scheduler::Days>(v.toInt())); }},
        {u"dht"_qs, setBool(session, &S::setDHTEnabled)},
        {u"pex"_qs, setBool(session, &S::setPeXEnabled)},
        {u"lsd"_qs, setBool(session, &S::setLSDEnabled)},
        {u"encryption"_qs, setInt(session, &S::setEncryption)},
        {u"anonymous_mode"_qs, setBool(session, &S::setAnonymousModeEnabled)},
        {u"max_active_checking_torrents"_qs, setInt(session, &S::setMaxActiveCheckingTorrents)},
        {u"queueing_enabled"_qs, setBool(session, &S::setQueueingSystemEnabled)},
        {u"max_active_downloads"_qs, setInt(session, &S::setMaxActiveDownloads)},
        {u"max_active_torrents"_qs, setInt(session, &S::setMaxActiveTorrents)},
        {u"max_active_uploads"_qs, setInt(session, &S::setMaxActiveUploads)},
        {u"dont_count_slow_torrents"_qs, setBool(session, &S::setIgnoreSlowTorrentsForQueueing)},
        {u"slow_torrent_dl_rate_threshold"_qs, setInt(session, &S::setSlowTorrentsDownloadRate)},
        {u"slow_torrent_ul_rate_threshold"_qs, setInt(session, &S::setSlowTorrentsUploadRate)},
        {u"slow_torrent_inactive_timer"_qs, setInt(session, &S::setSlowTorrentsInactivityTimer)},

        {u"max_ratio"_qs, [session](const QVariant &v) { session->setGlobalMaxRatio(v.toDouble()); }},
        {u"max_seeding_time"_qs, setInt(session, &S::setGlobalMaxSeedingMinutes)},
        {u"max_ratio_act"_qs, setInt(session, &S::setMaxRatioAction)},
        {u"add_trackers_enabled"_qs, setBool(session, &S::setAddTrackersEnabled)},
        {u"add_trackers"_qs, setText(session, &S::setAdditionalTrackers)},
        {u"locale"_qs, [this, pref](const QVariant &v)
        {
            const QString locale = v.toString();
            // Leaves early for the language already set, which avoids installing the same
            // translation again.
            if (locale == pref->locale())
                return;
            // The translation switches at once if there is an application object. The locale is
            // stored in either case.
            if (app())
                app()->installProgramTranslation(locale);
            pref->setLocale(locale);
        }},
        {u"performance_warning"_qs, setBool(session, &S::setPerformanceWarningEnabled)},
        {u"web_ui_domain_list"_qs, setText(pref, &P::setServerDomains)},
        {u"web_ui_address"_qs, setText(pref, &P::setWebUIAddress)},
        {u"web_ui_port"_qs, [pref](const QVariant &v) { pref->setWebUIPort(static_cast<quint16>(v.toInt())); }},
        {u"web_ui_upnp"_qs, setBool(pref, &P::setUPnPForWebUIPort)},
        {u"use_https"_qs, setBool(pref, &P::setWebUIHttpsEnabled)},
        {u"web_ui_https_cert_path"_qs, setPath(pref, &P::setWebUIHttpsCertificatePath)},
        {u"web_ui_https_key_path"_qs, setPath(pref, &P::setWebUIHttpsKeyPath)},
        {u"web_ui_username"_qs, setText(pref, &P::setWebUIUsername)},
        {u"web_ui_password"_qs, [pref](const QVariant &v) { pref->setWebUIPassword(PasswordHasher::hashPassword(v.toString().toUtf8())); }},
        {u"bypass_local_auth"_qs, setBool(pref, &P::setWebUILocalAuthEnabled, true)},
        {u"bypass_auth_subnet_whitelist_enabled"_qs, setBool(pref, &P::setWebUIAuthSubnetWhitelistEnabled)},
        {u"bypass_auth_subnet_whitelist"_qs, setList(pref, &P::setWebUIAuthSubnetWhitelist)},
        {u"web_ui_max_auth_fail_count"_qs, setInt(pref, &P::setWebUIMaxAuthFailCount)},
        {u"web_ui_ban_duration"_qs, [pref](const QVariant &v) { pref->setWebUIBanDuration(std::chrono::seconds(v.toInt())); }},
        {u"web_ui_session_timeout"_qs, setInt(pref, &P::setWebUISessionTimeout)},
        {u"alternative_webui_enabled"_qs, setBool(pref, &P::setAltWebUIEnabled)},
        {u"alternative_webui_path"_qs, setPath(pref, &P::setWebUIRootFolder)},
        {u"web_ui_clickjacking_protection_enabled"_qs, setBool(pref, &P::setWebUIClickjackingProtectionEnabled)},
        {u"web_ui_csrf_protection_enabled"_qs, setBool(pref, &P::setWebUICSRFProtectionEnabled)},
        {u"web_ui_secure_cookie_enabled"_qs, setBool(pref, &P::setWebUISecureCookieEnabled)},
        {u"web_ui_host_header_validation_enabled"_qs, setBool(pref, &P::setWebUIHostHeaderValidationEnabled)},
        {u"web_ui_use_custom_http_headers_enabled"_qs, setBool(pref, &P::setWebUICustomHTTPHeadersEnabled)},
        {u"web_ui_custom_http_headers"_qs, setText(pref, &P::setWebUICustomHTTPHeaders)},
        {u"web_ui_reverse_proxy_enabled"_qs, setBool(pref, &P::setWebUIReverseProxySupportEnabled)},
        {u"web_ui_reverse_proxies_list"_qs, setText(pref, &P::setWebUITrustedReverseProxiesList)},

        {u"dyndns_enabled"_qs, setBool(pref, &P::setDynDNSEnabled)},
        {u"dyndns_service"_qs, [pref](const QVariant &v) { pref->setDynDNSService(static_cast<DNS::Service>(v.toInt())); }},
        {u"dyndns_username"_qs, setText(pref, &P::setDynDNSUsername)},
        {u"dyndns_password"_qs, setText(pref, &P::setDynDNSPassword)},
        {u"dyndns_domain"_qs, setText(pref, &P::setDynDNSDomain)},
        {u"rss_refresh_interval"_qs, [](const QVariant &v)
        {
            // With a running RSS session the number goes to it. Without one it goes straight into
            // storage, so the range is enforced on the spot: a number below MinRefreshInterval is
            // stored as that minimum, one above MaxRefreshInterval as that maximum.
            if (RSS::Session *rss = RSS::Session::instance())
                rss->setRefreshInterval(v.toInt());
            else
                SettingsStorage::instance()->setValue(RSS_REFRESH_INTERVAL_KEY, std::clamp(v.toInt(), RSS::Session::MinRefreshInterval, RSS::Session::MaxRefreshInterval));
        }},
        {u"rss_max_articles_per_feed"_qs, [](const QVariant &v)
        {
            // The same two ways as for the interval, but the fallback has only a lower bound: 0 or
            // -5 is stored as 1, and large numbers are stored as they are.
            if (RSS::Session *rss = RSS::Session::instance())
                rss->setMaxArticlesPerFeed(v.toInt());
            else
                SettingsStorage::instance()->setValue(RSS_MAX_ARTICLES_KEY, std::max(v.toInt(), 1));
        }},
        {u"rss_processing_enabled"_qs, [](const QVariant &v)
        {
            // The fallback writes the key that preferenceRecord reads through storedBool, so the
            // switch can be changed while RSS is not running.
            if (RSS::Session *rss = RSS::Session::instance())
                rss->setProcessingEnabled(v.toBool());
            else
                SettingsStorage::instance()->setValue(RSS_PROCESSING_KEY, v.toBool());
        }},
        {u"rss_auto_downloading_enabled"_qs, [](const QVariant &v)
        {
            // Depends on the auto-downloader and not on the RSS session, in line with how the
            // record reads this key.
            if (RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance())
                downloader->setProcessingEnabled(v.toBool());
            else
                SettingsStorage::instance()->setValue(RSS_AUTO_DOWNLOADING_KEY, v.toBool());
        }},
        {u"rss_download_repack_proper_episodes"_qs, [](const QVariant &v)
        {
            // Reading this setting needs no instance, but setting it does, hence the fallback to
            // storage.
            if (RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance())
                downloader->setDownloadRepacks(v.toBool());
            else
                SettingsStorage::instance()->setValue(RSS_REPACKS_KEY, v.toBool());
        }},
        {u"rss_smart_episode_filters"_qs, [](const QVariant &v)
        {
            // Both ways keep the filters as a list; the form with line feeds exists only in the
            // record.
            if (RSS::AutoDownloader *downloader = RSS::AutoDownloader::instance())
                downloader->setSmartEpisodeFilters(v.toStringList());
            else
                SettingsStorage::instance()->setValue(RSS_SMART_FILTERS_KEY, v.toStringList());
        }},
        {u"resume_data_storage_type"_qs, [session](const QVariant &v) { session->setResumeDataStorageType(static_cast<ResumeDataStorageType>(v.toInt())); }},
        {u"memory_working_set_limit"_qs, [this](const QVariant &v)
        {
            // Without an application object the limit is dropped silently. The record leaves the
            // key out in that situation too.
            if (app())
                app()->setMemoryWorkingSetLimit(v.toInt());
        }},
        {u"current_network_interface"_qs, [](const QVariant &v) { applyNetworkInterface(v.toString()); }},
        {u"current_interface_address"_qs, setText(session, &S::setNetworkInterfaceAddress)},
        {u"save_resume_data_interval"_qs, setInt(session, &S::setSaveResumeDataInterval)},
        {u"recheck_completed_torrents"_qs, setBool(pref, &P::setRecheckTorrentsOnCompletion)},
        {u"refresh_interval"_qs, setInt(session, &S::setRefreshInterval)},
        {u"resolve_peer_countries"_qs, setBool(pref, &P::setResolvePeerCountries)},
        {u"reannounce_when_address_changed"_qs, setBool(session, &S::setReannounceWhenAddressChangedEnabled)},

        {u"async_io_threads"_qs, setInt(session, &S::setAsyncIOThreadsCount)},
        {u"hashing_threads"_qs, setInt(session, &S::setHashingThreadsCount)},
        {u"file_pool_size"_qs, setInt(session, &S::setFilePoolSize)},
        {u"checking_memory_use"_qs, setInt(session, &S::setCheckingMemUsageSize)},
        {u"disk_cache"_qs, setInt(session, &S::setDiskCacheSize)},
        {u"disk_cache_ttl"_qs, setInt(session, &S::setDiskCacheTTL)},
        {u"disk_queue_size"_qs, [session](const QVariant &v) { session->setDiskQueueSize(v.toLongLong()); }},
        {u"disk_io_type"_qs, [session](const QVariant &v) { session->setDiskIOType(static_cast<DiskIOType>(v.toInt())); }},
        {u"disk_io_read_mode"_qs, [session](const QVariant &v) { session->setDiskIOReadMode(static_cast<DiskIOReadMode>(v.toInt())); }},
        {u"disk_io_write_mode"_qs, [session](const QVariant &v) { session->setDiskIOWriteMode(static_cast<DiskIOWriteMode>(v.toInt())); }},
        {u"enable_coalesce_read_write"_qs, setBool(session, &S::setCoalesceReadWriteEnabled)},
        {u"enable_piece_extent_affinity"_qs, setBool(session, &S::setPieceExtentAffinityEnabled)},
        {u"enable_upload_suggestions"_qs, setBool(session, &S::setSuggestModeEnabled)},
        {u"send_buffer_watermark"_qs, setInt(session, &S::setSendBufferWatermark)},
        {u"send_buffer_low_watermark"_qs, setInt(session, &S::setSendBufferLowWatermark)},
        {u"send_buffer_watermark_factor"_qs, setInt(session, &S::setSendBufferWatermarkFactor)},
        {u"connection_speed"_qs, setInt(session, &S::setConnectionSpeed)},
        {u"socket_backlog_size"_qs, setInt(session, &S::setSocketBacklogSize)},
        {u"outgoing_ports_min"_qs, setInt(session, &S::setOutgoingPortsMin)},
        {u"outgoing_ports_max"_qs, setInt(session, &S::setOutgoingPortsMax)},
        {u"upnp_lease_duration"_qs, setInt(session, &S::setUPnPLeaseDuration)},
        {u"peer_tos"_qs, setInt(session, &S::setPeerToS)},
        {u"utp_tcp_mixed_mode"_qs, [session](const QVariant &v) { session->setUTPMixedMode(static_cast<MixedModeAlgorithm>(v.toInt())); }},
        {u"idn_support_enabled"_qs, setBool(session, &S::setIDNSupportEnabled)},
        {u"enable_multi_connections_from_same_ip"_qs, setBool(session, &S::setMultiConnectionsPerIpEnabled)},
        {u"validate_https_tracker_certificate"_qs, setBool(session, &S::setValidateHTTPSTrackerCertificate)},
        {u"ssrf_mitigation"_qs, setBool(session, &S::setSSRFMitigationEnabled)},
        {u"block_peers_on_privileged_ports"_qs, setBool(session, &S::setBlockPeersOnPrivilegedPorts)},
        {u"embedded_tracker_port"_qs, setInt(pref, &P::setTrackerPort)},
        {u"embedded_tracker_port_forwarding"_qs, setBool(pref, &P::setTrackerPortForwardingEnabled)},
        {u"enable_embedded_tracker"_qs, setBool(session, &S::setTrackerEnabled)},
        {u"upload_slots_behavior"_qs, [session](const QVariant &v) { session->setChokingAlgorithm(static_cast<ChokingAlgorithm>(v.toInt())); }},
        {u"upload_choking_algorithm"_qs, [session](const QVariant &v) { session->setSeedChokingAlgorithm(static_cast<SeedChokingAlgorithm>(v.toInt())); }},
        {u"announce_to_all_trackers"_qs, setBool(session, &S::setAnnounceToAllTrackers)},
        {u"announce_to_all_tiers"_qs, setBool(session, &S::setAnnounceToAllTiers)},
        {u"announce_ip"_qs, setText(session, &S::setAnnounceIP)},
        {u"max_concurrent_http_announces"_qs, setInt(session, &S::setMaxConcurrentHTTPAnnounces)},
        {u"stop_tracker_timeout"_qs, setInt(session, &S::setStopTrackerTimeout)},
        {u"peer_turnover"_qs, setInt(session, &S::setPeerTurnover)},
        {u"peer_turnover_cutoff"_qs, setInt(session, &S::setPeerTurnoverCutoff)},
        {u"peer_turnover_interval"_qs, setInt(session, &S::setPeerTurnoverInterval)},
        {u"request_queue_size"_qs, setInt(session, &S::setRequestQueueSize)}
    };

    // Setters run in the order of the change list. The order of the table has no effect, because
    // QHash keeps none. Where one setting has to be in place before another, as a tracker port
    // before the tracker is switched on, the list itself must be in that order.
    for (const PreferenceChanges::Change &change : changes.changes)
    {
        const auto setter = setters.constFind(change.key);
        // A key without a setter means that the parser and the table have drifted apart. Debug
        // builds stop here; with assertions compiled out, the test below skips the key and the
        // other changes still go through.
        Q_ASSERT(setter != setters.cend());
        if (setter != setters.cend())
            (*setter)(change.value);
    }
}

// The same value as save_path in the preferences, for clients that need only this one and not the
// whole record.
void AppController::defaultSavePathAction()
{
    setResult(BitTorrent::Session::instance()->defaultSavePath().toString());
}

// Lists the interfaces a client can choose from. The "value" is the system name, which is what
// current_network_interface expects and applyNetworkInterface compares with; "name" is meant for
// display only.
void AppController::networkInterfaceListAction()
{
    QJsonArray ifaceList;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
    {
        // An interface without an address offers nothing to listen on. If this test changes, the
        // one in applyNetworkInterface has to follow, or a listed interface would be stored
        // without its readable name.
        if (iface.addressEntries().isEmpty())
            continue;
        ifaceList.append(QJsonObject {
            {u"name"_qs, iface.humanReadableName()},
            {u"value"_qs, iface.name()}
        });
    }
    setResult(ifaceList);
}

// Lists the addresses of one interface, or of all of them if the parameter iface is present but
// empty. The texts are suited to the choice of current_interface_address.
void AppController::networkInterfaceAddressListAction()
{
    requireParameters({u"iface"_qs});

    const QString ifaceName = params().value(u"iface"_qs);
    QJsonArray addressList;
    if (ifaceName.isEmpty())
    {
        for (const QHostAddress &address : QNetworkInterface::allAddresses())
            addressList.append(interfaceAddressText(address));
    }
    else
    {
        // For a name that does not exist Qt returns an invalid interface with no entries, so the
        // answer is an empty array and not an error.
        const QNetworkInterface iface = QNetworkInterface::interfaceFromName(ifaceName);
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            addressList.append(interfaceAddressText(entry.ip()));
    }
    setResult(addressList);
}
