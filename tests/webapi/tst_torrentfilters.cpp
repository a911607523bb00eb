// The torrent list's state filters over torrents that are really in each
// state at once, in the real program: downloading from a slow seed,
// uploading to a slow leech, stalled both ways, stalled while uploading,
// paused both ways, checking a large file, moving, missing its folder and
// fetching metadata. One consistent moment is taken (every state the same
// before and after it) and each filter must give exactly its torrents, in
// agreement with the states that sync/maindata reports.

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "foundation/global.h"
#include "resumestore/storedtorrentparams.h"
#include "support/torrentfixtures.h"
#include "support/webapidaemon.h"
#include "support/webapifixtures.h"

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const qint64 CONTENT_SIZE = 8 * 1024 * 1024;
    const int PIECE_SIZE = 64 * 1024;
    // slow enough that no transfer ends while the test runs
    const int TRICKLE = 16 * 1024;
    // long enough to be caught checking on a loaded machine
    const qint64 LARGE_SIZE = qint64(16) * 1024 * 1024 * 1024;
    const int LARGE_PIECE_SIZE = 16 * 1024 * 1024;

    // The filter texts and the states each one selects (as sync/maindata
    // names them); "active" also takes stalledDL while it uploads.
    const QHash<QString, QStringList> STATES_OF_FILTER {
        {u"downloading"_qs, {u"forcedDL"_qs, u"downloading"_qs, u"forcedMetaDL"_qs, u"metaDL"_qs, u"stalledDL"_qs
            , u"queuedDL"_qs, u"checkingDL"_qs, u"pausedDL"_qs}},
        {u"seeding"_qs, {u"forcedUP"_qs, u"uploading"_qs, u"stalledUP"_qs, u"queuedUP"_qs, u"checkingUP"_qs}},
        {u"completed"_qs, {u"forcedUP"_qs, u"uploading"_qs, u"stalledUP"_qs, u"queuedUP"_qs, u"checkingUP"_qs
            , u"pausedUP"_qs}},
        {u"active"_qs, {u"forcedDL"_qs, u"downloading"_qs, u"forcedMetaDL"_qs, u"metaDL"_qs, u"forcedUP"_qs
            , u"uploading"_qs, u"moving"_qs}},
        {u"stalled"_qs, {u"stalledUP"_qs, u"stalledDL"_qs}},
        {u"stalled_uploading"_qs, {u"stalledUP"_qs}},
        {u"stalled_downloading"_qs, {u"stalledDL"_qs}},
        {u"checking"_qs, {u"checkingUP"_qs, u"checkingDL"_qs, u"checkingResumeData"_qs}},
        {u"moving"_qs, {u"moving"_qs}},
        {u"errored"_qs, {u"missingFiles"_qs, u"error"_qs}},
    };

    // The texts asked for in the one consistent moment.
    const QStringList FILTER_TEXTS {u"all"_qs, QString(), u"downloading"_qs, u"seeding"_qs, u"completed"_qs
        , u"resumed"_qs, u"paused"_qs, u"active"_qs, u"inactive"_qs, u"stalled"_qs, u"stalled_uploading"_qs
        , u"stalled_downloading"_qs, u"checking"_qs, u"moving"_qs, u"errored"_qs
        , u"Downloading"_qs, u" paused"_qs, u"stalledDL"_qs, u"pausedUP"_qs};

    QByteArray torrentOf(const QString &contentPath)
    {
        TorrentFixtures::TorrentOptions options;
        options.flags = lt::create_torrent::v1_only;
        options.pieceSize = PIECE_SIZE;
        return TorrentFixtures::createTorrent(contentPath, options);
    }

    // A file of zeros that takes no room, and its torrent, hashed without
    // reading it.
    QByteArray sparseTorrent(const QString &filePath)
    {
        QFile file {filePath};
        if (!file.open(QIODevice::WriteOnly) || !file.resize(LARGE_SIZE))
            return {};
        lt::file_storage files;
        files.add_file("large.bin", LARGE_SIZE);
        lt::create_torrent creator {files, LARGE_PIECE_SIZE, lt::create_torrent::v1_only};
        const std::vector<char> zeros(static_cast<size_t>(LARGE_PIECE_SIZE), 0);
        const lt::sha1_hash zeroHash = lt::hasher(zeros.data(), LARGE_PIECE_SIZE).final();
        for (const lt::piece_index_t piece : creator.piece_range())
            creator.set_hash(piece, zeroHash);
        std::vector<char> bytes;
        lt::bencode(std::back_inserter(bytes), creator.generate());
        return {bytes.data(), static_cast<int>(bytes.size())};
    }

    std::shared_ptr<lt::torrent_info> infoOf(const QByteArray &torrentData)
    {
        return std::make_shared<lt::torrent_info>(lt::span<const char>(torrentData.constData(), torrentData.size()), lt::from_span);
    }

    // The resume record claims every piece: the program trusts it once the
    // file sizes match, without a check.
    void claimAllPieces(StoredTorrentParams &params)
    {
        params.ltAddTorrentParams.have_pieces.resize(params.ltAddTorrentParams.ti->num_pieces(), true);
    }

    bool onOtherDevice(const QString &a, const QString &b)
    {
        struct stat sa {};
        struct stat sb {};
        return (::stat(QFile::encodeName(a).constData(), &sa) == 0) && (::stat(QFile::encodeName(b).constData(), &sb) == 0)
            && (sa.st_dev != sb.st_dev);
    }
}

