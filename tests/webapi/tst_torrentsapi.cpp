// The torrents list and sync main data of the real program, over HTTP on
// 127.0.0.1, with fixture torrents stored in its profile before it starts.

#include <algorithm>
#include <memory>

#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <libtorrent/torrent_info.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/storedtorrentparams.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"
#include "support/appframeprogram.h"
#include "support/torrentfixtures.h"
#include "support/webapptestenv.h"

using AppFrameTest::ProfileFixture;

namespace
{
    // The path is compiled in as a macro, which must expand to a string literal for QStringLiteral
    // to take it.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // never contacted: the torrents stay paused
    const QString TRACKER = u"http://127.0.0.1:9/announce"_qs;

    // Kept in sorted order: QJsonObject::keys() returns sorted names and records() compares the
    // two lists as they stand, so a new field must go in at its sorted place. With 49 names here,
    // syncProtocol() expects 48, as a record there leaves out the hash.
    const QStringList RECORD_KEYS {
        u"added_on"_qs, u"amount_left"_qs, u"auto_tmm"_qs, u"availability"_qs, u"category"_qs, u"completed"_qs
        , u"completion_on"_qs, u"content_path"_qs, u"dl_limit"_qs, u"dlspeed"_qs, u"download_path"_qs
        , u"downloaded"_qs, u"downloaded_session"_qs, u"eta"_qs, u"f_l_piece_prio"_qs, u"force_start"_qs
        , u"hash"_qs, u"infohash_v1"_qs, u"infohash_v2"_qs, u"last_activity"_qs, u"magnet_uri"_qs
        , u"max_ratio"_qs, u"max_seeding_time"_qs, u"name"_qs, u"num_complete"_qs, u"num_incomplete"_qs
        , u"num_leechs"_qs, u"num_seeds"_qs, u"priority"_qs, u"progress"_qs, u"ratio"_qs, u"ratio_limit"_qs
        , u"save_path"_qs, u"seeding_time"_qs, u"seeding_time_limit"_qs, u"seen_complete"_qs, u"seq_dl"_qs
        , u"size"_qs, u"state"_qs, u"super_seeding"_qs, u"tags"_qs, u"time_active"_qs, u"total_size"_qs
        , u"tracker"_qs, u"trackers_count"_qs, u"up_limit"_qs, u"uploaded"_qs, u"uploaded_session"_qs
        , u"upspeed"_qs
    };

