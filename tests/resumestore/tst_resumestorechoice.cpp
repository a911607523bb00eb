// The store the session restores from and writes to, the conversions between
// the folder and the database, and what a kill -9 leaves behind.

#include <csignal>
#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "resumestore/dbresumedatastorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/appframeprogram.h"
#include "support/fcorechild.h"
#include "support/portreservation.h"
#include "support/resumestoretestutils.h"
#include "support/sessiontestservices.h"
#include "torrent/infohash.h"

using namespace BitTorrent;
using ResumeStoreTest::lastLogId;
using ResumeStoreTest::loggedSince;
using ResumeStoreTest::sqlite;

namespace
{
    const QString CHILD_ARG = u"--store-child"_qs;
    const QString TYPE_KEY = u"BitTorrent/Session/ResumeDataStorageType"_qs;
    // The kill tests split the torrents evenly over the rounds: 300 / 6 gives 50 new ones per
    // round.
    const int KILL_TORRENTS = 300;
    const int KILL_ROUNDS = 6;

    // The cast is unchecked, so it holds only while the running instance is a SessionImpl.
    SessionImpl *session()
    {
        return static_cast<SessionImpl *>(Session::instance());
    }

    SettingsStorage *settings()
    {
        return SettingsStorage::instance();
    }

    // Has to run before startSession(), as init() and runChild() both do: the store type is taken
    // at the session's start, not while it runs.
    void setLoopbackSettings(const QString &storeType)
    {
        settings()->setValue(u"BitTorrent/Session/DHTEnabled"_qs, false);
        settings()->setValue(u"BitTorrent/Session/LSDEnabled"_qs, false);
        settings()->setValue(u"BitTorrent/Session/PeXEnabled"_qs, false);
        settings()->setValue(u"Network/PortForwardingEnabled"_qs, false);
        settings()->setValue(u"BitTorrent/Session/InterfaceAddress"_qs, u"127.0.0.1"_qs);
        // Parent and child both come through here, so each process reserves a port for itself and
        // writes it to its settings.
        settings()->setValue(u"BitTorrent/Session/Port"_qs, PortReservation::reserveUntilExit());
        settings()->setValue(u"BitTorrent/Session/QueueingSystemEnabled"_qs, true);
        settings()->setValue(TYPE_KEY, storeType);
    }

    // Returns false when the restore has not ended within timeoutMs.
    bool startSession(const int timeoutMs = 60000)
    {
        Session::createInstance();
        // A session that is restored by now has sent its signal already, and the spy below would
        // wait for it in vain.
        if (session()->isRestored())
            return true;
        QSignalSpy restoredSpy {session(), &Session::restored};
        return restoredSpy.wait(timeoutMs);
    }

    Path dataFolder()
    {
        return profileFolderPath(ProfileFolder::Data);
    }

    QString dbFile()
    {
        return (dataFolder() / Path(u"torrents.db"_qs)).data();
    }

    // The tests read this file as the sign of a conversion into the database that has not
    // finished.
    QString markerFile()
    {
        return dbFile() + u".converting"_qs;
    }

    Path backupFolder()
    {
        return dataFolder() / Path(u"BT_backup"_qs);
    }

