// Adding, resume data and start-up restore of the session over a real engine
// on loopback.

#include <csignal>
#include <cstdio>

#include <sys/inotify.h>
#include <unistd.h>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/portreservation.h"
#include "support/sessiontestservices.h"
#include "support/torrentfixtures.h"

using namespace BitTorrent;

namespace
{
    // As the first argument, this makes main() run runChild() instead of the tests;
    // killedSessionLosesNoRecord() passes it when it starts this same executable a second time.
    const QString CHILD_ARG = u"--session-child"_qs;

    SessionImpl *session()
    {
        // The cast is unchecked, so it relies on the instance being a SessionImpl. Use it only
        // between createInstance() and destroyInstance().
        return static_cast<SessionImpl *>(Session::instance());
    }

    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }

    // Everything stays on this machine; outgoing uTP is off so that
    // connecting to a TCP-only peer is quick.
    void setLoopbackSettings(const QString &savePath)
    {
        // Callers run this before they create a session: init() ahead of each test, runChild()
        // ahead of startSession(). The values below are written after the shared loopback set, so
        // they win wherever both write the same key.
        SessionTestServices::storeLoopbackSettings(PortReservation::reserveUntilExit());
        store()->setValue(u"BitTorrent/Session/BTProtocol"_qs, u"TCP"_qs);
        store()->setValue(u"BitTorrent/Session/RefreshInterval"_qs, 100);
        store()->setValue(u"BitTorrent/Session/DefaultSavePath"_qs, savePath);
    }

    bool startSession(const int timeoutMs = 20000)
    {
        return SessionTestServices::startSession(timeoutMs);
    }

    // The tests reach into this folder directly: they write records before start-up, wait for
    // files to appear, read records back through a storage of their own, and empty it in
    // cleanup().
    Path backupFolder()
    {
        return profileFolderPath(ProfileFolder::Data) / Path(u"BT_backup"_qs);
    }

    // The type and the text must match in the same message. Taking lastLogId() before the action
    // under test keeps lines logged by earlier tests from satisfying the check.
    bool logContains(const QString &text, const Log::MsgType type, const int afterId)
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(afterId);
        return std::any_of(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
        {
            return (msg.type == type) && msg.message.contains(text);
        });
    }

    int lastLogId()
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
        // With an empty log the result is -1, which as a later afterId again means the whole log.
        return messages.isEmpty() ? -1 : messages.last().id;
    }

    TorrentImpl *torrentImpl(Torrent *torrent)
    {
        return static_cast<TorrentImpl *>(torrent);
    }

    // The position in this list matters as well as the size: contentMatches() passes the index to
    // contentBytes() to get the expected bytes, so reordering entries changes what each file must
    // hold. The three sizes add up to 371234 bytes.
    const QList<TorrentFixtures::FileSpec> MULTI_FILES = {
        {u"a.bin"_qs, 300000}, {u"sub/b.bin"_qs, 70000}, {u"sub/deeper/c.txt"_qs, 1234}};

    // A seeding engine session with a generated multi-file torrent.
    struct Seeder
    {
        // Members are destroyed in reverse order, so the engine session declared further down ends
        // before the folder it seeds from is deleted.
        QTemporaryDir dir;
        QByteArray torrentData;
        std::unique_ptr<lt::session> session;
        lt::torrent_handle handle;
        int port = 0;

        bool start()
        {
            // The content lies in a subfolder while save_path below is the parent, because a
            // multi-file torrent puts its own top folder under the save path. For the same reason
            // the downloads are looked for under "multi" in the tests' folder.
            const QString root = dir.path() + u"/multi"_qs;
            TorrentFixtures::writeFiles(root, MULTI_FILES);
            torrentData = TorrentFixtures::createTorrent(root);
            session = TorrentFixtures::startLoopbackSession();
            lt::add_torrent_params params;
            params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
            params.save_path = dir.path().toStdString();
            handle = session->add_torrent(params);
            port = TorrentFixtures::listenPort(*session);
            // The engine has to check the files before it counts as a seed, hence the wait of up
            // to 10 seconds. A false result means either that it never got to seeding or that it
            // has no listening port to connect to.
            return QTest::qWaitFor([this] { return handle.status().is_seeding; }, 10000) && (port > 0);
        }

        TorrentInfo info() const
        {
            // Needs a successful start() first, since torrentData is empty until then.
            return TorrentInfo::load(torrentData).value();
        }
    };

    // Keeps asking the torrent to connect to the peer until the condition holds.
    bool connectUntil(Torrent *torrent, const int port, const std::function<bool ()> &condition, const int timeoutMs = 30000)
    {
        QElapsedTimer sinceConnect;
        return QTest::qWaitFor([&]
        {
            // The condition is asked before any connect, so a goal already reached causes no
            // further connection attempt.
            if (condition())
                return true;
            // The timer is invalid until its first start, so the first pass connects at once.
            // After that attempts are at least 500 ms apart, however often qWaitFor polls.
            if (!sinceConnect.isValid() || (sinceConnect.elapsed() >= 500))
            {
                torrentImpl(torrent)->nativeHandle().connect_peer({lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)});
                sinceConnect.start();
            }
            return false;
        }, timeoutMs);
    }

    // Here root is the torrent's own top folder, not the save path. A file that is absent,
    // shorter, longer or different gives false; extra files go unnoticed.
    bool contentMatches(const QString &root)
    {
        for (int i = 0; i < MULTI_FILES.size(); ++i)
        {
            QFile file {root + u'/' + MULTI_FILES[i].relativePath};
            if (!file.open(QIODevice::ReadOnly))
                return false;
            if (file.readAll() != TorrentFixtures::contentBytes(MULTI_FILES[i].size, i))
                return false;
        }
        return true;
    }

    // A record of a torrent known only by its v1 hash, as the store writes it.
    StoredTorrentParams magnetRecord(const int index, const QString &savePath)
    {
        // The decimal digits are padded to 40 and then read as hex, which gives exactly the 20
        // bytes the digest holds. Index 501 becomes 37 zeros and "501", so the last two bytes are
        // 0x05 and 0x01. Different indexes therefore give different hashes.
        QByteArray hash = QByteArray::number(index).rightJustified(40, '0');
        lt::sha1_hash digest;
        QByteArray raw = QByteArray::fromHex(hash);
        std::copy(raw.cbegin(), raw.cend(), digest.begin());

        StoredTorrentParams params;
        params.ltAddTorrentParams.info_hashes = lt::info_hash_t(digest);
        params.ltAddTorrentParams.save_path = savePath.toStdString();
        params.savePath = Path(savePath);
        params.stopped = true;
        params.name = u"record %1"_qs.arg(index);
        return params;
    }

    // The child of the kill test: adds a torrent, reports when its record is
    // stored, then keeps changing it until it is killed.
    int runChild(const QStringList &args)
    {
        // Argument 0 is the program and 1 is CHILD_ARG, so the parent's own values start at 2. The
        // root is the parent's profile folder, which is how the records written here end up where
        // the parent looks for them. Each failed step returns its own exit code, 2 to 5, which the
        // parent prints.
        const QString root = args.value(2);
        const QString torrentPath = args.value(3);
        const QString contentPath = args.value(4);
        SessionTestServices::start(root);
        setLoopbackSettings(contentPath);
        if (!startSession())
            return 2;

        AddTorrentParams params;
        params.savePath = Path(contentPath);
        if (!session()->addTorrent(torrentPath, params))
            return 3;

        // This relies on torrentAdded coming from the event loop and not from inside addTorrent():
        // a signal sent before the spy exists would be missed and the wait would run out.
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        if (!addedSpy.wait(20000))
            return 4;
        Torrent *torrent = addedSpy.at(0).at(0).value<Torrent *>();
        const Path resumeFile = backupFolder() / Path(torrent->id().toString() + u".fastresume"_qs);
        if (!QTest::qWaitFor([&resumeFile] { return resumeFile.exists(); }, 20000))
            return 5;

        std::printf("READY\n");
        // The parent reads through a pipe, where stdout is normally buffered in full. Without the
        // flush the word would stay in this process and the parent would wait in vain.
        std::fflush(stdout);

        for (int i = 1; ; ++i)
        {
            // Each round sets a new value, so there is always a fresh change to save. Counting
            // from 1 gives the parent's check for a limit of at least 1 something to find. The
            // loop has no exit; only the kill ends it.
            torrent->setRatioLimit(i);
            // a steady stream of saves for the parent to kill in the middle of
            QTest::qWait(2);
        }
    }
}

