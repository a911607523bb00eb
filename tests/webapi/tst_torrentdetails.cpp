// The real program's torrent properties, files, trackers and limits over HTTP on 127.0.0.1:
// properties, trackers, pieces, limits, files, priorities and renames, with
// a bare engine on 127.0.0.1 seeding one of them and opentracker on
// 127.0.0.1 as the tracker of another.

#include <memory>

#include <libtorrent/torrent_info.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/parentbound.h"
#include "support/portreservation.h"
#include "support/sessionloopback.h"
#include "support/webapidaemon.h"

using WebAPITest::Daemon;

namespace
{
    // The path is fixed at build time by a macro, which must expand to a string literal because
    // QStringLiteral takes nothing else.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // The sizes add up to 280000, which completeTorrent checks as total_size, and the position in
    // this list selects each file's content in contentBytes. The folders "a" and "ab" share a
    // prefix, so a rename of "a" that compared plain text would wrongly catch ab/z.
    const QList<TorrentFixtures::FileSpec> FILES_A {{u"a/x"_qs, 100000}, {u"a/c/y"_qs, 120000}, {u"ab/z"_qs, 60000}};
    // Exactly 20 bytes, the length of a SHA-1 digest, so the text can serve as a v1 info-hash;
    // keep that length when changing it.
    const QByteArray MAGNET_HASH = QByteArrayLiteral("inspect-magnet-fixt!");

    // QJsonObject::keys() returns sorted names and the tests compare the whole list, so a new
    // property has to be inserted at its alphabetical place here.
    const QStringList PROPERTY_KEYS {u"addition_date"_qs, u"comment"_qs, u"completion_date"_qs, u"created_by"_qs
        , u"creation_date"_qs, u"dl_limit"_qs, u"dl_speed"_qs, u"dl_speed_avg"_qs, u"download_path"_qs, u"eta"_qs
        , u"hash"_qs, u"infohash_v1"_qs, u"infohash_v2"_qs, u"is_private"_qs, u"last_seen"_qs, u"name"_qs
        , u"nb_connections"_qs, u"nb_connections_limit"_qs, u"peers"_qs, u"peers_total"_qs, u"piece_size"_qs
        , u"pieces_have"_qs, u"pieces_num"_qs, u"reannounce"_qs, u"save_path"_qs, u"seeding_time"_qs, u"seeds"_qs
        , u"seeds_total"_qs, u"share_ratio"_qs, u"time_elapsed"_qs, u"total_downloaded"_qs
        , u"total_downloaded_session"_qs, u"total_size"_qs, u"total_uploaded"_qs, u"total_uploaded_session"_qs
        , u"total_wasted"_qs, u"up_limit"_qs, u"up_speed"_qs, u"up_speed_avg"_qs};

    // Sorted for the same comparison. Real trackers and the DHT, PeX and LSD rows must both carry
    // exactly these keys.
    const QStringList TRACKER_KEYS {u"msg"_qs, u"num_downloaded"_qs, u"num_leeches"_qs, u"num_peers"_qs
        , u"num_seeds"_qs, u"status"_qs, u"tier"_qs, u"url"_qs};

    // JSON numbers are doubles, exact for integers up to 2^53. A missing key also reads as 0, so
    // tests that expect 0 compare the key list as well.
    qint64 number(const QJsonObject &object, const QString &key)
    {
        return static_cast<qint64>(object.value(key).toDouble());
    }

    // opentracker on 127.0.0.1, serving the whitelisted info-hashes
    class Tracker
    {
    public:
        ~Tracker()
        {
            // Waiting after the kill lets the process end before the members go: the QProcess is
            // destroyed first, then the port reservation, then the folder with the whitelist.
            if (m_process.state() != QProcess::NotRunning)
            {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }

        // Writes one hash per line and starts the tracker on the reserved port. It returns false
        // when the folder, the file or the process start fails; true means only that the process
        // runs, not that it already answers announces.
        bool start(const QStringList &hashes)
        {
            // it runs as nobody, who must read the whitelist
            if (!m_dir.isValid())
                return false;
            // QTemporaryDir creates its folder for the owner alone. Another user needs the execute
            // bit on the folder to reach a file inside it, whatever that file's own permissions
            // are.
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
            QFile list {m_dir.path() + u"/whitelist"_qs};
            if (!list.open(QIODevice::WriteOnly) || (list.write(hashes.join(u'\n').toLatin1() + '\n') <= 0))
                return false;
            // Closing flushes the buffered text, so the whole list is on disk before the tracker
            // starts and reads it.
            list.close();
            list.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

            // One number serves both options: -p sets the TCP port, which the HTTP announce URL
            // uses, and -P the UDP port.
            const QString port = QString::number(m_port.port());
            // started as nobody: dropping privileges itself would clear the
            // signal that ends it with this process
            ParentBound::start(m_process, u"opentracker"_qs, {u"-i"_qs, u"127.0.0.1"_qs, u"-p"_qs, port, u"-P"_qs, port
                , u"-w"_qs, m_dir.path() + u"/whitelist"_qs}, ParentBound::asNobody());
            return m_process.waitForStarted(5000);
        }

        // Usable before start(), because the port belongs to the reservation and not to the
        // process. initTestCase depends on that when it puts the URL into a torrent first and
        // starts the tracker afterwards.
        QString announceUrl() const { return u"http://127.0.0.1:%1/announce"_qs.arg(m_port.port()); }

    private:
        // Members are destroyed in reverse order, so the folder and the port outlast the process
        // that uses them; keep m_process last.
        QTemporaryDir m_dir;
        PortReservation m_port;
        QProcess m_process;
    };
}

// Qt Test runs the slots in the order they are declared, and they share one daemon and its
// torrents, so the order is part of the tests. pseudoRows needs m_paused before editTrackers adds
// rows to it. The file tests need m_a with every priority at 1, ignoredFileStaysBehind then
// downloads part of it, completeTorrent the rest, and renames expects that complete content.
// renameFolder comes last because it moves the files the others look up by name.
class TestTorrentDetails final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unknownTorrents_data();
    void unknownTorrents();
    void limits_data();
    void limits();
    void magnetOnly();
    void averagesWithoutActiveTime();
    void pseudoRows();
    void editTrackers();
    void workingTracker();
    void filesList_data();
    void filesList();
    void filePriorityErrors_data();
    void filePriorityErrors();
    void filePriorityTable_data();
    void filePriorityTable();
    void ignoredFileStaysBehind();
    void completeTorrent();
    void renames_data();
    void renames();
    void renameFolder();

private:
    QJsonArray files(const QString &id, const QString &query = {});
    QString fill(QString text) const;

