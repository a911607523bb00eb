#include "torrentrecordcache.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <QDateTime>
#include <QStringList>

#include "foundation/global.h"
#include "session/session.h"
#include "torrent/torrent.h"

namespace
{
    // fields that move without a signal are looked at once in this time
    const int SWEEP_ROUND_MS = 30000;
    const int SWEEP_INTERVAL_MS = 1000;
    const qsizetype SWEEP_MIN_SLICE = 64;
    // moves of the last activity below this are not worth a rebuild
    const qint64 ACTIVITY_GRANULARITY = 15;
    // as long as the web server waits before handing freed memory back
    const int KEPT_LIST_MS = 5000;

    bool isSameRecord(const TorrentRecord &left, const TorrentRecord &right)
    {
        return std::all_of(torrentFields().cbegin(), torrentFields().cend(), [&](const TorrentField &field)
        {
            return field.isEqual(left, right);
        });
    }
}

TorrentRecordCache::TorrentRecordCache(QObject *parent)
    : QObject(parent)
{
    m_sweepTimer.setInterval(SWEEP_INTERVAL_MS);
    connect(&m_sweepTimer, &QTimer::timeout, this, &TorrentRecordCache::sweep);
    m_keptListTimer.setSingleShot(true);
    m_keptListTimer.setInterval(KEPT_LIST_MS);
    connect(&m_keptListTimer, &QTimer::timeout, this, [this] { m_keptList = {}; });
}

void TorrentRecordCache::prepare()
{
    if (!m_isStarted)
    {
        m_isStarted = true;
        const auto *session = BitTorrent::Session::instance();
        m_globalMaxRatio = session->globalMaxRatio();
        m_globalMaxSeedingMinutes = session->globalMaxSeedingMinutes();
        watchSession();
        for (const BitTorrent::Torrent *torrent : session->torrents())
            add(torrent);
        m_sweepTimer.start();
    }
    // a torrent that came or went without a word
    if (static_cast<qsizetype>(m_entries.size()) != static_cast<qsizetype>(BitTorrent::Session::instance()->torrentsCount()))
        resync();
    checkGlobalLimits();
}

void TorrentRecordCache::resync()
{
    const QList<BitTorrent::Torrent *> torrents = BitTorrent::Session::instance()->torrents();
    const QSet<const BitTorrent::Torrent *> present {torrents.cbegin(), torrents.cend()};
    QList<const BitTorrent::Torrent *> gone;
    for (auto i = m_entriesByTorrent.cbegin(); i != m_entriesByTorrent.cend(); ++i)
    {
        if (!present.contains(i.key()))
            gone.append(i.key());
    }
    for (const BitTorrent::Torrent *torrent : std::as_const(gone))
        forget(torrent);
    for (const BitTorrent::Torrent *torrent : torrents)
    {
        if (!m_entriesByTorrent.contains(torrent))
            add(torrent);
    }
}

void TorrentRecordCache::checkGlobalLimits()
{
    // the session-wide limits reach the records of all torrents that follow them
    const auto *session = BitTorrent::Session::instance();
    const qreal globalMaxRatio = session->globalMaxRatio();
    const int globalMaxSeedingMinutes = session->globalMaxSeedingMinutes();
    if ((globalMaxRatio == m_globalMaxRatio) && (globalMaxSeedingMinutes == m_globalMaxSeedingMinutes))
        return;
    m_globalMaxRatio = globalMaxRatio;
    m_globalMaxSeedingMinutes = globalMaxSeedingMinutes;
    markAllChanged();
}

TorrentRecordCache::Entry *TorrentRecordCache::find(const quint32 serial)
{
    const auto found = m_entries.find(serial);
    return (found != m_entries.end()) ? &found->second : nullptr;
}

TorrentRecordCache::Entry *TorrentRecordCache::find(const BitTorrent::Torrent *torrent)
{
    return m_entriesByTorrent.value(torrent, nullptr);
}

const TorrentRecordCache::RecordPtr &TorrentRecordCache::record(Entry &entry)
{
    ++m_visits;
    if (!entry.isDirty && entry.record)
        return entry.record;

    entry.isDirty = false;
    TorrentRecord fresh = torrentRecord(*entry.torrent);
    if (fresh.id != entry.id)
    {
        // a torrent that got its metadata may have a new id
        entry.id = fresh.id;
        m_idsChanged = true;
        m_trackersChanged = true;
    }
    else
    {
        fresh.id = entry.id;
    }
    if (fresh.infohashV1 == fresh.id)
        fresh.infohashV1 = fresh.id;

    // an unchanged record keeps its object
    if (entry.record && isSameRecord(*entry.record, fresh))
        return entry.record;

    entry.record = std::make_shared<const TorrentRecord>(std::move(fresh));
    return entry.record;
}

