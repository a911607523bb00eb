/*
 * Answers two polling requests, one for the session as a whole and one for the peers of a torrent,
 * with the full state or with what changed since the answer the client last confirmed. Each action
 * builds a snapshot of variants, and buildSyncResponse chooses between the two by response id,
 * comparing through diffMap, diffHash and diffList. The torrents bypass that snapshot:
 * m_sentTorrents holds them as last sent, by serial, and m_acceptedTorrents holds the confirmed
 * state where it may differ. Free disk space is read on a pool thread, so an answer carries the
 * latest value known.
 */
#include "synccontroller.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QStringList>
#include <QThreadPool>

#include "foundation/global.h"
#include "foundation/preferences.h"
#include "foundation/text.h"
#include "netservices/geoipmanager.h"
#include "session/cachestatus.h"
#include "session/session.h"
#include "session/sessionstatus.h"
#include "torrent/torrent.h"
#include "webserver/apierror.h"
#include "freediskspacechecker.h"
#include "torrentrecordcache.h"
#include "torrentserialization.h"

namespace
{
    // Response ids run from 1 to this value and then start again at 1. 0 is not given out, so it
    // can stand for "nothing accepted yet".
    const int MAX_RESPONSE_ID = 1000000;

    // The client sends this id back to name the last answer it has taken in; the next difference
    // is made against that answer.
    const QString KEY_RESPONSE_ID = u"rid"_qs;
    const QString KEY_FULL_UPDATE = u"full_update"_qs;
    // Appended to the key of a list or keyed collection: items gone from "tags" are listed under
    // "tags_removed".
    const QString KEY_SUFFIX_REMOVED = u"_removed"_qs;

    const QString KEY_TORRENTS = u"torrents"_qs;
    const QString KEY_CATEGORIES = u"categories"_qs;
    const QString KEY_TAGS = u"tags"_qs;
    const QString KEY_TRACKERS = u"trackers"_qs;
    const QString KEY_SERVER_STATE = u"server_state"_qs;

    // CategoryOptions::toJSON writes the path as "save_path", while the answer carries it as
    // "savePath"; categoryRecord renames it.
    const QString KEY_CATEGORY_NAME = u"name"_qs;
    const QString KEY_CATEGORY_SAVE_PATH = u"savePath"_qs;
    const QString KEY_CATEGORY_OPTIONS_SAVE_PATH = u"save_path"_qs;

    const QString KEY_TRANSFER_DLSPEED = u"dl_info_speed"_qs;
    const QString KEY_TRANSFER_DLDATA = u"dl_info_data"_qs;
    const QString KEY_TRANSFER_UPSPEED = u"up_info_speed"_qs;
    const QString KEY_TRANSFER_UPDATA = u"up_info_data"_qs;
    const QString KEY_TRANSFER_DLRATELIMIT = u"dl_rate_limit"_qs;
    const QString KEY_TRANSFER_UPRATELIMIT = u"up_rate_limit"_qs;
    const QString KEY_TRANSFER_ALLTIME_DL = u"alltime_dl"_qs;
    const QString KEY_TRANSFER_ALLTIME_UL = u"alltime_ul"_qs;
    const QString KEY_TRANSFER_TOTAL_WASTE_SESSION = u"total_wasted_session"_qs;
    const QString KEY_TRANSFER_GLOBAL_RATIO = u"global_ratio"_qs;
    const QString KEY_TRANSFER_TOTAL_PEER_CONNECTIONS = u"total_peer_connections"_qs;
    const QString KEY_TRANSFER_READ_CACHE_HITS = u"read_cache_hits"_qs;
    const QString KEY_TRANSFER_TOTAL_BUFFERS_SIZE = u"total_buffers_size"_qs;
    const QString KEY_TRANSFER_WRITE_CACHE_OVERLOAD = u"write_cache_overload"_qs;
    const QString KEY_TRANSFER_READ_CACHE_OVERLOAD = u"read_cache_overload"_qs;
    const QString KEY_TRANSFER_QUEUED_IO_JOBS = u"queued_io_jobs"_qs;
    const QString KEY_TRANSFER_AVERAGE_TIME_QUEUE = u"average_time_queue"_qs;
    const QString KEY_TRANSFER_TOTAL_QUEUED_SIZE = u"total_queued_size"_qs;
    const QString KEY_TRANSFER_DHT_NODES = u"dht_nodes"_qs;
    const QString KEY_TRANSFER_CONNECTION_STATUS = u"connection_status"_qs;
    const QString KEY_TRANSFER_FREESPACEONDISK = u"free_space_on_disk"_qs;
    const QString KEY_TRANSFER_QUEUEING = u"queueing"_qs;
    const QString KEY_TRANSFER_USE_ALT_SPEED_LIMITS = u"use_alt_speed_limits"_qs;
    const QString KEY_TRANSFER_REFRESH_INTERVAL = u"refresh_interval"_qs;

