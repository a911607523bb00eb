/*
 * Defines the abstract view of one torrent that the rest of the program works through, while
 * TorrentImpl supplies the behaviour over an engine handle. The getters return values rather than
 * references, so what a caller holds is a copy that does not follow later changes. Changes go
 * through the setters and commands instead. The few non-virtual methods are put together from the
 * pure virtual ones, and so work the same for every implementation.
 */
#pragma once

#include <QBitArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "foundation/expected.h"
#include "foundation/path.h"
#include "abstractfilestorage.h"
#include "infohash.h"
#include "peeraddress.h"
#include "peerinfo.h"
#include "tagset.h"
#include "torrentcontentlayout.h"
#include "torrentenums.h"
#include "torrentid.h"
#include "torrentinfo.h"
#include "torrentoperatingmode.h"
#include "trackerentry.h"

namespace BitTorrent
{
    // The enumerator names are the texts the web API reports.
    enum TorrentState
    {
        // TorrentImpl holds this value until its constructor first calls updateState().
        unknown = -1,
        forcedDL = 0,
        downloading = 1,
        forcedMetaDL = 2,
        metaDL = 3,
        stalledDL = 4,
        forcedUP = 5,
        uploading = 6,
        stalledUP = 7,
        checkingResumeData = 8,
        queuedDL = 9,
        queuedUP = 10,
        checkingUP = 11,
        checkingDL = 12,
        pausedDL = 13,
        pausedUP = 14,
        moving = 15,
        missingFiles = 16,
        error = 17
    };

    // What every component outside the torrent object sees of one torrent.
    // The session owns the objects; pointers stay valid until it announces
    // the torrent's removal.
    class Torrent : public AbstractFileStorage
    {
        // Gives the class a meta-object for Q_ENUM without making it a QObject. TorrentImpl
        // derives from both QObject and this class, and a second QObject base would make that
        // impossible.
        Q_GADGET

    public:
        enum class StopCondition
        {
            None = 0,
            MetadataReceived = 1,
            FilesChecked = 2
        };
        // Makes the enumerator names known to the meta-object system, so a condition can be turned
        // into text and back; renaming an enumerator changes that text.
        Q_ENUM(StopCondition)

        static constexpr qreal UseGlobalRatio = -2;
        // The negative limits are markers, not amounts: -2 defers to the global setting and -1
        // means no limit. Code has to sort them out before comparing, since a share ratio of 0.5
        // is already above both.
        static constexpr qreal NoRatioLimit = -1;
        static constexpr qreal MaxRatioLimit = 9999;
        // The seeding time uses the same two markers as the ratio, but as whole numbers.
        static constexpr int UseGlobalSeedingTime = -2;
        static constexpr int NoSeedingTimeLimit = -1;
        // Equals 365 * 24 * 60, the minutes of a 365-day year.
        static constexpr int MaxSeedingMinutes = 525600;

        // The override shows that the base destructor is virtual, so deleting a torrent through
        // this type runs the implementation's destructor too.
        ~Torrent() override = default;

        // id() is computed from this hash, so both change together.
        virtual InfoHash infoHash() const = 0;
        virtual QString name() const = 0;
        virtual QDateTime creationDate() const = 0;
        virtual QString creator() const = 0;
        virtual QString comment() const = 0;
        virtual bool isPrivate() const = 0;
        virtual qlonglong totalSize() const = 0;
        // remainingSize() subtracts completedSize() from this value, so both have to count the
        // same set of files.
        virtual qlonglong wantedSize() const = 0;
        virtual qlonglong completedSize() const = 0;
        virtual qlonglong pieceLength() const = 0;
        virtual qlonglong wastedSize() const = 0;
        virtual QString currentTracker() const = 0;

        virtual bool isAutoTMMEnabled() const = 0;
        virtual void setAutoTMMEnabled(bool enabled) = 0;
        virtual Path savePath() const = 0;
        virtual void setSavePath(const Path &savePath) = 0;
        virtual Path downloadPath() const = 0;
        virtual void setDownloadPath(const Path &downloadPath) = 0;
        // File paths are relative to this folder; TorrentImpl joins the two to reach a folder on
        // disk.
        virtual Path currentStorageFolder() const = 0;
        virtual Path rootPath() const = 0;
        virtual Path contentPath() const = 0;
        virtual QString category() const = 0;
        virtual bool isInCategory(const QString &category) const = 0;
        virtual bool setCategory(const QString &category) = 0;

