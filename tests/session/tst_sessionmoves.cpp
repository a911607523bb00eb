// Storage moves through the session's one queue, on the real engine: order,
// refusals, failures, the moves other operations start, and removals that
// meet a move.

#include <utility>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/logprobe.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

namespace
{
    const qint64 FILE_SIZE = 200000;

    // Kept in memory for the whole run, because each test has a working folder of its own and
    // writes the file there anew.
    struct Fixture
    {
        QString name;
        QByteArray content;
        QByteArray torrentData;
    };

    // Only lines with one of these beginnings count; whatever else the session logs in between is
    // left out, so that a test can compare the whole list in order. A new kind of move message
    // must be added here, or the lists will not show it.
    bool isMoveLine(const QString &text)
    {
        return text.startsWith(u"Enqueued torrent move."_qs) || text.startsWith(u"Start moving torrent."_qs)
                || text.startsWith(u"Moved torrent successfully."_qs) || text.startsWith(u"Torrent move canceled."_qs)
                || text.startsWith(u"Failed to enqueue torrent move."_qs) || text.startsWith(u"Failed to move torrent."_qs)
                || text.startsWith(u"Removed torrent"_qs);
    }

    QStringList moveLinesAfter(const int logStart)
    {
        QStringList lines;
        for (const QString &text : SessionLoopback::messagesAfter(logStart, Log::NORMAL | Log::WARNING))
        {
            if (isMoveLine(text))
                lines.append(text);
        }
        return lines;
    }

    // This and the next two helpers repeat the session's messages to the letter. The texts go to
    // arg in one call, so a percent sign in a path is not taken for a placeholder.
    QString enqueued(const QString &name, const QString &source, const QString &destination)
    {
        return u"Enqueued torrent move. Torrent: \"%1\". Source: \"%2\". Destination: \"%3\""_qs.arg(name, source, destination);
    }

    QString started(const QString &name, const QString &destination)
    {
        return u"Start moving torrent. Torrent: \"%1\". Destination: \"%2\""_qs.arg(name, destination);
    }

    QString moved(const QString &name, const QString &destination)
    {
        return u"Moved torrent successfully. Torrent: \"%1\". Destination: \"%2\""_qs.arg(name, destination);
    }
}

