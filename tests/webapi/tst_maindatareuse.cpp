// The web API keeps the records of torrents it was not told changed, one
// copy for every web session: after each kind of change, the table a client
// merges from partial updates must equal what a new web session is sent in
// full, the torrent list, and the list once every record is rebuilt.

#include <cstdlib>
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/webapifixtures.h"

using WebApiTest::Daemon;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // never contacted: the torrents stay paused
    const QString TRACKER = u"http://127.0.0.1:9/announce"_qs;
    const QString OTHER_TRACKER = u"http://127.0.0.1:9/other/announce"_qs;

    using Fields = QList<QPair<QString, QString>>;
    struct Call
    {
        QString action;
        Fields fields;
    };

    // Clock fields move between the two answers; "last_activity" moves
    // of under 15 s are held back by design.
    int allowedDifference(const QString &key)
    {
        if (key == u"last_activity")
            return 15;
        if ((key == u"time_active") || (key == u"seeding_time") || (key == u"eta"))
            return 2;
        return 0;
    }

    // The fields a change of the session-wide seeding limit moves, and those
    // the engine reports for the other torrents of a queue move a little later.
    QJsonObject withoutLimitFields(QJsonObject table)
    {
        for (auto i = table.begin(); i != table.end(); ++i)
        {
            QJsonObject record = i.value().toObject();
            record.remove(u"max_seeding_time"_qs);
            record.remove(u"eta"_qs);
            record.remove(u"priority"_qs);
            record.remove(u"state"_qs);
            i.value() = record;
        }
        return table;
    }

    // What differs between two torrent tables, or empty.
    QString difference(const QJsonObject &merged, const QJsonObject &fresh)
    {
        if (merged.keys() != fresh.keys())
            return u"ids: "_qs + merged.keys().join(u',') + u" vs "_qs + fresh.keys().join(u',');
        for (const QString &id : fresh.keys())
        {
            const QJsonObject left = merged.value(id).toObject();
            const QJsonObject right = fresh.value(id).toObject();
            if (left.keys() != right.keys())
                return id + u": keys "_qs + left.keys().join(u',') + u" vs "_qs + right.keys().join(u',');
            for (const QString &key : right.keys())
            {
                const QJsonValue a = left.value(key);
                const QJsonValue b = right.value(key);
                if (a == b)
                    continue;
                const int allowed = allowedDifference(key);
                if ((allowed > 0) && a.isDouble() && b.isDouble() && (std::abs(a.toDouble() - b.toDouble()) <= allowed))
                    continue;
                return id + u" "_qs + key + u": "_qs + QString::fromUtf8(QJsonDocument(QJsonArray {a, b}).toJson(QJsonDocument::Compact));
            }
        }
        return {};
    }
}

Q_DECLARE_METATYPE(Call)

class TestMaindataReuse final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void partialsEqualRebuild_data();
    void partialsEqualRebuild();

private:
    QJsonObject get(WebAppTest::Client &client, const QString &path);
    QJsonObject listedTorrents(WebAppTest::Client &client);
    void poll();

    std::unique_ptr<Daemon> m_daemon;
    QString m_a;
    QString m_b;
    QString m_c;
    QString m_magnet;
    int m_rid = 0;
    int m_limitChanges = 0;
    QJsonObject m_torrents;
    QJsonObject m_trackers;
};

