// Session settings: getters with their clamps, setters with the store
// rules and what follows a change.

#include "sessionimpl.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "netservices/portforwarder.h"
#include "bandwidthscheduler.h"
#include "sessionsettingslimits.h"

using namespace BitTorrent;

namespace
{
    // Both the getter and the setter of the disk cache size apply this ceiling, so a larger number
    // already in the store is cut down on reading and a larger argument is cut down before it is
    // written.
    const int MAX_DISK_CACHE_SIZE = 33554431;

    // Tells a setter whether there is follow-up work: it returns true when the new value differed
    // and was written, false when nothing had to be done. Callers that normalise their argument
    // must do so before the call, or two spellings of the same limit would count as a change. T is
    // deduced from both parameters, so the value must have exactly the setting's type: an int
    // passed for a qint64 setting does not compile.
    template <typename T>
    bool storeIfChanged(CachedSetting<T> &setting, const T &value)
    {
        if (setting.get() == value)
            return false;
        setting = value;
        return true;
    }

    // bytes/s at the interface, whole KiB/s in the store
    int toStoredSpeedLimit(const int limit)
    {
        // Zero and negative limits share the stored value 0, so switching from 0 to -1 is not seen
        // as a change.
        if (limit < 1)
            return 0;
        // Without this case, integer division would turn a small positive limit such as 512 into
        // 0, the value kept for limits below 1. Anything from 1 to 1024 becomes 1 instead and
        // reads back as 1024.
        if (limit <= 1024)
            return 1;
        // The remainder is dropped: 1536 is stored as 1, and the getter then reports 1024 rather
        // than 1536.
        return limit / 1024;
    }

    // An engine error on one handle leaves the others to be changed.
    template <typename Func>
    void forEachHandle(lt::session *engineSession, Func func)
    {
        // get_torrents() returns a vector of handles by value, a snapshot that stays the same
        // while the loop runs. A torrent may leave the engine in the meantime, and a call through
        // its stale handle throws.
        for (const lt::torrent_handle &handle : engineSession->get_torrents())
        {
            // The try block sits inside the loop so that an exception ends the work on one handle
            // and not the whole pass. What derives from std::exception is dropped without a log
            // entry, so func must not rely on errors reaching the caller.
            try
            {
                func(handle);
            }
            catch (const std::exception &) {}
        }
    }

    QString toggleText(const bool on)
    {
        // tr() is called through SessionImpl because a free function has no translation context of
        // its own; this way the two words are looked up together with the log messages they are
        // inserted into.
        return on ? SessionImpl::tr("ON") : SessionImpl::tr("OFF");
    }
}

Path SessionImpl::defaultSavePath() const
{
    return m_savePath;
}

// Compares, switches torrents to manual management, stores, then notifies, in that order.
// storeIfChanged() does not fit here because the switch has to happen between the comparison and
// the write.
void SessionImpl::setDefaultSavePath(const Path &path)
{
    // A relative path is placed under the profile's downloads folder before the comparison, so a
    // relative spelling of the current folder is recognised as no change.
    const Path newPath = path.isAbsolute() ? path : (profileFolderPath(ProfileFolder::Downloads) / path);
    if (newPath == defaultSavePath())
        return;

    // switched before the change, so that they keep their current place
    if (isDisableAutoTMMWhenDefaultSavePathChanged())
        disableAutoTMMInCategories(categoriesUnderSavePath());

    // The write comes before the notification, so a torrent that asks for defaultSavePath() while
    // handling it gets the new folder.
    m_savePath = newPath;
    handleDefaultPathsChanged();
}

Path SessionImpl::tempPath() const
{
    return m_downloadPath;
}

// Follows the same sequence as setDefaultSavePath(), but relative paths have a different base and
// the affected categories are picked by download path.
void SessionImpl::setTempPath(const Path &path)
{
    // With a default save path of /data, the relative path "incomplete" becomes
    // /data/temp/incomplete. The joined result is what gets stored, so a later change of the
    // default save path does not move it; a caller changing both with a relative path here should
    // set the save path first.
    const Path newPath = path.isAbsolute() ? path : (defaultSavePath() / Path(u"temp"_qs) / path);
    if (newPath == tempPath())
        return;

    // The option named after the default save path governs this path as well; there is no separate
    // switch for it.
    if (isDisableAutoTMMWhenDefaultSavePathChanged())
        disableAutoTMMInCategories(categoriesUnderDownloadPath());

    m_downloadPath = newPath;
    handleDefaultPathsChanged();
}

// Turns automatic management off for torrents whose own category name is in the set. Names are
// compared exactly and nothing is expanded here, so the caller has to supply the complete set of
// affected categories.
void SessionImpl::disableAutoTMMInCategories(const QSet<QString> &categories)
{
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
    {
        if (categories.contains(torrent->category()))
            torrent->setAutoTMMEnabled(false);
    }
}

// Shared by both path setters. The torrents are not told which of the two paths changed, nor are
// they filtered by management mode here, so the handler in the torrent has to work that out from
// its own state.
void SessionImpl::handleDefaultPathsChanged()
{
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
        torrent->handleManagedPathsChanged();
}

bool SessionImpl::isTempPathEnabled() const
{
    return m_isDownloadPathEnabled;
}

void SessionImpl::setTempPathEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isDownloadPathEnabled, enabled))
        return;

    // Unlike setTempPath(), no torrent is switched to manual management beforehand; they are
    // simply told to look at their paths again once the new flag is readable.
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
        torrent->handleManagedPathsChanged();
}

qreal SessionImpl::globalMaxRatio() const
{
    return m_globalMaxRatio;
}

