// The "app" scope's versions, build information, save path, network
// interfaces and shutdown, on the real program over HTTP on 127.0.0.1.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "foundation/global.h"
#include "support/apiprogram.h"

namespace
{
    // Starts the real program once, sends it requests over HTTP and checks status, headers and
    // body of the replies. The tests share that one process, which initTestCase() configures and
    // starts, and Qt Test runs the slots in the order they are declared. shutdown() ends the
    // process for good, so a test that needs it must be declared before that one. The last test
    // starts a program of its own inside a network namespace, where the list of interfaces is
    // known exactly.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // A body that is not a JSON array, or does not parse at all, comes out as an empty array.
    QJsonArray jsonArray(const QByteArray &body)
    {
        return QJsonDocument::fromJson(body).array();
    }
}

class TestAppAPI final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textActions_data();
    void textActions();
    void buildInfo();
    void interfaces();
    void shutdownNeedsPost();
    void shutdown();
    void interfacesInsideNamespace();

private:
    // Kept after shutdown() has ended the process, because its exit code and log are read through
    // it.
    std::unique_ptr<APIProgram> m_program;
    QString m_savePath;
};

void TestAppAPI::initTestCase()
{
    // The order matters: the fixture's root gives the save path, and the settings must be written
    // before the program starts and reads them.
    m_program = std::make_unique<APIProgram>(PROGRAM);
    m_savePath = m_program->fixture().root() + u"/downloads"_qs;
    QVERIFY(QDir().mkpath(m_savePath));
    QVERIFY(m_program->fixture().putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, m_savePath}}));
    QVERIFY(m_program->start());
}

void TestAppAPI::cleanupTestCase()
{
    // After a full run shutdown() has already ended the process; it still runs here when that test
    // was left out or failed early.
    if (m_program && (m_program->process().state() != QProcess::NotRunning))
        QVERIFY(m_program->stop());
}

void TestAppAPI::textActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("expected");

    QTest::newRow("webapiVersion GET") << u"webapiVersion"_qs << QByteArray("GET") << u"2.8.19"_qs;
    QTest::newRow("webapiVersion POST") << u"webapiVersion"_qs << QByteArray("POST") << u"2.8.19"_qs;
    QTest::newRow("version") << u"version"_qs << QByteArray("GET") << u"v4.5.5"_qs;
    // The empty expectation marks the row whose answer is m_savePath, which textActions() puts in
    // its place.
    QTest::newRow("defaultSavePath") << u"defaultSavePath"_qs << QByteArray("GET") << QString();
}

void TestAppAPI::textActions()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, verb);
    QFETCH(QString, expected);

    const WebAppTest::Reply reply = (verb == "GET") ? m_program->get(action) : m_program->post(action);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("content-type"), QByteArray("text/plain; charset=UTF-8"));
    QCOMPARE(QString::fromUtf8(reply.body), (expected.isEmpty() ? m_savePath : expected));
}

void TestAppAPI::buildInfo()
{
    const WebAppTest::Reply reply = m_program->get(u"buildInfo"_qs);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    const QJsonObject info = QJsonDocument::fromJson(reply.body).object();
    // Qt, bitness and the four libraries looped over below make six; a key added to the answer has
    // to be counted here.
    QCOMPARE(info.size(), 6);
    // This is the version the test was compiled with, so test and program must be built against
    // the same Qt.
    QCOMPARE(info.value(u"qt"_qs).toString(), QStringLiteral(QT_VERSION_STR));
    QVERIFY(info.value(u"bitness"_qs).isDouble());
    // Taken from the test's own pointer size, for example 8 bytes times 8 is 64, so both must be
    // built for the same architecture.
    QCOMPARE(info.value(u"bitness"_qs).toInt(), static_cast<int>(sizeof(void *) * 8));
    for (const QString &key : {u"libtorrent"_qs, u"boost"_qs, u"openssl"_qs, u"zlib"_qs})
    {
        // The library versions depend on the build machine, so they need only be text that is not
        // empty.
        QVERIFY2(info.value(key).isString(), qPrintable(key));
        QVERIFY2(!info.value(key).toString().isEmpty(), qPrintable(key));
    }
    QVERIFY(info.value(u"boost"_qs).toString().count(u'.') == 2);
}