    // Decides how diffMap compares a member: a Scalar is sent whole when it differs, a Record
    // member by member, a List as added and removed items, a KeyedCollection by key with its
    // removed keys listed apart. A member of kind Other is left out of a partial answer when it
    // changes.
    enum class ValueKind
    {
        Scalar,
        Record,
        List,
        KeyedCollection,
        Other
    };

    // The type chosen when a snapshot is built decides how it is compared. A QVariantMap is a
    // Record, whose lost members are sent as null, while a QVariantHash is a KeyedCollection,
    // whose lost keys go under "_removed". A type not listed, such as QStringList or an invalid
    // variant, is Other, so a new member must use a listed type to have its changes sent.
    ValueKind kindOf(const QVariant &value)
    {
        switch (value.userType())
        {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QString:
        case QMetaType::QDateTime:
        case QMetaType::Nullptr:
            return ValueKind::Scalar;
        case QMetaType::QVariantMap:
            return ValueKind::Record;
        case QMetaType::QVariantList:
            return ValueKind::List;
        case QMetaType::QVariantHash:
            return ValueKind::KeyedCollection;
        default:
            return ValueKind::Other;
        }
    }

    // Bool is not among these types, so isEqual takes true and 1 as different values.
    bool isNumeric(const int typeId)
    {
        switch (typeId)
        {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    }

    bool isFloatingPoint(const int typeId)
    {
        return (typeId == QMetaType::Double) || (typeId == QMetaType::Float);
    }

    // Same type: by value. Two numeric types: numerically (an int32 5 equals
    // an int64 5). Anything else, including "5" against 5, differs; Qt 5's
    // QVariant would convert and call those equal.
    bool isEqual(const QVariant &left, const QVariant &right)
    {
        // Two invalid variants count as equal. An invalid one against any other type differs,
        // which is how a member missing from the previous snapshot comes to be sent.
        const int leftType = left.userType();
        const int rightType = right.userType();
        if (leftType == rightType)
            return (leftType == QMetaType::UnknownType) || (left == right);
        if (!isNumeric(leftType) || !isNumeric(rightType))
            return false;
        // With one floating-point side both are compared as doubles, so an int 5 equals 5.0.
        if (isFloatingPoint(leftType) || isFloatingPoint(rightType))
            return left.toDouble() == right.toDouble();
        if ((leftType == QMetaType::ULongLong) || (rightType == QMetaType::ULongLong))
        {
            // The sign is checked before the cast: -1 turned into a qulonglong would equal the
            // largest unsigned value. Both sides cannot be ULongLong here, as equal types have
            // returned above.
            const QVariant &other = (leftType == QMetaType::ULongLong) ? right : left;
            const QVariant &unsignedValue = (leftType == QMetaType::ULongLong) ? left : right;
            return (other.toLongLong() >= 0)
                && (static_cast<qulonglong>(other.toLongLong()) == unsignedValue.toULongLong());
        }
        return left.toLongLong() == right.toLongLong();
    }

    // what came or changed under the key, what went under key + "_removed"
    void putChanges(QVariantMap &syncData, const QString &key, const QVariant &changed, const bool isChanged
        , const QVariantList &removed)
    {
        if (isChanged)
            syncData[key] = changed;
        if (!removed.isEmpty())
            syncData[key + KEY_SUFFIX_REMOVED] = removed;
    }

    // The ratios go out as text with a precision of 2, so a move too small to alter the text is
    // not a change to isEqual and is not sent.
    QString formatRatio(const double value)
    {
        return Utils::Text::formatDecimal(value, 2);
    }

    // Built as a QVariantMap so that diffMap treats it as a Record and sends just the members that
    // moved. The casts to qlonglong give the counters a type that kindOf knows as a Scalar.
    QVariantMap serverState()
    {
        const auto *session = BitTorrent::Session::instance();
        const BitTorrent::SessionStatus &sessionStatus = session->status();
        const BitTorrent::CacheStatus &cacheStatus = session->cacheStatus();

        QVariantMap map;
        map[KEY_TRANSFER_DLSPEED] = static_cast<qlonglong>(sessionStatus.payloadDownloadRate);
        map[KEY_TRANSFER_DLDATA] = static_cast<qlonglong>(sessionStatus.totalPayloadDownload);
        map[KEY_TRANSFER_UPSPEED] = static_cast<qlonglong>(sessionStatus.payloadUploadRate);
        map[KEY_TRANSFER_UPDATA] = static_cast<qlonglong>(sessionStatus.totalPayloadUpload);
        map[KEY_TRANSFER_DLRATELIMIT] = session->downloadSpeedLimit();
        map[KEY_TRANSFER_UPRATELIMIT] = session->uploadSpeedLimit();

        const qint64 atd = sessionStatus.allTimeDownload;
        const qint64 atu = sessionStatus.allTimeUpload;
        map[KEY_TRANSFER_ALLTIME_DL] = static_cast<qlonglong>(atd);
        map[KEY_TRANSFER_ALLTIME_UL] = static_cast<qlonglong>(atu);
        map[KEY_TRANSFER_TOTAL_WASTE_SESSION] = static_cast<qlonglong>(sessionStatus.totalWasted);
        // Both totals must be above zero, which also keeps the division from a zero divisor: 1500
        // uploaded against 1000 downloaded is a ratio of 1.5, and with either total at 0 the
        // answer is "-".
        map[KEY_TRANSFER_GLOBAL_RATIO] = ((atd > 0) && (atu > 0))
            ? formatRatio(static_cast<double>(atu) / static_cast<double>(atd))
            : u"-"_qs;
        map[KEY_TRANSFER_TOTAL_PEER_CONNECTIONS] = static_cast<qlonglong>(sessionStatus.peersCount);

        const qreal readRatio = cacheStatus.readRatio;
        map[KEY_TRANSFER_READ_CACHE_HITS] = (readRatio > 0) ? formatRatio(100 * readRatio) : u"0"_qs;
        // Each used buffer counts as 16 KiB, so 10 buffers are reported as 163840 bytes.
        map[KEY_TRANSFER_TOTAL_BUFFERS_SIZE] = static_cast<qlonglong>(cacheStatus.totalUsedBuffers * 16 * 1024);

        const qint64 peers = sessionStatus.peersCount;
        // Waiting disk requests as a percentage of the peers: 5 waiting with 20 peers is 25, and
        // 30 waiting is 150, so the figure can pass 100. With nothing waiting, or no peers to
        // divide by, it is "0".
        const auto overload = [peers](const qint64 waiting)
        {
            return ((waiting > 0) && (peers > 0))
                ? formatRatio((100. * static_cast<double>(waiting)) / static_cast<double>(peers))
                : u"0"_qs;
        };
        map[KEY_TRANSFER_WRITE_CACHE_OVERLOAD] = overload(sessionStatus.diskWriteQueue);
        map[KEY_TRANSFER_READ_CACHE_OVERLOAD] = overload(sessionStatus.diskReadQueue);
        map[KEY_TRANSFER_QUEUED_IO_JOBS] = static_cast<qlonglong>(cacheStatus.jobQueueLength);
        map[KEY_TRANSFER_AVERAGE_TIME_QUEUE] = static_cast<qlonglong>(cacheStatus.averageJobTime);
        map[KEY_TRANSFER_TOTAL_QUEUED_SIZE] = static_cast<qlonglong>(cacheStatus.queuedBytes);
        map[KEY_TRANSFER_DHT_NODES] = static_cast<qlonglong>(sessionStatus.dhtNodes);

        // "firewalled" means that the session listens but has no incoming connections; a session
        // that does not listen is "disconnected" whatever its peers.
        QString connectionStatus = u"disconnected"_qs;
        if (session->isListening())
            connectionStatus = sessionStatus.hasIncomingConnections ? u"connected"_qs : u"firewalled"_qs;
        map[KEY_TRANSFER_CONNECTION_STATUS] = connectionStatus;

        return map;
    }

    // A value as the document of a map holding it writes it.
    QByteArray jsonOf(const QVariant &value)
    {
        // A JSON document has an object or an array at its top, so a bare value is wrapped in a
        // one-member object and cut out again.
        const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap({{u"k"_qs, value}}))
            .toJson(QJsonDocument::Compact);
        const int prefix = 5;  // {"k":
        // For the value 5 the text is {"k":5}, 7 characters long: from position 5, 7 - 5 - 1 = 1
        // character is taken, which leaves "5" without the closing brace.
        return text.mid(prefix, text.size() - prefix - 1);
    }

