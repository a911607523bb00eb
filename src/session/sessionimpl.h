/*
 * Ties the application's session interface to a libtorrent session and keeps the state between
 * them: settings, the torrent table, categories, tags, statistics and the resume data store.
 * Settings are held in CachedSetting members and reach the engine through configureDeferred and
 * configure, as a settings pack. The engine answers requests such as adding or removing a torrent
 * later, by alerts that come in through readAlerts and are sorted by type. Tables such as
 * m_pendingAdds, m_pendingRemovals and m_moveQueue hold what has been asked for until the matching
 * alert arrives. Torrent objects report back through the TorrentImplSession overrides, and
 * start-up restores saved torrents in steps that share one ResumeSessionContext.
 */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include <libtorrent/fwd.hpp>
#include <libtorrent/portmap.hpp>
#include <libtorrent/session_types.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "foundation/cachedsetting.h"
#include "foundation/path.h"
#include "foundation/quitanddeletethread.h"
#include "resumestore/resumedatastorage.h"
#include "torrent/torrentimpl.h"
#include "torrent/torrentimplsession.h"
#include "addtorrentparams.h"
#include "session.h"

// These classes appear below only as pointer targets, so a declaration is enough here. Code that
// creates or calls them has to include their own headers.
class BandwidthScheduler;
class FileSearcher;
class FilterParserThread;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 6 dropped the bearer management classes, so this name exists only under Qt 5. The slot, the
// watcher and this declaration carry the same version check and have to change together.
class QNetworkConfiguration;
#endif

namespace Net
{
    struct DownloadResult;
}

namespace BitTorrent
{
    // Session has to stay the first base: moc takes the first base class as the QObject side, and
    // TorrentImplSession is the interface the torrent objects call. The class is final, so no
    // further override can change what either side sees.
    class SessionImpl final : public Session, public TorrentImplSession
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(SessionImpl)

    public:
        SessionImpl(QObject *parent = nullptr);
        // Members are destroyed after the destructor body, in reverse order of declaration. Raw
        // pointers release nothing by themselves, so what is not a QObject child, the engine
        // session above all, has to be ended explicitly.
        ~SessionImpl() override;

        // Tests shorten the 15 minutes between saves of the all-time totals.
        static void setAllTimeStatsSaveInterval(qint64 ms);

        Path defaultSavePath() const override;
        void setDefaultSavePath(const Path &path) override;
        // The stored counterparts of the temp path pair are m_downloadPath and
        // m_isDownloadPathEnabled. The path and the switch are separate settings, so a path can be
        // set while its use is turned off.
        Path tempPath() const override;
        void setTempPath(const Path &path) override;
        bool isTempPathEnabled() const override;
        void setTempPathEnabled(bool enabled) override;

        QStringList categories() const override;
        // The options come back by value. Changing the returned object leaves the category table
        // as it is; a change has to go through editCategory.
        CategoryOptions categoryOptions(const QString &categoryName) const override;
        Path categorySavePath(const QString &categoryName) const override;
        Path categoryDownloadPath(const QString &categoryName) const override;
        // Default arguments of virtual methods are taken from the static type of the call. A call
        // through a Session pointer uses the default declared there, so the two declarations must
        // agree.
        bool addCategory(const QString &name, const CategoryOptions &options = {}) override;
        bool editCategory(const QString &name, const CategoryOptions &options) override;
        bool removeCategory(const QString &name) override;
        bool isSubcategoriesEnabled() const override;
        void setSubcategoriesEnabled(bool value) override;
        bool useCategoryPathsInManualMode() const override;
        void setUseCategoryPathsInManualMode(bool value) override;

        QSet<QString> tags() const override;
        bool hasTag(const QString &tag) const override;
        bool addTag(const QString &tag) override;
        bool removeTag(const QString &tag) override;

