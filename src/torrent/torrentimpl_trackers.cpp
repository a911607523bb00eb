// Trackers with their lazily refreshed status, and URL seeds.

#include "torrentimpl.h"

#include <algorithm>
#include <set>

#include <libtorrent/announce_entry.hpp>

#include <QSet>

using namespace BitTorrent;

namespace
{
    // Keeps a torrent's trackers twice, in the engine and in m_trackerEntries, whose entries also
    // carry status and counts. Incoming replies are parked in m_updatedTrackers by URL, and
    // trackers() merges them with the engine's data when somebody asks for the list. Each tracker
    // edit updates both copies, then drops the cached magnet URI, asks for a resume data save and
    // tells the session. URL seeds have no local copy, so they are read from the engine each time.
    lt::announce_entry makeNativeAnnounceEntry(const TrackerEntry &entry)
    {
        lt::announce_entry nativeEntry {entry.url.toStdString()};
        // the engine keeps the low 8 bits of the tier
        nativeEntry.tier = static_cast<std::uint8_t>(entry.tier);
        return nativeEntry;
    }

    std::vector<lt::announce_entry> makeNativeAnnounceEntries(const QList<TrackerEntry> &entries)
    {
        std::vector<lt::announce_entry> nativeEntries;
        nativeEntries.reserve(static_cast<std::size_t>(entries.size()));
        for (const TrackerEntry &entry : entries)
            nativeEntries.push_back(makeNativeAnnounceEntry(entry));
        return nativeEntries;
    }

    // The sort must be stable: trackers within one tier keep their relative order, which is the
    // order in which they were given.
    void sortByTier(QList<TrackerEntry> &entries)
    {
        std::stable_sort(entries.begin(), entries.end()
                , [](const TrackerEntry &left, const TrackerEntry &right) { return left.tier < right.tier; });
    }

    void removeEmptyUrls(QList<TrackerEntry> &entries)
    {
        entries.erase(std::remove_if(entries.begin(), entries.end()
                , [](const TrackerEntry &entry) { return entry.url.isEmpty(); }), entries.end());
    }

    // Compares URLs exactly, including case, and returns end() if there is no match.
    QList<TrackerEntry>::iterator findTracker(QList<TrackerEntry> &entries, const QString &url)
    {
        return std::find_if(entries.begin(), entries.end()
                , [&url](const TrackerEntry &entry) { return entry.url == url; });
    }

    // Merges counts in which -1 means unknown: an unknown candidate can't replace a known value,
    // as 5 and -1 stay 5.
    void raiseTo(int &value, const int candidate)
    {
        if (candidate > value)
            value = candidate;
    }
}

// Stores the peer count by tracker and local endpoint, since one tracker can be contacted from
// several local addresses. A later reply for the same pair overwrites the earlier one.
void TorrentImpl::recordTrackerReply(const QString &trackerURL, const lt::tcp::endpoint &localEndpoint, const int numPeers)
{
    // The map is created on the first reply and dropped after a refresh, so a torrent with nothing
    // pending holds just a null pointer.
    if (!m_updatedTrackers)
        m_updatedTrackers = std::make_unique<PendingTrackerReplies>();
    (*m_updatedTrackers)[trackerURL][localEndpoint] = numPeers;
}

void TorrentImpl::markTrackerEntryUpdated(const QString &trackerURL)
{
    // Used for changes that bring no peer count. The bare subscript creates an empty inner map if
    // needed and leaves counts already recorded there alone; the key alone makes refreshTrackers()
    // look at this tracker.
    if (!m_updatedTrackers)
        m_updatedTrackers = std::make_unique<PendingTrackerReplies>();
    (*m_updatedTrackers)[trackerURL];
}

// Although const, this may rewrite the cached entries. Several replies between two calls cost a
// single refresh.
QList<TrackerEntry> TorrentImpl::trackers() const
{
    if (m_updatedTrackers && !m_updatedTrackers->isEmpty())
        refreshTrackers();
    return m_trackerEntries;
}