void SessionImpl::setGlobalMaxRatio(qreal ratio)
{
    // Negative ratios are folded into -1 before the comparison, so -2 after -1 neither writes nor
    // touches the timer. Zero is kept as a real limit of its own.
    if (ratio < 0)
        ratio = -1.;
    if (storeIfChanged(m_globalMaxRatio, ratio))
        refreshShareLimitTimer();
}

int SessionImpl::globalMaxSeedingMinutes() const
{
    return m_globalMaxSeedingMinutes;
}

void SessionImpl::setGlobalMaxSeedingMinutes(int minutes)
{
    // Same folding as for the ratio: -10 is stored as -1, while 0 minutes stays 0.
    if (minutes < 0)
        minutes = -1;
    if (storeIfChanged(m_globalMaxSeedingMinutes, minutes))
        refreshShareLimitTimer();
}

bool SessionImpl::isDHTEnabled() const
{
    return m_isDHTEnabled;
}

void SessionImpl::setDHTEnabled(const bool enabled)
{
    // The early return also keeps the log quiet: the support message appears on a real switch, not
    // when a settings dialog passes the same value again.
    if (!storeIfChanged(m_isDHTEnabled, enabled))
        return;

    // The flag is already stored at this point, so whenever the reconfiguration reads it, it finds
    // the new value. The setters below that call configureDeferred() keep the same order.
    configureDeferred();
    logMessage(tr("Distributed Hash Table (DHT) support: %1").arg(toggleText(enabled)), Log::INFO);
}

bool SessionImpl::isLSDEnabled() const
{
    return m_isLSDEnabled;
}

void SessionImpl::setLSDEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isLSDEnabled, enabled))
        return;

    configureDeferred();
    logMessage(tr("Local Peer Discovery support: %1").arg(toggleText(enabled)), Log::INFO);
}

bool SessionImpl::isPeXEnabled() const
{
    return m_isPeXEnabled;
}

// The warning depends on the state the session started with, not on whether this call changed the
// setting. If the session started with PeX on, passing false warns, passing false again warns
// again, and going back to true is silent because the running engine then matches the setting.
void SessionImpl::setPeXEnabled(const bool enabled)
{
    storeIfChanged(m_isPeXEnabled, enabled);
    // the extension is installed only when the engine session is created
    if (m_pexEnabledAtStart != enabled)
        logMessage(tr("Restart is required to toggle Peer Exchange (PeX) support"), Log::WARNING);
}

bool SessionImpl::isTrackerEnabled() const
{
    return m_isTrackerEnabled;
}

void SessionImpl::setTrackerEnabled(const bool enabled)
{
    storeIfChanged(m_isTrackerEnabled, enabled);
    // also when unchanged: re-applies the tracker's port and its mapping
    enableTracker(isTrackerEnabled());
}

bool SessionImpl::isAddExtensionToIncompleteFiles() const
{
    return m_isAddExtensionToIncompleteFiles;
}

void SessionImpl::setAddExtensionToIncompleteFiles(const bool enabled)
{
    if (!storeIfChanged(m_isAddExtensionToIncompleteFiles, enabled))
        return;

    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
        torrent->handleIncompleteSuffixChanged();
}

int SessionImpl::globalDownloadSpeedLimit() const
{
    // Converts the stored KiB/s to bytes/s. The largest value toStoredSpeedLimit() can produce is
    // 2147483647 / 1024 = 2097151, and 2097151 * 1024 = 2147482624 still fits an int.
    return m_globalDownloadSpeedLimit * 1024;
}

void SessionImpl::setGlobalDownloadSpeedLimit(const int limit)
{
    // While the alternative limits are active, the normal limit is stored without a
    // reconfiguration; it comes into use when setAlternativeGlobalSpeedLimitEnabled() switches
    // back and pushes the limits.
    setSpeedLimit(m_globalDownloadSpeedLimit, limit, !isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::globalUploadSpeedLimit() const
{
    return m_globalUploadSpeedLimit * 1024;
}

void SessionImpl::setGlobalUploadSpeedLimit(const int limit)
{
    setSpeedLimit(m_globalUploadSpeedLimit, limit, !isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::alternativeGlobalDownloadSpeedLimit() const
{
    return m_altGlobalDownloadSpeedLimit * 1024;
}

void SessionImpl::setAlternativeGlobalDownloadSpeedLimit(const int limit)
{
    // The reverse condition of the normal limits: a change here matters to the engine at once only
    // while the alternative mode is on.
    setSpeedLimit(m_altGlobalDownloadSpeedLimit, limit, isAlternativeGlobalSpeedLimitEnabled());
}

int SessionImpl::alternativeGlobalUploadSpeedLimit() const
{
    return m_altGlobalUploadSpeedLimit * 1024;
}

void SessionImpl::setAlternativeGlobalUploadSpeedLimit(const int limit)
{
    setSpeedLimit(m_altGlobalUploadSpeedLimit, limit, isAlternativeGlobalSpeedLimitEnabled());
}

// Common path of the four global limit setters. The limit comes in as bytes/s, the setting holds
// KiB/s, and inForce says whether the engine is currently using this particular setting.
void SessionImpl::setSpeedLimit(CachedSetting<int> &setting, const int limit, const bool inForce)
{
    // Writing back what a getter returned ends here, before any conversion.
    if (limit == (setting * 1024))
        return;

    // The second comparison is made in stored units. With 1 in the store, a limit of 1500 passes
    // the check above because it is not 1024, but converts to 1 again and so causes no write and
    // no reconfiguration. storeIfChanged() has to remain the left operand: with inForce first, a
    // limit of the inactive mode would not be saved.
    if (storeIfChanged(setting, toStoredSpeedLimit(limit)) && inForce)
        configureDeferred();
}

int SessionImpl::downloadSpeedLimit() const
{
    return isAlternativeGlobalSpeedLimitEnabled() ? alternativeGlobalDownloadSpeedLimit() : globalDownloadSpeedLimit();
}

// Changes whichever pair of limits is active at the moment of the call, so the same call can write
// to different settings before and after a mode switch. Use the global or alternative setters
// directly to address a fixed one.
void SessionImpl::setDownloadSpeedLimit(const int limit)
{
    if (isAlternativeGlobalSpeedLimitEnabled())
        setAlternativeGlobalDownloadSpeedLimit(limit);
    else
        setGlobalDownloadSpeedLimit(limit);
}

int SessionImpl::uploadSpeedLimit() const
{
    return isAlternativeGlobalSpeedLimitEnabled() ? alternativeGlobalUploadSpeedLimit() : globalUploadSpeedLimit();
}

void SessionImpl::setUploadSpeedLimit(const int limit)
{
    if (isAlternativeGlobalSpeedLimitEnabled())
        setAlternativeGlobalUploadSpeedLimit(limit);
    else
        setGlobalUploadSpeedLimit(limit);
}

bool SessionImpl::isAlternativeGlobalSpeedLimitEnabled() const
{
    return m_isAltGlobalSpeedLimitEnabled;
}

// Called by users of the session and also connected to the scheduler's signal. A repeated request
// for the current mode ends at the check, so it causes neither another push nor another signal.
void SessionImpl::setAlternativeGlobalSpeedLimitEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isAltGlobalSpeedLimitEnabled, enabled))
        return;

    // The limits are pushed before the signal goes out, so a directly connected receiver that
    // calls downloadSpeedLimit() or uploadSpeedLimit() reads the limits of the new mode and finds
    // the push already requested.
    pushSpeedLimits();
    emit speedLimitModeChanged(enabled);
}

bool SessionImpl::isBandwidthSchedulerEnabled() const
{
    return m_isBandwidthSchedulerEnabled;
}

void SessionImpl::setBandwidthSchedulerEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isBandwidthSchedulerEnabled, enabled))
        return;

    // Switching off destroys the scheduler and its connection with it, but does not set the speed
    // mode back here. enableBandwidthScheduler() tests the pointer for null, so the pointer has to
    // read null after this delete, as a QPointer does.
    if (enabled)
        enableBandwidthScheduler();
    else
        delete m_bandwidthScheduler;
}