        bool isAutoTMMDisabledByDefault() const override;
        void setAutoTMMDisabledByDefault(bool value) override;
        bool isDisableAutoTMMWhenCategoryChanged() const override;
        void setDisableAutoTMMWhenCategoryChanged(bool value) override;
        bool isDisableAutoTMMWhenDefaultSavePathChanged() const override;
        void setDisableAutoTMMWhenDefaultSavePathChanged(bool value) override;
        bool isDisableAutoTMMWhenCategorySavePathChanged() const override;
        void setDisableAutoTMMWhenCategorySavePathChanged(bool value) override;
        qreal globalMaxRatio() const override;
        void setGlobalMaxRatio(qreal ratio) override;
        // This limit is in minutes, while reachedShareLimit takes the finished time in seconds.
        // The two have to be brought to one unit before comparing: 90 minutes correspond to 5400
        // seconds.
        int globalMaxSeedingMinutes() const override;
        void setGlobalMaxSeedingMinutes(int minutes) override;
        bool isDHTEnabled() const override;
        void setDHTEnabled(bool enabled) override;
        bool isLSDEnabled() const override;
        void setLSDEnabled(bool enabled) override;
        bool isPeXEnabled() const override;
        void setPeXEnabled(bool enabled) override;
        bool isAddTorrentPaused() const override;
        void setAddTorrentPaused(bool value) override;
        Torrent::StopCondition torrentStopCondition() const override;
        void setTorrentStopCondition(Torrent::StopCondition stopCondition) override;
        TorrentContentLayout torrentContentLayout() const override;
        void setTorrentContentLayout(TorrentContentLayout value) override;
        bool isTrackerEnabled() const override;
        void setTrackerEnabled(bool enabled) override;
        bool isAddExtensionToIncompleteFiles() const override;
        void setAddExtensionToIncompleteFiles(bool enabled) override;
        int refreshInterval() const override;
        void setRefreshInterval(int value) override;
        bool isPreallocationEnabled() const override;
        void setPreallocationEnabled(bool enabled) override;
        Path torrentExportDirectory() const override;
        void setTorrentExportDirectory(const Path &path) override;
        Path finishedTorrentExportDirectory() const override;
        void setFinishedTorrentExportDirectory(const Path &path) override;
        int globalDownloadSpeedLimit() const override;
        void setGlobalDownloadSpeedLimit(int limit) override;
        int globalUploadSpeedLimit() const override;
        void setGlobalUploadSpeedLimit(int limit) override;
        int alternativeGlobalDownloadSpeedLimit() const override;
        void setAlternativeGlobalDownloadSpeedLimit(int limit) override;
        int alternativeGlobalUploadSpeedLimit() const override;
        void setAlternativeGlobalUploadSpeedLimit(int limit) override;
        // There is no separate setting behind this pair. The stored values are the global and the
        // alternative global limits, and the alternative switch tells which of the two is in
        // force.
        int downloadSpeedLimit() const override;
        void setDownloadSpeedLimit(int limit) override;
        int uploadSpeedLimit() const override;
        void setUploadSpeedLimit(int limit) override;
        bool isAlternativeGlobalSpeedLimitEnabled() const override;
        void setAlternativeGlobalSpeedLimitEnabled(bool enabled) override;
        bool isBandwidthSchedulerEnabled() const override;
        void setBandwidthSchedulerEnabled(bool enabled) override;
        bool isPerformanceWarningEnabled() const override;
        void setPerformanceWarningEnabled(bool enable) override;
        int saveResumeDataInterval() const override;
        void setSaveResumeDataInterval(int value) override;
        int port() const override;
        void setPort(int port) override;
        QString networkInterface() const override;
        void setNetworkInterface(const QString &iface) override;
        QString networkInterfaceName() const override;
        void setNetworkInterfaceName(const QString &name) override;
        QString networkInterfaceAddress() const override;
        void setNetworkInterfaceAddress(const QString &address) override;
        int encryption() const override;
        void setEncryption(int state) override;
        int maxActiveCheckingTorrents() const override;
        void setMaxActiveCheckingTorrents(int val) override;
        bool isProxyPeerConnectionsEnabled() const override;
        void setProxyPeerConnectionsEnabled(bool enabled) override;
        bool isProxyHostnameLookupEnabled() const override;
        void setProxyHostnameLookupEnabled(bool enabled) override;
        ChokingAlgorithm chokingAlgorithm() const override;
        void setChokingAlgorithm(ChokingAlgorithm mode) override;
        SeedChokingAlgorithm seedChokingAlgorithm() const override;
        void setSeedChokingAlgorithm(SeedChokingAlgorithm mode) override;
        bool isAddTrackersEnabled() const override;
        void setAddTrackersEnabled(bool enabled) override;
        QString additionalTrackers() const override;
        void setAdditionalTrackers(const QString &trackers) override;
        bool isIPFilteringEnabled() const override;
        void setIPFilteringEnabled(bool enabled) override;
        Path ipFilterFile() const override;
        void setIPFilterFile(const Path &path) override;
        bool announceToAllTrackers() const override;
        void setAnnounceToAllTrackers(bool val) override;
        bool announceToAllTiers() const override;
        void setAnnounceToAllTiers(bool val) override;
        int peerTurnover() const override;
        void setPeerTurnover(int val) override;
        int peerTurnoverCutoff() const override;
        void setPeerTurnoverCutoff(int val) override;
        int peerTurnoverInterval() const override;
        void setPeerTurnoverInterval(int val) override;
        int requestQueueSize() const override;
        void setRequestQueueSize(int val) override;
        int asyncIOThreadsCount() const override;
        void setAsyncIOThreadsCount(int num) override;
        int hashingThreadsCount() const override;
        void setHashingThreadsCount(int num) override;
        int filePoolSize() const override;
        void setFilePoolSize(int size) override;
        int checkingMemUsageSize() const override;
        void setCheckingMemUsageSize(int size) override;
        int diskCacheSize() const override;
        void setDiskCacheSize(int size) override;
        int diskCacheTTL() const override;
        void setDiskCacheTTL(int ttl) override;
        // This size is 64 bits wide, unlike the int sizes around it. Integers in lt::settings_pack
        // are plain int, so a value above 2147483647 has to be brought into range before it goes
        // into a pack.
        qint64 diskQueueSize() const override;
        void setDiskQueueSize(qint64 size) override;
        DiskIOType diskIOType() const override;
        void setDiskIOType(DiskIOType type) override;
        DiskIOReadMode diskIOReadMode() const override;
        void setDiskIOReadMode(DiskIOReadMode mode) override;
        DiskIOWriteMode diskIOWriteMode() const override;
        void setDiskIOWriteMode(DiskIOWriteMode mode) override;
        bool isCoalesceReadWriteEnabled() const override;
        void setCoalesceReadWriteEnabled(bool enabled) override;
        bool isPieceExtentAffinityEnabled() const override;
        void setPieceExtentAffinityEnabled(bool enabled) override;
        bool isSuggestModeEnabled() const override;
        void setSuggestModeEnabled(bool mode) override;
        int sendBufferWatermark() const override;
        void setSendBufferWatermark(int value) override;
        int sendBufferLowWatermark() const override;
        void setSendBufferLowWatermark(int value) override;
        int sendBufferWatermarkFactor() const override;
        void setSendBufferWatermarkFactor(int value) override;
        int connectionSpeed() const override;
        void setConnectionSpeed(int value) override;
        int socketBacklogSize() const override;
        void setSocketBacklogSize(int value) override;
        bool isAnonymousModeEnabled() const override;
        void setAnonymousModeEnabled(bool enabled) override;
        bool isQueueingSystemEnabled() const override;
        void setQueueingSystemEnabled(bool enabled) override;
        bool ignoreSlowTorrentsForQueueing() const override;
        void setIgnoreSlowTorrentsForQueueing(bool ignore) override;
        int slowTorrentsDownloadRate() const override;
        // The rate is in KiB per second, whereas libtorrent's inactivity rates are in bytes per
        // second. A value of 2 here therefore corresponds to 2048 in the engine.
        void setSlowTorrentsDownloadRate(int rateInKibiBytes) override;
        int slowTorrentsUploadRate() const override;
        void setSlowTorrentsUploadRate(int rateInKibiBytes) override;
        int slowTorrentsInactivityTimer() const override;
        void setSlowTorrentsInactivityTimer(int timeInSeconds) override;
        int outgoingPortsMin() const override;
        // The two ends of the range are set by separate calls, so between them the minimum can
        // stand above the maximum for a moment. Code that reads the pair has to cope with that.
        void setOutgoingPortsMin(int min) override;
        int outgoingPortsMax() const override;
        void setOutgoingPortsMax(int max) override;
        int upnpLeaseDuration() const override;
        void setUPnPLeaseDuration(int duration) override;
        int peerToS() const override;
        void setPeerToS(int value) override;
        bool ignoreLimitsOnLAN() const override;
        void setIgnoreLimitsOnLAN(bool ignore) override;
        bool includeOverheadInLimits() const override;
        void setIncludeOverheadInLimits(bool include) override;
        QString announceIP() const override;
        void setAnnounceIP(const QString &ip) override;
        int maxConcurrentHTTPAnnounces() const override;
        void setMaxConcurrentHTTPAnnounces(int value) override;
        bool isReannounceWhenAddressChangedEnabled() const override;
        void setReannounceWhenAddressChangedEnabled(bool enabled) override;
        // The method can be const although it affects torrents: it changes no member, and
        // constness of the table does not extend to the objects its pointers lead to.
        void reannounceToAllTrackers() const override;
        int stopTrackerTimeout() const override;
        void setStopTrackerTimeout(int value) override;
        int maxConnections() const override;
        void setMaxConnections(int max) override;
        int maxConnectionsPerTorrent() const override;
        void setMaxConnectionsPerTorrent(int max) override;
        int maxUploads() const override;
        void setMaxUploads(int max) override;
        int maxUploadsPerTorrent() const override;
        void setMaxUploadsPerTorrent(int max) override;
        int maxActiveDownloads() const override;
        void setMaxActiveDownloads(int max) override;
        int maxActiveUploads() const override;
        void setMaxActiveUploads(int max) override;
        int maxActiveTorrents() const override;
        void setMaxActiveTorrents(int max) override;
        BTProtocol btProtocol() const override;
        void setBTProtocol(BTProtocol protocol) override;
        bool isUTPRateLimited() const override;
        void setUTPRateLimited(bool limited) override;
        MixedModeAlgorithm utpMixedMode() const override;
        void setUTPMixedMode(MixedModeAlgorithm mode) override;
        bool isIDNSupportEnabled() const override;
        void setIDNSupportEnabled(bool enabled) override;
        bool isMultiConnectionsPerIpEnabled() const override;
        void setMultiConnectionsPerIpEnabled(bool enabled) override;
        bool validateHTTPSTrackerCertificate() const override;
        void setValidateHTTPSTrackerCertificate(bool value) override;
        bool isSSRFMitigationEnabled() const override;
        void setSSRFMitigationEnabled(bool enabled) override;
        bool blockPeersOnPrivilegedPorts() const override;
        void setBlockPeersOnPrivilegedPorts(bool enabled) override;
        bool isTrackerFilteringEnabled() const override;
        void setTrackerFilteringEnabled(bool enabled) override;
        bool isExcludedFileNamesEnabled() const override;
        void setExcludedFileNamesEnabled(bool enabled) override;
        QStringList excludedFileNames() const override;
        void setExcludedFileNames(const QStringList &newList) override;
        bool isFilenameExcluded(const QString &fileName) const override;
        QStringList bannedIPs() const override;
        void setBannedIPs(const QStringList &newList) override;
        ResumeDataStorageType resumeDataStorageType() const override;
        void setResumeDataStorageType(ResumeDataStorageType type) override;