// Requires a non-null m_updatedTrackers, which trackers() checks before calling.
void TorrentImpl::refreshTrackers() const
{
    // This call waits for the engine's thread, which is why it is put off until the list is
    // wanted.
    const std::vector<lt::announce_entry> nativeTrackers = m_nativeHandle.trackers();
    const lt::info_hash_t hashes = m_nativeHandle.info_hashes();
    const bool hasV1 = hashes.has_v1();
    const bool hasV2 = hashes.has_v2();

    for (const lt::announce_entry &nativeEntry : nativeTrackers)
    {
        const QString url = QString::fromStdString(nativeEntry.url);
        // Trackers without a pending update are skipped and keep the status they had. constFind()
        // looks without inserting a key.
        const auto pending = m_updatedTrackers->constFind(url);
        if (pending == m_updatedTrackers->cend())
            continue;

        // The engine may list a URL that the local list lacks; such a tracker is not added here.
        const auto entryIt = findTracker(m_trackerEntries, url);
        if (entryIt == m_trackerEntries.end())
            continue;

        TrackerEntry &entry = *entryIt;
        entry.tier = nativeEntry.tier;

        const int endpointCount = static_cast<int>(nativeEntry.endpoints.size());
        // A hybrid torrent announces both its hashes from each endpoint, so 3 endpoints make 6
        // slots. The failure test after the loop compares against this number.
        const int slotCount = (hasV1 && hasV2) ? (2 * endpointCount) : endpointCount;

        int updatingCount = 0;
        int workingCount = 0;
        int notWorkingCount = 0;
        QString firstTrackerMessage;
        QString firstErrorMessage;

        for (const lt::announce_endpoint &endpoint : nativeEntry.endpoints)
        {
            for (const auto version : {lt::protocol_version::V1, lt::protocol_version::V2})
            {
                // Skips the hash the torrent doesn't have; its slot would hold unused defaults and
                // distort the counts.
                if (((version == lt::protocol_version::V1) && !hasV1) || ((version == lt::protocol_version::V2) && !hasV2))
                    continue;

                const lt::announce_infohash &infoHashState = endpoint.info_hashes[version];

                TrackerEntry::EndpointStats stats;
                const auto peerCount = pending->find(endpoint.local_endpoint);
                // No reply is on record for this endpoint if the tracker was merely marked as
                // updated. The -1 then leaves the entry's earlier peer count in place through
                // raiseTo().
                stats.numPeers = (peerCount != pending->cend()) ? peerCount->second : -1;
                stats.numSeeds = infoHashState.scrape_complete;
                stats.numLeeches = infoHashState.scrape_incomplete;
                stats.numDownloaded = infoHashState.scrape_downloaded;

                // Tested first because an announce under way says more about the present than the
                // outcome of the last one.
                if (infoHashState.updating)
                {
                    stats.status = TrackerEntry::Updating;
                    ++updatingCount;
                }
                else if (infoHashState.fails == 0)
                {
                    // No failures alone doesn't prove success: before the first announce the count
                    // is 0 as well. The verified mark, which belongs to the whole tracker and not
                    // to one endpoint, tells the two apart.
                    if (nativeEntry.verified)
                    {
                        stats.status = TrackerEntry::Working;
                        ++workingCount;
                    }
                    else
                    {
                        stats.status = TrackerEntry::NotContacted;
                    }
                }
                else
                {
                    stats.status = TrackerEntry::NotWorking;
                    ++notWorkingCount;
                }

                const QString trackerMessage = QString::fromStdString(infoHashState.message);
                const QString errorMessage = QString::fromLocal8Bit(infoHashState.last_error.message().c_str());
                // The tracker's own words are preferred over the engine's error text.
                stats.message = trackerMessage.isEmpty() ? errorMessage : trackerMessage;

                const int versionKey = (version == lt::protocol_version::V1) ? 1 : 2;
                // Keyed by endpoint and then by protocol version, 1 or 2, so a hybrid torrent's
                // two results don't overwrite each other.
                entry.stats[endpoint.local_endpoint][versionKey] = stats;

                raiseTo(entry.numPeers, stats.numPeers);
                raiseTo(entry.numSeeds, stats.numSeeds);
                raiseTo(entry.numLeeches, stats.numLeeches);
                raiseTo(entry.numDownloaded, stats.numDownloaded);

                // Keeps the first text that isn't empty, in endpoint order, for the summary below.
                if (firstTrackerMessage.isEmpty())
                    firstTrackerMessage = trackerMessage;
                if (firstErrorMessage.isEmpty())
                    firstErrorMessage = errorMessage;
            }
        }

        // Without endpoints there has been no attempt to judge, so the entry keeps its status and
        // message.
        if (slotCount > 0)
        {
            // One updating slot is enough for Updating, and the previous message stays visible
            // meanwhile.
            if (updatingCount > 0)
            {
                entry.status = TrackerEntry::Updating;
            }
            else if (workingCount > 0)
            {
                entry.status = TrackerEntry::Working;
                entry.message = firstTrackerMessage;
            }
            else if (notWorkingCount == slotCount)
            {
                // A failure needs every slot to have failed. With 4 slots, 3 failed and 1 not
                // contacted, no branch applies and the earlier status stays.
                entry.status = TrackerEntry::NotWorking;
                entry.message = firstTrackerMessage.isEmpty() ? firstErrorMessage : firstTrackerMessage;
            }
        }
    }

    // Must come after the loop, since pending points into this map. If it stayed, each later
    // trackers() call would ask the engine again.
    m_updatedTrackers.reset();
}

