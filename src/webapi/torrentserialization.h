#pragma once

#include <QString>
#include <QVariantMap>

namespace BitTorrent
{
    class Torrent;
}

// The names of the 49 fields of a torrent's web API record.
extern const QString KEY_TORRENT_ID;
extern const QString KEY_TORRENT_INFOHASHV1;
extern const QString KEY_TORRENT_INFOHASHV2;
extern const QString KEY_TORRENT_NAME;
extern const QString KEY_TORRENT_MAGNET_URI;
extern const QString KEY_TORRENT_SIZE;
extern const QString KEY_TORRENT_PROGRESS;
extern const QString KEY_TORRENT_DLSPEED;
extern const QString KEY_TORRENT_UPSPEED;
extern const QString KEY_TORRENT_QUEUE_POSITION;
extern const QString KEY_TORRENT_SEEDS;
extern const QString KEY_TORRENT_NUM_COMPLETE;
extern const QString KEY_TORRENT_LEECHS;
extern const QString KEY_TORRENT_NUM_INCOMPLETE;
extern const QString KEY_TORRENT_STATE;
extern const QString KEY_TORRENT_ETA;
extern const QString KEY_TORRENT_SEQUENTIAL_DOWNLOAD;
extern const QString KEY_TORRENT_FIRST_LAST_PIECE_PRIO;
extern const QString KEY_TORRENT_CATEGORY;
extern const QString KEY_TORRENT_TAGS;
extern const QString KEY_TORRENT_SUPER_SEEDING;
extern const QString KEY_TORRENT_FORCE_START;
extern const QString KEY_TORRENT_SAVE_PATH;
extern const QString KEY_TORRENT_DOWNLOAD_PATH;
extern const QString KEY_TORRENT_CONTENT_PATH;
extern const QString KEY_TORRENT_ADDED_ON;
extern const QString KEY_TORRENT_COMPLETION_ON;
extern const QString KEY_TORRENT_TRACKER;
extern const QString KEY_TORRENT_TRACKERS_COUNT;
extern const QString KEY_TORRENT_DL_LIMIT;
extern const QString KEY_TORRENT_UP_LIMIT;
extern const QString KEY_TORRENT_AMOUNT_DOWNLOADED;
extern const QString KEY_TORRENT_AMOUNT_UPLOADED;
extern const QString KEY_TORRENT_AMOUNT_DOWNLOADED_SESSION;
extern const QString KEY_TORRENT_AMOUNT_UPLOADED_SESSION;
extern const QString KEY_TORRENT_AMOUNT_LEFT;
extern const QString KEY_TORRENT_AMOUNT_COMPLETED;
extern const QString KEY_TORRENT_MAX_RATIO;
extern const QString KEY_TORRENT_MAX_SEEDING_TIME;
extern const QString KEY_TORRENT_RATIO;
extern const QString KEY_TORRENT_RATIO_LIMIT;
extern const QString KEY_TORRENT_SEEDING_TIME_LIMIT;
extern const QString KEY_TORRENT_LAST_SEEN_COMPLETE_TIME;
extern const QString KEY_TORRENT_AUTO_TORRENT_MANAGEMENT;
extern const QString KEY_TORRENT_TIME_ACTIVE;
extern const QString KEY_TORRENT_SEEDING_TIME;
extern const QString KEY_TORRENT_LAST_ACTIVITY_TIME;
extern const QString KEY_TORRENT_AVAILABILITY;
extern const QString KEY_TORRENT_TOTAL_SIZE;

// Strings, int (32 bits), qlonglong (64 bits), qreal and bool only, each
// field always of the same type, so that records compare without conversion.
QVariantMap torrentToVariantMap(const BitTorrent::Torrent &torrent);
