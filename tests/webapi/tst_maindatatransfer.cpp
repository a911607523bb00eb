// Sync main data followed through a real download: the program fetches a
// three-file torrent from a rate-limited seeding engine session, both
// announcing to opentracker on 127.0.0.1, while the test polls
// sync/maindata as the front-end does and merges every partial update.

#include <cstdlib>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <libtorrent/torrent_info.hpp>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/parentbound.h"
#include "support/portreservation.h"
#include "support/torrentfixtures.h"
#include "support/webapptestenv.h"

namespace
{
    // The program under test and the seeding script are found through macros that the build must
    // define as string literals; QStringLiteral and the literal joined on in the next line accept
    // nothing else.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString SEED_SCRIPT = QStringLiteral(FWH_TEST_SOURCE_DIR "/webapi/data/seed.py");
    // The sum of the three files written below: 1000000 + 1200000 + 1000000. It is compared with
    // the torrent's metadata before the transfer and with the finished record after it, so it must
    // change together with those sizes.
    const qint64 TOTAL_SIZE = 3200000;
    // about 40 s for the whole torrent
    const int SEED_UPLOAD_LIMIT = 80000;

    // Fields that count seconds of the clock: they may tick between the
    // last partial update and the full one that follows it.
    const QStringList CLOCK_FIELDS {u"time_active"_qs, u"seeding_time"_qs};

    // The state as the front-end keeps it: full updates replace it, partial
    // ones are merged in, a null member drops the member.
    class FrontEndTable
    {
    public:
        // A full update replaces the tables and returns early; anything else is merged in. Call it
        // with the answers in the order they were received, because a partial update only says
        // what changed since the one before it.
        void apply(const QJsonObject &response)
        {
            // Kept for both kinds of update, since the next request has to name the answer that
            // was merged last.
            m_rid = response.value(u"rid"_qs).toInt();
            if (response.value(u"full_update"_qs).toBool())
            {
                // A full update starts over, so members it does not mention are gone without being
                // listed as removed. The recorded activity moves are left alone and survive it.
                m_torrents = response.value(u"torrents"_qs).toObject();
                m_categories = response.value(u"categories"_qs).toObject();
                m_trackers = response.value(u"trackers"_qs).toObject();
                m_serverState = response.value(u"server_state"_qs).toObject();
                m_tags = response.value(u"tags"_qs).toArray().toVariantList();
                return;
            }

            // This pass has to run before the merge below, which overwrites the old last_activity
            // values it compares with.
            const QJsonObject torrents = response.value(u"torrents"_qs).toObject();
            for (auto i = torrents.constBegin(); i != torrents.constEnd(); ++i)
            {
                // A torrent not seen before yields an empty object, whose last_activity is
                // undefined, so its first appearance is not counted as a move.
                const QJsonObject previous = m_torrents.value(i.key()).toObject();
                const QJsonValue oldActivity = previous.value(u"last_activity"_qs);
                const QJsonValue newActivity = i.value().toObject().value(u"last_activity"_qs);
                // Both times must be present: an update that leaves the field out reports no move.
                // With 1000 held and 1016 arriving, 16 is recorded; a step back would be recorded
                // as a negative number.
                if (!oldActivity.isUndefined() && !newActivity.isUndefined())
                    m_activityMoves.append(newActivity.toVariant().toLongLong() - oldActivity.toVariant().toLongLong());
            }
            mergeRecords(m_torrents, torrents, response.value(u"torrents_removed"_qs).toArray());
            mergeRecords(m_categories, response.value(u"categories"_qs).toObject()
                , response.value(u"categories_removed"_qs).toArray());

            // a tracker's list comes whole
            const QJsonObject trackers = response.value(u"trackers"_qs).toObject();
            for (auto i = trackers.constBegin(); i != trackers.constEnd(); ++i)
                m_trackers[i.key()] = i.value();
            for (const QJsonValue &url : response.value(u"trackers_removed"_qs).toArray())
                m_trackers.remove(url.toString());

            // New tags are appended and removed ones taken out by value, so the order here may
            // differ from the server's. That is why differences() sorts both lists first.
            m_tags += response.value(u"tags"_qs).toArray().toVariantList();
            for (const QVariant &tag : response.value(u"tags_removed"_qs).toArray().toVariantList())
                m_tags.removeOne(tag);

            mergeFields(m_serverState, response.value(u"server_state"_qs).toObject());
        }

        // Starts at 0, so the first poll asks for a full update; afterwards it names the last
        // answer applied.
        int rid() const { return m_rid; }
        // An unknown id gives an empty object rather than a failure, so a caller polling before
        // the torrent shows up reads a progress of 0 and goes on waiting.
        QJsonObject torrent(const QString &id) const { return m_torrents.value(id).toObject(); }
        const QList<qint64> &activityMoves() const { return m_activityMoves; }