        bool isRestored() const override;
        Torrent *findTorrent(const TorrentID &id) const override;
        // A hybrid torrent has both a v1 and a v2 hash, so an InfoHash can stand for two ids. That
        // is why a lookup by InfoHash is more than a lookup by one TorrentID, and why
        // m_hybridAltIds exists next to m_torrentTable.
        Torrent *findTorrent(const InfoHash &infoHash) const override;
        QList<Torrent *> torrents() const override;
        qsizetype torrentsCount() const override;
        // Returned by reference, so a caller that keeps the reference sees later updates. To
        // compare an old state with a new one, copy the object first.
        const SessionStatus &status() const override;
        const CacheStatus &cacheStatus() const override;
        bool isListening() const override;
        int maxRatioAction() const override;
        void setMaxRatioAction(int act) override;
        void banIP(const QString &ip) override;
        bool isTorrentKnown(const InfoHash &infoHash) const override;
        bool addTorrent(const QString &source, const AddTorrentParams &params = {}) override;
        // Success here speaks of the request, not of a torrent that already exists. The
        // TorrentImpl is created from a native handle, which is known once the engine's answer has
        // come in through handleAddTorrentAlerts.
        bool addTorrent(const MagnetUri &magnetUri, const AddTorrentParams &params = {}) override;
        bool addTorrent(const TorrentInfo &torrentInfo, const AddTorrentParams &params = {}) override;
        // Without an option the content stays on disk. The engine finishes a removal
        // asynchronously, so a RemovalRecord remains in m_pendingRemovals until the removal alerts
        // have arrived.
        bool removeTorrent(const TorrentID &id, DeleteOption deleteOption = KeepContent) override;
        // libtorrent fetches metadata through a torrent added to the session, so such a download
        // occupies the engine without being one of the user's torrents. Its id is kept in
        // m_metadataDownloads to tell the two apart.
        bool downloadMetadata(const MagnetUri &magnetUri) override;
        bool cancelMetadataDownload(const TorrentID &id) override;
        void recursiveTorrentDownload(const TorrentID &id) override;
        // The order in which ids are handled decides the result, since the engine moves one
        // torrent at a time. With A at 3 and B at 4, raising A first gives 2 and 3. Raising B
        // first swaps the two, and raising A then swaps them back, so nothing has moved.
        void raiseQueuePositions(const QList<TorrentID> &ids) override;
        void lowerQueuePositions(const QList<TorrentID> &ids) override;
        // A torrent moved to the top pushes down the one moved before it. A selection keeps its
        // own order only when it is moved last one first; for the bottom it is the other way
        // round.
        void moveToQueueTop(const QList<TorrentID> &ids) override;
        void moveToQueueBottom(const QList<TorrentID> &ids) override;