void TorrentImpl::addTrackers(const QList<TrackerEntry> &trackers)
{
    // Holds the URLs already in the list and grows with each accepted entry, so one set catches
    // duplicates of both kinds.
    QSet<QString> knownUrls;
    for (const TrackerEntry &entry : std::as_const(m_trackerEntries))
        knownUrls.insert(entry.url);

    // the first of several entries with one URL wins; the caller's order stays
    QList<TrackerEntry> newTrackers;
    newTrackers.reserve(trackers.size());
    for (const TrackerEntry &entry : trackers)
    {
        if (entry.url.isEmpty() || knownUrls.contains(entry.url))
            continue;
        knownUrls.insert(entry.url);
        newTrackers.append(entry);
    }

    // If nothing new is left, there is no save and no notification.
    if (newTrackers.isEmpty())
        return;

    for (const TrackerEntry &entry : std::as_const(newTrackers))
        m_nativeHandle.add_tracker(makeNativeAnnounceEntry(entry));

    m_trackerEntries.append(newTrackers);
    // Appending puts the new entries last; sorting then places each behind the existing ones of
    // its tier.
    sortByTier(m_trackerEntries);
    invalidateMagnetURI();

    m_session->requestResumeDataSave(this);
    m_session->handleTorrentTrackersAdded(this, newTrackers);
}

void TorrentImpl::removeTrackers(const QStringList &urls)
{
    // Starts as the full request and loses the URLs that match nothing, so the session hears of
    // real removals only. For a tracker named twice, the second pass finds nothing and takes out
    // one copy, leaving the URL reported once.
    QStringList removedUrls = urls;
    for (const QString &url : urls)
    {
        const auto found = findTracker(m_trackerEntries, url);
        if (found != m_trackerEntries.end())
            m_trackerEntries.erase(found);
        else
            removedUrls.removeOne(url);
    }

    if (removedUrls.isEmpty())
        return;

    // The shortened list is sent to the engine as a whole, in one call after the loop, so it must
    // already be up to date here.
    m_nativeHandle.replace_trackers(makeNativeAnnounceEntries(m_trackerEntries));
    invalidateMagnetURI();
    m_session->requestResumeDataSave(this);
    m_session->handleTorrentTrackersRemoved(this, removedUrls);
}

// Unlike addTrackers(), this tells the session even if the new list equals the old one. An empty
// list is accepted and leaves the torrent without trackers.
void TorrentImpl::replaceTrackers(const QList<TrackerEntry> &trackers)
{
    QList<TrackerEntry> newTrackers = trackers;
    // Cleaned and sorted before either copy is set, so the engine and m_trackerEntries receive the
    // same entries in the same order.
    removeEmptyUrls(newTrackers);
    sortByTier(newTrackers);

    m_nativeHandle.replace_trackers(makeNativeAnnounceEntries(newTrackers));
    m_trackerEntries = newTrackers;
    invalidateMagnetURI();

    // a private torrent's peers came from the trackers it no longer has
    if (isPrivate())
        clearPeers();

    m_session->requestResumeDataSave(this);
    m_session->handleTorrentTrackersChanged(this);
}

QList<QUrl> TorrentImpl::urlSeeds() const
{
    QList<QUrl> result;
    // Tolerant parsing lets Qt correct small mistakes in a stored address, such as an unescaped
    // space.
    for (const std::string &urlSeed : m_nativeHandle.url_seeds())
        result.append(QUrl(QString::fromStdString(urlSeed), QUrl::TolerantMode));
    return result;
}

void TorrentImpl::addUrlSeeds(const QList<QUrl> &urlSeeds)
{
    // Fetched once ahead of the loop, so the engine isn't asked again for each URL.
    const std::set<std::string> currentSeeds = m_nativeHandle.url_seeds();

    QList<QUrl> addedUrlSeeds;
    for (const QUrl &url : urlSeeds)
    {
        // The engine stores plain strings, so the comparison is made on the text form and not on
        // QUrl.
        const std::string nativeUrl = url.toString().toStdString();
        if (currentSeeds.find(nativeUrl) != currentSeeds.end())
            continue;

        m_nativeHandle.add_url_seed(nativeUrl);
        addedUrlSeeds.append(url);
    }

    // Seeds the engine already had don't count; if there were no others, the magnet URI stays
    // valid and nobody is told.
    if (addedUrlSeeds.isEmpty())
        return;

    invalidateMagnetURI();
    m_session->requestResumeDataSave(this);
    m_session->handleTorrentUrlSeedsAdded(this, addedUrlSeeds);
}

// Mirrors addUrlSeeds() with the test reversed: a URL the engine doesn't have is passed over and
// left out of the list given to the session.
void TorrentImpl::removeUrlSeeds(const QList<QUrl> &urlSeeds)
{
    const std::set<std::string> currentSeeds = m_nativeHandle.url_seeds();

    QList<QUrl> removedUrlSeeds;
    for (const QUrl &url : urlSeeds)
    {
        const std::string nativeUrl = url.toString().toStdString();
        if (currentSeeds.find(nativeUrl) == currentSeeds.end())
            continue;

        m_nativeHandle.remove_url_seed(nativeUrl);
        removedUrlSeeds.append(url);
    }

    if (removedUrlSeeds.isEmpty())
        return;

    // The engine has been changed by now, so a magnet URI built later and the saved resume data
    // can reflect the removal.
    invalidateMagnetURI();
    m_session->requestResumeDataSave(this);
    m_session->handleTorrentUrlSeedsRemoved(this, removedUrlSeeds);
}