class TestTorrentFilters final : public QObject
{
    Q_OBJECT

private:
    // hash -> state, from an unfiltered list
    QHash<QString, QString> states()
    {
        QHash<QString, QString> result;
        for (const QJsonValue &row : m_daemon->getArray(u"torrents/info"_qs))
            result.insert(row[u"hash"_qs].toString(), row[u"state"_qs].toString());
        return result;
    }

    bool allInPlace()
    {
        const QHash<QString, QString> now = states();
        for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it)
        {
            if (!it.value().split(u'|').contains(now.value(m_ids.value(it.key()))))
                return false;
        }
        // stalled, but giving: its upload is what makes it active
        const QJsonArray row = m_daemon->getArray(u"torrents/info"_qs, u"hashes="_qs + m_ids.value(u"stalledUploading"_qs));
        return (row.size() == 1) && (row.at(0)[u"upspeed"_qs].toInt() > 0) && (now.size() == m_ids.size());
    }

    // "name=state" of every torrent, for failure messages
    QString described()
    {
        QStringList parts;
        const QHash<QString, QString> now = states();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            parts.append(m_ids.key(it.key(), it.key()) + u'=' + it.value());
        parts.sort();
        return parts.join(u", "_qs);
    }

    QStringList namesOf(const QStringList &hashes) const
    {
        QStringList names;
        for (const QString &hash : hashes)
            names.append(m_ids.key(hash, hash));
        names.sort();
        return names;
    }

    std::unique_ptr<WebAPITest::Daemon> m_daemon;
    QTemporaryDir m_work;
    QTemporaryDir m_shm {u"/dev/shm/fwh-filters-XXXXXX"_qs};
    std::unique_ptr<lt::session> m_peers;
    QHash<QString, QString> m_ids;     // name -> hash
    QHash<QString, QString> m_wanted;  // name -> state (or states, split by '|')
    QHash<QString, QStringList> m_results;  // filter text -> names
    QJsonObject m_maindata;
    QString m_fifo;

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        QVERIFY(m_shm.isValid());
        // a move across devices copies; a copy from a pipe waits for a writer
        QVERIFY2(onOtherDevice(m_shm.path(), m_work.path()), "/dev/shm is not a file system of its own");

        m_daemon = std::make_unique<WebAPITest::Daemon>(PROGRAM, QVariantHash {
            {u"BitTorrent/Session/RefreshInterval"_qs, 500}
            // every torrent runs: none waits in a queue
            , {u"BitTorrent/Session/QueueingSystemEnabled"_qs, false}});
        WebAPITest::Daemon &daemon = *m_daemon;
        const QString save = daemon.savePath();
        const QString seedFolder = m_work.path() + u"/seed"_qs;
        const QString leechFolder = m_work.path() + u"/leech"_qs;
        const QString otherFolder = m_work.path() + u"/other"_qs;
        QVERIFY(QDir().mkpath(leechFolder) && QDir().mkpath(otherFolder));

        // each torrent its own content: name.bin of CONTENT_SIZE bytes
        QHash<QString, QByteArray> torrents;
        const QStringList names {u"downloading"_qs, u"uploading"_qs, u"stalledUP"_qs, u"stalledDL"_qs
            , u"stalledUploading"_qs, u"pausedDL"_qs, u"pausedUP"_qs, u"moving"_qs, u"missingFolder"_qs};
        for (int i = 0; i < names.size(); ++i)
        {
            const QString file = names[i] + u".bin"_qs;
            TorrentFixtures::writeFiles(seedFolder, {{file, CONTENT_SIZE + i}});
            torrents.insert(names[i], torrentOf(seedFolder + u'/' + file));
        }
        const auto copyToSave = [&](const QString &name)
        {
            return QFile::copy(seedFolder + u'/' + name + u".bin"_qs, save + u'/' + name + u".bin"_qs);
        };
        const auto stored = [](const bool stopped, const bool complete)
        {
            WebAPITest::StoreOptions options;
            options.stopped = stopped;
            if (complete)
                options.adjust = claimAllPieces;
            return options;
        };

        // complete in the save path
        for (const QString &name : {u"uploading"_qs, u"stalledUP"_qs, u"pausedUP"_qs})
            QVERIFY(copyToSave(name));
        m_ids[u"uploading"_qs] = daemon.storeTorrent(torrents[u"uploading"_qs], stored(false, true));
        m_ids[u"stalledUP"_qs] = daemon.storeTorrent(torrents[u"stalledUP"_qs], stored(false, true));
        m_ids[u"pausedUP"_qs] = daemon.storeTorrent(torrents[u"pausedUP"_qs], stored(true, true));
        // nothing yet
        m_ids[u"downloading"_qs] = daemon.storeTorrent(torrents[u"downloading"_qs], stored(false, false));
        m_ids[u"stalledDL"_qs] = daemon.storeTorrent(torrents[u"stalledDL"_qs], stored(false, false));
        m_ids[u"pausedDL"_qs] = daemon.storeTorrent(torrents[u"pausedDL"_qs], stored(true, false));
        // the first half: it has something to give and nobody to get the rest from
        {
            QFile source {seedFolder + u"/stalledUploading.bin"_qs};
            QFile half {save + u"/stalledUploading.bin"_qs};
            QVERIFY(source.open(QIODevice::ReadOnly) && half.open(QIODevice::WriteOnly));
            QVERIFY(half.write(source.read(source.size() / 2)) > 0);
        }
        m_ids[u"stalledUploading"_qs] = daemon.storeTorrent(torrents[u"stalledUploading"_qs], stored(false, false));
        // claims its pieces, but its folder is gone
        m_ids[u"missingFolder"_qs] = daemon.storeTorrent(torrents[u"missingFolder"_qs], [&]
        {
            WebAPITest::StoreOptions options = stored(false, true);
            options.adjust = [&](StoredTorrentParams &params)
            {
                claimAllPieces(params);
                const QString gone = m_work.path() + u"/gone"_qs;
                params.ltAddTorrentParams.save_path = gone.toStdString();
                params.savePath = Path(gone);
            };
            return options;
        }());
        // paused, on another device, its file a pipe: a move to this device
        // waits in the copy until someone writes to the pipe
        m_fifo = m_shm.path() + u"/moving.bin"_qs;
        QCOMPARE(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
        m_ids[u"moving"_qs] = daemon.storeTorrent(torrents[u"moving"_qs], [&]
        {
            WebAPITest::StoreOptions options = stored(true, false);
            options.adjust = [&](StoredTorrentParams &params)
            {
                params.ltAddTorrentParams.save_path = m_shm.path().toStdString();
                params.savePath = Path(m_shm.path());
            };
            return options;
        }());
        // no metadata and nobody to ask
        m_ids[u"metadata"_qs] = daemon.storeMagnet("filters-metadata-a01", stored(false, false));

        QVERIFY(daemon.start(m_ids.size()));
        const quint16 port = daemon.fixture().torrentingPort();

        // the other side of the three transfers, all rate-limited
        m_peers = TorrentFixtures::startLoopbackSession();
        const auto addPeer = [&](const QString &name, const QString &folder, const bool seed)
        {
            lt::add_torrent_params params;
            params.ti = infoOf(torrents[name]);
            params.save_path = folder.toStdString();
            if (seed)
                params.flags |= lt::torrent_flags::seed_mode;
            lt::torrent_handle handle = m_peers->add_torrent(params);
            if (seed)
                handle.set_upload_limit(TRICKLE);
            else
                handle.set_download_limit(TRICKLE);
            return handle;
        };
        const std::vector<lt::torrent_handle> handles {addPeer(u"downloading"_qs, seedFolder, true)
            , addPeer(u"uploading"_qs, leechFolder, false), addPeer(u"stalledUploading"_qs, otherFolder, false)};

        m_wanted = {{u"downloading"_qs, u"downloading"_qs}, {u"uploading"_qs, u"uploading"_qs}
            , {u"stalledUP"_qs, u"stalledUP"_qs}, {u"stalledDL"_qs, u"stalledDL"_qs}
            , {u"stalledUploading"_qs, u"stalledDL"_qs}, {u"pausedDL"_qs, u"pausedDL"_qs}
            , {u"pausedUP"_qs, u"pausedUP"_qs}, {u"missingFolder"_qs, u"missingFiles|error"_qs}
            , {u"metadata"_qs, u"metaDL"_qs}};
        const auto offerUntilInPlace = [&](const int timeout)
        {
            QElapsedTimer sinceOffer;
            return QTest::qWaitFor([&]
            {
                if (!sinceOffer.isValid() || (sinceOffer.elapsed() >= 1000))
                {
                    for (const lt::torrent_handle &handle : handles)
                        handle.connect_peer({lt::make_address_v4("127.0.0.1"), port});
                    sinceOffer.start();
                }
                return allInPlace();
            }, timeout);
        };
        QVERIFY2(offerUntilInPlace(90000), qPrintable(described()));

        // the move that cannot end yet
        QCOMPARE(daemon.post(u"torrents/setLocation"_qs, {{u"hashes"_qs, m_ids[u"moving"_qs]}
            , {u"location"_qs, m_work.path() + u"/moved"_qs}}).status, 200);
        m_wanted.insert(u"moving"_qs, u"moving"_qs);

        // the large one last: the program checks one torrent at a time
        const QByteArray large = sparseTorrent(save + u"/large.bin"_qs);
        QVERIFY(!large.isEmpty());
        m_ids[u"checking"_qs] = WebAPITest::torrentIdOf(large);
        const WebAppTest::Reply added = WebApiTest::postMultipart(daemon.client(), u"/api/v2/torrents/add"_qs
            , {{u"torrents"_qs, large, u"large.torrent"_qs}, {u"savepath"_qs, save.toUtf8(), {}}});
        QCOMPARE(added.body, QByteArray("Ok."));
        m_wanted.insert(u"checking"_qs, u"checkingDL"_qs);

        // One moment in which every torrent is in its state before and after
        // every question; the transfers may pause for a tick, so try again.
        bool consistent = false;
        QElapsedTimer trying;
        trying.start();
        while (!consistent && (trying.elapsed() < 60000))
        {
            if (!offerUntilInPlace(30000))
                break;
            for (const QString &text : FILTER_TEXTS)
            {
                QStringList hashes;
                for (const QJsonValue &row : daemon.getArray(u"torrents/info"_qs, u"filter="_qs + QString::fromLatin1(QUrl::toPercentEncoding(text))))
                    hashes.append(row[u"hash"_qs].toString());
                m_results[text] = namesOf(hashes);
            }
            m_maindata = daemon.getObject(u"sync/maindata"_qs);
            consistent = allInPlace();
        }
        QVERIFY2(consistent, qPrintable(described()));
    }

    void cleanupTestCase()
    {
        // lets the stuck copy go, or the program's disk thread never ends
        if (!m_fifo.isEmpty())
        {
            // fails at once when nobody reads it
            const int writer = ::open(QFile::encodeName(m_fifo).constData(), (O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            if (writer >= 0)
                ::close(writer);
        }
        if (m_daemon)
            QVERIFY(m_daemon->stop());
        m_peers.reset();
    }

    void filters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");

        const QStringList all {u"checking"_qs, u"downloading"_qs, u"metadata"_qs, u"missingFolder"_qs, u"moving"_qs
            , u"pausedDL"_qs, u"pausedUP"_qs, u"stalledDL"_qs, u"stalledUP"_qs, u"stalledUploading"_qs, u"uploading"_qs};
        QTest::newRow("all") << u"all"_qs << all;
        QTest::newRow("empty text") << QString() << all;
        QTest::newRow("downloading") << u"downloading"_qs << QStringList {u"checking"_qs, u"downloading"_qs
            , u"metadata"_qs, u"pausedDL"_qs, u"stalledDL"_qs, u"stalledUploading"_qs};
        QTest::newRow("seeding") << u"seeding"_qs << QStringList {u"stalledUP"_qs, u"uploading"_qs};
        QTest::newRow("completed") << u"completed"_qs << QStringList {u"pausedUP"_qs, u"stalledUP"_qs, u"uploading"_qs};
        QTest::newRow("resumed") << u"resumed"_qs << QStringList {u"checking"_qs, u"downloading"_qs, u"metadata"_qs
            , u"missingFolder"_qs, u"stalledDL"_qs, u"stalledUP"_qs, u"stalledUploading"_qs, u"uploading"_qs};
        QTest::newRow("paused") << u"paused"_qs << QStringList {u"moving"_qs, u"pausedDL"_qs, u"pausedUP"_qs};
        QTest::newRow("active") << u"active"_qs << QStringList {u"downloading"_qs, u"metadata"_qs, u"moving"_qs
            , u"stalledUploading"_qs, u"uploading"_qs};
        QTest::newRow("inactive") << u"inactive"_qs << QStringList {u"checking"_qs, u"missingFolder"_qs
            , u"pausedDL"_qs, u"pausedUP"_qs, u"stalledDL"_qs, u"stalledUP"_qs};
        QTest::newRow("stalled") << u"stalled"_qs << QStringList {u"stalledDL"_qs, u"stalledUP"_qs, u"stalledUploading"_qs};
        QTest::newRow("stalled_uploading") << u"stalled_uploading"_qs << QStringList {u"stalledUP"_qs};
        QTest::newRow("stalled_downloading") << u"stalled_downloading"_qs << QStringList {u"stalledDL"_qs, u"stalledUploading"_qs};
        QTest::newRow("checking") << u"checking"_qs << QStringList {u"checking"_qs};
        QTest::newRow("moving") << u"moving"_qs << QStringList {u"moving"_qs};
        QTest::newRow("errored") << u"errored"_qs << QStringList {u"missingFolder"_qs};
        // exact texts only: anything else is all
        QTest::newRow("another case") << u"Downloading"_qs << all;
        QTest::newRow("a blank before") << u" paused"_qs << all;
        QTest::newRow("a state name") << u"stalledDL"_qs << all;
        QTest::newRow("another state name") << u"pausedUP"_qs << all;
    }

    void filters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);

        QVERIFY(m_results.contains(filter));
        QCOMPARE(m_results.value(filter), expected);

        // the same torrents by the states that sync/maindata gives them
        const QJsonObject torrents = m_maindata[u"torrents"_qs].toObject();
        QCOMPARE(torrents.size(), m_ids.size());
        if (!STATES_OF_FILTER.contains(filter))
            return;
        const QStringList states = STATES_OF_FILTER.value(filter);
        QStringList byState;
        for (auto it = torrents.constBegin(); it != torrents.constEnd(); ++it)
        {
            const QJsonObject record = it.value().toObject();
            const QString state = record[u"state"_qs].toString();
            const bool givingWhileStalled = (filter == u"active") && (state == u"stalledDL")
                && (record[u"upspeed"_qs].toInt() > 0);
            if (states.contains(state) || givingWhileStalled)
                byState.append(it.key());
        }
        QCOMPARE(namesOf(byState), expected);
    }

    // "resumed" and "paused" split the torrents; "stalled" is the union of its two halves.
    void partitions()
    {
        QStringList both = m_results.value(u"resumed"_qs) + m_results.value(u"paused"_qs);
        both.sort();
        QCOMPARE(both, m_results.value(u"all"_qs));
        QStringList halves = m_results.value(u"stalled_uploading"_qs) + m_results.value(u"stalled_downloading"_qs);
        halves.sort();
        QCOMPARE(halves, m_results.value(u"stalled"_qs));
        QStringList activeOrNot = m_results.value(u"active"_qs) + m_results.value(u"inactive"_qs);
        activeOrNot.sort();
        QCOMPARE(activeOrNot, m_results.value(u"all"_qs));
    }
};

QTEST_GUILESS_MAIN(TestTorrentFilters)
#include "tst_torrentfilters.moc"
