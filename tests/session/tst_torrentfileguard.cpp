// The torrent file guard: which local torrent files an add deletes, by the
// mode of "Core/AutoDeleteAddedTorrentFile", alone and through the real
// program's command line.

#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"
#include "session/torrentfileguard.h"
#include "support/appframeprogram.h"
#include "support/mktorrentfixture.h"
#include "support/sessiontestservices.h"

// Lets the enumeration travel in a QVariant, which addColumn() and QFETCH need. It has to stand at
// global scope, before the first use in the class.
Q_DECLARE_METATYPE(TorrentFileGuard::AutoDeleteMode)

namespace
{
    // The build must define this macro as a string literal with the path of the program to run.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString KEY_MODE = u"Core/AutoDeleteAddedTorrentFile"_qs;

    // Leaves eight bytes that are not a complete torrent, so the rows using it show that the guard
    // decides without parsing the file. The file is closed on return, before a guard is made for
    // it.
    bool touch(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write("d4:infoe") > 0);
    }
}

// The guard is tested with a mode passed in, then with the mode read from the settings, then
// inside a separate program process. The services start once for the whole class, so a stored mode
// lasts from one test to the next, and each test that reads it sets or removes it first.
class TestTorrentFileGuard final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        SessionTestServices::start(m_home.path());
    }

    void cleanupTestCase()
    {
        // Runs before m_home is destroyed, so the folder is still there while the services stop.
        SessionTestServices::stop();
    }

    void deletesByMode_data()
    {
        QTest::addColumn<TorrentFileGuard::AutoDeleteMode>("mode");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("deleted");

        QTest::newRow("Never, added") << TorrentFileGuard::Never << true << u"a.torrent"_qs << false;
        QTest::newRow("Never, not added") << TorrentFileGuard::Never << false << u"a.torrent"_qs << false;
        QTest::newRow("IfAdded, added") << TorrentFileGuard::IfAdded << true << u"a.torrent"_qs << true;
        QTest::newRow("IfAdded, not added") << TorrentFileGuard::IfAdded << false << u"a.torrent"_qs << false;
        QTest::newRow("Always, added") << TorrentFileGuard::Always << true << u"a.torrent"_qs << true;
        QTest::newRow("Always, not added") << TorrentFileGuard::Always << false << u"a.torrent"_qs << true;
        // The file extension is compared without regard to case.
        QTest::newRow("Always, not added, upper case") << TorrentFileGuard::Always << false << u"A.TORRENT"_qs << true;
        // a path that is no torrent file (one a web API client might name)
        // is never deleted unread
        QTest::newRow("Always, not added, other file") << TorrentFileGuard::Always << false << u"notes.txt"_qs << false;
        // The extension matters only for a file that was not added: once added, notes.txt is
        // deleted in this mode, while the row before keeps it.
        QTest::newRow("Always, added, other name") << TorrentFileGuard::Always << true << u"notes.txt"_qs << true;
        // A value outside the enumeration deletes nothing, even after a successful add.
        QTest::newRow("not an enumerator") << static_cast<TorrentFileGuard::AutoDeleteMode>(7) << true << u"a.torrent"_qs << false;
    }

    void deletesByMode()
    {
        QFETCH(TorrentFileGuard::AutoDeleteMode, mode);
        QFETCH(bool, added);
        QFETCH(QString, fileName);
        QFETCH(bool, deleted);

        const QTemporaryDir dir;
        const QString filePath = dir.path() + u'/' + fileName;
        QVERIFY(touch(filePath));
        {
            // The guard does its work in its destructor, so the inner block must end before the
            // file is looked for. Without setAddedToSession() the guard treats the add as failed.
            TorrentFileGuard guard {Path(filePath), mode};
            if (added)
                guard.setAddedToSession();
        }
        QCOMPARE(!QFile::exists(filePath), deleted);
    }

    void modeFromSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<TorrentFileGuard::AutoDeleteMode>("mode");

        // An invalid QVariant stands for a key that is not stored at all; the test then skips
        // setValue().
        QTest::newRow("absent") << QVariant() << TorrentFileGuard::Never;
        QTest::newRow("Never") << QVariant(u"Never"_qs) << TorrentFileGuard::Never;
        QTest::newRow("IfAdded") << QVariant(u"IfAdded"_qs) << TorrentFileGuard::IfAdded;
        QTest::newRow("Always") << QVariant(u"Always"_qs) << TorrentFileGuard::Always;
        QTest::newRow("lower case") << QVariant(u"ifadded"_qs) << TorrentFileGuard::Never;
        QTest::newRow("number") << QVariant(2) << TorrentFileGuard::Never;
        // Neither a number nor its text is taken as an enumerator value: the setting is read by
        // exact name, and whatever does not match gives Never.
        QTest::newRow("number text") << QVariant(u"1"_qs) << TorrentFileGuard::Never;
        QTest::newRow("scoped name") << QVariant(u"TorrentFileGuard::Always"_qs) << TorrentFileGuard::Never;
        QTest::newRow("padded") << QVariant(u" Always"_qs) << TorrentFileGuard::Never;
    }

    void modeFromSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(TorrentFileGuard::AutoDeleteMode, mode);

        // The storage is shared by all rows, so the value of the previous row has to go first, or
        // the "absent" row would read it.
        SettingsStorage::instance()->remove(KEY_MODE);
        if (stored.isValid())
            SettingsStorage::instance()->setValue(KEY_MODE, stored);
        QCOMPARE(TorrentFileGuard::autoDeleteMode(), mode);
    }

    // The other direction of modeFromSetting(): modes are written by name, so reordering the
    // enumerators would not change the meaning of a stored setting.
    void storedByName()
    {
        TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::IfAdded);
        QCOMPARE(SettingsStorage::instance()->value(KEY_MODE), QVariant(u"IfAdded"_qs));
        TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Always);
        QCOMPARE(SettingsStorage::instance()->value(KEY_MODE), QVariant(u"Always"_qs));
        // 9 is no enumerator and has no name to store, so reading the mode back gives Never, which
        // deletes nothing.
        TorrentFileGuard::setAutoDeleteMode(static_cast<TorrentFileGuard::AutoDeleteMode>(9));
        QCOMPARE(SettingsStorage::instance()->value(KEY_MODE), QVariant(u""_qs));
        QCOMPARE(TorrentFileGuard::autoDeleteMode(), TorrentFileGuard::Never);
    }

    // the mode is read when the guard is made, not when it is done
    void guardKeepsItsMode()
    {
        const QTemporaryDir dir;
        const QString kept = dir.path() + u"/kept.torrent"_qs;
        const QString removed = dir.path() + u"/removed.torrent"_qs;
        QVERIFY(touch(kept));
        QVERIFY(touch(removed));

        TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Never);
        {
            // With one argument the guard takes its mode from the setting. It is made under Never,
            // so the change to Always before its end has no effect and the file stays.
            TorrentFileGuard guard {Path(kept)};
            TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Always);
            guard.setAddedToSession();
        }
        {
            // The reverse case: made under Always, the guard still deletes although the setting is
            // Never by the time it ends.
            TorrentFileGuard guard {Path(removed)};
            TorrentFileGuard::setAutoDeleteMode(TorrentFileGuard::Never);
            guard.setAddedToSession();
        }
        QVERIFY(QFile::exists(kept));
        QVERIFY(!QFile::exists(removed));
    }

    void programCommandLine_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("validDeleted");
        QTest::addColumn<bool>("invalidDeleted");

        QTest::newRow("Never") << u"Never"_qs << false << false;
        QTest::newRow("IfAdded") << u"IfAdded"_qs << true << false;
        QTest::newRow("Always") << u"Always"_qs << true << true;
        // A name in the wrong case acts as Never in the program too, so even the added torrent
        // file stays.
        QTest::newRow("ifadded") << u"ifadded"_qs << false << false;
    }

    void programCommandLine()
    {
        QFETCH(QString, mode);
        QFETCH(bool, validDeleted);
        QFETCH(bool, invalidDeleted);

        AppFrameTest::ProfileFixture fixture {PROGRAM};
        // The mode has to be in the profile before the program starts; this process does not share
        // its settings storage with it.
        QVERIFY(fixture.putLoopbackSettings({{KEY_MODE, mode}}));
        const QString valid = fixture.root() + u"/valid.torrent"_qs;
        const QByteArray torrent = MktorrentFixture::make(fixture.root() + u"/content/item.bin"_qs, 40000, 3);
        QVERIFY(!torrent.isEmpty());
        QVERIFY(AppFrameTest::writeFile(valid, torrent));
        const QString invalid = fixture.root() + u"/invalid.torrent"_qs;
        // Serves as the add that fails: only Always deletes this file.
        QVERIFY(AppFrameTest::writeFile(invalid, "not bencoded at all"));

        QProcess proc;
        fixture.start(proc, {u"--add-paused=true"_qs, valid, invalid});
        QVERIFY(fixture.waitUntilWebUI(proc));
        // Reads the log file again on each call, so it can be polled while the program writes. It
        // wants exactly one matching line, so a message logged twice fails as well as a missing
        // one.
        const auto logged = [&fixture](const QString &line)
        {
            return AppFrameTest::logLines(AppFrameTest::readFile(fixture.logFile())).filter(line).size() == 1;
        };
        // Both outcomes must be in the log before the program is stopped, or a file might still be
        // there only because its add had not been handled yet.
        QTRY_VERIFY_WITH_TIMEOUT(logged(u"(N) Added new torrent. Torrent: \"item.bin\""_qs), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(logged(u"(W) Failed to load torrent. Source: \"%1\""_qs.arg(invalid)), 20000);
        // The files are checked only after the process has ended, when no guard in it can still be
        // pending. Exit code 0 shows that it shut down normally on the signal.
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);

        QCOMPARE(!QFile::exists(valid), validDeleted);
        QCOMPARE(!QFile::exists(invalid), invalidDeleted);
    }

private:
    // A member, so it lasts from before initTestCase() until after cleanupTestCase().
    QTemporaryDir m_home;
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestTorrentFileGuard)
#include "tst_torrentfileguard.moc"