        // The engine session, for the components that drive it directly.
        lt::session *nativeSession() const;

        // Which share limit a finished torrent has reached, the ratio looked at
        // first. Limits: -2 use the global one, -1 none.
        enum class ShareLimit
        {
            None,
            // Since the ratio is looked at first, this is also the result when both limits have
            // been reached.
            Ratio,
            SeedingTime
        };
        // Works on plain values, so it needs no session object. With a ratio limit of -2, a global
        // maximum of 2.0 and a share ratio of 2.5, the global limit applies and the result is
        // Ratio, whatever the seeding time. With a ratio limit of -1 the ratio cannot be the
        // reason, and the seeding time decides.
        static ShareLimit reachedShareLimit(qreal ratioLimit, qreal globalMaxRatio, qreal shareRatio
                , int seedingTimeLimit, int globalMaxSeedingMinutes, qlonglong finishedSeconds);

        // Reports from the torrent objects.
        void requestResumeDataSave(const TorrentImpl *torrent) override;
        // Marks the start of a save. libtorrent answers a resume data request with either the data
        // or a failure, so a request reported here has to be balanced by one of the next two
        // methods, or m_outstandingResumeSaves would never return to zero.
        void handleTorrentResumeDataRequested(const TorrentImpl *torrent) override;
        void handleTorrentResumeDataReady(TorrentImpl *torrent, const StoredTorrentParams &data) override;
        void handleTorrentResumeDataFailed(const TorrentImpl *torrent) override;

        // How long shutdown waits for resume data when none arrives; tests shorten it.
        std::chrono::milliseconds shutdownResumeWaitLimit() const;
        // The chrono type settles the unit: a value in seconds converts by itself, 2 s becoming
        // 2000 ms, while a bare integer does not compile.
        void setShutdownResumeWaitLimit(std::chrono::milliseconds limit);

        // The tables are keyed by TorrentID, so once a torrent's hash has changed, its entries can
        // be found only by the earlier one. The caller therefore hands in the previous hash, and
        // the entries under it have to move together.
        void rekeyTorrent(TorrentImpl *torrent, const InfoHash &previousInfoHash) override;
        // Returns nothing because the search runs apart from the call; its outcome comes back
        // through fileSearchFinished.
        void searchForExistingFiles(const TorrentInfo &torrentInfo, const Path &savePath
                , const Path &downloadPath, const PathList &filePaths) override;
        // The mode travels through this interface as an int and is held in the queued job as a
        // MoveStorageMode, so a caller must pass a number that is a value of that enum.
        bool enqueueStorageMove(TorrentImpl *torrent, const Path &newPath, int mode) override;
        // Hands out a modifiable reference, so torrent objects share one index and a change made
        // by one is seen by the others. The reference must not outlive the session.
        FilePathIndex &filePathIndex() override;
        void handleTorrentPaused(TorrentImpl *torrent) override;
        void handleTorrentResumed(TorrentImpl *torrent) override;
        void handleTorrentChecked(TorrentImpl *torrent) override;
        void handleTorrentFinished(TorrentImpl *torrent) override;
        void handleTorrentMetadataReceived(TorrentImpl *torrent) override;
        void handleTorrentSavePathChanged(TorrentImpl *torrent) override;
        void handleTorrentSavingModeChanged(TorrentImpl *torrent) override;
        void handleTorrentUpdated(TorrentImpl *torrent) override;
        // The earlier category is passed along because the torrent itself can tell only its
        // present one.
        void handleTorrentCategoryChanged(TorrentImpl *torrent, const QString &previousCategory) override;
        void handleTorrentTagAdded(TorrentImpl *torrent, const QString &tag) override;
        void handleTorrentTagRemoved(TorrentImpl *torrent, const QString &tag) override;
        void handleTorrentTrackersAdded(TorrentImpl *torrent, const QList<TrackerEntry> &newTrackers) override;
        void handleTorrentTrackersRemoved(TorrentImpl *torrent, const QStringList &deletedTrackers) override;
        void handleTorrentTrackersChanged(TorrentImpl *torrent) override;
        void handleTorrentUrlSeedsAdded(TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds) override;
        void handleTorrentUrlSeedsRemoved(TorrentImpl *torrent, const QList<QUrl> &urlSeeds) override;
        void onTorrentLimitsChanged(TorrentImpl *torrent) override;

    public slots:
        // Together with m_configureScheduled this lets a run of setter calls end in a single
        // configure. Changing ten settings in a row then needs one settings pack rather than ten.
        void configureDeferred();
        // libtorrent calls its alert notification from an engine thread, where the session must
        // not be called back. Being a slot, this can be queued to the session object's own thread,
        // where the tables are used without locks.
        void readAlerts();
        void enqueueRefresh();
        void processShareLimits();
        void generateResumeData();
        // The answer is matched to a torrent by id, since the torrent may have been removed while
        // the search ran. The namespace is written out because moc records argument types as
        // spelled, and connections by name compare that text.
        void fileSearchFinished(const BitTorrent::TorrentID &id, const Path &savePath, const PathList &fileNames);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // the host's network state, as Qt 5's bearer management sees it
        void networkOnlineStateChanged(bool online);
#ifndef Q_MOC_RUN
// QNetworkConfiguration is marked deprecated in late Qt 5 releases, so naming it would raise a
// warning wherever this header is included. The moc guard keeps the warning macros away from moc,
// which parses the slots section itself.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#endif
        void networkConfigurationChange(const QNetworkConfiguration &configuration);
#ifndef Q_MOC_RUN
// Has to pair with the push above; otherwise deprecation warnings would stay switched off for
// whatever includes this header.
QT_WARNING_POP
#endif
#endif
        void handleIPFilterParsed(int ruleCount);
        void handleIPFilterError();