    SessionLoopback::Seeder m_seeder;
    Tracker m_tracker;
    // Held by pointer so that it can be created after the logger in initTestCase and destroyed
    // before it in cleanupTestCase.
    std::unique_ptr<Daemon> m_daemon;
    // Torrent ids, set once in initTestCase as each torrent is stored and used afterwards as the
    // hash in requests. Only m_a comes from the seeder and only m_tracked has its content on disk
    // from the start.
    QString m_a;
    QString m_magnet;
    QString m_restored;
    QString m_private;
    QString m_paused;
    QString m_tracked;
};

void TestTorrentDetails::initTestCase()
{
    Logger::createInstance();
    // v1 only: no padding files, so file indexes are the engine's
    TorrentFixtures::TorrentOptions v1Only;
    v1Only.flags = lt::create_torrent::v1_only;
    // The seeder has to start first: the torrent data stored for m_a below comes from it, and its
    // port is needed later for addPeers.
    QVERIFY(m_seeder.start(u"A"_qs, FILES_A, v1Only));

    // The daemon object exists from here on, but the program is started only at the end, so all
    // the torrents are already in its store when it comes up.
    m_daemon = std::make_unique<Daemon>(PROGRAM);
    const QString save = m_daemon->savePath();
    WebAPITest::StoreOptions flatRunning;
    // Not stopped, so that m_a can download as soon as a test gives it the seeder's address.
    flatRunning.stopped = false;
    // Without the subfolder the files lie directly in the save folder, which is why later checks
    // join savePath() with "a/x" and not with "A/a/x".
    flatRunning.noSubfolder = true;
    m_a = m_daemon->storeTorrent(m_seeder.torrentData, flatRunning);
    m_magnet = m_daemon->storeMagnet(MAGNET_HASH);

    // This folder goes away when initTestCase returns, and its files are never copied to the save
    // folder, so the torrents made from it stay incomplete.
    QTemporaryDir other;
    TorrentFixtures::writeFiles(other.path() + u"/r"_qs, {{u"r.bin"_qs, 30000}});
    WebAPITest::StoreOptions transferred;
    // Restores a torrent that has moved data but has no active time. An average speed computed as
    // 50000 bytes over 0 seconds would divide by zero; averagesWithoutActiveTime expects 0
    // instead.
    transferred.adjust = [](StoredTorrentParams &params)
    {
        params.ltAddTorrentParams.total_downloaded = 50000;
        params.ltAddTorrentParams.total_uploaded = 7000;
        params.ltAddTorrentParams.active_time = 0;
        params.ltAddTorrentParams.finished_time = 0;
    };
    m_restored = m_daemon->storeTorrent(TorrentFixtures::createTorrent(other.path() + u"/r"_qs), transferred);

    TorrentFixtures::TorrentOptions privateOptions;
    privateOptions.isPrivate = true;
    TorrentFixtures::writeFiles(other.path() + u"/p"_qs, {{u"p.bin"_qs, 20000}});
    m_private = m_daemon->storeTorrent(TorrentFixtures::createTorrent(other.path() + u"/p"_qs, privateOptions));
    TorrentFixtures::writeFiles(other.path() + u"/q"_qs, {{u"q.bin"_qs, 20000}});
    m_paused = m_daemon->storeTorrent(TorrentFixtures::createTorrent(other.path() + u"/q"_qs));

    // complete in the save folder: the program seeds it and announces so
    TorrentFixtures::writeFiles(save + u"/t"_qs, {{u"t.bin"_qs, 20000}});
    // Copies the v1 only options, so the torrent has the v1 hash that the whitelist entry is made
    // from.
    TorrentFixtures::TorrentOptions trackerOptions = v1Only;
    trackerOptions.trackers = QStringList {m_tracker.announceUrl()};
    const QByteArray trackedData = TorrentFixtures::createTorrent(save + u"/t"_qs, trackerOptions);
    // The steps depend on each other: the torrent is built with the announce URL, its hash can be
    // read only once it is built, and the tracker needs that hash in its whitelist when it starts.
    // Only then may the daemon start and announce.
    const lt::torrent_info trackedInfo {trackedData.constData(), static_cast<int>(trackedData.size())};
    const lt::sha1_hash trackedHash = trackedInfo.info_hashes().v1;
    // The 20 raw digest bytes become 40 hex digits, the form in which the whitelist lists a
    // torrent.
    QVERIFY(m_tracker.start({QString::fromLatin1(QByteArray(trackedHash.data(), 20).toHex())}));
    WebAPITest::StoreOptions running;
    running.stopped = false;
    // Trackers and tiers are parallel lists in libtorrent, so each URL is pushed together with its
    // tier. The capture by reference holds because trackerOptions lives until the end of this
    // function, longer than the lambda.
    running.adjust = [&trackerOptions](StoredTorrentParams &params)
    {
        for (const QString &url : std::as_const(trackerOptions.trackers))
        {
            params.ltAddTorrentParams.trackers.push_back(url.toStdString());
            params.ltAddTorrentParams.tracker_tiers.push_back(0);
        }
    };
    m_tracked = m_daemon->storeTorrent(trackedData, running);

    // Six matches the torrents stored above: m_a, m_magnet, m_restored, m_private, m_paused and
    // m_tracked. Keep the number in step when one is added or removed.
    QVERIFY(m_daemon->start(6));
}