void SessionImpl::enableBandwidthScheduler()
{
    // Creation and connection happen together and once per scheduler object. Connecting outside
    // this block would add a second connection on a repeated call, and each request would then
    // arrive twice.
    if (!m_bandwidthScheduler)
    {
        // The session is the parent, so a scheduler that is still alive when the session is
        // destroyed is deleted with it.
        m_bandwidthScheduler = new BandwidthScheduler(this);
        connect(m_bandwidthScheduler.data(), &BandwidthScheduler::bandwidthLimitRequested
            , this, &SessionImpl::setAlternativeGlobalSpeedLimitEnabled);
    }
    m_bandwidthScheduler->start();
}

int SessionImpl::saveResumeDataInterval() const
{
    return m_saveResumeDataInterval;
}

void SessionImpl::setSaveResumeDataInterval(const int value)
{
    if (!storeIfChanged(m_saveResumeDataInterval, value))
        return;

    // Values below 1 turn the periodic save off. The value is stored as given, so the getter can
    // return 0 or a negative number and its callers must expect that.
    if (value < 1)
    {
        m_resumeDataTimer->stop();
    }
    else
    {
        m_resumeDataTimer->setInterval(std::chrono::minutes(value));
        // Needed to wake a timer that an earlier value below 1 had stopped. A running timer begins
        // a new count: changing 60 to 30 twenty minutes into a round puts the next timeout 30
        // minutes from now.
        m_resumeDataTimer->start();
    }
}

int SessionImpl::port() const
{
    return m_port;
}

// A real change asks for the listening setup to be redone. Trackers still hold the previous port
// from the last announce, so with the option on the torrents are also made to announce again.
void SessionImpl::setPort(const int port)
{
    if (!storeIfChanged(m_port, port))
        return;

    requestListenReconfigure();
    if (isReannounceWhenAddressChangedEnabled())
        reannounceToAllTrackers();
}

QString SessionImpl::networkInterface() const
{
    return m_networkInterface;
}

void SessionImpl::setNetworkInterface(const QString &iface)
{
    if (storeIfChanged(m_networkInterface, iface))
        requestListenReconfigure();
}

QString SessionImpl::networkInterfaceAddress() const
{
    return m_networkInterfaceAddress;
}

void SessionImpl::setNetworkInterfaceAddress(const QString &address)
{
    if (storeIfChanged(m_networkInterfaceAddress, address))
        requestListenReconfigure();
}

int SessionImpl::encryption() const
{
    return m_encryption;
}

void SessionImpl::setEncryption(const int state)
{
    if (!storeIfChanged(m_encryption, state))
        return;

    configureDeferred();
    // 0 reads as ON, 1 as FORCED and any other number as OFF. The argument is not range-checked,
    // so an unexpected value such as 7 is stored and logged as OFF.
    const QString stateText = (state == 0) ? tr("ON") : ((state == 1) ? tr("FORCED") : tr("OFF"));
    logMessage(tr("Encryption support: %1").arg(stateText), Log::INFO);
}

QString SessionImpl::additionalTrackers() const
{
    return m_additionalTrackers;
}

void SessionImpl::setAdditionalTrackers(const QString &trackers)
{
    if (storeIfChanged(m_additionalTrackers, trackers))
        rebuildAdditionalTrackers();
}