void TestMaindataReuse::initTestCase()
{
    Logger::createInstance();
    m_daemon = std::make_unique<Daemon>(PROGRAM, QVariantHash {{u"BitTorrent/Session/QueueingSystemEnabled"_qs, true}});
    m_a = m_daemon->store({u"a.bin"_qs, 20000, true, {}, {u"t1"_qs}, {TRACKER}});
    m_b = m_daemon->store({u"b.bin"_qs, 30000, true, {}, {}, {TRACKER}});
    m_c = m_daemon->store({u"c.bin"_qs, 10000});
    m_magnet = m_daemon->store({u"magnet"_qs, 0});
    QVERIFY(m_daemon->start());
    QTRY_VERIFY_WITH_TIMEOUT(QJsonDocument::fromJson(m_daemon->client().get(u"/api/v2/torrents/info"_qs).body).array().size() == 4, 20000);

    // the kept session's table, as the front-end holds it
    const QJsonObject full = get(m_daemon->client(), u"/api/v2/sync/maindata"_qs);
    QVERIFY(full.value(u"full_update"_qs).toBool());
    m_rid = full.value(u"rid"_qs).toInt();
    m_torrents = full.value(u"torrents"_qs).toObject();
    m_trackers = full.value(u"trackers"_qs).toObject();
    QCOMPARE(m_torrents.size(), 4);
}

void TestMaindataReuse::cleanupTestCase()
{
    if (m_daemon)
        QVERIFY(m_daemon->stop());
    m_daemon.reset();
    Logger::destroyInstance();
}

QJsonObject TestMaindataReuse::get(WebAppTest::Client &client, const QString &path)
{
    return QJsonDocument::fromJson(client.get(path).body).object();
}

// One partial update merged as the front-end merges it.
void TestMaindataReuse::poll()
{
    const QJsonObject partial = get(m_daemon->client(), u"/api/v2/sync/maindata?rid=%1"_qs.arg(m_rid));
    QVERIFY(!partial.value(u"full_update"_qs).toBool());
    m_rid = partial.value(u"rid"_qs).toInt();
    const QJsonObject torrents = partial.value(u"torrents"_qs).toObject();
    for (auto i = torrents.begin(); i != torrents.end(); ++i)
    {
        QJsonObject row = m_torrents.value(i.key()).toObject();
        const QJsonObject fields = i.value().toObject();
        for (auto f = fields.begin(); f != fields.end(); ++f)
        {
            if (f.value().isNull())
                row.remove(f.key());
            else
                row.insert(f.key(), f.value());
        }
        m_torrents.insert(i.key(), row);
    }
    for (const QJsonValue &id : partial.value(u"torrents_removed"_qs).toArray())
        m_torrents.remove(id.toString());
    const QJsonObject trackers = partial.value(u"trackers"_qs).toObject();
    for (auto i = trackers.begin(); i != trackers.end(); ++i)
        m_trackers.insert(i.key(), i.value());
    for (const QJsonValue &url : partial.value(u"trackers_removed"_qs).toArray())
        m_trackers.remove(url.toString());
}