void TestTorrentDetails::cleanupTestCase()
{
    // The daemon goes first, so the logger still exists while it shuts down.
    m_daemon.reset();
    Logger::destroyInstance();
}

// Asks the daemon anew on each call, so polling loops see the current state. The query is appended
// as it stands and therefore has to begin with "&".
QJsonArray TestTorrentDetails::files(const QString &id, const QString &query)
{
    return m_daemon->getArray(u"torrents/files"_qs, u"hash="_qs + id + query);
}

// Puts the real ids in place of the tokens used in the data rows. The text is taken by value
// because QString::replace changes the string it is called on; "$A" and "$a" stay apart because
// the search is case-sensitive.
QString TestTorrentDetails::fill(QString text) const
{
    return text.replace(u"$A"_qs, m_a.toUpper()).replace(u"$a"_qs, m_a).replace(u"$m"_qs, m_magnet);
}

void TestTorrentDetails::unknownTorrents_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");

    for (const QString &action : {u"properties"_qs, u"trackers"_qs, u"webseeds"_qs, u"pieceStates"_qs
            , u"pieceHashes"_qs, u"files"_qs})
    {
        const QByteArray name = action.toLatin1();
        QTest::newRow(QByteArray(name + " unknown").constData()) << action << u"hash=0000000000000000000000000000000000000000"_qs << 404;
        // "$a0" expands to the id of m_a followed by one more digit, 41 characters instead of 40,
        // and must give 404 like an unknown hash.
        QTest::newRow(QByteArray(name + " not a hash").constData()) << action << u"hash=$a0"_qs << 404;
        // These actions read "hash", so a request with only "hashes" lacks its parameter and gets
        // 400, not 404.
        QTest::newRow(QByteArray(name + " missing").constData()) << action << u"hashes=$a"_qs << 400;
        QTest::newRow(QByteArray(name + " upper case").constData()) << action << u"hash=$A"_qs << 200;
    }
    // The reverse case: the limit actions read "hashes", so here "hash" alone is the missing
    // parameter.
    QTest::newRow("uploadLimit missing") << u"uploadLimit"_qs << u"hash=$a"_qs << 400;
    QTest::newRow("downloadLimit missing") << u"downloadLimit"_qs << u"hash=$a"_qs << 400;
}

void TestTorrentDetails::unknownTorrents()
{
    QFETCH(QString, action);
    QFETCH(QString, query);
    QFETCH(int, status);

    const WebAppTest::Reply reply = m_daemon->get(u"torrents/"_qs + action, fill(query));
    QCOMPARE(reply.status, status);
    if (status == 404)
        QCOMPARE(reply.body, QByteArray("Not Found"));
}

void TestTorrentDetails::limits_data()
{
    QTest::addColumn<QString>("hashes");
    QTest::addColumn<QByteArray>("answer");

    // The key in the answer repeats the hash as the client spelled it, although the lookup ignores
    // case. A known torrent without a limit gives 0, an unknown one -1.
    QTest::newRow("upper case kept") << u"$A"_qs << QByteArray(R"({"$A":0})");
    QTest::newRow("all is no keyword") << u"all"_qs << QByteArray(R"({"all":-1})");
    QTest::newRow("empty") << QString() << QByteArray(R"({"":-1})");
    // The value splits into "$a", "", "$a" and "x". The repeated hash collapses into one key, the
    // empty part is kept as an unknown torrent, and the keys come out sorted, hence three entries.
    QTest::newRow("twice, empty parts") << u"$a||$a|x"_qs << QByteArray(R"({"":-1,"$a":0,"x":-1})");
}

void TestTorrentDetails::limits()
{
    QFETCH(QString, hashes);
    QFETCH(QByteArray, answer);

    // The bodies are compared byte for byte, so compact output and key order are checked too. The
    // tokens are filled in on both sides, in the request and in the expected answer.
    for (const QString &action : {u"uploadLimit"_qs, u"downloadLimit"_qs})
    {
        const WebAppTest::Reply reply = m_daemon->get(u"torrents/"_qs + action, u"hashes="_qs + fill(hashes));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, fill(QString::fromUtf8(answer)).toUtf8());
    }

    // no limit of its own is 0 there and -1 here
    const QJsonObject properties = m_daemon->getObject(u"torrents/properties"_qs, u"hash="_qs + m_a);
    QCOMPARE(number(properties, u"up_limit"_qs), -1);
    QCOMPARE(number(properties, u"dl_limit"_qs), -1);
}

void TestTorrentDetails::magnetOnly()
{
    const QJsonObject properties = m_daemon->getObject(u"torrents/properties"_qs, u"hash="_qs + m_magnet);
    QCOMPARE(properties.keys(), PROPERTY_KEYS);
    for (const QString &key : {u"last_seen"_qs, u"completion_date"_qs, u"creation_date"_qs})
        QCOMPARE(number(properties, key), -1);
    QCOMPARE(properties.value(u"hash"_qs).toString(), m_magnet);
    QCOMPARE(properties.value(u"infohash_v1"_qs).toString(), m_magnet);
    QCOMPARE(properties.value(u"infohash_v2"_qs).toString(), QString());
    // A floor in Unix seconds that tells a real time from the values 0 and -1; it doesn't pin the
    // exact moment.
    QVERIFY(number(properties, u"addition_date"_qs) > 1600000000);

    for (const QString &action : {u"pieceStates"_qs, u"pieceHashes"_qs, u"webseeds"_qs, u"files"_qs})
        QCOMPARE(m_daemon->get(u"torrents/"_qs + action, u"hash="_qs + m_magnet).body, QByteArray("[]"));

    // the file count is -1 without metadata
    const WebAppTest::Reply index0 = m_daemon->get(u"torrents/files"_qs, u"hash=%1&indexes=0"_qs.arg(m_magnet));
    QCOMPARE(index0.status, 409);
    QCOMPARE(index0.body, QByteArray("Index 0 is out of bounds."));

    // Priority 1 is valid on purpose: a wrong priority would be answered with 400 before the
    // torrent is looked at, and the metadata check would not be reached.
    const WebAppTest::Reply prio = m_daemon->post(u"torrents/filePrio"_qs
        , {{u"hash"_qs, m_magnet}, {u"id"_qs, u"0"_qs}, {u"priority"_qs, u"1"_qs}});
    QCOMPARE(prio.status, 409);
    QCOMPARE(prio.body, QByteArray("Torrent's metadata has not yet downloaded"));
}

