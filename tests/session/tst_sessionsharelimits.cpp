// Share limits: the thresholds of the check, and its actions on a real
// finished torrent.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/logprobe.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;
using ShareLimit = SessionImpl::ShareLimit;

// Tests the share limits in three steps: the bare threshold rule through a static function, the
// actions on a torrent that has finished, and the timer that drives the check. The action tests
// call processShareLimits() themselves and do not wait for the timer, then compare the log lines
// and the torrent's state. Each test starts a new session in a new folder, while the content and
// its torrent file are made once and reused.
Q_DECLARE_METATYPE(ShareLimit)

namespace
{
    // Both texts are the start of a full log line; the action taken and the torrent's name follow.
    const QString RATIO_REACHED = u"Torrent reached the share ratio limit."_qs;
    const QString TIME_REACHED = u"Torrent reached the seeding time limit."_qs;

    // Keeps the lines that begin with one of the two reasons. Other messages of the session, such
    // as the separate "Removed torrent." line, are left out, so the result can be compared as a
    // whole.
    QStringList shareLimitLinesAfter(const int logStart)
    {
        QStringList lines;
        for (const QString &text : SessionLoopback::messagesAfter(logStart))
        {
            if (text.startsWith(RATIO_REACHED) || text.startsWith(TIME_REACHED))
                lines.append(text);
        }
        return lines;
    }

    // The share-limit timer: the session's only 10-second timer.
    QTimer *shareLimitTimer()
    {
        for (QTimer *timer : SessionLoopback::session()->findChildren<QTimer *>())
        {
            // The timer is recognised by its interval in milliseconds. A changed interval makes
            // this return null, and another timer of 10 seconds under the session could be taken
            // for it.
            if (timer->interval() == 10000)
                return timer;
        }
        return nullptr;
    }
}