void TestMaindataReuse::partialsEqualRebuild_data()
{
    QTest::addColumn<QList<Call>>("calls");
    // the ids are filled in when run: a, b, c, m
    QTest::newRow("name") << QList<Call> {{u"torrents/rename"_qs, {{u"hash"_qs, u"a"_qs}, {u"name"_qs, u"renamed a"_qs}}}};
    QTest::newRow("category") << QList<Call> {
        {u"torrents/createCategory"_qs, {{u"category"_qs, u"c1"_qs}, {u"savePath"_qs, QString()}}},
        {u"torrents/setCategory"_qs, {{u"hashes"_qs, u"b"_qs}, {u"category"_qs, u"c1"_qs}}}};
    QTest::newRow("tags") << QList<Call> {
        {u"torrents/addTags"_qs, {{u"hashes"_qs, u"c|m"_qs}, {u"tags"_qs, u"x,y"_qs}}},
        {u"torrents/removeTags"_qs, {{u"hashes"_qs, u"a"_qs}, {u"tags"_qs, u"t1"_qs}}}};
    QTest::newRow("trackers") << QList<Call> {
        {u"torrents/addTrackers"_qs, {{u"hash"_qs, u"c"_qs}, {u"urls"_qs, OTHER_TRACKER}}},
        {u"torrents/removeTrackers"_qs, {{u"hash"_qs, u"b"_qs}, {u"urls"_qs, TRACKER}}}};
    QTest::newRow("limits") << QList<Call> {
        {u"torrents/setDownloadLimit"_qs, {{u"hashes"_qs, u"a"_qs}, {u"limit"_qs, u"4096"_qs}}},
        {u"torrents/setUploadLimit"_qs, {{u"hashes"_qs, u"b"_qs}, {u"limit"_qs, u"8192"_qs}}},
        {u"torrents/setShareLimits"_qs, {{u"hashes"_qs, u"c"_qs}, {u"ratioLimit"_qs, u"1.5"_qs}, {u"seedingTimeLimit"_qs, u"60"_qs}}}};
    QTest::newRow("global share limit") << QList<Call> {
        {u"app/setPreferences"_qs, {{u"json"_qs, uR"({"max_ratio_enabled":true,"max_ratio":2.5})"_qs}}}};
    QTest::newRow("queue") << QList<Call> {
        {u"torrents/topPrio"_qs, {{u"hashes"_qs, u"c"_qs}}},
        {u"torrents/bottomPrio"_qs, {{u"hashes"_qs, u"a"_qs}}}};
    QTest::newRow("flags") << QList<Call> {
        {u"torrents/toggleSequentialDownload"_qs, {{u"hashes"_qs, u"a"_qs}}},
        {u"torrents/toggleFirstLastPiecePrio"_qs, {{u"hashes"_qs, u"b"_qs}}},
        {u"torrents/setAutoManagement"_qs, {{u"hashes"_qs, u"c"_qs}, {u"enable"_qs, u"true"_qs}}}};
    QTest::newRow("state") << QList<Call> {
        {u"torrents/resume"_qs, {{u"hashes"_qs, u"b|m"_qs}}},
        {u"torrents/setForceStart"_qs, {{u"hashes"_qs, u"b"_qs}, {u"value"_qs, u"true"_qs}}}};
    // running all along: only the mode changes
    QTest::newRow("forced back to the queue") << QList<Call> {
        {u"torrents/setForceStart"_qs, {{u"hashes"_qs, u"b"_qs}, {u"value"_qs, u"false"_qs}}}};
    // the text before the record's "hash" member may hold its neighbour's name
    QTest::newRow("download path") << QList<Call> {
        {u"torrents/setDownloadPath"_qs, {{u"id"_qs, u"a"_qs}, {u"path"_qs, uR"($ROOT/x,"infohash_v1":"y)"_qs}}}};
    QTest::newRow("paused again") << QList<Call> {{u"torrents/pause"_qs, {{u"hashes"_qs, u"b|m"_qs}}}};
    // Fields that move with the clock, not with a call, as far as the engine
    // reports them: "wait" polls until the torrent's field in a new list
    // has passed the value.
    QTest::newRow("seeding time and ETA") << QList<Call> {
        {u"torrents/setShareLimits"_qs, {{u"hashes"_qs, u"c"_qs}, {u"ratioLimit"_qs, u"-1"_qs}, {u"seedingTimeLimit"_qs, u"600"_qs}}},
        {u"torrents/resume"_qs, {{u"hashes"_qs, u"c"_qs}}},
        {u"wait"_qs, {{u"hash"_qs, u"c"_qs}, {u"field"_qs, u"seeding_time"_qs}, {u"above"_qs, u"2"_qs}}}};
    QTest::newRow("stopped at last") << QList<Call> {{u"torrents/pause"_qs, {{u"hashes"_qs, u"c"_qs}}}};
}

void TestMaindataReuse::partialsEqualRebuild()
{
    QFETCH(QList<Call>, calls);
    const QHash<QString, QString> ids {{u"a"_qs, m_a}, {u"b"_qs, m_b}, {u"c"_qs, m_c}, {u"m"_qs, m_magnet}};
    for (const Call &call : calls)
    {
        Fields fields;
        for (const auto &[name, value] : call.fields)
        {
            QString text = value;
            text.replace(u"$ROOT"_qs, m_daemon->root());
            if ((name == u"hash") || (name == u"hashes") || (name == u"id"))
            {
                QStringList hashes;
                for (const QString &letter : value.split(u'|'))
                    hashes.append(ids.value(letter));
                text = hashes.join(u'|');
            }
            fields.append({name, text});
        }
        if (call.action == u"wait")
        {
            QHash<QString, QString> wait;
            for (const auto &[name, value] : fields)
                wait.insert(name, value);
            // the engine reports an idle seed's times now and then, not every second
            QJsonObject record;
            const bool passed = QTest::qWaitFor([&]
            {
                record = listedTorrents(m_daemon->client()).value(wait.value(u"hash"_qs)).toObject();
                return record.value(wait.value(u"field"_qs)).toDouble() > wait.value(u"above"_qs).toDouble();
            }, 180000);
            QVERIFY2(passed, QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
            continue;
        }
        const WebAppTest::Reply reply = m_daemon->client().post(u"/api/v2/"_qs + call.action, WebAppTest::formEncode(fields));
        QVERIFY2(reply.status == 200, qPrintable(call.action + u": "_qs + QString::number(reply.status)));
    }

    // a new web session has no kept records: its full update is a rebuild
    WebAppTest::Client fresh {m_daemon->baseUrl()};
    QCOMPARE(fresh.login().status, 200);
    QString lastDifference;
    const bool equal = QTest::qWaitFor([&]()
    {
        poll();
        const QJsonObject rebuilt = get(fresh, u"/api/v2/sync/maindata"_qs);
        lastDifference = difference(m_torrents, rebuilt.value(u"torrents"_qs).toObject());
        if (lastDifference.isEmpty() && (m_trackers != rebuilt.value(u"trackers"_qs).toObject()))
            lastDifference = u"trackers differ"_qs;
        if (!lastDifference.isEmpty())
            return false;

        lastDifference = difference(m_torrents, listedTorrents(fresh));
        if (!lastDifference.isEmpty())
            return false;

        // a torrent still checking or moving changes on its own before the comparison below
        for (const QJsonValue &record : std::as_const(m_torrents))
        {
            const QString state = record.toObject().value(u"state"_qs).toString();
            if (state.startsWith(u"checking") || (state == u"moving") || (state == u"allocating"))
            {
                lastDifference = u"still %1"_qs.arg(state);
                return false;
            }
        }
        return true;
    }, 20000);
    QVERIFY2(equal, qPrintable(lastDifference));

    // Both answers above may come from the same kept records. A change of the
    // session-wide seeding limit rebuilds every one of them: what the list
    // says then must still be what it said just before.
    const QJsonObject kept = withoutLimitFields(listedTorrents(fresh));
    ++m_limitChanges;
    const QString limits = uR"({"max_seeding_time_enabled":true,"max_seeding_time":%1})"_qs.arg(1000 + m_limitChanges);
    QCOMPARE(m_daemon->client().post(u"/api/v2/app/setPreferences"_qs, WebAppTest::formEncode({{u"json"_qs, limits}})).status, 200);
    const QJsonObject rebuilt = withoutLimitFields(listedTorrents(fresh));
    lastDifference = difference(kept, rebuilt);
    QVERIFY2(lastDifference.isEmpty(), qPrintable(lastDifference));
}

// The list's records keyed by id, as the main data holds them.
QJsonObject TestMaindataReuse::listedTorrents(WebAppTest::Client &client)
{
    QJsonObject listed;
    for (const QJsonValue &value : QJsonDocument::fromJson(client.get(u"/api/v2/torrents/info"_qs).body).array())
    {
        QJsonObject record = value.toObject();
        const QString id = record.take(u"hash"_qs).toString();
        listed.insert(id, record);
    }
    return listed;
}

QTEST_GUILESS_MAIN(TestMaindataReuse)
#include "tst_maindatareuse.moc"