    // The hashes come from the parsed torrent when there is one, otherwise from the parameters
    // themselves. The magnet fixture takes the second way, having no ti.
    QString idOf(const lt::add_torrent_params &p)
    {
        return BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(p.ti ? p.ti->info_hashes() : p.info_hashes)).toString();
    }

    // The program with the fixtures: v1 (tags b, a; category c1), v2-only,
    // magnet-only and three named b, C, a; all paused.
    class Daemon
    {
    public:
        // Everything is written to disk here and no process is launched, so the program finds its
        // settings, torrents and categories when start() runs it. A failed write ends the test
        // through qFatal.
        explicit Daemon(const QString &timeZone)
            : m_fixture {PROGRAM}
        {
            // One folder serves as the default save path in the settings, as the save path of each
            // stored torrent and as the place of the fixture files. defaultSavePath() must name
            // the same one.
            const QString data = m_fixture.root() + u"/data"_qs;
            if (!QDir().mkpath(data)
                || !m_fixture.putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, data}}))
                qFatal("settings");
            // The program's own storage class writes the records in this process, inside the
            // profile that the daemon is then started on.
            BitTorrent::BencodeResumeDataStorage store {Path(m_fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs)};

            // Writes one file of the given size, makes a torrent of it and stores it as a resume
            // record. The returned id is what the API later reports as the hash, so tests can look
            // records up by it.
            const auto add = [&](const QString &name, const lt::create_flags_t flags, const int size
                , const QString &category, const BitTorrent::TagSet &tags, const QStringList &trackers = {})
            {
                TorrentFixtures::writeFiles(data, {{name, size}});
                TorrentFixtures::TorrentOptions options;
                options.flags = flags;
                options.trackers = trackers;
                const QByteArray bytes = TorrentFixtures::createTorrent(data + u'/' + name, options);
                StoredTorrentParams params;
                // The from_span tag picks the constructor that parses bencoded bytes from memory
                // rather than a file name.
                params.ltAddTorrentParams.ti = std::make_shared<lt::torrent_info>(
                    lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
                // Set to the same hashes as ti, so that the two places where idOf looks agree.
                params.ltAddTorrentParams.info_hashes = params.ltAddTorrentParams.ti->info_hashes();
                params.ltAddTorrentParams.save_path = data.toStdString();
                // resume records carry the tracker list
                for (const QString &url : trackers)
                {
                    // The two lists run in parallel: the tier at an index belongs to the tracker
                    // at that index. Each push here needs the other.
                    params.ltAddTorrentParams.trackers.push_back(url.toStdString());
                    params.ltAddTorrentParams.tracker_tiers.push_back(0);
                }
                params.savePath = Path(data);
                params.category = category;
                params.tags = tags;
                // Stored as stopped, which is what the paused and resumed filters and the state
                // check in records() count on.
                params.stopped = true;
                const QString id = idOf(params.ltAddTorrentParams);
                store.store(BitTorrent::TorrentID::fromString(id), params);
                return id;
            };
            // The tags go in as b, a, while records() expects the text "a, b". The 40000 bytes
            // come back there as total_size.
            v1 = add(u"v1.bin"_qs, lt::create_torrent::v1_only, 40000, u"c1"_qs, {u"b"_qs, u"a"_qs});
            v2 = add(u"v2.bin"_qs, lt::create_torrent::v2_only, 100000, {}, {});
            // Stored as b, C, a, an order that no sort under test leaves alone: by name it becomes
            // C, a, b and by descending size a, C, b. Just the first two have a tracker, and
            // syncProtocol() expects exactly those two under it.
            named.append(add(u"b"_qs, lt::create_torrent::v1_only, 1000, {}, {}, {TRACKER}));
            named.append(add(u"C"_qs, lt::create_torrent::v1_only, 2000, {}, {}, {TRACKER}));
            named.append(add(u"a"_qs, lt::create_torrent::v1_only, 3000, {}, {}));

            StoredTorrentParams params;
            lt::sha1_hash hash;
            // A SHA-1 hash is 20 bytes and assign() copies that many from the pointer, so the
            // literal must not be shorter. This one has exactly 20 characters.
            hash.assign("magnet-only-fixture!");
            params.ltAddTorrentParams.info_hashes.v1 = hash;
            params.ltAddTorrentParams.save_path = data.toStdString();
            params.savePath = Path(data);
            params.stopped = true;
            magnet = idOf(params.ltAddTorrentParams);
            store.store(BitTorrent::TorrentID::fromString(magnet), params);

            // c1 keeps its files in the save path: its download path is disabled
            if (!AppFrameTest::writeFile(m_fixture.configFolder() + u"/categories.json"_qs
                    , R"({"c1": {"save_path": "", "download_path": false}})"))
            {
                qFatal("categories");
            }

            // Set before start(), since a process gets its environment when it is launched.
            m_fixture.env().insert(u"TZ"_qs, timeZone);
        }

        // The body runs while both members still exist. After it m_process is destroyed before
        // m_fixture, because members go in the reverse order of their declaration.
        ~Daemon()
        {
            if (m_process.state() != QProcess::NotRunning)
                m_fixture.stop(m_process, SIGTERM);
        }

        // True once the web interface answers. A test must check this before it sends requests to
        // baseUrl().
        bool start()
        {
            m_fixture.start(m_process);
            return m_fixture.waitUntilWebUI(m_process);
        }

        // Must stay equal to the folder the constructor writes into the settings, as
        // freeSpaceOnDisk() measures the volume that holds it.
        QString defaultSavePath() const
        {
            return m_fixture.root() + u"/data"_qs;
        }

        QString baseUrl() const
        {
            return u"http://127.0.0.1:%1"_qs.arg(m_fixture.webUIPort());
        }

        // These ids are the text the API uses for a torrent's hash, filled in by the constructor
        // and constant from then on.
        QString v1;
        QString v2;
        QString magnet;
        // Index 0 is b, 1 is C and 2 is a. queries() and syncProtocol() pick entries by these
        // positions.
        QStringList named;

    private:
        ProfileFixture m_fixture;
        QProcess m_process;
    };

    // A body that is not a JSON array gives an empty array, so an error text looks like an empty
    // list. Tests that expect no records have to check the status or the body as well.
    QJsonArray jsonArray(const QByteArray &body)
    {
        return QJsonDocument::fromJson(body).array();
    }

    // Keeps the order of the records. A field that is missing or not a string gives an empty
    // string, so this suits text fields alone.
    QStringList fieldOf(const QJsonArray &records, const QString &key)
    {
        QStringList values;
        for (const QJsonValue &record : records)
            values << record.toObject().value(key).toString();
        return values;
    }
}

