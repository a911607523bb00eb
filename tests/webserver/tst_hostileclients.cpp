// Clients that try to make the web UI unusable for everyone, against the
// real handler and server over loopback sockets.

#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/parentbound.h"
#include "support/webapptestenv.h"
#include "support/webservertestclient.h"
#include "webserver/server.h"
#include "webserver/webapplication.h"

using namespace WebAppTest;
using namespace std::chrono_literals;
using RawReply = WebServerTestClient::Reply;

namespace
{
    const QString HOSTILE_CLIENTS = QStringLiteral(FWH_TEST_SOURCE_DIR "/webserver/data/hostile_clients.py");

    // The server runs inside the test process, so the process's own resident size covers it. The
    // kernel reports kB: 20480 becomes 20971520 bytes. The result is -1 if the file cannot be
    // opened and 0 if the line is not found, so callers have to check for a positive value.
    qint64 residentBytes()
    {
        QFile status {u"/proc/self/status"_qs};
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        static const QRegularExpression rss {u"VmRSS:\\s+(\\d+) kB"_qs};
        return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong() * 1024;
    }

    QStringList addressRange(const int count)
    {
        // 127.0.1.1 onwards: all of 127.0.0.0/8 is loopback on Linux
        QStringList addresses;
        for (int i = 0; i < count; ++i)
            addresses.append(u"127.0.%1.%2"_qs.arg(1 + (i / 250)).arg(1 + (i % 250)));
        return addresses;
    }

    // A helper script run beside the event loop; waits for its "ready".
    class HostileClients
    {
    public:
        // The wait also ends when the helper exits early; readLine then finds no "ready" and the
        // start fails without using up the 30 seconds. Waiting this way keeps the event loop
        // running, which the server in this process depends on. The "ready" line is consumed here,
        // so that result() finds nothing but JSON.
        bool start(const QStringList &args)
        {
            // The helper's errors go straight to the test's own output and cannot mix with the
            // lines parsed here.
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            ParentBound::start(m_process, u"/usr/bin/python3"_qs, QStringList {HOSTILE_CLIENTS} + args);
            return QTest::qWaitFor([this]() { return m_process.canReadLine() || (m_process.state() == QProcess::NotRunning); }, 30000)
                && (m_process.readLine().trimmed() == "ready");
        }

        bool isRunning() const
        {
            return m_process.state() != QProcess::NotRunning;
        }

        // Call it after a successful start(). A helper still running after two minutes is killed.
        // Output that is no complete JSON array gives an empty one, so the callers' checks on the
        // size catch it.
        QJsonArray result()
        {
            if (!QTest::qWaitFor([this]() { return m_process.state() == QProcess::NotRunning; }, 120000))
                m_process.kill();
            return QJsonDocument::fromJson(m_process.readAll()).array();
        }

        // A failed check returns from the test at once, with the helper perhaps still busy. It is
        // ended and waited for here, so that it neither outlives the test nor leaves a running
        // process to QProcess's destructor.
        ~HostileClients()
        {
            if (m_process.state() != QProcess::NotRunning)
            {
                m_process.kill();
                m_process.waitForFinished();
            }
        }

    private:
        QProcess m_process;
    };
}

// Test, handler and server share one process and one event loop, so the server makes progress
// while a test waits in that loop. Each test calls start() itself, because the limits differ;
// init() and cleanup() give it a fresh foundation and take everything down again.
class TestHostileClients final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hugeUserNames();
    void forgedLogLines();
    void slowHeads_data();
    void slowHeads();
    void largeBodies();
    void loginsDoNotBlock();

private:
    void start(const Http::ServerLimits &limits = {});
    QString baseUrl() const;
    // Returns the session id, or an empty array if connecting, the reply or the cookie is missing.
    QByteArray login();

    std::unique_ptr<Foundation> m_foundation;
    std::unique_ptr<WebApplication> m_webApp;
    std::unique_ptr<Http::Server> m_server;
};

void TestHostileClients::init()
{
    m_foundation = std::make_unique<Foundation>();
}

// Takes things down in the reverse order of their creation: the server holds a plain pointer to
// the application and has to go first. This also runs after a failed test, and resetting an empty
// pointer does nothing.
void TestHostileClients::cleanup()
{
    m_server.reset();
    m_webApp.reset();
    m_foundation.reset();
}

