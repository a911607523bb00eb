#pragma once

#include <memory>
#include <unordered_map>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantHash>

#include "torrent/torrent.h"
#include "torrentserialization.h"

// Every torrent's web API record, shared by all web sessions. The session's
// signals mark what changed; a record is rebuilt only when it is asked for
// after a mark, and each web session learns which records were marked since
// it last looked, so that what it does follows the changes, not the number
// of torrents. Nothing is built before the first request.
class TorrentRecordCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentRecordCache)

public:
    using RecordPtr = std::shared_ptr<const TorrentRecord>;

    struct Entry
    {
        const BitTorrent::Torrent *torrent = nullptr;
        // never reused, unlike the torrent's address
        quint32 serial = 0;
        QString id;
        // null until first asked for; replaced, never changed, so that a web
        // session can keep what it was sent
        RecordPtr record;
        bool isDirty = true;
        // in the sweep's list
        qsizetype index = 0;
    };

    // What a web session was told of since it last asked.
    struct Changes
    {
        // every record may have changed
        bool all = false;
        QSet<quint32> serials;
    };

    explicit TorrentRecordCache(QObject *parent = nullptr);

    // Starts following the session on the first call; every request calls it.
    void prepare();

    Entry *find(quint32 serial);
    Entry *find(const BitTorrent::Torrent *torrent);
    // The record, rebuilt when marked since it was built.
    const RecordPtr &record(Entry &entry);
    // Every record brought up to date; the entries ordered by id.
    const QList<Entry *> &entriesById();
    // Appends the record's JSON.
    void writeJson(Entry &entry, QByteArray &out, bool withId);
    // Called before writing entries[i] of a long list: asks the memory for
    // what the next few will read.
    static void prefetchAhead(const QList<Entry *> &entries, qsizetype i);
    // Room in out for that many more records, as large as records were so
    // far: a list of all of them then grows, and is copied, only once. The
    // room may be the buffer kept from a list of about the same size.
    void reserveFor(QByteArray &out, qsizetype records);
    // A list written to the end: its buffer is lent to the next list once
    // its answer is out, for a few seconds.
    void keepListBuffer(const QByteArray &list);

    // tracker URL -> ids
    const QVariantHash &trackers();

    int subscribe();
    void unsubscribe(int subscriber);
    Changes takeChanges(int subscriber);

    // Tests shorten the seconds a list's buffer is kept.
    void setListKeepTimeForTesting(int msecs);
    qsizetype keptListCapacityForTesting() const;

    // Records built or looked at for requests since the cache was made.
    quint64 visitsForTesting() const;
    qsizetype recordCountForTesting() const;

private:
    void watchSession();
    void resync();
    void add(const BitTorrent::Torrent *torrent);
    void forget(const BitTorrent::Torrent *torrent);
    void markChanged(const BitTorrent::Torrent *torrent);
    void markChanged(Entry &entry);
    void markAllChanged();
    void checkGlobalLimits();
    void sweep();

    bool m_isStarted = false;
    std::unordered_map<quint32, Entry> m_entries;
    QHash<const BitTorrent::Torrent *, Entry *> m_entriesByTorrent;
    quint32 m_nextSerial = 1;
    QList<Entry *> m_sweepList;
    qsizetype m_sweepCursor = 0;
    QTimer m_sweepTimer;
    QList<Entry *> m_orderedById;
    bool m_idsChanged = true;
    QHash<int, Changes> m_subscribers;
    int m_nextSubscriber = 1;
    quint64 m_visits = 0;
    qint64 m_writtenBytes = 0;
    qint64 m_writtenRecords = 0;
    // the session-wide share limits behind every torrent's own
    qreal m_globalMaxRatio = 0;
    int m_globalMaxSeedingMinutes = 0;
    QVariantHash m_trackers;
    bool m_trackersChanged = true;
    QByteArray m_keptList;
    QTimer m_keptListTimer;
};
