/*
 * Declares the abstract interface through which other code reaches the BitTorrent session:
 * settings as getter and setter pairs, categories, tags, torrents and queue order, with signals
 * that report changes. The static functions manage the one instance; createInstance builds a
 * SessionImpl, and callers use it through the Session pointer that instance() gives. The other
 * calls are pure virtual, so one added here must be implemented in SessionImpl or the instance can
 * no longer be constructed. Requests go in as calls, while outcomes that take time come back as
 * signals.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "foundation/path.h"
#include "torrent/categoryoptions.h"
#include "torrent/infohash.h"
#include "torrent/magneturi.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"
#include "torrent/torrentid.h"
#include "torrent/torrentinfo.h"
#include "torrent/trackerentry.h"
#include "addtorrentparams.h"
#include "cachestatus.h"
#include "sessionsettingsenums.h"
#include "sessionstatus.h"

namespace BitTorrent
{
    // Unscoped, unlike MaxRatioAction, so KeepContent can stand unqualified as the default
    // argument of removeTorrent. A caller that names no option therefore asks for the content to
    // be kept.
    enum DeleteOption
    {
        KeepContent = 0,
        DeleteContent = 1
    };

    // What happens to a torrent that reaches its share limit; stored as its number.
    enum class MaxRatioAction : int
    {
        // Saved settings hold these numbers, so an existing one must keep its meaning: swapping 0
        // and 1 would turn a stored pause into a removal. A new action takes an unused number.
        Pause = 0,
        Remove = 1,
        EnableSuperSeeding = 2,
        RemoveWithContent = 3
    };

    // The process-wide BitTorrent session over one engine session.
    class Session : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Session)

    public:
        // Keeps the existing instance when there is one. The stored ranges are reset before the
        // constructor runs, because the constructor reads the settings.
        // EmbeddedTrackerFactory::set has to be called before this. Nothing locks the pointer, so
        // two threads must not race to make the first instance.
        static void createInstance();
        // Deletes the session and then clears the pointer, so createInstance can make a fresh one
        // afterwards. While the destructor runs, instance() still returns the object being
        // destroyed. Without an instance the call does nothing, since deleting a null pointer has
        // no effect. Session pointers taken earlier dangle from here on.
        static void destroyInstance();
        // Null before createInstance and after destroyInstance; it never creates the session on
        // demand.
        static Session *instance();

        // An empty name passes at once. Otherwise a regular expression checks the slashes, and a
        // split at each slash checks the parts: "a/b" passes, "/a", "a/" and "a//b" fail the
        // expression, and "a/../b" passes it but fails on its ".." part. A part such as "..." is
        // allowed, since only the exact names "." and ".." are refused there.
        static bool isValidCategoryName(const QString &name);
        // Refuses a tag that is empty or only white space, and one with a comma anywhere. The
        // trimming is for the test alone: " a " is valid as it stands, so a caller who wants it
        // trimmed must do that separately.
        static bool isValidTag(const QString &tag);

        // save paths
        virtual Path defaultSavePath() const = 0;
        virtual void setDefaultSavePath(const Path &path) = 0;
        virtual Path tempPath() const = 0;
        virtual void setTempPath(const Path &path) = 0;
        virtual bool isTempPathEnabled() const = 0;
        virtual void setTempPathEnabled(bool enabled) = 0;

        // categories
        virtual QStringList categories() const = 0;
        virtual CategoryOptions categoryOptions(const QString &categoryName) const = 0;
        virtual Path categorySavePath(const QString &categoryName) const = 0;
        // The file search treats an empty download path as none and then looks in the save path
        // alone. With one given, it looks there only after finding no file in the save path.
        virtual Path categoryDownloadPath(const QString &categoryName) const = 0;
        virtual bool addCategory(const QString &name, const CategoryOptions &options = {}) = 0;
        // Takes a complete set of options with no default, unlike addCategory. To change one of
        // them, start from the copy that categoryOptions returns.
        virtual bool editCategory(const QString &name, const CategoryOptions &options) = 0;
        virtual bool removeCategory(const QString &name) = 0;
        virtual bool isSubcategoriesEnabled() const = 0;
        // isValidCategoryName does not consult this switch: a name such as "a/b" is valid to it
        // whether subcategories are on or off.
        virtual void setSubcategoriesEnabled(bool value) = 0;
        virtual bool useCategoryPathsInManualMode() const = 0;
        virtual void setUseCategoryPathsInManualMode(bool value) = 0;

        // tags
        virtual QSet<QString> tags() const = 0;
        virtual bool hasTag(const QString &tag) const = 0;
        virtual bool addTag(const QString &tag) = 0;
        virtual bool removeTag(const QString &tag) = 0;

        // settings
        virtual bool isAutoTMMDisabledByDefault() const = 0;
        // This and the next three switches are worded in the negative: true means disabled. A
        // check box that reads "enabled" must therefore invert the value, both when it loads and
        // when it saves.
        virtual void setAutoTMMDisabledByDefault(bool value) = 0;
        virtual bool isDisableAutoTMMWhenCategoryChanged() const = 0;
        virtual void setDisableAutoTMMWhenCategoryChanged(bool value) = 0;
        virtual bool isDisableAutoTMMWhenDefaultSavePathChanged() const = 0;
        virtual void setDisableAutoTMMWhenDefaultSavePathChanged(bool value) = 0;
        virtual bool isDisableAutoTMMWhenCategorySavePathChanged() const = 0;
        virtual void setDisableAutoTMMWhenCategorySavePathChanged(bool value) = 0;
        virtual qreal globalMaxRatio() const = 0;
        virtual void setGlobalMaxRatio(qreal ratio) = 0;
        virtual int globalMaxSeedingMinutes() const = 0;
        virtual void setGlobalMaxSeedingMinutes(int minutes) = 0;
        virtual bool isDHTEnabled() const = 0;
        virtual void setDHTEnabled(bool enabled) = 0;
        virtual bool isLSDEnabled() const = 0;
        virtual void setLSDEnabled(bool enabled) = 0;
        virtual bool isPeXEnabled() const = 0;
        virtual void setPeXEnabled(bool enabled) = 0;
        virtual bool isAddTorrentPaused() const = 0;
        virtual void setAddTorrentPaused(bool value) = 0;
        virtual Torrent::StopCondition torrentStopCondition() const = 0;
        virtual void setTorrentStopCondition(Torrent::StopCondition stopCondition) = 0;
        virtual TorrentContentLayout torrentContentLayout() const = 0;
        virtual void setTorrentContentLayout(TorrentContentLayout value) = 0;
        virtual bool isTrackerEnabled() const = 0;
        virtual void setTrackerEnabled(bool enabled) = 0;
        virtual bool isAddExtensionToIncompleteFiles() const = 0;
        // The file search accepts a file on disk with the suffix ".!fW" even when it is not told
        // to append it; its flag matters only for files found under neither name.
        virtual void setAddExtensionToIncompleteFiles(bool enabled) = 0;
        virtual int refreshInterval() const = 0;
        virtual void setRefreshInterval(int value) = 0;
        virtual bool isPreallocationEnabled() const = 0;
        virtual void setPreallocationEnabled(bool enabled) = 0;
        virtual Path torrentExportDirectory() const = 0;
        virtual void setTorrentExportDirectory(const Path &path) = 0;
        virtual Path finishedTorrentExportDirectory() const = 0;
        virtual void setFinishedTorrentExportDirectory(const Path &path) = 0;
        virtual int globalDownloadSpeedLimit() const = 0;
        virtual void setGlobalDownloadSpeedLimit(int limit) = 0;
        virtual int globalUploadSpeedLimit() const = 0;
        virtual void setGlobalUploadSpeedLimit(int limit) = 0;
        virtual int alternativeGlobalDownloadSpeedLimit() const = 0;
        // The alternative limits are values of their own beside the ordinary global ones.
        // isAlternativeGlobalSpeedLimitEnabled tells which mode is on, and speedLimitModeChanged
        // passes true for the alternative one.
        virtual void setAlternativeGlobalDownloadSpeedLimit(int limit) = 0;
        virtual int alternativeGlobalUploadSpeedLimit() const = 0;
        virtual void setAlternativeGlobalUploadSpeedLimit(int limit) = 0;
        virtual int downloadSpeedLimit() const = 0;
        virtual void setDownloadSpeedLimit(int limit) = 0;
        virtual int uploadSpeedLimit() const = 0;
        virtual void setUploadSpeedLimit(int limit) = 0;
        virtual bool isAlternativeGlobalSpeedLimitEnabled() const = 0;
        virtual void setAlternativeGlobalSpeedLimitEnabled(bool enabled) = 0;
        virtual bool isBandwidthSchedulerEnabled() const = 0;
        virtual void setBandwidthSchedulerEnabled(bool enabled) = 0;
        virtual bool isPerformanceWarningEnabled() const = 0;
        virtual void setPerformanceWarningEnabled(bool enable) = 0;
        virtual int saveResumeDataInterval() const = 0;
        virtual void setSaveResumeDataInterval(int value) = 0;
        virtual int port() const = 0;
        // An int, although a port has 16 bits, so the type does not stop values outside 0 to
        // 65535. Narrowed to quint16, 65536 would become 0; check the range before passing a
        // number on.
        virtual void setPort(int port) = 0;
        virtual QString networkInterface() const = 0;
        virtual void setNetworkInterface(const QString &iface) = 0;
        virtual QString networkInterfaceName() const = 0;
        virtual void setNetworkInterfaceName(const QString &name) = 0;
        virtual QString networkInterfaceAddress() const = 0;
        virtual void setNetworkInterfaceAddress(const QString &address) = 0;
        virtual int encryption() const = 0;
        // A plain number, unlike the choking algorithms below, which have enum types; the compiler
        // will not notice an unrelated int passed here.
        virtual void setEncryption(int state) = 0;
        virtual int maxActiveCheckingTorrents() const = 0;
        virtual void setMaxActiveCheckingTorrents(int val) = 0;
        virtual bool isProxyPeerConnectionsEnabled() const = 0;
        virtual void setProxyPeerConnectionsEnabled(bool enabled) = 0;
        virtual bool isProxyHostnameLookupEnabled() const = 0;
        virtual void setProxyHostnameLookupEnabled(bool enabled) = 0;
        virtual ChokingAlgorithm chokingAlgorithm() const = 0;
        virtual void setChokingAlgorithm(ChokingAlgorithm mode) = 0;
        virtual SeedChokingAlgorithm seedChokingAlgorithm() const = 0;
        virtual void setSeedChokingAlgorithm(SeedChokingAlgorithm mode) = 0;
        virtual bool isAddTrackersEnabled() const = 0;
        virtual void setAddTrackersEnabled(bool enabled) = 0;
        virtual QString additionalTrackers() const = 0;
        virtual void setAdditionalTrackers(const QString &trackers) = 0;
        virtual bool isIPFilteringEnabled() const = 0;
        virtual void setIPFilteringEnabled(bool enabled) = 0;
        virtual Path ipFilterFile() const = 0;
        // The filter parser goes by the extension, not the content: it reads ".dat", ".p2p" and
        // ".p2b", so renaming a list to another extension leaves it with no rules.
        virtual void setIPFilterFile(const Path &path) = 0;
        virtual bool announceToAllTrackers() const = 0;
        virtual void setAnnounceToAllTrackers(bool val) = 0;
        virtual bool announceToAllTiers() const = 0;
        virtual void setAnnounceToAllTiers(bool val) = 0;
        virtual int peerTurnover() const = 0;
        virtual void setPeerTurnover(int val) = 0;
        virtual int peerTurnoverCutoff() const = 0;
        virtual void setPeerTurnoverCutoff(int val) = 0;
        virtual int peerTurnoverInterval() const = 0;
        virtual void setPeerTurnoverInterval(int val) = 0;
        virtual int requestQueueSize() const = 0;
        virtual void setRequestQueueSize(int val) = 0;
        virtual int asyncIOThreadsCount() const = 0;
        virtual void setAsyncIOThreadsCount(int num) = 0;
        virtual int hashingThreadsCount() const = 0;
        virtual void setHashingThreadsCount(int num) = 0;
        virtual int filePoolSize() const = 0;
        virtual void setFilePoolSize(int size) = 0;
        virtual int checkingMemUsageSize() const = 0;
        virtual void setCheckingMemUsageSize(int size) = 0;
        virtual int diskCacheSize() const = 0;
        virtual void setDiskCacheSize(int size) = 0;
        virtual int diskCacheTTL() const = 0;
        virtual void setDiskCacheTTL(int ttl) = 0;
        virtual qint64 diskQueueSize() const = 0;
        // Wider than the int settings around it; a value such as 4294967296 would be lost if it
        // passed through an int on its way here.
        virtual void setDiskQueueSize(qint64 size) = 0;
        virtual DiskIOType diskIOType() const = 0;
        virtual void setDiskIOType(DiskIOType type) = 0;
        virtual DiskIOReadMode diskIOReadMode() const = 0;
        virtual void setDiskIOReadMode(DiskIOReadMode mode) = 0;
        virtual DiskIOWriteMode diskIOWriteMode() const = 0;
        virtual void setDiskIOWriteMode(DiskIOWriteMode mode) = 0;
        virtual bool isCoalesceReadWriteEnabled() const = 0;
        virtual void setCoalesceReadWriteEnabled(bool enabled) = 0;
        virtual bool isPieceExtentAffinityEnabled() const = 0;
        virtual void setPieceExtentAffinityEnabled(bool enabled) = 0;
        virtual bool isSuggestModeEnabled() const = 0;
        virtual void setSuggestModeEnabled(bool mode) = 0;
        virtual int sendBufferWatermark() const = 0;
        virtual void setSendBufferWatermark(int value) = 0;
        virtual int sendBufferLowWatermark() const = 0;
        virtual void setSendBufferLowWatermark(int value) = 0;
        virtual int sendBufferWatermarkFactor() const = 0;
        virtual void setSendBufferWatermarkFactor(int value) = 0;
        virtual int connectionSpeed() const = 0;
        virtual void setConnectionSpeed(int value) = 0;
        virtual int socketBacklogSize() const = 0;
        virtual void setSocketBacklogSize(int value) = 0;
        virtual bool isAnonymousModeEnabled() const = 0;
        virtual void setAnonymousModeEnabled(bool enabled) = 0;
        virtual bool isQueueingSystemEnabled() const = 0;
        virtual void setQueueingSystemEnabled(bool enabled) = 0;
        virtual bool ignoreSlowTorrentsForQueueing() const = 0;
        virtual void setIgnoreSlowTorrentsForQueueing(bool ignore) = 0;
        virtual int slowTorrentsDownloadRate() const = 0;
        // In KiB, as the parameter name says: 2 stands for 2048 bytes, so a rate counted in bytes
        // must be divided by 1024 first.
        virtual void setSlowTorrentsDownloadRate(int rateInKibiBytes) = 0;
        virtual int slowTorrentsUploadRate() const = 0;
        virtual void setSlowTorrentsUploadRate(int rateInKibiBytes) = 0;
        virtual int slowTorrentsInactivityTimer() const = 0;
        // In seconds, while setGlobalMaxSeedingMinutes takes minutes: 5400 here is as long as 90
        // there.
        virtual void setSlowTorrentsInactivityTimer(int timeInSeconds) = 0;
        virtual int outgoingPortsMin() const = 0;
        // The two ends are set one at a time. Moving 1000-2000 up to 3000-4000 by its lower end
        // first asks for 3000-2000 in between; raising the upper end first keeps the range in
        // order. When moving down, start with the lower end.
        virtual void setOutgoingPortsMin(int min) = 0;
        virtual int outgoingPortsMax() const = 0;
        virtual void setOutgoingPortsMax(int max) = 0;
        virtual int upnpLeaseDuration() const = 0;
        virtual void setUPnPLeaseDuration(int duration) = 0;
        virtual int peerToS() const = 0;
        virtual void setPeerToS(int value) = 0;
        virtual bool ignoreLimitsOnLAN() const = 0;
        virtual void setIgnoreLimitsOnLAN(bool ignore) = 0;
        virtual bool includeOverheadInLimits() const = 0;
        virtual void setIncludeOverheadInLimits(bool include) = 0;
        virtual QString announceIP() const = 0;
        virtual void setAnnounceIP(const QString &ip) = 0;
        virtual int maxConcurrentHTTPAnnounces() const = 0;
        virtual void setMaxConcurrentHTTPAnnounces(int value) = 0;
        virtual bool isReannounceWhenAddressChangedEnabled() const = 0;
        virtual void setReannounceWhenAddressChangedEnabled(bool enabled) = 0;
        virtual void reannounceToAllTrackers() const = 0;
        virtual int stopTrackerTimeout() const = 0;
        virtual void setStopTrackerTimeout(int value) = 0;
        virtual int maxConnections() const = 0;
        virtual void setMaxConnections(int max) = 0;
        virtual int maxConnectionsPerTorrent() const = 0;
        virtual void setMaxConnectionsPerTorrent(int max) = 0;
        virtual int maxUploads() const = 0;
        virtual void setMaxUploads(int max) = 0;
        virtual int maxUploadsPerTorrent() const = 0;
        virtual void setMaxUploadsPerTorrent(int max) = 0;
        virtual int maxActiveDownloads() const = 0;
        virtual void setMaxActiveDownloads(int max) = 0;
        virtual int maxActiveUploads() const = 0;
        virtual void setMaxActiveUploads(int max) = 0;
        virtual int maxActiveTorrents() const = 0;
        virtual void setMaxActiveTorrents(int max) = 0;
        virtual BTProtocol btProtocol() const = 0;
        virtual void setBTProtocol(BTProtocol protocol) = 0;
        virtual bool isUTPRateLimited() const = 0;
        virtual void setUTPRateLimited(bool limited) = 0;
        virtual MixedModeAlgorithm utpMixedMode() const = 0;
        virtual void setUTPMixedMode(MixedModeAlgorithm mode) = 0;
        virtual bool isIDNSupportEnabled() const = 0;
        virtual void setIDNSupportEnabled(bool enabled) = 0;
        virtual bool isMultiConnectionsPerIpEnabled() const = 0;
        virtual void setMultiConnectionsPerIpEnabled(bool enabled) = 0;
        virtual bool validateHTTPSTrackerCertificate() const = 0;
        virtual void setValidateHTTPSTrackerCertificate(bool value) = 0;
        virtual bool isSSRFMitigationEnabled() const = 0;
        virtual void setSSRFMitigationEnabled(bool enabled) = 0;
        virtual bool blockPeersOnPrivilegedPorts() const = 0;
        virtual void setBlockPeersOnPrivilegedPorts(bool enabled) = 0;
        virtual bool isTrackerFilteringEnabled() const = 0;
        virtual void setTrackerFilteringEnabled(bool enabled) = 0;
        virtual bool isExcludedFileNamesEnabled() const = 0;
        virtual void setExcludedFileNamesEnabled(bool enabled) = 0;
        virtual QStringList excludedFileNames() const = 0;
        virtual void setExcludedFileNames(const QStringList &newList) = 0;
        virtual bool isFilenameExcluded(const QString &fileName) const = 0;
        virtual QStringList bannedIPs() const = 0;
        // Takes the whole list, so lifting one ban means passing the list without that address.
        // banIP is the call for a single address.
        virtual void setBannedIPs(const QStringList &newList) = 0;
        virtual ResumeDataStorageType resumeDataStorageType() const = 0;
        virtual void setResumeDataStorageType(ResumeDataStorageType type) = 0;

        // session state and torrents
        virtual bool isRestored() const = 0;
        // Returns a plain pointer that the caller does not own and must not delete. Do not keep it
        // past torrentAboutToBeRemoved.
        virtual Torrent *findTorrent(const TorrentID &id) const = 0;
        virtual Torrent *findTorrent(const InfoHash &infoHash) const = 0;
        virtual QList<Torrent *> torrents() const = 0;
        virtual qsizetype torrentsCount() const = 0;
        virtual const SessionStatus &status() const = 0;
        virtual const CacheStatus &cacheStatus() const = 0;
        virtual bool isListening() const = 0;
        virtual int maxRatioAction() const = 0;
        // Uses int rather than MaxRatioAction, and a scoped enum does not convert by itself:
        // callers need an explicit cast, so that MaxRatioAction::Remove goes in as 1.
        virtual void setMaxRatioAction(int act) = 0;
        virtual void banIP(const QString &ip) = 0;
        virtual bool isTorrentKnown(const InfoHash &infoHash) const = 0;
        // The bool comes back at once and cannot tell how a later download ends. For that,
        // downloadFromUrlFinished and downloadFromUrlFailed carry the URL, by which a listener
        // finds its own request.
        virtual bool addTorrent(const QString &source, const AddTorrentParams &params = {}) = 0;
        virtual bool addTorrent(const MagnetUri &magnetUri, const AddTorrentParams &params = {}) = 0;
        virtual bool addTorrent(const TorrentInfo &torrentInfo, const AddTorrentParams &params = {}) = 0;
        virtual bool removeTorrent(const TorrentID &id, DeleteOption deleteOption = KeepContent) = 0;
        virtual bool downloadMetadata(const MagnetUri &magnetUri) = 0;
        // The request is named by torrent id here, not by the magnet link that downloadMetadata
        // took, so the caller has to know the id to cancel.
        virtual bool cancelMetadataDownload(const TorrentID &id) = 0;
        virtual void recursiveTorrentDownload(const TorrentID &id) = 0;
        virtual void raiseQueuePositions(const QList<TorrentID> &ids) = 0;
        virtual void lowerQueuePositions(const QList<TorrentID> &ids) = 0;
        virtual void moveToQueueTop(const QList<TorrentID> &ids) = 0;
        virtual void moveToQueueBottom(const QList<TorrentID> &ids) = 0;

    signals:
        void startupProgressUpdated(int progress);
        void allTorrentsFinished();
        void categoryAdded(const QString &categoryName);
        void categoryRemoved(const QString &categoryName);
        void downloadFromUrlFailed(const QString &url, const QString &reason);
        void downloadFromUrlFinished(const QString &url);
        void fullDiskError(Torrent *torrent, const QString &msg);
        // The first argument is true on failure, the reverse of the usual success flag, so test it
        // before using ruleCount. FilterParserThread keeps the two cases apart as IPFilterParsed
        // and IPFilterError.
        void IPFilterParsed(bool error, int ruleCount);
        void loadTorrentFailed(const QString &error);
        void metadataDownloaded(const TorrentInfo &info);
        void recursiveTorrentDownloadPossible(Torrent *torrent);
        // Qt does not repeat a signal for late listeners: an object that connects after the
        // session was restored has to ask isRestored() as well.
        void restored();
        void speedLimitModeChanged(bool alternative);
        void statsUpdated();
        void subcategoriesSupportChanged();
        void tagAdded(const QString &tag);
        void tagRemoved(const QString &tag);
        // Pointers to the torrent that a listener has stored should be dropped here, while the
        // torrent can still be looked up in its tables.
        void torrentAboutToBeRemoved(Torrent *torrent);
        // a setting or a stored fact of the torrent changed (its resume data is due)
        void torrentChanged(const Torrent *torrent);
        void torrentAdded(Torrent *torrent);
        void torrentCategoryChanged(Torrent *torrent, const QString &oldCategory);
        void torrentFinished(Torrent *torrent);
        void torrentFinishedChecking(Torrent *torrent);
        void torrentMetadataReceived(Torrent *torrent);
        void torrentPaused(Torrent *torrent);
        void torrentResumed(Torrent *torrent);
        void torrentSavePathChanged(Torrent *torrent);
        void torrentSavingModeChanged(Torrent *torrent);
        void torrentsLoaded(const QList<Torrent *> &torrents);
        void torrentsUpdated(const QList<Torrent *> &torrents);
        void torrentTagAdded(Torrent *torrent, const QString &tag);
        void torrentTagRemoved(Torrent *torrent, const QString &tag);
        void trackerError(Torrent *torrent, const QString &tracker);
        void trackerlessStateChanged(Torrent *torrent, bool trackerless);
        void trackersAdded(Torrent *torrent, const QList<TrackerEntry> &trackers);
        void trackersChanged(Torrent *torrent);
        void trackersRemoved(Torrent *torrent, const QStringList &trackers);
        void trackerSuccess(Torrent *torrent, const QString &tracker);
        void trackerWarning(Torrent *torrent, const QString &tracker);
        // Maps each torrent to a set of strings, so one emission can cover several torrents and
        // names a tracker once per torrent.
        void trackerEntriesUpdated(const QHash<Torrent *, QSet<QString>> &updateInfos);

    protected:
        using QObject::QObject;
        // Protected, so code that holds a Session pointer cannot delete it; destroyInstance can,
        // being a member. The destructor is virtual through QObject, so that delete also runs the
        // one of SessionImpl.
        ~Session() override = default;

    private:
        // Set only by createInstance and cleared only by destroyInstance, which between them own
        // the object.
        static Session *m_instance;
    };
}