    private:
        // Defined outside the header, so the restore state can change without rebuilding the users
        // of this class. The start-up methods below pass the same object from step to step.
        class ResumeSessionContext;

        // One queued storage move; the first job of the queue is the running one.
        struct MoveStorageJob
        {
            // A native handle does not keep its torrent alive. The torrent may be removed while
            // the job waits its turn, so the handle has to be checked before use.
            lt::torrent_handle torrentHandle;
            Path path;
            MoveStorageMode mode = MoveStorageMode::FailIfExist;
        };

        // A removal whose engine alerts are still awaited.
        struct RemovalRecord
        {
            // Kept here because the torrent object no longer exists when the alerts arrive, yet
            // messages still have to name it.
            QString name;
            Path contentPath;
            // The default is the harmless one: a record made without an option asks for no
            // deletion.
            DeleteOption option = KeepContent;
        };

        // Q_INVOKABLE makes this private method callable through the meta-object system, which is
        // how a deferred call can be queued by name.
        Q_INVOKABLE void configure();
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        void watchNetworkState();
#endif

        // engine set-up
        void initializeNativeSession();
        // A settings pack changes only the settings put into it; what is left out keeps its
        // current value in the engine. A setting that returns to its default must therefore be
        // written too.
        lt::settings_pack buildSettingsPack();
        // Writes into the caller's pack instead of applying anything itself, so listen addresses
        // and the other settings reach the engine together. Changing the listen interfaces makes
        // libtorrent reopen its sockets, which m_listenInterfacesApplied helps to avoid when
        // nothing has changed.
        void applyListenInterfaces(lt::settings_pack &settingsPack);
        QStringList listeningAddresses() const;
        void applyExtraSettings();
        // libtorrent attaches rate limits to peer classes. Whether peers on the local network or
        // uTP connections count against the global limits is thus a question of which class they
        // belong to, not of a simple switch.
        void definePeerClasses();
        void requestListenReconfigure();
        void pushSpeedLimits();

        // IP filter
        void enableIPFilter();
        void disableIPFilter();
        // Adds to a filter it is given because setting an IP filter on a libtorrent session
        // replaces the whole previous one. Bans and file rules have to be merged first, or the
        // later call would wipe out the earlier.
        void addBannedIPsToFilter(lt::ip_filter &filter) const;

        // alerts
        std::vector<lt::alert *> popPendingAlerts(lt::time_duration wait = {});
        // Takes the list as popped, which can mix add results with other alert types, so it has to
        // pick out its own. Pointers in the list belong to the engine and become invalid with the
        // next pop.
        void handleAddTorrentAlerts(const std::vector<lt::alert *> &alerts);
        void handleAlert(const lt::alert *alert);
        // A torrent alert carries a native handle, not a TorrentImpl. The torrent has to be looked
        // up, and an alert can still arrive after its torrent has left the table.
        void routeTorrentAlert(const lt::torrent_alert *alert);
        // Tracker alerts come in bursts. The affected trackers are collected by torrent in
        // m_trackerUpdates, and this reports them in one go instead of once per alert.
        void flushTrackerEntryUpdates();
        void handleTrackerAlert(const lt::tracker_alert *alert);
        void handlePeerBanAlert(const lt::peer_ban_alert *alert);
        void handleUrlSeedAlert(const lt::url_seed_alert *alert);
        void handleFileErrorAlert(const lt::file_error_alert *alert);
        void handleExternalIPAlert(const lt::external_ip_alert *alert);
        void handleListenFailedAlert(const lt::listen_failed_alert *alert);
        void handleListenSucceededAlert(const lt::listen_succeeded_alert *alert);
        void handlePortmapErrorAlert(const lt::portmap_error_alert *alert);
        void handlePortmapAlert(const lt::portmap_alert *alert);
        void handlePeerBlockedAlert(const lt::peer_blocked_alert *alert);
        // The alert lists only torrents whose state has changed since the last request for
        // updates, so a torrent absent from it is simply unchanged.
        void handleStateUpdateAlert(const lt::state_update_alert *alert);
        // The alert brings an array of raw counters, which are read by the positions stored in
        // m_metricIndices. Those have to be filled in by initMetrics beforehand.
        void handleSessionStatsAlert(const lt::session_stats_alert *alert);
        // libtorrent discards alerts when its queue is full, and they are not sent again. Whatever
        // waits for a particular alert cannot learn of it any more.
        void handleAlertsDroppedAlert(const lt::alerts_dropped_alert *alert);
        void handleSocks5Alert(const lt::socks5_alert *alert);
        // The id is passed beside the handle because the handle stops being usable once the
        // torrent is gone, while the alerts that follow still have to be matched.
        void removeFromEngine(const TorrentID &id, const lt::torrent_handle &nativeHandle, lt::remove_flags_t options);
        void removeResumeRecords(const TorrentID &id);
        // The callback runs after this call has returned, so whatever it captures must still be
        // alive then.
        void afterRecordRemovals(std::function<void ()> callback) const;
        ResumeDataStorage *unsettledOldStore() const;
        // While a conversion is unsettled, the store it came from still holds records. A torrent
        // removed only from the new store could come back if the old one had to be used again.
        void removeFromOldStore(const TorrentID &id);
        // content whose deletion waits until the torrent's record is gone
        void deleteContentOf(const TorrentID &id);
        // Records go before content: if the program ended in between, a surviving record would
        // bring back a torrent whose files had already been deleted.
        void deleteWaitingContent();
        // Reports that the torrent has left the session. When files are to be deleted as well, a
        // deleted or delete-failed alert tells how that ended, so the removal record must last
        // until then.
        void handleTorrentRemovedAlert(const lt::torrent_removed_alert *alert);
        void handleTorrentDeletedAlert(const lt::torrent_deleted_alert *alert);
        void handleTorrentDeleteFailedAlert(const lt::torrent_delete_failed_alert *alert);
        void consumeRefreshFlag();

