// The weekly schedule of the alternative speed limits: its decisions on a
// clock the test sets, and its effect on a real engine.

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/preferences.h"
#include "foundation/settingsstorage.h"
#include "session/bandwidthscheduler.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;

namespace
{
    // 14 December 2026 is a Monday.
    QDateTime at(const int dayOfWeek, const QString &time)
    {
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, as in Qt: 6 gives 19 December, a
        // Saturday.
        return {QDate(2026, 12, 13 + dayOfWeek), QTime::fromString(time, u"HH:mm:ss.zzz"_qs)};
    }

    // Writes to the shared Preferences, so a schedule outlives the test that set it and each test
    // has to set its own first. The times need their milliseconds: a string that doesn't match the
    // format gives an invalid QTime.
    void setSchedule(const QString &start, const QString &end, const Scheduler::Days days)
    {
        auto *pref = Preferences::instance();
        pref->setSchedulerStartTime(QTime::fromString(start, u"HH:mm:ss.zzz"_qs));
        pref->setSchedulerEndTime(QTime::fromString(end, u"HH:mm:ss.zzz"_qs));
        pref->setSchedulerDays(days);
    }

    // Asks libtorrent itself, so a limit that was stored but not passed on to the engine shows up.
    // Needs a running session, and the cast is unchecked.
    int engineSetting(const int name)
    {
        return static_cast<SessionImpl *>(Session::instance())->nativeSession()->get_settings().get_int(name);
    }
}

// The first two tests drive a scheduler of their own with a made-up clock and no session. The last
// one starts a real session, where the clock can't be set, and follows the limits down to the
// engine.
class TestBandwidthScheduler final : public QObject
{
    Q_OBJECT

private:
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