    // An unreadable file and an empty one both give an empty array.
    QByteArray readAll(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A hash of 40 lower-case hex digits, padded with zeros on the left: 77 gives 38 zeros and
    // then 4d. Different positive numbers give different torrents, and the same number names the
    // same torrent in parent and child.
    QString hashOf(const int n)
    {
        return QString::number(n, 16).rightJustified(40, u'0');
    }

    TorrentID idOf(const int n)
    {
        return TorrentID::fromString(hashOf(n));
    }

    // A record as a magnet link leaves it, with an info hash but no metadata. It is stopped, so
    // restoring hundreds of them starts no transfers.
    StoredTorrentParams magnetRecord(const int n)
    {
        StoredTorrentParams params;
        params.ltAddTorrentParams.info_hashes = lt::info_hash_t(idOf(n).toNative());
        params.ltAddTorrentParams.save_path = QDir::tempPath().toStdString();
        params.savePath = Path(QDir::tempPath());
        params.stopped = true;
        params.name = u"record %1"_qs.arg(n);
        return params;
    }

    QSet<TorrentID> sessionIds()
    {
        QSet<TorrentID> ids;
        for (const Torrent *torrent : session()->torrents())
            ids.insert(torrent->id());
        return ids;
    }

    // With its journal: one left by a kill belongs to this file only.
    void removeDatabase()
    {
        QFile::remove(dbFile());
        // SQLite finds a journal by the database's name. One left here would be rolled back into
        // the next file of that name, such as the snapshot that killedConversionsLoseNoTorrent()
        // copies in.
        QFile::remove(dbFile() + u"-journal"_qs);
    }

    Path oldFolder()
    {
        return backupFolder() + u".old"_qs;
    }

    // Takes away both stores, the markers and the folder set aside, so that no test converts or
    // restores what an earlier one left. No session may be running on the folder, which is why
    // cleanup() destroys it first.
    void clearDataFolder()
    {
        removeDatabase();
        QFile::remove(markerFile());
        QFile::remove(backupFolder().data() + u".converting"_qs);
        QDir(backupFolder().data()).removeRecursively();
        QDir(oldFolder().data()).removeRecursively();
    }

    // The folder a finished conversion into the database set aside becomes
    // the store to convert from again.
    void restoreOldFolder()
    {
        // A folder that still stands is the store itself and is not replaced.
        if (!backupFolder().exists())
            QDir().rename(oldFolder().data(), backupFolder().data());
    }

    // The child: runs the session on the shared profile with the given store
    // kind and prints what it restored. With adds, it adds magnet links up to
    // that index, prints every one whose row it sees committed and changes its
    // torrents until it is killed; with 0 it idles until killed; with -1 it
    // shuts down cleanly.
    int runChild(const QStringList &args)
    {
        // Argument 0 is the program and 1 is CHILD_ARG, so the values passed by ChildRun::start()
        // begin at 2. A missing number reads as 0, which means idling.
        const QString root = args.value(2);
        const QString storeType = args.value(3);
        const int firstAdd = args.value(4).toInt();
        const int lastAdd = args.value(5).toInt();
        SessionTestServices::start(root);
        setLoopbackSettings(storeType);
        // Exit code 2 stands for a failed restore and 3 for a refused magnet link.
        // ChildRun::finish() takes either as a failure.
        if (!startSession(120000))
            return 2;

        QStringList restored;
        for (const Torrent *torrent : session()->torrents())
            restored.append(torrent->id().toString());
        // ChildRun::readLines() cuts the line after the first nine characters, the word and its
        // blank. With no torrents the rest is empty, but the line still has to come, since the
        // parent waits for it.
        std::printf("restored %s\n", qPrintable(restored.join(u',')));
        // Standard output is a pipe here and therefore buffered in blocks. Unflushed, the line
        // would stay in this process and be lost with the kill.
        std::fflush(stdout);

        if (lastAdd < 0)
        {
            SessionTestServices::stop();
            return 0;
        }

        // The test for lastAdd > 0 is needed because the idling child passes 0 for both ends, and
        // n <= lastAdd alone would add a torrent numbered 0.
        for (int n = firstAdd; (lastAdd > 0) && (n <= lastAdd); ++n)
        {
            AddTorrentParams params;
            params.savePath = Path(QDir::tempPath());
            params.addPaused = true;
            if (!session()->addTorrent(u"magnet:?xt=urn:btih:"_qs + hashOf(n), params))
                return 3;
        }

        // committed rows, seen through a connection of our own
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"confirm"_qs);
        db.setDatabaseName(dbFile());
        // Read-only, so that looking for rows changes nothing in the file under test.
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_qs);
        QSet<QString> confirmed;
        // Seeded by process id, so FWH_TEST_SEED repeats the parent's kill times but not the
        // choice of torrents changed here.
        QRandomGenerator random {static_cast<quint32>(::getpid())};
        // a steady stream of changes, every 20 ms, for the parent to kill in the middle of
        QTimer changes;
        changes.setInterval(20);
        QObject::connect(&changes, &QTimer::timeout, &changes, [&]
        {
            // The idling child leaves the database alone, so this connection takes no part in the
            // conversions that are timed and killed.
            if ((lastAdd > 0) && db.open())
            {
                QSqlQuery query {db};
                if (query.exec(u"SELECT torrent_id FROM torrents;"_qs))
                {
                    while (query.next())
                    {
                        const QString id = query.value(0).toString();
                        // The query returns all rows at every tick, and the set makes sure that
                        // each id is printed once.
                        if (!confirmed.contains(id))
                        {
                            confirmed.insert(id);
                            std::printf("confirmed %s\n", qPrintable(id));
                        }
                    }
                    // An id counts for the parent only once it is in the pipe. What is still
                    // buffered when the kill comes is merely not counted, so the parent never
                    // expects a torrent the child had not seen committed.
                    std::fflush(stdout);
                }
            }
            const QList<Torrent *> torrents = session()->torrents();
            // Up to 20 changes per tick, about 1000 a second, keep the store writing. The same
            // torrent may be drawn twice. Without torrents the loop does not run, so bounded() is
            // not called with 0.
            for (int i = 0; i < std::min<qsizetype>(20, torrents.size()); ++i)
                torrents.at(random.bounded(static_cast<int>(torrents.size())))->setRatioLimit(random.bounded(1, 100));
        });
        changes.start();
        // Nothing in here quits the event loop, so a child started with lastAdd of 0 or more ends
        // by the parent's kill.
        return QCoreApplication::exec();
    }

    // The parent's end of one child process. After start(), the caller uses waitRestored(),
    // killAfter() or finish(), and each of them feeds the child's output through readLines(),
    // which fills the two sets. The sets belong to this one run, so a test that spans several
    // rounds gathers them itself.
    struct ChildRun
    {
        QProcess process;
        QSet<QString> restored;
        QSet<QString> confirmed;
        bool restoredSeen = false;
        QByteArray pending;

        void start(const QString &root, const QString &storeType, const int firstAdd, const int lastAdd)
        {
            // Errors go straight to the test's own stderr, which leaves stdout to the lines that
            // readLines() understands.
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.setStandardInputFile(QProcess::nullDevice());
            // The test binary starts itself again, and main() sends it to runChild() because of
            // the first argument.
            process.start(QCoreApplication::applicationFilePath()
                , {CHILD_ARG, root, storeType, QString::number(firstAdd), QString::number(lastAdd)});
            // A child that could not start is not running, which waitRestored() and finish()
            // report as false.
            process.waitForStarted(30000);
        }

        void readLines()
        {
            // A read may end in the middle of a line, so the rest waits in pending for the next
            // one. A line that the kill cut short never gets its newline and is dropped, so no
            // half id enters the sets.
            pending += process.readAllStandardOutput();
            qsizetype end = -1;
            while ((end = pending.indexOf('\n')) >= 0)
            {
                const QString line = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                if (line.startsWith(u"restored "))
                {
                    restoredSeen = true;
                    // Without SkipEmptyParts a session with no torrents would give a set holding
                    // one empty string instead of an empty set.
                    const QStringList ids = line.mid(9).split(u',', Qt::SkipEmptyParts);
                    restored = QSet<QString>(ids.cbegin(), ids.cend());
                }
                else if (line.startsWith(u"confirmed "))
                {
                    confirmed.insert(line.mid(10));
                }
            }
        }

        bool waitRestored(const int timeoutMs = 120000)
        {
            QElapsedTimer timer;
            timer.start();
            while (!restoredSeen && (timer.elapsed() < timeoutMs))
            {
                // A child that ended early will print nothing more, so there is no point in using
                // up the timeout.
                if (process.state() == QProcess::NotRunning)
                    break;
                process.waitForReadyRead(100);
                readLines();
            }
            return restoredSeen;
        }

        // Keeps reading for ms, then kills.
        void killAfter(const int ms)
        {
            QElapsedTimer timer;
            timer.start();
            while ((timer.elapsed() < ms) && (process.state() == QProcess::Running))
            {
                // The time may run out between the loop's check and this line. The lower bound of
                // 1 keeps the argument from going negative, since QProcess takes -1 as no timeout
                // at all.
                process.waitForReadyRead(std::max<int>(1, static_cast<int>(ms - timer.elapsed())));
                readLines();
            }
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            // The process must be gone before the caller looks at the files, or it could still
            // write to them and hold its locks on the database.
            process.waitForFinished(30000);
            // What the child wrote before the kill is still in the pipe and counts as seen.
            readLines();
        }

        // Meant for a child started with lastAdd of -1, as that one alone ends by itself. A crash,
        // a timeout and a nonzero exit code all give false.
        bool finish()
        {
            const bool ended = process.waitForFinished(120000);
            readLines();
            return ended && (process.exitStatus() == QProcess::NormalExit) && (process.exitCode() == 0);
        }
    };

    // For failure messages: sorted, so that equal sets read alike, and cut after five ids with
    // dots for the rest.
    QString idList(const QSet<QString> &ids)
    {
        QStringList list {ids.cbegin(), ids.cend()};
        list.sort();
        return list.mid(0, 5).join(u',') + ((list.size() > 5) ? u",..."_qs : QString());
    }

    // An unset or empty variable gives a random seed, which the callers print so that a failed run
    // can be repeated. Text that is no number gives 0.
    quint32 testSeed()
    {
        const QByteArray fromEnv = qgetenv("FWH_TEST_SEED");
        return fromEnv.isEmpty() ? QRandomGenerator::global()->generate() : fromEnv.toUInt();
    }
}