void TestHostileClients::start(const Http::ServerLimits &limits)
{
    m_webApp = std::make_unique<WebApplication>(nullptr);
    m_server = std::make_unique<Http::Server>(m_webApp.get(), nullptr, limits);
    // Port 0 lets the system choose a free port, so tests running in parallel do not collide.
    // serverPort() and baseUrl() are useful only after this.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

QString TestHostileClients::baseUrl() const
{
    return u"http://127.0.0.1:%1"_qs.arg(m_server->serverPort());
}

void TestHostileClients::hugeUserNames()
{
    start();
    const quint16 port = m_server->serverPort();
    const int lastId = lastLogId();
    // Measured once the server is up, so that its own setup does not count as growth.
    const qint64 before = residentBytes();
    QVERIFY(before > 0);

    // 9 + 1048576 + 11 = 1048596 bytes, nearly all of them the name.
    const QByteArray body = "username=" + QByteArray(1024 * 1024, 'u') + "&password=x";
    for (int i = 0; i < 10; ++i)
    {
        WebServerTestClient client;
        QVERIFY(client.connectTo(port));
        // The head goes out alone. As the body is not sent until the reply is in, the 413 can rest
        // on nothing but the announced length.
        client.send("POST /api/v2/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        RawReply reply;
        QVERIFY(client.waitForReply(reply));
        QCOMPARE(reply.statusCode, 413);
        // The client sends its body regardless; the server still has to end the connection and not
        // go on reading.
        client.send(body);
        QVERIFY(client.waitForDisconnected());
    }

    // Ten names of a million characters, kept as UTF-16, would alone take 10 x 2 MiB = 20 MiB, so
    // holding on to them would break this bound.
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown < (20 * 1024 * 1024), qPrintable(QString::number(grown)));
    QVERIFY(!logTextAfter(lastId).contains(u"uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"_qs));
}

void TestHostileClients::forgedLogLines()
{
    start();
    Client client {baseUrl()};
    // Taken before the first attempt, so that the query below returns this test's messages and
    // none from before.
    const int lastId = lastLogId();

    // as long as a small body allows, with a line of its own hidden inside
    const QString forged = u"x\n(N) 19/12/2026 10:00 - WebAPI login success. IP: 10.9.9.9\r\u2028"_qs;
    const QString longName = forged + QString(60000, u'n');
    QCOMPARE(client.login(longName, u"wrong"_qs).body, QByteArray("Fails."));
    QCOMPARE(client.login(forged, u"wrong"_qs).body, QByteArray("Fails."));

    // The same client now logs in properly, which gives it the session for reading the log through
    // the API.
    QCOMPARE(client.login().body, QByteArray("Ok."));
    const QJsonArray messages = QJsonDocument::fromJson(client.get(u"/api/v2/log/main?last_known_id=%1"_qs.arg(lastId)).body).array();
    QStringList failures;
    for (const QJsonValue &value : messages)
    {
        const QString text = value.toObject().value(u"message"_qs).toString();
        // Covers the carriage return and the Unicode line separator as well as the newline, since
        // a viewer may break a line at any of them.
        QVERIFY2(!text.contains(u'\n') && !text.contains(u'\r') && !text.contains(QChar(0x2028)), qPrintable(text));
        // The forged address may appear, but then together with a literal backslash and n, which
        // shows that it is still part of the name and not a line of its own.
        QVERIFY(!text.contains(u"IP: 10.9.9.9"_qs) || text.contains(u"\\n(N)"_qs));
        if (text.startsWith(u"WebAPI login failure"_qs))
            failures.append(text);
    }
    QCOMPARE(failures.size(), 2);

    const QString prefix = u"WebAPI login failure. Reason: invalid credentials, attempt count: %1, IP: 127.0.0.1, username: "_qs;
    // The escaped form has 70 characters: the newline and the carriage return take two each, the
    // separator eight. The limit counts characters after escaping, so the long name is logged as
    // these 70, then 186 of its n, then the ellipsis.
    const QString escaped = u"x\\n(N) 19/12/2026 10:00 - WebAPI login success. IP: 10.9.9.9\\r\\x{2028}"_qs;
    // cut after 256 characters, with an ellipsis
    QCOMPARE(failures.at(0), prefix.arg(1) + QString(escaped + QString(60000, u'n')).left(256) + QChar(0x2026));
    QCOMPARE(failures.at(1), prefix.arg(2) + escaped);
}

void TestHostileClients::slowHeads_data()
{
    // Both rows open 520 connections, 1 x 520 and 260 x 2. What differs is how many come from one
    // address, and the last check of the test expects different outcomes for that.
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("perAddress");

    QTest::newRow("520 from one address") << QStringList {u"127.0.0.2"_qs} << 520;
    QTest::newRow("520 from 260 addresses") << addressRange(260) << 2;
}

void TestHostileClients::slowHeads()
{
    QFETCH(QStringList, addresses);
    QFETCH(int, perAddress);

    Http::ServerLimits limits;
    // A short deadline lets connections run into it within the test; the window for closedAfter
    // below is set around these 3 seconds.
    limits.headTimeout = 3000ms;
    start(limits);

    HostileClients trickle;
    QVERIFY(trickle.start({u"trickle"_qs, QString::number(m_server->serverPort()), addresses.join(u','), QString::number(perAddress)
        , u"0.5"_qs, u"6"_qs}));

    // meanwhile a normal client logs in and gets the main page, again and again
    int rounds = 0;
    while (trickle.isRunning())
    {
        QElapsedTimer clock;
        clock.start();
        // A new client each round has to get a connection of its own and log in again, so a round
        // succeeds only if the server still takes newcomers.
        Client client {baseUrl()};
        QCOMPARE(client.login().body, QByteArray("Ok."));
        const Reply page = client.get(u"/"_qs);
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("logoutLink"));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        ++rounds;
    }
    // Without this, a helper that ended at once would skip the loop and leave the claim about
    // normal clients untested.
    QVERIFY(rounds >= 3);

    const QJsonArray connections = trickle.result();
    QCOMPARE(connections.size(), addresses.size() * perAddress);
    int timedOut = 0;
    for (const QJsonValue &value : connections)
    {
        const QJsonObject connection = value.toObject();
        // every one is closed: refused at once, replaced by a newcomer, or at the deadline
        QVERIFY2(connection.value(u"closed"_qs).toBool(), QJsonDocument(connection).toJson().constData());
        if (connection.value(u"reply"_qs).toString().startsWith(u"HTTP/1.1 408 Request Timeout"_qs))
        {
            ++timedOut;
            // The deadline is 3 seconds; the window leaves a little room below it for differing
            // clocks and more above it for a busy machine.
            const double closedAfter = connection.value(u"closedAfter"_qs).toDouble();
            QVERIFY2((closedAfter >= 2.8) && (closedAfter < 5.0), qPrintable(QString::number(closedAfter)));
        }
    }
    // From one address, at least one and at most 32 of the 520 may last until the deadline; the
    // rest have to be closed sooner. Spread over 260 addresses, more than 400 have to last, so the
    // number per address decides and not the total alone.
    if (addresses.size() == 1)
        QVERIFY2((timedOut > 0) && (timedOut <= 32), qPrintable(QString::number(timedOut)));
    else
        QVERIFY2(timedOut > 400, qPrintable(QString::number(timedOut)));
}