    // A value as jsonOf writes it; string lists and keyed collections, which
    // may hold every torrent's id, without a document of their own.
    void writeJsonValue(QByteArray &out, const QVariant &value)
    {
        switch (value.userType())
        {
        case QMetaType::QStringList:
            {
                out += '[';
                bool first = true;
                for (const QString &item : value.toStringList())
                {
                    if (!first)
                        out += ',';
                    first = false;
                    writeJsonString(out, item);
                }
                out += ']';
            }
            break;
        case QMetaType::QVariantHash:
            {
                const QVariantHash hash = value.toHash();
                QStringList keys = hash.keys();
                // A hash has no fixed order, while a QJsonObject writes its keys sorted. Sorting
                // here keeps the text the same as that of a document.
                std::sort(keys.begin(), keys.end());
                out += '{';
                bool first = true;
                for (const QString &key : std::as_const(keys))
                {
                    if (!first)
                        out += ',';
                    first = false;
                    writeJsonString(out, key);
                    out += ':';
                    writeJsonValue(out, hash.value(key));
                }
                out += '}';
            }
            break;
        default:
            out += jsonOf(value);
        }
    }

    // Turns the options into a Record for the answer. The name is repeated inside, although it is
    // also the key in the collection of categories.
    QVariantMap categoryRecord(const QString &name, const CategoryOptions &options)
    {
        QJsonObject object = options.toJSON();
        // take removes the old key as it reads it, so the path is not sent under both names.
        object[KEY_CATEGORY_SAVE_PATH] = object.take(KEY_CATEGORY_OPTIONS_SAVE_PATH);
        object[KEY_CATEGORY_NAME] = name;
        return object.toVariantMap();
    }
}

