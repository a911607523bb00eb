/*
 * Runs the Python search scripts as separate processes and compares their exit code, output and
 * error text with fixed expectations. Each test builds a fresh framework folder with the plug-ins
 * it needs and starts python3 in it. The capabilities document is also passed to the C++ parser,
 * so both sides of that format are checked together. The last test puts a SOCKS proxy and a small
 * web server between the script and its answer and reads both logs to see which way the request
 * went.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "searchplugins/searchpluginmanager.h"
#include "support/parentbound.h"
#include "support/portreservation.h"
#include "support/searchfixtures.h"

namespace
{
    const QString PLUGINS = QStringLiteral(FWH_TEST_SOURCE_DIR "/searchplugins/plugins");

    struct Run
    {
        // -1 stands for a run that timed out or crashed, so it matches no expected code.
        int exitCode = -1;
        QString out;
        QString err;
    };

    Run runPython(const QString &folder, const QStringList &args, const QProcessEnvironment &environment
        = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.start(u"python3"_qs, args);
        Run run;
        if (!process.waitForFinished(60000))
        {
            // Killed and waited for, so that no process is left behind. The result keeps its -1
            // and empty texts.
            process.kill();
            process.waitForFinished();
            return run;
        }
        // After a crash QProcess's exit code means nothing, so it is replaced.
        run.exitCode = (process.exitStatus() == QProcess::NormalExit) ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // A server process that prints "PORT <n>" first.
    bool startLoggingServer(QProcess &server, const QString &script, quint16 &port)
    {
        ParentBound::start(server, u"/usr/bin/python3"_qs, {script});
        if (!server.waitForStarted())
            return false;
        QByteArray output;
        // The line may arrive in pieces, so the output is gathered until a newline is in it.
        if (!QTest::qWaitFor([&]() { return (output += server.readAllStandardOutput()).contains('\n'); }, 10000))
            return false;
        const QByteArray line = output.left(output.indexOf('\n'));
        // 0 serves as the failure value: toUShort() gives it for text that is no port number, and
        // a wrong first word gives it too.
        port = line.startsWith("PORT ") ? line.mid(5).toUShort() : 0;
        return port != 0;
    }
}

class tst_SearchFramework final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void capabilitiesDocument();
    void capabilitiesLeaveOutFailingPlugins();
    void commandLines_data();
    void commandLines();
    void searchOutput();
    void helpersThroughSocksProxy_data();
    void helpersThroughSocksProxy();

private:
    // Returns the new folder's path, or an empty string when a file could not be written, which
    // the callers check first.
    QString framework(const QStringList &plugins);

    QTemporaryDir m_root;
    int m_frameworkCount = 0;
};

void tst_SearchFramework::initTestCase()
{
    QVERIFY(m_root.isValid());
}

QString tst_SearchFramework::framework(const QStringList &plugins)
{
    // The counter gives each call its own folder, sift1, sift2 and so on, so nothing that a
    // plug-in or Python leaves there reaches the next row.
    const QString folder = m_root.filePath(u"sift%1"_qs.arg(++m_frameworkCount));
    if (!SearchFixtures::writeFramework(folder))
        return {};
    for (const QString &plugin : plugins)
    {
        if (!SearchFixtures::addPlugin(PLUGINS, folder + u"/engines"_qs, plugin))
            return {};
    }
    return folder;
}

void tst_SearchFramework::capabilitiesDocument()
{
    const QString folder = framework({u"fixture"_qs});
    QVERIFY(!folder.isEmpty());

    const Run run = runPython(folder, {folder + u"/sift2.py"_qs, u"--capabilities"_qs});
    QCOMPARE(run.exitCode, 0);
    // Compared in full, so indentation and the order of the elements count too.
    QCOMPARE(run.out, u"<capabilities>\n"
        "    <fixture>\n"
        "        <name>Fixture</name>\n"
        "        <url>http://fixture.example</url>\n"
        "        <categories>movies</categories>\n"
        "    </fixture>\n"
        "</capabilities>\n"_qs);
}

void tst_SearchFramework::capabilitiesLeaveOutFailingPlugins()
{
    const QString folder = framework({u"escaped"_qs, u"broken"_qs, u"fixture"_qs, u"exits"_qs});
    QVERIFY(!folder.isEmpty());
    // Neither a plug-in that fails to import, even by SystemExit, nor a name
    // that is no XML tag, nor what a plug-in prints spoils the document.
    QVERIFY(SearchFixtures::writeFile(folder + u"/engines/noimport.py"_qs, "import does_not_exist\n"));
    // A working plug-in under a name with a leading underscore. It is missing from the expected
    // names below, so the name alone must keep it out.
    QVERIFY(SearchFixtures::addPlugin(PLUGINS, folder + u"/engines"_qs, u"fixture"_qs, u"_hidden"_qs));
    // Prints once while being imported and once while being created, as either could put text in
    // front of the document.
    QVERIFY(SearchFixtures::writeFile(folder + u"/engines/noisy.py"_qs, "print('loading noisy')\n"
        "class noisy(object):\n    url = 'http://noisy.example'\n    name = 'Noisy'\n"
        "    def __init__(self):\n        print('made noisy')\n"));
    // Writes to file descriptor 1 directly, which replacing sys.stdout in Python would not catch.
    // The < in the text would also break the XML.
    QVERIFY(SearchFixtures::writeFile(folder + u"/engines/raw.py"_qs, "import os\nos.write(1, b'raw<\\n')\n"
        "class raw(object):\n    url = 'http://raw.example'\n    name = 'Raw'\n"
        "    def __init__(self):\n        os.write(1, b'made raw<\\n')\n"));
    // Leaves by SystemExit from its constructor. That is no subclass of Exception, so a plain
    // except Exception would let it end the whole script.
    QVERIFY(SearchFixtures::writeFile(folder + u"/engines/quits.py"_qs, "import sys\n"
        "class quits(object):\n    url = 'http://quits.example'\n    name = 'Quits'\n"
        "    def __init__(self):\n        sys.exit(0)\n"));

    const Run run = runPython(folder, {folder + u"/sift2.py"_qs, u"--capabilities"_qs});
    QCOMPARE(run.exitCode, 0);
    // Nothing may stand before the root element, whatever the plug-ins printed.
    QVERIFY2(run.out.startsWith(u"<capabilities>\n"_qs), qPrintable(run.out));
    QVERIFY(run.err.contains(u"Search plugin \"exits\" could not be loaded:"_qs));
    QVERIFY2(run.out.contains(u"        <name>A &amp; &lt;B&gt;</name>\n"_qs), qPrintable(run.out));
    QVERIFY(!run.out.contains(u"broken"_qs));
    QVERIFY(run.err.contains(u"cannot start"_qs));

    // The same text goes through the parser the program uses, which must undo the escaping seen
    // above.
    const auto capabilities = SearchPluginManager::parseCapabilities(run.out);
    // error() is asked only when there is no value.
    QVERIFY2(capabilities, qPrintable(capabilities ? QString() : capabilities.error()));
    QStringList names;
    for (const SearchPluginManager::Capability &capability : capabilities.value())
    {
        names.append(capability.name);
        if (capability.name == u"escaped")
        {
            QCOMPARE(capability.fullName, u"A & <B>"_qs);
            QCOMPARE(capability.url, u"http://escaped.example/?a=1&b=2"_qs);
            QCOMPARE(capability.categories, QStringList {u"tv"_qs});
        }
    }
    names.sort();
    // broken, exits, noimport, quits and _hidden are left out, while the two that print are kept.
    QCOMPARE(names, (QStringList {u"escaped"_qs, u"fixture"_qs, u"noisy"_qs, u"raw"_qs}));
    // The raw output is not lost but turned over to stderr.
    QVERIFY(run.err.contains(u"raw<\n"_qs) && run.err.contains(u"made raw<\n"_qs));
}

void tst_SearchFramework::commandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("errEnd");

    // The usage text is expected for fewer than three arguments, and it lists the plug-ins found
    // in the folder.
    const QString usage = u"./sift2.py [all|engine1[,engine2]*] <category> <keywords>\navailable engines: fixture\n"_qs;
    const QString movies = u"what:a%20b|cat:movies|1024|1|2|http://fixture.example\n"_qs;
    QTest::newRow("no arguments") << QStringList() << 1 << QString() << usage;
    QTest::newRow("one argument") << QStringList {u"fixture"_qs} << 1 << QString() << usage;
    QTest::newRow("two arguments") << QStringList {u"fixture"_qs, u"all"_qs} << 1 << QString() << usage;
    // Keywords given as separate arguments are joined by a blank, so a and b become a%20b, the
    // same as the single argument in the next row.
    QTest::newRow("category in capitals") << QStringList {u"fixture"_qs, u"MOVIES"_qs, u"a"_qs, u"b"_qs} << 0 << movies << QString();
    QTest::newRow("all plug-ins") << QStringList {u"all"_qs, u"movies"_qs, u"a b"_qs} << 0 << movies << QString();
    QTest::newRow("duplicates run once") << QStringList {u"FIXTURE,fixture"_qs, u"movies"_qs, u"a"_qs, u"b"_qs} << 0 << movies << QString();
    // The blank belongs to the name, so " fixture" matches no plug-in and nothing runs, without an
    // error.
    QTest::newRow("blank after a comma") << QStringList {u"nomatch, fixture"_qs, u"movies"_qs, u"a"_qs} << 0 << QString() << QString();
    QTest::newRow("invalid category") << QStringList {u"fixture"_qs, u"xyz"_qs, u"a"_qs} << 1 << QString() << u"Invalid category - xyz\n"_qs;
    // The same bad category as in the row above, but with no plug-in chosen it is not an error.
    QTest::newRow("no plug-in, any category") << QStringList {u"nomatch"_qs, u"xyz"_qs, u"a"_qs} << 0 << QString() << QString();
    QTest::newRow("unsupported category") << QStringList {u"fixture"_qs, u"tv"_qs, u"a"_qs} << 0 << QString() << QString();
    // The slash stays, & becomes %26, the joining blank %20, and é its two UTF-8 bytes, %C3%A9.
    QTest::newRow("percent-encoding") << QStringList {u"fixture"_qs, u"movies"_qs, u"a/b&c"_qs, u"\u00e9"_qs} << 0
        << u"what:a/b%26c%20%C3%A9|cat:movies|1024|1|2|http://fixture.example\n"_qs << QString();
}

void tst_SearchFramework::commandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, errEnd);

    const QString folder = framework({u"fixture"_qs});
    QVERIFY(!folder.isEmpty());
    const Run run = runPython(folder, QStringList {folder + u"/sift2.py"_qs} + args);
    QCOMPARE(run.exitCode, exitCode);
    // Only the first line: the rest is the size table of the next case.
    QCOMPARE(run.out.left(run.out.indexOf(u'\n') + 1), out);
    // Every text ends with an empty string, so rows without an expected ending check nothing here.
    QVERIFY2(run.err.endsWith(errEnd), qPrintable(run.err));
}

void tst_SearchFramework::searchOutput()
{
    const QString folder = framework({u"fixture"_qs});
    QVERIFY(!folder.isEmpty());
    const Run run = runPython(folder, {folder + u"/sift2.py"_qs, u"fixture"_qs, u"movies"_qs, u"x"_qs});
    QCOMPARE(run.exitCode, 0);
    // The size lines show the conversion into bytes with steps of 1024: 700MB is 700 * 1048576 =
    // 734003200, and 1.5 GiB is 1610612736. A bare number is taken as bytes, and an empty size
    // becomes -1.
    QCOMPARE(run.out, u"what:x|cat:movies|1024|1|2|http://fixture.example\n"
        "l|a b|0|0|0|http://fixture.example|d\n"
        "size|1 KB|1024|0|0|http://fixture.example\n"
        "size|700MB|734003200|0|0|http://fixture.example\n"
        "size|1.5 GiB|1610612736|0|0|http://fixture.example\n"
        "size|12 bytes|12|0|0|http://fixture.example\n"
        "size|123|123|0|0|http://fixture.example\n"
        "size||-1|0|0|http://fixture.example\n"_qs);
}

void tst_SearchFramework::helpersThroughSocksProxy_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("succeeds");

    // The right password contains a colon, so splitting user from password must stop at the first
    // one.
    QTest::newRow("right password") << u"s3cret:pw"_qs << true;
    QTest::newRow("wrong password") << u"wrong"_qs << false;
}

void tst_SearchFramework::helpersThroughSocksProxy()
{
    QFETCH(QString, password);
    QFETCH(bool, succeeds);

    // No plug-ins are needed, as the script below imports only the helpers.
    const QString folder = framework({});
    QVERIFY(!folder.isEmpty());

    QProcess server;
    quint16 serverPort = 0;
    QVERIFY(startLoggingServer(server, QStringLiteral(FWH_TEST_SOURCE_DIR "/searchplugins/data/useragentserver.py"), serverPort));

    PortReservation proxyPort;
    QVERIFY(proxyPort.isValid());
    QProcess proxy;
    // Puts both of the proxy's streams into one, so its log can be read at once at the end.
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    ParentBound::start(proxy, u"microsocks"_qs, {u"-i"_qs, u"127.0.0.1"_qs, u"-p"_qs, QString::number(proxyPort.port())
        , u"-u"_qs, u"fern"_qs, u"-P"_qs, u"s3cret:pw"_qs});
    QVERIFY(proxy.waitForStarted());
    // Held until the proxy has started, then given up so that it can bind the port.
    proxyPort.release();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"sock_proxy"_qs, u"fern:%1@127.0.0.1:%2"_qs.arg(password, QString::number(proxyPort.port())));
    // An inherited setting could otherwise send the request another way.
    environment.remove(u"http_proxy"_qs);
    const QString url = u"http://127.0.0.1:%1/page"_qs.arg(serverPort);
    // The framework folder goes first in the search path, so its helpers module is the one
    // imported.
    const QString script = u"import sys\nsys.path.insert(0, %1)\nimport helpers\nsys.stdout.write(helpers.retrieve_url(%2))\n"_qs
        .arg(u"'" + folder + u"'", u"'" + url + u"'");

    // The proxy may still be binding its port.
    Run run;
    // A failed connection also exits with 0 and prints its error, so the wrong password ends the
    // loop too. Only a refused connection, from a proxy not listening yet, is tried again.
    QTRY_VERIFY_WITH_TIMEOUT((run = runPython(folder, {u"-c"_qs, script}, environment)).exitCode == 0
        && !run.out.contains(u"Connection refused"_qs), 10000);

    // Both processes are stopped before their logs are read, so the logs are complete.
    proxy.terminate();
    QVERIFY(proxy.waitForFinished());
    const QString proxyLog = QString::fromUtf8(proxy.readAll());
    server.kill();
    server.waitForFinished();
    const QString serverLog = QString::fromUtf8(server.readAllStandardOutput());

    if (succeeds)
    {
        QCOMPARE(run.out, u"café & A é"_qs);
        // Shows that the request went through the proxy, as a direct one would bring the same
        // page.
        QVERIFY2(proxyLog.contains(u"connected to 127.0.0.1:%1"_qs.arg(serverPort)), qPrintable(proxyLog));
        QVERIFY2(serverLog.contains(u"UA Mozilla/5.0 (X11; Linux x86_64; rv:68.0) Gecko/20100101 Firefox/68.0\n"_qs)
            , qPrintable(serverLog));
    }
    else
    {
        QVERIFY2(run.out.startsWith(u"Connection error: "_qs), qPrintable(run.out));
        // With a refused login the helper must not fall back to a direct connection, so the server
        // has seen no request.
        QVERIFY(!serverLog.contains(u"UA "_qs));
    }
}

QTEST_GUILESS_MAIN(tst_SearchFramework)
#include "tst_searchframework.moc"
