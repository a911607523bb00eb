/*
 * Checks how an Application applies and stores its file log and memory limit settings, by
 * comparing its getters with the raw keys in SettingsStorage, the log file on disk and the
 * process's resource limit. main builds one Application, and all the test slots share it together
 * with its settings store. Qt Test runs the slots in the order they are declared, so the check of
 * the defaults has to come first. Later slots that change log settings put them back at their end,
 * because the slots after them go on using the same running logger.
 */
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "appframe/application.h"

namespace
{
    // A file that can't be opened gives an empty array, the same as an empty file, so a check that
    // some text is absent also passes when there is no log file.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }

    // The struct starts zeroed, so a failed getrlimit reads as 0 and not as a stray value.
    rlim_t currentRssLimit()
    {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_RSS, &limit);
        return limit.rlim_cur;
    }

    // The current limits are read first so that the hard limit goes back unchanged; only the soft
    // limit is replaced.
    void setRssLimit(const rlim_t value)
    {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_RSS, &limit);
        limit.rlim_cur = value;
        ::setrlimit(RLIMIT_RSS, &limit);
    }
}

// Runs inside an Application built on a fresh temporary profile.
class TestApplicationSettings final : public QObject
{
    Q_OBJECT

public:
    TestApplicationSettings(Application *app, const QString &profileRoot)
        : m_app {app}
        , m_profileRoot {profileRoot}
    {
    }

private slots:
    // Must stay the first slot: the slots below write to the same store, and these values are the
    // ones that apply while nothing has been set.
    void freshProfileDefaults()
    {
        QVERIFY(!m_app->anotherInstanceRunning());
        QCOMPARE(m_app->isFileLogEnabled(), true);
        QCOMPARE(m_app->isFileLogBackupEnabled(), true);
        QCOMPARE(m_app->isFileLogPurgeEnabled(), true);
        QCOMPARE(m_app->fileLogMaxBytes(), 66560);
        QCOMPARE(m_app->fileLogMaxAge(), 1);
        QCOMPARE(m_app->fileLogAgeUnit(), 1);
        QCOMPARE(m_app->fileLogFolder(), (profileFolderPath(ProfileFolder::Data) / Path(u"logs"_qs)));
        QCOMPARE(m_app->fileLogFolder().data(), QString(m_profileRoot + u"/Fernwhistle/data/logs"));
        QCOMPARE(m_app->memoryWorkingSetLimit(), 512);
    }

    // Sizes and ages beyond a bound move to that bound, so 100 becomes 1024 and 400 becomes 365.
    // Text that is no number gives the default 66560 instead of the lower bound, and a unit
    // outside 0 to 2 gives the default 1 instead of the nearest unit.
    void storedValuesAreKeptInRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");