// The subscription is made through m_records because the parameter has been moved from by then.
// This needs m_records to be declared before m_subscription, as members are initialized in the
// order of their declaration.
SyncController::SyncController(IApplication *app, std::shared_ptr<TorrentRecordCache> records, QObject *parent)
    : APIController(app, parent)
    , m_records(std::move(records))
    , m_subscription(m_records->subscribe())
{
    invokeChecker();
    // Until the first check reports, the age of the free space value is counted from here; each
    // later report restarts the timer.
    m_freeDiskSpaceElapsedTimer.start();
}

SyncController::~SyncController()
{
    // The cache is shared and may outlive this controller, so the subscription is given back while
    // m_records still holds it.
    m_records->unsubscribe(m_subscription);
}

// Makes the answer for one request and moves both snapshots on. lastData is what was sent last,
// lastAcceptedData what the client is known to have; both carry their response id, while data
// comes without one. The caller must keep the same pair of snapshots between requests of one kind,
// since the next difference is made against them.
QVariantMap SyncController::buildSyncResponse(const int acceptedResponseId, const QVariantMap &data
    , QVariantMap &lastAcceptedData, QVariantMap &lastData)
{
    QVariantMap syncData;
    bool isFullUpdate = true;
    int lastResponseId = 0;
    // An id of 0 or less asks for a full answer and restarts the numbering, as lastResponseId
    // stays 0 and the answer gets id 1.
    if (acceptedResponseId > 0)
    {
        lastResponseId = lastData.value(KEY_RESPONSE_ID).toInt();
        // The client confirms the last answer, so that snapshot becomes the base. This has to come
        // before lastData is overwritten below.
        if (lastResponseId == acceptedResponseId)
            lastAcceptedData = lastData;

        // Also covers an answer that got lost. Say 4 was accepted and 5 did not arrive: the client
        // asks with 4 again, lastData has id 5, lastAcceptedData still has 4, and the new
        // difference, sent as 6, contains what 5 had brought. An id that matches neither snapshot
        // gets a full answer.
        const int lastAcceptedResponseId = lastAcceptedData.value(KEY_RESPONSE_ID).toInt();
        if (lastAcceptedResponseId == acceptedResponseId)
        {
            diffMap(lastAcceptedData, data, syncData);
            isFullUpdate = false;
        }
    }

    if (isFullUpdate)
    {
        // The old base is dropped, so a later request with its id gets a full answer too. A
        // partial answer is possible again once the client confirms this one.
        lastAcceptedData.clear();
        syncData = data;
        syncData[KEY_FULL_UPDATE] = true;
    }

    // After 7 comes 8, and after 1000000 comes 1000000 % 1000000 + 1 = 1.
    const int responseId = (lastResponseId % MAX_RESPONSE_ID) + 1;
    lastData = data;
    lastData[KEY_RESPONSE_ID] = responseId;
    // Set after diffMap, which clears syncData when it starts.
    syncData[KEY_RESPONSE_ID] = responseId;
    return syncData;
}

// Fills syncData with the difference from prevData to data, cleared first; an empty result means
// that there is nothing to send. Records are handled by recursion, so their differences are nested
// the same way as the data.
void SyncController::diffMap(const QVariantMap &prevData, const QVariantMap &data, QVariantMap &syncData)
{
    syncData.clear();
    for (auto i = data.cbegin(); i != data.cend(); ++i)
    {
        const QString &key = i.key();
        const QVariant &value = i.value();
        // A key missing from prevData gives an invalid variant, which turns into an empty map,
        // list or hash below. A new member is thus compared with nothing and comes out whole,
        // though a new but empty record, list or collection leaves no trace.
        const QVariant prevValue = prevData.value(key);
        switch (kindOf(value))
        {
        case ValueKind::Scalar:
            if (!isEqual(value, prevValue))
                syncData[key] = value;
            break;
        case ValueKind::Record:
            {
                QVariantMap map;
                diffMap(prevValue.toMap(), value.toMap(), map);
                if (!map.isEmpty())
                    syncData[key] = map;
            }
            break;
        case ValueKind::List:
            {
                QVariantList added;
                QVariantList removed;
                diffList(prevValue.toList(), value.toList(), added, removed);
                putChanges(syncData, key, added, !added.isEmpty(), removed);
            }
            break;
        case ValueKind::KeyedCollection:
            {
                const QVariantHash prevHash = prevValue.toHash();
                const QVariantHash hash = value.toHash();
                // the same shared collection: nothing in it changed
                if (hash.isSharedWith(prevHash) && !hash.isEmpty())
                    break;
                QVariantMap changed;
                QVariantList removed;
                diffHash(prevHash, hash, changed, removed);
                putChanges(syncData, key, changed, !changed.isEmpty(), removed);
            }
            break;
        case ValueKind::Other:
            break;
        }
    }

    // A member that is gone is sent as null, so that clients drop it.
    for (auto i = prevData.cbegin(); i != prevData.cend(); ++i)
    {
        // The stored snapshots carry a response id and the fresh data does not, so its absence
        // from data is no removal.
        if ((i.key() != KEY_RESPONSE_ID) && !data.contains(i.key()))
            syncData[i.key()] = QVariant::fromValue(nullptr);
    }
}