// The tests share one daemon and one logged-in client, and Qt Test runs them in the order
// declared. syncProtocol() needs a web session that has not asked for main data before, so no
// earlier test may do that through m_client.
class TestTorrentsAPI final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void records();
    void neverCompletedInAnotherZone();
    void queries_data();
    void queries();
    void categories_data();
    void categories();
    void stableSort();
    void unknownActionAndScopeWithoutLogin();
    void syncProtocol();
    void freeSpaceOnDisk();

private:
    QJsonArray info(const QString &query, int *status = nullptr, QByteArray *body = nullptr);

    std::unique_ptr<Daemon> m_daemon;
    std::unique_ptr<WebAppTest::Client> m_client;
};

// The Logger exists before the first Daemon, whose constructor runs the program's storage code in
// this process, and cleanupTestCase() destroys it last.
void TestTorrentsAPI::initTestCase()
{
    Logger::createInstance();
    m_daemon = std::make_unique<Daemon>(u"UTC"_qs);
    QVERIFY(m_daemon->start());
    m_client = std::make_unique<WebAppTest::Client>(m_daemon->baseUrl());
    // The client keeps this login for the tests that follow. Without one the API answers 403, as
    // the stranger further down shows.
    QCOMPARE(m_client->login().status, 200);
    // the restored torrents all show up once the session has loaded them
    QTRY_COMPARE_WITH_TIMEOUT(info({}).size(), 6, 20000);
}

void TestTorrentsAPI::cleanupTestCase()
{
    // The client goes first, while the server it talks to is still running.
    m_client.reset();
    m_daemon.reset();
    Logger::destroyInstance();
}

// The query is appended as it is, without its question mark, so callers pass it ready for a URL.
// Status and body are written even when the request is refused, which is how the error tests read
// them.
QJsonArray TestTorrentsAPI::info(const QString &query, int *status, QByteArray *body)
{
    const WebAppTest::Reply reply = m_client->get(u"/api/v2/torrents/info"_qs + (query.isEmpty() ? QString() : (u'?' + query)));
    if (status)
        *status = reply.status;
    if (body)
        *body = reply.body;
    return jsonArray(reply.body);
}