void TestTorrentDetails::averagesWithoutActiveTime()
{
    const QJsonObject properties = m_daemon->getObject(u"torrents/properties"_qs, u"hash="_qs + m_restored);
    // Comparing the keys first makes the zeros below meaningful, since number() would also return
    // 0 for a missing field.
    QCOMPARE(properties.keys(), PROPERTY_KEYS);
    QCOMPARE(number(properties, u"total_downloaded"_qs), 50000);
    QCOMPARE(number(properties, u"total_uploaded"_qs), 7000);
    QCOMPARE(number(properties, u"time_elapsed"_qs), 0);
    QCOMPARE(number(properties, u"dl_speed_avg"_qs), 0);
    QCOMPARE(number(properties, u"up_speed_avg"_qs), 0);
    // paused and never complete
    QCOMPARE(number(properties, u"completion_date"_qs), -1);
    QVERIFY(number(properties, u"creation_date"_qs) > 1600000000);
}

// Expects exactly three rows, so m_paused must not have a tracker yet; this has to run before
// editTrackers.
void TestTorrentDetails::pseudoRows()
{
    // DHT, PeX and LSD off: disabled, whatever the torrent
    for (const QString &id : {m_paused, m_private})
    {
        const QJsonArray rows = m_daemon->getArray(u"torrents/trackers"_qs, u"hash="_qs + id);
        QCOMPARE(rows.size(), 3);
        // Only the message depends on the torrent: the private one explains itself, the other
        // leaves the text empty.
        const QString msg = (id == m_private) ? u"This torrent is private"_qs : QString();
        int i = 0;
        for (const QString &url : {u"** [DHT] **"_qs, u"** [PeX] **"_qs, u"** [LSD] **"_qs})
        {
            const QJsonObject row = rows.at(i++).toObject();
            QCOMPARE(row.keys(), TRACKER_KEYS);
            QCOMPARE(row.value(u"url"_qs).toString(), url);
            QCOMPARE(row.value(u"status"_qs).toInt(), 0);
            QCOMPARE(row.value(u"tier"_qs).toInt(), -1);
            QCOMPARE(row.value(u"msg"_qs).toString(), msg);
            QCOMPARE(row.value(u"num_seeds"_qs).toInt(), 0);
            QCOMPARE(row.value(u"num_leeches"_qs).toInt(), 0);
        }
    }
}

