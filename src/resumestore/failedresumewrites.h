#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include "torrent/storedtorrentparams.h"
#include "torrent/torrentid.h"

namespace BitTorrent
{
    // The writes of a resume data store that failed (a full disk, a
    // read-only one), kept with their latest content and tried again every
    // few seconds, so that a torrent's last record reaches the disk once
    // there is room without waiting for the torrent to change again. A
    // store that keeps failing is reported once, not on every write.
    // Lives on the store's worker thread, as a child of its worker.
    class FailedResumeWrites final : public QObject
    {
        Q_DISABLE_COPY_MOVE(FailedResumeWrites)

    public:
        struct Writes
        {
            QHash<TorrentID, StoredTorrentParams> records;
            QSet<TorrentID> removals;
            QList<TorrentID> queue;
            bool hasQueue = false;
        };

        static const int RETRY_INTERVAL = 5000;

        // retry: carries out the given writes again; each that fails again
        // comes back here.
        FailedResumeWrites(std::function<void (const Writes &writes)> retry, QObject *parent);

        // Each returns whether the failure begins a run of failures: only
        // then is it worth a log line.
        bool storeFailed(const TorrentID &id, const StoredTorrentParams &record);
        bool removeFailed(const TorrentID &id);
        bool queueFailed(const QList<TorrentID> &queue);

        // A later write of the same thing supersedes the failed one.
        void stored(const TorrentID &id);
        void removed(const TorrentID &id);
        void queueSaved();

        bool isEmpty() const;
        void retryNow();
        // At the store's end: one last attempt, and no more retries.
        void finish();

    private:
        bool failed();
        void updateState();

        std::function<void (const Writes &writes)> m_retry;
        Writes m_writes;
        QTimer m_timer;
        bool m_failing = false;
        bool m_retrying = false;
    };
}