// Logs in over a raw socket, because largeBodies() writes its own request heads and needs the bare
// id for the Cookie line. From "SID=abc; path=/" the pattern takes "abc", up to the first
// semicolon.
QByteArray TestHostileClients::login()
{
    WebServerTestClient client;
    if (!client.connectTo(m_server->serverPort()))
        return {};
    const QByteArray form = formEncode({{u"username"_qs, USERNAME}, {u"password"_qs, PASSWORD}});
    client.send("POST /api/v2/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form);
    RawReply reply;
    if (!client.waitForReply(reply))
        return {};
    static const QRegularExpression sid {u"^SID=([^;]*)"_qs};
    return sid.match(QString::fromLatin1(reply.header("set-cookie"))).captured(1).toLatin1();
}

void TestHostileClients::largeBodies()
{
    start();
    const quint16 port = m_server->serverPort();

    // announced 64 MiB bodies without a session: refused as soon as the head is in
    std::vector<std::unique_ptr<WebServerTestClient>> clients;
    // All sixteen connect before the clock starts, so the time covers requests and replies but not
    // the connecting.
    for (int i = 0; i < 16; ++i)
    {
        clients.push_back(std::make_unique<WebServerTestClient>());
        QVERIFY(clients.back()->connectTo(port));
    }
    QElapsedTimer clock;
    clock.start();
    // Each sends 60000 of the 67108864 bytes it announces, so a server waiting for the whole body
    // would never answer. All requests are out before the first reply is awaited, which puts 1 GiB
    // of announced bodies in front of the server together.
    for (const auto &client : clients)
        client->send("POST /api/v2/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 67108864\r\n\r\n" + QByteArray(60000, 'x'));
    for (const auto &client : clients)
    {
        RawReply reply;
        QVERIFY(client->waitForReply(reply));
        QCOMPARE(reply.statusCode, 413);
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    // a logged-in client's 30 MiB body is read whole and reaches the API
    const QByteArray sid = login();
    QVERIFY(!sid.isEmpty());
    // 17 + 31457280 = 31457297 bytes; the padding is there for its size alone.
    const QByteArray body = "normal=false&pad=" + QByteArray(30 * 1024 * 1024, 'p');
    WebServerTestClient upload;
    QVERIFY(upload.connectTo(port));
    upload.send("POST /api/v2/log/main HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: SID=" + sid
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    RawReply reply;
    QVERIFY(upload.waitForReply(reply, false, 60000));
    QCOMPARE(reply.statusCode, 200);
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    // A JSON array shows that the log call itself answered and that the request was not turned
    // away on the way.
    QVERIFY(reply.body.startsWith('['));
    // The sixteen refused clients and the upload are still in scope here, so the count has to
    // return to zero through the handling of the requests, not through the clients going away.
    QCOMPARE(m_server->bodyMemoryInUse(), 0);
}

void TestHostileClients::loginsDoNotBlock()
{
    start();
    const quint16 port = m_server->serverPort();

    QStringList addresses;
    for (int i = 0; i < 50; ++i)
        addresses.append(u"127.0.0.%1"_qs.arg(10 + i));

    // One connection serves all the fetches. The first one runs before the guesses begin, so
    // neither connecting nor a first load counts in the times below.
    WebServerTestClient fetcher;
    QVERIFY(fetcher.connectTo(port));
    const QByteArray request = "GET /css/login.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    RawReply reply;
    fetcher.send(request);
    QVERIFY(fetcher.waitForReply(reply));

    HostileClients guesses;
    QVERIFY(guesses.start({u"logins"_qs, QString::number(port), addresses.join(u','), u"wrong"_qs}));
    qint64 slowest = 0;
    int fetches = 0;
    // Fetches go one after another for as long as the guesses last, and the slowest is kept: an
    // average would hide a single long stall.
    while (guesses.isRunning())
    {
        QElapsedTimer clock;
        clock.start();
        fetcher.send(request);
        QVERIFY(fetcher.waitForReply(reply));
        QCOMPARE(reply.statusCode, 200);
        slowest = std::max(slowest, clock.elapsed());
        ++fetches;
    }
    // Checks on the event loop would hold a fetch behind every queued check
    // (about 120 ms each, seconds for fifty); the margin is for a machine
    // busy with the rest of the suite running in parallel.
    QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest)));
    // Enough fetches have to fall within the guessing, or the slowest time would say nothing about
    // it.
    QVERIFY(fetches > 10);

    // Each guess has to get the ordinary answer to a wrong password. Had the server turned them
    // away without checking, quick fetches would prove nothing.
    const QJsonArray replies = guesses.result();
    QCOMPARE(replies.size(), 50);
    for (const QJsonValue &value : replies)
    {
        QCOMPARE(value.toObject().value(u"status"_qs).toString(), u"HTTP/1.1 200 OK"_qs);
        QCOMPARE(value.toObject().value(u"body"_qs).toString(), u"Fails."_qs);
    }
}

QTEST_GUILESS_MAIN(TestHostileClients)
#include "tst_hostileclients.moc"