// Turns the multi-line setting into tracker entries, keeping their order and any duplicates. It
// refreshes the list alone; torrents already in the session are not touched here.
void SessionImpl::rebuildAdditionalTrackers()
{
    // The list is rebuilt from scratch; without the clear, trackers removed from the setting would
    // stay and the others would be doubled.
    m_extraTrackers.clear();
    const QStringList lines = additionalTrackers().split(u'\n');
    for (QString line : lines)
    {
        // Trimming also removes the carriage return left by Windows line ends, since the split is
        // on the newline alone. A text of "a", a blank line and " b " yields the entries "a" and
        // "b". The loop variable is a copy because it is modified here.
        line = line.trimmed();
        if (line.isEmpty())
            continue;

        TrackerEntry entry;
        entry.url = line;
        m_extraTrackers.append(entry);
    }
}

bool SessionImpl::isIPFilteringEnabled() const
{
    return m_isIPFilteringEnabled;
}

void SessionImpl::setIPFilteringEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isIPFilteringEnabled, enabled))
        return;

    // The mark is cleared before the reconfiguration is requested, so that pass finds the filter
    // not yet applied.
    m_ipFilterApplied = false;
    configureDeferred();
}

Path SessionImpl::ipFilterFile() const
{
    return m_IPFilterFile;
}

void SessionImpl::setIPFilterFile(const Path &path)
{
    // Only the path is compared. Passing the same path after the file's contents have changed does
    // not mark the filter for another pass.
    if (!storeIfChanged(m_IPFilterFile, path))
        return;

    m_ipFilterApplied = false;
    configureDeferred();
}

// The clamp is on the reading side and the setter stores its argument unchanged: after setting
// 5000 the store holds 5000 and this returns 1024, and a stored 0 is reported as 1. Engine
// configuration should therefore go through this getter and not the raw setting.
int SessionImpl::asyncIOThreadsCount() const
{
    return std::clamp(m_asyncIOThreads.get(), 1, 1024);
}

void SessionImpl::setAsyncIOThreadsCount(const int num)
{
    if (storeIfChanged(m_asyncIOThreads, num))
        configureDeferred();
}

int SessionImpl::hashingThreadsCount() const
{
    // get() is spelled out because std::clamp deduces one type from its three arguments and would
    // not accept the setting object beside two ints.
    return std::clamp(m_hashingThreads.get(), 1, 1024);
}

void SessionImpl::setHashingThreadsCount(const int num)
{
    if (storeIfChanged(m_hashingThreads, num))
        configureDeferred();
}

int SessionImpl::checkingMemUsageSize() const
{
    return std::max(1, m_checkingMemUsage.get());
}

void SessionImpl::setCheckingMemUsageSize(int size)
{
    // Raised to 1 before the comparison, so 0 and -3 both count as 1. The getter repeats the bound
    // for values that were in the store without passing through here.
    size = std::max(size, 1);
    if (storeIfChanged(m_checkingMemUsage, size))
        configureDeferred();
}

int SessionImpl::diskCacheSize() const
{
    return std::min(m_diskCacheSize.get(), MAX_DISK_CACHE_SIZE);
}

void SessionImpl::setDiskCacheSize(int size)
{
    // There is an upper bound but no lower one: a negative size such as -1 is stored and returned
    // as it is.
    size = std::min(size, MAX_DISK_CACHE_SIZE);
    if (storeIfChanged(m_diskCacheSize, size))
        configureDeferred();
}

bool SessionImpl::isAnonymousModeEnabled() const
{
    return m_isAnonymousModeEnabled;
}

void SessionImpl::setAnonymousModeEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isAnonymousModeEnabled, enabled))
        return;

    configureDeferred();
    logMessage(tr("Anonymous mode: %1").arg(toggleText(enabled)), Log::INFO);
}

bool SessionImpl::isQueueingSystemEnabled() const
{
    return m_isQueueingEnabled;
}

void SessionImpl::setQueueingSystemEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isQueueingEnabled, enabled))
        return;

    configureDeferred();
    // Turning queueing on records the current order straight away, so the store does not have to
    // wait for the next queue move; turning it off clears the stored order, so old positions are
    // not left behind.
    if (enabled)
        saveQueueOrder();
    else
        clearStoredQueue();
}

void SessionImpl::reannounceToAllTrackers() const
{
    // 0 asks for the announce without delay, -1 addresses all trackers of the torrent, and the
    // flag lets it go out even if a tracker's minimum interval has not passed.
    for (const lt::torrent_handle &torrent : m_engineSession->get_torrents())
        torrent.force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
}

int SessionImpl::maxConnections() const
{
    return m_maxConnections;
}

void SessionImpl::setMaxConnections(int max)
{
    // Zero and negative numbers both become -1, so 0 cannot be used to forbid connections. The
    // per-torrent limit and the two upload limits below follow the same rule, unlike the
    // active-torrent limits, which keep 0.
    max = (max > 0) ? max : -1;
    if (storeIfChanged(m_maxConnections, max))
        configureDeferred();
}

int SessionImpl::maxConnectionsPerTorrent() const
{
    return m_maxConnectionsPerTorrent;
}

void SessionImpl::setMaxConnectionsPerTorrent(int max)
{
    max = (max > 0) ? max : -1;
    if (!storeIfChanged(m_maxConnectionsPerTorrent, max))
        return;

    // In libtorrent this limit belongs to the torrent handle and not to the session settings, so
    // configureDeferred() is not used. The loop reaches the torrents present now; later ones need
    // the value when they are added.
    forEachHandle(m_engineSession, [max](const lt::torrent_handle &handle) { handle.set_max_connections(max); });
}

int SessionImpl::maxUploads() const
{
    return m_maxUploads;
}

void SessionImpl::setMaxUploads(int max)
{
    max = (max > 0) ? max : -1;
    if (storeIfChanged(m_maxUploads, max))
        configureDeferred();
}

int SessionImpl::maxUploadsPerTorrent() const
{
    return m_maxUploadsPerTorrent;
}

