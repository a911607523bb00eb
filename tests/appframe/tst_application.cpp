/*
 * Runs the built program as a child process and judges it from outside: by exit status, exact
 * output, log lines, stored settings and file permissions. Most tests go the same way: a
 * ProfileFixture gets its settings, the program is started, a signal stops it once it is up, and
 * the files it left are read after that. Slots ending in _data fill the table for the slot of the
 * same name, which QtTest then runs once per row. Tests that start without loopback settings ask
 * for a private network namespace first and are skipped where they can't have one.
 */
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
#include "support/appframeprogram.h"

using namespace AppFrameTest;

namespace
{
    // Both macros must expand to string literals, because QStringLiteral and the joining with the
    // neighbouring literal happen at compile time.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString FIXTURES = QStringLiteral(FWH_TEST_SOURCE_DIR "/appframe/data/");
    // Closes each command line error and the refusal of a second daemon. Standard error is
    // compared byte for byte, so a rewording in the program has to be repeated here.
    const QByteArray USAGE_HINT = "Run application with -h option to read about command line parameters.\n";

    // Every regular file below a folder with its size, time and content.
    QStringList snapshot(const QString &folder)
    {
        QStringList result;
        // Hidden has to be asked for, or dot files would be missed. Sockets count as system
        // entries, which are not asked for, so ipc-socket is not part of a snapshot.
        QDirIterator it {folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories};
        while (it.hasNext())
        {
            const QString path = it.next();
            const QFileInfo info {path};
            // The time catches a rewrite with the same content, the hash a change that keeps size
            // and time.
            result.append(path + u' ' + QString::number(info.size()) + u' '
                + QString::number(info.lastModified().toMSecsSinceEpoch()) + u' '
                + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex()));
        }
        // QDirIterator promises no order; sorting lets two snapshots be compared with == as whole
        // lists.
        result.sort();
        return result;
    }
}

