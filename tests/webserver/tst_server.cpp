#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/webservertestclient.h"
#include "support/webservertestutils.h"
#include "webserver/irequesthandler.h"
#include "webserver/server.h"

using namespace Http;
using Reply = WebServerTestClient::Reply;

namespace
{
    QByteArray jsonOfSize(const int size)
    {
        QByteArray data = "[";
        while (data.size() < (size - 1))
            data.append("{\"hash\":\"0123456789abcdef\",\"progress\":0.5},");
        data.truncate(size - 1);
        data.append(']');
        return data;
    }

    class TestHandler final : public IRequestHandler
    {
    public:
        Response handleRequest(const Request &request, const ConnectionEndpoints &env) override
        {
            requests.append(request);
            lastEnv = env;

            Response response;
            response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_TXT);
            if (request.path == u"/big")
            {
                response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_JSON);
                response.content = jsonOfSize(10 * 1024);
            }
            else if (request.path == u"/small")
            {
                response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_JSON);
                response.content = jsonOfSize(900);
            }
            else
            {
                response.content = (request.method + u' ' + request.path).toUtf8();
            }
            return response;
        }

        QList<Request> requests;
        ConnectionEndpoints lastEnv;
    };

    struct ToolResult
    {
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
    };

    // Runs a command-line tool while the event loop (and the server under test) keeps running.
    ToolResult runTool(const QString &program, const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // the distribution's settings may forbid the old protocols on the client side already
        env.insert(u"OPENSSL_CONF"_qs, u"/dev/null"_qs);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        process.closeWriteChannel();
        ToolResult result;
        result.finished = QTest::qWaitFor([&]() { return process.state() == QProcess::NotRunning; }, 20000);
        if (!result.finished)
        {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitCode();
        result.output = process.readAll();
        return result;
    }
}

class TestServer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pipelining();
    void requestInPieces();
    void badRequests_data();
    void badRequests();
    void headCap();
    void incompleteHeadCap();
    void bodies();
    void headRequest();
    void connectionClose_data();
    void connectionClose();
    void gzip_data();
    void gzip();
    void idleSweep();
    void connectionLimit();
    void tlsDefaults();
    void tls();
    void tlsProtocols_data();
    void tlsProtocols();
    void httpsSetupFailure();

private:
    bool loggedWarning(const QString &text) const;
    quint16 port() const;

    TestHandler m_handler;
    std::unique_ptr<Server> m_server;
    int m_lastLogId = -1;
};

void TestServer::initTestCase()
{
    Logger::createInstance();
}

void TestServer::init()
{
    m_handler.requests.clear();
    m_server = std::make_unique<Server>(&m_handler);
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    m_lastLogId = messages.isEmpty() ? -1 : messages.last().id;
}

void TestServer::cleanup()
{
    m_server.reset();
}

bool TestServer::loggedWarning(const QString &text) const
{
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(m_lastLogId))
    {
        if ((msg.type == Log::WARNING) && (msg.message == text))
            return true;
    }
    return false;
}

quint16 TestServer::port() const
{
    return m_server->serverPort();
}