void TestTorrentsAPI::records()
{
    int status = 0;
    QByteArray body;
    const QJsonArray records = info({}, &status, &body);
    QCOMPARE(status, 200);
    // Looks at the raw bytes because parsing would hide the order: QJsonObject sorts its keys, so
    // only the text shows that added_on was written first.
    QVERIFY2(body.startsWith(R"([{"added_on":)"), body.left(40).constData());

    QHash<QString, QJsonObject> byHash;
    for (const QJsonValue &value : records)
    {
        const QJsonObject record = value.toObject();
        // A missing, extra or renamed field fails here. The later comparisons with an empty string
        // rely on it, since an absent key would read as empty too.
        QCOMPARE(record.keys(), RECORD_KEYS);
        byHash.insert(record.value(u"hash"_qs).toString(), record);
    }

    // An id that is not in the hash gives an empty object, so a lost torrent fails the comparisons
    // below instead of crashing.
    const QJsonObject v1 = byHash.value(m_daemon->v1);
    QCOMPARE(v1.value(u"tags"_qs).toString(), u"a, b"_qs);
    QCOMPARE(v1.value(u"infohash_v1"_qs).toString(), m_daemon->v1);
    QCOMPARE(v1.value(u"infohash_v2"_qs).toString(), QString());
    // Read through QVariant as 64 bits, because QJsonValue::toInt() falls back to its default for
    // numbers beyond int.
    QCOMPARE(v1.value(u"total_size"_qs).toVariant().toLongLong(), 40000);

    const QJsonObject v2 = byHash.value(m_daemon->v2);
    // A v2 hash has 32 bytes, 64 hex digits, but an id has room for 20 bytes. The id is therefore
    // the first 40 digits of infohash_v2, which the startsWith() check confirms.
    QCOMPARE(v2.value(u"hash"_qs).toString().size(), 40);
    QCOMPARE(v2.value(u"infohash_v1"_qs).toString(), QString());
    QCOMPARE(v2.value(u"infohash_v2"_qs).toString().size(), 64);
    QVERIFY(v2.value(u"infohash_v2"_qs).toString().startsWith(m_daemon->v2));

    const QJsonObject magnet = byHash.value(m_daemon->magnet);
    // Without metadata the size is unknown and reported as -1, not 0.
    QCOMPARE(magnet.value(u"total_size"_qs).toVariant().toLongLong(), -1);
    // Nothing was ever transferred, so the time of adding stands in as the last activity.
    QCOMPARE(magnet.value(u"last_activity"_qs).toVariant().toLongLong(), magnet.value(u"added_on"_qs).toVariant().toLongLong());
    QCOMPARE(magnet.value(u"completion_on"_qs).toVariant().toLongLong(), -1);
    QCOMPARE(magnet.value(u"seen_complete"_qs).toVariant().toLongLong(), -1);
    QCOMPARE(magnet.value(u"tags"_qs).toString(), QString());
    QVERIFY(magnet.value(u"added_on"_qs).toVariant().toLongLong() > 1600000000);

    for (const QJsonObject &record : std::as_const(byHash))
    {
        // A record may still be in the resume check when the list is read, so that state is
        // accepted beside the paused ones.
        QVERIFY(record.value(u"state"_qs).toString().startsWith(u"paused"_qs)
            || (record.value(u"state"_qs).toString() == u"checkingResumeData"_qs));
        QVERIFY(record.value(u"priority"_qs).isDouble());
        QVERIFY(record.value(u"seq_dl"_qs).isBool());
        QVERIFY(record.value(u"ratio"_qs).isDouble());
    }
}

// A time that was never set must stay exactly -1. If it passed through local time, the zone's
// offset would turn it into another number, which a daemon running in UTC could not show.
void TestTorrentsAPI::neverCompletedInAnotherZone()
{
    Daemon daemon {u"America/New_York"_qs};
    QVERIFY(daemon.start());
    WebAppTest::Client client {daemon.baseUrl()};
    QCOMPARE(client.login().status, 200);

    // Declared outside the retried expression, which sends the request again on each try and
    // leaves the last answer here for the checks below.
    QJsonArray records;
    QTRY_VERIFY_WITH_TIMEOUT(
        (records = jsonArray(client.get(u"/api/v2/torrents/info?hashes="_qs + daemon.magnet).body)).size() == 1, 20000);
    const QJsonObject magnet = records.first().toObject();
    QCOMPARE(magnet.value(u"completion_on"_qs).toVariant().toLongLong(), -1);
    QCOMPARE(magnet.value(u"seen_complete"_qs).toVariant().toLongLong(), -1);
}