        const QString size = u"Application/FileLogger/MaxSizeBytes"_qs;
        const QString age = u"Application/FileLogger/Age"_qs;
        const QString unit = u"Application/FileLogger/AgeType"_qs;
        QTest::newRow("size too small") << size << QVariant(100) << 1024;
        QTest::newRow("size too large") << size << QVariant(2000000000) << 1048576000;
        QTest::newRow("size as text") << size << QVariant(u"4096"_qs) << 4096;
        QTest::newRow("size unreadable") << size << QVariant(u"lots"_qs) << 66560;
        QTest::newRow("age zero") << age << QVariant(0) << 1;
        QTest::newRow("age too large") << age << QVariant(400) << 365;
        QTest::newRow("unit days") << unit << QVariant(0) << 0;
        QTest::newRow("unit years") << unit << QVariant(2) << 2;
        QTest::newRow("unit unknown") << unit << QVariant(3) << 1;
        QTest::newRow("unit negative") << unit << QVariant(-1) << 1;
    }

    void storedValuesAreKeptInRange()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, expected);

        // Writing straight to the store goes round the setters, so the correction seen here has to
        // come from the getter.
        store()->setValue(key, stored);
        int value = -100;
        // The order of these suffix tests doesn't matter: a key ending in "AgeType" does not end
        // in "Age", so it reaches the last branch.
        if (key.endsWith(u"MaxSizeBytes"))
            value = m_app->fileLogMaxBytes();
        else if (key.endsWith(u"Age"))
            value = m_app->fileLogMaxAge();
        else
            value = m_app->fileLogAgeUnit();
        // The key goes before the comparison because a failed QCOMPARE returns at once and would
        // leave the bad value to the next rows.
        store()->remove(key);
        QCOMPARE(value, expected);
    }

    // Reads the store and not the getter after each out-of-range call, which shows that the setter
    // corrects the value before it is saved.
    void settersStoreValuesInRange()
    {
        m_app->setFileLogMaxBytes(2000000000);
        QCOMPARE(store()->value(u"Application/FileLogger/MaxSizeBytes"_qs).toInt(), 1048576000);
        m_app->setFileLogMaxBytes(10);
        QCOMPARE(store()->value(u"Application/FileLogger/MaxSizeBytes"_qs).toInt(), 1024);
        m_app->setFileLogMaxBytes(66560);

        m_app->setFileLogMaxAge(400);
        QCOMPARE(store()->value(u"Application/FileLogger/Age"_qs).toInt(), 365);
        m_app->setFileLogMaxAge(-5);
        QCOMPARE(store()->value(u"Application/FileLogger/Age"_qs).toInt(), 1);

        for (const int unit : {3, -1})
        {
            // Moves the unit away from 1 first, so the 1 found below can only come from the call
            // with the invalid unit.
            m_app->setFileLogAgeUnit(0);
            m_app->setFileLogAgeUnit(unit);
            QCOMPARE(store()->value(u"Application/FileLogger/AgeType"_qs).toInt(), 1);
        }
        m_app->setFileLogAgeUnit(2);
        QCOMPARE(m_app->fileLogAgeUnit(), 2);
        m_app->setFileLogAgeUnit(1);

        m_app->setFileLogBackupEnabled(false);
        QCOMPARE(m_app->isFileLogBackupEnabled(), false);
        m_app->setFileLogBackupEnabled(true);
        m_app->setFileLogPurgeEnabled(false);
        QCOMPARE(m_app->isFileLogPurgeEnabled(), false);
        m_app->setFileLogPurgeEnabled(true);
    }

    // Turning the file log off and on again starts a new logger that picks
    // up new messages but does not write the old ones a second time.
    void fileLogOffAndOn()
    {
        const QString logFile = m_app->fileLogFolder().data() + u"/fernwhistle.log";

        m_app->setFileLogEnabled(false);
        QCOMPARE(store()->value(u"Application/FileLogger/Enabled"_qs).toBool(), false);
        // Read only after the logger is turned off, so that what it still held has reached the
        // file.
        const QByteArray afterFirstRun = readFile(logFile);
        QCOMPARE(afterFirstRun.count("Fernwhistle v4.5.5 started"), 1);

        logMessage(u"written while off"_qs);
        QCOMPARE(readFile(logFile), afterFirstRun);

        m_app->setFileLogEnabled(true);
        QCOMPARE(m_app->isFileLogEnabled(), true);
        m_app->setFileLogEnabled(true); // already running: left alone
        logMessage(u"written after turning on"_qs);
        m_app->setFileLogEnabled(false); // flushes

        const QByteArray log = readFile(logFile);
        QCOMPARE(log.count("Fernwhistle v4.5.5 started"), 1);
        QCOMPARE(log.count("written while off"), 0);
        QCOMPARE(log.count("written after turning on"), 1);
        // The earlier content must still be the beginning of the file: a restarted logger appends
        // and does not truncate.
        QVERIFY(log.startsWith(afterFirstRun));
        m_app->setFileLogEnabled(true);
    }

    void fileLogFolderMovesRunningLogger()
    {
        const QTemporaryDir other;
        const Path oldFolder = m_app->fileLogFolder();
        m_app->setFileLogFolder(Path(other.path()));
        QCOMPARE(store()->value(u"Application/FileLogger/Path"_qs).toString(), other.path());
        QCOMPARE(m_app->fileLogFolder(), Path(other.path()));

        logMessage(u"written in the new folder"_qs);
        // Turning the log off writes out pending messages, so both files can be compared in their
        // final state.
        m_app->setFileLogEnabled(false);
        QVERIFY(readFile(other.path() + u"/fernwhistle.log").contains("written in the new folder"));
        QVERIFY(!readFile(oldFolder.data() + u"/fernwhistle.log").contains("written in the new folder"));

        // The folder is set back while the log is off, so the logger started next opens in the old
        // folder and not in the temporary one, which is deleted when this slot ends.
        m_app->setFileLogFolder(oldFolder);
        m_app->setFileLogEnabled(true);
    }

    void memoryWorkingSetLimit()
    {
        m_app->setMemoryWorkingSetLimit(600);
        QCOMPARE(m_app->memoryWorkingSetLimit(), 600);
        QCOMPARE(store()->value(u"Application/MemoryWorkingSetLimit"_qs).toInt(), 600);
        // The setting counts in MiB and the process limit in bytes: 600 becomes 629145600.
        QCOMPARE(currentRssLimit(), (rlim_t {600} * 1024 * 1024));

        // The same value again neither stores nor touches the process.
        setRssLimit(rlim_t {700} * 1024 * 1024);
        // The text form still reads as 600, so the next call sees an unchanged value. Had it
        // applied the limit again, the 700 MiB set by hand would have dropped back to 600.
        store()->setValue(u"Application/MemoryWorkingSetLimit"_qs, u"600"_qs);
        m_app->setMemoryWorkingSetLimit(600);
        QCOMPARE(currentRssLimit(), (rlim_t {700} * 1024 * 1024));
        QCOMPARE(store()->value(u"Application/MemoryWorkingSetLimit"_qs), QVariant(u"600"_qs));
    }

    void newProfileMarkedCurrent()
    {
        QCOMPARE(store()->value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        QCOMPARE(store()->value(u"BitTorrent/Session/QueueingSystemEnabled"_qs).toBool(), false);
    }

private:
    // Not owned: the Application lives in main and outlives this object.
    Application *const m_app;
    const QString m_profileRoot;
};

// Written by hand because the Application needs its own --profile option, while the test's real
// arguments go to qExec for Qt Test to interpret.
int main(int argc, char *argv[])
{
    // Declared before the Application so that it is destroyed after it; the profile folder stays
    // on disk until shutdown is over.
    const QTemporaryDir profile;
    QByteArray programName {argv[0]};
    QByteArray profileOption = "--profile=" + QFile::encodeName(profile.path());
    // Qt's application classes keep referring to argc and argv, so the two byte arrays, this array
    // and the count must live as long as app. The count of 2 leaves out the closing null.
    char *appArgv[] = {programName.data(), profileOption.data(), nullptr};
    int appArgc = 2;

    Application app {appArgc, appArgv};
    TestApplicationSettings tc {&app, profile.path()};
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_applicationsettings.moc"
