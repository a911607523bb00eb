#pragma once

#include <memory>

#include <QByteArray>
#include <QList>

#include "foundation/path.h"
#include "foundation/quitanddeletethread.h"
#include "resumedatastorage.h"

class QThread;

namespace BitTorrent
{
    // A folder of "<id>.fastresume" and "<id>.torrent" files and a "queue"
    // file. Every write runs on the store's own thread, in the order queued.
    class BencodeResumeDataStorage final : public ResumeDataStorage
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(BencodeResumeDataStorage)

    public:
        // Throws RuntimeError when the folder cannot be created.
        explicit BencodeResumeDataStorage(const Path &path, QObject *parent = nullptr);
        // Carries out every write queued before it returns.
        ~BencodeResumeDataStorage() override;

        QList<TorrentID> storedTorrents() const override;
        ResumeDataReadResult load(const TorrentID &id) const override;
        void store(const TorrentID &id, const StoredTorrentParams &resumeData) const override;
        void remove(const TorrentID &id) const override;
        void saveQueue(const QList<TorrentID> &queue) const override;
        void afterQueuedWrites(std::function<void (bool allWritten)> callback) const override;
        PathList recordFiles(const TorrentID &id) const override;

    private:
        class Worker;

        void runLoadAll() override;
        void loadQueue(const Path &queueFilename);
        ResumeDataReadResult loadRecord(const TorrentID &id, QString *damage) const;
        // Metadata that does not parse is left out of the record, and damage
        // (when given) tells why: the torrent fetches it from its peers again.
        ResumeDataReadResult parseResumeData(const QByteArray &data, const QByteArray &metadata, QString *damage = nullptr) const;

        QList<TorrentID> m_registeredTorrents;
        std::unique_ptr<QThread, Utils::QuitAndDeleteThread> m_ioThread;
        Worker *m_asyncWorker = nullptr;
    };
}