const QList<TorrentRecordCache::Entry *> &TorrentRecordCache::entriesById()
{
    // the ids of records marked since they were built may have moved
    for (Entry *entry : std::as_const(m_sweepList))
        record(*entry);

    if (std::exchange(m_idsChanged, false) || (m_orderedById.size() != m_sweepList.size()))
    {
        m_orderedById = m_sweepList;
        std::sort(m_orderedById.begin(), m_orderedById.end()
            , [](const Entry *left, const Entry *right) { return left->id < right->id; });
    }
    return m_orderedById;
}

void TorrentRecordCache::writeJson(Entry &entry, QByteArray &out, const bool withId)
{
    const TorrentRecord &current = *record(entry);
    const qsizetype start = out.size();
    writeTorrentJson(out, current, withId, current.lastActivity);
    m_writtenBytes += out.size() - start;
    ++m_writtenRecords;
}

namespace
{
    void prefetchLines(const void *address, const qsizetype bytes)
    {
        const auto *begin = static_cast<const char *>(address);
        for (qsizetype offset = 0; offset < bytes; offset += 64)
            __builtin_prefetch(begin + offset);
    }

    void prefetchText(const QString &text, const qsizetype maxBytes)
    {
        if (text.isEmpty())
            return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        prefetchLines(text.constData(), std::min<qsizetype>(text.size() * 2, maxBytes));
#else
        // the text follows its header, which holds where it starts
        prefetchLines(const_cast<QString &>(text).data_ptr(), std::min<qsizetype>((text.size() * 2) + 24, maxBytes));
#endif
    }
}

void TorrentRecordCache::prefetchAhead(const QList<Entry *> &entries, const qsizetype i)
{
    // Far apart in memory and, with many torrents, far from the caches: each
    // miss would otherwise wait alone. The entry first, its record once the
    // entry is near, the record's longer texts once the record is.
    const qsizetype ENTRY_AHEAD = 12;
    const qsizetype RECORD_AHEAD = 8;
    const qsizetype TEXT_AHEAD = 4;
    const qsizetype size = entries.size();
    if ((i + ENTRY_AHEAD) < size)
        prefetchLines(entries.at(i + ENTRY_AHEAD), sizeof(Entry));
    if ((i + RECORD_AHEAD) < size)
    {
        if (const TorrentRecord *record = entries.at(i + RECORD_AHEAD)->record.get())
            prefetchLines(record, sizeof(TorrentRecord));
    }
    if ((i + TEXT_AHEAD) < size)
    {
        if (const TorrentRecord *record = entries.at(i + TEXT_AHEAD)->record.get())
        {
            prefetchText(record->id, 128);
            prefetchText(record->name, 256);
            prefetchText(record->magnetUri, 512);
            prefetchText(record->savePath, 256);
            prefetchText(record->contentPath, 256);
            prefetchText(record->category, 128);
            prefetchText(record->tracker, 128);
        }
    }
}

void TorrentRecordCache::reserveFor(QByteArray &out, const qsizetype records)
{
    if (m_writtenRecords == 0)
        return;
    // a little more than the average, and the separators
    const qint64 perRecord = (m_writtenBytes / m_writtenRecords) + 64;
    const qint64 needed = out.size() + (perRecord * records) + (perRecord * records / 16);
    if (needed <= out.capacity())
        return;

    // only once the answer it held is out: writing into a shared one would
    // copy it. Lists of the same torrents differ by a few bytes: room for
    // the average is enough; a list that outgrew its room doubled it. A much
    // shorter list takes a buffer of its own: in the long one's, it would
    // keep that alive for as long as it is polled.
    const qint64 average = out.size() + (perRecord * records);
    const qint64 kept = m_keptList.capacity();
    if (m_keptList.isDetached() && (kept >= average) && (kept <= (2 * needed)))
    {
        QByteArray buffer = std::exchange(m_keptList, {});
        // emptied, its room kept
        buffer.resize(0);
        buffer.append(out);
        out = std::move(buffer);
        return;
    }

    out.reserve(static_cast<qsizetype>(needed));
#if defined(MADV_HUGEPAGE)
    // a list this large is a fresh mapping: in large pages its first touch
    // costs a fault every 2 MiB rather than every 4 KiB
    const std::uintptr_t hugePage = 2 * 1024 * 1024;
    if (out.capacity() >= static_cast<qsizetype>(16 * hugePage))
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
        const std::uintptr_t start = (begin + hugePage - 1) & ~(hugePage - 1);
        const std::uintptr_t end = (begin + static_cast<std::uintptr_t>(out.capacity())) & ~(hugePage - 1);
        if (end > start)
            ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
#endif
}