void TestTorrentDetails::editTrackers()
{
    // Fetches the trackers without the three leading rows for DHT, PeX and LSD, so that index 0 is
    // the first real tracker. The reply must hold at least those three rows.
    const auto trackerRows = [this]
    {
        QJsonArray rows = m_daemon->getArray(u"torrents/trackers"_qs, u"hash="_qs + m_paused);
        rows.removeFirst();
        rows.removeFirst();
        rows.removeFirst();
        return rows;
    };
    const auto urls = [&trackerRows]
    {
        QStringList list;
        for (const QJsonValue &row : trackerRows())
            list << row.toObject().value(u"url"_qs).toString();
        return list;
    };
    // Puts the hash of m_paused before the given fields. Requests for another torrent have to call
    // m_daemon->post directly, as the last check does.
    const auto post = [this](const QString &action, const QList<QPair<QString, QString>> &fields)
    {
        QList<QPair<QString, QString>> all {{u"hash"_qs, m_paused}};
        all.append(fields);
        return m_daemon->post(u"torrents/"_qs + action, all);
    };

    // Spaces around a URL are trimmed and each blank line raises the tier by one. t1 and t2 come
    // before any blank line and get tier 0; two blank lines follow, so t3 gets tier 2.
    WebAppTest::Reply reply = post(u"addTrackers"_qs, {{u"urls"_qs, u"http://t1/a\n http://t2/a \n\n\nhttp://t3/a\n"_qs}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray());
    QJsonArray rows;
    // The new trackers may show up after the reply, so the list is polled. The assignment inside
    // the expression leaves the reply that finally matched in rows for the checks below.
    QTRY_COMPARE_WITH_TIMEOUT((rows = trackerRows()).size(), 3, 10000);
    const QList<int> tiers {0, 0, 2};
    for (int i = 0; i < 3; ++i)
    {
        const QJsonObject row = rows.at(i).toObject();
        QCOMPARE(row.keys(), TRACKER_KEYS);
        QCOMPARE(row.value(u"url"_qs).toString(), u"http://t%1/a"_qs.arg(i + 1));
        QCOMPARE(row.value(u"tier"_qs).toInt(), tiers.at(i));
        QCOMPARE(row.value(u"status"_qs).toInt(), 1);
        // Counts that no tracker has reported are -1 here, unlike the 0 in the DHT, PeX and LSD
        // rows.
        for (const QString &key : {u"num_peers"_qs, u"num_seeds"_qs, u"num_leeches"_qs, u"num_downloaded"_qs})
            QCOMPARE(row.value(key).toInt(), -1);
    }
    // one already there is not added twice; blank lines only add nothing
    QCOMPARE(post(u"addTrackers"_qs, {{u"urls"_qs, u"http://t2/a"_qs}}).status, 200);
    QCOMPARE(post(u"addTrackers"_qs, {{u"urls"_qs, u"\n \n"_qs}}).status, 200);
    QCOMPARE(urls(), (QStringList {u"http://t1/a"_qs, u"http://t2/a"_qs, u"http://t3/a"_qs}));

    struct Edit
    {
        QString origUrl;
        QString newUrl;
        int status;
        QByteArray body;
    };
    // The edits run in sequence and only the last one changes the list, so the earlier ones all
    // meet t1, t2 and t3. An empty new URL is refused for t1 but accepted when the original is
    // empty too: equal URLs succeed without a change before the other checks apply.
    const QList<Edit> edits {
        {u"http://t1/a"_qs, u"http://t3/a"_qs, 409, "New tracker URL already exists"},
        {u"http://nowhere/a"_qs, u"http://t9/a"_qs, 409, "Tracker not found"},
        {u"http://t1/a"_qs, QString(), 400, "New tracker URL is invalid"},
        {u"http://t1/a"_qs, u"http://t1/a"_qs, 200, {}},
        {QString(), QString(), 200, {}},
        {u"http://t2/a"_qs, u"http://t5/b"_qs, 200, {}}
    };
    for (const Edit &edit : edits)
    {
        reply = post(u"editTracker"_qs, {{u"origUrl"_qs, edit.origUrl}, {u"newUrl"_qs, edit.newUrl}});
        QCOMPARE(reply.status, edit.status);
        QCOMPARE(reply.body, edit.body);
    }
    // The edited tracker keeps its position and, as the next check shows, its tier: t5 stands
    // where t2 was, in tier 0.
    QTRY_COMPARE_WITH_TIMEOUT(urls(), (QStringList {u"http://t1/a"_qs, u"http://t5/b"_qs, u"http://t3/a"_qs}), 10000);
    QCOMPARE(trackerRows().at(1).toObject().value(u"tier"_qs).toInt(), 0);

    // URLs are separated by "|". Neither the empty part between the two bars nor the URL the
    // torrent doesn't have stops t1 from being removed.
    QCOMPARE(post(u"removeTrackers"_qs, {{u"urls"_qs, u"http://t1/a||http://none/"_qs}}).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(urls(), (QStringList {u"http://t5/b"_qs, u"http://t3/a"_qs}), 10000);

    QCOMPARE(post(u"editTracker"_qs, {{u"origUrl"_qs, u"http://t5/b"_qs}}).status, 400);
    QCOMPARE(m_daemon->post(u"torrents/addTrackers"_qs, {{u"hash"_qs, u"00"_qs}, {u"urls"_qs, u"http://x/"_qs}}).status, 404);
}

void TestTorrentDetails::workingTracker()
{
    QJsonObject row;
    // Index 3 is the first row after the three for DHT, PeX and LSD. While that row is missing,
    // at(3) gives an undefined value, the object is empty and its status reads 0, so the polling
    // simply goes on.
    QTRY_VERIFY_WITH_TIMEOUT((row = m_daemon->getArray(u"torrents/trackers"_qs, u"hash="_qs + m_tracked).at(3).toObject(),
        row.value(u"status"_qs).toInt() == 2), 30000);
    QCOMPARE(row.value(u"url"_qs).toString(), m_tracker.announceUrl());
    QCOMPARE(row.value(u"tier"_qs).toInt(), 0);
    // The one seed is the program itself, which found the complete content in its save folder and
    // announced it.
    QCOMPARE(row.value(u"num_seeds"_qs).toInt(), 1);
    QCOMPARE(row.value(u"num_leeches"_qs).toInt(), 0);
}

void TestTorrentDetails::filesList_data()
{
    QTest::addColumn<QString>("indexes");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QByteArray>("error");

    // "-" stands for leaving the parameter out, because an empty string is a case of its own here:
    // "indexes=" without a value is an error.
    QTest::newRow("all") << QStringLiteral("-") << QList<int> {0, 1, 2} << QByteArray();
    QTest::newRow("order and duplicates kept") << u"2|0|2"_qs << QList<int> {2, 0, 2} << QByteArray();
    QTest::newRow("negative") << u"-1"_qs << QList<int>() << QByteArray(R"("-1" is not a valid file index.)");
    // One bad index rejects the whole request; index 0 is valid, yet no list comes back for it.
    QTest::newRow("out of bounds") << u"0|3"_qs << QList<int>() << QByteArray("Index 3 is out of bounds.");
    QTest::newRow("empty") << QString() << QList<int>() << QByteArray(R"("" is not a valid file index.)");
    QTest::newRow("empty part") << u"0||1"_qs << QList<int>() << QByteArray(R"("" is not a valid file index.)");
    // The number is well formed but larger than 2147483647, so it is reported as no valid index
    // instead of being cut to some smaller number.
    QTest::newRow("beyond 32 bits") << u"99999999999"_qs << QList<int>() << QByteArray(R"("99999999999" is not a valid file index.)");
    QTest::newRow("a word") << u"x"_qs << QList<int>() << QByteArray(R"("x" is not a valid file index.)");
    // Parts are checked from left to right: the range error for 7 is reported, and "x" is never
    // mentioned.
    QTest::newRow("first bad part decides") << u"7|x"_qs << QList<int>() << QByteArray("Index 7 is out of bounds.");
}

void TestTorrentDetails::filesList()
{
    QFETCH(QString, indexes);
    QFETCH(QList<int>, expected);
    QFETCH(QByteArray, error);

    const WebAppTest::Reply reply = m_daemon->get(u"torrents/files"_qs
        , u"hash="_qs + m_a + ((indexes == u"-") ? QString() : (u"&indexes="_qs + indexes)));
    if (!error.isEmpty())
    {
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.body, error);
        return;
    }

    QCOMPARE(reply.status, 200);
    const QJsonArray list = QJsonDocument::fromJson(reply.body).array();
    QCOMPARE(list.size(), expected.size());
    const qint64 pieceSize = number(m_daemon->getObject(u"torrents/properties"_qs, u"hash="_qs + m_a), u"piece_size"_qs);
    QCOMPARE(pieceSize, 16384);
    // native order: the seeder's files are hashed in the order the engine found them
    const lt::torrent_info info {m_seeder.torrentData.constData(), static_cast<int>(m_seeder.torrentData.size())};
    for (int i = 0; i < list.size(); ++i)
    {
        const QJsonObject file = list.at(i).toObject();
        const int index = expected.at(i);
        QCOMPARE(file.value(u"index"_qs).toInt(), index);
        // is_seed belongs to the file with index 0, not to the first row of the reply. For "2|0|2"
        // it is the second row that has it, with 8 keys against 7 in the others.
        QCOMPARE(file.contains(u"is_seed"_qs), (index == 0));
        QCOMPARE(file.keys().size(), (index == 0) ? 8 : 7);

        const lt::file_index_t nativeIndex {index};
        const QString nativePath = QString::fromStdString(info.files().file_path(nativeIndex));
        // Drops the first path component, the torrent's root folder: "A/a/x" becomes "a/x".
        QCOMPARE(file.value(u"name"_qs).toString(), nativePath.section(u'/', 1));
        QCOMPARE(number(file, u"size"_qs), info.files().file_size(nativeIndex));
        const qint64 offset = info.files().file_offset(nativeIndex);
        const qint64 size = info.files().file_size(nativeIndex);
        const QJsonArray range = file.value(u"piece_range"_qs).toArray();
        QCOMPARE(range.size(), 2);
        // Pieces run across file borders, so neighbours can share one. A file of 120000 bytes at
        // offset 100000 has its first byte in piece 6 and its last, 219999, in piece 13. The -1
        // keeps a file that ends on a piece border from claiming the next piece.
        QCOMPARE(range.at(0).toInt(), offset / pieceSize);
        QCOMPARE(range.at(1).toInt(), (offset + size - 1) / pieceSize);
        QCOMPARE(file.value(u"priority"_qs).toInt(), 1);
    }
}

void TestTorrentDetails::filePriorityErrors_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("priority 2") << u"$a"_qs << u"0"_qs << u"2"_qs << 400 << QByteArray("Priority is not valid");
    QTest::newRow("priority a word") << u"$a"_qs << u"0"_qs << u"high"_qs << 400 << QByteArray("Priority must be an integer");
    // The priority is checked before the torrent is looked up, so two errors at once give 400 and
    // not 404.
    QTest::newRow("invalid priority first, unknown hash") << u"00"_qs << u"0"_qs << u"3"_qs << 400 << QByteArray("Priority is not valid");
    QTest::newRow("unknown hash") << u"00"_qs << u"0"_qs << u"1"_qs << 404 << QByteArray("Not Found");
    // File 0 exists, but the bad id rejects the request as a whole; the test then confirms that
    // file 0 kept its priority.
    QTest::newRow("one id out of range") << u"$a"_qs << u"0|5"_qs << u"0"_qs << 409 << QByteArray("File ID is not valid");
    QTest::newRow("negative id") << u"$a"_qs << u"0|-1"_qs << u"0"_qs << 409 << QByteArray("File ID is not valid");
    QTest::newRow("id a word") << u"$a"_qs << u"0|x"_qs << u"0"_qs << 400 << QByteArray("File IDs must be integers");
    QTest::newRow("empty id") << u"$a"_qs << QString() << u"0"_qs << 400 << QByteArray("File IDs must be integers");
    // The one accepted row sets the value the files already have, so the final check for priority
    // 1 holds for it as well.
    QTest::newRow("unchanged") << u"$a"_qs << u"0|1|2"_qs << u"1"_qs << 200 << QByteArray();
}