// Compares by key, taking records and string lists as values. A new key goes whole, a changed
// record as its changed members, and a key that is gone is listed in removedItems. Unlike diffMap
// it writes no null for a lost key.
void SyncController::diffHash(QVariantHash prevData, const QVariantHash &data
    , QVariantMap &syncData, QVariantList &removedItems)
{
    syncData.clear();
    removedItems.clear();

    if (prevData.isEmpty())
    {
        for (auto i = data.cbegin(); i != data.cend(); ++i)
            syncData[i.key()] = i.value();
        return;
    }

    // looked up, never erased from: a copy of the previous table per call
    // would cost more than the rest of an idle update
    qsizetype matched = 0;
    for (auto i = data.cbegin(); i != data.cend(); ++i)
    {
        const QString &key = i.key();
        const QVariant &value = i.value();
        const bool isRecord = (value.userType() == QMetaType::QVariantMap);
        if (!isRecord && (value.userType() != QMetaType::QStringList))
            continue;

        const auto prevIter = prevData.constFind(key);
        if (prevIter == prevData.cend())
        {
            syncData[key] = value;
            continue;
        }
        // Counts the previous keys that are still there with a usable type. If all 10 of 10 are
        // matched, nothing can have been removed and the second pass is left out.
        ++matched;

        if (isRecord)
        {
            const QVariantMap prevRecord = prevIter->toMap();
            const QVariantMap record = value.toMap();
            QVariantMap map;
            // a reused record is unchanged
            if (!record.isSharedWith(prevRecord))
                diffMap(prevRecord, record, map);
            if (!map.isEmpty())
                syncData[key] = map;
        }
        else
        {
            // a changed list goes whole, not as its difference
            QVariantList added;
            QVariantList removed;
            diffList(prevIter->toList(), value.toList(), added, removed);
            if (!added.isEmpty() || !removed.isEmpty())
                syncData[key] = value;
        }
    }

    if (matched == prevData.size())
        return;
    for (auto i = prevData.cbegin(); i != prevData.cend(); ++i)
    {
        // A key still present but now holding a value of another type was skipped above, so it is
        // reported as removed as well.
        const auto current = data.constFind(i.key());
        const bool isSkipped = (current != data.cend()) && (current->userType() != QMetaType::QVariantMap)
            && (current->userType() != QMetaType::QStringList);
        if ((current == data.cend()) || isSkipped)
            removedItems << i.key();
    }
}

// Compares the lists as bags of values: order does not matter, but counts do. From [a, b] to [b,
// a] nothing changes, while from [a] to [a, a] one a is added. prevData is taken by value because
// the matches are erased from it.
void SyncController::diffList(QVariantList prevData, const QVariantList &data
    , QVariantList &addedItems, QVariantList &removedItems)
{
    addedItems.clear();
    removedItems.clear();

    if (prevData.isEmpty())
    {
        addedItems = data;
        return;
    }

    for (const QVariant &item : data)
    {
        const auto match = std::find_if(prevData.begin(), prevData.end()
            , [&item](const QVariant &prevItem) { return isEqual(item, prevItem); });
        // Each previous item can match just once, and what is left at the end is what was removed.
        // The search is linear for every item, so the cost grows with the product of both lengths.
        if (match != prevData.end())
            prevData.erase(match);
        else
            addedItems.append(item);
    }
    removedItems = prevData;
}

// Applies from the next call of freeDiskSpace; the running timer is not restarted.
void SyncController::setFreeSpaceMaxAgeForTesting(const qint64 msecs)
{
    m_freeSpaceMaxAge = msecs;
}