        // Changing the returned set leaves the torrent as it was; addTag(), removeTag() and
        // removeAllTags() are the way to change its tags.
        virtual TagSet tags() const = 0;
        virtual bool hasTag(const QString &tag) const = 0;
        virtual bool addTag(const QString &tag) = 0;
        virtual bool removeTag(const QString &tag) = 0;
        virtual void removeAllTags() = 0;

        virtual int piecesCount() const = 0;
        virtual int piecesHave() const = 0;
        virtual qreal progress() const = 0;
        virtual QDateTime addedTime() const = 0;
        virtual qreal ratioLimit() const = 0;
        virtual int seedingTimeLimit() const = 0;

        // File indexes are the program's own and differ from the engine's, which also count
        // padding files. An engine index has to be translated before it is used here.
        virtual Path currentFilePath(int index) const = 0;
        virtual PathList filePaths() const = 0;
        // Holds one entry per file in the order of the program's file indexes, the same shape that
        // prioritizeFiles() takes.
        virtual QList<DownloadPriority> filePriorities() const = 0;

        virtual TorrentInfo info() const = 0;
        virtual bool isFinished() const = 0;
        // isResumed() is the exact opposite of this, so an implementation defines the paused state
        // in one place.
        virtual bool isPaused() const = 0;
        virtual bool isQueued() const = 0;
        virtual bool isForced() const = 0;
        virtual bool isChecking() const = 0;
        virtual bool isDownloading() const = 0;
        virtual bool isMoving() const = 0;
        virtual bool isUploading() const = 0;
        virtual bool isCompleted() const = 0;
        virtual bool isActive() const = 0;
        virtual bool isInactive() const = 0;
        virtual bool isErrored() const = 0;
        // toggleSequentialDownload() reads this and passes the opposite to the setter, so it has
        // to report the value last set for a second toggle to undo the first.
        virtual bool isSequentialDownload() const = 0;
        virtual bool hasFirstLastPiecePriority() const = 0;
        virtual TorrentState state() const = 0;
        // A torrent added from a magnet link has no file list or pieces until its metadata
        // arrives, so code that works on files or pieces checks this first.
        virtual bool hasMetadata() const = 0;
        virtual bool hasMissingFiles() const = 0;
        virtual bool hasError() const = 0;
        virtual int queuePosition() const = 0;
        virtual QList<TrackerEntry> trackers() const = 0;
        virtual QList<QUrl> urlSeeds() const = 0;
        virtual QString error() const = 0;
        virtual qlonglong totalDownload() const = 0;
        virtual qlonglong totalUpload() const = 0;
        virtual qlonglong activeTime() const = 0;
        virtual qlonglong finishedTime() const = 0;
        // TorrentImpl::MaxETA, 8640000 seconds or 100 * 86400, stands for no estimate, so a
        // display should not show it as a real time.
        virtual qlonglong eta() const = 0;
        virtual QList<qreal> filesProgress() const = 0;
        virtual int seedsCount() const = 0;
        virtual int peersCount() const = 0;
        virtual int leechsCount() const = 0;
        virtual int totalSeedsCount() const = 0;
        virtual int totalPeersCount() const = 0;
        virtual int totalLeechersCount() const = 0;
        virtual QDateTime lastSeenComplete() const = 0;
        virtual QDateTime completedTime() const = 0;
        virtual qlonglong timeSinceUpload() const = 0;
        virtual qlonglong timeSinceDownload() const = 0;
        virtual qlonglong timeSinceActivity() const = 0;
        virtual int downloadLimit() const = 0;
        virtual int uploadLimit() const = 0;
        virtual bool superSeeding() const = 0;
        virtual bool isDHTDisabled() const = 0;
        virtual bool isPEXDisabled() const = 0;
        virtual bool isLSDDisabled() const = 0;
        // The records are copies made for this call; a list that is kept goes stale as peers come
        // and go.
        virtual QList<PeerInfo> peers() const = 0;
        virtual QBitArray pieces() const = 0;
        virtual QBitArray downloadingPieces() const = 0;
        virtual QList<int> pieceAvailability() const = 0;
        virtual qreal distributedCopies() const = 0;
        virtual qreal maxRatio() const = 0;
        virtual int maxSeedingTime() const = 0;
        virtual qreal shareRatio() const = 0;
        virtual int uploadPayloadRate() const = 0;
        virtual int downloadPayloadRate() const = 0;
        virtual qlonglong totalPayloadUpload() const = 0;
        virtual qlonglong totalPayloadDownload() const = 0;
        virtual int connectionsCount() const = 0;
        virtual int connectionsLimit() const = 0;
        virtual qlonglong nextAnnounce() const = 0;
        virtual QList<qreal> fileAvailability() const = 0;