void TestTorrentDetails::filePriorityErrors()
{
    QFETCH(QString, hash);
    QFETCH(QString, id);
    QFETCH(QString, priority);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    const WebAppTest::Reply reply = m_daemon->post(u"torrents/filePrio"_qs
        , {{u"hash"_qs, fill(hash)}, {u"id"_qs, id}, {u"priority"_qs, priority}});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);

    // nothing applied: every file still wanted
    for (const QJsonValue &file : files(m_a))
        QCOMPARE(file.toObject().value(u"priority"_qs).toInt(), 1);
}

void TestTorrentDetails::filePriorityTable_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("accepted");

    for (int priority = -2; priority <= 8; ++priority)
    {
        // Accepts -1, 0, 1, 6 and 7. For example, 3 passes the lower bound but is neither at most
        // 1 nor at least 6, while 8 passes those and fails the upper bound.
        const bool accepted = (priority >= -1) && ((priority <= 1) || (priority >= 6)) && (priority <= 7);
        QTest::addRow("%d", priority) << priority << accepted;
    }
}

void TestTorrentDetails::filePriorityTable()
{
    QFETCH(int, priority);
    QFETCH(bool, accepted);

    const auto set = [this](const QString &ids, const int value)
    {
        return m_daemon->post(u"torrents/filePrio"_qs
            , {{u"hash"_qs, m_a}, {u"id"_qs, ids}, {u"priority"_qs, QString::number(value)}});
    };
    // Without "indexes" the reply lists the files in index order, so the position in the array
    // equals the file index.
    const auto priorityOf = [this](const int index)
    {
        return files(m_a).at(index).toObject().value(u"priority"_qs).toInt();
    };
    // file 0 high, file 1 normal: "mixed" leaves each as it is
    QCOMPARE(set(u"0"_qs, 6).status, 200);
    QCOMPARE(priorityOf(0), 6);

    const WebAppTest::Reply reply = set(u"0|1"_qs, priority);
    QCOMPARE(reply.status, accepted ? 200 : 400);
    QCOMPARE(reply.body, accepted ? QByteArray() : QByteArray("Priority is not valid"));
    const bool changes = accepted && (priority != -1);
    QCOMPARE(priorityOf(0), changes ? priority : 6);
    QCOMPARE(priorityOf(1), changes ? priority : 1);

    // Back to 1 for all files: the next row expects file 1 at 1, and ignoredFileStaysBehind needs
    // the other files wanted.
    QCOMPARE(set(u"0|1|2"_qs, 1).status, 200);
}