void SessionImpl::setMaxUploadsPerTorrent(int max)
{
    max = (max > 0) ? max : -1;
    if (!storeIfChanged(m_maxUploadsPerTorrent, max))
        return;

    // Applied handle by handle for the same reason as the connection limit per torrent.
    forEachHandle(m_engineSession, [max](const lt::torrent_handle &handle) { handle.set_max_uploads(max); });
}

int SessionImpl::maxActiveDownloads() const
{
    return m_maxActiveDownloads;
}

void SessionImpl::setMaxActiveDownloads(int max)
{
    // Values below -1 are raised to -1, but 0 is kept: -5 is stored as -1 and 0 as 0. Using the
    // mapping of setMaxConnections() here would lose that distinction.
    max = std::max(-1, max);
    if (storeIfChanged(m_maxActiveDownloads, max))
        configureDeferred();
}

int SessionImpl::maxActiveUploads() const
{
    return m_maxActiveUploads;
}

void SessionImpl::setMaxActiveUploads(int max)
{
    max = std::max(-1, max);
    if (storeIfChanged(m_maxActiveUploads, max))
        configureDeferred();
}

int SessionImpl::maxActiveTorrents() const
{
    return m_maxActiveTorrents;
}

void SessionImpl::setMaxActiveTorrents(int max)
{
    max = std::max(-1, max);
    if (storeIfChanged(m_maxActiveTorrents, max))
        configureDeferred();
}

BTProtocol SessionImpl::btProtocol() const
{
    return m_btProtocol;
}

void SessionImpl::setBTProtocol(const BTProtocol protocol)
{
    // An out-of-range value is ignored and the current protocol stays. The test relies on Both
    // being the lowest enumerator and UTP the highest, so an enumerator added outside that range
    // is rejected until the bounds are adapted.
    if ((protocol < BTProtocol::Both) || (protocol > BTProtocol::UTP))
        return;

    if (storeIfChanged(m_btProtocol, protocol))
        configureDeferred();
}

bool SessionImpl::isExcludedFileNamesEnabled() const
{
    return m_isExcludedFileNamesEnabled;
}

void SessionImpl::setExcludedFileNamesEnabled(const bool enabled)
{
    if (!storeIfChanged(m_isExcludedFileNamesEnabled, enabled))
        return;

    // Switching on has to compile, because switching off emptied the list; the stored texts in
    // m_excludedFileNames are kept in both cases.
    if (enabled)
        compileExcludedFileNamePatterns();
    else
        m_excludedNamePatterns.clear();
}

QStringList SessionImpl::excludedFileNames() const
{
    return m_excludedFileNames;
}

void SessionImpl::setExcludedFileNames(const QStringList &newList)
{
    // Compiles even while the feature is off. That does not change any result, because
    // isFilenameExcluded() checks the flag before it looks at the patterns.
    if (storeIfChanged(m_excludedFileNames, newList))
        compileExcludedFileNamePatterns();
}

void SessionImpl::compileExcludedFileNamePatterns()
{
    const QStringList patterns = excludedFileNames();
    m_excludedNamePatterns.clear();
    m_excludedNamePatterns.reserve(patterns.size());
    // The wildcard conversion anchors the expression to the whole name and case is ignored:
    // "*.tmp" matches "A.TMP" but not "a.tmp.txt". Malformed patterns are added too and are passed
    // over when matching.
    for (const QString &pattern : patterns)
        m_excludedNamePatterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern), QRegularExpression::CaseInsensitiveOption));
}

bool SessionImpl::isFilenameExcluded(const QString &fileName) const
{
    if (!isExcludedFileNamesEnabled())
        return false;

    // Stops at the first pattern that matches; an empty list gives false.
    return std::any_of(m_excludedNamePatterns.cbegin(), m_excludedNamePatterns.cend(), [&fileName](const QRegularExpression &re)
    {
        // Matching with an invalid expression would make Qt print a warning for each name tested,
        // so such patterns are skipped and exclude nothing.
        return re.isValid() && re.match(fileName).hasMatch();
    });
}

bool SessionImpl::isListening() const
{
    // Asks the engine for its live state instead of reading a setting. In libtorrent this is a
    // synchronous call that waits for the network thread, so avoid it in tight loops.
    return m_engineSession->is_listening();
}

bool SessionImpl::isAutoTMMDisabledByDefault() const
{
    return m_isAutoTMMDisabledByDefault;
}

void SessionImpl::setAutoTMMDisabledByDefault(const bool value)
{
    storeIfChanged(m_isAutoTMMDisabledByDefault, value);
}

bool SessionImpl::isDisableAutoTMMWhenCategoryChanged() const
{
    return m_isDisableAutoTMMWhenCategoryChanged;
}

void SessionImpl::setDisableAutoTMMWhenCategoryChanged(const bool value)
{
    storeIfChanged(m_isDisableAutoTMMWhenCategoryChanged, value);
}

bool SessionImpl::isDisableAutoTMMWhenDefaultSavePathChanged() const
{
    return m_isDisableAutoTMMWhenDefaultSavePathChanged;
}

// Consulted by setDefaultSavePath() and setTempPath() at the moment a path changes. When the
// option and a path are changed together, set the option first.
void SessionImpl::setDisableAutoTMMWhenDefaultSavePathChanged(const bool value)
{
    storeIfChanged(m_isDisableAutoTMMWhenDefaultSavePathChanged, value);
}

bool SessionImpl::isDisableAutoTMMWhenCategorySavePathChanged() const
{
    return m_isDisableAutoTMMWhenCategorySavePathChanged;
}

void SessionImpl::setDisableAutoTMMWhenCategorySavePathChanged(const bool value)
{
    storeIfChanged(m_isDisableAutoTMMWhenCategorySavePathChanged, value);
}

bool SessionImpl::useCategoryPathsInManualMode() const
{
    return m_useCategoryPathsInManualMode;
}

