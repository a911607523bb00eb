#pragma once

#include <functional>
#include <memory>

#include <QStringList>

#include "webserver/apicontroller.h"

class Path;
class TorrentRecordCache;

namespace BitTorrent
{
    class AbstractFileStorage;
    class Torrent;
}

// The "torrents" scope. Holds no state between requests; the torrent list
// reads the records all web sessions share.
class TorrentsController final : public APIController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TorrentsController)

public:
    TorrentsController(IApplication *app, std::shared_ptr<TorrentRecordCache> records, QObject *parent = nullptr);

private slots:
    void infoAction();
    void resumeAction();
    void pauseAction();
    void recheckAction();
    void reannounceAction();
    void renameAction();
    void setCategoryAction();
    void createCategoryAction();
    void editCategoryAction();
    void removeCategoriesAction();
    void categoriesAction();
    void addTagsAction();
    void removeTagsAction();
    void createTagsAction();
    void deleteTagsAction();
    void tagsAction();
    void addAction();
    void deleteAction();
    void setUploadLimitAction();
    void setDownloadLimitAction();
    void setShareLimitsAction();
    void increasePrioAction();
    void decreasePrioAction();
    void topPrioAction();
    void bottomPrioAction();
    void setLocationAction();
    void setSavePathAction();
    void setDownloadPathAction();
    void setAutoManagementAction();
    void setSuperSeedingAction();
    void setForceStartAction();
    void toggleSequentialDownloadAction();
    void toggleFirstLastPiecePrioAction();
    void exportAction();

private:
    // The list as split at "|"; exactly "all" names every torrent. Pieces
    // that name no torrent are skipped; an exception from func ends the walk.
    static void forEachListedTorrent(const QStringList &idList
        , const std::function<void (BitTorrent::Torrent *torrent)> &func);

private slots:
    void propertiesAction();
    void trackersAction();
    void webseedsAction();
    void pieceStatesAction();
    void pieceHashesAction();
    void uploadLimitAction();
    void downloadLimitAction();
    void filesAction();
    void filePrioAction();
    void renameFileAction();
    void renameFolderAction();
    void addTrackersAction();
    void editTrackerAction();
    void removeTrackersAction();
    void addPeersAction();

private:
    // The torrent named by the "hash" parameter; NotFound when there is none.
    static BitTorrent::Torrent *requireTorrent(const QString &idText);
    void setLimitsResult(int (BitTorrent::Torrent::*limit)() const);
    // The storage's checks refuse what would leave the torrent's folder.
    void renameInTorrent(void (BitTorrent::AbstractFileStorage::*rename)(const Path &, const Path &));

    std::shared_ptr<TorrentRecordCache> m_records;
};
