#pragma once

#include <unordered_map>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantHash>
#include <QVariantMap>

#include "torrent/torrent.h"

// Every torrent's web API record and its JSON text, shared by all web
// sessions and rebuilt only when the session reports the torrent changed:
// the same answer as a rebuild, without one at every request.
class TorrentRecordCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentRecordCache)

public:
    struct Entry
    {
        const BitTorrent::Torrent *torrent = nullptr;
        QString id;
        // the record without its "hash", which is the id
        QVariantMap record;
        // moves with the engine's status; a changed one rebuilds the record
        // even if its update was missed
        BitTorrent::TorrentState state {};
        // new at every rebuild, never reused
        quint64 version = 0;
        // the record as JSON, written when first needed
        QByteArray json;
        // where the "hash" member belongs in json
        int hashOffset = 0;
    };

    explicit TorrentRecordCache(QObject *parent = nullptr);

    // Brings the records up to date; the entries in the session's order.
    const QList<Entry *> &refresh();
    // The entries of the last refresh ordered by id.
    const QList<Entry *> &entriesById();
    // tracker URL -> ids, as of the last refresh
    const QVariantHash &trackers();
    // Moves whenever a torrent left the cache.
    quint64 removals() const;
    // Moves whenever any entry was rebuilt, added or removed.
    quint64 generation() const;

    static const QByteArray &json(Entry &entry);
    // The record's text with its "hash" member, as the torrent list writes it.
    static QByteArray jsonWithId(Entry &entry);

private:
    Entry &rebuild(const BitTorrent::Torrent *torrent, BitTorrent::TorrentState state);
    // builds the records of torrents not yet in the cache, a batch per turn of the event loop
    void fillSoon();
    void fillBatch();
    void watchSession();
    void markChanged(const BitTorrent::Torrent *torrent);
    void forget(const BitTorrent::Torrent *torrent);
    // what every removal moves: the counters and both derived tables
    void countRemoval();

    std::unordered_map<const BitTorrent::Torrent *, Entry> m_entries;
    QList<Entry *> m_ordered;
    QList<Entry *> m_orderedById;
    bool m_idsChanged = true;
    QSet<const BitTorrent::Torrent *> m_changedTorrents;
    quint64 m_nextVersion = 1;
    quint64 m_removals = 0;
    quint64 m_generation = 0;
    // the session-wide share limits behind every torrent's own
    qreal m_globalMaxRatio = 0;
    int m_globalMaxSeedingMinutes = 0;
    bool m_clearAll = false;
    QVariantHash m_trackers;
    bool m_trackersChanged = true;
    bool m_fillScheduled = false;
};