    // Qt runs decision() once for each row. The rows cover a window within one day, one that
    // crosses midnight and one whose start and end are equal.
    void decision_data()
    {
        using Scheduler::Days;
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<Days>("days");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("alternative");

        const QString eight = u"08:00:00.000"_qs;
        const QString twenty = u"20:00:00.000"_qs;
        // Both ends belong to the window: 20:00:00.000 is still inside, 20:00:00.001 is not.
        QTest::newRow("day: at its start") << eight << twenty << Days::EveryDay << at(3, u"08:00:00.000"_qs) << true;
        QTest::newRow("day: just before") << eight << twenty << Days::EveryDay << at(3, u"07:59:59.999"_qs) << false;
        QTest::newRow("day: at its end") << eight << twenty << Days::EveryDay << at(3, u"20:00:00.000"_qs) << true;
        QTest::newRow("day: just after") << eight << twenty << Days::EveryDay << at(3, u"20:00:00.001"_qs) << false;
        QTest::newRow("day: Saturday on Saturday") << eight << twenty << Days::Saturday << at(6, u"12:00:00.000"_qs) << true;
        QTest::newRow("day: Saturday on Sunday") << eight << twenty << Days::Saturday << at(7, u"12:00:00.000"_qs) << false;
        QTest::newRow("day: weekend on Sunday") << eight << twenty << Days::Weekend << at(7, u"12:00:00.000"_qs) << true;
        QTest::newRow("day: weekend on Friday") << eight << twenty << Days::Weekend << at(5, u"12:00:00.000"_qs) << false;

        const QString ten = u"22:00:00.000"_qs;
        const QString six = u"06:00:00.000"_qs;
        // An end earlier than the start means the window crosses midnight. On any one date it then
        // has two parts, from 22:00 on and up to 06:00, with noon outside both.
        QTest::newRow("night: late, every day") << ten << six << Days::EveryDay << at(2, u"23:00:00.000"_qs) << true;
        QTest::newRow("night: early, every day") << ten << six << Days::EveryDay << at(2, u"05:00:00.000"_qs) << true;
        QTest::newRow("night: noon, every day") << ten << six << Days::EveryDay << at(2, u"12:00:00.000"_qs) << false;
        QTest::newRow("night: at its start") << ten << six << Days::EveryDay << at(2, u"22:00:00.000"_qs) << true;
        QTest::newRow("night: just before its start") << ten << six << Days::EveryDay << at(2, u"21:59:59.999"_qs) << false;
        QTest::newRow("night: at its end") << ten << six << Days::EveryDay << at(2, u"06:00:00.000"_qs) << true;
        QTest::newRow("night: just after its end") << ten << six << Days::EveryDay << at(2, u"06:00:00.001"_qs) << false;
        // the early hours belong to the night that started the day before
        QTest::newRow("weekday night: Friday 23:00") << ten << six << Days::Weekday << at(5, u"23:00:00.000"_qs) << true;
        // Saturday isn't a weekday, but 05:00 is the tail of Friday's night, so the window holds.
        // By 23:00 a night of Saturday's own would have begun, and that one is not scheduled.
        QTest::newRow("weekday night: Saturday 05:00") << ten << six << Days::Weekday << at(6, u"05:00:00.000"_qs) << true;
        QTest::newRow("weekday night: Saturday 12:00") << ten << six << Days::Weekday << at(6, u"12:00:00.000"_qs) << false;
        QTest::newRow("weekday night: Saturday 23:00") << ten << six << Days::Weekday << at(6, u"23:00:00.000"_qs) << false;
        // The day before Monday is Sunday, so looking back from day 1 has to wrap round to day 7.
        // The Sunday rows below check the same step from the other side.
        QTest::newRow("weekday night: Monday 05:00") << ten << six << Days::Weekday << at(1, u"05:00:00.000"_qs) << false;
        QTest::newRow("weekday night: Sunday 23:00") << ten << six << Days::Weekday << at(7, u"23:00:00.000"_qs) << false;
        QTest::newRow("Sunday night: Monday 05:00") << ten << six << Days::Sunday << at(1, u"05:00:00.000"_qs) << true;
        QTest::newRow("Sunday night: Sunday 05:00") << ten << six << Days::Sunday << at(7, u"05:00:00.000"_qs) << false;

        const QString noon = u"12:00:00.000"_qs;
        // Equal start and end make a window of a single millisecond, neither an empty one nor a
        // whole day.
        QTest::newRow("one millisecond: on it") << noon << noon << Days::Monday << at(1, u"12:00:00.000"_qs) << true;
        QTest::newRow("one millisecond: after it") << noon << noon << Days::Monday << at(1, u"12:00:00.001"_qs) << false;
        QTest::newRow("one millisecond: other day") << noon << noon << Days::Monday << at(2, u"12:00:00.000"_qs) << false;
    }

    void decision()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(Scheduler::Days, days);
        QFETCH(QDateTime, now);
        QFETCH(bool, alternative);