void TestTorrentDetails::ignoredFileStaysBehind()
{
    // The index is looked up by name, because a/c/y need not have the same place in the torrent as
    // in FILES_A.
    int ignored = -1;
    const QJsonArray list = files(m_a);
    for (const QJsonValue &file : list)
    {
        if (file.toObject().value(u"name"_qs).toString() == u"a/c/y")
            ignored = file.toObject().value(u"index"_qs).toInt();
    }
    QVERIFY(ignored >= 0);

    const WebAppTest::Reply reply = m_daemon->post(u"torrents/filePrio"_qs
        , {{u"hash"_qs, m_a}, {u"id"_qs, QString::number(ignored)}, {u"priority"_qs, u"0"_qs}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(files(m_a).at(ignored).toObject().value(u"priority"_qs).toInt(), 0);

    // The seeder's address is given directly, since m_a has no other way to find it with DHT, PeX
    // and LSD switched off.
    QCOMPARE(m_daemon->post(u"torrents/addPeers"_qs, {{u"hashes"_qs, m_a}, {u"peers"_qs, u"127.0.0.1:%1"_qs.arg(m_seeder.port)}})
        .status, 200);
    // The lambda is called again on each poll and fetches fresh progress. The ignored file is left
    // out, as waiting for it would run into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT([&]
    {
        for (const QJsonValue &file : files(m_a))
        {
            const QJsonObject object = file.toObject();
            if ((object.value(u"index"_qs).toInt() != ignored) && (object.value(u"progress"_qs).toDouble() < 1))
                return false;
        }
        return true;
    }(), 30000);
    // a/x and ab/z are byte for byte the seed's
    for (const int i : {0, 2})
    {
        QFile file {m_daemon->savePath() + u'/' + FILES_A.at(i).relativePath};
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), TorrentFixtures::contentBytes(FILES_A.at(i).size, i));
    }
    const QJsonObject ignoredFile = files(m_a).at(ignored).toObject();
    // Compared with 1 and not with 0, because the pieces at its borders also hold bytes of wanted
    // neighbours and may bring part of it along.
    QVERIFY(ignoredFile.value(u"progress"_qs).toDouble() < 1);
    QCOMPARE(ignoredFile.value(u"is_seed"_qs).toBool(), false);
}