class TestSessionMoves final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    QList<Fixture> m_fixtures;

    // Makes the folder on the first call and returns the same path on later ones, so a test can
    // name a folder again instead of keeping its path. It needs m_work, which exists only from
    // init to cleanup.
    QString work(const QString &name) const
    {
        const QString path = m_work->path() + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    // The fixture's file placed in the folder, then the torrent added there
    // and checked complete.
    TorrentImpl *addSeeding(const int index, const QString &folder, AddTorrentParams params = {})
    {
        const Fixture &fixture = m_fixtures.at(index);
        // The full content has to be in place before the torrent is added; the engine then finds
        // it complete by checking, with no peer to download from.
        if (!SessionLoopback::writeFile(folder + u'/' + fixture.name, fixture.content))
            return nullptr;
        // A managed torrent gets its folder from the session, so the folder argument then serves
        // only for the file. The caller has to pass the default or category path the session will
        // choose, or the check finds nothing and the wait runs out.
        if (!params.useAutoTMM)
        {
            params.useAutoTMM = false;
            params.savePath = Path(folder);
        }
        TorrentImpl *torrent = SessionLoopback::addTorrent(fixture.torrentData, params);
        // Not moving matters as much as being finished: a move left over from adding would put
        // extra lines into the log that a test compares.
        if (!torrent || !QTest::qWaitFor([torrent]() { return torrent->isFinished() && !torrent->isMoving(); }, 20000))
            return nullptr;
        return torrent;
    }

    // Both share one source folder. If the first fails the second is not tried, and either failure
    // shows as a null pointer, so callers test both.
    std::pair<TorrentImpl *, TorrentImpl *> addTwoSeeding(const QString &folder)
    {
        TorrentImpl *first = addSeeding(0, folder);
        return {first, (first ? addSeeding(1, folder) : nullptr)};
    }

    bool hasContent(const int index, const QString &folder) const
    {
        return SessionLoopback::readFile(folder + u'/' + m_fixtures.at(index).name) == m_fixtures.at(index).content;
    }

    bool isGone(const int index, const QString &folder) const
    {
        return !QFile::exists(folder + u'/' + m_fixtures.at(index).name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());

        // These files serve only to make the torrents and vanish with this folder; the bytes live
        // on in the fixtures.
        QTemporaryDir content;
        for (int i = 0; i < 3; ++i)
        {
            Fixture fixture;
            fixture.name = u"file%1.bin"_qs.arg(i);
            fixture.content = TorrentFixtures::contentBytes(FILE_SIZE, 20 + i);
            const QString path = content.path() + u'/' + fixture.name;
            QVERIFY(SessionLoopback::writeFile(path, fixture.content));
            fixture.torrentData = TorrentFixtures::createTorrent(path);
            m_fixtures.append(fixture);
        }
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        // The folder comes first because work() needs it, and the settings come before the session
        // that starts on them. The folder named default is also the default save path, on which
        // defaultPathMovesManagedTorrents relies.
        m_work = std::make_unique<QTemporaryDir>();
        SessionLoopback::applySettings(work(u"default"_qs));
        QVERIFY(SessionLoopback::startSession());
    }

    void cleanup()
    {
        // The session has to end before the folder is deleted, as its engine works on the files in
        // it.
        Session::destroyInstance();
        SessionLoopback::forgetTorrents();
        m_work.reset();
    }

    // Two moves asked for in one turn: the second starts when the first is done.
    void movesRunInOrder()
    {
        const QString source = work(u"source"_qs);
        const QString destination = work(u"destination"_qs);
        const auto [first, second] = addTwoSeeding(source);
        QVERIFY(first && second);

        const int logStart = LogProbe::lastId();
        first->setSavePath(Path(destination));
        second->setSavePath(Path(destination));
        // A torrent counts as moving from the moment its job is queued, so the second is moving
        // too while it still waits its turn.
        QVERIFY(first->isMoving() && second->isMoving());

        QTRY_COMPARE_WITH_TIMEOUT(moveLinesAfter(logStart).size(), 6, 20000);
        // With an empty queue the first job starts inside the call that queues it, so its start is
        // logged before the second is even queued. The second starts only after the first has been
        // reported as moved.
        const QStringList expected {
            enqueued(u"file0.bin"_qs, source, destination), started(u"file0.bin"_qs, destination),
            enqueued(u"file1.bin"_qs, source, destination), moved(u"file0.bin"_qs, destination),
            started(u"file1.bin"_qs, destination), moved(u"file1.bin"_qs, destination)};
        QCOMPARE(moveLinesAfter(logStart), expected);

        for (int i = 0; i < 2; ++i)
        {
            QVERIFY(hasContent(i, destination));
            QVERIFY(isGone(i, source));
        }
        QCOMPARE(first->currentStorageFolder(), Path(destination));
        QTRY_VERIFY_WITH_TIMEOUT(!first->isMoving() && !second->isMoving(), 10000);
    }

    void refusedAndCanceledMoves()
    {
        const QString source = work(u"source"_qs);
        const QString destination = work(u"destination"_qs);
        const QString third = work(u"third"_qs);
        const auto [first, second] = addTwoSeeding(source);
        QVERIFY(first && second);
        const int mode = static_cast<int>(MoveStorageMode::DontReplace);

        const int logStart = LogProbe::lastId();
        // Called directly, as the return value is what tells a refusal. The torrent still lies in
        // source, so this asks for a move to where it already is.
        QVERIFY(!SessionLoopback::session()->enqueueStorageMove(first, Path(source), mode));
        first->setSavePath(Path(destination));
        // The job from the line above is already running to this folder, so asking for it once
        // more is refused and the job goes on.
        QVERIFY(!SessionLoopback::session()->enqueueStorageMove(first, Path(destination), mode));
        second->setSavePath(Path(destination));
        // The second torrent's job still waits behind the first, so the new target cancels it and
        // queues another in its place.
        second->setSavePath(Path(third));

        QTRY_VERIFY_WITH_TIMEOUT(moveLinesAfter(logStart).contains(moved(u"file1.bin"_qs, third)), 20000);
        // The canceled job has an enqueue line and a cancel line but no start: file1 goes straight
        // from source to third.
        const QStringList expected {
            u"Failed to enqueue torrent move. Torrent: \"file0.bin\". Source: \"%1\" Destination: \"%1\". Reason: both paths point to the same location"_qs.arg(source),
            enqueued(u"file0.bin"_qs, source, destination), started(u"file0.bin"_qs, destination),
            u"Failed to enqueue torrent move. Torrent: \"file0.bin\". Source: \"%1\". Destination: \"%2\". Reason: torrent is currently moving to the destination"_qs.arg(source, destination),
            enqueued(u"file1.bin"_qs, source, destination),
            u"Torrent move canceled. Torrent: \"file1.bin\". Source: \"%1\". Destination: \"%2\""_qs.arg(source, destination),
            enqueued(u"file1.bin"_qs, source, third), moved(u"file0.bin"_qs, destination),
            started(u"file1.bin"_qs, third), moved(u"file1.bin"_qs, third)};
        QCOMPARE(moveLinesAfter(logStart), expected);

        QVERIFY(hasContent(0, destination));
        QVERIFY(hasContent(1, third));
        QVERIFY(isGone(1, destination));
        QCOMPARE(second->currentStorageFolder(), Path(third));
    }

    // A destination below a regular file cannot be made: the warning carries
    // the engine's reason, the files stay, and the next job runs.
    void failedMove()
    {
        const QString source = work(u"source"_qs);
        const QString other = work(u"other"_qs);
        const QString blocker = m_work->path() + u"/blocker"_qs;
        QVERIFY(SessionLoopback::writeFile(blocker, "a file"));
        const QString impossible = blocker + u"/below"_qs;
        const auto [first, second] = addTwoSeeding(source);
        QVERIFY(first && second);

        const int logStart = LogProbe::lastId();
        first->setSavePath(Path(impossible));
        second->setSavePath(Path(other));
        // The second job starts only once the first has ended, so waiting for this line covers the
        // failure as well.
        QTRY_VERIFY_WITH_TIMEOUT(moveLinesAfter(logStart).contains(moved(u"file1.bin"_qs, other)), 20000);

        const QStringList warnings = SessionLoopback::messagesAfter(logStart, Log::WARNING);
        QCOMPARE(warnings.size(), 1);
        const QString prefix = u"Failed to move torrent. Torrent: \"file0.bin\". Source: \"%1\". Destination: \"%2\". Reason: \""_qs
                .arg(source, impossible);
        QVERIFY2(warnings.first().startsWith(prefix), qPrintable(warnings.first()));
        // One character more than the prefix would be just the closing quote, so a longer text
        // means the engine gave a reason.
        QVERIFY(warnings.first().size() > (prefix.size() + 1));
        QVERIFY(moveLinesAfter(logStart).contains(started(u"file1.bin"_qs, other)));

        QCOMPARE(first->currentStorageFolder(), Path(source));
        QVERIFY(hasContent(0, source));
        QVERIFY(hasContent(1, other));
        QTRY_VERIFY_WITH_TIMEOUT(!first->isMoving(), 10000);
    }

    // Complete in its download path, the torrent goes to its save path.
    void finishedTorrentLeavesDownloadPath()
    {
        const QString savePath = work(u"save"_qs);
        const QString downloadPath = work(u"incomplete"_qs);
        // The file is put into the download path only, so it can reach the save path in no other
        // way than by the session's own move.
        QVERIFY(SessionLoopback::writeFile(downloadPath + u'/' + m_fixtures[2].name, m_fixtures[2].content));

        AddTorrentParams params;
        params.useAutoTMM = false;
        params.savePath = Path(savePath);
        params.useDownloadPath = true;
        params.downloadPath = Path(downloadPath);
        // Read before the torrent is added: the move follows from adding it, with no further call
        // from the test, and a later reading could miss its first lines.
        const int logStart = LogProbe::lastId();
        TorrentImpl *torrent = SessionLoopback::addTorrent(m_fixtures[2].torrentData, params);
        QVERIFY(torrent);

        QTRY_VERIFY_WITH_TIMEOUT(moveLinesAfter(logStart).contains(moved(u"file2.bin"_qs, savePath)), 20000);
        QVERIFY(hasContent(2, savePath));
        QVERIFY(isGone(2, downloadPath));
        QCOMPARE(torrent->currentStorageFolder(), Path(savePath));
    }

    // With the trigger that would switch automatic management off disabled,
    // a new default path moves the managed torrents without a category.
    void defaultPathMovesManagedTorrents()
    {
        SessionLoopback::session()->setDisableAutoTMMWhenDefaultSavePathChanged(false);
        AddTorrentParams managed;
        managed.useAutoTMM = true;
        // The file has to lie in the default save path, where the session expects a managed
        // torrent without a category; addSeeding does not pass the folder on.
        TorrentImpl *torrent = addSeeding(0, work(u"default"_qs), managed);
        QVERIFY(torrent);

        const QString newDefault = work(u"newdefault"_qs);
        const int logStart = LogProbe::lastId();
        SessionLoopback::session()->setDefaultSavePath(Path(newDefault));
        QTRY_VERIFY_WITH_TIMEOUT(moveLinesAfter(logStart).contains(moved(u"file0.bin"_qs, newDefault)), 20000);
        QVERIFY(hasContent(0, newDefault));
        QVERIFY(isGone(0, work(u"default"_qs)));
        QVERIFY(torrent->isAutoTMMEnabled());
    }

    // Likewise a category's new path moves its managed torrents.
    void categoryPathMovesItsTorrents()
    {
        SessionLoopback::session()->setDisableAutoTMMWhenCategorySavePathChanged(false);
        const QString categoryPath = work(u"category"_qs);
        QVERIFY(SessionLoopback::session()->addCategory(u"films"_qs, CategoryOptions {Path(categoryPath), {}}));

        AddTorrentParams managed;
        managed.useAutoTMM = true;
        managed.category = u"films"_qs;
        TorrentImpl *torrent = addSeeding(1, categoryPath, managed);
        QVERIFY(torrent);
        // Shows that the category's path and not the default one was chosen, so the move below
        // starts from there.
        QCOMPARE(torrent->currentStorageFolder(), Path(categoryPath));

        const QString newCategory = work(u"newcategory"_qs);
        const int logStart = LogProbe::lastId();
        QVERIFY(SessionLoopback::session()->editCategory(u"films"_qs, CategoryOptions {Path(newCategory), {}}));
        QTRY_VERIFY_WITH_TIMEOUT(moveLinesAfter(logStart).contains(moved(u"file1.bin"_qs, newCategory)), 20000);
        QVERIFY(hasContent(1, newCategory));
        QVERIFY(isGone(1, categoryPath));
        QVERIFY(torrent->isAutoTMMEnabled());
    }

    // Removed keeping its content while its move runs: gone from the session
    // at once, removed from the engine once the files have arrived.
    void keepContentRemovalWaitsForTheMove()
    {
        const QString source = work(u"source"_qs);
        const QString destination = work(u"destination"_qs);
        TorrentImpl *torrent = addSeeding(0, source);
        QVERIFY(torrent);
        // Copied now, because the pointer must not be used after removeTorrent. The handle does
        // not keep the torrent alive and so can later tell when the engine has dropped it.
        const TorrentID id = torrent->id();
        const lt::torrent_handle handle = torrent->nativeHandle();

        const int logStart = LogProbe::lastId();
        torrent->setSavePath(Path(destination));
        // No event is handled between the two calls, so the session cannot yet have learnt of the
        // end of the move.
        QVERIFY(SessionLoopback::session()->removeTorrent(id, KeepContent));
        QVERIFY(!SessionLoopback::session()->findTorrent(id));
        QVERIFY(SessionLoopback::session()->torrents().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(moveLinesAfter(logStart).contains(u"Removed torrent. Torrent: \"file0.bin\""_qs), 20000);
        const QStringList lines = moveLinesAfter(logStart);
        // The session no longer has the torrent when the move ends, so this line carries the id in
        // place of the name. indexOf gives -1 for a missing line, and -1 would pass the comparison
        // below, so presence is checked first.
        QVERIFY(lines.indexOf(moved(id.toString(), destination)) >= 0);
        QVERIFY(lines.indexOf(moved(id.toString(), destination)) < lines.indexOf(u"Removed torrent. Torrent: \"file0.bin\""_qs));
        QVERIFY(hasContent(0, destination));
        QVERIFY(isGone(0, source));
        QTRY_VERIFY_WITH_TIMEOUT(!handle.is_valid(), 10000);
    }

    // Removed with its content while its move waits: the job goes with it.
    void deleteContentDropsTheWaitingMove()
    {
        const QString source = work(u"source"_qs);
        const QString destination = work(u"destination"_qs);
        const auto [first, second] = addTwoSeeding(source);
        QVERIFY(first && second);

        const int logStart = LogProbe::lastId();
        first->setSavePath(Path(destination));
        second->setSavePath(Path(destination));
        // The first job is running and the second waits, so removing the second torrent must take
        // its job out of the queue as well as delete its files in source.
        QVERIFY(SessionLoopback::session()->removeTorrent(second->id(), DeleteContent));

        QTRY_VERIFY_WITH_TIMEOUT(moveLinesAfter(logStart).contains(moved(u"file0.bin"_qs, destination)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(isGone(1, source), 20000);
        QVERIFY(isGone(1, destination));
        QVERIFY(hasContent(0, destination));
        // By now the first move is over, which is when a job left in the queue would have started.
        for (const QString &line : moveLinesAfter(logStart))
            QVERIFY2(!line.startsWith(u"Start moving torrent. Torrent: \"file1.bin\""_qs), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestSessionMoves)
#include "tst_sessionmoves.moc"
