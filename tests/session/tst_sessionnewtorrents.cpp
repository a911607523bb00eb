// What the session applies to every new torrent: excluded file names and
// additional trackers, over a real session on loopback.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;
using namespace SessionFixture;

// Runs one real session for the whole class and checks what it does to torrents as they are added.
// Each test sets the session's options, adds paused torrents built from generated files, and reads
// back their file priorities or tracker lists. Options and torrents outlive the test that made
// them, so a test that turns a feature on turns it off again before it ends; trackerlessState()
// relies on this, since its torrent has to start without trackers.
class TestSessionNewTorrents final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_content;
    // Raised before use, so the first torrent is named content1 and no two calls of addPaused()
    // share a name, even when their file lists are alike.
    int m_count = 0;

    // Adds the torrent paused, so that no transfer runs while the test looks at what the session
    // set during the add. Callers check the result for null before using it.
    Torrent *addPaused(const QList<TorrentFixtures::FileSpec> &files, const TorrentFixtures::TorrentOptions &options = {})
    {
        const QByteArray data = makeTorrent(m_content.path(), u"content%1"_qs.arg(++m_count), files, options);
        AddTorrentParams params;
        params.addPaused = true;
        return addAndWait(torrentInfo(data), params);
    }

    // Keeps the order of trackers(), so a comparison with this list checks the order as well as
    // the addresses. The torrent must not be null.
    static QStringList trackerURLs(const Torrent *torrent)
    {
        QStringList urls;
        for (const TrackerEntry &entry : torrent->trackers())
            urls.append(entry.url);
        return urls;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(m_content.isValid());
        SessionTestServices::start(m_root.path());
        // The settings have to be in place before startSession(), so that the session starts on
        // loopback with its downloads under m_root.
        applyLoopbackSettings(m_root.path() + u"/downloads"_qs);
        QVERIFY(startSession());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void excludedNames_data()
    {
        // Each row tests one name against a list of patterns. The last column is the answer with
        // exclusion turned on; with it off, excludedNames() expects false for every row.
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("excluded");

        const QStringList txt {u"*.txt"_qs};
        QTest::newRow("any case") << txt << u"readme.TXT"_qs << true;
        QTest::newRow("whole name only") << txt << u"notes.txt.part"_qs << false;
        // The star stops at a slash, so a path is not excluded by a pattern for its last part.
        // excludedAtAdd() shows the other side of this rule.
        QTest::newRow("star not across a slash") << txt << u"folder/readme.txt"_qs << false;
        QTest::newRow("star matches nothing") << txt << u".txt"_qs << true;
        const QStringList exact {u"Thumbs.db"_qs};
        QTest::newRow("exact name") << exact << u"THUMBS.DB"_qs << true;
        QTest::newRow("exact is not a prefix") << exact << u"Thumbs.dbx"_qs << false;
        const QStringList question {u"part?.bin"_qs};
        QTest::newRow("question mark") << question << u"part1.bin"_qs << true;
        QTest::newRow("question mark is one") << question << u"part12.bin"_qs << false;
        // Both patterns apply to the four rows below. "Bonus.iso" fits the first, as B counts as b
        // and the star takes "onus". "cd.iso" fails the first on its c and is too long for the
        // second, which takes two characters.
        const QStringList set {u"[ab]*.iso"_qs, u"[!x]y"_qs};
        QTest::newRow("set") << set << u"Bonus.iso"_qs << true;
        QTest::newRow("set miss") << set << u"cd.iso"_qs << false;
        QTest::newRow("negated set") << set << u"zy"_qs << true;
        QTest::newRow("negated set miss") << set << u"xy"_qs << false;
        const QStringList metacharacters {u"a+b (1).$"_qs};
        QTest::newRow("metacharacters literal") << metacharacters << u"A+B (1).$"_qs << true;
        // Read as a regular expression, "a+b" would accept "aab". The row fails if the plus is
        // passed on unescaped.
        QTest::newRow("metacharacters not special") << metacharacters << u"aab (1).$"_qs << false;
        // The first pattern has no closing bracket. It comes first in the list, so the row also
        // shows that the session goes on to "*.log" after it.
        const QStringList broken {u"[unclosed"_qs, u"*.log"_qs};
        QTest::newRow("a broken pattern does not stop the others") << broken << u"x.log"_qs << true;
    }

    void excludedNames()
    {
        QFETCH(QStringList, patterns);
        QFETCH(QString, name);
        QFETCH(bool, excluded);

        // The patterns are set while exclusion is off, so the first check proves that a matching
        // name passes as long as the switch is off.
        session()->setExcludedFileNamesEnabled(false);
        session()->setExcludedFileNames(patterns);
        QVERIFY(!session()->isFilenameExcluded(name));
        // patterns changed while off count once it is on
        session()->setExcludedFileNamesEnabled(true);
        QCOMPARE(session()->isFilenameExcluded(name), excluded);
        session()->setExcludedFileNamesEnabled(false);
        session()->setExcludedFileNames({});
    }

    void excludedAtAdd()
    {
        session()->setExcludedFileNames({u"*.txt"_qs});
        session()->setExcludedFileNamesEnabled(true);
        // The third file is expected to be ignored although "*.txt" does not match across a slash.
        // That works only if the session tests the last part of the path, "more.txt", and not
        // "sub/more.txt".
        Torrent *torrent = addPaused({{u"readme.TXT"_qs, 20000}, {u"notes.txt.part"_qs, 20000}, {u"sub/more.txt"_qs, 20000}});
        QVERIFY(torrent);

        const PathList paths = torrent->filePaths();
        const QList<DownloadPriority> priorities = torrent->filePriorities();
        // The loop below indexes both lists with the same i, so their sizes have to agree first.
        QCOMPARE(priorities.size(), paths.size());
        for (int i = 0; i < paths.size(); ++i)
        {
            // Picks the file by name, so the check does not depend on the order in which the
            // torrent lists its files.
            const bool isNotes = paths[i].fileName() == u"notes.txt.part";
            QCOMPARE(priorities[i], (isNotes ? DownloadPriority::Normal : DownloadPriority::Ignored));
        }

        // The "*.txt" list stays set; turning the switch off must be enough for a file of the same
        // name to get normal priority.
        session()->setExcludedFileNamesEnabled(false);
        Torrent *unfiltered = addPaused({{u"readme.TXT"_qs, 20000}});
        QVERIFY(unfiltered);
        QCOMPARE(unfiltered->filePriorities(), QList<DownloadPriority>({DownloadPriority::Normal}));
    }

    void additionalTrackers()
    {
        const QString first = u"http://127.0.0.1:1/announce"_qs;
        const QString second = u"http://127.0.0.2:1/announce"_qs;
        // The text mixes an empty line, leading and trailing spaces and a carriage return. The
        // result must still be two clean addresses in the order written, with no empty entry.
        session()->setAdditionalTrackers(first + u"\n\n   " + second + u"   \r"_qs);
        session()->setAddTrackersEnabled(true);

        Torrent *publicTorrent = addPaused({{u"pub.bin"_qs, 20000}});
        QVERIFY(publicTorrent);
        QCOMPARE(trackerURLs(publicTorrent), QStringList({first, second}));

        TorrentFixtures::TorrentOptions privateOptions;
        privateOptions.isPrivate = true;
        Torrent *privateTorrent = addPaused({{u"priv.bin"_qs, 20000}}, privateOptions);
        QVERIFY(privateTorrent);
        QVERIFY(privateTorrent->isPrivate());
        // The feature is still on here. The private flag alone keeps the extra trackers out, and
        // the torrent brings none of its own.
        QCOMPARE(trackerURLs(privateTorrent), QStringList());

        // The text with the two addresses is left in place, so this tests the switch and not an
        // empty list.
        session()->setAddTrackersEnabled(false);
        Torrent *withoutExtras = addPaused({{u"off.bin"_qs, 20000}});
        QVERIFY(withoutExtras);
        QCOMPARE(trackerURLs(withoutExtras), QStringList());

        // an empty text adds nothing even while the feature is on
        session()->setAdditionalTrackers(QString());
        session()->setAddTrackersEnabled(true);
        Torrent *emptyList = addPaused({{u"empty.bin"_qs, 20000}});
        QVERIFY(emptyList);
        QCOMPARE(trackerURLs(emptyList), QStringList());
        session()->setAddTrackersEnabled(false);
    }

    // The session's view of a torrent's trackers as they come and go.
    void trackerlessState()
    {
        Torrent *torrent = addPaused({{u"events.bin"_qs, 20000}});
        QVERIFY(torrent);
        QVERIFY(torrent->trackers().isEmpty());

        // Collects the value of each signal in order, so a repeated or missing change shows up as
        // a different list.
        QList<bool> trackerless;
        connect(session(), &Session::trackerlessStateChanged, this, [&trackerless](Torrent *, const bool value)
        {
            trackerless.append(value);
        });
        QSignalSpy addedSpy {session(), &Session::trackersAdded};
        QSignalSpy removedSpy {session(), &Session::trackersRemoved};
        QSignalSpy changedSpy {session(), &Session::trackersChanged};
        // Taken before the changes, so that the counts below leave out log lines from earlier
        // tests.
        const int logId = lastLogId();

        TrackerEntry first;
        first.url = u"http://127.0.0.1:1/first"_qs;
        TrackerEntry second;
        second.url = u"http://127.0.0.1:1/second"_qs;
        // Two separate calls give two trackersAdded signals but one trackerless change: the first
        // tracker ends the trackerless state, the second leaves it as it is.
        torrent->addTrackers({first});
        torrent->addTrackers({second});
        QCOMPARE(addedSpy.count(), 2);
        QCOMPARE(trackerless, QList<bool>({false}));
        QCOMPARE(countLogged(logId, Log::NORMAL, u"Added tracker to torrent. Torrent: \"%1\". Tracker: \"%2\""_qs
            .arg(torrent->name(), second.url)), 1);

        torrent->removeTrackers({first.url});
        // One tracker is left, so nothing is reported yet; removing the last one adds the true.
        QCOMPARE(trackerless, QList<bool>({false}));
        torrent->removeTrackers({second.url});
        QCOMPARE(trackerless, QList<bool>({false, true}));
        QCOMPARE(removedSpy.count(), 2);
        // One signal for each of the two adds and the two removals.
        QCOMPARE(changedSpy.count(), 4);
        QCOMPARE(countLogged(logId, Log::NORMAL, u"Removed tracker from torrent. Torrent: \"%1\". Tracker: \"%2\""_qs
            .arg(torrent->name(), first.url)), 1);
        // The lambda holds a reference to the local list, and the session lives on after this
        // test. Left connected, a later signal would write to a list that is gone.
        disconnect(session(), nullptr, this, nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSessionNewTorrents)
#include "tst_sessionnewtorrents.moc"
