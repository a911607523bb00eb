#include <csignal>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/path.h"
#include "appframe/applicationinstancemanager.h"

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString FIXTURES = QStringLiteral(FWH_TEST_SOURCE_DIR "/appframe/data/");
    const QByteArray USAGE_HINT = "Run application with -h option to read about command line parameters.\n";

    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    int countLines(const QByteArray &log, const QString &pattern)
    {
        const QRegularExpression re {pattern, QRegularExpression::MultilineOption};
        int count = 0;
        for (auto it = re.globalMatch(QString::fromUtf8(log)); it.hasNext(); it.next())
            ++count;
        return count;
    }

    // Every regular file below a folder with its size, time and content.
    QStringList snapshot(const QString &folder)
    {
        QStringList result;
        QDirIterator it {folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories};
        while (it.hasNext())
        {
            const QString path = it.next();
            const QFileInfo info {path};
            result.append(path + u' ' + QString::number(info.size()) + u' '
                + QString::number(info.lastModified().toMSecsSinceEpoch()) + u' '
                + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex()));
        }
        result.sort();
        return result;
    }

    // One profile folder under a temporary root, and the program run on it.
    class ProfileFixture
    {
    public:
        ProfileFixture()
        {
            for (const char *name : {"home", "config", "data", "cache"})
                QDir(m_root.path()).mkpath(QString::fromLatin1(name));
            m_env = QProcessEnvironment::systemEnvironment();
            for (const QString &key : m_env.keys())
            {
                if (key.startsWith(u"FWH_"))
                    m_env.remove(key);
            }
            m_env.insert(u"HOME"_qs, m_root.path() + u"/home");
            m_env.insert(u"XDG_CONFIG_HOME"_qs, m_root.path() + u"/config");
            m_env.insert(u"XDG_DATA_HOME"_qs, m_root.path() + u"/data");
            m_env.insert(u"XDG_CACHE_HOME"_qs, m_root.path() + u"/cache");
            m_env.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
        }

        QString profileRoot() const { return m_root.path() + u"/profile"; }
        QString profileOption() const { return u"--profile="_qs + profileRoot(); }
        QString configFolder() const { return profileRoot() + u"/Fernwhistle/config"; }
        QString settingsFile() const { return configFolder() + u"/Fernwhistle.conf"; }
        QString logFile() const { return profileRoot() + u"/Fernwhistle/data/logs/fernwhistle.log"; }
        QProcessEnvironment &env() { return m_env; }

        bool putSettings(const QByteArray &contents)
        {
            return QDir().mkpath(configFolder()) && writeFile(settingsFile(), contents);
        }

        // A copy of the program beside the profile folder: portable mode.
        bool makePortable()
        {
            m_program = m_root.path() + u"/" + QFileInfo(PROGRAM).fileName();
            m_profileOption = false;
            return QDir().mkpath(profileRoot()) && QFile::copy(PROGRAM, m_program);
        }

        void start(QProcess &proc, const QStringList &extraArgs = {})
        {
            proc.setProcessEnvironment(m_env);
            proc.setStandardInputFile(QProcess::nullDevice());
            proc.start(m_program, ((m_profileOption ? QStringList {profileOption()} : QStringList()) + extraArgs));
        }

        // The shell replaces itself by the program, so the process is the program's.
        void startWithStderrClosed(QProcess &proc)
        {
            proc.setProcessEnvironment(m_env);
            proc.setStandardInputFile(QProcess::nullDevice());
            proc.start(u"/bin/sh"_qs, {u"-c"_qs, u"exec \"$0\" \"$1\" 2>&-"_qs, PROGRAM, profileOption()});
        }

        // Ready once the instance answers on its socket: by then the event
        // loop runs and the exit signals are handled.
        bool waitUntilServing(QProcess &proc)
        {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 20000)
            {
                if (proc.state() == QProcess::NotRunning)
                    return false;
                if (QFileInfo::exists(configFolder() + u"/ipc-socket"))
                {
                    ApplicationInstanceManager probe {Path(configFolder())};
                    if (!probe.isPrimaryInstance() && probe.sendMessage(QString(), 2000))
                        return true;
                }
                QTest::qWait(50);
            }
            return false;
        }

        QProcess::ProcessState stop(QProcess &proc, const int signal = SIGTERM)
        {
            ::kill(static_cast<pid_t>(proc.processId()), signal);
            proc.waitForFinished(20000);
            return proc.state();
        }

        // A run that only starts and stops: the program's whole start-up and clean-up.
        bool startAndStop(QProcess &proc, const QStringList &extraArgs = {})
        {
            start(proc, extraArgs);
            if (!waitUntilServing(proc))
                return false;
            return (stop(proc) == QProcess::NotRunning) && (proc.exitStatus() == QProcess::NormalExit)
                && (proc.exitCode() == 0);
        }

        QProcess::ExitStatus runToEnd(QProcess &proc, const QStringList &args)
        {
            proc.setProcessEnvironment(m_env);
            proc.setStandardInputFile(QProcess::nullDevice());
            proc.start(PROGRAM, args);
            if (!proc.waitForFinished(20000))
                proc.kill();
            return proc.exitStatus();
        }

    private:
        QTemporaryDir m_root;
        QProcessEnvironment m_env;
        QString m_program = PROGRAM;
        bool m_profileOption = true;
    };

    const QByteArray CURRENT_SETTINGS =
        "[BitTorrent]\nSession\\QueueingSystemEnabled=true\n\n"
        "[LegalNotice]\nAccepted=true\n\n"
        "[Meta]\nMigrationVersion=4\n";
}

