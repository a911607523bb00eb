#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "torrent/torrent.h"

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

// One torrent's record, typed: numbers as numbers, texts sharing the
// torrent's own strings where it keeps them.
struct TorrentRecord
{
    QString id;
    QString infohashV1;
    QString infohashV2;
    QString name;
    QString magnetUri;
    QString category;
    QString tags;
    QString savePath;
    QString downloadPath;
    QString contentPath;
    QString tracker;
    qint64 size = 0;
    qint64 eta = 0;
    qint64 addedOn = 0;
    qint64 completionOn = 0;
    qint64 trackersCount = 0;
    qint64 downloaded = 0;
    qint64 uploaded = 0;
    qint64 downloadedSession = 0;
    qint64 uploadedSession = 0;
    qint64 amountLeft = 0;
    qint64 completed = 0;
    qint64 seenComplete = 0;
    qint64 timeActive = 0;
    qint64 seedingTime = 0;
    qint64 lastActivity = 0;
    qint64 totalSize = 0;
    double progress = 0;
    double maxRatio = 0;
    double ratio = 0;
    double ratioLimit = 0;
    double availability = 0;
    qint32 dlspeed = 0;
    qint32 upspeed = 0;
    qint32 priority = 0;
    qint32 numSeeds = 0;
    qint32 numComplete = 0;
    qint32 numLeechs = 0;
    qint32 numIncomplete = 0;
    qint32 dlLimit = 0;
    qint32 upLimit = 0;
    qint32 maxSeedingTime = 0;
    qint32 seedingTimeLimit = 0;
    BitTorrent::TorrentState state = BitTorrent::TorrentState::unknown;
    bool seqDl = false;
    bool firstLastPiecePrio = false;
    bool superSeeding = false;
    bool forceStart = false;
    bool autoTmm = false;
};

// One field of the record: its name and how to read, compare and write it.
struct TorrentField
{
    const QString *name = nullptr;
    // "name": as the JSON of a document writes the key
    QByteArray jsonKey;
    QVariant (*value)(const TorrentRecord &record) = nullptr;
    // as the variants of the two values compare
    bool (*isEqual)(const TorrentRecord &left, const TorrentRecord &right) = nullptr;
    bool (*isLess)(const TorrentRecord &left, const TorrentRecord &right) = nullptr;
    // the most writeJson writes, and the writing, which returns its end
    qsizetype (*room)(const TorrentRecord &record) = nullptr;
    char *(*writeJson)(char *out, const TorrentRecord &record) = nullptr;
};

TorrentRecord torrentRecord(const BitTorrent::Torrent &torrent);

// All 49 fields in the order of their names, "hash" among them.
const QList<TorrentField> &torrentFields();
// nullptr for a name that is no field
const TorrentField *torrentField(const QString &name);

// The record as a JSON object, byte for byte what a document of its variant
// map writes; withId: with its "hash". The last activity is given apart,
// since a web session may hold back its small moves.
void writeTorrentJson(QByteArray &out, const TorrentRecord &record, bool withId, qint64 lastActivity);
// The record's fields (without "hash") that differ, as a variant map holds them.
void diffTorrentRecords(const TorrentRecord &previous, qint64 previousLastActivity
    , const TorrentRecord &current, qint64 currentLastActivity, QVariantMap &changes);
QVariantMap torrentRecordToVariantMap(const TorrentRecord &record, bool withId, qint64 lastActivity);

// JSON text as a document writes it.
void writeJsonString(QByteArray &out, const QString &text);

// Strings, int (32 bits), qlonglong (64 bits), qreal and bool only, each
// field always of the same type, so that records compare without conversion.
QVariantMap torrentToVariantMap(const BitTorrent::Torrent &torrent);
