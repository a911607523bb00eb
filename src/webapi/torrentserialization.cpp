#include "torrentserialization.h"

#include <QDateTime>

#include "foundation/global.h"
#include "torrent/torrent.h"

const QString KEY_TORRENT_ID = u"hash"_qs;
const QString KEY_TORRENT_INFOHASHV1 = u"infohash_v1"_qs;
const QString KEY_TORRENT_INFOHASHV2 = u"infohash_v2"_qs;
const QString KEY_TORRENT_NAME = u"name"_qs;
const QString KEY_TORRENT_MAGNET_URI = u"magnet_uri"_qs;
const QString KEY_TORRENT_SIZE = u"size"_qs;
const QString KEY_TORRENT_PROGRESS = u"progress"_qs;
const QString KEY_TORRENT_DLSPEED = u"dlspeed"_qs;
const QString KEY_TORRENT_UPSPEED = u"upspeed"_qs;
const QString KEY_TORRENT_QUEUE_POSITION = u"priority"_qs;
const QString KEY_TORRENT_SEEDS = u"num_seeds"_qs;
const QString KEY_TORRENT_NUM_COMPLETE = u"num_complete"_qs;
const QString KEY_TORRENT_LEECHS = u"num_leechs"_qs;
const QString KEY_TORRENT_NUM_INCOMPLETE = u"num_incomplete"_qs;
const QString KEY_TORRENT_STATE = u"state"_qs;
const QString KEY_TORRENT_ETA = u"eta"_qs;
const QString KEY_TORRENT_SEQUENTIAL_DOWNLOAD = u"seq_dl"_qs;
const QString KEY_TORRENT_FIRST_LAST_PIECE_PRIO = u"f_l_piece_prio"_qs;
const QString KEY_TORRENT_CATEGORY = u"category"_qs;
const QString KEY_TORRENT_TAGS = u"tags"_qs;
const QString KEY_TORRENT_SUPER_SEEDING = u"super_seeding"_qs;
const QString KEY_TORRENT_FORCE_START = u"force_start"_qs;
const QString KEY_TORRENT_SAVE_PATH = u"save_path"_qs;
const QString KEY_TORRENT_DOWNLOAD_PATH = u"download_path"_qs;
const QString KEY_TORRENT_CONTENT_PATH = u"content_path"_qs;
const QString KEY_TORRENT_ADDED_ON = u"added_on"_qs;
const QString KEY_TORRENT_COMPLETION_ON = u"completion_on"_qs;
const QString KEY_TORRENT_TRACKER = u"tracker"_qs;
const QString KEY_TORRENT_TRACKERS_COUNT = u"trackers_count"_qs;
const QString KEY_TORRENT_DL_LIMIT = u"dl_limit"_qs;
const QString KEY_TORRENT_UP_LIMIT = u"up_limit"_qs;
const QString KEY_TORRENT_AMOUNT_DOWNLOADED = u"downloaded"_qs;
const QString KEY_TORRENT_AMOUNT_UPLOADED = u"uploaded"_qs;
const QString KEY_TORRENT_AMOUNT_DOWNLOADED_SESSION = u"downloaded_session"_qs;
const QString KEY_TORRENT_AMOUNT_UPLOADED_SESSION = u"uploaded_session"_qs;
const QString KEY_TORRENT_AMOUNT_LEFT = u"amount_left"_qs;
const QString KEY_TORRENT_AMOUNT_COMPLETED = u"completed"_qs;
const QString KEY_TORRENT_MAX_RATIO = u"max_ratio"_qs;
const QString KEY_TORRENT_MAX_SEEDING_TIME = u"max_seeding_time"_qs;
const QString KEY_TORRENT_RATIO = u"ratio"_qs;
const QString KEY_TORRENT_RATIO_LIMIT = u"ratio_limit"_qs;
const QString KEY_TORRENT_SEEDING_TIME_LIMIT = u"seeding_time_limit"_qs;
const QString KEY_TORRENT_LAST_SEEN_COMPLETE_TIME = u"seen_complete"_qs;
const QString KEY_TORRENT_AUTO_TORRENT_MANAGEMENT = u"auto_tmm"_qs;
const QString KEY_TORRENT_TIME_ACTIVE = u"time_active"_qs;
const QString KEY_TORRENT_SEEDING_TIME = u"seeding_time"_qs;
const QString KEY_TORRENT_LAST_ACTIVITY_TIME = u"last_activity"_qs;
const QString KEY_TORRENT_AVAILABILITY = u"availability"_qs;
const QString KEY_TORRENT_TOTAL_SIZE = u"total_size"_qs;