class TestSessionShareLimits final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    // Kept in memory so that a test can write the file into its save path and later compare what
    // is left on disk.
    QByteArray m_content;
    QByteArray m_torrentData;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());

        // Deleted at the end of this method; the tests work from the two byte arrays.
        QTemporaryDir content;
        m_content = TorrentFixtures::contentBytes(60000, 60);
        QVERIFY(SessionLoopback::writeFile(content.path() + u"/shared.bin"_qs, m_content));
        m_torrentData = TorrentFixtures::createTorrent(content.path() + u"/shared.bin"_qs);
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        // Settings come before the start, and they leave both global limits off, as
        // globalLimitsAndTheTimer() checks.
        SessionLoopback::applySettings(m_work->path());
        QVERIFY(SessionLoopback::startSession());
    }

    void cleanup()
    {
        // The session goes first, as it still uses files below m_work.
        Session::destroyInstance();
        SessionLoopback::forgetTorrents();
        m_work.reset();
    }

    void thresholds_data()
    {
        // For a torrent's own limit, -2 means the global value applies, -1 means no limit, and 0
        // or more is the limit itself. For a global value, -1 means none. The literals need their
        // exact types, such as 0LL for qlonglong, because QTest checks each value against its
        // column.
        QTest::addColumn<qreal>("ratioLimit");
        QTest::addColumn<qreal>("globalRatio");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("seedingLimit");
        QTest::addColumn<int>("globalMinutes");
        QTest::addColumn<qlonglong>("seedingSeconds");
        QTest::addColumn<ShareLimit>("reached");

        QTest::newRow("global ratio met exactly") << -2. << 1. << 1. << -1 << -1 << 0LL << ShareLimit::Ratio;
        QTest::newRow("ratio limit 0") << 0. << -1. << 0. << -1 << -1 << 0LL << ShareLimit::Ratio;
        QTest::newRow("below the ratio") << 2. << -1. << 1.99 << -1 << -1 << 0LL << ShareLimit::None;
        // 9999 is the highest ratio that still counts. In the next row 9999.5 is far over the
        // limit of 5 and yet reaches nothing.
        QTest::newRow("ratio 9999 counts") << 5. << -1. << 9999. << -1 << -1 << 0LL << ShareLimit::Ratio;
        QTest::newRow("ratio above 9999 never") << 5. << -1. << 9999.5 << -1 << -1 << 0LL << ShareLimit::None;
        // The torrent's own -1 wins over the global value, even though a global limit of 0 would
        // be met by any ratio in range.
        QTest::newRow("no ratio limit over the global one") << -1. << 0. << 3. << -1 << -1 << 0LL << ShareLimit::None;
        QTest::newRow("global ratio none") << -2. << -1. << 3. << -1 << -1 << 0LL << ShareLimit::None;
        QTest::newRow("seeding limit 0") << -1. << -1. << 0. << 0 << -1 << 0LL << ShareLimit::SeedingTime;
        // The ratio 1 is below 2, so the time decides: 600 seconds are 10 minutes, which meets the
        // limit of 10.
        QTest::newRow("below the ratio, seeding time met") << 2. << -1. << 1. << 10 << -1 << 600LL << ShareLimit::SeedingTime;
        // 599 seconds count as 9 full minutes, one short of the limit.
        QTest::newRow("minutes rounded down") << -1. << -1. << 0. << 10 << -1 << 599LL << ShareLimit::None;
        QTest::newRow("global minutes") << -1. << -1. << 0. << -2 << 5 << 300LL << ShareLimit::SeedingTime;
        QTest::newRow("global minutes none") << -1. << -1. << 0. << -2 << -1 << 300000LL << ShareLimit::None;
        // 525600 minutes are 365 days, the longest seeding time that counts. One minute more, in
        // the next row, reaches nothing despite a limit of 100 minutes.
        QTest::newRow("a year counts") << -1. << -1. << 0. << 100 << -1 << (525600LL * 60) << ShareLimit::SeedingTime;
        QTest::newRow("a year and a minute never") << -1. << -1. << 0. << 100 << -1 << (525601LL * 60) << ShareLimit::None;
        // 6000 seconds also meet the time limit of 0, but the ratio is reported first.
        QTest::newRow("both met: the ratio") << 1. << -1. << 1. << 0 << -1 << 6000LL << ShareLimit::Ratio;
    }

    void thresholds()
    {
        QFETCH(qreal, ratioLimit);
        QFETCH(qreal, globalRatio);
        QFETCH(qreal, ratio);
        QFETCH(int, seedingLimit);
        QFETCH(int, globalMinutes);
        QFETCH(qlonglong, seedingSeconds);
        QFETCH(ShareLimit, reached);

        QCOMPARE(SessionImpl::reachedShareLimit(ratioLimit, globalRatio, ratio, seedingLimit, globalMinutes, seedingSeconds), reached);
    }

    void actions_data()
    {
        // The values are those of setMaxRatioAction(): 0 pauses, 1 removes, 2 turns on super
        // seeding, 3 removes with the content. A limit of 0 is met at once, so no upload and no
        // waiting is needed.
        QTest::addColumn<int>("action");
        QTest::addColumn<qreal>("ratioLimit");
        QTest::addColumn<int>("seedingLimit");
        QTest::addColumn<QString>("line");

        const QString name = u"Torrent: \"shared.bin\"."_qs;
        QTest::newRow("pause by ratio") << 0 << 0. << -2 << u"%1 Torrent paused. %2"_qs.arg(RATIO_REACHED, name);
        QTest::newRow("pause by seeding time") << 0 << -1. << 0 << u"%1 Torrent paused. %2"_qs.arg(TIME_REACHED, name);
        QTest::newRow("remove") << 1 << 0. << -2 << u"%1 Removed torrent. %2"_qs.arg(RATIO_REACHED, name);
        QTest::newRow("super seeding") << 2 << 0. << -2 << u"%1 Super seeding enabled. %2"_qs.arg(RATIO_REACHED, name);
        QTest::newRow("remove with content") << 3 << 0. << -2
                << u"%1 Removed torrent and deleted its content. %2"_qs.arg(RATIO_REACHED, name);
        // An unknown value must do nothing. The empty line stands for no log line at all.
        QTest::newRow("unknown action") << 7 << 0. << -2 << QString();
    }

    void actions()
    {
        QFETCH(int, action);
        QFETCH(qreal, ratioLimit);
        QFETCH(int, seedingLimit);
        QFETCH(QString, line);

        SessionLoopback::session()->setMaxRatioAction(action);
        const QString savePath = m_work->path() + u"/seed"_qs;
        // With the whole file in the save path, the torrent finishes by itself and needs no peer.
        QVERIFY(SessionLoopback::writeFile(savePath + u"/shared.bin"_qs, m_content));
        AddTorrentParams params;
        params.useAutoTMM = false;
        params.savePath = Path(savePath);
        params.ratioLimit = ratioLimit;
        params.seedingTimeLimit = seedingLimit;
        TorrentImpl *torrent = SessionLoopback::addTorrent(m_torrentData, params);
        QVERIFY(torrent);
        const TorrentID id = torrent->id();
        QTRY_VERIFY_WITH_TIMEOUT(torrent->isFinished(), 20000);
        // No global limit is set here, so the torrent's own limit must be enough to start the
        // timer.
        QVERIFY(shareLimitTimer() && shareLimitTimer()->isActive());

        // Marks the log just before the check, so the comparison covers this one pass.
        const int logStart = LogProbe::lastId();
        SessionLoopback::session()->processShareLimits();
        QCOMPARE(shareLimitLinesAfter(logStart), (line.isEmpty() ? QStringList() : QStringList {line}));

        switch (action)
        {
        case 0:
            QVERIFY(torrent->isPaused());
            break;
        // The torrent pointer must not be used in the two cases that remove it; they look it up by
        // the saved ID.
        case 1:
            QVERIFY(!SessionLoopback::session()->findTorrent(id));
            // The engine's part of the removal is logged later than the share-limit line, so it is
            // polled. The content must still be there afterwards.
            QTRY_VERIFY_WITH_TIMEOUT(SessionLoopback::messagesAfter(logStart).contains(u"Removed torrent. Torrent: \"shared.bin\""_qs), 10000);
            QCOMPARE(SessionLoopback::readFile(savePath + u"/shared.bin"_qs), m_content);
            break;
        case 2:
            // the flag shows at the torrent's next status update
            QTRY_VERIFY_WITH_TIMEOUT(torrent->superSeeding(), 10000);
            QVERIFY(!torrent->isPaused());
            break;
        case 3:
            QVERIFY(!SessionLoopback::session()->findTorrent(id));
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(savePath + u"/shared.bin"_qs), 10000);
            break;
        // The limit is met here too, yet the torrent keeps seeding as before.
        default:
            QVERIFY(!torrent->isPaused());
            QVERIFY(!torrent->superSeeding());
            break;
        }

        // what was changed is not acted on again
        const int laterStart = LogProbe::lastId();
        // Two more passes over a paused, removed or super-seeding torrent must log nothing, or the
        // timer would repeat the message every 10 seconds.
        SessionLoopback::session()->processShareLimits();
        SessionLoopback::session()->processShareLimits();
        QVERIFY(shareLimitLinesAfter(laterStart).isEmpty());
    }

    void forcedTorrentUntouched()
    {
        const QString savePath = m_work->path() + u"/seed"_qs;
        QVERIFY(SessionLoopback::writeFile(savePath + u"/shared.bin"_qs, m_content));
        AddTorrentParams params;
        params.useAutoTMM = false;
        params.savePath = Path(savePath);
        // The same limit pauses the torrent in "pause by ratio", so the forced state is what
        // protects it here.
        params.ratioLimit = 0;
        params.addForced = true;
        TorrentImpl *torrent = SessionLoopback::addTorrent(m_torrentData, params);
        QVERIFY(torrent);
        QTRY_VERIFY_WITH_TIMEOUT(torrent->isFinished(), 20000);
        QVERIFY(torrent->isForced());

        const int logStart = LogProbe::lastId();
        SessionLoopback::session()->processShareLimits();
        QVERIFY(shareLimitLinesAfter(logStart).isEmpty());
        QVERIFY(!torrent->isPaused());
    }

    void globalLimitsAndTheTimer()
    {
        SessionImpl *session = SessionLoopback::session();
        QVERIFY(shareLimitTimer());
        // The session starts without limits or torrents, so the timer has nothing to check.
        QVERIFY(!shareLimitTimer()->isActive());

        session->setGlobalMaxRatio(1.5);
        QVERIFY(shareLimitTimer()->isActive());
        // A negative value is brought to -1, both in the session and in the stored setting, and
        // turning off the last limit stops the timer.
        session->setGlobalMaxRatio(-5);
        QCOMPARE(session->globalMaxRatio(), -1.);
        QCOMPARE(SettingsStorage::instance()->value(u"BitTorrent/Session/GlobalMaxRatio"_qs).toDouble(), -1.);
        QVERIFY(!shareLimitTimer()->isActive());

        // The ratio limit is off by now, so the timer depends on the minutes alone: 30 starts it,
        // and -7 becomes -1 and stops it.
        session->setGlobalMaxSeedingMinutes(30);
        QVERIFY(shareLimitTimer()->isActive());
        session->setGlobalMaxSeedingMinutes(-7);
        QCOMPARE(session->globalMaxSeedingMinutes(), -1);
        QVERIFY(!shareLimitTimer()->isActive());
    }
};

QTEST_GUILESS_MAIN(TestSessionShareLimits)
#include "tst_sessionsharelimits.moc"
