#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "foundation/path.h"
#include "filepathindex.h"
#include "infohash.h"
#include "torrentinfo.h"
#include "trackerentry.h"

struct StoredTorrentParams;

namespace BitTorrent
{
    class TorrentImpl;

    // What a torrent object needs of the session that owns it: the settings
    // it reads and the events it reports (the session turns them into its
    // signals). The session implementation provides it; the object must
    // also be a QObject, which becomes the torrent's parent.
    class TorrentImplSession
    {
    public:
        virtual ~TorrentImplSession() = default;

        // settings read by the torrent
        virtual Path defaultSavePath() const = 0;
        virtual Path tempPath() const = 0;
        virtual QStringList categories() const = 0;
        virtual Path categorySavePath(const QString &categoryName) const = 0;
        virtual Path categoryDownloadPath(const QString &categoryName) const = 0;
        virtual bool isSubcategoriesEnabled() const = 0;
        virtual bool useCategoryPathsInManualMode() const = 0;
        virtual bool hasTag(const QString &tag) const = 0;
        virtual bool addTag(const QString &tag) = 0;
        virtual bool isDisableAutoTMMWhenCategoryChanged() const = 0;
        virtual qreal globalMaxRatio() const = 0;
        virtual int globalMaxSeedingMinutes() const = 0;
        virtual bool isAddExtensionToIncompleteFiles() const = 0;
        virtual bool isQueueingSystemEnabled() const = 0;
        virtual bool isFilenameExcluded(const QString &fileName) const = 0;

        // resume data
        virtual void requestResumeDataSave(const TorrentImpl *torrent) = 0;
        virtual void handleTorrentResumeDataRequested(const TorrentImpl *torrent) = 0;
        virtual void handleTorrentResumeDataReady(TorrentImpl *torrent, const StoredTorrentParams &data) = 0;
        virtual void handleTorrentResumeDataFailed(const TorrentImpl *torrent) = 0;

        // metadata and storage
        virtual void rekeyTorrent(TorrentImpl *torrent, const InfoHash &previousInfoHash) = 0;
        virtual void searchForExistingFiles(const TorrentInfo &torrentInfo, const Path &savePath
                , const Path &downloadPath, const PathList &filePaths) = 0;
        // mode: 0 fail if a file exists, 1 keep existing files, 2 replace them
        virtual bool enqueueStorageMove(TorrentImpl *torrent, const Path &newPath, int mode) = 0;
        // where the files of all torrents of the session lie; each torrent
        // keeps its own entries up to date
        virtual FilePathIndex &filePathIndex() = 0;

        // events
        virtual void handleTorrentPaused(TorrentImpl *torrent) = 0;
        virtual void handleTorrentResumed(TorrentImpl *torrent) = 0;
        virtual void handleTorrentChecked(TorrentImpl *torrent) = 0;
        virtual void handleTorrentFinished(TorrentImpl *torrent) = 0;
        virtual void handleTorrentMetadataReceived(TorrentImpl *torrent) = 0;
        virtual void handleTorrentSavePathChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentSavingModeChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentUpdated(TorrentImpl *torrent) = 0;
        virtual void handleTorrentCategoryChanged(TorrentImpl *torrent, const QString &previousCategory) = 0;
        virtual void handleTorrentTagAdded(TorrentImpl *torrent, const QString &tag) = 0;
        virtual void handleTorrentTagRemoved(TorrentImpl *torrent, const QString &tag) = 0;
        virtual void onTorrentLimitsChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentTrackersAdded(TorrentImpl *torrent, const QList<TrackerEntry> &newTrackers) = 0;
        virtual void handleTorrentTrackersRemoved(TorrentImpl *torrent, const QStringList &deletedTrackers) = 0;
        virtual void handleTorrentTrackersChanged(TorrentImpl *torrent) = 0;
        virtual void handleTorrentUrlSeedsAdded(TorrentImpl *torrent, const QList<QUrl> &newUrlSeeds) = 0;
        virtual void handleTorrentUrlSeedsRemoved(TorrentImpl *torrent, const QList<QUrl> &urlSeeds) = 0;
    };
}