        // "where: mine against theirs" for every value that differs
        QStringList differences(const FrontEndTable &other, const bool torrentsOnly = false) const
        {
            // The name passed here becomes the head of each path, as in "torrents/<id>/progress".
            // outsideClockTick() takes these texts apart again, so their format must not change on
            // one side alone.
            QStringList found;
            compareObjects(u"torrents"_qs, m_torrents, other.m_torrents, found);
            if (torrentsOnly)
                return found;
            compareObjects(u"categories"_qs, m_categories, other.m_categories, found);
            compareObjects(u"trackers"_qs, m_trackers, other.m_trackers, found);
            compareObjects(u"server_state"_qs, m_serverState, other.m_serverState, found);
            // Both lists are turned into sorted text, because merged tags stand in the order they
            // were received and must not differ for that alone.
            QStringList tags;
            QStringList otherTags;
            for (const QVariant &tag : m_tags)
                tags << tag.toString();
            for (const QVariant &tag : other.m_tags)
                otherTags << tag.toString();
            tags.sort();
            otherTags.sort();
            if (tags != otherTags)
                found << u"tags: %1 against %2"_qs.arg(tags.join(u','), otherTags.join(u','));
            return found;
        }

    private:
        // Fields that are not mentioned keep their value. With {"a": 1, "b": 2} held, the changes
        // {"a": null, "b": 3} leave {"b": 3}. The merge goes one level deep: a value that is
        // itself an object is replaced whole.
        static void mergeFields(QJsonObject &record, const QJsonObject &changes)
        {
            for (auto i = changes.constBegin(); i != changes.constEnd(); ++i)
            {
                if (i.value().isNull())
                    record.remove(i.key());
                else
                    record[i.key()] = i.value();
            }
        }

        static void mergeRecords(QJsonObject &table, const QJsonObject &changes, const QJsonArray &removed)
        {
            for (auto i = changes.constBegin(); i != changes.constEnd(); ++i)
            {
                // toObject() returns a copy, so the record is taken out, changed and put back. A
                // key that is new to the table starts from an empty record and is created that
                // way.
                QJsonObject record = table.value(i.key()).toObject();
                mergeFields(record, i.value().toObject());
                table[i.key()] = record;
            }
            // Removals come after the changes, so a key named in both ends up removed.
            for (const QJsonValue &key : removed)
                table.remove(key.toString());
        }

        // Walks both objects in step and goes down wherever both sides hold an object, lengthening
        // the path by the key. Leaves that differ are appended to the caller's list, which is
        // never cleared here.
        static void compareObjects(const QString &where, const QJsonObject &mine, const QJsonObject &theirs, QStringList &found)
        {
            // The keys of both sides are joined, so that a member missing on either one is
            // noticed; removing duplicates keeps a shared key from being reported twice.
            QStringList keys = mine.keys() + theirs.keys();
            keys.removeDuplicates();
            for (const QString &key : std::as_const(keys))
            {
                // A missing key reads as undefined, which equals neither null nor any real value,
                // so absence counts as a difference.
                const QJsonValue left = mine.value(key);
                const QJsonValue right = theirs.value(key);
                if (left.isObject() && right.isObject())
                    compareObjects(where + u'/' + key, left.toObject(), right.toObject(), found);
                else if (left != right)
                    found << u"%1/%2: %3 against %4"_qs.arg(where, key, json(left), json(right));
            }
        }

        static QString json(const QJsonValue &value)
        {
            if (value.isUndefined())
                return u"(absent)"_qs;
            // A JSON document holds an array or an object at its top, so the value is wrapped: 42
            // is written as "[42]". outsideClockTick() unwraps it the same way.
            return QString::fromUtf8(QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact));
        }