        // settings helpers
        void setSpeedLimit(CachedSetting<int> &setting, int limit, bool inForce);
        void enableTracker(bool enable);
        // Stored values that would stop a timer or spin a core go back to
        // their defaults, each with a warning.
        void enableBandwidthScheduler();
        // Turns the text in m_additionalTrackers into the entries of m_extraTrackers. The two
        // agree only if this runs after a change of the text.
        void rebuildAdditionalTrackers();
        // Derives m_excludedNamePatterns from the stored names, so that checking a file name need
        // not compile expressions again. It has to run after a change of the list.
        void compileExcludedFileNamePatterns();
        void handleDefaultPathsChanged();
        void disableAutoTMMInCategories(const QSet<QString> &categories);

        // categories
        void saveCategories();
        void migrateLegacyCategories();
        // The bytes come by pointer, so a caller that has none can pass null, for instance when
        // the file could not be read.
        void keepDamagedCategoriesFile(const Path &filePath, const QByteArray *data);
        QSet<QString> categoriesUnderSavePath() const;
        QSet<QString> categoriesUnderDownloadPath() const;
        // A category two levels below the top yields three names: its own and those of its two
        // parents.
        static QStringList categoryAndParents(const QString &name);
        static QMap<QString, CategoryOptions> withParentCategories(const QMap<QString, CategoryOptions> &categories);

        // adding
        bool addTorrentImpl(const std::variant<MagnetUri, TorrentInfo> &source, const AddTorrentParams &addTorrentParams);
        // Produces the same record type that resume data is stored in and createTorrent takes, so
        // new and restored torrents share one path from there on.
        StoredTorrentParams initLoadTorrentParams(const AddTorrentParams &addTorrentParams);
        TorrentImpl *createTorrent(const lt::torrent_handle &nativeHandle, const StoredTorrentParams &params);
        void addExtraTrackers(lt::add_torrent_params &params) const;
        void handleMetadataReceivedAlert(const lt::metadata_received_alert *alert);
        // Raised when two torrents in the session, one known by its v1 hash and one by its v2
        // hash, turn out to be the same hybrid torrent once metadata arrives.
        void handleTorrentConflictAlert(const lt::torrent_conflict_alert *alert);
        void exportTorrentFile(const TorrentImpl *torrent, const Path &folderPath);

        // adding from URLs
        bool downloadTorrentFromUrl(const QString &url, const AddTorrentParams &params);
        // The request's parameters wait in m_urlDownloads under the URL. A hash holds one entry
        // per key, so one URL can have one set of parameters waiting at a time.
        void handleDownloadFinished(const Net::DownloadResult &result);

        // resume data
        void processResumeSaveRequests();
        void requestShutdownResumeData();

        // start-up and shutdown
        void startRestoring();
        void restoreResumeDataBatch(ResumeSessionContext *context);
        void restoreResumeDataEntry(ResumeSessionContext *context);
        void takeUnconvertedLeftovers(ResumeSessionContext *context);
        // The count lets a whole group of finished adds be booked at once. Start-up can complete
        // only when the adds handed to the engine have been accounted for, failed ones included.
        void restoreAddsEnded(ResumeSessionContext *context, int count);
        void openResumeStores(ResumeSessionContext *context);
        void completeStartup(ResumeSessionContext *context);
        void finishConversion(ResumeSessionContext *context);
        struct ConversionCheck;
        // Compares against the new store itself, so a conversion is judged by what can be read
        // back and not just by whether the writes were reported as done.
        static bool checkConversion(const ResumeDataStorage &newStore, const ConversionCheck &check, bool allWritten);
        static void setAsideDatabase(const Path &dbPath, const QString &reason);
        void endStartup();
        void loadCategories();
        void loadAllTimeStats();
        void saveAllTimeStats();
        // Looks up positions in the engine's counter array. libtorrent finds a metric by name and
        // gives -1 for an unknown one, which must not be used as an index.
        void initMetrics();

        // storage moves
        void startStorageMove(const MoveStorageJob &job);
        // Both a successful and a failed move have to end here. The first job of the queue is the
        // running one, so if it were left in place, the moves behind it would never start.
        void finishStorageMoveJob(const Path &newPath);
        void handleStorageMovedAlert(const lt::storage_moved_alert *alert);
        void handleStorageMovedFailedAlert(const lt::storage_moved_failed_alert *alert);
        QString moveJobTorrentName(const MoveStorageJob &job) const;

        // queue order
        void saveQueueOrder();
        void clearStoredQueue();
        // Metadata downloads take queue positions in the engine like other torrents. Kept at the
        // bottom, they do not shift the positions of the torrents the user sees.
        void moveMetadataDownloadsToQueueBottom();

        // share limits
        void refreshShareLimitTimer();
        void applyShareLimitAction(TorrentImpl *torrent, const QString &description);

        TorrentImpl *findTorrentImpl(const TorrentID &id) const;

        // Null until the engine session has been created, so code that may run earlier has to
        // check it.
        lt::session *m_engineSession = nullptr;
        bool m_configureScheduled = false;
        bool m_ipFilterApplied = false;
        bool m_listenInterfacesApplied = false;

