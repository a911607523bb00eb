#include "torrentrecordcache.h"

#include <algorithm>
#include <utility>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include "foundation/global.h"
#include "session/session.h"
#include "torrent/torrent.h"
#include "torrentserialization.h"

TorrentRecordCache::TorrentRecordCache(QObject *parent)
    : QObject(parent)
{
    const auto *session = BitTorrent::Session::instance();
    m_globalMaxRatio = session->globalMaxRatio();
    m_globalMaxSeedingMinutes = session->globalMaxSeedingMinutes();
    watchSession();
    // the first web session finds the restored torrents' records ready
    fillSoon();
}

TorrentRecordCache::Entry &TorrentRecordCache::rebuild(const BitTorrent::Torrent *torrent, const BitTorrent::TorrentState state)
{
    auto found = m_entries.find(torrent);
    if (found == m_entries.end())
    {
        found = m_entries.emplace(torrent, Entry {}).first;
        found->second.torrent = torrent;
        m_idsChanged = true;
        m_trackersChanged = true;
    }
    Entry &entry = found->second;
    const QString id = torrent->id().toString();
    if (entry.id != id)
    {
        entry.id = id;
        m_idsChanged = true;
        m_trackersChanged = true;
    }
    entry.record = torrentToVariantMap(*torrent);
    entry.record.remove(KEY_TORRENT_ID);
    entry.state = state;
    entry.version = m_nextVersion++;
    ++m_generation;
    entry.json.clear();
    return entry;
}

void TorrentRecordCache::fillSoon()
{
    if (std::exchange(m_fillScheduled, true))
        return;
    QTimer::singleShot(0, this, &TorrentRecordCache::fillBatch);
}

void TorrentRecordCache::fillBatch()
{
    // a batch at a time, so that requests are answered in between
    const int BATCH_SIZE = 200;

    m_fillScheduled = false;
    int built = 0;
    for (const BitTorrent::Torrent *torrent : BitTorrent::Session::instance()->torrents())
    {
        if (m_entries.contains(torrent))
            continue;
        if (built == BATCH_SIZE)
        {
            fillSoon();
            return;
        }
        // built after its last change: nothing left to rebuild
        m_changedTorrents.remove(torrent);
        json(rebuild(torrent, torrent->state()));
        ++built;
    }
}

const QList<TorrentRecordCache::Entry *> &TorrentRecordCache::refresh()
{
    const auto *session = BitTorrent::Session::instance();
    const QList<BitTorrent::Torrent *> sessionTorrents = session->torrents();
    // every setter of a torrent signals its change; the session-wide limits
    // reach the records of all torrents that follow them
    const qreal globalMaxRatio = session->globalMaxRatio();
    const int globalMaxSeedingMinutes = session->globalMaxSeedingMinutes();
    const bool rebuildAll = std::exchange(m_clearAll, false)
        || (globalMaxRatio != m_globalMaxRatio) || (globalMaxSeedingMinutes != m_globalMaxSeedingMinutes);
    m_globalMaxRatio = globalMaxRatio;
    m_globalMaxSeedingMinutes = globalMaxSeedingMinutes;
    const QSet<const BitTorrent::Torrent *> changedTorrents = std::exchange(m_changedTorrents, {});

    // torrents gone from the session without a word
    if (m_entries.size() != static_cast<size_t>(sessionTorrents.size()))
    {
        const QSet<const BitTorrent::Torrent *> present {sessionTorrents.cbegin(), sessionTorrents.cend()};
        for (auto i = m_entries.begin(); i != m_entries.end();)
        {
            if (present.contains(i->first))
            {
                ++i;
                continue;
            }
            i = m_entries.erase(i);
            countRemoval();
        }
    }

    m_ordered.clear();
    m_ordered.reserve(sessionTorrents.size());
    for (const BitTorrent::Torrent *torrent : sessionTorrents)
    {
        const BitTorrent::TorrentState state = torrent->state();
        auto found = m_entries.find(torrent);
        if ((found != m_entries.end()) && !rebuildAll && (found->second.state == state)
            && !changedTorrents.contains(torrent))
        {
            m_ordered.append(&found->second);
            continue;
        }

        m_ordered.append(&rebuild(torrent, state));
    }

    return m_ordered;
}

const QList<TorrentRecordCache::Entry *> &TorrentRecordCache::entriesById()
{
    if (std::exchange(m_idsChanged, false) || (m_orderedById.size() != m_ordered.size()))
    {
        m_orderedById = m_ordered;
        std::sort(m_orderedById.begin(), m_orderedById.end()
            , [](const Entry *left, const Entry *right) { return left->id < right->id; });
    }
    return m_orderedById;
}

const QVariantHash &TorrentRecordCache::trackers()
{
    if (!std::exchange(m_trackersChanged, false))
        return m_trackers;

    QHash<QString, QStringList> trackers;
    for (const Entry *entry : std::as_const(m_ordered))
    {
        for (const BitTorrent::TrackerEntry &tracker : entry->torrent->trackers())
            trackers[tracker.url].append(entry->id);
    }

    m_trackers.clear();
    for (auto i = trackers.cbegin(); i != trackers.cend(); ++i)
        m_trackers[i.key()] = i.value();
    return m_trackers;
}

