#pragma once

#include <memory>

#include <QList>
#include <QReadWriteLock>

#include "foundation/path.h"
#include "foundation/quitanddeletethread.h"
#include "resumedatastorage.h"

class QSqlQuery;
class QThread;

namespace BitTorrent
{
    // One row per torrent in an SQLite file. Three connections share the
    // file, each used on one thread only: the main one (schema, single
    // reads), the worker's (every write, in the order queued) and the
    // loading thread's; a read-write lock orders them.
    class DBResumeDataStorage final : public ResumeDataStorage
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DBResumeDataStorage)

    public:
        // Creates or upgrades the schema; throws RuntimeError when the file
        // cannot be opened, is not a resume database, or cannot be upgraded.
        explicit DBResumeDataStorage(const Path &dbPath, QObject *parent = nullptr);
        // Commits every write queued before it returns.
        ~DBResumeDataStorage() override;

        QList<TorrentID> storedTorrents() const override;
        ResumeDataReadResult load(const TorrentID &id) const override;
        ResumeDataReadResult readBack(const TorrentID &id) const override;
        void store(const TorrentID &id, const StoredTorrentParams &resumeData) const override;
        void remove(const TorrentID &id) const override;
        void saveQueue(const QList<TorrentID> &queue) const override;
        void afterQueuedWrites(std::function<void (bool allWritten)> callback) const override;

        enum class FileContent
        {
            // no file, a file of no bytes, or an SQLite file without any
            // table, as opening a path once with the sqlite3 shell leaves it
            Nothing,
            // a torrents table without a row
            NoRecords,
            Records,
            // not an SQLite file, or one without a torrents table
            Unreadable
        };

        // Looks without changing the file (a journal left by a crash is
        // rolled back, as any connection does); error tells why a file is
        // Unreadable.
        static FileContent probeFile(const Path &dbPath, QString *error = nullptr);
        // Nothing or NoRecords: no resume data to read.
        static bool isEmptyDatabase(const Path &dbPath);

    private:
        class Worker;

        void runLoadAll() override;
        static ResumeDataReadResult loadThrough(const QString &connectionName, const TorrentID &id);
        void createSchema();
        int storedSchemaVersion() const;
        void upgradeSchema(int fromVersion);
        // A metadata blob that does not parse is left out of the record, and
        // damage (when given) tells why.
        static ResumeDataReadResult readTorrentRow(const QSqlQuery &query, QString *damage = nullptr);

        std::unique_ptr<QThread, Utils::QuitAndDeleteThread> m_ioThread;
        Worker *m_asyncWorker = nullptr;
        mutable QReadWriteLock m_dbLock;
    };
}