        // C++ initialises members in the order they are declared here, whatever the order in the
        // constructor's list. A setting that depends on another must come after it.
        CachedSetting<Path> m_savePath;
        CachedSetting<Path> m_downloadPath;
        CachedSetting<bool> m_isDownloadPathEnabled;
        CachedSetting<bool> m_isSubcategoriesEnabled;
        CachedSetting<bool> m_useCategoryPathsInManualMode;
        CachedSetting<QStringList> m_storedTags;
        CachedSetting<bool> m_isAutoTMMDisabledByDefault;
        CachedSetting<bool> m_isDisableAutoTMMWhenCategoryChanged;
        CachedSetting<bool> m_isDisableAutoTMMWhenDefaultSavePathChanged;
        CachedSetting<bool> m_isDisableAutoTMMWhenCategorySavePathChanged;
        CachedSetting<qreal> m_globalMaxRatio;
        CachedSetting<int> m_globalMaxSeedingMinutes;
        CachedSetting<bool> m_isDHTEnabled;
        CachedSetting<bool> m_isLSDEnabled;
        CachedSetting<bool> m_isPeXEnabled;
        CachedSetting<bool> m_isAddTorrentPaused;
        CachedSetting<Torrent::StopCondition> m_torrentStopCondition;
        CachedSetting<TorrentContentLayout> m_torrentContentLayout;
        CachedSetting<bool> m_isTrackerEnabled;
        CachedSetting<bool> m_isAddExtensionToIncompleteFiles;
        CachedSetting<int> m_refreshInterval;
        CachedSetting<bool> m_isPreallocationEnabled;
        CachedSetting<Path> m_torrentExportDirectory;
        CachedSetting<Path> m_finishedTorrentExportDirectory;
        CachedSetting<int> m_globalDownloadSpeedLimit;
        CachedSetting<int> m_globalUploadSpeedLimit;
        CachedSetting<int> m_altGlobalDownloadSpeedLimit;
        CachedSetting<int> m_altGlobalUploadSpeedLimit;
        CachedSetting<bool> m_isAltGlobalSpeedLimitEnabled;
        CachedSetting<bool> m_isBandwidthSchedulerEnabled;
        CachedSetting<bool> m_isPerformanceWarningEnabled;
        CachedSetting<int> m_saveResumeDataInterval;
        CachedSetting<int> m_port;
        CachedSetting<QString> m_networkInterface;
        CachedSetting<QString> m_networkInterfaceName;
        CachedSetting<QString> m_networkInterfaceAddress;
        CachedSetting<int> m_encryption;
        CachedSetting<int> m_maxActiveCheckingTorrents;
        CachedSetting<bool> m_isProxyPeerConnectionsEnabled;
        CachedSetting<bool> m_isProxyHostnameLookupEnabled;
        CachedSetting<ChokingAlgorithm> m_chokingAlgorithm;
        CachedSetting<SeedChokingAlgorithm> m_seedChokingAlgorithm;
        CachedSetting<bool> m_isAddTrackersEnabled;
        CachedSetting<QString> m_additionalTrackers;
        CachedSetting<bool> m_isIPFilteringEnabled;
        CachedSetting<Path> m_IPFilterFile;
        CachedSetting<bool> m_announceToAllTrackers;
        CachedSetting<bool> m_announceToAllTiers;
        CachedSetting<int> m_peerTurnover;
        CachedSetting<int> m_peerTurnoverCutoff;
        CachedSetting<int> m_peerTurnoverInterval;
        CachedSetting<int> m_requestQueueSize;
        CachedSetting<int> m_asyncIOThreads;
        CachedSetting<int> m_hashingThreads;
        CachedSetting<int> m_filePoolSize;
        CachedSetting<int> m_checkingMemUsage;
        CachedSetting<int> m_diskCacheSize;
        CachedSetting<int> m_diskCacheTTL;
        CachedSetting<qint64> m_diskQueueSize;
        CachedSetting<DiskIOType> m_diskIOType;
        CachedSetting<DiskIOReadMode> m_diskIOReadMode;
        CachedSetting<DiskIOWriteMode> m_diskIOWriteMode;
        CachedSetting<bool> m_coalesceReadWriteEnabled;
        CachedSetting<bool> m_usePieceExtentAffinity;
        CachedSetting<bool> m_isSuggestMode;
        CachedSetting<int> m_sendBufferWatermark;
        CachedSetting<int> m_sendBufferLowWatermark;
        CachedSetting<int> m_sendBufferWatermarkFactor;
        CachedSetting<int> m_connectionSpeed;
        CachedSetting<int> m_socketBacklogSize;
        CachedSetting<bool> m_isAnonymousModeEnabled;
        CachedSetting<bool> m_isQueueingEnabled;
        CachedSetting<bool> m_ignoreSlowTorrentsForQueueing;
        CachedSetting<int> m_downloadRateForSlowTorrents;
        CachedSetting<int> m_uploadRateForSlowTorrents;
        CachedSetting<int> m_slowTorrentsInactivityTimer;
        CachedSetting<int> m_outgoingPortsMin;
        CachedSetting<int> m_outgoingPortsMax;
        CachedSetting<int> m_UPnPLeaseDuration;
        CachedSetting<int> m_peerToS;
        CachedSetting<bool> m_ignoreLimitsOnLAN;
        CachedSetting<bool> m_includeOverheadInLimits;
        CachedSetting<QString> m_announceIP;
        CachedSetting<int> m_maxConcurrentHTTPAnnounces;
        CachedSetting<bool> m_isReannounceWhenAddressChangedEnabled;
        CachedSetting<int> m_stopTrackerTimeout;
        CachedSetting<int> m_maxConnections;
        CachedSetting<int> m_maxConnectionsPerTorrent;
        CachedSetting<int> m_maxUploads;
        CachedSetting<int> m_maxUploadsPerTorrent;
        CachedSetting<int> m_maxActiveDownloads;
        CachedSetting<int> m_maxActiveUploads;
        CachedSetting<int> m_maxActiveTorrents;
        CachedSetting<BTProtocol> m_btProtocol;
        CachedSetting<bool> m_isUTPRateLimited;
        CachedSetting<MixedModeAlgorithm> m_utpMixedMode;
        CachedSetting<bool> m_IDNSupportEnabled;
        CachedSetting<bool> m_multiConnectionsPerIpEnabled;
        CachedSetting<bool> m_validateHTTPSTrackerCertificate;
        CachedSetting<bool> m_SSRFMitigationEnabled;
        CachedSetting<bool> m_blockPeersOnPrivilegedPorts;
        CachedSetting<bool> m_isTrackerFilteringEnabled;
        CachedSetting<bool> m_isExcludedFileNamesEnabled;
        CachedSetting<QStringList> m_excludedFileNames;
        CachedSetting<QStringList> m_bannedIPs;
        CachedSetting<ResumeDataStorageType> m_resumeDataStorageType;
        CachedSetting<int> m_maxRatioAction;