void TestTorrentsAPI::queries_data()
{
    // The $ marks in a query stand for ids, which queries() puts in from the running daemon.
    QTest::addColumn<QString>("query");
    // names of the expected records in order; "*" for the whole set, any order
    QTest::addColumn<QStringList>("names");

    // the three named b, C, a, in the order they were stored
    const QString bCa = u"hashes=%1|%2|%3"_qs.arg(QStringLiteral("$b"), QStringLiteral("$C"), QStringLiteral("$a"));
    // An empty tag asks for torrents without tags. Five of the six have none, and "!v1" stands for
    // that set.
    QTest::newRow("untagged") << u"tag="_qs << QStringList {u"!v1"_qs};
    QTest::newRow("tag a") << u"tag=a"_qs << QStringList {u"v1.bin"_qs};
    QTest::newRow("tag case-sensitive") << u"tag=A"_qs << QStringList {};
    QTest::newRow("filter in other case is all") << u"filter=PAUSED"_qs << QStringList {u"*"_qs};
    QTest::newRow("paused") << u"filter=paused"_qs << QStringList {u"*"_qs};
    QTest::newRow("resumed") << u"filter=resumed"_qs << QStringList {};
    // The word all is read as an id here, not as a wildcard, and matches no torrent.
    QTest::newRow("hashes all names nothing") << u"hashes=all"_qs << QStringList {};
    // Ids match in either case, and the empty parts after the bars are skipped.
    QTest::newRow("upper case and empty parts") << u"hashes=$V1||"_qs << QStringList {u"v1.bin"_qs};
    // Names compare by character code, so the capital C comes before a and b.
    QTest::newRow("sort name") << (bCa + u"&sort=name"_qs) << QStringList {u"C"_qs, u"a"_qs, u"b"_qs};
    // A negative offset counts from the end: 3 - 1 = 2, the last of C, a, b.
    QTest::newRow("offset -1") << (bCa + u"&sort=name&offset=-1"_qs) << QStringList {u"b"_qs};
    // An offset equal to the length gives an empty list, not an error.
    QTest::newRow("offset 3") << (bCa + u"&offset=3"_qs) << QStringList {};
    // 3 - 4 lies before the start, so the whole list is returned.
    QTest::newRow("offset -4") << (bCa + u"&sort=name&offset=-4"_qs) << QStringList {u"C"_qs, u"a"_qs, u"b"_qs};
    QTest::newRow("offset 1 limit 1") << (bCa + u"&sort=name&offset=1&limit=1"_qs) << QStringList {u"a"_qs};
    QTest::newRow("limit not a number") << (bCa + u"&sort=name&limit=xyz"_qs) << QStringList {u"C"_qs, u"a"_qs, u"b"_qs};
    // This is 2^32 + 1. Cut to 32 bits it would be a limit of 1 and give C alone; instead it
    // counts as no limit.
    QTest::newRow("limit beyond 32 bits") << (bCa + u"&sort=name&limit=4294967297"_qs) << QStringList {u"C"_qs, u"a"_qs, u"b"_qs};
    QTest::newRow("reverse TRUE") << (bCa + u"&sort=name&reverse=TRUE"_qs) << QStringList {u"b"_qs, u"a"_qs, u"C"_qs};
    // Just the word true, in any case, reverses the order; 1 is not read as true.
    QTest::newRow("reverse 1 ascends") << (bCa + u"&sort=name&reverse=1"_qs) << QStringList {u"C"_qs, u"a"_qs, u"b"_qs};
    QTest::newRow("sort by size") << (bCa + u"&sort=size&reverse=true"_qs) << QStringList {u"a"_qs, u"C"_qs, u"b"_qs};
    // With no record left to sort, the unknown key goes unnoticed and the answer is an empty list.
    // The same key on a list with records gives 400 in unknownActionAndScopeWithoutLogin().
    QTest::newRow("bad sort without a match") << u"category=none&sort=Name"_qs << QStringList {};
}