        int m_rid = 0;
        QJsonObject m_torrents;
        QJsonObject m_categories;
        QJsonObject m_trackers;
        QJsonObject m_serverState;
        QVariantList m_tags;
        // Seconds by which last_activity changed between partial updates, gathered for all
        // torrents in order of arrival.
        QList<qint64> m_activityMoves;
    };

    bool answersOn(const quint16 port)
    {
        // The wait is short because the caller retries in a loop until the tracker has opened its
        // port; the connection closes when the socket goes out of scope.
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_qs, port);
        return socket.waitForConnected(200);
    }

    // True when a partial update carries nothing but the ticking clock fields.
    bool changesOnlyClockFields(const QJsonObject &response)
    {
        // The id is different in each answer and is skipped. A full update never counts as quiet,
        // since its "full_update" member is neither the id nor the torrents.
        for (auto i = response.constBegin(); i != response.constEnd(); ++i)
        {
            if (i.key() == u"rid")
                continue;
            if (i.key() != u"torrents")
                return false;
            const QJsonObject torrents = i.value().toObject();
            for (const QJsonValue &record : torrents)
            {
                for (const QString &field : record.toObject().keys())
                {
                    if (!CLOCK_FIELDS.contains(field))
                        return false;
                }
            }
        }
        return true;
    }

    // The differences, less clock fields that moved by one second (and the
    // last activity by less than what is reported as a move, when set).
    QStringList outsideClockTick(const QStringList &differences, const bool smoothedActivity = false)
    {
        // Reads back the texts of differences(). "torrents/ab/time_active: [41] against [42]"
        // gives the field time_active and the values 41 and 42, a move of 1, and is dropped; a
        // move of 2 would be kept.
        QStringList others;
        for (const QString &difference : differences)
        {
            // The part before the first colon is the path, and its last section the field name.
            const QString field = difference.section(u':', 0, 0).section(u'/', -1);
            const QStringList values = difference.section(u": "_qs, 1).split(u" against "_qs);
            const auto secs = [](const QString &value)
            {
                return QJsonDocument::fromJson(value.toUtf8()).array().first().toVariant().toLongLong();
            };
            // -1 marks a text that did not split into exactly two values. Both tests below ask for
            // a move of at least 0, so such a text stays in the result.
            const qint64 move = (values.size() == 2) ? std::llabs(secs(values[0]) - secs(values[1])) : -1;
            const bool isTick = CLOCK_FIELDS.contains(field) && (move >= 0) && (move <= 1);
            // The bound matches the check in the test that a reported move is at least 15 s: a gap
            // of 14 may be one that was held back, a gap of 15 should have been reported.
            const bool isSmoothed = smoothedActivity && (field == u"last_activity") && (move >= 0) && (move < 15);
            if (!isTick && !isSmoothed)
                others << difference;
        }
        return others;
    }
}

class TestMaindataTransfer final : public QObject
{
    Q_OBJECT

private slots:
    void partialUpdatesFollowADownload();
};