void SessionImpl::setUseCategoryPathsInManualMode(const bool value)
{
    storeIfChanged(m_useCategoryPathsInManualMode, value);
}

bool SessionImpl::isAddTorrentPaused() const
{
    return m_isAddTorrentPaused;
}

void SessionImpl::setAddTorrentPaused(const bool value)
{
    storeIfChanged(m_isAddTorrentPaused, value);
}

Torrent::StopCondition SessionImpl::torrentStopCondition() const
{
    return m_torrentStopCondition;
}

void SessionImpl::setTorrentStopCondition(const Torrent::StopCondition value)
{
    storeIfChanged(m_torrentStopCondition, value);
}

TorrentContentLayout SessionImpl::torrentContentLayout() const
{
    return m_torrentContentLayout;
}

void SessionImpl::setTorrentContentLayout(const TorrentContentLayout value)
{
    storeIfChanged(m_torrentContentLayout, value);
}

int SessionImpl::refreshInterval() const
{
    return m_refreshInterval;
}

// Just stored; in contrast to setSaveResumeDataInterval(), no timer is adjusted here.
void SessionImpl::setRefreshInterval(const int value)
{
    storeIfChanged(m_refreshInterval, value);
}

bool SessionImpl::isPreallocationEnabled() const
{
    return m_isPreallocationEnabled;
}

void SessionImpl::setPreallocationEnabled(const bool value)
{
    storeIfChanged(m_isPreallocationEnabled, value);
}

Path SessionImpl::torrentExportDirectory() const
{
    return m_torrentExportDirectory;
}

// The directory is kept exactly as given; a relative path is not resolved against the profile as
// setDefaultSavePath() does.
void SessionImpl::setTorrentExportDirectory(const Path &value)
{
    storeIfChanged(m_torrentExportDirectory, value);
}

Path SessionImpl::finishedTorrentExportDirectory() const
{
    return m_finishedTorrentExportDirectory;
}

void SessionImpl::setFinishedTorrentExportDirectory(const Path &value)
{
    storeIfChanged(m_finishedTorrentExportDirectory, value);
}

bool SessionImpl::isPerformanceWarningEnabled() const
{
    return m_isPerformanceWarningEnabled;
}

void SessionImpl::setPerformanceWarningEnabled(const bool value)
{
    if (storeIfChanged(m_isPerformanceWarningEnabled, value))
        configureDeferred();
}

QString SessionImpl::networkInterfaceName() const
{
    return m_networkInterfaceName;
}

// A change of the name alone does not redo the listening setup; that follows from
// setNetworkInterface() and setNetworkInterfaceAddress().
void SessionImpl::setNetworkInterfaceName(const QString &value)
{
    storeIfChanged(m_networkInterfaceName, value);
}

int SessionImpl::maxActiveCheckingTorrents() const
{
    return m_maxActiveCheckingTorrents;
}

// Stored as given, without the folding of negative numbers that the other active-torrent limits
// do.
void SessionImpl::setMaxActiveCheckingTorrents(const int value)
{
    if (storeIfChanged(m_maxActiveCheckingTorrents, value))
        configureDeferred();
}

bool SessionImpl::isProxyPeerConnectionsEnabled() const
{
    return m_isProxyPeerConnectionsEnabled;
}

void SessionImpl::setProxyPeerConnectionsEnabled(const bool value)
{
    if (storeIfChanged(m_isProxyPeerConnectionsEnabled, value))
        configureDeferred();
}

bool SessionImpl::isProxyHostnameLookupEnabled() const
{
    return m_isProxyHostnameLookupEnabled;
}

void SessionImpl::setProxyHostnameLookupEnabled(const bool value)
{
    if (storeIfChanged(m_isProxyHostnameLookupEnabled, value))
        configureDeferred();
}

ChokingAlgorithm SessionImpl::chokingAlgorithm() const
{
    return m_chokingAlgorithm;
}

void SessionImpl::setChokingAlgorithm(const ChokingAlgorithm value)
{
    if (storeIfChanged(m_chokingAlgorithm, value))
        configureDeferred();
}

SeedChokingAlgorithm SessionImpl::seedChokingAlgorithm() const
{
    return m_seedChokingAlgorithm;
}

void SessionImpl::setSeedChokingAlgorithm(const SeedChokingAlgorithm value)
{
    if (storeIfChanged(m_seedChokingAlgorithm, value))
        configureDeferred();
}

bool SessionImpl::isAddTrackersEnabled() const
{
    return m_isAddTrackersEnabled;
}

// Independent of the tracker list: switching this off leaves m_extraTrackers as it was parsed, so
// switching it on again needs no rebuild.
void SessionImpl::setAddTrackersEnabled(const bool value)
{
    storeIfChanged(m_isAddTrackersEnabled, value);
}

bool SessionImpl::announceToAllTrackers() const
{
    return m_announceToAllTrackers;
}

void SessionImpl::setAnnounceToAllTrackers(const bool value)
{
    if (storeIfChanged(m_announceToAllTrackers, value))
        configureDeferred();
}

bool SessionImpl::announceToAllTiers() const
{
    return m_announceToAllTiers;
}

void SessionImpl::setAnnounceToAllTiers(const bool value)
{
    if (storeIfChanged(m_announceToAllTiers, value))
        configureDeferred();
}

int SessionImpl::peerTurnover() const
{
    return m_peerTurnover;
}

void SessionImpl::setPeerTurnover(const int value)
{
    if (storeIfChanged(m_peerTurnover, value))
        configureDeferred();
}

int SessionImpl::peerTurnoverCutoff() const
{
    return m_peerTurnoverCutoff;
}

void SessionImpl::setPeerTurnoverCutoff(const int value)
{
    if (storeIfChanged(m_peerTurnoverCutoff, value))
        configureDeferred();
}

int SessionImpl::peerTurnoverInterval() const
{
    return m_peerTurnoverInterval;
}