namespace
{
    QString stateName(const BitTorrent::TorrentState state)
    {
        switch (state)
        {
        case BitTorrent::forcedDL: return u"forcedDL"_qs;
        case BitTorrent::downloading: return u"downloading"_qs;
        case BitTorrent::forcedMetaDL: return u"forcedMetaDL"_qs;
        case BitTorrent::metaDL: return u"metaDL"_qs;
        case BitTorrent::stalledDL: return u"stalledDL"_qs;
        case BitTorrent::forcedUP: return u"forcedUP"_qs;
        case BitTorrent::uploading: return u"uploading"_qs;
        case BitTorrent::stalledUP: return u"stalledUP"_qs;
        case BitTorrent::checkingResumeData: return u"checkingResumeData"_qs;
        case BitTorrent::queuedDL: return u"queuedDL"_qs;
        case BitTorrent::queuedUP: return u"queuedUP"_qs;
        case BitTorrent::checkingUP: return u"checkingUP"_qs;
        case BitTorrent::checkingDL: return u"checkingDL"_qs;
        case BitTorrent::pausedDL: return u"pausedDL"_qs;
        case BitTorrent::pausedUP: return u"pausedUP"_qs;
        case BitTorrent::moving: return u"moving"_qs;
        case BitTorrent::missingFiles: return u"missingFiles"_qs;
        case BitTorrent::error: return u"error"_qs;
        default: return u"unknown"_qs;
        }
    }

    // A time that never happened is -1 in every time zone; the front-end
    // shows negative times as empty.
    qlonglong secsSinceEpoch(const QDateTime &time)
    {
        return time.isValid() ? static_cast<qlonglong>(time.toMSecsSinceEpoch() / 1000) : -1;
    }

    QString joinedTags(const BitTorrent::TagSet &tags)
    {
        QString text;
        for (const QString &tag : tags)
        {
            if (!text.isEmpty())
                text += u", "_qs;
            text += tag;
        }
        return text;
    }
}