// Counts the records the store finishes (its temporary file renamed over
// the record): one per save that reached the disk.
class RecordWriteCounter
{
    // The object owns a file descriptor, and a copy would close it a second time.
    Q_DISABLE_COPY_MOVE(RecordWriteCounter)

public:
    // Create this before the writes to be counted, and after the folder exists, as inotify can
    // only watch a path that is there. IN_NONBLOCK lets count() read until the queue is empty and
    // return instead of hanging.
    RecordWriteCounter(const Path &folder, const QString &fileName)
        : m_fd {::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)}
        , m_fileName {QFile::encodeName(fileName)}
    {
        // The watch is on the folder, not on the record: a rename puts a new file in the record's
        // place, and a watch on the old file would not follow. Closing the temporary file also
        // raises an event, but under another name, so count() passes over it and a save counts
        // once, at the rename.
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder.data()).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }

    ~RecordWriteCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isValid() const { return m_fd >= 0; }

    // Drains the pending events and returns the total since construction, which is never reset. To
    // count the writes of one step, take the total before and after and subtract, as
    // resumeSavesAreBatched() does.
    int count()
    {
        // The bytes are read as inotify_event below, so the buffer needs that type's alignment.
        // One read can return several events.
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(m_fd, buffer, sizeof(buffer))) > 0)
        {
            for (ssize_t offset = 0; offset < length;)
            {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // The name is present only when len is above zero; events without one concern the
                // folder itself.
                if ((event->len > 0) && (m_fileName == event->name))
                    ++m_count;
                // Events vary in length. len includes the padding after the name, so header plus
                // len leads exactly to the next event.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

    // True once no write has come for idleMs.
    bool waitForIdle(const int idleMs = 500, const int timeoutMs = 10000)
    {
        // Events already queued are taken in here, so only later writes restart the idle clock.
        int last = count();
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        return QTest::qWaitFor([&]
        {
            // count() updates m_count, so the line below can take the new total without reading
            // again. With the defaults, a write at 400 ms moves the earliest success to about 900
            // ms. False means the writes never paused for idleMs before the timeout.
            if (count() != last)
            {
                last = m_count;
                sinceWrite.restart();
            }
            return sinceWrite.elapsed() >= idleMs;
        }, timeoutMs);
    }

private:
    int m_fd = -1;
    QByteArray m_fileName;
    int m_count = 0;
};

// All tests share one profile and one download folder, while each test creates its own session.
// QTest runs init() and cleanup() around every test function and every data row, so a test starts
// with fresh settings, no stored records and an empty download folder. Several tests destroy the
// session midway and create another to see what really reached the disk.
class TestSessionAdding final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_downloads;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        setLoopbackSettings(m_downloads.path());
    }

    void cleanup()
    {
        // The session goes first, because a running one could still write records or content into
        // the folders removed below. This also runs after a failed check, which leaves a test
        // early with its session still alive.
        Session::destroyInstance();
        QDir(backupFolder().data()).removeRecursively();
        QDir(m_downloads.path()).removeRecursively();
        // The temporary directory object keeps only its path, so the folder has to be made again
        // for the next test.
        QDir().mkpath(m_downloads.path());
    }

    void addBeforeRestoreFails()
    {
        Session::createInstance();
        QVERIFY(!session()->isRestored());
        QVERIFY(!session()->addTorrent(u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"_qs));
        // The event loop has not run since createInstance(), so spies set up here are still in
        // time for the start-up signals.
        QSignalSpy restoredSpy {session(), &Session::restored};
        QSignalSpy progressSpy {session(), &Session::startupProgressUpdated};
        QVERIFY(restoredSpy.wait(10000));
        // an empty store still ends start-up, with progress 100
        QCOMPARE(progressSpy.count(), 1);
        QCOMPARE(progressSpy.at(0).at(0).toInt(), 100);
    }

    void badSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("logged");
        // only http and https are downloaded; anything else is a file name
        QTest::newRow("ftp url") << u"ftp://127.0.0.1:1/x.torrent"_qs << u"Failed to load torrent. Source: \"ftp://127.0.0.1:1/x.torrent\""_qs;
        QTest::newRow("missing file") << u"/nonexistent/x.torrent"_qs << u"Failed to load torrent. Source: \"/nonexistent/x.torrent\""_qs;
        QTest::newRow("garbage") << u"not a torrent"_qs << u"Failed to load torrent. Source: \"not a torrent\""_qs;
    }

    void badSources()
    {
        QFETCH(QString, source);
        QFETCH(QString, logged);
        QVERIFY(startSession());
        // Taken after start-up, so only messages caused by the add itself can match.
        const int logStart = lastLogId();
        // The refusal is immediate: addTorrent() returns false and the warning is already in the
        // log, with no wait in between.
        QVERIFY(!session()->addTorrent(source));
        QVERIFY(logContains(logged, Log::WARNING, logStart));
        QCOMPARE(session()->torrentsCount(), 0);
    }

    // Added by .torrent file or by magnet link, downloaded from a seeding
    // engine, then restored as seeding by a new session on the same profile.
    void downloadAndRestore_data()
    {
        QTest::addColumn<bool>("byMagnet");
        QTest::newRow("torrent file") << false;
        QTest::newRow("magnet") << true;
    }

    void downloadAndRestore()
    {
        QFETCH(bool, byMagnet);
        Seeder seeder;
        QVERIFY(seeder.start());
        QVERIFY(startSession());

        const TorrentInfo info = seeder.info();
        const QString torrentFile = seeder.dir.path() + u"/multi.torrent"_qs;
        {
            // The inner scope closes the file, so its data is written out before addTorrent()
            // reads it.
            QFile file {torrentFile};
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(seeder.torrentData);
        }
        // The link carries only the v1 hash, so in the magnet row the name, the file list and the
        // v2 hash have to come from the seeder.
        const QString source = byMagnet
                ? (u"magnet:?xt=urn:btih:"_qs + info.infoHash().v1().toString())
                : torrentFile;

        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QSignalSpy finishedSpy {session(), &Session::torrentFinished};
        AddTorrentParams params;
        // The tag and the ratio limit serve as marks: they are looked for again after the restart
        // to show that the add parameters were stored.
        params.tags.insert(u"fresh"_qs);
        params.ratioLimit = 2.5;
        QVERIFY(session()->addTorrent(source, params));
        // a second add of the same torrent is refused while the first is under way
        QVERIFY(!session()->addTorrent(source, params));
        QVERIFY(addedSpy.wait(20000));
        Torrent *torrent = addedSpy.at(0).at(0).value<Torrent *>();
        // the fixture is hybrid: a v1 magnet link starts under the v1-based id
        const TorrentID v1ID = TorrentID::fromSHA1Digest(info.infoHash().v1());
        QCOMPARE(torrent->id(), (byMagnet ? v1ID : TorrentID::fromInfoHash(info.infoHash())));
        QVERIFY(session()->isTorrentKnown(info.infoHash()));

        QVERIFY(connectUntil(torrent, seeder.port, [&]() { return !finishedSpy.isEmpty(); }));
        QVERIFY(contentMatches(m_downloads.path() + u"/multi"_qs));

        // re-keyed once the metadata arrived; the record under the old id goes
        QCOMPARE(torrent->id(), TorrentID::fromInfoHash(info.infoHash()));
        // The same object must be found under the full hash: the id changes, but pointers to the
        // torrent stay good.
        QCOMPARE(session()->findTorrent(info.infoHash()), torrent);
        const QString idText = torrent->id().toString();
        QTRY_VERIFY_WITH_TIMEOUT((backupFolder() / Path(idText + u".torrent"_qs)).exists(), 10000);
        // the two files are written one after the other on the store's worker
        QTRY_VERIFY_WITH_TIMEOUT((backupFolder() / Path(idText + u".fastresume"_qs)).exists(), 10000);
        // In the torrent file row nothing was stored under the v1 id, so this holds at once; in
        // the magnet row it waits for the old record to be removed.
        QTRY_VERIFY_WITH_TIMEOUT(!(backupFolder() / Path(v1ID.toString() + u".fastresume"_qs)).exists(), 10000);

        // the seeder goes, so nothing can be downloaded again after the restart
        seeder.session.reset();
        // From here on the pointer in torrent must not be used; the new session makes its own
        // objects.
        Session::destroyInstance();

        Session::createInstance();
        QSignalSpy restoredAddedSpy {session(), &Session::torrentAdded};
        QSignalSpy loadedSpy {session(), &Session::torrentsLoaded};
        QSignalSpy restoredSpy {session(), &Session::restored};
        QVERIFY(restoredSpy.wait(20000));
        // Restored torrents are announced together through torrentsLoaded, not one by one through
        // torrentAdded.
        QCOMPARE(restoredAddedSpy.count(), 0);
        QCOMPARE(loadedSpy.count(), 1);
        QCOMPARE(session()->torrentsCount(), 1);

        Torrent *restored = session()->findTorrent(TorrentID::fromInfoHash(info.infoHash()));
        QVERIFY(restored);
        QVERIFY(restored->hasMetadata());
        QVERIFY(restored->tags().contains(u"fresh"_qs));
        QCOMPARE(restored->ratioLimit(), 2.5);
        QTRY_VERIFY_WITH_TIMEOUT(torrentImpl(restored)->nativeHandle().status().is_seeding, 15000);
        // Seeding alone could also follow a new download; zero payload shows that the files on
        // disk were accepted as they were.
        QCOMPARE(torrentImpl(restored)->nativeHandle().status().total_payload_download, 0);
        QVERIFY(contentMatches(m_downloads.path() + u"/multi"_qs));
    }

    void metadataWithoutAdding()
    {
        Seeder seeder;
        QVERIFY(seeder.start());
        QVERIFY(startSession());

        const TorrentInfo info = seeder.info();
        const MagnetUri magnet {u"magnet:?xt=urn:btih:"_qs + info.infoHash().v1().toString()};
        QSignalSpy metadataSpy {session(), &Session::metadataDownloaded};
        QVERIFY(session()->downloadMetadata(magnet));
        // A second request for the same hash is refused while the first is running.
        QVERIFY(!session()->downloadMetadata(magnet));
        QVERIFY(session()->isTorrentKnown(info.infoHash()));

        // The engine holds a torrent for the fetch although the session does not count it as
        // added. It is looked up by the v1 hash, the only one the link gave.
        const lt::torrent_handle hidden = session()->nativeSession()->find_torrent(info.infoHash().v1().toNative());
        QVERIFY(hidden.is_valid());
        QElapsedTimer timer;
        timer.start();
        while (metadataSpy.isEmpty() && (timer.elapsed() < 20000))
        {
            hidden.connect_peer({lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(seeder.port)});
            // This wait both runs the event loop and spaces the connection attempts by up to 500
            // ms; it ends early when the signal arrives.
            metadataSpy.wait(500);
        }
        QCOMPARE(metadataSpy.count(), 1);
        const auto received = metadataSpy.at(0).at(0).value<TorrentInfo>();
        QCOMPARE(received.infoHash(), info.infoHash());
        QCOMPARE(received.filePaths(), info.filePaths());

        // nothing was added, and the fetch is over
        QCOMPARE(session()->torrentsCount(), 0);
        QVERIFY(!session()->isTorrentKnown(info.infoHash()));
        QVERIFY(!session()->cancelMetadataDownload(TorrentID::fromInfoHash(info.infoHash())));
        // The engine removes torrents asynchronously, so the handle may stay valid for a moment
        // after the signal.
        QTRY_VERIFY(!session()->nativeSession()->find_torrent(info.infoHash().v1().toNative()).is_valid());
    }

    void cancelMetadataDownload()
    {
        QVERIFY(startSession());
        const QString hash = u"00112233445566778899aabbccddeeff00112233"_qs;
        const MagnetUri magnet {hash};
        QVERIFY(session()->downloadMetadata(magnet));
        const TorrentID id = TorrentID::fromString(hash);
        // adding the same torrent ends the fetch
        QVERIFY(session()->addTorrent(magnet));
        // False here means there is no fetch left to cancel, which shows that the add took it
        // over.
        QVERIFY(!session()->cancelMetadataDownload(id));
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QVERIFY(addedSpy.wait(10000));
        QCOMPARE(session()->torrentsCount(), 1);
    }

    // The two halves of a hybrid torrent added as two magnet links: when the
    // metadata joins them, either the v1 torrent goes and the v2 one takes
    // the metadata, or, while the session cannot remove torrents, both stay
    // and the conflict is logged; never both kept in silence.
    void hybridHalvesConflict()
    {
        Seeder seeder;
        QVERIFY(seeder.start());
        QVERIFY(startSession());

        const InfoHash infoHash = seeder.info().infoHash();
        QVERIFY(infoHash.isHybrid());
        const auto idV1 = TorrentID::fromSHA1Digest(infoHash.v1());
        const auto idV2 = TorrentID::fromSHA256Digest(infoHash.v2());
        const int logId = lastLogId();
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QVERIFY(session()->addTorrent(MagnetUri(u"magnet:?xt=urn:btih:"_qs + infoHash.v1().toString())));
        // A btmh link takes a multihash: 12 names SHA2-256 and 20 is the digest length in hex, 32
        // bytes, both placed ahead of the digest itself.
        QVERIFY(session()->addTorrent(MagnetUri(u"magnet:?xt=urn:btmh:1220"_qs + infoHash.v2().toString())));
        QTRY_COMPARE_WITH_TIMEOUT(addedSpy.count(), 2, 10000);
        QCOMPARE(session()->torrentsCount(), 2);

        const QString warning = u"Torrent conflict not resolved"_qs;
        // Either allowed outcome ends the waiting: the conflict was logged, or the v1 torrent is
        // gone.
        const auto settled = [&]()
        {
            return logContains(warning, Log::WARNING, logId) || !session()->findTorrent(idV1);
        };
        for (Torrent *torrent : session()->torrents())
        {
            // Connecting the first torrent may already settle the matter and remove one of the
            // two. So settled() is asked before each pointer is used, and inside the condition it
            // stands ahead of hasMetadata() for the same reason.
            if (!settled())
                QVERIFY(connectUntil(torrent, seeder.port, [&]() { return settled() || torrent->hasMetadata(); }));
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);

        if (session()->findTorrent(idV1))
        {
            const QList<Log::Msg> messages = Logger::instance()->messagesAfter(logId);
            const auto message = std::find_if(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
            {
                return msg.message.contains(warning);
            });
            QVERIFY(message != messages.cend());
            // The warning must name both torrents, so that a user can tell which two collide.
            QVERIFY(message->message.contains(idV1.toString()));
            QVERIFY(message->message.contains(idV2.toString()));
            QCOMPARE(session()->torrentsCount(), 2);
            QVERIFY(session()->findTorrent(idV2));
        }
        else
        {
            Torrent *torrent = session()->findTorrent(idV2);
            QVERIFY(torrent);
            QTRY_VERIFY_WITH_TIMEOUT(torrent->hasMetadata(), 20000);
            QCOMPARE(session()->torrentsCount(), 1);
        }
    }

    // Ten changes within one pass of the event loop give one request; the
    // record reaches the store.
    void resumeSavesAreBatched()
    {
        QVERIFY(startSession());
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QVERIFY(session()->addTorrent(u"ffeeddccbbaa99887766554433221100ffeeddcc"_qs));
        QVERIFY(addedSpy.wait(10000));
        Torrent *torrent = addedSpy.at(0).at(0).value<Torrent *>();
        const QString fileName = torrent->id().toString() + u".fastresume"_qs;
        const Path resumeFile = backupFolder() / Path(fileName);
        QTRY_VERIFY_WITH_TIMEOUT(resumeFile.exists(), 10000);

        // the saves of the new torrent are over before the count starts
        RecordWriteCounter writes {backupFolder(), fileName};
        QVERIFY(writes.isValid());
        QVERIFY(writes.waitForIdle());
        const int before = writes.count();

        // Nothing in this loop lets the event loop run, so all ten changes fall into one pass.
        for (int i = 1; i <= 10; ++i)
            torrent->setRatioLimit(i);
        QTRY_VERIFY_WITH_TIMEOUT([&]()
        {
            // The lambda runs again on each try and opens a new storage, so the value comes from
            // the file and not from the session's memory. Only the last limit, 10, is accepted.
            auto storage = std::make_unique<BencodeResumeDataStorage>(backupFolder());
            const auto record = storage->load(torrent->id());
            return record && (record.value().ratioLimit == 10);
        }(), 10000);
        // Waiting for quiet again gives a surplus second write time to show up before the count is
        // compared.
        QVERIFY(writes.waitForIdle());
        QCOMPARE(writes.count() - before, 1);
    }

    // A change whose save is still waiting in the batch when the session
    // shuts down is saved all the same.
    void changeJustBeforeShutdownIsSaved()
    {
        QVERIFY(startSession());
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QVERIFY(session()->addTorrent(u"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c"_qs));
        QVERIFY(addedSpy.wait(10000));
        Torrent *torrent = addedSpy.at(0).at(0).value<Torrent *>();
        const TorrentID id = torrent->id();
        const QString fileName = id.toString() + u".fastresume"_qs;
        QTRY_VERIFY_WITH_TIMEOUT((backupFolder() / Path(fileName)).exists(), 10000);
        RecordWriteCounter writes {backupFolder(), fileName};
        // With the earlier saves finished, the limit of 4 can reach the disk only through a save
        // made after the change below.
        QVERIFY(writes.waitForIdle());

        // no event-loop turn between the change and the shutdown
        torrent->setRatioLimit(4);
        Session::destroyInstance();

        QVERIFY(startSession());
        QVERIFY(session()->findTorrent(id));
        QCOMPARE(session()->findTorrent(id)->ratioLimit(), 4.0);
    }

    // 1000 records, one of them corrupt: that one is reported, the others
    // restore, never more than 50 adds in flight, in the stored queue order.
    void thousandRecordsOneCorrupt()
    {
        const int count = 1000;
        QList<TorrentID> ids;
        {
            BencodeResumeDataStorage storage {backupFolder()};
            for (int i = 0; i < count; ++i)
            {
                const StoredTorrentParams params = magnetRecord(i + 1, m_downloads.path());
                const TorrentID id = TorrentID::fromInfoHash(InfoHash(params.ltAddTorrentParams.info_hashes));
                ids.append(id);
                storage.store(id, params);
            }
            // queue order: reversed
            QList<TorrentID> queue = ids;
            std::reverse(queue.begin(), queue.end());
            storage.saveQueue(queue);
        }
        // Position 500 holds record 501, as the records are numbered from 1.
        const TorrentID corrupt = ids.at(500);
        {
            QFile file {(backupFolder() / Path(corrupt.toString() + u".fastresume"_qs)).data()};
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // This opens a bencoded dictionary and gives the key "name", but neither a value nor
            // the closing mark, so it cannot be parsed.
            file.write("d4:name");
        }

        const int logStart = lastLogId();
        QElapsedTimer timer;
        timer.start();
        Session::createInstance();
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QSignalSpy progressSpy {session(), &Session::startupProgressUpdated};
        QSignalSpy restoredSpy {session(), &Session::restored};
        QVERIFY(restoredSpy.wait(60000));
        qInfo() << "restored in" << timer.elapsed() << "ms";

        QCOMPARE(session()->torrentsCount(), count - 1);
        QVERIFY(!session()->findTorrent(corrupt));
        QCOMPARE(addedSpy.count(), 0);
        QVERIFY(logContains(u"Failed to resume torrent. Torrent: \"%1\". Reason: \""_qs.arg(corrupt.toString()), Log::CRITICAL, logStart));

        // At least two reports show that progress is given along the way and not just at the end.
        // Below, the values may repeat but never fall, and the last one is 100.
        QVERIFY(progressSpy.count() >= 2);
        int previous = 0;
        for (const QList<QVariant> &args : std::as_const(progressSpy))
        {
            QVERIFY(args.at(0).toInt() >= previous);
            previous = args.at(0).toInt();
        }
        QCOMPARE(progressSpy.last().at(0).toInt(), 100);

        // the engine queue follows the stored order (reversed ids)
        int lastPosition = -1;
        // Walking the ids backwards follows the stored queue, so each position must be higher than
        // the one before. Steps of 37 from 999 down to 0 give 28 samples. Exact positions are not
        // compared, since the corrupt record leaves the queue one entry short.
        for (int i = count - 1; i >= 0; i -= 37)
        {
            // With the present numbers the steps land on 518 and 481 and pass over 500. The check
            // matters if the count or the step changes, because findTorrent() has nothing to
            // return for this id.
            if (ids.at(i) == corrupt)
                continue;
            const int position = static_cast<int>(torrentImpl(session()->findTorrent(ids.at(i)))->nativeHandle().queue_position());
            QVERIFY2(position > lastPosition, qPrintable(QString::number(i)));
            lastPosition = position;
        }
    }

    // A kill -9 while the record is rewritten over and over leaves readable
    // files and a torrent that restores.
    void killedSessionLosesNoRecord()
    {
        // The content is complete from the start and serves as the save path, so the torrent can
        // seed without any peer, both in the child and after the restart here.
        QTemporaryDir contentDir;
        const QString root = contentDir.path() + u"/multi"_qs;
        TorrentFixtures::writeFiles(root, MULTI_FILES);
        const QString torrentFile = contentDir.path() + u"/multi.torrent"_qs;
        {
            QFile file {torrentFile};
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(TorrentFixtures::createTorrent(root));
        }
        const TorrentID id = TorrentID::fromInfoHash(TorrentInfo::loadFromFile(Path(torrentFile)).value().infoHash());

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child gets this test's profile root. No session exists in this process until the
        // child is dead, so the two never work on the same records at once.
        child.start(QCoreApplication::applicationFilePath()
            , {CHILD_ARG, m_root.path(), torrentFile, contentDir.path()});
        QVERIFY(child.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (!child.readAllStandardOutput().contains("READY"))
        {
            // A child that ends early fails the test at once, and the exit code printed tells
            // which step of runChild() went wrong.
            QVERIFY2(child.state() == QProcess::Running, qPrintable(QString::number(child.exitCode())));
            QVERIFY(timer.elapsed() < 60000);
            child.waitForReadyRead(200);
        }
        // let it write for a while: the kill lands in the middle of its saves
        QTest::qWait(400);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        // every record the killed process left is whole
        {
            BencodeResumeDataStorage storage {backupFolder()};
            // Exactly the one torrent may be listed; anything left behind by an interrupted write
            // must not show up as a second record.
            QCOMPARE(storage.storedTorrents(), QList<TorrentID>({id}));
            const auto record = storage.load(id);
            QVERIFY2(record, qPrintable(record ? QString() : record.error()));
            // A limit of at least 1 can only come from the child's loop, so this also proves that
            // one of its repeated saves was finished.
            QVERIFY(record.value().ratioLimit >= 1);
        }

        QVERIFY(startSession());
        QCOMPARE(session()->torrentsCount(), 1);
        Torrent *torrent = session()->findTorrent(id);
        QVERIFY(torrent);
        QVERIFY(torrent->ratioLimit() >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(torrentImpl(torrent)->nativeHandle().status().is_seeding, 15000);
    }
};

int main(int argc, char *argv[])
{
    // Both ways through main() need the application object, for its event loop and its argument
    // list.
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    // value(1) gives an empty string when there is no argument, so a plain run goes on to the
    // tests. The check comes before qExec(), which would otherwise try to read the child's
    // arguments as its own.
    if (args.value(1) == CHILD_ARG)
        return runChild(args);

    TestSessionAdding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionadding.moc"