void TestMaindataTransfer::partialUpdatesFollowADownload()
{
    // Declared first and so destroyed last: the tracker and the seed below read their files from
    // this folder.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // opentracker runs as nobody, who must read its whitelist
    QVERIFY(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    // The reservation is held until the tracker is seen to answer on the port, and released only
    // then.
    PortReservation trackerPort;
    QVERIFY(trackerPort.isValid());
    const QString announceUrl = u"http://127.0.0.1:%1/announce"_qs.arg(trackerPort.port());

    const QString seedData = work.path() + u"/seed"_qs;
    TorrentFixtures::writeFiles(seedData, {{u"trio/a.bin"_qs, 1000000}, {u"trio/b.bin"_qs, 1200000}
        , {u"trio/sub/c.bin"_qs, 1000000}});
    // The torrent is v1 only because the id used below is the v1 hash. With 32 KiB pieces its
    // 3200000 bytes make 98 pieces, the last one shorter.
    TorrentFixtures::TorrentOptions options;
    options.flags = lt::create_torrent::v1_only;
    options.pieceSize = 32768;
    options.trackers = QStringList {announceUrl};
    const QByteArray torrentBytes = TorrentFixtures::createTorrent(seedData + u"/trio"_qs, options);
    // The finished bytes are parsed again to learn the hash and the size from what the peers will
    // really read.
    const lt::torrent_info info {lt::span<const char>(torrentBytes.constData(), torrentBytes.size()), lt::from_span};
    QCOMPARE(info.total_size(), TOTAL_SIZE);
    // The 20 raw bytes of the hash become 40 hexadecimal digits. The same text is the torrent's
    // key in sync/maindata and its line in the tracker's whitelist.
    const QString id = QString::fromLatin1(QByteArray(info.info_hashes().v1.data(), 20).toHex());
    const QString torrentFile = work.path() + u"/trio.torrent"_qs;
    QVERIFY(AppFrameTest::writeFile(torrentFile, torrentBytes));
    QVERIFY(AppFrameTest::writeFile(work.path() + u"/whitelist"_qs, id.toLatin1() + '\n'));
    QVERIFY(QFile::setPermissions(work.path() + u"/whitelist"_qs, QFile::ReadOwner | QFile::WriteOwner
        | QFile::ReadGroup | QFile::ReadOther));

    QProcess tracker;
    tracker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // started as nobody: dropping privileges itself would clear the signal
    // that ends it with this test
    ParentBound::start(tracker, u"opentracker"_qs, {u"-i"_qs, u"127.0.0.1"_qs, u"-p"_qs, QString::number(trackerPort.port())
        , u"-P"_qs, QString::number(trackerPort.port()), u"-w"_qs, work.path() + u"/whitelist"_qs}, ParentBound::asNobody());
    QVERIFY2(tracker.waitForStarted(), qPrintable(tracker.errorString()));
    // A started process has not necessarily opened its port yet, so the wait goes on until a
    // connection succeeds. The torrent names this tracker, and the seed and the program are
    // started after it.
    QTRY_VERIFY_WITH_TIMEOUT(answersOn(trackerPort.port()), 10000);
    trackerPort.release();

    QProcess seed;
    // Only the error channel is forwarded: standard output stays readable here, which the wait for
    // the seed's first line depends on.
    seed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ParentBound::start(seed, u"/usr/bin/python3"_qs, {SEED_SCRIPT, torrentFile, seedData, QString::number(SEED_UPLOAD_LIMIT)});
    QVERIFY2(seed.waitForStarted(), qPrintable(seed.errorString()));
    // The retry loop runs the event loop between its tries, which lets QProcess take in the
    // output. The program is not started until the seed has reported itself.
    QTRY_VERIFY_WITH_TIMEOUT(seed.canReadLine(), 20000);
    QVERIFY(seed.readLine().startsWith("seeding "));

    AppFrameTest::ProfileFixture daemon {PROGRAM};
    // A folder apart from the seed's data, so that no piece is found on disk and the whole torrent
    // has to come over the network.
    const QString downloads = daemon.root() + u"/downloads"_qs;
    QVERIFY(daemon.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, downloads}}));
    // Taken before the start and in whole seconds like completion_on, so the completion time
    // cannot fall before it.
    const qint64 runStart = QDateTime::currentSecsSinceEpoch();
    QProcess program;
    daemon.start(program, {torrentFile});
    QVERIFY(daemon.waitUntilWebUI(program));

    WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(daemon.webUIPort())};
    QCOMPARE(client.login().status, 200);

    FrontEndTable table;
    int fullUpdates = 0;
    int partialUpdates = 0;
    // Requests the changes since the given id, counts the answer by its kind and merges it. On an
    // error status or a body that is no JSON object it returns false and leaves table as it was,
    // so the next try repeats the same request.
    const auto poll = [&](const int rid, QJsonObject *answer = nullptr)
    {
        const WebAppTest::Reply reply = client.get(u"/api/v2/sync/maindata?rid=%1"_qs.arg(rid));
        const QJsonObject response = QJsonDocument::fromJson(reply.body).object();
        if (reply.status != 200 || response.isEmpty())
            return false;
        if (answer)
            *answer = response;
        (response.value(u"full_update"_qs).toBool() ? fullUpdates : partialUpdates) += 1;
        table.apply(response);
        return true;
    };

    // each poll sends the id of the answer before it, half a second apart
    QElapsedTimer transfer;
    transfer.start();
    // Not started yet, hence invalid, which makes the first call of isComplete() poll without
    // waiting.
    QElapsedTimer sincePoll;
    bool complete = false;
    const auto isComplete = [&]
    {
        // The retry macro evaluates this far more often than twice a second. Calls that come too
        // early return the last outcome without a request, and once complete is set no further
        // poll is sent.
        if (complete || (sincePoll.isValid() && !sincePoll.hasExpired(500)))
            return complete;
        sincePoll.start();
        if (!poll(table.rid()))
            return false;
        const QJsonObject record = table.torrent(id);
        // The speed has to drop to 0 as well, so that the checks below start from a transfer that
        // has ended and not just reached its last piece.
        complete = (record.value(u"progress"_qs).toDouble() == 1) && (record.value(u"dlspeed"_qs).toInt() == 0);
        return complete;
    };
    // The time limit is six times the 40 s expected; on a timeout the message shows the torrent's
    // record as it was last merged.
    QTRY_VERIFY2_WITH_TIMEOUT(isComplete()
        , QJsonDocument(table.torrent(id)).toJson(QJsonDocument::Compact).constData(), 240000);
    const qint64 runEnd = QDateTime::currentSecsSinceEpoch();
    // Only the first poll, sent with id 0, may be answered in full. Another full answer would have
    // replaced the table and hidden faults in the merged updates.
    QCOMPARE(fullUpdates, 1);
    // Half of the expected 40 s. A faster transfer would leave too little time for last_activity
    // to move by 15 s.
    QVERIFY2(transfer.elapsed() > 20000, "the seed's limit did not hold: the test shows no smoothing");

    const QJsonObject record = table.torrent(id);
    QCOMPARE(record.value(u"progress"_qs).toDouble(), 1.0);
    QCOMPARE(record.value(u"amount_left"_qs).toVariant().toLongLong(), 0);
    QCOMPARE(record.value(u"total_size"_qs).toVariant().toLongLong(), TOTAL_SIZE);
    const qint64 completionOn = record.value(u"completion_on"_qs).toVariant().toLongLong();
    QVERIFY2((completionOn >= runStart) && (completionOn <= runEnd)
        , qPrintable(u"completed at %1, run from %2 to %3"_qs.arg(completionOn).arg(runStart).arg(runEnd)));

    // the activity kept moving while the data came, but was only reported
    // once it had moved by 15 s or more
    QVERIFY2(!table.activityMoves().isEmpty(), "no last_activity change was reported");
    // Moves are judged by their size, so a step backwards of less than 15 s fails too.
    for (const qint64 move : table.activityMoves())
        QVERIFY2(std::llabs(move) >= 15, qPrintable(u"last_activity moved by %1 s"_qs.arg(move)));

    QCOMPARE(table.torrent(id).value(u"tracker"_qs).toString(), announceUrl);

    // What the partial updates built equals the next full update. Once the
    // swarm is quiet only a clock second may fall between the two requests.
    QStringList differences;
    // Three tries at most. A try that finds differences leaves them in the list, so after the last
    // one they are what the check below prints.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        int quietPolls = 0;
        // Makes the first call of isQuiet() poll at once instead of waiting out the half second of
        // an earlier poll.
        sincePoll.invalidate();
        const auto isQuiet = [&]
        {
            if ((quietPolls >= 2) || (sincePoll.isValid() && !sincePoll.hasExpired(500)))
                return quietPolls >= 2;
            sincePoll.start();
            QJsonObject response;
            if (!poll(table.rid(), &response))
                return false;
            // Two quiet answers have to follow each other: quiet, changed, quiet counts as 1 and
            // the wait goes on.
            quietPolls = changesOnlyClockFields(response) ? (quietPolls + 1) : 0;
            return quietPolls >= 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(isQuiet(), 60000);

        QJsonObject response;
        // One more partial update right before the full one keeps the time in which something
        // could change as short as possible.
        QVERIFY(poll(table.rid(), &response));
        FrontEndTable full;
        // Sent without poll(), which would merge the answer into table and leave nothing to
        // compare it with.
        const WebAppTest::Reply reply = client.get(u"/api/v2/sync/maindata?rid=0"_qs);
        QCOMPARE(reply.status, 200);
        const QJsonObject fullResponse = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(fullResponse.value(u"full_update"_qs), QJsonValue(true));
        full.apply(fullResponse);

        differences = outsideClockTick(table.differences(full));
        if (differences.isEmpty())
            break;
        // something moved between the two (a new free space figure): start
        // again from this full update
        qWarning("%s", qPrintable(differences.join(u'\n')));
        // The copy brings its id along, so the next partial updates continue from this full one.
        // Its list of activity moves is empty, but that list has been checked above.
        table = full;
    }
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));

    // A web session of its own builds every record afresh: the same records
    // (its free space is not measured yet, and it has sent no last activity
    // to hold on to).
    WebAppTest::Client second {u"http://127.0.0.1:%1"_qs.arg(daemon.webUIPort())};
    QCOMPARE(second.login().status, 200);
    FrontEndTable rebuilt;
    rebuilt.apply(QJsonDocument::fromJson(second.get(u"/api/v2/sync/maindata"_qs).body).object());
    // Brings table up to date after the second session's answer, so both describe nearly the same
    // moment.
    QVERIFY(poll(table.rid()));
    // Only torrents are compared, and last_activity may lag by up to 14 s: this table holds the
    // value last reported, the rebuilt one the current value.
    differences = outsideClockTick(table.differences(rebuilt, true), true);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    // 40 s with a poll every half second give about 80 partial updates; half of that leaves room
    // for slow answers.
    QVERIFY(partialUpdates > 40);

    daemon.stop(program, SIGTERM);
    // Closing its standard input tells the seed to end; it is expected to exit by itself within 10
    // s.
    seed.closeWriteChannel();
    QVERIFY(seed.waitForFinished(10000));
    tracker.kill();
    // Waits for the killed process to be gone, since a QProcess destroyed while its process still
    // runs complains about it.
    tracker.waitForFinished();
}

QTEST_GUILESS_MAIN(TestMaindataTransfer)
#include "tst_maindatatransfer.moc"