class TestResumeStoreChoice final : public QObject
{
    Q_OBJECT

private:
    // How long a child takes from its start until it has restored and
    // done() holds (killed then); 0 when that never happens.
    int timedChildRun(const QString &storeType, const std::function<bool ()> &done)
    {
        // The child neither adds torrents nor changes them through this call's arguments, so the
        // time is that of starting, restoring and converting.
        ChildRun child;
        QElapsedTimer timer;
        timer.start();
        child.start(m_root.path(), storeType, 0, 0);
        // The order matters little for the result, but done() may run a query, and this way it is
        // not asked before the restore is through.
        const auto finished = [&] { return child.restoredSeen && done(); };
        while (!finished() && (timer.elapsed() < 120000) && (child.process.state() == QProcess::Running))
        {
            // The short wait sets how finely the end is measured, as done() is asked again after
            // each one.
            child.process.waitForReadyRead(5);
            child.readLines();
        }
        // Asked once more because the loop also ends on a timeout or a dead child. The time is
        // taken before the kill and so leaves out the wait for the process to end.
        const int elapsed = finished() ? static_cast<int>(timer.elapsed()) : 0;
        child.killAfter(0);
        return elapsed;
    }

    // Parent and children share this profile root, so the paths that dbFile() and backupFolder()
    // give in the parent are the files the children work on.
    QTemporaryDir m_root;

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