void TestTorrentsAPI::queries()
{
    QFETCH(QString, query);
    QFETCH(QStringList, names);

    // Ids are hex digits and hold no $, so a replaced id cannot be hit by the next replacement.
    // Upper case is there to test the matching.
    query.replace(u"$V1"_qs, m_daemon->v1.toUpper());
    query.replace(u"$b"_qs, m_daemon->named[0]);
    query.replace(u"$C"_qs, m_daemon->named[1]);
    query.replace(u"$a"_qs, m_daemon->named[2]);

    int status = 0;
    QByteArray body;
    const QJsonArray records = info(query, &status, &body);
    QCOMPARE(status, 200);
    QStringList got = fieldOf(records, u"name"_qs);
    if (names == QStringList {u"*"_qs})
        QCOMPARE(got.size(), 6);
    else if (names == QStringList {u"!v1"_qs})
    {
        QCOMPARE(got.size(), 5);
        QVERIFY(!got.contains(u"v1.bin"_qs));
    }
    else
        QCOMPARE(got, names);
    // The exact text matters, as jsonArray() would also read a body that is no JSON as an empty
    // list.
    if (names.isEmpty())
        QCOMPARE(body, QByteArray("[]"));
}

void TestTorrentsAPI::categories_data()
{
    QTest::addColumn<QString>("query");
    // False means no more than that v1.bin must be absent; the other names are not compared.
    QTest::addColumn<bool>("isV1Only");

    QTest::newRow("uncategorised") << u"category="_qs << false;
    QTest::newRow("category c1") << u"category=c1"_qs << true;
    QTest::newRow("case-sensitive") << u"category=C1"_qs << false;
}

void TestTorrentsAPI::categories()
{
    QFETCH(QString, query);
    QFETCH(bool, isV1Only);

    // Checked first, because a category lost on loading would let the rows that expect v1.bin to
    // be absent pass for the wrong reason.
    const QJsonArray v1 = info(u"hashes="_qs + m_daemon->v1);
    QCOMPARE(v1.size(), 1);
    QCOMPARE(v1.first().toObject().value(u"category"_qs).toString(), u"c1"_qs);

    const QStringList names = fieldOf(info(query), u"name"_qs);
    if (isV1Only)
        QCOMPARE(names, QStringList {u"v1.bin"_qs});
    else
        QVERIFY(!names.contains(u"v1.bin"_qs));
}

void TestTorrentsAPI::stableSort()
{
    // equal keys keep the session's order, so pages do not shuffle
    const QJsonArray unsorted = info({});
    // Copied into a QList, whose elements a standard algorithm can move, while QJsonArray hands
    // out proxy references.
    QList<QJsonValue> expected {unsorted.cbegin(), unsorted.cend()};
    std::stable_sort(expected.begin(), expected.end(), [](const QJsonValue &left, const QJsonValue &right)
    {
        return left.toObject().value(u"priority"_qs).toInt() < right.toObject().value(u"priority"_qs).toInt();
    });
    QStringList expectedHashes;
    for (const QJsonValue &record : std::as_const(expected))
        expectedHashes << record.toObject().value(u"hash"_qs).toString();
    QCOMPARE(fieldOf(info(u"sort=priority"_qs), u"hash"_qs), expectedHashes);
    // No fixture turns sequential download on, so each comparison is a tie and the session's order
    // must come back unchanged.
    QCOMPARE(fieldOf(info(u"sort=seq_dl"_qs), u"hash"_qs), fieldOf(unsorted, u"hash"_qs));

    // the id is kept apart from the other fields of a record, but sorts as one
    QStringList byId = fieldOf(unsorted, u"hash"_qs);
    // Ids have equal length and lower-case digits, so a plain string sort gives the expected
    // order. No two are equal, so the descending list is its exact reverse.
    std::sort(byId.begin(), byId.end());
    QCOMPARE(fieldOf(info(u"sort=hash"_qs), u"hash"_qs), byId);
    std::reverse(byId.begin(), byId.end());
    QCOMPARE(fieldOf(info(u"sort=hash&reverse=true"_qs), u"hash"_qs), byId);
}