QVariantMap torrentToVariantMap(const BitTorrent::Torrent &torrent)
{
    const int queuePosition = torrent.queuePosition();
    const qlonglong timeSinceActivity = torrent.timeSinceActivity();
    const qlonglong lastActivity = (timeSinceActivity < 0)
        ? secsSinceEpoch(torrent.addedTime())
        : (QDateTime::currentSecsSinceEpoch() - timeSinceActivity);

    return {
        {KEY_TORRENT_ID, torrent.id().toString()},
        {KEY_TORRENT_INFOHASHV1, torrent.infoHash().v1().toString()},
        {KEY_TORRENT_INFOHASHV2, torrent.infoHash().v2().toString()},
        {KEY_TORRENT_NAME, torrent.name()},
        {KEY_TORRENT_MAGNET_URI, torrent.createMagnetURI()},
        {KEY_TORRENT_SIZE, static_cast<qlonglong>(torrent.wantedSize())},
        {KEY_TORRENT_PROGRESS, static_cast<qreal>(torrent.progress())},
        {KEY_TORRENT_DLSPEED, torrent.downloadPayloadRate()},
        {KEY_TORRENT_UPSPEED, torrent.uploadPayloadRate()},
        {KEY_TORRENT_QUEUE_POSITION, ((queuePosition < 0) ? 0 : (queuePosition + 1))},
        {KEY_TORRENT_SEEDS, torrent.seedsCount()},
        {KEY_TORRENT_NUM_COMPLETE, torrent.totalSeedsCount()},
        {KEY_TORRENT_LEECHS, torrent.leechsCount()},
        {KEY_TORRENT_NUM_INCOMPLETE, torrent.totalLeechersCount()},
        {KEY_TORRENT_STATE, stateName(torrent.state())},
        {KEY_TORRENT_ETA, static_cast<qlonglong>(torrent.eta())},
        {KEY_TORRENT_SEQUENTIAL_DOWNLOAD, torrent.isSequentialDownload()},
        {KEY_TORRENT_FIRST_LAST_PIECE_PRIO, torrent.hasFirstLastPiecePriority()},
        {KEY_TORRENT_CATEGORY, torrent.category()},
        {KEY_TORRENT_TAGS, joinedTags(torrent.tags())},
        {KEY_TORRENT_SUPER_SEEDING, torrent.superSeeding()},
        {KEY_TORRENT_FORCE_START, torrent.isForced()},
        {KEY_TORRENT_SAVE_PATH, torrent.savePath().toString()},
        {KEY_TORRENT_DOWNLOAD_PATH, torrent.downloadPath().toString()},
        {KEY_TORRENT_CONTENT_PATH, torrent.contentPath().toString()},
        {KEY_TORRENT_ADDED_ON, secsSinceEpoch(torrent.addedTime())},
        {KEY_TORRENT_COMPLETION_ON, secsSinceEpoch(torrent.completedTime())},
        {KEY_TORRENT_TRACKER, torrent.currentTracker()},
        {KEY_TORRENT_TRACKERS_COUNT, static_cast<qlonglong>(torrent.trackers().size())},
        {KEY_TORRENT_DL_LIMIT, torrent.downloadLimit()},
        {KEY_TORRENT_UP_LIMIT, torrent.uploadLimit()},
        {KEY_TORRENT_AMOUNT_DOWNLOADED, static_cast<qlonglong>(torrent.totalDownload())},
        {KEY_TORRENT_AMOUNT_UPLOADED, static_cast<qlonglong>(torrent.totalUpload())},
        {KEY_TORRENT_AMOUNT_DOWNLOADED_SESSION, static_cast<qlonglong>(torrent.totalPayloadDownload())},
        {KEY_TORRENT_AMOUNT_UPLOADED_SESSION, static_cast<qlonglong>(torrent.totalPayloadUpload())},
        {KEY_TORRENT_AMOUNT_LEFT, static_cast<qlonglong>(torrent.remainingSize())},
        {KEY_TORRENT_AMOUNT_COMPLETED, static_cast<qlonglong>(torrent.completedSize())},
        {KEY_TORRENT_MAX_RATIO, static_cast<qreal>(torrent.maxRatio())},
        {KEY_TORRENT_MAX_SEEDING_TIME, torrent.maxSeedingTime()},
        {KEY_TORRENT_RATIO, static_cast<qreal>(torrent.shareRatio())},
        {KEY_TORRENT_RATIO_LIMIT, static_cast<qreal>(torrent.ratioLimit())},
        {KEY_TORRENT_SEEDING_TIME_LIMIT, torrent.seedingTimeLimit()},
        {KEY_TORRENT_LAST_SEEN_COMPLETE_TIME, secsSinceEpoch(torrent.lastSeenComplete())},
        {KEY_TORRENT_AUTO_TORRENT_MANAGEMENT, torrent.isAutoTMMEnabled()},
        {KEY_TORRENT_TIME_ACTIVE, static_cast<qlonglong>(torrent.activeTime())},
        {KEY_TORRENT_SEEDING_TIME, static_cast<qlonglong>(torrent.finishedTime())},
        {KEY_TORRENT_LAST_ACTIVITY_TIME, lastActivity},
        {KEY_TORRENT_AVAILABILITY, static_cast<qreal>(torrent.distributedCopies())},
        {KEY_TORRENT_TOTAL_SIZE, static_cast<qlonglong>(torrent.totalSize())}
    };
}