    // Runs before each test and puts the store type back, because some tests leave another one in
    // the settings.
    void init()
    {
        setLoopbackSettings(u"SQLite"_qs);
    }

    void cleanup()
    {
        // Comes before the clearing, so that no session writes into the folder while it is being
        // emptied.
        Session::destroyInstance();
        clearDataFolder();
    }

    // Two torrents through the session, one under automatic management with
    // the tags t1 and t2: the database holds them as the daemon left them,
    // and they come back.
    void sessionUsesTheDatabase()
    {
        QVERIFY(startSession());
        QVERIFY(QFile::exists(dbFile()));
        // The marker may outlast the end of the restore, so its going is waited for rather than
        // checked once.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(markerFile()), 10000);

        AddTorrentParams manual;
        manual.savePath = Path(m_root.path() + u"/manual"_qs);
        manual.useAutoTMM = false;
        AddTorrentParams managed;
        managed.useAutoTMM = true;
        // Put in as t2, t1 and expected below as t1,t2, which pins the sorted order of the stored
        // text.
        managed.tags.insert(u"t2"_qs);
        managed.tags.insert(u"t1"_qs);
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QVERIFY(session()->addTorrent(u"magnet:?xt=urn:btih:"_qs + hashOf(1), manual));
        QVERIFY(session()->addTorrent(u"magnet:?xt=urn:btih:"_qs + hashOf(2), managed));
        QTRY_COMPARE_WITH_TIMEOUT(addedSpy.count(), 2, 20000);
        // The signal alone does not show that the rows are in the file, so the test also waits for
        // them to appear there.
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(dbFile(), u"SELECT COUNT(*) FROM torrents;"_qs), u"2"_qs, 20000);
        // The session is closed before the columns are compared, so nothing changes the file
        // between the queries.
        Session::destroyInstance();