void TestTorrentsAPI::unknownActionAndScopeWithoutLogin()
{
    int status = 0;
    QByteArray body;
    info(u"sort=Name"_qs, &status, &body);
    QCOMPARE(status, 400);
    QCOMPARE(body, QByteArray("'sort' parameter is invalid"));

    // Sent by the logged-in client, so that the answer is about the unknown action and not about a
    // missing login.
    const WebAppTest::Reply unknown = m_client->get(u"/api/v2/torrents/noSuchThing"_qs);
    QCOMPARE(unknown.status, 404);
    QCOMPARE(unknown.body, QByteArray("Not Found"));

    WebAppTest::Client stranger {m_daemon->baseUrl()};
    QCOMPARE(stranger.get(u"/api/v2/torrents/info"_qs).status, 403);
    QCOMPARE(stranger.get(u"/api/v2/sync/maindata"_qs).status, 403);
}

void TestTorrentsAPI::syncProtocol()
{
    // The id is passed as text so that a number too wide for an int can be sent, and the raw body
    // is returned because one check compares its bytes.
    const auto maindata = [this](WebAppTest::Client &client, const QString &rid)
    {
        const WebAppTest::Reply reply = client.get(u"/api/v2/sync/maindata?rid="_qs + rid);
        return reply.body;
    };
    const auto object = [](const QByteArray &body) { return QJsonDocument::fromJson(body).object(); };

    // This web session never handed out 5, so the answer is a full update and the numbering begins
    // at 1.
    const QJsonObject full = object(maindata(*m_client, u"5"_qs));
    QCOMPARE(full.value(u"full_update"_qs), QJsonValue(true));
    QCOMPARE(full.value(u"rid"_qs).toInt(), 1);
    QCOMPARE(full.keys(), (QStringList {u"categories"_qs, u"full_update"_qs, u"rid"_qs, u"server_state"_qs
        , u"tags"_qs, u"torrents"_qs, u"trackers"_qs}));
    const QJsonObject state = full.value(u"server_state"_qs).toObject();
    QCOMPARE(state.size(), 24);
    // These two are JSON strings. A number would make toString() return an empty string and fail.
    QCOMPARE(state.value(u"global_ratio"_qs).toString(), u"-"_qs);
    QCOMPARE(state.value(u"read_cache_hits"_qs).toString(), u"0"_qs);
    QCOMPARE(state.value(u"connection_status"_qs).toString().isEmpty(), false);
    const QJsonObject torrents = full.value(u"torrents"_qs).toObject();
    QCOMPARE(torrents.size(), 6);
    const QJsonObject v1 = torrents.value(m_daemon->v1).toObject();
    // One field fewer than in RECORD_KEYS: the id is the key of the enclosing object, so the
    // record does not repeat it.
    QCOMPARE(v1.size(), 48);
    QVERIFY(!v1.contains(u"hash"_qs));
    QCOMPARE(v1.value(u"tags"_qs).toString(), u"a, b"_qs);
    // a disabled download path is false, not a path
    const QJsonObject categories = full.value(u"categories"_qs).toObject();
    QCOMPARE(QJsonDocument(categories).toJson(QJsonDocument::Compact)
        , QByteArray(R"({"c1":{"download_path":false,"name":"c1","savePath":""}})"));
    const QJsonObject trackers = full.value(u"trackers"_qs).toObject();
    // Trackers map an address to the ids of the torrents using it. Both id lists are sorted before
    // comparing, so their order in the answer does not matter.
    QCOMPARE(trackers.keys(), QStringList {TRACKER});
    QStringList users;
    for (const QJsonValue &id : trackers.value(TRACKER).toArray())
        users << id.toString();
    users.sort();
    QStringList expectedUsers {m_daemon->named[0], m_daemon->named[1]};
    expectedUsers.sort();
    QCOMPARE(users, expectedUsers);

    // warm-ups: the first answers may still carry the free space measured meanwhile
    int rid = 1;
    QByteArray body;
    // The comma expression runs from left to right: ask with the last id, take the new one, then
    // compare. It ends when the answer holds nothing but its id, as in {"rid":4}, so changes from
    // startup cannot disturb the steps below.
    QTRY_VERIFY_WITH_TIMEOUT((body = maindata(*m_client, QString::number(rid)),
        rid = object(body).value(u"rid"_qs).toInt(), body == u"{\"rid\":%1}"_qs.arg(rid).toUtf8()), 10000);

    // send r, get r + 1; send r again: partial with r + 2; then r + 1: full
    const int r = rid;
    QCOMPARE(object(maindata(*m_client, QString::number(r))).value(u"rid"_qs).toInt(), r + 1);
    // Sending r again says that the answer r + 1 did not arrive, so the changes since r are sent
    // anew under a new id. With r = 7 the replies are 8, then 9.
    const QJsonObject again = object(maindata(*m_client, QString::number(r)));
    QCOMPARE(again.value(u"rid"_qs).toInt(), r + 2);
    QVERIFY(!again.contains(u"full_update"_qs));
    // With r = 7, the client now sends 8, which 9 has replaced. The server cannot tell what this
    // client holds, so it sends everything, and the numbering goes on to 10.
    const QJsonObject stale = object(maindata(*m_client, QString::number(r + 1)));
    QCOMPARE(stale.value(u"rid"_qs).toInt(), r + 3);
    QCOMPARE(stale.value(u"full_update"_qs), QJsonValue(true));

    // another login follows its own protocol state
    WebAppTest::Client second {m_daemon->baseUrl()};
    QCOMPARE(second.login().status, 200);
    // The id is current in the first login's session but unknown to this one, which starts over at
    // 1.
    const QJsonObject secondFull = object(maindata(second, QString::number(r + 3)));
    QCOMPARE(secondFull.value(u"rid"_qs).toInt(), 1);
    QCOMPARE(secondFull.value(u"full_update"_qs), QJsonValue(true));

    // an id beyond 32 bits reads as 0
    const QJsonObject wide = object(maindata(*m_client, u"4294967297"_qs));
    // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits. Read as 0 it asks for a fresh
    // start, so the numbering returns to 1, unlike the stale id above, which went on counting.
    QCOMPARE(wide.value(u"full_update"_qs), QJsonValue(true));
    QCOMPARE(wide.value(u"rid"_qs).toInt(), 1);
}