void SessionImpl::setPeerTurnoverInterval(const int value)
{
    if (storeIfChanged(m_peerTurnoverInterval, value))
        configureDeferred();
}

int SessionImpl::requestQueueSize() const
{
    return m_requestQueueSize;
}

void SessionImpl::setRequestQueueSize(const int value)
{
    if (storeIfChanged(m_requestQueueSize, value))
        configureDeferred();
}

int SessionImpl::filePoolSize() const
{
    return m_filePoolSize;
}

void SessionImpl::setFilePoolSize(const int value)
{
    if (storeIfChanged(m_filePoolSize, value))
        configureDeferred();
}

int SessionImpl::diskCacheTTL() const
{
    return m_diskCacheTTL;
}

void SessionImpl::setDiskCacheTTL(const int value)
{
    if (storeIfChanged(m_diskCacheTTL, value))
        configureDeferred();
}

qint64 SessionImpl::diskQueueSize() const
{
    return m_diskQueueSize;
}

void SessionImpl::setDiskQueueSize(const qint64 value)
{
    if (storeIfChanged(m_diskQueueSize, value))
        configureDeferred();
}

DiskIOType SessionImpl::diskIOType() const
{
    return m_diskIOType;
}

// No reconfiguration follows, unlike for the read and write modes below: libtorrent takes its disk
// I/O backend when the session is constructed, so a running engine cannot change over.
void SessionImpl::setDiskIOType(const DiskIOType value)
{
    storeIfChanged(m_diskIOType, value);
}

DiskIOReadMode SessionImpl::diskIOReadMode() const
{
    return m_diskIOReadMode;
}

void SessionImpl::setDiskIOReadMode(const DiskIOReadMode value)
{
    if (storeIfChanged(m_diskIOReadMode, value))
        configureDeferred();
}

DiskIOWriteMode SessionImpl::diskIOWriteMode() const
{
    return m_diskIOWriteMode;
}

void SessionImpl::setDiskIOWriteMode(const DiskIOWriteMode value)
{
    if (storeIfChanged(m_diskIOWriteMode, value))
        configureDeferred();
}

bool SessionImpl::isCoalesceReadWriteEnabled() const
{
    return m_coalesceReadWriteEnabled;
}

void SessionImpl::setCoalesceReadWriteEnabled(const bool value)
{
    if (storeIfChanged(m_coalesceReadWriteEnabled, value))
        configureDeferred();
}

bool SessionImpl::isPieceExtentAffinityEnabled() const
{
    return m_usePieceExtentAffinity;
}

void SessionImpl::setPieceExtentAffinityEnabled(const bool value)
{
    if (storeIfChanged(m_usePieceExtentAffinity, value))
        configureDeferred();
}

bool SessionImpl::isSuggestModeEnabled() const
{
    return m_isSuggestMode;
}

void SessionImpl::setSuggestModeEnabled(const bool value)
{
    if (storeIfChanged(m_isSuggestMode, value))
        configureDeferred();
}

int SessionImpl::sendBufferWatermark() const
{
    return m_sendBufferWatermark;
}

void SessionImpl::setSendBufferWatermark(const int value)
{
    if (storeIfChanged(m_sendBufferWatermark, value))
        configureDeferred();
}

int SessionImpl::sendBufferLowWatermark() const
{
    return m_sendBufferLowWatermark;
}

void SessionImpl::setSendBufferLowWatermark(const int value)
{
    if (storeIfChanged(m_sendBufferLowWatermark, value))
        configureDeferred();
}

int SessionImpl::sendBufferWatermarkFactor() const
{
    return m_sendBufferWatermarkFactor;
}

void SessionImpl::setSendBufferWatermarkFactor(const int value)
{
    if (storeIfChanged(m_sendBufferWatermarkFactor, value))
        configureDeferred();
}

int SessionImpl::connectionSpeed() const
{
    return m_connectionSpeed;
}

void SessionImpl::setConnectionSpeed(const int value)
{
    if (storeIfChanged(m_connectionSpeed, value))
        configureDeferred();
}

int SessionImpl::socketBacklogSize() const
{
    return m_socketBacklogSize;
}

void SessionImpl::setSocketBacklogSize(const int value)
{
    if (storeIfChanged(m_socketBacklogSize, value))
        configureDeferred();
}

bool SessionImpl::ignoreSlowTorrentsForQueueing() const
{
    return m_ignoreSlowTorrentsForQueueing;
}

void SessionImpl::setIgnoreSlowTorrentsForQueueing(const bool value)
{
    if (storeIfChanged(m_ignoreSlowTorrentsForQueueing, value))
        configureDeferred();
}

int SessionImpl::slowTorrentsDownloadRate() const
{
    return m_downloadRateForSlowTorrents;
}

void SessionImpl::setSlowTorrentsDownloadRate(const int value)
{
    if (storeIfChanged(m_downloadRateForSlowTorrents, value))
        configureDeferred();
}

int SessionImpl::slowTorrentsUploadRate() const
{
    return m_uploadRateForSlowTorrents;
}

void SessionImpl::setSlowTorrentsUploadRate(const int value)
{
    if (storeIfChanged(m_uploadRateForSlowTorrents, value))
        configureDeferred();
}

int SessionImpl::slowTorrentsInactivityTimer() const
{
    return m_slowTorrentsInactivityTimer;
}

void SessionImpl::setSlowTorrentsInactivityTimer(const int value)
{
    if (storeIfChanged(m_slowTorrentsInactivityTimer, value))
        configureDeferred();
}

int SessionImpl::outgoingPortsMin() const
{
    return m_outgoingPortsMin;
}

// The lower and upper port are separate settings and neither setter looks at the other, so keeping
// the pair in order is up to the caller.
void SessionImpl::setOutgoingPortsMin(const int value)
{
    if (storeIfChanged(m_outgoingPortsMin, value))
        configureDeferred();
}