class TestApplication final : public QObject
{
    Q_OBJECT

private slots:
    void exitSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("stderrClosed");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM") << false;
        QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("SIGINT") << false;
        QTest::newRow("SIGTERM, standard error closed") << int(SIGTERM) << QByteArray("SIGTERM") << true;
    }

    void exitSignal()
    {
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        QFETCH(bool, stderrClosed);

        ProfileFixture fixture;
        QProcess proc;
        if (stderrClosed)
            fixture.startWithStderrClosed(proc);
        else
            fixture.start(proc);
        QVERIFY(fixture.waitUntilServing(proc));
        QCOMPARE(fixture.stop(proc, signal), QProcess::NotRunning);
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
        const QByteArray message = QByteArray("Catching signal: ") + name + "\nExiting cleanly\n";
        QCOMPARE((stderrClosed ? proc.readAllStandardOutput() : proc.readAllStandardError()), message);
        QCOMPARE((stderrClosed ? proc.readAllStandardError() : proc.readAllStandardOutput()), QByteArray());

        // The clean-up ran in order and the file logger was the last to go.
        const QByteArray log = readFile(fixture.logFile());
        const QString stamp = uR"(^\(N\) \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d - )"_qs;
        QCOMPARE(countLines(log, stamp + u"Fernwhistle v4\\.5\\.5 started$"), 1);
        QCOMPARE(countLines(log, stamp + u"Using config directory: " + QRegularExpression::escape(fixture.configFolder()) + u'$'), 1);
        const QStringList lines = QString::fromUtf8(log).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[2].endsWith(u"Fernwhistle termination initiated"));
        QVERIFY(lines[3].endsWith(u"Fernwhistle is now ready to exit"));
        QCOMPARE((QFileInfo(fixture.logFile()).permissions() & (QFile::ReadOther | QFile::ReadGroup)), QFile::Permissions());
    }

    void newProfile()
    {
        ProfileFixture fixture;
        QProcess proc;
        QVERIFY(fixture.startAndStop(proc));

        // Marked as current, so no later start takes it for an old layout.
        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QCOMPARE(settings.value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        QCOMPARE(settings.value(u"BitTorrent/Session/QueueingSystemEnabled"_qs).toString(), u"false"_qs);
        QVERIFY(!settings.contains(u"LegalNotice/Accepted"_qs));
        QFile::Permissions groupOrOther = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
        QCOMPARE((QFileInfo(fixture.settingsFile()).permissions() & groupOrOther), QFile::Permissions());
    }

    void migration_data()
    {
        QTest::addColumn<bool>("noticeAccepted");
        QTest::newRow("notice accepted") << true;
        // Only ever run as a daemon: holds settings, but never saw the notice.
        QTest::newRow("daemon-only profile") << false;
    }

    void migration()
    {
        QFETCH(bool, noticeAccepted);

        ProfileFixture fixture;
        QByteArray old = readFile(FIXTURES + u"migration/v0-full.conf");
        QVERIFY(!old.isEmpty());
        if (!noticeAccepted)
            old.replace("[LegalNotice]\nAccepted=true\n", "");
        QVERIFY(fixture.putSettings(old));

        QProcess proc;
        QVERIFY(fixture.startAndStop(proc));

        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QCOMPARE(settings.value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        QCOMPARE(settings.value(u"BitTorrent/Session/DHTEnabled"_qs).toString(), u"false"_qs);
        QCOMPARE(settings.value(u"BitTorrent/Session/TorrentContentLayout"_qs).toString(), u"NoSubfolder"_qs);
        QCOMPARE(settings.value(u"BitTorrent/Session/Port"_qs).toInt(), 0);
        QVERIFY(!settings.contains(u"BitTorrent/Session/UseRandomPort"_qs));
        QCOMPARE(settings.value(u"Network/Proxy/Type"_qs).toString(), u"SOCKS5"_qs);
        QCOMPARE(settings.value(u"Preferences/Scheduler/days"_qs).toString(), u"Weekend"_qs);
        QCOMPARE(settings.value(u"Preferences/General/Locale"_qs).toString(), u"zh_CN"_qs);
        QCOMPARE(settings.value(u"BitTorrent/Session/QueueingSystemEnabled"_qs).toString(), u"true"_qs);

        // The key left the settings for a private file beside them.
        const QString keyFile = fixture.configFolder() + u"/WebUIPrivateKey.pem";
        QVERIFY(!settings.contains(u"Preferences/WebUI/HTTPS/Key"_qs));
        QCOMPARE(settings.value(u"Preferences/WebUI/HTTPS/KeyPath"_qs).toString(), keyFile);
        QVERIFY(readFile(keyFile).contains("MIIEkey"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
        QCOMPARE((st.st_mode & 0777), 0600u);
    }

    void portableMode_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expectedLines");

        QTest::newRow("detected") << QStringList()
            << QStringList {u"(N) Running in portable mode. Auto detected profile folder at: $ROOT/profile"_qs};
        QTest::newRow("with relative fastresume") << QStringList {u"--relative-fastresume"_qs}
            << QStringList {u"(N) Running in portable mode. Auto detected profile folder at: $ROOT/profile"_qs
                , u"(W) Redundant command line flag detected: \"--relative-fastresume\". Portable mode implies relative fastresume."_qs};
        QTest::newRow("profile option wins") << QStringList {u"--profile=$ROOT/other"_qs}
            << QStringList {u"(N) Using config directory: $ROOT/other/Fernwhistle/config"_qs};
    }

    void portableMode()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expectedLines);

        ProfileFixture fixture;
        QVERIFY(fixture.makePortable());
        const QString root = QFileInfo(fixture.profileRoot()).path();
        args.replaceInStrings(u"$ROOT"_qs, root);
        expectedLines.replaceInStrings(u"$ROOT"_qs, root);
        const QString profileRoot = args.isEmpty() || !args[0].startsWith(u"--profile=") ? fixture.profileRoot() : (root + u"/other");

        QProcess proc;
        fixture.start(proc, args);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(profileRoot + u"/Fernwhistle/config/ipc-socket"), 20000);
        const QString logFile = profileRoot + u"/Fernwhistle/data/logs/fernwhistle.log";
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(" started\n"), 20000);
        QCOMPARE(fixture.stop(proc), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);

        // Time stamps cut off: "(N) 2024-01-01T00:00:00 - text" -> "(N) text".
        QStringList lines = QString::fromUtf8(readFile(logFile)).split(u'\n', Qt::SkipEmptyParts);
        for (QString &line : lines)
            line.remove(4, 22);
        QCOMPARE(lines.mid(1, expectedLines.size()), expectedLines);
        QCOMPARE(lines.size(), (expectedLines.size() + 3));
    }

    void fileLogDisabled()
    {
        ProfileFixture fixture;
        QVERIFY(fixture.putSettings(CURRENT_SETTINGS + "\n[Application]\nFileLogger\\Enabled=false\n"));
        QProcess proc;
        QVERIFY(fixture.startAndStop(proc));
        QVERIFY(!QFileInfo::exists(fixture.logFile()));
    }

    void portOptionsStored()
    {
        ProfileFixture fixture;
        QVERIFY(fixture.putSettings(CURRENT_SETTINGS));
        fixture.env().insert(u"FWH_TORRENTING_PORT"_qs, u"7001"_qs);
        QProcess proc;
        QVERIFY(fixture.startAndStop(proc, {u"--webui-port=7002"_qs}));

        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QCOMPARE(settings.value(u"BitTorrent/Session/Port"_qs).toInt(), 7001);
        QCOMPARE(settings.value(u"Preferences/WebUI/Port"_qs).toInt(), 7002);
    }

    void secondInstanceLeavesProfileAlone()
    {
        ProfileFixture fixture;
        QVERIFY(fixture.putSettings(CURRENT_SETTINGS));

        QProcess primary;
        fixture.start(primary);
        QVERIFY(fixture.waitUntilServing(primary));
        // Wait for the first instance's start-up lines to reach its log.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(fixture.logFile()).contains("Using config directory"), 10000);
        // A write of the running instance caught half-way: a second start
        // that loaded the settings would take it over.
        QVERIFY(writeFile(fixture.configFolder() + u"/Fernwhistle_new.conf", "[Meta]\nMigrationVersion=3\n"));
        const QStringList before = snapshot(fixture.profileRoot());

        QProcess second;
        QCOMPARE(fixture.runToEnd(second, {fixture.profileOption(), u"--webui-port=7002"_qs
            , u"--torrenting-port=7001"_qs}), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(snapshot(fixture.profileRoot()), before);

        QProcess daemon;
        QCOMPARE(fixture.runToEnd(daemon, {fixture.profileOption(), u"--daemon"_qs}), QProcess::NormalExit);
        QCOMPARE(daemon.exitCode(), 1);
        QCOMPARE(daemon.readAllStandardError(), QByteArray("Bad command line: \n"
            "You cannot use -d (or --daemon): Fernwhistle is already running for this user.\n" + USAGE_HINT));
        QCOMPARE(snapshot(fixture.profileRoot()), before);

        QCOMPARE(fixture.stop(primary), QProcess::NotRunning);
        QCOMPARE(primary.exitCode(), 0);
        QCOMPARE(countLines(readFile(fixture.logFile()), u"Fernwhistle v4\\.5\\.5 started$"_qs), 1);
        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QVERIFY(!settings.contains(u"Preferences/WebUI/Port"_qs));
        QVERIFY(!settings.contains(u"BitTorrent/Session/Port"_qs));
    }

    void commandLineError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("envPort");
        QTest::addColumn<QByteArray>("message");

        QTest::newRow("unknown") << QStringList {u"--bogus"_qs} << QString()
            << QByteArray("--bogus is an unknown command line parameter.");
        QTest::newRow("unknown before version") << QStringList {u"--version"_qs, u"--bogus"_qs} << QString()
            << QByteArray("--bogus is an unknown command line parameter.");
        QTest::newRow("version not alone") << QStringList {u"-v"_qs, u"-h"_qs} << QString()
            << QByteArray("-v (or --version) must be the single command line parameter.");
        QTest::newRow("help not alone") << QStringList {u"--help"_qs, u"--daemon"_qs} << QString()
            << QByteArray("-h (or --help) must be the single command line parameter.");
        QTest::newRow("bad port") << QStringList {u"--webui-port=70000"_qs} << QString()
            << QByteArray("--webui-port must specify a valid port (1 to 65535).");
        QTest::newRow("bad port from environment") << QStringList() << u"65536"_qs
            << QByteArray("FWH_WEBUI_PORT must specify a valid port (1 to 65535).");
    }

    void commandLineError()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, envPort);
        QFETCH(QByteArray, message);

        ProfileFixture fixture;
        if (!envPort.isEmpty())
            fixture.env().insert(u"FWH_WEBUI_PORT"_qs, envPort);
        QProcess proc;
        QCOMPARE(fixture.runToEnd(proc, (args + QStringList {fixture.profileOption()})), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
        QCOMPARE(proc.readAllStandardOutput(), QByteArray());
        QCOMPARE(proc.readAllStandardError(), QByteArray("Bad command line: \n" + message + '\n' + USAGE_HINT));
    }

    void versionAndHelp()
    {
        ProfileFixture fixture;
        QProcess version;
        QCOMPARE(fixture.runToEnd(version, {u"--version"_qs}), QProcess::NormalExit);
        QCOMPARE(version.exitCode(), 0);
        QCOMPARE(version.readAllStandardOutput(), QByteArray("Fernwhistle v4.5.5\n"));

        QProcess help;
        QCOMPARE(fixture.runToEnd(help, {u"-h"_qs}), QProcess::NormalExit);
        QCOMPARE(help.exitCode(), 0);
        const QByteArray out = help.readAllStandardOutput();
        QVERIFY(out.startsWith(QByteArray("Usage:\n    " + QFile::encodeName(PROGRAM) + " [options]")));
        QVERIFY(out.endsWith("\n\n"));
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