void TestTorrentsAPI::freeSpaceOnDisk()
{
    const auto measure = [this]()
    {
        struct statvfs volume {};
        if (::statvfs(QFile::encodeName(m_daemon->defaultSavePath()).constData(), &volume) != 0)
            return qint64 {-1};
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are
        // widened before the multiplication, so the product is formed in 64 bits. A failed call
        // gives -1, which the callers check.
        return static_cast<qint64>(volume.f_bavail) * static_cast<qint64>(volume.f_frsize);
    };
    // Other programs write to the same disk meanwhile: the daemon's figure is
    // taken between these two measurements.
    const qint64 before = measure();
    QVERIFY(before >= 0);

    // a new web session measures at once, off the request path
    WebAppTest::Client client {m_daemon->baseUrl()};
    QCOMPARE(client.login().status, 200);
    // The first answers can come before the measurement is done and carry 0, so the request is
    // repeated until another figure appears. No id is sent, which makes each answer a full one
    // with the server state in it.
    qint64 reported = 0;
    QTRY_VERIFY_WITH_TIMEOUT((reported = QJsonDocument::fromJson(client.get(u"/api/v2/sync/maindata"_qs).body).object()
        .value(u"server_state"_qs).toObject().value(u"free_space_on_disk"_qs).toVariant().toLongLong()) != 0, 10000);

    const qint64 after = measure();
    QVERIFY(after >= 0);
    const qint64 slack = 16 * 1024 * 1024;
    // Free space can rise or fall in between, hence the smaller and the larger of the two. With
    // 1000 MiB before and 990 MiB after, 974 to 1016 MiB is accepted.
    QVERIFY2((reported >= (std::min(before, after) - slack)) && (reported <= (std::max(before, after) + slack))
        , qPrintable(u"%1 against %2 to %3"_qs.arg(reported).arg(before).arg(after)));
}

// Runs the tests under a QCoreApplication, which needs no display. The moc output is included
// after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTorrentsAPI)
#include "tst_torrentsapi.moc"