        virtual void setName(const QString &name) = 0;
        virtual void setSequentialDownload(bool enable) = 0;
        virtual void setFirstLastPiecePriority(bool enabled) = 0;
        virtual void pause() = 0;
        // Default arguments follow the static type of the call, not the object, so an override has
        // to repeat AutoManaged. Otherwise the same call would act differently through a Torrent
        // pointer and a TorrentImpl pointer.
        virtual void resume(TorrentOperatingMode mode = TorrentOperatingMode::AutoManaged) = 0;
        // The default of -1 lies outside the range of list positions, so it cannot be mistaken for
        // a tracker's index; overrides have to repeat it as well.
        virtual void forceReannounce(int index = -1) = 0;
        virtual void forceDHTAnnounce() = 0;
        virtual void forceRecheck() = 0;
        // A list whose length is not the number of files changes nothing.
        virtual nonstd::expected<void, QString> prioritizeFiles(const QList<DownloadPriority> &priorities) = 0;
        virtual void setRatioLimit(qreal limit) = 0;
        virtual void setSeedingTimeLimit(int limit) = 0;
        virtual void setUploadLimit(int limit) = 0;
        virtual void setDownloadLimit(int limit) = 0;
        virtual void setSuperSeeding(bool enable) = 0;
        virtual void setDHTDisabled(bool disable) = 0;
        virtual void setPEXDisabled(bool disable) = 0;
        virtual void setLSDDisabled(bool disable) = 0;
        virtual void flushCache() const = 0;
        virtual void addTrackers(const QList<TrackerEntry> &trackers) = 0;
        virtual void removeTrackers(const QStringList &trackers) = 0;
        virtual void replaceTrackers(const QList<TrackerEntry> &trackers) = 0;
        virtual void addUrlSeeds(const QList<QUrl> &urlSeeds) = 0;
        virtual void removeUrlSeeds(const QList<QUrl> &urlSeeds) = 0;
        virtual bool connectPeer(const PeerAddress &peerAddress) = 0;
        virtual void clearPeers() = 0;
        virtual bool setMetadata(const TorrentInfo &torrentInfo) = 0;

        virtual StopCondition stopCondition() const = 0;
        virtual void setStopCondition(StopCondition stopCondition) = 0;

        virtual QString createMagnetURI() const = 0;
        // The result holds either the bytes or an error text, so the caller has to test which one
        // it got before reading the value.
        virtual nonstd::expected<QByteArray, QString> exportToBuffer() const = 0;
        // Success carries no value here; only a failure has something to read, its error text.
        virtual nonstd::expected<void, QString> exportToFile(const Path &path) const = 0;

        // Built anew on each call. A v2 hash takes precedence over a v1 hash, so a torrent that
        // starts with v1 alone and later gains a v2 hash changes its id, and containers keyed by
        // the old id no longer find it.
        TorrentID id() const;
        bool isResumed() const;
        qlonglong remainingSize() const;

        // Reads the current value and then sets the opposite, in two separate virtual calls.
        void toggleSequentialDownload();
        void toggleFirstLastPiecePriority();
    };
}

// Lets the pointer travel in a QVariant. Only the pointer is copied, so the rule on how long it
// stays valid holds there too.
Q_DECLARE_METATYPE(BitTorrent::Torrent *)
