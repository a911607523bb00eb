#pragma once

#include <atomic>
#include <functional>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/fwd.hpp>

#include <QList>
#include <QMetaEnum>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include "foundation/expected.h"
#include "foundation/path.h"
#include "torrent/storedtorrentparams.h"
#include "torrent/torrentid.h"

class QThread;

namespace BitTorrent
{
    using ResumeDataReadResult = nonstd::expected<StoredTorrentParams, QString>;

    struct ResumeDataEntry
    {
        TorrentID torrentID;
        ResumeDataReadResult result;
        // The record's name when the store could read it, also from a
        // record that did not load.
        QString name = {};
        // Why a record that loaded lost a part of itself; empty when whole.
        QString damage = {};
    };

    // The store of every torrent's state between runs. Writes are queued to
    // the implementation's worker thread and return at once; the start-up
    // load runs on a thread of its own and hands its entries over under a
    // mutex.
    class ResumeDataStorage : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(ResumeDataStorage)

    public:
        // Limits for every bdecode of stored data.
        static constexpr int BDECODE_DEPTH_LIMIT = 100;
        static constexpr int BDECODE_TOKEN_LIMIT = 10000000;

        explicit ResumeDataStorage(const Path &path, QObject *parent = nullptr);

        Path path() const;

        virtual QList<TorrentID> storedTorrents() const = 0;
        virtual ResumeDataReadResult load(const TorrentID &id) const = 0;
        virtual void store(const TorrentID &id, const StoredTorrentParams &resumeData) const = 0;
        virtual void remove(const TorrentID &id) const = 0;
        virtual void saveQueue(const QList<TorrentID> &queue) const = 0;
        // Forgets the stored queue positions (queueing was switched off).
        virtual void clearStoredQueue() const;
        // The files that hold the record of id, for keeping a copy of a
        // record that could not be read; the store's own file by default.
        virtual PathList recordFiles(const TorrentID &id) const;

        // Called once, on the main thread.
        void loadAll();
        QList<ResumeDataEntry> takeResumeDataEntries();
        // The loader stopped on an error: what it delivered is not everything.
        bool hasLoadFailed() const;

        // Queues callback behind every write queued so far; it runs on the
        // worker thread, told whether every write of this store succeeded.
        virtual void afterQueuedWrites(std::function<void (bool allWritten)> callback) const = 0;
        // Reads a record as written; only from a callback of afterQueuedWrites.
        virtual ResumeDataReadResult readBack(const TorrentID &id) const { return load(id); }

    signals:
        void loadStarted(const QList<BitTorrent::TorrentID> &torrents);
        // Emitted on the loading thread when an entry arrives while none was
        // waiting, so the main thread can take them without polling.
        void resumeDataEntriesAvailable();
        void loadFinished();

    protected:
        // Runs on the loading thread: emits loadStarted, appends one entry per
        // stored torrent, emits loadFinished. Must stop early (still emitting
        // loadFinished) once isLoadingAborted() is true.
        virtual void runLoadAll() = 0;

        void appendResumeDataEntry(const TorrentID &torrentID, const ResumeDataReadResult &result
            , const QString &name = {}, const QString &damage = {});
        bool isLoadingAborted() const;
        // Implementations call it first in their destructor: the loading
        // thread uses their members.
        void abortLoading();

        // Conversions shared by every store.
        static Path toStoredPath(const Path &path);
        static Path fromStoredPath(const Path &path);
        // The engine parameters as they are written: flags set from the
        // record, save path in its stored form.
        static lt::add_torrent_params prepareEngineParams(const StoredTorrentParams &resumeData);
        // Moves the metadata keys out of a resume dictionary made from
        // parameters that hold metadata.
        static lt::entry takeMetadata(lt::entry &resumeDict);
        // The name in bencoded metadata, to name a record that did not load.
        static QString nameInMetadata(const QByteArray &metadata);
        // What every store does after reading the engine parameters.
        static void finishReading(StoredTorrentParams &resumeData);
        static int ratioToStored(qreal ratio);
        static qreal ratioFromStored(qint64 stored);

        template <typename T>
        static QString enumToName(const T value)
        {
            return QString::fromLatin1(QMetaEnum::fromType<T>().valueToKey(static_cast<int>(value)));
        }

        // A name that is no enumerator reads as the first one.
        template <typename T>
        static T enumFromName(const QString &name)
        {
            const QMetaEnum metaEnum = QMetaEnum::fromType<T>();
            bool ok = false;
            const int value = metaEnum.keyToValue(name.toLatin1().constData(), &ok);
            return static_cast<T>(ok ? value : metaEnum.value(0));
        }

    private:
        void runLoadingThread();

        const Path m_path;
        QList<ResumeDataEntry> m_loadedEntries;
        QMutex m_loadedEntriesMutex;
        QPointer<QThread> m_loadingThread;
        std::atomic_bool m_loadingAborted {false};
        std::atomic_bool m_loadFailed {false};
    };
}