        // The helper's text has a bar between columns and a newline between rows.
        QCOMPARE(sqlite(dbFile(), u"SELECT name, value FROM meta;"_qs), u"version|3"_qs);
        QCOMPARE(sqlite(dbFile(), u"SELECT COUNT(*) FROM pragma_table_info('torrents');"_qs), u"18"_qs);
        // Under automatic management no paths of its own are stored: both are NULL, which reads as
        // 1|1 before the tags.
        QCOMPARE(sqlite(dbFile(), u"SELECT target_save_path IS NULL, download_path IS NULL, tags FROM torrents WHERE torrent_id = '%1';"_qs
            .arg(hashOf(2))), u"1|1|t1,t2"_qs);
        // The other way round for the manual torrent: its path is stored and its empty tag set is
        // NULL, hence the closing 1.
        QCOMPARE(sqlite(dbFile(), u"SELECT target_save_path, tags IS NULL FROM torrents WHERE torrent_id = '%1';"_qs
            .arg(hashOf(1))), m_root.path() + u"/manual|1"_qs);
        QCOMPARE(sqlite(dbFile(), u"PRAGMA integrity_check;"_qs), u"ok"_qs);

        QVERIFY(startSession());
        QCOMPARE(sessionIds(), QSet<TorrentID>({idOf(1), idOf(2)}));
        const Torrent *restoredManaged = session()->findTorrent(idOf(2));
        QVERIFY(restoredManaged->isAutoTMMEnabled());
        QVERIFY(restoredManaged->tags() == TagSet({u"t1"_qs, u"t2"_qs}));
        QVERIFY(!session()->findTorrent(idOf(1))->isAutoTMMEnabled());
        QCOMPARE(session()->findTorrent(idOf(1))->savePath(), Path(m_root.path() + u"/manual"_qs));
    }

    // A damaged row is reported as the restore reports any unreadable
    // record; the other rows restore.
    void damagedRowIsReportedOthersRestore()
    {
        {
            // The block ends the storage before the row is damaged from outside, so the two do not
            // work on the file at once.
            DBResumeDataStorage storage {Path(dbFile())};
            for (int n = 1; n <= 3; ++n)
                storage.store(idOf(n), magnetRecord(n));
        }
        // Only the resume data is overwritten. The id stays readable, which lets the message name
        // the torrent.
        sqlite(dbFile(), u"UPDATE torrents SET libtorrent_resume_data = X'6434' WHERE torrent_id = '%1';"_qs.arg(hashOf(2)));

        // Taken before the start, so that only messages from this restore can match.
        const int logId = lastLogId();
        QVERIFY(startSession());
        QCOMPARE(sessionIds(), QSet<TorrentID>({idOf(1), idOf(3)}));
        // The text stops where the parser's own words begin, so the test does not depend on them.
        QVERIFY(loggedSince(logId, Log::CRITICAL, u"Failed to resume torrent. Torrent: \"%1\". Reason: \"Cannot parse resume data: "_qs.arg(hashOf(2))));
    }

    // Folder to database: every record and the queue go into the new
    // database, the marker goes once all is committed, and the folder is
    // renamed aside.
    void folderIsConvertedIntoDatabase()
    {
        QList<TorrentID> queue;
        {
            BencodeResumeDataStorage storage {backupFolder()};
            for (int n = 1; n <= 5; ++n)
            {
                storage.store(idOf(n), magnetRecord(n));
                // Prepending makes the queue 5, 4, 3, 2, 1, the reverse of the order of storing. A
                // conversion that ignored the queue and kept the storing order would then fail the
                // comparison below.
                queue.prepend(idOf(n));
            }
            storage.saveQueue(queue);
        }

        QVERIFY(startSession());
        QCOMPARE(sessionIds().size(), 5);
        // The session is restored before the conversion is known to be complete, so this wait has
        // to come before it is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(markerFile()), 10000);
        Session::destroyInstance();

        QCOMPARE(sqlite(dbFile(), u"SELECT torrent_id FROM torrents ORDER BY queue_position;"_qs)
            , u"%1\n%2\n%3\n%4\n%5"_qs.arg(hashOf(5), hashOf(4), hashOf(3), hashOf(2), hashOf(1)));
        // the folder is set aside whole
        QVERIFY(!backupFolder().exists());
        QCOMPARE(BencodeResumeDataStorage(oldFolder()).storedTorrents().size(), 5);

        // from now on the database alone is read
        QDir(backupFolder().data()).removeRecursively();
        // With no folder to read, the five torrents can come only from the database.
        QVERIFY(startSession());
        QCOMPARE(sessionIds().size(), 5);
    }

    // Database to folder: every row becomes a record, folder records of
    // torrents the database no longer has are moved aside, and the database
    // goes.
    void databaseIsConvertedIntoFolder()
    {
        {
            DBResumeDataStorage storage {Path(dbFile())};
            for (int n = 1; n <= 5; ++n)
                storage.store(idOf(n), magnetRecord(n));
            // Only two of the five are queued, which gives the check of the order below both kinds
            // of row.
            storage.saveQueue({idOf(3), idOf(1)});
        }
        {
            BencodeResumeDataStorage storage {backupFolder()};
            storage.store(idOf(77), magnetRecord(77));  // removed while the database was used
        }
        // Replaces what init() has set, and it must be in place before the session starts.
        settings()->setValue(TYPE_KEY, u"Legacy"_qs);

        QVERIFY(startSession());
        QCOMPARE(sessionIds().size(), 5);
        // The database is the last thing to go, so its absence shows that the folder is complete.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dbFile()), 10000);
        Session::destroyInstance();

        const QList<TorrentID> stored = BencodeResumeDataStorage(backupFolder()).storedTorrents();
        // Compared as sets, because the order among the unqueued torrents 2, 4 and 5 is not what
        // is tested.
        QCOMPARE(QSet<TorrentID>(stored.cbegin(), stored.cend()), QSet<TorrentID>({idOf(1), idOf(2), idOf(3), idOf(4), idOf(5)}));
        QVERIFY(QFile::exists(backupFolder().data() + u"/kept/"_qs + hashOf(77) + u".fastresume"_qs));
        // rows never queued come first, as the database lists them
        QCOMPARE(stored.mid(3), QList<TorrentID>({idOf(3), idOf(1)}));

        // A second start must work from the folder alone and not bring a database back.
        QVERIFY(startSession());
        QCOMPARE(sessionIds().size(), 5);
        QVERIFY(!QFile::exists(dbFile()));
    }

    // The kind set now is used from the next start on.
    void storeKindTakesEffectAtNextStart()
    {
        settings()->setValue(TYPE_KEY, u"Legacy"_qs);
        QVERIFY(startSession());
        session()->setResumeDataStorageType(ResumeDataStorageType::SQLite);
        QCOMPARE(session()->resumeDataStorageType(), ResumeDataStorageType::SQLite);
        // The setter changes the setting only. The running session stays with the folder, so the
        // torrent added next is recorded there.
        QVERIFY(!QFile::exists(dbFile()));
        QSignalSpy addedSpy {session(), &Session::torrentAdded};
        QVERIFY(session()->addTorrent(u"magnet:?xt=urn:btih:"_qs + hashOf(9)));
        QVERIFY(addedSpy.wait(20000));
        Session::destroyInstance();
        QCOMPARE(settings()->value<QString>(TYPE_KEY), u"SQLite"_qs);

        // This start finds the new kind and a folder, so torrent 9 can come back only by way of
        // the conversion.
        QVERIFY(startSession());
        QVERIFY(QFile::exists(dbFile()));
        QCOMPARE(sessionIds(), QSet<TorrentID>({idOf(9)}));
    }

    // A database that cannot be opened ends the program's start with exit
    // code 1, the reason logged and on stderr, the file untouched.
    void unusableDatabaseStopsTheProgram()
    {
        // Here the real program runs in a profile of its own, since the test is about its exit
        // code and not about a session in this process.
        AppFrameTest::ProfileFixture fixture {QStringLiteral(FWH_TEST_PROGRAM)};
        QVERIFY(fixture.putLoopbackSettings({{TYPE_KEY, u"SQLite"_qs}}));
        const QString dataDir = fixture.profileRoot() + u"/Fernwhistle/data"_qs;
        QVERIFY(QDir().mkpath(dataDir));
        const QString db = dataDir + u"/torrents.db"_qs;
        // Both tables exist but lack most columns, and meta has no version row, so the file is
        // valid SQLite that does not fit the store.
        sqlite(db, u"CREATE TABLE meta (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, value BLOB);"
            "CREATE TABLE torrents (id INTEGER PRIMARY KEY, download_path TEXT);"_qs);
        // The whole file is kept, so that the later comparison notices any changed byte.
        const QByteArray before = readAll(db);

        QProcess proc;
        QCOMPARE(fixture.runToEnd(proc, {fixture.profileOption()}), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
        const QByteArray err = proc.readAllStandardError();
        QVERIFY2(err.contains("Database is corrupted."), err.constData());
        QCOMPARE(readAll(db), before);
        const QStringList lines = AppFrameTest::logLines(readAll(fixture.logFile()));
        // One and the same line must carry the critical mark and the reason.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line)
        {
            return line.startsWith(u"(C) ") && line.contains(u"Database is corrupted.");
        }), qPrintable(lines.join(u'\n')));
    }

    // A child changing 300 torrents is killed at random moments: the file
    // stays sound, and every torrent whose row it had seen committed comes
    // back at the next start.
    void killedSessionKeepsConfirmedTorrents()
    {
        const quint32 seed = testSeed();
        qInfo("seed %u (FWH_TEST_SEED repeats it)", seed);
        QRandomGenerator random {seed};
        // The parent must have no session on the profile while children run on it.
        Session::destroyInstance();

        QSet<QString> confirmed;
        // 300 / 6 is 50, so round 0 adds torrents 1 to 50 and round 5 adds 251 to 300.
        const int perRound = KILL_TORRENTS / KILL_ROUNDS;
        for (int round = 0; round < KILL_ROUNDS; ++round)
        {
            ChildRun child;
            child.start(m_root.path(), u"SQLite"_qs, (round * perRound) + 1, (round + 1) * perRound);
            QVERIFY2(child.waitRestored(), qPrintable(u"seed %1 round %2"_qs.arg(seed).arg(round)));
            // Compares with what earlier rounds confirmed, as this child's own rows are added
            // later. In round 0 the set is still empty. Torrents restored but never confirmed are
            // allowed: their row may have been committed just before the kill.
            QVERIFY2(child.restored.contains(confirmed), qPrintable(u"seed %1 round %2: lost %3"_qs
                .arg(seed).arg(round).arg(idList(confirmed - child.restored))));
            // Counted from the end of the restore, so the kill falls among the additions and
            // changes, 100 to 2499 ms into them.
            child.killAfter(random.bounded(100, 2500));
            confirmed += child.confirmed;
            QCOMPARE(sqlite(dbFile(), u"PRAGMA integrity_check;"_qs), u"ok"_qs);
        }
        // Guards against passing with nothing to lose. Only 50 torrents exist after the first
        // round, so more than 50 confirmed ids need at least two rounds that got that far.
        QVERIFY2(confirmed.size() > perRound, qPrintable(u"seed %1: only %2 confirmed"_qs.arg(seed).arg(confirmed.size())));

        ChildRun last;
        // The -1 makes the child print what it restored and shut down, which checks the leftovers
        // of the last kill as well.
        last.start(m_root.path(), u"SQLite"_qs, 0, -1);
        QVERIFY(last.finish());
        QVERIFY2(last.restored.contains(confirmed), qPrintable(u"seed %1: lost %2"_qs.arg(seed).arg(idList(confirmed - last.restored))));
    }

    // Both conversions killed at random moments, over and over: the final
    // start has every torrent, and the database goes only once the folder
    // holds every record.
    void killedConversionsLoseNoTorrent()
    {
        const quint32 seed = testSeed();
        qInfo("seed %u (FWH_TEST_SEED repeats it)", seed);
        QRandomGenerator random {seed};
        Session::destroyInstance();

        QSet<QString> all;
        {
            BencodeResumeDataStorage storage {backupFolder()};
            for (int n = 1; n <= KILL_TORRENTS; ++n)
            {
                storage.store(idOf(n), magnetRecord(n));
                // Kept as text, in the form the child prints, so the sets can be compared
                // directly.
                all.insert(idOf(n).toString());
            }
        }

        // folder -> database; a round after a finished conversion starts
        // a fresh one
        const int toDatabaseMs = timedChildRun(u"SQLite"_qs, []
        {
            // The cheap file checks come first, so the database is queried only once the marker is
            // gone.
            return !QFile::exists(markerFile()) && QFile::exists(dbFile())
                && (sqlite(dbFile(), u"SELECT COUNT(*) FROM torrents;"_qs) == QString::number(KILL_TORRENTS));
        });
        // 0 means that the conversion never finished, and the random kill times below would have
        // no range.
        QVERIFY(toDatabaseMs > 0);
        int interrupted = 0;
        for (int round = 0; round < KILL_ROUNDS; ++round)
        {
            // Only a finished conversion is undone. After an interrupted one everything stays as
            // the kill left it, so the next child has to go on from there.
            if (!QFile::exists(markerFile()) && QFile::exists(dbFile())
                && (sqlite(dbFile(), u"SELECT COUNT(*) FROM torrents;"_qs) == QString::number(KILL_TORRENTS)))
            {
                removeDatabase();
                restoreOldFolder();
            }
            ChildRun child;
            child.start(m_root.path(), u"SQLite"_qs, 0, 0);
            // From 0 to the full measured time, both included, so kills can fall before, during
            // and just after the conversion.
            child.killAfter(random.bounded(toDatabaseMs + 1));
            // whatever the last kill left, a start has every torrent
            if (child.restoredSeen)
                QVERIFY2(child.restored == all, qPrintable(u"seed %1 round %2: lost %3"_qs.arg(seed).arg(round).arg(idList(all - child.restored))));
            // A marker that is still there means the kill came before the end. The count is only
            // reported, since the random times promise no particular number.
            if (QFile::exists(markerFile()))
                ++interrupted;
            if (QFile::exists(dbFile()))
                QCOMPARE(sqlite(dbFile(), u"PRAGMA integrity_check;"_qs), u"ok"_qs);
        }
        qInfo("conversion into the database: %d ms, %d of %d rounds interrupted", toDatabaseMs, interrupted, KILL_ROUNDS);
        {
            ChildRun last;
            last.start(m_root.path(), u"SQLite"_qs, 0, -1);
            QVERIFY(last.finish());
            QVERIFY2(last.restored == all, qPrintable(u"seed %1: lost %2"_qs.arg(seed).arg(idList(all - last.restored))));
        }
        // No waiting here: a clean shutdown must leave the conversion finished.
        QVERIFY(!QFile::exists(markerFile()));
        QCOMPARE(sqlite(dbFile(), u"SELECT COUNT(*) FROM torrents;"_qs), QString::number(KILL_TORRENTS));

        // database -> folder, into a folder that holds none of them
        const QString snapshot = m_root.path() + u"/torrents.db.copy"_qs;
        // Taken while the database is known to hold all 300 rows. It lies outside the data folder,
        // so restart() does not remove it.
        QVERIFY(QFile::copy(dbFile(), snapshot));
        const auto restart = [&]
        {
            QDir(backupFolder().data()).removeRecursively();
            // QFile::copy() does not overwrite, so the old file must go before the copy.
            removeDatabase();
            QVERIFY(QFile::copy(snapshot, dbFile()));
        };
        restart();
        const int toFolderMs = timedChildRun(u"Legacy"_qs, [] { return !QFile::exists(dbFile()); });
        QVERIFY(toFolderMs > 0);
        interrupted = 0;
        for (int round = 0; round < KILL_ROUNDS; ++round)
        {
            // As in the first half, only a finished conversion is started afresh, here from the
            // snapshot. An unfinished one is continued.
            if (!QFile::exists(dbFile()))
                restart();
            ChildRun child;
            child.start(m_root.path(), u"Legacy"_qs, 0, 0);
            child.killAfter(random.bounded(toFolderMs + 1));
            if (child.restoredSeen)
                QVERIFY2(child.restored == all, qPrintable(u"seed %1 round %2: lost %3"_qs.arg(seed).arg(round).arg(idList(all - child.restored))));
            // While the database exists it is still the full store, so the folder may be
            // incomplete and is not checked in this round.
            if (QFile::exists(dbFile()))
            {
                ++interrupted;
                QCOMPARE(sqlite(dbFile(), u"PRAGMA integrity_check;"_qs), u"ok"_qs);
                continue;
            }
            // With the database gone the folder is the only copy, so it must list all 300 records
            // and each of them must load.
            const BencodeResumeDataStorage storage {backupFolder()};
            const QList<TorrentID> stored = storage.storedTorrents();
            QCOMPARE(stored.size(), KILL_TORRENTS);
            for (const TorrentID &id : stored)
                QVERIFY2(storage.load(id), qPrintable(u"seed %1: %2"_qs.arg(seed).arg(id.toString())));
        }
        qInfo("conversion into the folder: %d ms, %d of %d rounds interrupted", toFolderMs, interrupted, KILL_ROUNDS);
        ChildRun last;
        last.start(m_root.path(), u"Legacy"_qs, 0, -1);
        QVERIFY(last.finish());
        QVERIFY2(last.restored == all, qPrintable(u"seed %1: lost %2"_qs.arg(seed).arg(idList(all - last.restored))));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dbFile()), 10000);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    // Decided before QTest sees the arguments, as it would not know the child's. Without arguments
    // value(1) is an empty string and the tests run.
    if (args.value(1) == CHILD_ARG)
        return runChild(args);

    TestResumeStoreChoice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resumestorechoice.moc"