void TestServer::pipelining()
{
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b?q=1 HTTP/1.1\r\nHost: x\r\n\r\n");

    Reply first, second;
    QVERIFY(client.waitForReply(first));
    QVERIFY(client.waitForReply(second));
    QCOMPARE(first.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(first.body, QByteArray("GET /a"));
    QCOMPARE(first.header("connection"), QByteArray("keep-alive"));
    QCOMPARE(second.body, QByteArray("GET /b"));
    QCOMPARE(second.header("connection"), QByteArray("keep-alive"));
    // lower-case names in ascending order
    QCOMPARE(first.headers.at(0).first, QByteArray("connection"));
    QCOMPARE(first.headers.at(1).first, QByteArray("content-length"));
    QCOMPARE(first.headers.at(2).first, QByteArray("content-type"));
    QCOMPARE(first.headers.at(3).first, QByteArray("date"));

    QCOMPARE(m_handler.lastEnv.clientAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(m_handler.lastEnv.clientPort, client.socket()->localPort());
    QCOMPARE(m_handler.lastEnv.localAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(m_handler.lastEnv.localPort, port());

    // the connection stays for more
    client.send("GET /c HTTP/1.1\r\n\r\n");
    Reply third;
    QVERIFY(client.waitForReply(third));
    QCOMPARE(third.body, QByteArray("GET /c"));
    QVERIFY(client.isConnected());
}

void TestServer::requestInPieces()
{
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));

    const QByteArray request = "GET /pieces HTTP/1.1\r\nHost: example\r\nAccept: */*\r\n\r\n";
    for (int i = 0; i < request.size(); i += 4)
    {
        client.send(request.mid(i, 4));
        QTest::qWait(2);
        if ((i + 4) < request.size())
            QCOMPARE(m_handler.requests.size(), 0);
    }

    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /pieces"));
    QTest::qWait(50);
    QCOMPARE(m_handler.requests.size(), 1);
    QVERIFY(client.buffer().isEmpty());
}

void TestServer::badRequests_data()
{
    QTest::addColumn<QByteArray>("badRequest");

    QTest::newRow("PUT") << QByteArray("PUT /x HTTP/1.1\r\n\r\n");
    QTest::newRow("bad request line") << QByteArray("GET /x HTTP/2\r\n\r\n");
    QTest::newRow("header without colon") << QByteArray("GET /x HTTP/1.1\r\nbroken\r\n\r\n");
    QTest::newRow("body over the limit") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n");
    QTest::newRow("negative length") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n");
    QTest::newRow("multipart without boundary")
        << QByteArray("POST /x HTTP/1.1\r\nContent-Type: multipart/form-data\r\nContent-Length: 4\r\n\r\nabcd");
}

void TestServer::badRequests()
{
    QFETCH(QByteArray, badRequest);

    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send("GET /ok HTTP/1.1\r\n\r\n" + badRequest + "GET /after HTTP/1.1\r\n\r\n");

    Reply ok, bad;
    QVERIFY(client.waitForReply(ok));
    QCOMPARE(ok.body, QByteArray("GET /ok"));
    QVERIFY(client.waitForReply(bad));
    QCOMPARE(bad.statusLine, QByteArray("HTTP/1.1 400 Bad Request"));
    QCOMPARE(bad.header("connection"), QByteArray("close"));
    QCOMPARE(bad.header("content-length"), QByteArray("0"));
    QVERIFY(bad.body.isEmpty());

    QVERIFY(client.waitForDisconnected());
    QVERIFY(client.buffer().isEmpty());
    QCOMPARE(m_handler.requests.size(), 1);
    QVERIFY(loggedWarning(u"Bad Http request, closing socket. IP: 127.0.0.1"_qs));
}

void TestServer::headCap()
{
    const QByteArray prefix = "GET /long HTTP/1.1\r\nX-Pad: ";
    const auto requestWithHead = [&](const int headSize) -> QByteArray
    {
        return prefix + QByteArray(headSize - prefix.size(), 'p') + "\r\n\r\n";
    };

    {
        WebServerTestClient client;
        QVERIFY(client.connectTo(port()));
        client.send(requestWithHead(65536));
        Reply reply;
        QVERIFY(client.waitForReply(reply));
        QCOMPARE(reply.statusCode, 200);
        QCOMPARE(m_handler.requests.last().headers.value(u"x-pad"_qs).size(), 65536 - prefix.size());
    }

    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send(requestWithHead(65537));
    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
    QCOMPARE(reply.header("connection"), QByteArray("close"));
    QVERIFY(reply.body.isEmpty());
    QVERIFY(client.waitForDisconnected());
    QCOMPARE(m_handler.requests.size(), 1);
    QVERIFY(loggedWarning(u"Http request header exceeds limitation, closing socket. Limit: 65536, IP: 127.0.0.1"_qs));
}

void TestServer::incompleteHeadCap()
{
    // a head that never ends is refused as soon as it can no longer fit
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send(QByteArray(65536 + 3, 'a'));
    QTest::qWait(300);
    QVERIFY(client.isConnected());
    QVERIFY(client.buffer().isEmpty());

    client.send("a");
    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.statusCode, 431);
    QVERIFY(client.waitForDisconnected());
    QVERIFY(m_handler.requests.isEmpty());
}

void TestServer::bodies()
{
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));

    const QByteArray form = "name=fern%20whistle&n=1";
    client.send("POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(form.size()) + "\r\n\r\n" + form.left(5));
    QTest::qWait(100);
    QVERIFY(m_handler.requests.isEmpty());
    client.send(form.mid(5));
    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("POST /form"));
    QCOMPARE(m_handler.requests.last().posts.value(u"name"_qs), u"fern whistle"_qs);

    // the largest body allowed is waited for
    client.send("POST /huge HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n" + QByteArray(100000, 'x'));
    QTest::qWait(300);
    QVERIFY(client.isConnected());
    QVERIFY(client.buffer().isEmpty());
    QCOMPARE(m_handler.requests.size(), 1);
}