void TorrentRecordCache::keepListBuffer(const QByteArray &list)
{
    // The C library keeps a freed block for reuse only up to 32 MiB: a
    // larger list would be a fresh mapping, faulted in and zeroed, each time.
    if (list.capacity() < m_keptList.capacity())
        return;
    m_keptList = list;
    m_keptListTimer.start();
}

const QVariantHash &TorrentRecordCache::trackers()
{
    if (!std::exchange(m_trackersChanged, false))
        return m_trackers;

    QHash<QString, QStringList> trackers;
    for (Entry *entry : std::as_const(m_sweepList))
    {
        ++m_visits;
        const QString &id = record(*entry)->id;
        for (const BitTorrent::TrackerEntry &tracker : entry->torrent->trackers())
            trackers[tracker.url].append(id);
    }

    m_trackers.clear();
    for (auto i = trackers.cbegin(); i != trackers.cend(); ++i)
        m_trackers[i.key()] = i.value();
    return m_trackers;
}

int TorrentRecordCache::subscribe()
{
    const int subscriber = m_nextSubscriber++;
    m_subscribers.insert(subscriber, {});
    return subscriber;
}

void TorrentRecordCache::unsubscribe(const int subscriber)
{
    m_subscribers.remove(subscriber);
}

TorrentRecordCache::Changes TorrentRecordCache::takeChanges(const int subscriber)
{
    const auto found = m_subscribers.find(subscriber);
    if (found == m_subscribers.end())
        return {};
    return std::exchange(*found, {});
}

qsizetype TorrentRecordCache::keptListCapacityForTesting() const
{
    return m_keptList.capacity();
}

void TorrentRecordCache::setListKeepTimeForTesting(const int msecs)
{
    m_keptListTimer.setInterval(msecs);
}

quint64 TorrentRecordCache::visitsForTesting() const
{
    return m_visits;
}

qsizetype TorrentRecordCache::recordCountForTesting() const
{
    return static_cast<qsizetype>(std::count_if(m_entries.cbegin(), m_entries.cend()
        , [](const auto &item) { return static_cast<bool>(item.second.record); }));
}

void TorrentRecordCache::add(const BitTorrent::Torrent *torrent)
{
    if (m_entriesByTorrent.contains(torrent))
    {
        markChanged(torrent);
        return;
    }

    const quint32 serial = m_nextSerial++;
    Entry &entry = m_entries[serial];
    entry.torrent = torrent;
    entry.serial = serial;
    entry.id = torrent->id().toString();
    entry.index = m_sweepList.size();
    m_sweepList.append(&entry);
    m_entriesByTorrent.insert(torrent, &entry);
    m_idsChanged = true;
    m_trackersChanged = true;
    markChanged(entry);
}

void TorrentRecordCache::forget(const BitTorrent::Torrent *torrent)
{
    // the next torrent may get the same address
    const auto byTorrent = m_entriesByTorrent.constFind(torrent);
    if (byTorrent == m_entriesByTorrent.cend())
        return;
    const auto found = m_entries.find((*byTorrent)->serial);
    Entry &entry = found->second;

    // the last one takes its place in the sweep's list
    Entry *last = m_sweepList.takeLast();
    if (last != &entry)
    {
        last->index = entry.index;
        m_sweepList[entry.index] = last;
    }

    for (Changes &changes : m_subscribers)
        changes.serials.insert(entry.serial);
    m_entriesByTorrent.erase(byTorrent);
    m_entries.erase(found);
    m_idsChanged = true;
    m_trackersChanged = true;
}

void TorrentRecordCache::markChanged(const BitTorrent::Torrent *torrent)
{
    if (Entry *entry = find(torrent))
        markChanged(*entry);
}

void TorrentRecordCache::markChanged(Entry &entry)
{
    entry.isDirty = true;
    for (Changes &changes : m_subscribers)
        changes.serials.insert(entry.serial);
}

void TorrentRecordCache::markAllChanged()
{
    for (Entry *entry : std::as_const(m_sweepList))
        entry->isDirty = true;
    for (Changes &changes : m_subscribers)
    {
        changes.all = true;
        changes.serials.clear();
    }
}