// Has no data members: each test builds its own ProfileFixture, so none relies on another having
// run before it.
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
        // With standard error closed the signal message is expected on standard output, after the
        // start-up text.
        QTest::newRow("SIGTERM, standard error closed") << int(SIGTERM) << QByteArray("SIGTERM") << true;
    }

    void exitSignal()
    {
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        QFETCH(bool, stderrClosed);

        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        QProcess proc;
        if (stderrClosed)
            fixture.startWithStderrClosed(proc);
        else
            fixture.start(proc);
        QVERIFY(fixture.waitUntilWebUI(proc));
        // The exit status and code mean something only once the process is gone, so this comes
        // before they are looked at.
        QCOMPARE(fixture.stop(proc, signal), QProcess::NotRunning);
        // A signal left to its default action would end the process as CrashExit; NormalExit shows
        // that it was caught and the program returned by itself.
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
        const QByteArray message = QByteArray("Catching signal: ") + name + "\nExiting cleanly\n";
        // A stored password: no credential lines, only the address.
        const QByteArray info = "WebUI will be started shortly after internal preparations. Please wait...\n"
            "\n******** Information ********\nTo control Fernwhistle, access the WebUI at: http://localhost:"
            + QByteArray::number(fixture.webUIPort()) + "\n\n";
        // Whole streams are compared, so one additional line on either of them fails the test.
        QCOMPARE(proc.readAllStandardOutput(), (stderrClosed ? (info + message) : info));
        QCOMPARE(proc.readAllStandardError(), (stderrClosed ? QByteArray() : message));

        // The clean-up ran once, after the run, and the file logger was the last to go.
        const QByteArray log = readFile(fixture.logFile());
        // The patterns are regular expressions, which is why the dots of the version are escaped
        // below. The leading ^ makes the severity and the time stamp start the line.
        const QString stamp = uR"(^\(N\) \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d - )"_qs;
        QCOMPARE(countLines(log, stamp + u"Fernwhistle v4\\.5\\.5 started$"), 1);
        // A folder name may hold characters with a meaning in a pattern, hence escape(); the
        // closing $ rejects a longer path.
        QCOMPARE(countLines(log, stamp + u"Using config directory: " + QRegularExpression::escape(fixture.configFolder()) + u'$'), 1);
        QCOMPARE(countLines(log, u"Fernwhistle termination initiated$"_qs), 1);
        QCOMPARE(countLines(log, u"Fernwhistle is now ready to exit$"_qs), 1);
        // logLines() gives the entries without their time stamps, as the texts below show, so they
        // can be compared whole.
        const QStringList lines = logLines(log);
        // Returns from the test on a short log, before lines[0] and last() would reach into an
        // empty list.
        QVERIFY(lines.size() > 4);
        QCOMPARE(lines[0], u"(N) Fernwhistle v4.5.5 started"_qs);
        const qsizetype terminationLine = lines.indexOf(u"(N) Fernwhistle termination initiated"_qs);
        // indexOf() gives -1 for an absent line, and -1 is greater than no other result, so a log
        // without the termination line fails here.
        QVERIFY(terminationLine > lines.indexOf(u"(N) Web UI: Now listening on IP: 127.0.0.1, port: %1"_qs.arg(fixture.webUIPort())));
        QCOMPARE(lines.last(), u"(N) Fernwhistle is now ready to exit"_qs);
        // Masks out the two read bits and expects nothing left: neither the group nor others may
        // read the log.
        QCOMPARE((QFileInfo(fixture.logFile()).permissions() & (QFile::ReadOther | QFile::ReadGroup)), QFile::Permissions());
    }

    void newProfile()
    {
        ProfileFixture fixture {PROGRAM};
        if (!fixture.isolateNetwork())
            QSKIP("A start without settings listens on every interface: needs root for a private network namespace");
        QProcess proc;
        QVERIFY(fixture.startAndStop(proc));

        // Marked as current, so no later start takes it for an old layout.
        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QCOMPARE(settings.value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        // Read as text on purpose: an absent key gives an empty string and fails, while toBool()
        // would turn it into false as well.
        QCOMPARE(settings.value(u"BitTorrent/Session/QueueingSystemEnabled"_qs).toString(), u"false"_qs);
        // The key must be absent altogether; a stored false would fail too.
        QVERIFY(!settings.contains(u"LegalNotice/Accepted"_qs));
        QFile::Permissions groupOrOther = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
        // Only bits of the group and others are in the mask, so 0600 passes while 0644 leaves
        // ReadGroup and ReadOther and fails.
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

        ProfileFixture fixture {PROGRAM};
        QByteArray old = readFile(FIXTURES + u"migration/v0-full.conf");
        // Stops at a fixture that could not be read, rather than failing later on values that were
        // never there.
        QVERIFY(!old.isEmpty());
        // replace() changes nothing when it doesn't find the text, so this must stay equal to the
        // section in v0-full.conf, line ends included.
        if (!noticeAccepted)
            old.replace("[LegalNotice]\nAccepted=true\n", "");
        QVERIFY(fixture.putSettings(old));
        if (!fixture.isolateNetwork())
            QSKIP("Old settings listen on every interface: needs root for a private network namespace");

        QProcess proc;
        QVERIFY(fixture.startAndStop(proc));

        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        // The same number that newProfile expects: a migrated profile ends where a fresh one
        // begins.
        QCOMPARE(settings.value(u"Meta/MigrationVersion"_qs).toInt(), 4);
        QCOMPARE(settings.value(u"BitTorrent/Session/DHTEnabled"_qs).toString(), u"false"_qs);
        QCOMPARE(settings.value(u"BitTorrent/Session/TorrentContentLayout"_qs).toString(), u"NoSubfolder"_qs);
        QCOMPARE(settings.value(u"BitTorrent/Session/Port"_qs).toInt(), 0);
        QVERIFY(!settings.contains(u"BitTorrent/Session/UseRandomPort"_qs));
        // Type and days are compared as names, so a bare number stored in their place fails.
        QCOMPARE(settings.value(u"Network/Proxy/Type"_qs).toString(), u"SOCKS5"_qs);
        QCOMPARE(settings.value(u"Preferences/Scheduler/days"_qs).toString(), u"Weekend"_qs);
        QCOMPARE(settings.value(u"Preferences/General/Locale"_qs).toString(), u"zh_CN"_qs);
        // A fresh profile has queueing off (see newProfile), a migrated one ends with it on; the
        // defaults for new profiles must not reach an old one.
        QCOMPARE(settings.value(u"BitTorrent/Session/QueueingSystemEnabled"_qs).toString(), u"true"_qs);

        // The key left the settings for a private file beside them.
        const QString keyFile = fixture.configFolder() + u"/WebUIPrivateKey.pem";
        QVERIFY(!settings.contains(u"Preferences/WebUI/HTTPS/Key"_qs));
        QCOMPARE(settings.value(u"Preferences/WebUI/HTTPS/KeyPath"_qs).toString(), keyFile);
        QVERIFY(readFile(keyFile).contains("MIIEkey"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
        // The mask drops the file type bits: 0100600 & 0777 is 0600. It is an exact comparison, so
        // missing owner bits fail as well as additional ones for others.
        QCOMPARE((st.st_mode & 0777), 0600u);
    }

    void portableMode_data()
    {
        // $ROOT in the arguments and the expected lines stands for a folder known only once the
        // fixture exists; portableMode() fills it in.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expectedLines");

        QTest::newRow("detected") << QStringList()
            << QStringList {u"(N) Running in portable mode. Auto detected profile folder at: $ROOT/profile"_qs};
        QTest::newRow("with relative fastresume") << QStringList {u"--relative-fastresume"_qs}
            << QStringList {u"(N) Running in portable mode. Auto detected profile folder at: $ROOT/profile"_qs
                , u"(W) Redundant command line flag detected: \"--relative-fastresume\". Portable mode implies relative fastresume."_qs};
        // The one row in which the program must pass over the portable folder, so its log is
        // looked for below other.
        QTest::newRow("profile option wins") << QStringList {u"--profile=$ROOT/other"_qs}
            << QStringList {u"(N) Using config directory: $ROOT/other/Fernwhistle/config"_qs};
    }

    void portableMode()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expectedLines);

        ProfileFixture fixture {PROGRAM};
        // The folder is detected by the program as it starts, so it has to be in place before
        // start().
        QVERIFY(fixture.makePortable());
        if (!fixture.isolateNetwork())
            QSKIP("A start without settings listens on every interface: needs root for a private network namespace");
        const QString root = QFileInfo(fixture.profileRoot()).path();
        args.replaceInStrings(u"$ROOT"_qs, root);
        expectedLines.replaceInStrings(u"$ROOT"_qs, root);
        // isEmpty() comes first so that args[0] is never read from an empty list. With
        // --profile=$ROOT/other the result is the root plus /other; the other rows use the
        // fixture's own profile root.
        const QString profileRoot = args.isEmpty() || !args[0].startsWith(u"--profile=") ? fixture.profileRoot() : (root + u"/other");

        QProcess proc;
        fixture.start(proc, args);
        // Both waits look below the expected root, so a program that settled in another folder
        // runs into the time limit here.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(profileRoot + u"/Fernwhistle/config/ipc-socket"), 20000);
        const QString logFile = profileRoot + u"/Fernwhistle/data/logs/fernwhistle.log";
        // The socket may be there before the log has been written, so the signal waits until the
        // start line has reached the file.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(" started\n"), 20000);
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);

        const QStringList lines = logLines(readFile(logFile));
        QCOMPARE(lines.mid(1, expectedLines.size()), expectedLines);
        QCOMPARE(lines.last(), u"(N) Fernwhistle is now ready to exit"_qs);
    }

    void plainLocalesMeanEnglish_data()
    {
        // An empty string in either column means that the variable is not set at all.
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lang");

        QTest::newRow("C") << u"C"_qs << QString();
        QTest::newRow("C.UTF-8") << u"C.UTF-8"_qs << QString();
        QTest::newRow("POSIX") << u"POSIX"_qs << QString();
        // a service started with no locale at all
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("German") << QString() << u"de_DE.UTF-8"_qs;
    }

    void plainLocalesMeanEnglish()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lang);

        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        // keys() returns a list of its own, so names can be removed during the loop. All locale
        // variables have to go: LC_ALL outranks the other LC_ ones and those outrank LANG, so one
        // inherited from the machine could override the row.
        for (const QString &name : fixture.env().keys())
        {
            if ((name == u"LANG") || (name == u"LANGUAGE") || name.startsWith(u"LC_"))
                fixture.env().remove(name);
        }
        if (!lcAll.isEmpty())
            fixture.env().insert(u"LC_ALL"_qs, lcAll);
        if (!lang.isEmpty())
            fixture.env().insert(u"LANG"_qs, lang);
        QProcess proc;
        fixture.start(proc);
        QVERIFY(fixture.waitUntilWebUI(proc));
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);

        const QByteArray log = readFile(fixture.logFile());
        QVERIFY2(!log.contains("Couldn't load Web UI translation"), log.constData());
        // a real language still gets its catalogue
        QCOMPARE(log.contains("Web UI translation for selected locale (de_DE) has been successfully loaded."), !lang.isEmpty());
    }

    void fileLogDisabled()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings({{u"Application/FileLogger/Enabled"_qs, false}}));
        QProcess proc;
        QVERIFY(fixture.startAndStop(proc));
        // Looked at after the program has ended, so a log created as late as the shutdown is
        // caught too.
        QVERIFY(!QFileInfo::exists(fixture.logFile()));
    }

    void portOptionsStored()
    {
        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        // Named objects, not temporaries: both reservations live until the test returns, after the
        // program has stopped.
        const PortReservation torrentingReservation;
        const PortReservation webUIReservation;
        const quint16 torrentingPort = torrentingReservation.port();
        const quint16 webUIPort = webUIReservation.port();
        // One port goes in through the environment and the other as an option, so a single run
        // covers both ways.
        fixture.env().insert(u"FWH_TORRENTING_PORT"_qs, QString::number(torrentingPort));
        QProcess proc;
        fixture.start(proc, {u"--webui-port=%1"_qs.arg(webUIPort)});
        QVERIFY(fixture.waitUntilWebUI(proc));
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);

        // Stored before the session and the web UI read them.
        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QCOMPARE(settings.value(u"BitTorrent/Session/Port"_qs).toInt(), int(torrentingPort));
        QCOMPARE(settings.value(u"Preferences/WebUI/Port"_qs).toInt(), int(webUIPort));
        const QByteArray log = readFile(fixture.logFile());
        // The newline ends the number: without it, port 1234 would also be found in 12345. The
        // closing quote in the next check does the same.
        QVERIFY(log.contains(QByteArray("Web UI: Now listening on IP: 127.0.0.1, port: " + QByteArray::number(webUIPort) + '\n')));
        QVERIFY(log.contains(QByteArray("\"127.0.0.1:" + QByteArray::number(torrentingPort) + '"')));
    }

    void secondInstanceLeavesProfileAlone()
    {
        ProfileFixture fixture {PROGRAM};
        // the running instance writes its settings soon after a change
        QVERIFY(fixture.putLoopbackSettings({{u"Testing/SettingsSaveDelay"_qs, 200}}));
        const QSettings initial {fixture.settingsFile(), QSettings::IniFormat};

        QProcess primary;
        fixture.start(primary);
        QVERIFY(fixture.waitUntilWebUI(primary));
        // Wait for the first instance's start-up lines to reach its log.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(fixture.logFile()).contains("Successfully listening on IP"), 10000);
        // The running instance itself may still save its settings or flush
        // its log (every 2 s): settled once nothing changed for longer.
        QStringList settled = snapshot(fixture.profileRoot());
        QElapsedTimer sinceChange;
        sinceChange.start();
        // Each difference becomes the new state and restarts the clock, so 2500 ms must pass in
        // one quiet stretch. A profile that never rests fails after 30 s.
        QVERIFY(QTest::qWaitFor([&]
        {
            const QStringList now = snapshot(fixture.profileRoot());
            if (now != settled)
            {
                settled = now;
                sinceChange.restart();
            }
            return sinceChange.elapsed() >= 2500;
        }, 30000));
        // A write of the running instance caught half-way: a second start
        // that loaded the settings would take it over.
        QVERIFY(writeFile(fixture.configFolder() + u"/Fernwhistle_new.conf", "[Meta]\nMigrationVersion=3\n"));
        // Taken after the half-written file was put there, so that file too must come through the
        // later starts untouched.
        const QStringList before = snapshot(fixture.profileRoot());

        const PortReservation otherWebUIPort;
        const PortReservation otherTorrentingPort;
        QProcess second;
        // A first instance would store both ports (see portOptionsStored). This start must end
        // with 0 and leave them out of the settings.
        QCOMPARE(fixture.runToEnd(second, {fixture.profileOption(), u"--webui-port=%1"_qs.arg(otherWebUIPort.port())
            , u"--torrenting-port=%1"_qs.arg(otherTorrentingPort.port())}), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(snapshot(fixture.profileRoot()), before);

        // An explicit request for a daemon can't be met here, so it ends with 1 and a reason,
        // unlike the plain second start.
        QProcess daemon;
        QCOMPARE(fixture.runToEnd(daemon, {fixture.profileOption(), u"--daemon"_qs}), QProcess::NormalExit);
        QCOMPARE(daemon.exitCode(), 1);
        QCOMPARE(daemon.readAllStandardError(), QByteArray("Bad command line: \n"
            "You cannot use -d (or --daemon): Fernwhistle is already running for this user.\n" + USAGE_HINT));
        QCOMPARE(snapshot(fixture.profileRoot()), before);

        QCOMPARE(fixture.stop(primary, SIGTERM), QProcess::NotRunning);
        QCOMPARE(primary.exitCode(), 0);
        // Three starts, one start line: the two later ones never wrote to the log.
        QCOMPARE(countLines(readFile(fixture.logFile()), u"Fernwhistle v4\\.5\\.5 started$"_qs), 1);
        const QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
        QCOMPARE(settings.value(u"Preferences/WebUI/Port"_qs), initial.value(u"Preferences/WebUI/Port"_qs));
        QCOMPARE(settings.value(u"BitTorrent/Session/Port"_qs), initial.value(u"BitTorrent/Session/Port"_qs));
    }

    void commandLineError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("envPort");
        QTest::addColumn<QByteArray>("message");

        QTest::newRow("unknown") << QStringList {u"--bogus"_qs} << QString()
            << QByteArray("--bogus is an unknown command line parameter.");
        // The unknown option is reported although --version comes first, so the whole command line
        // has to be checked before any option is acted on.
        QTest::newRow("unknown before version") << QStringList {u"--version"_qs, u"--bogus"_qs} << QString()
            << QByteArray("--bogus is an unknown command line parameter.");
        QTest::newRow("version not alone") << QStringList {u"-v"_qs, u"-h"_qs} << QString()
            << QByteArray("-v (or --version) must be the single command line parameter.");
        QTest::newRow("help not alone") << QStringList {u"--help"_qs, u"--daemon"_qs} << QString()
            << QByteArray("-h (or --help) must be the single command line parameter.");
        QTest::newRow("bad port") << QStringList {u"--webui-port=70000"_qs} << QString()
            << QByteArray("--webui-port must specify a valid port (1 to 65535).");
        // 65536 is the first number past the range; cut to 16 bits it would turn into 0.
        QTest::newRow("bad port from environment") << QStringList() << u"65536"_qs
            << QByteArray("FWH_WEBUI_PORT must specify a valid port (1 to 65535).");
    }

    void commandLineError()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, envPort);
        QFETCH(QByteArray, message);

        ProfileFixture fixture {PROGRAM};
        if (!envPort.isEmpty())
            fixture.env().insert(u"FWH_WEBUI_PORT"_qs, envPort);
        QProcess proc;
        // Should a bad option slip through, the program would start on the fixture's profile, not
        // on the user's own.
        QCOMPARE(fixture.runToEnd(proc, (args + QStringList {fixture.profileOption()})), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
        QCOMPARE(proc.readAllStandardOutput(), QByteArray());
        QCOMPARE(proc.readAllStandardError(), QByteArray("Bad command line: \n" + message + '\n' + USAGE_HINT));
    }

    void versionAndHelp()
    {
        ProfileFixture fixture {PROGRAM};
        // No profile option is passed here, since --version and -h must each be the only
        // parameter.
        QProcess version;
        QCOMPARE(fixture.runToEnd(version, {u"--version"_qs}), QProcess::NormalExit);
        QCOMPARE(version.exitCode(), 0);
        QCOMPARE(version.readAllStandardOutput(), QByteArray("Fernwhistle v4.5.5\n"));

        QProcess help;
        QCOMPARE(fixture.runToEnd(help, {u"-h"_qs}), QProcess::NormalExit);
        QCOMPARE(help.exitCode(), 0);
        const QByteArray out = help.readAllStandardOutput();
        // The usage repeats the path the program was started by. Only the beginning and the end of
        // the text are fixed, so the option list may change freely.
        QVERIFY(out.startsWith(QByteArray("Usage:\n    " + QFile::encodeName(PROGRAM) + " [options]")));
        QVERIFY(out.endsWith("\n\n"));
    }
};

// Makes a QCoreApplication, so no display is needed. The moc file has to be included below because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