void TestServer::headRequest()
{
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send("HEAD /head HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n\r\n");

    Reply head, next;
    QVERIFY(client.waitForReply(head, true));
    QCOMPARE(head.statusCode, 200);
    QCOMPARE(head.header("content-length"), QByteArray("10"));
    QCOMPARE(head.header("content-type"), QByteArray("text/plain; charset=UTF-8"));
    QVERIFY(client.waitForReply(next));
    // had the HEAD reply carried a body, it would stand here
    QCOMPARE(next.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(next.body, QByteArray("GET /next"));
}

void TestServer::connectionClose_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("closes");

    QTest::newRow("1.1") << QByteArray("GET /1 HTTP/1.1\r\n\r\n") << false;
    QTest::newRow("1.1 close") << QByteArray("GET /1 HTTP/1.1\r\nConnection: close\r\n\r\n") << true;
    QTest::newRow("1.1 Keep-Alive, Close") << QByteArray("GET /1 HTTP/1.1\r\nConnection: Keep-Alive, Close\r\n\r\n") << true;
    QTest::newRow("1.1 keep-alive") << QByteArray("GET /1 HTTP/1.1\r\nConnection: keep-alive\r\n\r\n") << false;
    QTest::newRow("1.0") << QByteArray("GET /1 HTTP/1.0\r\n\r\n") << true;
    QTest::newRow("1.0 keep-alive") << QByteArray("GET /1 HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n") << false;
    QTest::newRow("1.0 upgrade") << QByteArray("GET /1 HTTP/1.0\r\nConnection: upgrade\r\n\r\n") << true;
}

void TestServer::connectionClose()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, closes);

    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send(request + "GET /2 HTTP/1.1\r\n\r\n");

    Reply first;
    QVERIFY(client.waitForReply(first));
    QCOMPARE(first.body, QByteArray("GET /1"));
    QCOMPARE(first.header("connection"), (closes ? QByteArray("close") : QByteArray("keep-alive")));

    if (closes)
    {
        QVERIFY(client.waitForDisconnected());
        QVERIFY(client.buffer().isEmpty());
        QCOMPARE(m_handler.requests.size(), 1);
    }
    else
    {
        Reply second;
        QVERIFY(client.waitForReply(second));
        QCOMPARE(second.body, QByteArray("GET /2"));
        QVERIFY(client.isConnected());
    }
}

void TestServer::gzip_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<bool>("compressed");

    QTest::newRow("10 KiB, gzip") << QByteArray("/big") << QByteArray("gzip, deflate, br") << true;
    QTest::newRow("10 KiB, wildcard") << QByteArray("/big") << QByteArray("identity;q=0.5, *;q=0.1") << true;
    QTest::newRow("10 KiB, gzip;q=0") << QByteArray("/big") << QByteArray("gzip;q=0") << false;
    QTest::newRow("10 KiB, gzip;q=0 and wildcard") << QByteArray("/big") << QByteArray("gzip;q=0, *") << false;
    QTest::newRow("10 KiB, none") << QByteArray("/big") << QByteArray() << false;
    QTest::newRow("900 bytes, gzip") << QByteArray("/small") << QByteArray("gzip") << false;
}

void TestServer::gzip()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(bool, compressed);

    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    QByteArray request = "GET " + path + " HTTP/1.1\r\n";
    if (!acceptEncoding.isEmpty())
        request += "Accept-Encoding: " + acceptEncoding + "\r\n";
    client.send(request + "\r\n");

    Reply reply;
    QVERIFY(client.waitForReply(reply));
    const QByteArray expected = jsonOfSize((path == "/big") ? (10 * 1024) : 900);
    QCOMPARE(reply.hasHeader("content-encoding"), compressed);
    if (compressed)
    {
        QCOMPARE(reply.header("content-encoding"), QByteArray("gzip"));
        QVERIFY(reply.body.size() < expected.size());
        QCOMPARE(WebServerTest::gunzip(reply.body), expected);
    }
    else
    {
        QCOMPARE(reply.body, expected);
    }
}

void TestServer::idleSweep()
{
    WebServerTestClient idle;
    WebServerTestClient active;
    QVERIFY(idle.connectTo(port()));
    QVERIFY(active.connectTo(port()));
    QElapsedTimer clock;
    clock.start();

    qint64 nextRequestAt = 0;
    while (idle.isConnected() && (clock.elapsed() < 13000))
    {
        if (clock.elapsed() >= nextRequestAt)
        {
            active.send("GET /alive HTTP/1.1\r\n\r\n");
            nextRequestAt += 2500;
        }
        QTest::qWait(20);
    }
    const qint64 droppedAfter = clock.elapsed();

    // 7000 ms of silence, found by a sweep every 2000 ms; some slack for a busy machine
    QVERIFY2(!idle.isConnected(), "idle connection was not dropped");
    QVERIFY2(droppedAfter >= 6900, qPrintable(QString::number(droppedAfter)));
    QVERIFY2(droppedAfter <= 10500, qPrintable(QString::number(droppedAfter)));
    QVERIFY(active.isConnected());

    Reply reply;
    active.send("GET /still HTTP/1.1\r\n\r\n");
    do
    {
        QVERIFY(active.waitForReply(reply));
    } while (reply.body != "GET /still");
}