        setSchedule(start, end, days);
        // The scheduler is never started here: inScheduledWindow() works out its answer from the
        // preferences and the clock passed in.
        const BandwidthScheduler scheduler {nullptr, [now]() { return now; }};
        QCOMPARE(scheduler.inScheduledWindow(), alternative);
    }

    // start always announces; the periodic check only announces changes,
    // and reads the schedule afresh each time
    void announcesChanges()
    {
        setSchedule(u"08:00:00.000"_qs, u"20:00:00.000"_qs, Scheduler::Days::EveryDay);
        QDateTime now = at(1, u"12:00:00.000"_qs);
        // The clock is captured by reference, so assigning to now moves the scheduler's time.
        BandwidthScheduler scheduler {nullptr, [&now]() { return now; }};
        QSignalSpy spy {&scheduler, &BandwidthScheduler::bandwidthLimitRequested};
        // Stands in for the periodic timer. The slot is found by name, so renaming it breaks this
        // only at run time; the direct call means that any signal is already in the spy when
        // check() returns.
        const auto check = [&scheduler]() { QMetaObject::invokeMethod(&scheduler, "onTimeout", Qt::DirectConnection); };

        scheduler.start();
        QCOMPARE(spy.count(), 1);
        // takeFirst() also empties the spy, so every count below covers only the steps since the
        // last one.
        QCOMPARE(spy.takeFirst().at(0).toBool(), true);
        check();
        QCOMPARE(spy.count(), 0);

        // One millisecond past the end flips the state to false. The second check finds nothing
        // new, hence one signal for two checks.
        now = at(1, u"20:00:00.001"_qs);
        check();
        check();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toBool(), false);

        // The clock stays at 20:00:00.001 and the window moves over it, so only a fresh read of
        // the preferences can turn the state back to true.
        setSchedule(u"20:00:00.000"_qs, u"21:00:00.000"_qs, Scheduler::Days::EveryDay);
        check();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toBool(), true);

        scheduler.start();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toBool(), true);
    }

    // A window of the whole day is in force whenever the test runs.
    void sessionAppliesTheSchedule()
    {
        QTemporaryDir downloads;
        SessionLoopback::applySettings(downloads.path());
        auto *store = SettingsStorage::instance();
        // Both switches are stored as off before the session starts, so the alternative limits
        // can't be in force until the scheduler turns them on.
        store->setValue(u"BitTorrent/Session/BandwidthSchedulerEnabled"_qs, false);
        store->setValue(u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"_qs, false);
        setSchedule(u"00:00:00.000"_qs, u"23:59:59.999"_qs, Scheduler::Days::EveryDay);
        QVERIFY(SessionLoopback::startSession());
        Session *session = Session::instance();
        // For libtorrent 0 means unlimited. The two alternative limits differ, 307200 and 71680
        // bytes per second, so a mix-up of download and upload would be noticed.
        session->setGlobalDownloadSpeedLimit(0);
        session->setAlternativeGlobalDownloadSpeedLimit(300 * 1024);
        session->setAlternativeGlobalUploadSpeedLimit(70 * 1024);
        QTRY_COMPARE(engineSetting(lt::settings_pack::download_rate_limit), 0);

        QSignalSpy modeSpy {session, &Session::speedLimitModeChanged};
        session->setBandwidthSchedulerEnabled(true);
        // Checked without waiting: enabling the scheduler has to switch the mode and reach the
        // engine before the call returns.
        QCOMPARE(modeSpy.count(), 1);
        QCOMPARE(modeSpy.at(0).at(0).toBool(), true);
        QVERIFY(session->isAlternativeGlobalSpeedLimitEnabled());
        QCOMPARE(engineSetting(lt::settings_pack::download_rate_limit), 300 * 1024);
        QCOMPARE(engineSetting(lt::settings_pack::upload_rate_limit), 70 * 1024);
        QCOMPARE(session->findChildren<BandwidthScheduler *>().size(), 1);

        // off: the scheduler goes, the limits stay as they are
        session->setBandwidthSchedulerEnabled(false);
        // Polled, so that a scheduler deleted through the event loop counts as gone too.
        QTRY_COMPARE(session->findChildren<BandwidthScheduler *>().size(), 0);
        QVERIFY(session->isAlternativeGlobalSpeedLimitEnabled());

        // by hand, then a new session with the scheduler on from the start
        session->setAlternativeGlobalSpeedLimitEnabled(false);
        QCOMPARE(engineSetting(lt::settings_pack::download_rate_limit), 0);
        session->setBandwidthSchedulerEnabled(true);
        Session::destroyInstance();

        // The test doesn't set the limits again, so the 300 * 1024 expected below has to come from
        // what the first session left behind.
        QVERIFY(SessionLoopback::startSession());
        QVERIFY(Session::instance()->isAlternativeGlobalSpeedLimitEnabled());
        QTRY_COMPARE(engineSetting(lt::settings_pack::download_rate_limit), 300 * 1024);
        // The session has to go before downloads, whose destructor removes the directory, and
        // before cleanupTestCase() stops the services.
        Session::destroyInstance();
    }
};

QTEST_GUILESS_MAIN(TestBandwidthScheduler)
#include "tst_bandwidthscheduler.moc"