void SyncController::maindataAction()
{
    const auto *session = BitTorrent::Session::instance();
    m_records->prepare();
    // what was marked since the last answer, taken before anything is built
    const TorrentRecordCache::Changes changes = m_records->takeChanges(m_subscription);

    // A hash and not a map, so that a deleted category is listed under "categories_removed" and
    // not sent as a null member.
    QVariantHash categories;
    for (const QString &name : session->categories())
        categories[name] = categoryRecord(name, session->categoryOptions(name));

    // A QVariantList, as diffMap would class a QStringList as Other and not send its changes.
    QVariantList tags;
    for (const QString &tag : session->tags())
        tags.append(tag);

    QVariantMap state = serverState();
    state[KEY_TRANSFER_FREESPACEONDISK] = static_cast<qlonglong>(freeDiskSpace());
    state[KEY_TRANSFER_QUEUEING] = session->isQueueingSystemEnabled();
    state[KEY_TRANSFER_USE_ALT_SPEED_LIMITS] = session->isAlternativeGlobalSpeedLimitEnabled();
    state[KEY_TRANSFER_REFRESH_INTERVAL] = session->refreshInterval();

    // The torrents are kept apart from this snapshot, per torrent, and
    // follow the same full or partial answer.
    QVariantMap data;
    data[KEY_CATEGORIES] = categories;
    data[KEY_TAGS] = tags;
    data[KEY_TRACKERS] = m_records->trackers();
    data[KEY_SERVER_STATE] = state;

    // A missing or unreadable id becomes 0 and so leads to a full answer.
    const int acceptedResponseId = Utils::Text::intFromText(params().value(KEY_RESPONSE_ID)).value_or(0);
    // Worked out before buildSyncResponse, which puts the new response id into
    // m_lastMaindataResponse.
    const bool acceptsLastSent = (acceptedResponseId > 0)
        && (m_lastMaindataResponse.value(KEY_RESPONSE_ID).toInt() == acceptedResponseId);
    QVariantMap syncData = buildSyncResponse(acceptedResponseId, data
        , m_lastAcceptedMaindataResponse, m_lastMaindataResponse);
    // the last sent snapshot became the accepted one
    if (acceptsLastSent)
        m_acceptedTorrents.clear();

    // A full answer writes every torrent and refreshes m_sentTorrents on the way, so the changes
    // taken above are not needed. The confirmed states are dropped together with the old base.
    if (syncData.contains(KEY_FULL_UPDATE))
    {
        m_acceptedTorrents.clear();
        setResult(JsonText {fullUpdateJson(syncData)});
        return;
    }

    QSet<quint32> changed = changes.serials;
    if (changes.all)
    {
        // Without a list of what changed, every current torrent is compared. The sent ones are
        // added because a torrent that is gone is found just there.
        for (TorrentRecordCache::Entry *entry : m_records->entriesById())
            changed.insert(entry->serial);
        for (auto i = m_sentTorrents.cbegin(); i != m_sentTorrents.cend(); ++i)
            changed.insert(i.key());
    }
    // the answer is against the accepted snapshot, which may hold older ones
    for (auto i = m_acceptedTorrents.cbegin(); i != m_acceptedTorrents.cend(); ++i)
        changed.insert(i.key());
    addTorrentChanges(changed, syncData);
    setResult(QJsonObject::fromVariantMap(syncData));
}

// The changes of the torrents that may have changed since the accepted
// snapshot, the others being as they were; the sent snapshot follows.
void SyncController::addTorrentChanges(const QSet<quint32> &changed, QVariantMap &syncData)
{
    QVariantMap torrents;
    QVariantList removed;
    for (const quint32 serial : changed)
    {
        // A serial that has not been sent gives an empty SentTorrent with a null record, which
        // stands for "not there" in all three states compared here.
        const SentTorrent lastSent = m_sentTorrents.value(serial);
        const auto acceptedIter = m_acceptedTorrents.constFind(serial);
        // m_acceptedTorrents holds the serials whose state was replaced since the accepted answer.
        // For any other serial, what was sent last is also what the client accepted.
        const SentTorrent accepted = (acceptedIter != m_acceptedTorrents.cend()) ? *acceptedIter : lastSent;

        // Stays empty when the cache no longer has the serial, and the torrent is then treated as
        // gone.
        SentTorrent fresh;
        if (TorrentRecordCache::Entry *entry = m_records->find(serial))
        {
            fresh.record = m_records->record(*entry);
            fresh.lastActivity = fresh.record->lastActivity;
            // small moves of the last activity are noise, not a change to send
            if (lastSent.record && (lastSent.record->id == fresh.record->id)
                && (std::llabs(lastSent.lastActivity - fresh.lastActivity) < 15))
            {
                // The comparison is with the value sent, not the last one seen, so small moves add
                // up. With 1000 sent, 1010 is held back as 1000, and a later 1020 goes out since
                // it is 20 away.
                fresh.lastActivity = lastSent.lastActivity;
            }
        }

        // A serial whose record now has another id is sent as two changes: the old id as removed
        // and the new one as a whole torrent.
        const bool isSameTorrent = accepted.record && fresh.record && (accepted.record->id == fresh.record->id);
        if (accepted.record && !isSameTorrent)
            removed.append(accepted.record->id);
        if (fresh.record)
        {
            if (!isSameTorrent)
            {
                torrents[fresh.record->id] = torrentRecordToVariantMap(*fresh.record, false, fresh.lastActivity);
            }
            else if ((accepted.record != fresh.record) || (accepted.lastActivity != fresh.lastActivity))
            {
                QVariantMap fields;
                diffTorrentRecords(*accepted.record, accepted.lastActivity, *fresh.record, fresh.lastActivity, fields);
                if (!fields.isEmpty())
                    torrents[fresh.record->id] = fields;
            }
        }

        // Nothing new against the last sent state, so both tables stay. The answer may still have
        // gained an entry above, when the client has not confirmed that last state.
        if ((lastSent.record == fresh.record) && (lastSent.lastActivity == fresh.lastActivity))
            continue;
        // The first change since the accepted answer saves the old state before m_sentTorrents is
        // overwritten. A later change must not replace it: if the client accepted A and then B and
        // C were sent unconfirmed, the difference still has to start from A. An empty state is
        // saved too, so that a torrent new since then is sent whole again.
        if (acceptedIter == m_acceptedTorrents.cend())
            m_acceptedTorrents.insert(serial, lastSent);
        if (fresh.record)
            m_sentTorrents.insert(serial, fresh);
        else
            m_sentTorrents.remove(serial);
    }

    if (!torrents.isEmpty())
        syncData[KEY_TORRENTS] = torrents;
    if (!removed.isEmpty())
        syncData[KEY_TORRENTS + KEY_SUFFIX_REMOVED] = removed;
}