void TestServer::connectionLimit()
{
    // In batches that the listen backlog takes without drops, but quickly: a slow
    // build-up would let the idle sweep thin them out.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<WebServerTestClient>> clients;
    for (int batch = 0; batch < 20; ++batch)
    {
        const auto first = clients.size();
        for (int i = 0; i < 25; ++i)
        {
            clients.push_back(std::make_unique<WebServerTestClient>());
            clients.back()->socket()->connectToHost(QHostAddress::LocalHost, port());
        }
        QVERIFY(QTest::qWaitFor([&]()
        {
            return std::all_of((clients.cbegin() + first), clients.cend(), [](const auto &c) { return c->isConnected(); });
        }, 5000));
        for (auto it = (clients.cbegin() + first); it != clients.cend(); ++it)
            (*it)->send("GET /n HTTP/1.1\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&]()
        {
            return std::all_of((clients.cbegin() + first), clients.cend(), [](const auto &c) { return c->buffer().endsWith("GET /n"); });
        }, 5000));
    }
    QCOMPARE(m_handler.requests.size(), 500);
    QVERIFY2(clock.elapsed() < 5000, "too slow to stay clear of the idle sweep");

    // the 501st is closed at once and never served
    WebServerTestClient extra;
    QVERIFY(extra.connectTo(port()));
    extra.send("GET /extra HTTP/1.1\r\n\r\n");
    QVERIFY(extra.waitForDisconnected(2000));
    QVERIFY(extra.buffer().isEmpty());
    QCOMPARE(m_handler.requests.size(), 500);

    // once one closes, newcomers are served again
    clients.front()->socket()->disconnectFromHost();
    QVERIFY(clients.front()->waitForDisconnected());
    bool served = false;
    for (int attempt = 0; (attempt < 20) && !served; ++attempt)
    {
        QTest::qWait(100);
        WebServerTestClient late;
        QVERIFY(late.connectTo(port()));
        late.send("GET /late HTTP/1.1\r\n\r\n");
        Reply reply;
        served = late.waitForReply(reply, false, 1000) && (reply.body == "GET /late");
    }
    QVERIFY(served);
}

void TestServer::tlsDefaults()
{
    // constructing a server narrowed the process-wide default
    const QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QCOMPARE(conf.protocol(), QSsl::TlsV1_2OrLater);

    const QList<QSslCipher> ciphers = conf.ciphers();
    QVERIFY(!ciphers.isEmpty());
    QVERIFY(ciphers.size() < QSslConfiguration::supportedCiphers().size());
    const QStringList excluded {u"AES256-GCM-SHA384"_qs, u"AES128-SHA"_qs, u"ECDHE-RSA-AES128-SHA256"_qs
        , u"ECDHE-RSA-AES256-SHA"_qs, u"DHE-RSA-AES128-SHA"_qs};
    for (const QSslCipher &cipher : ciphers)
    {
        const QString name = cipher.name();
        QVERIFY2(!excluded.contains(name, Qt::CaseInsensitive), qPrintable(name));
        QVERIFY2(!name.contains(u"-cbc-"_qs, Qt::CaseInsensitive), qPrintable(name));
        QVERIFY2(!name.startsWith(u"rsa-"_qs, Qt::CaseInsensitive) && !name.startsWith(u"psk-"_qs, Qt::CaseInsensitive)
            && !name.startsWith(u"adh-"_qs, Qt::CaseInsensitive), qPrintable(name));
        QVERIFY2(!name.contains(u"rc4"_qs, Qt::CaseInsensitive) && !name.contains(u"idea"_qs, Qt::CaseInsensitive), qPrintable(name));
    }
    QVERIFY(std::any_of(ciphers.cbegin(), ciphers.cend(), [](const QSslCipher &c) { return c.name() == u"ECDHE-RSA-AES128-GCM-SHA256"; }));
}