int SessionImpl::outgoingPortsMax() const
{
    return m_outgoingPortsMax;
}

void SessionImpl::setOutgoingPortsMax(const int value)
{
    if (storeIfChanged(m_outgoingPortsMax, value))
        configureDeferred();
}

int SessionImpl::upnpLeaseDuration() const
{
    return m_UPnPLeaseDuration;
}

void SessionImpl::setUPnPLeaseDuration(const int value)
{
    if (storeIfChanged(m_UPnPLeaseDuration, value))
        configureDeferred();
}

int SessionImpl::peerToS() const
{
    return m_peerToS;
}

void SessionImpl::setPeerToS(const int value)
{
    if (storeIfChanged(m_peerToS, value))
        configureDeferred();
}

bool SessionImpl::ignoreLimitsOnLAN() const
{
    return m_ignoreLimitsOnLAN;
}

void SessionImpl::setIgnoreLimitsOnLAN(const bool value)
{
    if (storeIfChanged(m_ignoreLimitsOnLAN, value))
        configureDeferred();
}

bool SessionImpl::includeOverheadInLimits() const
{
    return m_includeOverheadInLimits;
}

void SessionImpl::setIncludeOverheadInLimits(const bool value)
{
    if (storeIfChanged(m_includeOverheadInLimits, value))
        configureDeferred();
}

QString SessionImpl::announceIP() const
{
    return m_announceIP;
}

// The text is neither trimmed nor parsed here, so a difference in whitespace alone already counts
// as a change.
void SessionImpl::setAnnounceIP(const QString &value)
{
    if (storeIfChanged(m_announceIP, value))
        configureDeferred();
}

int SessionImpl::maxConcurrentHTTPAnnounces() const
{
    return m_maxConcurrentHTTPAnnounces;
}

void SessionImpl::setMaxConcurrentHTTPAnnounces(const int value)
{
    if (storeIfChanged(m_maxConcurrentHTTPAnnounces, value))
        configureDeferred();
}

bool SessionImpl::isReannounceWhenAddressChangedEnabled() const
{
    return m_isReannounceWhenAddressChangedEnabled;
}

// Read by setPort() when the port changes. Turning it on does not itself cause an announce.
void SessionImpl::setReannounceWhenAddressChangedEnabled(const bool value)
{
    storeIfChanged(m_isReannounceWhenAddressChangedEnabled, value);
}

int SessionImpl::stopTrackerTimeout() const
{
    return m_stopTrackerTimeout;
}

void SessionImpl::setStopTrackerTimeout(const int value)
{
    if (storeIfChanged(m_stopTrackerTimeout, value))
        configureDeferred();
}

bool SessionImpl::isUTPRateLimited() const
{
    return m_isUTPRateLimited;
}

void SessionImpl::setUTPRateLimited(const bool value)
{
    if (storeIfChanged(m_isUTPRateLimited, value))
        configureDeferred();
}

MixedModeAlgorithm SessionImpl::utpMixedMode() const
{
    return m_utpMixedMode;
}

void SessionImpl::setUTPMixedMode(const MixedModeAlgorithm value)
{
    if (storeIfChanged(m_utpMixedMode, value))
        configureDeferred();
}

bool SessionImpl::isIDNSupportEnabled() const
{
    return m_IDNSupportEnabled;
}

void SessionImpl::setIDNSupportEnabled(const bool value)
{
    if (storeIfChanged(m_IDNSupportEnabled, value))
        configureDeferred();
}

bool SessionImpl::isMultiConnectionsPerIpEnabled() const
{
    return m_multiConnectionsPerIpEnabled;
}

void SessionImpl::setMultiConnectionsPerIpEnabled(const bool value)
{
    if (storeIfChanged(m_multiConnectionsPerIpEnabled, value))
        configureDeferred();
}

bool SessionImpl::validateHTTPSTrackerCertificate() const
{
    return m_validateHTTPSTrackerCertificate;
}

void SessionImpl::setValidateHTTPSTrackerCertificate(const bool value)
{
    if (storeIfChanged(m_validateHTTPSTrackerCertificate, value))
        configureDeferred();
}

bool SessionImpl::isSSRFMitigationEnabled() const
{
    return m_SSRFMitigationEnabled;
}

void SessionImpl::setSSRFMitigationEnabled(const bool value)
{
    if (storeIfChanged(m_SSRFMitigationEnabled, value))
        configureDeferred();
}

bool SessionImpl::blockPeersOnPrivilegedPorts() const
{
    return m_blockPeersOnPrivilegedPorts;
}

void SessionImpl::setBlockPeersOnPrivilegedPorts(const bool value)
{
    if (storeIfChanged(m_blockPeersOnPrivilegedPorts, value))
        configureDeferred();
}

bool SessionImpl::isTrackerFilteringEnabled() const
{
    return m_isTrackerFilteringEnabled;
}

void SessionImpl::setTrackerFilteringEnabled(const bool value)
{
    if (storeIfChanged(m_isTrackerFilteringEnabled, value))
        configureDeferred();
}

ResumeDataStorageType SessionImpl::resumeDataStorageType() const
{
    return m_resumeDataStorageType;
}

// Records the choice without replacing m_resumeStore, so resume data goes on to the store already
// in use.
void SessionImpl::setResumeDataStorageType(const ResumeDataStorageType value)
{
    storeIfChanged(m_resumeDataStorageType, value);
}

int SessionImpl::maxRatioAction() const
{
    return m_maxRatioAction;
}

// A plain int, stored without a range check. The share limit timer is left alone, since the action
// does not decide whether a ratio or time limit is set.
void SessionImpl::setMaxRatioAction(const int value)
{
    storeIfChanged(m_maxRatioAction, value);
}