        bool m_startupFinished = false;
        // An engine extension cannot be taken out of a running libtorrent session. Remembering the
        // state at start lets a later change of the PeX setting be recognised as one that needs a
        // restart.
        bool m_pexEnabledAtStart = false;
        // Counts saves still under way in the engine. Shutdown waits on it, so an unbalanced count
        // would either cut the wait short or let it run into the time limit.
        int m_outstandingResumeSaves = 0;
        // 30000 ms are 30 seconds without an arrival, not a bound on the whole shutdown: if data
        // keeps coming in, the total may be longer.
        std::chrono::milliseconds m_shutdownResumeWaitLimit {30000};
        QList<TrackerEntry> m_extraTrackers;
        QList<QRegularExpression> m_excludedNamePatterns;
        QElapsedTimer m_statsClock;
        bool m_statsDirty = false;
        bool m_statsWriteFailing = false;
        // Totals from earlier runs, to be added to the engine's counters, which start at zero with
        // a new session. With 500 stored and 20 counted now, the total is 520. Adding the 20 here
        // during the run would count them twice.
        qint64 m_storedAllTimeUpload = 0;
        qint64 m_storedAllTimeDownload = 0;
        bool m_refreshScheduled = false;
        QTimer *m_shareLimitTimer = nullptr;
        QTimer *m_resumeDataTimer = nullptr;
        // A QPointer turns null when its object is deleted, so an object that goes away elsewhere
        // leaves no dangling pointer. It does not own the object.
        QPointer<BandwidthScheduler> m_bandwidthScheduler;
        QPointer<QObject> m_embeddedTracker;
        QPointer<FilterParserThread> m_filterParser;
        // The deleter ends the thread's event loop before deleting the thread, since destroying a
        // running QThread aborts the program.
        std::unique_ptr<QThread, Utils::QuitAndDeleteThread> m_ioThread;
        QSet<TorrentID> m_metadataDownloads;
        QHash<TorrentID, TorrentImpl *> m_torrentTable;
        // A second way to the objects in m_torrentTable, for hybrid torrents. It holds the same
        // pointers, so a removal has to clear both tables, and deleting through both would free an
        // object twice.
        QHash<TorrentID, TorrentImpl *> m_hybridAltIds;
        // Being a set, it merges repeated requests for one torrent into a single save. It stores
        // ids, which stay harmless if the torrent is removed before the requests are processed.
        QSet<TorrentID> m_resumeSaveRequests;
        QHash<TorrentID, TorrentID> m_changedIds;
        // QMap keeps its keys sorted, and a string sorts before a longer one that begins with it.
        // A parent category is therefore met before its subcategories.
        QMap<QString, CategoryOptions> m_categoryTable;
        QSet<QString> m_tagSet;
        // The keys are raw pointers, so an entry has to be dropped when its torrent is deleted, or
        // the next flush would use a dead object.
        QHash<Torrent *, QSet<QString>> m_trackerUpdates;
        QSet<TorrentID> m_recentFileErrors;
        QTimer *m_fileErrorTimer = nullptr;
        std::vector<int> m_metricIndices;
        // Rates follow from two readings of a growing counter and the time between them: 3000000
        // bytes in 1500 ms are 2000000 bytes per second. A first reading has nothing to be
        // compared with.
        lt::clock_type::time_point m_statsUpdateTime;
        SessionStatus m_status;
        CacheStatus m_cacheStatus;
        // Kept for comparison, so a repeated report of the same address can be told from a real
        // change, which is what a reannounce depends on.
        QString m_lastExternalIp;
        bool m_upgradeDownloadPaths = false;
        // the categories file on disk is damaged and already has a copy
        bool m_damagedCategoriesFileKept = false;
        // a damaged categories file could not be copied: it is never replaced
        bool m_categoriesFileLocked = false;
        // the last write of the categories file failed and was reported;
        // a retry is due
        bool m_categoriesSaveFailing = false;
        // Holds a retry to one at a time, however many category changes fail to be saved
        // meanwhile.
        bool m_categoriesRetryScheduled = false;
        ResumeDataStorage *m_resumeStore = nullptr;
        // the store a conversion came from, until that conversion is settled
        ResumeDataStorage *m_convertedStore = nullptr;
        // Null unless a restore is running, so it also tells the alert handlers whether an add
        // belongs to start-up.
        ResumeSessionContext *m_restoreContext = nullptr;
        FileSearcher *m_fileSearcher = nullptr;
        // Parameters of adds the engine has not answered yet. An entry has to be removed on
        // failure too, or the same torrent would go on counting as being added.
        QHash<TorrentID, StoredTorrentParams> m_pendingAdds;
        QHash<TorrentID, lt::torrent_handle> m_contentDeletions;
        // the add records of torrent files being downloaded, by URL
        QHash<QString, AddTorrentParams> m_urlDownloads;
        // Jobs run one after another, from the front. Anything that cancels queued moves has to
        // spare the first job, because the engine is already working on it.
        QList<MoveStorageJob> m_moveQueue;
        QHash<TorrentID, RemovalRecord> m_pendingRemovals;
        FilePathIndex m_filePathIndex;
    };
}