void TestServer::tls()
{
    if (QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
        QSKIP("openssl is not installed");

    QTemporaryDir dir;
    const WebServerTest::CertificateFiles cert = WebServerTest::makeSelfSignedCertificate(dir.path());
    QVERIFY(!cert.certificate.isEmpty());
    QVERIFY(m_server->setupHttps(cert.certificate, cert.key));

    auto *sslSocket = new QSslSocket;
    sslSocket->setPeerVerifyMode(QSslSocket::VerifyNone);
    WebServerTestClient client {sslSocket};
    sslSocket->connectToHostEncrypted(u"127.0.0.1"_qs, port());
    QVERIFY(QTest::qWaitFor([&]() { return sslSocket->isEncrypted(); }, 10000));
    QVERIFY((sslSocket->sessionProtocol() == QSsl::TlsV1_2) || (sslSocket->sessionProtocol() == QSsl::TlsV1_3));
    QCOMPARE(sslSocket->peerCertificate(), QSslCertificate::fromData(cert.certificate).first());

    client.send("GET /tls HTTP/1.1\r\n\r\nGET /tls2 HTTP/1.1\r\n\r\n");
    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /tls"));
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /tls2"));

    if (!QStandardPaths::findExecutable(u"curl"_qs).isEmpty())
    {
        const ToolResult curl = runTool(u"curl"_qs, {u"-sS"_qs, u"-k"_qs, u"--compressed"_qs
            , u"https://127.0.0.1:%1/big"_qs.arg(port())});
        QVERIFY(curl.finished);
        QCOMPARE(curl.exitCode, 0);
        QCOMPARE(curl.output, jsonOfSize(10 * 1024));
    }

    // plain HTTP to a TLS server gets no HTTP answer
    WebServerTestClient plain;
    QVERIFY(plain.connectTo(port()));
    plain.send("GET /plain HTTP/1.1\r\n\r\n");
    QTest::qWait(300);
    QVERIFY(!plain.buffer().contains("HTTP/1.1"));
    QVERIFY(std::none_of(m_handler.requests.cbegin(), m_handler.requests.cend()
        , [](const Request &r) { return r.path == u"/plain"; }));
}

void TestServer::tlsProtocols_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("TLS 1.1") << QStringList {u"-tls1_1"_qs, u"-cipher"_qs, u"DEFAULT@SECLEVEL=0"_qs} << false;
    QTest::newRow("TLS 1.0") << QStringList {u"-tls1"_qs, u"-cipher"_qs, u"DEFAULT@SECLEVEL=0"_qs} << false;
    QTest::newRow("TLS 1.2") << QStringList {u"-tls1_2"_qs} << true;
    QTest::newRow("TLS 1.3") << QStringList {u"-tls1_3"_qs} << true;
    QTest::newRow("TLS 1.2, GCM with ECDHE") << QStringList {u"-tls1_2"_qs, u"-cipher"_qs, u"ECDHE-RSA-AES128-GCM-SHA256"_qs} << true;
    QTest::newRow("TLS 1.2, RSA key exchange") << QStringList {u"-tls1_2"_qs, u"-cipher"_qs, u"AES128-GCM-SHA256"_qs} << false;
    QTest::newRow("TLS 1.2, CBC with ECDHE") << QStringList {u"-tls1_2"_qs, u"-cipher"_qs, u"ECDHE-RSA-AES128-SHA256"_qs} << false;
}

void TestServer::tlsProtocols()
{
    QFETCH(QStringList, options);
    QFETCH(bool, accepted);

    if (QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
        QSKIP("openssl is not installed");

    QTemporaryDir dir;
    const WebServerTest::CertificateFiles cert = WebServerTest::makeSelfSignedCertificate(dir.path());
    QVERIFY(m_server->setupHttps(cert.certificate, cert.key));

    const ToolResult result = runTool(u"openssl"_qs, QStringList {u"s_client"_qs, u"-connect"_qs
        , u"127.0.0.1:%1"_qs.arg(port())} + options);
    QVERIFY(result.finished);
    const bool established = (result.exitCode == 0) && result.output.contains("Cipher is ")
        && !result.output.contains("Cipher is (NONE)");
    QVERIFY2(established == accepted, result.output.constData());
}

void TestServer::httpsSetupFailure()
{
    if (QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
        QSKIP("openssl is not installed");

    QTemporaryDir dir;
    const WebServerTest::CertificateFiles cert = WebServerTest::makeSelfSignedCertificate(dir.path());
    QVERIFY(m_server->setupHttps(cert.certificate, cert.key));
    QVERIFY(!m_server->setupHttps(cert.certificate, "not a key"));
    QVERIFY(!m_server->setupHttps("not a certificate", cert.key));

    // back to plain HTTP
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send("GET /plain HTTP/1.1\r\n\r\n");
    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /plain"));
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