// A slice of the records at a time: the fields that move with no signal
// (the times, the ETA) and the state, in case a change went unannounced.
void TorrentRecordCache::sweep()
{
    if (m_sweepList.isEmpty())
        return;

    const qsizetype count = m_sweepList.size();
    const qsizetype rounds = SWEEP_ROUND_MS / SWEEP_INTERVAL_MS;
    const qsizetype slice = std::min(count, std::max(SWEEP_MIN_SLICE, (count + rounds - 1) / rounds));
    for (qsizetype i = 0; i < slice; ++i)
    {
        if (m_sweepCursor >= m_sweepList.size())
            m_sweepCursor = 0;
        Entry &entry = *m_sweepList.at(m_sweepCursor++);
        if (entry.isDirty || !entry.record)
            continue;

        const BitTorrent::Torrent &torrent = *entry.torrent;
        const TorrentRecord &kept = *entry.record;
        const qlonglong timeSinceActivity = torrent.timeSinceActivity();
        const qint64 lastActivity = (timeSinceActivity < 0)
            ? kept.addedOn
            : (QDateTime::currentSecsSinceEpoch() - timeSinceActivity);
        if ((torrent.state() != kept.state) || (torrent.eta() != kept.eta)
            || (torrent.activeTime() != kept.timeActive) || (torrent.finishedTime() != kept.seedingTime)
            || (std::llabs(lastActivity - kept.lastActivity) >= ACTIVITY_GRANULARITY))
        {
            markChanged(entry);
        }
    }
}

void TorrentRecordCache::watchSession()
{
    using BitTorrent::Session;
    using BitTorrent::Torrent;
    const Session *session = Session::instance();
    const auto changed = [this](const Torrent *torrent) { markChanged(torrent); };
    const auto changedWithText = [this](const Torrent *torrent, const QString &) { markChanged(torrent); };
    const auto changedList = [this](const QList<Torrent *> &torrents)
    {
        for (const Torrent *torrent : torrents)
            markChanged(torrent);
    };

    // the engine's status updates list only the torrents whose status moved
    connect(session, &Session::torrentsUpdated, this, changedList);
    connect(session, &Session::torrentsLoaded, this, [this](const QList<Torrent *> &torrents)
    {
        for (const Torrent *torrent : torrents)
            add(torrent);
    });
    connect(session, &Session::torrentAdded, this, [this](const Torrent *torrent) { add(torrent); });
    connect(session, &Session::torrentAboutToBeRemoved, this, [this](const Torrent *torrent) { forget(torrent); });
    connect(session, &Session::torrentChanged, this, changed);
    connect(session, &Session::torrentCategoryChanged, this, changedWithText);
    connect(session, &Session::torrentTagAdded, this, changedWithText);
    connect(session, &Session::torrentTagRemoved, this, changedWithText);
    connect(session, &Session::torrentPaused, this, changed);
    connect(session, &Session::torrentResumed, this, changed);
    connect(session, &Session::torrentFinished, this, changed);
    connect(session, &Session::torrentFinishedChecking, this, changed);
    connect(session, &Session::torrentMetadataReceived, this, [this](const Torrent *torrent)
    {
        markChanged(torrent);
        m_trackersChanged = true;
    });
    connect(session, &Session::torrentSavePathChanged, this, changed);
    connect(session, &Session::torrentSavingModeChanged, this, changed);
    const auto trackersChanged = [this](const Torrent *torrent)
    {
        markChanged(torrent);
        m_trackersChanged = true;
    };
    connect(session, &Session::trackersAdded, this
        , [trackersChanged](const Torrent *torrent, const QList<BitTorrent::TrackerEntry> &) { trackersChanged(torrent); });
    connect(session, &Session::trackersRemoved, this
        , [trackersChanged](const Torrent *torrent, const QStringList &) { trackersChanged(torrent); });
    connect(session, &Session::trackersChanged, this, trackersChanged);
    connect(session, &Session::trackerSuccess, this, changedWithText);
    connect(session, &Session::trackerError, this, changedWithText);
    connect(session, &Session::trackerWarning, this, changedWithText);
    connect(session, &Session::trackerlessStateChanged, this, [this](const Torrent *torrent, bool) { markChanged(torrent); });
    connect(session, &Session::trackerEntriesUpdated, this
        , [this](const QHash<Torrent *, QSet<QString>> &updateInfos)
    {
        for (auto i = updateInfos.cbegin(); i != updateInfos.cend(); ++i)
            markChanged(i.key());
    });
    // categories reach every record
    connect(session, &Session::subcategoriesSupportChanged, this, [this] { markAllChanged(); });
}
