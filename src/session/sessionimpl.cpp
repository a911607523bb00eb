/*
 * Sets up, serves and shuts down a BitTorrent session that runs on a libtorrent engine session.
 * The constructor loads the settings, brings up the engine, then attaches the helpers that depend
 * on it and finally starts restoring torrents. While the session lives, lookups go through
 * m_torrentTable, and the handleTorrent... methods turn a change in a torrent into log entries or
 * Qt signals for the rest of the program. The destructor pauses the engine, pumps its alerts until
 * the requested resume data has been answered or the engine falls silent for too long, and only
 * then deletes it. The engine pointer is shared with the port forwarder, so creation and deletion
 * order matter at both ends.
 */
#include "sessionimpl.h"

#include <algorithm>
#include <chrono>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_stats.hpp>

#include <QCoreApplication>
#include <QDebug>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/randomsource.h"
#include "netservices/portforwarder.h"
#include "netservices/proxyconfigurationmanager.h"
#include "bandwidthscheduler.h"
#include "filesearcher.h"
#include "portforwarderimpl.h"

using namespace BitTorrent;

namespace
{
    // Interval of the single-shot timer that empties m_recentFileErrors, so entries are forgotten
    // together and not one by one.
    const int FILE_ERROR_COALESCE_MS = 1000;
    const int SHARE_LIMIT_INTERVAL_MS = 10000;
    // Upper bound for a single wait for alerts during shutdown. The destructor takes the smaller
    // of this and m_shutdownResumeWaitLimit: a limit of 30000 ms gives waits of at most 5 s, a
    // limit of 2000 ms gives waits of at most 2 s.
    const int MAX_ALERT_WAIT_S = 5;

    const int MAX_DISK_CACHE_SIZE = 33554431;

    // Builds a filter that pulls a value into [lower, upper]. The bounds are captured by value, so
    // the returned function stays valid after this call ends. lower must not exceed upper, since
    // std::clamp is undefined otherwise.
    template <typename T>
    std::function<T (const T &)> clampValue(const T lower, const T upper)
    {
        return [lower, upper](const T value) { return std::clamp(value, lower, upper); };
    }

    // Enum counterpart of clampValue, for settings whose stored number may lie outside the
    // enumerators. With the bounds (0, 2) used for m_btProtocol, a stored 7 becomes 2 and a stored
    // -3 becomes 0. The upper bound is written by hand at the point of use, so it has to be raised
    // when an enumerator is added.
    template <typename Enum>
    std::function<Enum (const Enum &)> clampEnum(const int lower, const int upper)
    {
        // The comparison is done on int because the bounds are ints and a scoped enum does not
        // convert implicitly.
        return [lower, upper](const Enum value)
        {
            return static_cast<Enum>(std::clamp(static_cast<int>(value), lower, upper));
        };
    }

    QStringList sortedList(QStringList list)
    {
        list.sort(Qt::CaseSensitive);
        return list;
    }
}