// The same text as the document of the whole snapshot, written straight
// into one buffer, each torrent from its record.
QByteArray SyncController::fullUpdateJson(const QVariantMap &syncData)
{
    QByteArray text;
    text += '{';
    bool torrentsWritten = false;
    const auto writeTorrents = [this, &text, &torrentsWritten]()
    {
        if (text.size() > 1)
            text += ',';
        writeJsonString(text, KEY_TORRENTS);
        text += ':';
        writeFullTorrents(text);
        torrentsWritten = true;
    };
    for (auto i = syncData.cbegin(); i != syncData.cend(); ++i)
    {
        // The map runs in key order, and the torrents are slotted in before the first greater key:
        // "torrents" comes ahead of "trackers". If no key is greater, they are written after the
        // loop.
        if (!torrentsWritten && (KEY_TORRENTS < i.key()))
            writeTorrents();
        if (text.size() > 1)
            text += ',';
        writeJsonString(text, i.key());
        text += ':';
        writeJsonValue(text, i.value());
    }
    if (!torrentsWritten)
        writeTorrents();
    text += '}';
    m_records->keepListBuffer(text);
    return text;
}

// Writes the torrents as one JSON object and makes m_sentTorrents match exactly what was written.
// The order is that of entriesById.
void SyncController::writeFullTorrents(QByteArray &text)
{
    const QList<TorrentRecordCache::Entry *> &entries = m_records->entriesById();
    m_records->reserveFor(text, entries.size());

    // the snapshot is updated in place: a new table of every torrent would
    // cost as much again as the writing
    text += '{';
    bool first = true;
    for (qsizetype i = 0; i < entries.size(); ++i)
    {
        TorrentRecordCache::prefetchAhead(entries, i);
        TorrentRecordCache::Entry *entry = entries.at(i);
        const TorrentRecordCache::RecordPtr &record = m_records->record(*entry);
        // Creates an empty state for a new serial; its null record keeps the test below from
        // comparing times.
        SentTorrent &sent = m_sentTorrents[entry->serial];
        qint64 lastActivity = record->lastActivity;
        if (sent.record && (sent.record->id == record->id) && (std::llabs(sent.lastActivity - lastActivity) < 15))
            lastActivity = sent.lastActivity;

        // a JSON object orders its keys
        if (!first)
            text += ',';
        first = false;
        writeJsonString(text, record->id);
        text += ':';
        // When the last activity is held back at the value sent before, the text has to be written
        // with that value and not with the record's own.
        if (lastActivity == record->lastActivity)
            m_records->writeJson(*entry, text, false);
        else
            writeTorrentJson(text, *record, false, lastActivity);

        if (sent.record != record)
            sent.record = record;
        sent.lastActivity = lastActivity;
    }
    text += '}';

    // torrents gone since the last snapshot leave it
    if (m_sentTorrents.size() != entries.size())
    {
        // The loop gave every current entry a place in the table, so a different size means that
        // older serials are left over. The set is built just in that case.
        QSet<quint32> present;
        present.reserve(entries.size());
        for (const TorrentRecordCache::Entry *entry : entries)
            present.insert(entry->serial);
        for (auto i = m_sentTorrents.begin(); i != m_sentTorrents.end();)
            i = present.contains(i.key()) ? std::next(i) : m_sentTorrents.erase(i);
    }
}

// Returns at once with the last value reported, even when it is too old; the new check started
// here shows in a later answer.
qint64 SyncController::freeDiskSpace()
{
    if (m_freeDiskSpaceElapsedTimer.hasExpired(m_freeSpaceMaxAge))
        invokeChecker();
    return m_freeDiskSpace;
}

void SyncController::invokeChecker()
{
    // One check at a time, so frequent polls during a slow check do not fill the thread pool.
    if (m_isFreeDiskSpaceCheckerRunning)
        return;

    // the path is read here: the session belongs to the main thread
    auto *checker = new FreeDiskSpaceChecker(BitTorrent::Session::instance()->defaultSavePath());
    // With this as the context the lambda runs in the controller's thread, so the members need no
    // lock, and it is dropped if the controller is destroyed first.
    connect(checker, &FreeDiskSpaceChecker::checked, this, [this](const qint64 freeSpaceSize)
    {
        m_freeDiskSpace = freeSpaceSize;
        m_isFreeDiskSpaceCheckerRunning = false;
        m_freeDiskSpaceElapsedTimer.start();
    });
    // The checker is its own receiver here, so it is deleted after its report even when the
    // controller is gone.
    connect(checker, &FreeDiskSpaceChecker::checked, checker, &QObject::deleteLater);
    // Set before the start and cleared by the report; from then on freeDiskSpace can start another
    // check.
    m_isFreeDiskSpaceCheckerRunning = true;
    QThreadPool::globalInstance()->start([checker] { checker->check(); });
}

