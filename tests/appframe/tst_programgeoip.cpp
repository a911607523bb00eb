// The GeoIP manager in the real program: made once the session has been
// restored, it loads the profile's database or tries the download, which
// the test profile points at a closed port on 127.0.0.1.

#include <csignal>

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/geoipfixtures.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
}

class TestProgramGeoIP final : public QObject
{
    Q_OBJECT

private slots:
    void startUp_data()
    {
        // Each row's list gives the texts to match, their order, and by its size the number of log
        // lines startUp() waits for: one with a database, two without.
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<QStringList>("expected"); // the lines' beginnings

        QTest::newRow("database in the profile") << true << QStringList {
            u"(I) IP geolocation database loaded. Type: Fixture-Country. Build time: "_qs};
        QTest::newRow("no database") << false << QStringList {
            u"(W) Couldn't load IP geolocation database. Reason: No such file or directory"_qs,
            u"(W) Couldn't download IP geolocation database file. Reason: The remote server refused the connection"_qs};
    }

    void startUp()
    {
        QFETCH(bool, withDatabase);
        QFETCH(QStringList, expected);

        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        fixture.env().insert(u"TZ"_qs, u"UTC"_qs);
        if (withDatabase)
        {
            const QString folder = fixture.profileRoot() + u"/Fernwhistle/data/GeoDB"_qs;
            // The program has not run in this profile yet, so the test makes the folder itself and
            // has the database in place before the start.
            QVERIFY(QDir().mkpath(folder));
            QString error;
            // built now: current, so nothing is downloaded
            QVERIFY2(!GeoIPFixtures::write(folder + u"/dbip-country-lite.mmdb"_qs, QDateTime::currentSecsSinceEpoch()
                , {{u"127.0.0.0/8"_qs, u"DE"_qs}}, u"Fixture-Country"_qs, &error).isEmpty(), qPrintable(error));
        }

        QProcess proc;
        fixture.start(proc);
        QVERIFY(fixture.waitUntilWebUI(proc));
        // Reads the log anew on each call, which lets the retrying comparison below see lines as
        // they arrive. The filter is a case-sensitive substring match that fits both the loading
        // and the download messages.
        const auto geoIPLines = [&fixture]()
        {
            return logLines(readFile(fixture.logFile())).filter(u"IP geolocation"_qs);
        };
        // The web UI can be up before the refused download is reported, so the lines are awaited
        // by number before the program is stopped.
        QTRY_COMPARE_WITH_TIMEOUT(geoIPLines().size(), expected.size(), 20000);
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);

        const QStringList found = geoIPLines();
        // Counted again after the exit: a further line logged during shutdown would fail here, and
        // equal sizes keep expected.at(i) in range below.
        QCOMPARE(found.size(), expected.size());
        for (int i = 0; i < found.size(); ++i)
            QVERIFY2(found.at(i).startsWith(expected.at(i)), qPrintable(found.at(i)));
        // made before the web UI
        const QStringList lines = logLines(readFile(fixture.logFile()));
        // Gives the position of the first log line with this beginning, or -1 if there is none.
        const auto indexOf = [&lines](const QString &start)
        {
            for (int i = 0; i < lines.size(); ++i)
            {
                if (lines.at(i).startsWith(start))
                    return i;
            }
            return -1;
        };
        const int geoIPLine = indexOf(expected.first());
        // Rejects -1 for a missing line and also 0, as other lines come before this one in the
        // log.
        QVERIFY(geoIPLine > 0);
        // If the web UI line were missing, indexOf() would give -1 and the check would fail,
        // because geoIPLine is positive by now.
        QVERIFY(geoIPLine < indexOf(u"(N) Web UI: Now listening on IP"_qs));
    }
};

QTEST_GUILESS_MAIN(TestProgramGeoIP)
#include "tst_programgeoip.moc"