// Binds the members to their settings keys and defaults, then starts the subsystems in dependency
// order. Members are initialised in the order the class declares them, not the order written here,
// so m_savePath has to be declared before m_downloadPath, whose default is the "temp" folder below
// it, and m_isPeXEnabled before m_pexEnabledAtStart. The filter on m_globalMaxRatio folds every
// negative ratio into -1, so -0.5 is held as -1 while 0 stays 0.
SessionImpl::SessionImpl(QObject *parent)
    : Session(parent)
    , m_savePath {u"BitTorrent/Session/DefaultSavePath"_qs, profileFolderPath(ProfileFolder::Downloads)}
    , m_downloadPath {u"BitTorrent/Session/TempPath"_qs, (m_savePath.get() / Path(u"temp"_qs))}
    , m_isDownloadPathEnabled {u"BitTorrent/Session/TempPathEnabled"_qs, false}
    , m_isSubcategoriesEnabled {u"BitTorrent/Session/SubcategoriesEnabled"_qs, false}
    , m_useCategoryPathsInManualMode {u"BitTorrent/Session/UseCategoryPathsInManualMode"_qs, false}
    , m_storedTags {u"BitTorrent/Session/Tags"_qs}
    , m_isAutoTMMDisabledByDefault {u"BitTorrent/Session/DisableAutoTMMByDefault"_qs, true}
    , m_isDisableAutoTMMWhenCategoryChanged {u"BitTorrent/Session/DisableAutoTMMTriggers/CategoryChanged"_qs, false}
    , m_isDisableAutoTMMWhenDefaultSavePathChanged {u"BitTorrent/Session/DisableAutoTMMTriggers/DefaultSavePathChanged"_qs, true}
    , m_isDisableAutoTMMWhenCategorySavePathChanged {u"BitTorrent/Session/DisableAutoTMMTriggers/CategorySavePathChanged"_qs, true}
    , m_globalMaxRatio {u"BitTorrent/Session/GlobalMaxRatio"_qs, -1, [](const qreal r) { return (r < 0) ? -1. : r; }}
    , m_globalMaxSeedingMinutes {u"BitTorrent/Session/GlobalMaxSeedingMinutes"_qs, -1, -1, -1}
    , m_isDHTEnabled {u"BitTorrent/Session/DHTEnabled"_qs, true}
    , m_isLSDEnabled {u"BitTorrent/Session/LSDEnabled"_qs, true}
    , m_isPeXEnabled {u"BitTorrent/Session/PeXEnabled"_qs, true}
    , m_isAddTorrentPaused {u"BitTorrent/Session/AddTorrentPaused"_qs, false}
    , m_torrentStopCondition {u"BitTorrent/Session/TorrentStopCondition"_qs, Torrent::StopCondition::None}
    , m_torrentContentLayout {u"BitTorrent/Session/TorrentContentLayout"_qs, TorrentContentLayout::Original}
    , m_isTrackerEnabled {u"BitTorrent/TrackerEnabled"_qs, false}
    , m_isAddExtensionToIncompleteFiles {u"BitTorrent/Session/AddExtensionToIncompleteFiles"_qs, false}
    , m_refreshInterval {u"BitTorrent/Session/RefreshInterval"_qs, 1500}
    , m_isPreallocationEnabled {u"BitTorrent/Session/Preallocation"_qs, false}
    , m_torrentExportDirectory {u"BitTorrent/Session/TorrentExportDirectory"_qs}
    , m_finishedTorrentExportDirectory {u"BitTorrent/Session/FinishedTorrentExportDirectory"_qs}
    , m_globalDownloadSpeedLimit {u"BitTorrent/Session/GlobalDLSpeedLimit"_qs, 0, 0, 0}
    , m_globalUploadSpeedLimit {u"BitTorrent/Session/GlobalUPSpeedLimit"_qs, 0, 0, 0}
    , m_altGlobalDownloadSpeedLimit {u"BitTorrent/Session/AlternativeGlobalDLSpeedLimit"_qs, 10, 0, 0}
    , m_altGlobalUploadSpeedLimit {u"BitTorrent/Session/AlternativeGlobalUPSpeedLimit"_qs, 10, 0, 0}
    , m_isAltGlobalSpeedLimitEnabled {u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"_qs, false}
    , m_isBandwidthSchedulerEnabled {u"BitTorrent/Session/BandwidthSchedulerEnabled"_qs, false}
    , m_isPerformanceWarningEnabled {u"BitTorrent/Session/PerformanceWarning"_qs, false}
    , m_saveResumeDataInterval {u"BitTorrent/Session/SaveResumeDataInterval"_qs, 60}
    , m_port {u"BitTorrent/Session/Port"_qs, -1}
    , m_networkInterface {u"BitTorrent/Session/Interface"_qs}
    , m_networkInterfaceName {u"BitTorrent/Session/InterfaceName"_qs}
    , m_networkInterfaceAddress {u"BitTorrent/Session/InterfaceAddress"_qs}
    , m_encryption {u"BitTorrent/Session/Encryption"_qs, 0}
    , m_maxActiveCheckingTorrents {u"BitTorrent/Session/MaxActiveCheckingTorrents"_qs, 1}
    , m_isProxyPeerConnectionsEnabled {u"BitTorrent/Session/ProxyPeerConnections"_qs, false}
    , m_isProxyHostnameLookupEnabled {u"BitTorrent/Session/ProxyHostnameLookup"_qs, true}
    , m_chokingAlgorithm {u"BitTorrent/Session/ChokingAlgorithm"_qs, ChokingAlgorithm::FixedSlots, clampEnum<ChokingAlgorithm>(0, 1)}
    , m_seedChokingAlgorithm {u"BitTorrent/Session/SeedChokingAlgorithm"_qs, SeedChokingAlgorithm::FastestUpload, clampEnum<SeedChokingAlgorithm>(0, 2)}
    , m_isAddTrackersEnabled {u"BitTorrent/Session/AddTrackersEnabled"_qs, false}
    , m_additionalTrackers {u"BitTorrent/Session/AdditionalTrackers"_qs}
    , m_isIPFilteringEnabled {u"BitTorrent/Session/IPFilteringEnabled"_qs, false}
    , m_IPFilterFile {u"BitTorrent/Session/IPFilter"_qs}
    , m_announceToAllTrackers {u"BitTorrent/Session/AnnounceToAllTrackers"_qs, false}
    , m_announceToAllTiers {u"BitTorrent/Session/AnnounceToAllTiers"_qs, true}
    , m_peerTurnover {u"BitTorrent/Session/PeerTurnover"_qs, 4}
    , m_peerTurnoverCutoff {u"BitTorrent/Session/PeerTurnoverCutOff"_qs, 90}
    , m_peerTurnoverInterval {u"BitTorrent/Session/PeerTurnoverInterval"_qs, 300}
    , m_requestQueueSize {u"BitTorrent/Session/RequestQueueSize"_qs, 500}
    , m_asyncIOThreads {u"BitTorrent/Session/AsyncIOThreadsCount"_qs, 10}
    , m_hashingThreads {u"BitTorrent/Session/HashingThreadsCount"_qs, 1}
    , m_filePoolSize {u"BitTorrent/Session/FilePoolSize"_qs, 5000}
    , m_checkingMemUsage {u"BitTorrent/Session/CheckingMemUsageSize"_qs, 32}
    , m_diskCacheSize {u"BitTorrent/Session/DiskCacheSize"_qs, -1}
    , m_diskCacheTTL {u"BitTorrent/Session/DiskCacheTTL"_qs, 60}
    , m_diskQueueSize {u"BitTorrent/Session/DiskQueueSize"_qs, (1024 * 1024)}
    , m_diskIOType {u"BitTorrent/Session/DiskIOType"_qs, DiskIOType::Default}
    , m_diskIOReadMode {u"BitTorrent/Session/DiskIOReadMode"_qs, DiskIOReadMode::EnableOSCache}
    , m_diskIOWriteMode {u"BitTorrent/Session/DiskIOWriteMode"_qs, DiskIOWriteMode::EnableOSCache}
    , m_coalesceReadWriteEnabled {u"BitTorrent/Session/CoalesceReadWrite"_qs, false}
    , m_usePieceExtentAffinity {u"BitTorrent/Session/PieceExtentAffinity"_qs, false}
    , m_isSuggestMode {u"BitTorrent/Session/SuggestMode"_qs, false}
    , m_sendBufferWatermark {u"BitTorrent/Session/SendBufferWatermark"_qs, 500}
    , m_sendBufferLowWatermark {u"BitTorrent/Session/SendBufferLowWatermark"_qs, 10}
    , m_sendBufferWatermarkFactor {u"BitTorrent/Session/SendBufferWatermarkFactor"_qs, 50}
    , m_connectionSpeed {u"BitTorrent/Session/ConnectionSpeed"_qs, 30}
    , m_socketBacklogSize {u"BitTorrent/Session/SocketBacklogSize"_qs, 30}
    , m_isAnonymousModeEnabled {u"BitTorrent/Session/AnonymousModeEnabled"_qs, false}
    , m_isQueueingEnabled {u"BitTorrent/Session/QueueingSystemEnabled"_qs, false}
    , m_ignoreSlowTorrentsForQueueing {u"BitTorrent/Session/IgnoreSlowTorrentsForQueueing"_qs, false}
    , m_downloadRateForSlowTorrents {u"BitTorrent/Session/SlowTorrentsDownloadRate"_qs, 2}
    , m_uploadRateForSlowTorrents {u"BitTorrent/Session/SlowTorrentsUploadRate"_qs, 2}
    , m_slowTorrentsInactivityTimer {u"BitTorrent/Session/SlowTorrentsInactivityTimer"_qs, 60}
    , m_outgoingPortsMin {u"BitTorrent/Session/OutgoingPortsMin"_qs, 0}
    , m_outgoingPortsMax {u"BitTorrent/Session/OutgoingPortsMax"_qs, 0}
    , m_UPnPLeaseDuration {u"BitTorrent/Session/UPnPLeaseDuration"_qs, 0}
    , m_peerToS {u"BitTorrent/Session/PeerToS"_qs, 0x04}
    , m_ignoreLimitsOnLAN {u"BitTorrent/Session/IgnoreLimitsOnLAN"_qs, false}
    , m_includeOverheadInLimits {u"BitTorrent/Session/IncludeOverheadInLimits"_qs, false}
    , m_announceIP {u"BitTorrent/Session/AnnounceIP"_qs}
    , m_maxConcurrentHTTPAnnounces {u"BitTorrent/Session/MaxConcurrentHTTPAnnounces"_qs, 50}
    , m_isReannounceWhenAddressChangedEnabled {u"BitTorrent/Session/ReannounceWhenAddressChanged"_qs, false}
    , m_stopTrackerTimeout {u"BitTorrent/Session/StopTrackerTimeout"_qs, 5}
    , m_maxConnections {u"BitTorrent/Session/MaxConnections"_qs, 500, 0, -1}
    , m_maxConnectionsPerTorrent {u"BitTorrent/Session/MaxConnectionsPerTorrent"_qs, 100, 0, -1}
    , m_maxUploads {u"BitTorrent/Session/MaxUploads"_qs, 20, 0, -1}
    , m_maxUploadsPerTorrent {u"BitTorrent/Session/MaxUploadsPerTorrent"_qs, 4, 0, -1}
    , m_maxActiveDownloads {u"BitTorrent/Session/MaxActiveDownloads"_qs, 3, -1, -1}
    , m_maxActiveUploads {u"BitTorrent/Session/MaxActiveUploads"_qs, 3, -1, -1}
    , m_maxActiveTorrents {u"BitTorrent/Session/MaxActiveTorrents"_qs, 5, -1, -1}
    , m_btProtocol {u"BitTorrent/Session/BTProtocol"_qs, BTProtocol::Both, clampEnum<BTProtocol>(0, 2)}
    , m_isUTPRateLimited {u"BitTorrent/Session/uTPRateLimited"_qs, true}
    , m_utpMixedMode {u"BitTorrent/Session/uTPMixedMode"_qs, MixedModeAlgorithm::TCP, clampEnum<MixedModeAlgorithm>(0, 1)}
    , m_IDNSupportEnabled {u"BitTorrent/Session/IDNSupportEnabled"_qs, false}
    , m_multiConnectionsPerIpEnabled {u"BitTorrent/Session/MultiConnectionsPerIp"_qs, false}
    , m_validateHTTPSTrackerCertificate {u"BitTorrent/Session/ValidateHTTPSTrackerCertificate"_qs, true}
    , m_SSRFMitigationEnabled {u"BitTorrent/Session/SSRFMitigation"_qs, true}
    , m_blockPeersOnPrivilegedPorts {u"BitTorrent/Session/BlockPeersOnPrivilegedPorts"_qs, false}
    , m_isTrackerFilteringEnabled {u"BitTorrent/Session/TrackerFilteringEnabled"_qs, false}
    , m_isExcludedFileNamesEnabled {u"BitTorrent/ExcludedFileNamesEnabled"_qs, false}
    , m_excludedFileNames {u"BitTorrent/Session/ExcludedFileNames"_qs}
    , m_bannedIPs {u"State/BannedIPs"_qs, QStringList(), sortedList}
    , m_resumeDataStorageType {u"BitTorrent/Session/ResumeDataStorageType"_qs, ResumeDataStorageType::Legacy}
    , m_maxRatioAction {u"BitTorrent/Session/MaxRatioAction"_qs, 0}
    , m_pexEnabledAtStart {m_isPeXEnabled}
    , m_shareLimitTimer {new QTimer(this)}
    , m_resumeDataTimer {new QTimer(this)}
    , m_ioThread {new QThread}
    , m_fileErrorTimer {new QTimer(this)}
    , m_statsUpdateTime {lt::clock_type::now()}
{
    // Queued connections must copy their arguments, which Qt can only do for types known to its
    // meta-object system. Registration comes first so that it is done before any connection below
    // can deliver a signal.
    qRegisterMetaType<TorrentID>("BitTorrent::TorrentID");
    qRegisterMetaType<AddTorrentParams>("BitTorrent::AddTorrentParams");
    // the signals name these types without their namespace on Qt 5
    qRegisterMetaType<Torrent *>("BitTorrent::Torrent*");
    qRegisterMetaType<Torrent *>("Torrent*");
    qRegisterMetaType<QList<Torrent *>>("QList<BitTorrent::Torrent*>");
    qRegisterMetaType<QList<Torrent *>>("QList<Torrent*>");
    qRegisterMetaType<TorrentInfo>("TorrentInfo");

    // The default port is -1, so a profile without a stored port gets a random one here. The range
    // starts at 1024 to stay clear of the privileged ports. This has to happen before the native
    // session is initialised.
    if (port() < 0)
        m_port = static_cast<int>(Utils::RandomSource::uniform(1024, 65535));

    // Single shot: once started, it clears the recorded errors one time and then stays idle until
    // it is started again.
    m_fileErrorTimer->setSingleShot(true);
    m_fileErrorTimer->setInterval(FILE_ERROR_COALESCE_MS);
    connect(m_fileErrorTimer, &QTimer::timeout, this, [this]() { m_recentFileErrors.clear(); });

    // Only the interval and the target are set here; the timer is not started at this point.
    // refreshShareLimitTimer() is called further down, once the engine exists.
    m_shareLimitTimer->setInterval(SHARE_LIMIT_INTERVAL_MS);
    connect(m_shareLimitTimer, &QTimer::timeout, this, &SessionImpl::processShareLimits);

    // Everything below that uses m_engineSession, such as the port forwarder, relies on this call
    // having run.
    initializeNativeSession();
    applyExtraSettings();

    if (isBandwidthSchedulerEnabled())
        enableBandwidthScheduler();

    // The categories must be loaded before the parents are added, because withParentCategories()
    // works on the loaded table and its result replaces that table.
    loadCategories();
    if (isSubcategoriesEnabled())
        m_categoryTable = withParentCategories(m_categoryTable);

    // Kept in a local variable so that both iterators below come from the same list.
    const QStringList storedTags = m_storedTags.get();
    m_tagSet = {storedTags.cbegin(), storedTags.cend()};

    refreshShareLimitTimer();
    rebuildAdditionalTrackers();
    // The patterns are compiled at startup only when the feature is on.
    if (isExcludedFileNamesEnabled())
        compileExcludedFileNamePatterns();

    // The manager may not exist, in which case the session runs without following proxy changes.
    // When it does, a change goes through configureDeferred().
    if (auto *proxyManager = Net::ProxyConfigurationManager::instance())
        connect(proxyManager, &Net::ProxyConfigurationManager::proxyConfigurationChanged, this, &SessionImpl::configureDeferred);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    watchNetworkState();
#endif

    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread. Ownership is tied to the thread instead: its finished signal triggers deleteLater.
    m_fileSearcher = new FileSearcher;
    m_fileSearcher->moveToThread(m_ioThread.get());
    connect(m_ioThread.get(), &QThread::finished, m_fileSearcher, &QObject::deleteLater);
    // The searcher lives in the I/O thread and this object does not, so Qt queues the signal and
    // fileSearchFinished runs in the session's own thread.
    connect(m_fileSearcher, &FileSearcher::searchFinished, this, &SessionImpl::fileSearchFinished);

    // Started after the searcher has been moved and connected, so no result can be lost to a
    // missing connection.
    m_ioThread->start();

    initMetrics();
    loadAllTimeStats();

    // The pointer is not kept here. The object is reached through Net::PortForwarder::instance(),
    // which is also how the destructor deletes it.
    new PortForwarderImpl(m_engineSession);

    enableTracker(isTrackerEnabled());

    // Comes last so that categories, tags, additional trackers and file name patterns are in place
    // before torrents are brought back.
    startRestoring();
}

// Shuts down in a fixed order: stop activity, store the queue order, collect resume data, then
// dismantle. Resume data arrives as alerts, so the engine has to stay alive until the wait loop is
// done.
SessionImpl::~SessionImpl()
{
    m_engineSession->pause();

    if (isQueueingSystemEnabled())
        saveQueueOrder();

    // Has to run before the loop below, which ends at once when m_outstandingResumeSaves is zero.
    requestShutdownResumeData();

    // Only resume data counts from here on; a save answered for a torrent
    // that is already gone still counts down (see routeTorrentAlert).
    QElapsedTimer sinceLastAnswer;
    sinceLastAnswer.start();
    // never sleep past the limit in one wait
    const lt::time_duration alertWait = std::min<lt::time_duration>(lt::seconds(MAX_ALERT_WAIT_S)
        , lt::milliseconds(m_shutdownResumeWaitLimit.count()));
    // The body never changes the counter itself; it goes down through the alert handlers called
    // here. The loop also ends when the engine stays silent past the limit, so a lost answer
    // cannot block the exit forever.
    while (m_outstandingResumeSaves > 0)
    {
        // libtorrent owns the alerts and may free them at the next pop, so they are dealt with in
        // this pass and no pointer is kept.
        const std::vector<lt::alert *> alerts = popPendingAlerts(alertWait);
        bool answered = false;
        // a torrent whose add was still under way is created and saved too
        handleAddTorrentAlerts(alerts);
        // Apart from the added torrents handled above, just the two resume data outcomes are
        // passed on; other alerts are dropped during shutdown.
        for (const lt::alert *alert : alerts)
        {
            if ((alert->type() == lt::save_resume_data_alert::alert_type)
                || (alert->type() == lt::save_resume_data_failed_alert::alert_type))
            {
                // A failed save counts as an answer too: it shows that the engine is still
                // responding.
                answered = true;
                handleAlert(alert);
            }
        }

        if (answered)
        {
            // The limit measures silence, not total time. With a limit of 30 s, answers arriving
            // every 20 s keep the loop going however many torrents are left.
            sinceLastAnswer.restart();
        }
        else if (sinceLastAnswer.elapsed() > m_shutdownResumeWaitLimit.count())
        {
            // Reached when a pass brought no resume data answer and the silence has exceeded the
            // limit. Saves still outstanding are given up, and their number is logged.
            logMessage(tr("Aborted saving resume data. Number of outstanding torrents: %1")
                .arg(QString::number(m_outstandingResumeSaves)), Log::CRITICAL);
            break;
        }
    }

    saveAllTimeStats();
    // removals asked for just before the exit still delete their content
    deleteWaitingContent();

    // the port forwarder drives the engine session, so it goes first
    delete Net::PortForwarder::instance();

    // The lt::session destructor blocks until the engine has shut down, so this step can take a
    // while.
    delete m_engineSession;
    // Members and child objects are still to be destroyed after this body, so the pointer is
    // cleared to keep nativeSession() from handing out a dangling one.
    m_engineSession = nullptr;
}

// The session keeps ownership: callers must not delete the pointer or hold it beyond the life of
// this object.
lt::session *SessionImpl::nativeSession() const
{
    return m_engineSession;
}

bool SessionImpl::isRestored() const
{
    return m_startupFinished;
}

qsizetype SessionImpl::torrentsCount() const
{
    return m_torrentTable.size();
}

// Returns null for an unknown id. value() is used because it does not insert an empty entry on a
// miss.
TorrentImpl *SessionImpl::findTorrentImpl(const TorrentID &id) const
{
    return m_torrentTable.value(id);
}

Torrent *SessionImpl::findTorrent(const TorrentID &id) const
{
    return findTorrentImpl(id);
}

// Finds a torrent even when it is stored under a different id than the given hash yields. The
// direct id is tried first; after that the fallback depends on whether the given hash is hybrid.
// The result is null when neither step matches.
Torrent *SessionImpl::findTorrent(const InfoHash &infoHash) const
{
    const auto id = TorrentID::fromInfoHash(infoHash);
    if (TorrentImpl *torrent = m_torrentTable.value(id))
        return torrent;

    // A v1-only or v2-only hash may be one half of a hybrid torrent that the table holds under its
    // other id. m_hybridAltIds maps such an alternative id to the torrent, and gives null if there
    // is none.
    if (!infoHash.isHybrid())
        return m_hybridAltIds.value(id);

    // a hybrid torrent may still be known by its v1-based id only
    return m_torrentTable.value(TorrentID::fromSHA1Digest(infoHash.v1()));
}

// Returns a snapshot: torrents added or removed later do not show up in the list, and a pointer in
// it must not be used once its torrent is gone. The loop is needed because the table holds
// TorrentImpl pointers while callers get the Torrent interface.
QList<Torrent *> SessionImpl::torrents() const
{
    QList<Torrent *> result;
    result.reserve(m_torrentTable.size());
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
        result << torrent;
    return result;
}

// Reports a pause and does not cause one. The log entry is written before the signal, so it
// precedes anything the receivers log in response.
void SessionImpl::handleTorrentPaused(TorrentImpl *torrent)
{
    logMessage(tr("Torrent paused. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentPaused(torrent);
}

void SessionImpl::handleTorrentResumed(TorrentImpl *torrent)
{
    logMessage(tr("Torrent resumed. Torrent: \"%1\"").arg(torrent->name()));
    emit torrentResumed(torrent);
}

// Passed on as a signal only, without a log entry, unlike pausing and resuming.
void SessionImpl::handleTorrentChecked(TorrentImpl *torrent)
{
    emit torrentFinishedChecking(torrent);
}

void SessionImpl::handleTorrentSavePathChanged(TorrentImpl *torrent)
{
    emit torrentSavePathChanged(torrent);
}

void SessionImpl::handleTorrentSavingModeChanged(TorrentImpl *torrent)
{
    emit torrentSavingModeChanged(torrent);
}

// The signal carries a list, so a single torrent is wrapped in a list of one.
void SessionImpl::handleTorrentUpdated(TorrentImpl *torrent)
{
    emit torrentsUpdated({torrent});
}

void SessionImpl::handleTorrentCategoryChanged(TorrentImpl *torrent, const QString &previousCategory)
{
    emit torrentCategoryChanged(torrent, previousCategory);
}

void SessionImpl::handleTorrentTagAdded(TorrentImpl *torrent, const QString &tag)
{
    emit torrentTagAdded(torrent, tag);
}

void SessionImpl::handleTorrentTagRemoved(TorrentImpl *torrent, const QString &tag)
{
    emit torrentTagRemoved(torrent, tag);
}

// Expects to be called after the trackers have been put on the torrent, with newTrackers holding
// exactly those that were really added, because the trackerless check compares the two counts.
void SessionImpl::handleTorrentTrackersAdded(TorrentImpl *torrent, const QList<TrackerEntry> &newTrackers)
{
    for (const TrackerEntry &newTracker : newTrackers)
        logMessage(tr("Added tracker to torrent. Torrent: \"%1\". Tracker: \"%2\"").arg(torrent->name(), newTracker.url));
    // Receivers get the specific signal first, then a possible trackerless change, and the general
    // trackersChanged last. If the torrent now has 2 trackers and 2 are new, it had none before
    // and has stopped being trackerless; with 5 trackers and 2 new ones, that signal is skipped.
    emit trackersAdded(torrent, newTrackers);
    if (torrent->trackers().size() == newTrackers.size())
        emit trackerlessStateChanged(torrent, false);
    emit trackersChanged(torrent);
}

// Mirrors the method above and must run after the removal, since an empty tracker list at this
// point is what marks the torrent as trackerless.
void SessionImpl::handleTorrentTrackersRemoved(TorrentImpl *torrent, const QStringList &deletedTrackers)
{
    for (const QString &deletedTracker : deletedTrackers)
        logMessage(tr("Removed tracker from torrent. Torrent: \"%1\". Tracker: \"%2\"").arg(torrent->name(), deletedTracker));
    emit trackersRemoved(torrent, deletedTrackers);
    if (torrent->trackers().isEmpty())
        emit trackerlessStateChanged(torrent, true);
    emit trackersChanged(torrent);
}

// For a change reported without a list of trackers: nothing is logged and the trackerless state is
// not evaluated.
void SessionImpl::handleTorrentTrackersChanged(TorrentImpl *torrent)
{
    emit trackersChanged(torrent);
}

// Leaves one log entry per URL and emits no signal, so other components are not told of the change
// from here. An empty list does nothing.
void SessionImpl::handleTorrentUrlSeedsAdded(TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds)
{
    for (const QUrl &newUrlSeed : newUrlSeeds)
        logMessage(tr("Added URL seed to torrent. Torrent: \"%1\". URL: \"%2\"").arg(torrent->name(), newUrlSeed.toString()));
}

// As with added URL seeds, the removal is recorded in the log alone.
void SessionImpl::handleTorrentUrlSeedsRemoved(TorrentImpl *torrent, const QList<QUrl> &urlSeeds)
{
    for (const QUrl &urlSeed : urlSeeds)
        logMessage(tr("Removed URL seed from torrent. Torrent: \"%1\". URL: \"%2\"").arg(torrent->name(), urlSeed.toString()));
}