quint64 TorrentRecordCache::removals() const
{
    return m_removals;
}

quint64 TorrentRecordCache::generation() const
{
    return m_generation;
}

const QByteArray &TorrentRecordCache::json(Entry &entry)
{
    if (entry.json.isEmpty())
    {
        entry.json = QJsonDocument(QJsonObject::fromVariantMap(entry.record)).toJson(QJsonDocument::Compact);
        // The members are written in key order and "hash" comes right before
        // "infohash_v1". Inside a string value every quote is escaped, so the
        // first match is the member itself.
        const int next = static_cast<int>(entry.json.indexOf(QByteArray(",\"" + KEY_TORRENT_INFOHASHV1.toLatin1() + "\":")));
        entry.hashOffset = (next < 0) ? static_cast<int>(entry.json.size() - 1) : next;
    }
    return entry.json;
}

QByteArray TorrentRecordCache::jsonWithId(Entry &entry)
{
    const QByteArray &text = json(entry);
    QByteArray result;
    result.reserve(text.size() + entry.id.size() + 10);
    result.append(text.constData(), entry.hashOffset);
    result += ",\"";
    result += KEY_TORRENT_ID.toLatin1();
    result += "\":\"";
    // a hex digest: nothing to escape
    result += entry.id.toLatin1();
    result += '"';
    result.append(text.constData() + entry.hashOffset, text.size() - entry.hashOffset);
    return result;
}

void TorrentRecordCache::watchSession()
{
    using BitTorrent::Session;
    using BitTorrent::Torrent;
    const Session *session = Session::instance();
    const auto changed = [this](Torrent *torrent) { markChanged(torrent); };
    const auto changedWithText = [this](Torrent *torrent, const QString &) { markChanged(torrent); };
    const auto changedList = [this](const QList<Torrent *> &torrents)
    {
        for (const Torrent *torrent : torrents)
            markChanged(torrent);
    };

    // everything the engine's status updates carry
    connect(session, &Session::torrentsUpdated, this, changedList);
    connect(session, &Session::torrentsLoaded, this, [this, changedList](const QList<Torrent *> &torrents)
    {
        changedList(torrents);
        fillSoon();
    });
    connect(session, &Session::torrentAdded, this, changed);
    connect(session, &Session::torrentAboutToBeRemoved, this, [this](Torrent *torrent) { forget(torrent); });
    connect(session, &Session::torrentChanged, this, [this](const Torrent *torrent) { markChanged(torrent); });
    connect(session, &Session::torrentCategoryChanged, this, changedWithText);
    connect(session, &Session::torrentTagAdded, this, changedWithText);
    connect(session, &Session::torrentTagRemoved, this, changedWithText);
    connect(session, &Session::torrentPaused, this, changed);
    connect(session, &Session::torrentResumed, this, changed);
    connect(session, &Session::torrentFinished, this, changed);
    connect(session, &Session::torrentFinishedChecking, this, changed);
    connect(session, &Session::torrentMetadataReceived, this, changed);
    connect(session, &Session::torrentSavePathChanged, this, changed);
    connect(session, &Session::torrentSavingModeChanged, this, changed);
    const auto trackersChanged = [this](Torrent *torrent)
    {
        markChanged(torrent);
        m_trackersChanged = true;
    };
    connect(session, &Session::trackersAdded, this
        , [trackersChanged](Torrent *torrent, const QList<BitTorrent::TrackerEntry> &) { trackersChanged(torrent); });
    connect(session, &Session::trackersRemoved, this
        , [trackersChanged](Torrent *torrent, const QStringList &) { trackersChanged(torrent); });
    connect(session, &Session::trackersChanged, this, trackersChanged);
    connect(session, &Session::trackerSuccess, this, changedWithText);
    connect(session, &Session::trackerError, this, changedWithText);
    connect(session, &Session::trackerWarning, this, changedWithText);
    connect(session, &Session::trackerlessStateChanged, this, [this](Torrent *torrent, bool) { markChanged(torrent); });
    connect(session, &Session::trackerEntriesUpdated, this
        , [this](const QHash<Torrent *, QSet<QString>> &updateInfos)
    {
        for (auto i = updateInfos.cbegin(); i != updateInfos.cend(); ++i)
            markChanged(i.key());
    });
    // categories and session-wide limits reach every record
    connect(session, &Session::subcategoriesSupportChanged, this, [this] { m_clearAll = true; });
}

void TorrentRecordCache::markChanged(const BitTorrent::Torrent *torrent)
{
    m_changedTorrents.insert(torrent);
}

void TorrentRecordCache::forget(const BitTorrent::Torrent *torrent)
{
    // the next torrent may get the same address
    m_changedTorrents.remove(torrent);
    m_ordered.clear();
    if (m_entries.erase(torrent) > 0)
        countRemoval();
}

void TorrentRecordCache::countRemoval()
{
    ++m_removals;
    ++m_generation;
    m_idsChanged = true;
    m_trackersChanged = true;
}