void TestAppAPI::interfaces()
{
    const QJsonArray list = jsonArray(m_program->get(u"networkInterfaceList"_qs).body);
    bool hasLoopback = false;
    for (const QJsonValue &entry : list)
    {
        // QJsonObject returns its keys sorted, which is why "name" stands before "value".
        QCOMPARE(entry.toObject().keys(), (QStringList {u"name"_qs, u"value"_qs}));
        hasLoopback = hasLoopback || (entry.toObject().value(u"value"_qs).toString() == u"lo");
    }
    QVERIFY(hasLoopback);

    // Three cases are kept apart: no "iface" field is a bad request, an unknown interface gives an
    // empty list, and an empty name gives addresses without naming an interface.
    const WebAppTest::Reply missing = m_program->get(u"networkInterfaceAddressList"_qs);
    QCOMPARE(missing.status, 400);
    QCOMPARE(missing.body, QByteArray("Bad Request"));
    QCOMPARE(jsonArray(m_program->get(u"networkInterfaceAddressList"_qs, u"iface=no-such-iface0"_qs).body), QJsonArray());
    QVERIFY(jsonArray(m_program->get(u"networkInterfaceAddressList"_qs, u"iface=lo"_qs).body)
        .contains(u"127.0.0.1"_qs));
    QVERIFY(jsonArray(m_program->get(u"networkInterfaceAddressList"_qs, u"iface="_qs).body)
        .contains(u"127.0.0.1"_qs));
}

void TestAppAPI::shutdownNeedsPost()
{
    // The 405 replies show that the verb is checked: setPreferences gets its "json" field in the
    // GET and is still refused, while the POST without that field is a 400.
    QCOMPARE(m_program->get(u"shutdown"_qs).status, 405);
    QCOMPARE(m_program->post(u"setPreferences"_qs).status, 400);
    QCOMPARE(m_program->get(u"setPreferences"_qs, u"json={}"_qs).status, 405);
    // nothing was scheduled: the program still answers well after the delay
    QTest::qWait(500);
    QCOMPARE(m_program->process().state(), QProcess::Running);
    QCOMPARE(m_program->get(u"version"_qs).status, 200);
}

void TestAppAPI::shutdown()
{
    const WebAppTest::Reply reply = m_program->post(u"shutdown"_qs);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body.isEmpty());
    // The reply arrives before the process ends, so the exit is waited for separately, up to 30
    // seconds.
    QVERIFY(m_program->process().waitForFinished(30000));
    QCOMPARE(m_program->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->process().exitCode(), 0);
    // Read only after the process has ended, so that its last lines are in.
    const QByteArray log = m_program->log();
    QCOMPARE(AppFrameTest::countLines(log, u"Fernwhistle termination initiated$"_qs), 1);
    QCOMPARE(AppFrameTest::countLines(log, u"Fernwhistle is now ready to exit$"_qs), 1);
}

void TestAppAPI::interfacesInsideNamespace()
{
    // only the loopback interface is up in the namespace; its clients need no login
    APIProgram program {PROGRAM};
    QVERIFY(program.fixture().putLoopbackSettings({{u"Preferences/WebUI/LocalHostAuth"_qs, false}}));
    // QSKIP leaves the function, so the stop() at the end is reached only by a program that was
    // started.
    if (!program.startIsolated())
        QSKIP("needs root and unshare -n");

    const auto [status, body] = program.getInsideNamespace(u"networkInterfaceAddressList"_qs, u"iface=lo"_qs);
    QCOMPARE(status, 200);
    const QJsonArray loopback = jsonArray(body);
    QVERIFY(loopback.contains(u"127.0.0.1"_qs));
    // "::1" is allowed but not required, as IPv6 may be switched off on the machine.
    for (const QJsonValue &address : loopback)
        QVERIFY2(((address.toString() == u"127.0.0.1") || (address.toString() == u"::1")), qPrintable(address.toString()));

    // With nothing but "lo" up, asking for no particular interface must give the same list as
    // asking for "lo".
    QCOMPARE(jsonArray(program.getInsideNamespace(u"networkInterfaceAddressList"_qs, u"iface="_qs).second), loopback);
    const QJsonArray list = jsonArray(program.getInsideNamespace(u"networkInterfaceList"_qs).second);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value(u"value"_qs).toString(), u"lo"_qs);

    QCOMPARE(program.getInsideNamespace(u"networkInterfaceAddressList"_qs), (QPair<int, QByteArray>(400, "Bad Request")));
    QCOMPARE(jsonArray(program.getInsideNamespace(u"networkInterfaceAddressList"_qs, u"iface=eth0"_qs).second), QJsonArray());
    // cleanupTestCase() knows only the shared program, so this one is stopped here.
    QVERIFY(program.stop());
}

QTEST_GUILESS_MAIN(TestAppAPI)
#include "tst_appapi.moc"