// Continues from ignoredFileStaysBehind, where a/c/y was left out, and leaves m_a complete, as
// renames and renameFolder need it.
void TestTorrentDetails::completeTorrent()
{
    // wanted again: the rest comes from the seed
    QCOMPARE(m_daemon->post(u"torrents/filePrio"_qs, {{u"hash"_qs, m_a}, {u"id"_qs, u"0|1|2"_qs}, {u"priority"_qs, u"7"_qs}})
        .status, 200);
    QCOMPARE(m_daemon->post(u"torrents/addPeers"_qs, {{u"hashes"_qs, m_a}, {u"peers"_qs, u"127.0.0.1:%1"_qs.arg(m_seeder.port)}})
        .status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(SessionLoopback::contentMatches(m_daemon->savePath(), FILES_A), 30000);
    // Polled separately because matching content on disk doesn't mean the torrent's state has been
    // refreshed yet. Row 0 is the one that carries is_seed.
    QTRY_VERIFY_WITH_TIMEOUT(files(m_a).at(0).toObject().value(u"is_seed"_qs).toBool(), 10000);

    // the transfer totals follow with the session's next refresh
    QJsonObject properties;
    // The assignment inside the polled expression keeps the last reply, so the checks below all
    // look at the same snapshot.
    QTRY_VERIFY_WITH_TIMEOUT((properties = m_daemon->getObject(u"torrents/properties"_qs, u"hash="_qs + m_a),
        number(properties, u"total_downloaded"_qs) >= number(properties, u"total_size"_qs)), 10000);
    QCOMPARE(properties.keys(), PROPERTY_KEYS);
    QCOMPARE(number(properties, u"pieces_have"_qs), number(properties, u"pieces_num"_qs));
    QCOMPARE(number(properties, u"total_size"_qs), 280000);
    QVERIFY(number(properties, u"dl_speed_avg"_qs) >= 0);
    QVERIFY(number(properties, u"up_speed_avg"_qs) >= 0);
    QCOMPARE(properties.value(u"infohash_v1"_qs).toString(), m_a);
    QCOMPARE(properties.value(u"save_path"_qs).toString(), m_daemon->savePath());
    QCOMPARE(properties.value(u"is_private"_qs).toBool(), false);
    QVERIFY(number(properties, u"completion_date"_qs) >= number(properties, u"addition_date"_qs));

    const QJsonArray states = m_daemon->getArray(u"torrents/pieceStates"_qs, u"hash="_qs + m_a);
    // 280000 bytes in pieces of 16384 make 18 pieces, and each must report state 2 now that the
    // torrent is complete.
    QCOMPARE(states.size(), number(properties, u"pieces_num"_qs));
    for (const QJsonValue &state : states)
        QCOMPARE(state.toInt(), 2);

    // the SHA-1 of each piece of the content, in the torrent's file order
    const lt::torrent_info info {m_seeder.torrentData.constData(), static_cast<int>(m_seeder.torrentData.size())};
    // A v1 torrent hashes its files as one continuous stream, so they are joined in torrent order
    // before being cut into pieces; hashing file by file would give other values wherever a piece
    // spans two files.
    QByteArray content;
    for (const lt::file_index_t index : info.files().file_range())
    {
        QFile file {m_seeder.dir.path() + u'/' + QString::fromStdString(info.files().file_path(index))};
        QVERIFY(file.open(QIODevice::ReadOnly));
        content.append(file.readAll());
    }
    QStringList expected;
    // Steps by the piece size that filesList confirms. The last piece is shorter: 17 full pieces
    // cover 278528 bytes, and mid() returns just the remaining 1472.
    for (qsizetype offset = 0; offset < content.size(); offset += 16384)
        expected << QString::fromLatin1(QCryptographicHash::hash(content.mid(offset, 16384), QCryptographicHash::Sha1).toHex());
    QStringList hashes;
    for (const QJsonValue &hash : m_daemon->getArray(u"torrents/pieceHashes"_qs, u"hash="_qs + m_a))
        hashes << hash.toString();
    QCOMPARE(hashes, expected);
}

// An empty error means the rename must succeed with 200; any other row expects 409 with that text.
// No row may change the files, so all of them start from the same content.
void TestTorrentDetails::renames_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("oldPath");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("onto another file") << u"renameFile"_qs << u"a/x"_qs << u"a/c/y"_qs
        << QByteArray("The file already exists: 'a/c/y'.");
    QTest::newRow("absolute") << u"renameFile"_qs << u"a/x"_qs << u"/abs/x"_qs
        << QByteArray("Absolute path isn't allowed: '/abs/x'.");
    QTest::newRow("climbs out") << u"renameFile"_qs << u"a/x"_qs << u"../../x"_qs
        << QByteArray("Path outside the torrent's folder isn't allowed: '../../x'.");
    // The path is cleaned before it is checked and the message quotes the cleaned form:
    // "a/../../x" steps into a, out again and once more, which leaves "../x".
    QTest::newRow("climbs out after cleaning") << u"renameFile"_qs << u"a/x"_qs << u"a/../../x"_qs
        << QByteArray("Path outside the torrent's folder isn't allowed: '../x'.");
    // "a/.." cleans to ".", the torrent's folder itself, which is no place for a file and is
    // refused with the paths outside.
    QTest::newRow("the folder itself") << u"renameFile"_qs << u"a/x"_qs << u"a/.."_qs
        << QByteArray("Path outside the torrent's folder isn't allowed: '.'.");
    QTest::newRow("no such file") << u"renameFile"_qs << u"a/q"_qs << u"a/r"_qs << QByteArray("No such file: 'a/q'.");
    QTest::newRow("empty new path") << u"renameFile"_qs << u"a/x"_qs << QString()
        << QByteArray("The new path is invalid: ''.");
    QTest::newRow("folder climbs out") << u"renameFolder"_qs << u"a"_qs << u"../b"_qs
        << QByteArray("Path outside the torrent's folder isn't allowed: '../b'.");
    // "ab" is taken because ab/z lies in it, although the torrent lists only files and no folders
    // of its own.
    QTest::newRow("folder exists") << u"renameFolder"_qs << u"a/c"_qs << u"ab"_qs
        << QByteArray("The folder already exists: 'ab'.");
    QTest::newRow("no such folder") << u"renameFolder"_qs << u"q"_qs << u"r"_qs << QByteArray("No such folder: 'q'.");
    QTest::newRow("to its own path") << u"renameFile"_qs << u"ab/z"_qs << u"ab/z"_qs << QByteArray();
}

void TestTorrentDetails::renames()
{
    QFETCH(QString, action);
    QFETCH(QString, oldPath);
    QFETCH(QString, newPath);
    QFETCH(QByteArray, error);

    const QDir root {m_daemon->fixture().root()};
    // The names directly under the fixture's root are listed before and after, so that a file
    // moved out of the save folder to that level would show up. contentMatches covers the inside.
    const QStringList before = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const WebAppTest::Reply reply = m_daemon->post(u"torrents/"_qs + action
        , {{u"hash"_qs, m_a}, {u"oldPath"_qs, oldPath}, {u"newPath"_qs, newPath}});
    QCOMPARE(reply.status, error.isEmpty() ? 200 : 409);
    QCOMPARE(reply.body, error);
    QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(SessionLoopback::contentMatches(m_daemon->savePath(), FILES_A));
}

// Renames "a" to "b", which has to move a/x and the nested a/c/y but leave ab/z, whose folder only
// begins with the same letter.
void TestTorrentDetails::renameFolder()
{
    const WebAppTest::Reply reply = m_daemon->post(u"torrents/renameFolder"_qs
        , {{u"hash"_qs, m_a}, {u"oldPath"_qs, u"a"_qs}, {u"newPath"_qs, u"b"_qs}});
    QCOMPARE(reply.status, 200);

    const QList<TorrentFixtures::FileSpec> moved {{u"b/x"_qs, FILES_A[0].size}, {u"b/c/y"_qs, FILES_A[1].size}
        , {u"ab/z"_qs, FILES_A[2].size}};
    QTRY_VERIFY_WITH_TIMEOUT(SessionLoopback::contentMatches(m_daemon->savePath(), moved), 10000);
    QStringList names;
    // The list is cleared before each poll because the lambda appends to it. Sorting makes the
    // comparison independent of the torrent's file order.
    QTRY_VERIFY_WITH_TIMEOUT((names.clear(), [&]
    {
        for (const QJsonValue &file : files(m_a))
            names << file.toObject().value(u"name"_qs).toString();
        names.sort();
        return names == QStringList {u"ab/z"_qs, u"b/c/y"_qs, u"b/x"_qs};
    }()), 10000);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included below
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTorrentDetails)
#include "tst_torrentdetails.moc"