namespace
{
    const QString KEY_PEERS = u"peers"_qs;
    const QString KEY_SHOW_FLAGS = u"show_flags"_qs;

    const QString KEY_PEER_IP = u"ip"_qs;
    const QString KEY_PEER_PORT = u"port"_qs;
    const QString KEY_PEER_CLIENT = u"client"_qs;
    const QString KEY_PEER_ID_CLIENT = u"peer_id_client"_qs;
    const QString KEY_PEER_PROGRESS = u"progress"_qs;
    const QString KEY_PEER_DOWN_SPEED = u"dl_speed"_qs;
    const QString KEY_PEER_UP_SPEED = u"up_speed"_qs;
    const QString KEY_PEER_TOT_DOWN = u"downloaded"_qs;
    const QString KEY_PEER_TOT_UP = u"uploaded"_qs;
    const QString KEY_PEER_CONNECTION_TYPE = u"connection"_qs;
    const QString KEY_PEER_FLAGS = u"flags"_qs;
    const QString KEY_PEER_FLAGS_DESCRIPTION = u"flags_desc"_qs;
    const QString KEY_PEER_RELEVANCE = u"relevance"_qs;
    const QString KEY_PEER_COUNTRY_CODE = u"country_code"_qs;
    const QString KEY_PEER_COUNTRY = u"country"_qs;
    const QString KEY_PEER_FILES = u"files"_qs;
}

// Builds a snapshot of the torrent's peers and answers through buildSyncResponse with a pair of
// snapshots of its own, so its response ids are separate from those of maindataAction. The pair is
// kept per controller, not per torrent: after a change of hash, a partial answer is still the
// difference from the peers the client last accepted.
void SyncController::torrentPeersAction()
{
    const BitTorrent::TorrentID id = BitTorrent::TorrentID::fromString(params().value(u"hash"_qs));
    const BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->findTorrent(id);
    if (!torrent)
        throw APIError(APIErrorKind::NotFound);

    const bool resolveCountries = Preferences::instance()->resolvePeerCountries();
    const bool hasMetadata = torrent->hasMetadata();
    const BitTorrent::TorrentInfo info = hasMetadata ? torrent->info() : BitTorrent::TorrentInfo();

    QVariantHash peers;
    for (const BitTorrent::PeerInfo &peer : torrent->peers())
    {
        const PeerAddress address = peer.address();
        if (address.ip.isNull())
            continue;

        // The port is cast to int, a type that kindOf takes as a Scalar.
        QVariantMap record {
            {KEY_PEER_IP, address.ip.toString()},
            {KEY_PEER_PORT, static_cast<int>(address.port)},
            {KEY_PEER_CLIENT, peer.client()},
            {KEY_PEER_ID_CLIENT, peer.peerIdClient()},
            {KEY_PEER_PROGRESS, peer.progress()},
            {KEY_PEER_DOWN_SPEED, peer.payloadDownSpeed()},
            {KEY_PEER_UP_SPEED, peer.payloadUpSpeed()},
            {KEY_PEER_TOT_DOWN, peer.totalDownload()},
            {KEY_PEER_TOT_UP, peer.totalUpload()},
            {KEY_PEER_CONNECTION_TYPE, peer.connectionType()},
            {KEY_PEER_FLAGS, peer.flags()},
            {KEY_PEER_FLAGS_DESCRIPTION, peer.flagsDescription()},
            {KEY_PEER_RELEVANCE, peer.relevance()}
        };

        // Without country lookup both members are left out. If it is switched off between two
        // polls, diffMap sends them as null for the peers that remain.
        if (resolveCountries)
        {
            const QString country = peer.country();
            record[KEY_PEER_COUNTRY_CODE] = country.toLower();
            record[KEY_PEER_COUNTRY] = Net::GeoIPManager::countryName(country);
        }

        if (hasMetadata)
        {
            // the torrent's own paths: renames and the content layout change them
            QStringList files;
            for (const int index : info.fileIndexesOfPiece(peer.downloadingPieceIndex()))
                files.append(torrent->filePath(index).toString());
            // Joined into one string so that diffMap sees a Scalar; a QStringList inside a record
            // would be Other and its changes would not be sent.
            record[KEY_PEER_FILES] = files.join(u'\n');
        }

        // Keyed by the text of the address, so peers are matched between polls by it, and one that
        // has left is listed under "peers_removed". Should two peers give the same text, the later
        // one replaces the earlier.
        peers[address.toString()] = record;
    }

    QVariantMap data;
    data[KEY_PEERS] = peers;
    data[KEY_SHOW_FLAGS] = resolveCountries;

    const int acceptedResponseId = Utils::Text::intFromText(params().value(KEY_RESPONSE_ID)).value_or(0);
    setResult(QJsonObject::fromVariantMap(
        buildSyncResponse(acceptedResponseId, data, m_lastAcceptedPeersResponse, m_lastPeersResponse)));
}
