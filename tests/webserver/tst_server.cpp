/*
 * Runs a real Server on the loopback address and talks to it through client sockets, checking
 * replies, closed connections, limits, timeouts and TLS. Server, clients and test share one thread
 * and its event loop, so waiting has to keep that loop running; a blocking wait would stop the
 * server as well. Each test gets a new server, or replaces it through restartServer() to set
 * tighter limits, and must ask port() afterwards. The handler outlives the servers and records the
 * requests that reach it, which is how a test proves that something was not served.
 */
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
    // Gives exactly size bytes that compress well. For 900 the loop stops at 1 + 21 * 43 = 904
    // bytes, the cut leaves 899 and the bracket makes 900. The last record is usually cut in two,
    // so only the bytes count, not the JSON.
    QByteArray jsonOfSize(const int size)
    {
        QByteArray data = "[";
        while (data.size() < (size - 1))
            data.append("{\"hash\":\"0123456789abcdef\",\"progress\":0.5},");
        data.truncate(size - 1);
        data.append(']');
        return data;
    }

    // Stands in for the application behind the server. The path chooses the kind of reply, and
    // what was asked is kept for the tests to look at.
    class TestHandler final : public IRequestHandler
    {
    public:
        Response handleRequest(const Request &request, const ConnectionEndpoints &env) override
        {
            // Recorded before anything else, so a request that the server refuses by itself does
            // not show up here.
            requests.append(request);
            lastEnv = env;

            Response response;
            response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_TXT);
            if (request.path == u"/big")
            {
                response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_JSON);
                // 10 KiB is above the size from which replies are compressed; the 900 bytes of
                // /small are below it.
                response.content = jsonOfSize(10 * 1024);
            }
            else if (request.path == u"/huge")
            {
                // Far more than the socket buffers take in, so the reply gets stuck when the
                // client does not read. writeTimeout() depends on that.
                response.content = QByteArray(32 * 1024 * 1024, 'h');
            }
            else if (request.path == u"/small")
            {
                response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_JSON);
                response.content = jsonOfSize(900);
            }
            else
            {
                // Method and path come back as the body, which lets a test tell which request a
                // reply belongs to. The query is not repeated.
                response.content = (request.method + u' ' + request.path).toUtf8();
            }
            return response;
        }

        bool acceptsLargeBody(const Request &head, const ConnectionEndpoints &) override
        {
            // Asked with the head alone, before the body has been read. The name is in lower case
            // because the parser stores header names that way.
            return head.headers.contains(u"x-may-upload"_qs);
        }

        bool isConnectionLimitExempt(const QHostAddress &address) const override
        {
            return exempt.contains(address);
        }

        bool served(const QString &path) const
        {
            return std::any_of(requests.cbegin(), requests.cend(), [&path](const Request &r) { return r.path == path; });
        }

        QList<Request> requests;
        ConnectionEndpoints lastEnv;
        // init() does not reset this list, so a value set by one test still holds in those that
        // run after it.
        QList<QHostAddress> exempt;
    };

    std::unique_ptr<WebServerTestClient> clientFrom(const QString &sourceAddress, const quint16 port)
    {
        auto client = std::make_unique<WebServerTestClient>();
        // Binding before connecting fixes the address the server sees; port 0 lets the system pick
        // a free one. It allows clients from several loopback addresses on one machine.
        client->socket()->bind(QHostAddress(sourceAddress), 0);
        client->socket()->connectToHost(QHostAddress::LocalHost, port);
        // callers check the connection themselves
        (void)QTest::qWaitFor([&]() { return client->isConnected(); }, 5000);
        return client;
    }

    // The defaults describe a tool that has not ended, so a result left unfilled cannot pass for
    // success.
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
        // Error output is part of the result, so it appears in the message of a failed check.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        // The tool sees the end of its input at once. Otherwise s_client would keep the connection
        // open and wait for something to send.
        process.closeWriteChannel();
        ToolResult result;
        // Not waitForFinished(): that would block the thread the server needs to answer the tool.
        result.finished = QTest::qWaitFor([&]() { return process.state() == QProcess::NotRunning; }, 20000);
        if (!result.finished)
        {
            // The process must have ended before its object goes out of scope at the end of this
            // function.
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
    void smuggling_data();
    void smuggling();
    void otherMethods();
    void headCap();
    void incompleteHeadCap();
    void bodies();
    void largeBodies();
    void bodyMemoryBound();
    void headDeadline();
    void headRequest();
    void connectionClose_data();
    void connectionClose();
    void gzip_data();
    void gzip();
    void idleSweep();
    void connectionLimit();
    void perAddressLimit();
    void capClosesIdleConnection();
    void writeTimeout();
    void tlsDefaults();
    void tls();
    void tlsProtocols_data();
    void tlsProtocols();
    void httpsSetupFailure();

private:
    bool loggedWarning(const QString &text) const;
    quint16 port() const;
    void restartServer(const ServerLimits &limits);

    // Declared before the server, and so destroyed after it: the server holds a pointer to the
    // handler.
    TestHandler m_handler;
    std::unique_ptr<Server> m_server;
    // The last message logged before the test proper began; -1 means that there was none.
    int m_lastLogId = -1;
};

void TestServer::initTestCase()
{
    // Comes before init(), which already reads from the logger.
    Logger::createInstance();
}

void TestServer::init()
{
    // The handler is shared by the tests, so its record has to start empty for the counts to be
    // right.
    m_handler.requests.clear();
    m_server = std::make_unique<Server>(&m_handler);
    // Port 0 takes whatever port is free, so runs side by side do not collide.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    // Warnings from earlier tests have the same texts. Remembering where the log stands keeps
    // loggedWarning() from finding those.
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    m_lastLogId = messages.isEmpty() ? -1 : messages.last().id;
}

void TestServer::cleanup()
{
    m_server.reset();
}

// Looks for the exact text among the messages logged since init(), and only among warnings.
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

// The old server goes away with its connections and the new one gets a port of its own, so call
// this before any client connects.
void TestServer::restartServer(const ServerLimits &limits)
{
    m_server = std::make_unique<Server>(&m_handler, nullptr, limits);
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestServer::pipelining()
{
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    // Both requests go out in one write, so the server finds the second in its buffer while it
    // answers the first. The replies must come in the same order.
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

    // Both ends are on this machine, so the addresses are equal and only the ports tell the
    // client's side from the server's.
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
    // The 52 bytes make 13 pieces of 4.
    for (int i = 0; i < request.size(); i += 4)
    {
        client.send(request.mid(i, 4));
        // pieces in separate reads: the pause is what is tested
        QTest::qWait(2);
        // Left out after the last piece, sent at i = 48, because the request is whole then and may
        // have been served already.
        if ((i + 4) < request.size())
            QCOMPARE(m_handler.requests.size(), 0);
    }

    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /pieces"));
    QCOMPARE(m_handler.requests.size(), 1);
    // One request, one reply: anything left here would be a second answer.
    QVERIFY(client.buffer().isEmpty());
}

void TestServer::badRequests_data()
{
    QTest::addColumn<QByteArray>("badRequest");

    QTest::newRow("bad request line") << QByteArray("GET /x HTTP/2\r\n\r\n");
    QTest::newRow("header without colon") << QByteArray("GET /x HTTP/1.1\r\nbroken\r\n\r\n");
    // One byte above what the parser accepts at all, hence a 400. Sizes between the small-body
    // limit and this one get a 413, see largeBodies().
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
    // The good request in front must still be answered. The one behind must not be, since after a
    // bad request nobody can say where the next one starts.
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
    // Only /ok has reached the handler.
    QCOMPARE(m_handler.requests.size(), 1);
    QVERIFY(loggedWarning(u"Bad Http request, closing socket. IP: 127.0.0.1"_qs));
}

void TestServer::smuggling_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    // If this request is ever served, the server has taken bytes of a body for a request.
    const QByteArray hidden = "GET /hidden HTTP/1.1\r\n\r\n";
    const QByteArray length = QByteArray::number(hidden.size());
    // A correct chunk: the size is written in hex, so the 24 bytes of the hidden request are
    // announced as 18.
    QTest::newRow("chunked") << QByteArray("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        + QByteArray::number(hidden.size(), 16) + "\r\n" + hidden + "\r\n0\r\n\r\n") << 501;
    QTest::newRow("length and chunked") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden) << 501;
    QTest::newRow("two lengths") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 27\r\n\r\n" + hidden) << 400;
    QTest::newRow("blank before colon") << QByteArray("POST /x HTTP/1.1\r\nContent-Length : 27\r\n\r\n" + hidden) << 400;
    QTest::newRow("signed length") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: +27\r\n\r\n" + hidden) << 400;
    QTest::newRow("folded line") << QByteArray("GET /x HTTP/1.1\r\nX-A: 1\r\n Content-Length: 27\r\n\r\n" + hidden) << 400;
    QTest::newRow("bare LF") << QByteArray("GET /x HTTP/1.1\r\nX-A: 1\nContent-Length: 27\r\n\r\n" + hidden) << 400;
    // Here the length is counted from the hidden request, so the body ends exactly where /after
    // begins.
    QTest::newRow("GET with a body") << QByteArray("GET /x HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n" + hidden) << 200;
    QTest::newRow("HEAD with a body") << QByteArray("HEAD /x HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n" + hidden) << 200;
}

void TestServer::smuggling()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send(request + "GET /after HTTP/1.1\r\n\r\n");

    Reply reply;
    // A reply to HEAD states a length but has no body; the client must be told, or it would wait
    // for bytes that never come.
    QVERIFY(client.waitForReply(reply, request.startsWith("HEAD")));
    QCOMPARE(reply.statusCode, status);
    if (status == 200)
    {
        // the body was dropped whole: what follows it is the next request
        QVERIFY(client.waitForReply(reply));
        QCOMPARE(reply.body, QByteArray("GET /after"));
    }
    else
    {
        // A refusal has to end the connection, as the rest of the input can no longer be split
        // into requests.
        QCOMPARE(reply.header("connection"), QByteArray("close"));
        QVERIFY(client.waitForDisconnected());
        QVERIFY(!m_handler.served(u"/after"_qs));
    }
    QVERIFY(!m_handler.served(u"/hidden"_qs));
}

void TestServer::otherMethods()
{
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send("PUT /x HTTP/1.1\r\nContent-Length: 27\r\n\r\nGET /hidden HTTP/1.1\r\n\r\n"
        "OPTIONS * HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\n\r\n");

    Reply reply;
    for (int i = 0; i < 2; ++i)
    {
        // A method that is not allowed is no framing error: the client learns which methods are,
        // and the connection goes on.
        QVERIFY(client.waitForReply(reply));
        QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 405 Method Not Allowed"));
        QCOMPARE(reply.header("allow"), QByteArray("GET, HEAD, POST"));
        QCOMPARE(reply.header("connection"), QByteArray("keep-alive"));
    }
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /after"));
    QVERIFY(client.isConnected());
    // The 405 replies come from the connection itself, so the handler has seen only /after.
    QCOMPARE(m_handler.requests.size(), 1);
}

void TestServer::headCap()
{
    const QByteArray prefix = "GET /long HTTP/1.1\r\nX-Pad: ";
    // Builds a head of exactly headSize bytes, not counting the blank line that ends it. The
    // prefix takes 27, so a head of 65536 has 65509 bytes of padding. headSize must not be below
    // the prefix.
    const auto requestWithHead = [&](const int headSize) -> QByteArray
    {
        return prefix + QByteArray(headSize - prefix.size(), 'p') + "\r\n\r\n";
    };

    {
        WebServerTestClient client;
        QVERIFY(client.connectTo(port()));
        // The largest head allowed. With its ending 65540 bytes are sent, so the limit must be
        // applied to the head without those four.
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
    // Still the one request from the block above.
    QCOMPARE(m_handler.requests.size(), 1);
    QVERIFY(loggedWarning(u"Http request header exceeds limitation, closing socket. Limit: 65536, IP: 127.0.0.1"_qs));
}

void TestServer::incompleteHeadCap()
{
    // a head that never ends is refused as soon as it can no longer fit
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    // A head of 65536 bytes and its 4-byte ending need 65540. After 65539 the end could still come
    // with the next byte, so the server has to wait.
    client.send(QByteArray(65536 + 3, 'a'));
    // nothing may happen for a while: the quiet is what is tested
    QTest::qWait(300);
    QVERIFY(client.isConnected());
    QVERIFY(client.buffer().isEmpty());

    // Byte 65540 is not the end of the head, so the head is now too long whatever follows.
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
    // The head is complete and 5 of the body's bytes are there, which is not enough to serve the
    // request.
    client.send("POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(form.size()) + "\r\n\r\n" + form.left(5));
    // an unfinished body is not served: the quiet is what is tested
    QTest::qWait(100);
    QVERIFY(m_handler.requests.isEmpty());
    client.send(form.mid(5));
    Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("POST /form"));
    QCOMPARE(m_handler.requests.last().posts.value(u"name"_qs), u"fern whistle"_qs);

    // the largest small body
    const QByteArray small = "a=" + QByteArray(64 * 1024 - 2, 'x');
    client.send("POST /small-body HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 65536\r\n\r\n" + small);
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.statusCode, 200);
    QCOMPARE(m_handler.requests.last().posts.value(u"a"_qs).size(), 64 * 1024 - 2);
}

void TestServer::largeBodies()
{
    // without the handler's leave: refused as soon as the head is in, however much is announced
    for (const QByteArray &length : {QByteArray("65537"), QByteArray("67108864")})
    {
        WebServerTestClient client;
        QVERIFY(client.connectTo(port()));
        // Only 1000 bytes of the body are sent: the answer must come from the announced length,
        // not from what has arrived.
        client.send("POST /upload HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n" + QByteArray(1000, 'x'));
        Reply reply;
        QVERIFY(client.waitForReply(reply));
        QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 413 Payload Too Large"));
        QCOMPARE(reply.header("connection"), QByteArray("close"));
        QVERIFY(client.waitForDisconnected());
    }
    QVERIFY(loggedWarning(u"Http request size exceeds limitation, closing socket. Limit: 65536, IP: 127.0.0.1"_qs));

    // with it, the largest body allowed is read whole
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    // 64 MiB in all, the most the parser takes.
    const QByteArray body = "a=" + QByteArray(64 * 1024 * 1024 - 2, 'y');
    client.send("POST /upload HTTP/1.1\r\nX-May-Upload: 1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 67108864\r\n\r\n" + body.left(100000));
    client.send(body.mid(100000) + "GET /after HTTP/1.1\r\n\r\n");
    Reply reply;
    // Longer than the usual wait, for the whole body has to pass through the socket first.
    QVERIFY(client.waitForReply(reply, false, 30000));
    QCOMPARE(reply.body, QByteArray("POST /upload"));
    // The refused uploads never reached the handler, and the reply just checked was made by it, so
    // exactly this request is found. Use the iterator before the next wait: the handler may append
    // to the list then.
    const auto upload = std::find_if(m_handler.requests.cbegin(), m_handler.requests.cend()
        , [](const Request &r) { return r.path == u"/upload"; });
    QCOMPARE(upload->posts.value(u"a"_qs).size(), body.size() - 2);
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /after"));
}

void TestServer::bodyMemoryBound()
{
    ServerLimits limits;
    // Room for three bodies of 1 MiB.
    limits.bodyMemoryLimit = 3 * 1024 * 1024;
    restartServer(limits);

    const QByteArray head = "POST /upload HTTP/1.1\r\nX-May-Upload: 1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 1048576\r\n\r\n";
    std::vector<std::unique_ptr<WebServerTestClient>> uploads;
    for (int i = 0; i < 3; ++i)
    {
        uploads.push_back(std::make_unique<WebServerTestClient>());
        QVERIFY(uploads.back()->connectTo(port()));
        // Just 1000 bytes each, so that the bodies stay unfinished. What counts against the bound
        // is the announced length: three times 1048576, not 3000.
        uploads.back()->send(head + QByteArray(1000, 'x'));
    }

    // the fourth would pass the bound while the three are still coming
    QTRY_COMPARE(m_server->bodyMemoryInUse(), 3 * 1024 * 1024);
    WebServerTestClient fourth;
    QVERIFY(fourth.connectTo(port()));
    // No body is sent, as the head alone must lead to the refusal. The 503 says that the lack of
    // room is for now, unlike a 413.
    fourth.send(head);
    Reply reply;
    QVERIFY(fourth.waitForReply(reply));
    QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 503 Service Unavailable"));
    QCOMPARE(reply.header("connection"), QByteArray("close"));
    QVERIFY(fourth.waitForDisconnected());
    QVERIFY(loggedWarning(u"Too much Http request data being received, closing socket. IP: 127.0.0.1"_qs));

    // once one is done its room is free again
    uploads.front()->send(QByteArray(1048576 - 1000, 'x'));
    QVERIFY(uploads.front()->waitForReply(reply));
    QCOMPARE(reply.statusCode, 200);
    QCOMPARE(m_server->bodyMemoryInUse(), 2 * 1024 * 1024);
    WebServerTestClient fifth;
    QVERIFY(fifth.connectTo(port()));
    // 2 MiB are in use and 1 MiB is added. Reaching the bound exactly is allowed.
    fifth.send(head + QByteArray(1048576, 'x'));
    QVERIFY(fifth.waitForReply(reply));
    QCOMPARE(reply.statusCode, 200);
}

void TestServer::headDeadline()
{
    ServerLimits limits;
    // Short enough for a quick test, yet well below the time after which an idle connection is
    // dropped, so the two cannot be confused.
    limits.headTimeout = std::chrono::milliseconds(1500);
    restartServer(limits);

    // a byte every 200 ms keeps the idle timer fresh, but not the head's deadline
    WebServerTestClient trickle;
    QVERIFY(trickle.connectTo(port()));
    // 131 bytes, one every 200 ms, would take about 26 seconds: the deadline is bound to come
    // first.
    const QByteArray request = "GET /slow HTTP/1.1\r\nX-Pad: " + QByteArray(100, 'p') + "\r\n\r\n";
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    // Stops as soon as the server hangs up; the 5 seconds only keep a failing test from going on
    // to the end of the request.
    while (trickle.isConnected() && (sent < request.size()) && (clock.elapsed() < 5000))
    {
        trickle.send(request.mid(sent++, 1));
        // the pace of the trickle is what is tested
        QTest::qWait(200);
    }
    QVERIFY(trickle.waitForDisconnected());
    // The clock starts a little after the server's, hence 1400 rather than 1500. The upper bound
    // leaves room for a slow machine and still rules out the idle limit.
    QVERIFY2((clock.elapsed() >= 1400) && (clock.elapsed() < 3500), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(trickle.buffer().startsWith("HTTP/1.1 408 Request Timeout\r\n"));
    QVERIFY(!m_handler.served(u"/slow"_qs));

    // the deadline is per request: a kept-alive connection gets a new one each time
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    // Three rounds of 700 ms take 2100 ms, more than the 1500 allowed. A deadline counted from the
    // start of the connection would fail in the last round.
    for (int i = 0; i < 3; ++i)
    {
        client.send("GET /a HTTP/1.1\r\n");
        // half a head, then the rest within the deadline
        QTest::qWait(700);
        client.send("\r\n");
        Reply reply;
        QVERIFY(client.waitForReply(reply));
        QCOMPARE(reply.body, QByteArray("GET /a"));
    }
}

void TestServer::headRequest()
{
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send("HEAD /head HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n\r\n");

    Reply head, next;
    QVERIFY(client.waitForReply(head, true));
    QCOMPARE(head.statusCode, 200);
    // The handler's reply would be "HEAD /head", 10 bytes. The length is stated though the body is
    // left out.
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

    // With version 1.1 the connection stays open unless told otherwise.
    QTest::newRow("1.1") << QByteArray("GET /1 HTTP/1.1\r\n\r\n") << false;
    QTest::newRow("1.1 close") << QByteArray("GET /1 HTTP/1.1\r\nConnection: close\r\n\r\n") << true;
    // The header is a list, its words are matched in any case, and close wins over keep-alive.
    QTest::newRow("1.1 Keep-Alive, Close") << QByteArray("GET /1 HTTP/1.1\r\nConnection: Keep-Alive, Close\r\n\r\n") << true;
    QTest::newRow("1.1 keep-alive") << QByteArray("GET /1 HTTP/1.1\r\nConnection: keep-alive\r\n\r\n") << false;
    // With version 1.0 it is the other way round: only an explicit keep-alive holds the connection
    // open, and another word such as upgrade does not.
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
    // The second request is in the server's hands before it answers the first, so a closing
    // connection must leave it unserved on purpose.
    client.send(request + "GET /2 HTTP/1.1\r\n\r\n");

    Reply first;
    QVERIFY(client.waitForReply(first));
    QCOMPARE(first.body, QByteArray("GET /1"));
    // The reply has to announce what the server is about to do, so that the client knows whether
    // to send more.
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
    // Gzip is not named, but the wildcard covers it, and a low weight is still a yes.
    QTest::newRow("10 KiB, wildcard") << QByteArray("/big") << QByteArray("identity;q=0.5, *;q=0.1") << true;
    QTest::newRow("10 KiB, gzip;q=0") << QByteArray("/big") << QByteArray("gzip;q=0") << false;
    QTest::newRow("10 KiB, gzip;q=0 and wildcard") << QByteArray("/big") << QByteArray("gzip;q=0, *") << false;
    QTest::newRow("10 KiB, none") << QByteArray("/big") << QByteArray() << false;
    // The client would take gzip, but the body is too small to be worth it.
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
    // The row without a value sends no such header at all, rather than an empty one.
    if (!acceptEncoding.isEmpty())
        request += "Accept-Encoding: " + acceptEncoding + "\r\n";
    client.send(request + "\r\n");

    Reply reply;
    QVERIFY(client.waitForReply(reply));
    // The sizes must match those in TestHandler, which makes its replies with the same function.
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

    // the active client asks every 2500 ms until the idle one is dropped
    qint64 nextRequestAt = 0;
    const bool dropped = QTest::qWaitFor([&]
    {
        if (clock.elapsed() >= nextRequestAt)
        {
            active.send("GET /alive HTTP/1.1\r\n\r\n");
            // Counted from the planned time, not from the moment of sending, so delays do not add
            // up and the active client never comes near 7 seconds of silence.
            nextRequestAt += 2500;
        }
        return !idle.isConnected();
    }, 13000);
    const qint64 droppedAfter = clock.elapsed();

    // 7000 ms of silence, found by a sweep every 2000 ms; some slack for a busy machine
    QVERIFY2(dropped && !idle.isConnected(), "idle connection was not dropped");
    QVERIFY2(droppedAfter >= 6900, qPrintable(QString::number(droppedAfter)));
    QVERIFY2(droppedAfter <= 10500, qPrintable(QString::number(droppedAfter)));
    QVERIFY(active.isConnected());

    Reply reply;
    active.send("GET /still HTTP/1.1\r\n\r\n");
    // The replies to /alive have piled up unread; they are passed over until the one just asked
    // for comes.
    do
    {
        QVERIFY(active.waitForReply(reply));
    } while (reply.body != "GET /still");
}

void TestServer::connectionLimit()
{
    // one address may hold only a few slots, unless the handler vouches for it
    m_handler.exempt = {QHostAddress(QHostAddress::LocalHost)};

    // In batches that the listen backlog takes without drops, but quickly: a slow
    // build-up would let the idle sweep thin them out.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<WebServerTestClient>> clients;
    // 20 batches of 25 make 500 connections, as many as the server holds at once.
    for (int batch = 0; batch < 20; ++batch)
    {
        // An index, because an iterator would become invalid as the vector grows.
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
        // Each client gets one request answered and then falls silent, which makes it an idle
        // connection that may be closed for a newcomer.
        for (auto it = (clients.cbegin() + first); it != clients.cend(); ++it)
            (*it)->send("GET /n HTTP/1.1\r\n\r\n");
        // Waiting for the replies here keeps the batches apart in time, so the first one is surely
        // the longest idle.
        QVERIFY(QTest::qWaitFor([&]()
        {
            return std::all_of((clients.cbegin() + first), clients.cend(), [](const auto &c) { return c->buffer().endsWith("GET /n"); });
        }, 5000));
    }
    QCOMPARE(m_handler.requests.size(), 500);
    QVERIFY2(clock.elapsed() < 5000, "too slow to stay clear of the idle sweep");

    // the 501st takes the place of the connection idle for longest
    WebServerTestClient extra;
    QVERIFY(extra.connectTo(port()));
    extra.send("GET /extra HTTP/1.1\r\n\r\n");
    Reply reply;
    QVERIFY(extra.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /extra"));
    // one of the first batch, long before the idle sweep would have come
    QTRY_COMPARE(std::count_if(clients.cbegin(), (clients.cbegin() + 25), [](const auto &c) { return !c->isConnected(); }), 1);
    // Exactly one had to go in all: closing more than needed would be wrong too.
    QCOMPARE(std::count_if(clients.cbegin(), clients.cend(), [](const auto &c) { return !c->isConnected(); }), 1);
}

void TestServer::perAddressLimit()
{
    std::vector<std::unique_ptr<WebServerTestClient>> clients;
    // As many connections as one address may hold at the same time.
    for (int i = 0; i < 32; ++i)
        clients.push_back(clientFrom(u"127.0.0.2"_qs, port()));
    for (const auto &client : clients)
        client->send("GET /mine HTTP/1.1\r\n\r\n");
    // Once all have been answered, the server has taken in the 32 connections and the count is
    // full.
    QTRY_VERIFY(std::all_of(clients.cbegin(), clients.cend(), [](const auto &c) { return c->buffer().endsWith("GET /mine"); }));

    // the 33rd from that address is closed unanswered; another address is served
    const auto refused = clientFrom(u"127.0.0.2"_qs, port());
    // The system completes the connection before the server looks at it, so it may seem open for a
    // moment or be closed already. Both are fine.
    if (refused->isConnected())
        refused->send("GET /refused HTTP/1.1\r\n\r\n");
    QVERIFY(refused->waitForDisconnected());
    QVERIFY(refused->buffer().isEmpty());
    QVERIFY(!m_handler.served(u"/refused"_qs));

    // The count is kept per address, so the full one does not matter here.
    const auto other = clientFrom(u"127.0.0.3"_qs, port());
    other->send("GET /other HTTP/1.1\r\n\r\n");
    Reply reply;
    QVERIFY(other->waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /other"));

    // a freed slot can be taken again
    clients.front()->socket()->disconnectFromHost();
    QVERIFY(clients.front()->waitForDisconnected());
    QTRY_VERIFY_WITH_TIMEOUT([&]()
    {
        // The server may learn of the closed connection later than the client does, so an early
        // attempt can still be refused. Each attempt makes a new client and gives up after a
        // second.
        const auto again = clientFrom(u"127.0.0.2"_qs, port());
        again->send("GET /again HTTP/1.1\r\n\r\n");
        Reply againReply;
        return again->waitForReply(againReply, false, 1000);
    }(), 10000);

    // an exempt address (a trusted proxy) is not counted
    m_handler.exempt = {QHostAddress(u"127.0.0.2"_qs)};
    const auto proxied = clientFrom(u"127.0.0.2"_qs, port());
    proxied->send("GET /proxied HTTP/1.1\r\n\r\n");
    QVERIFY(proxied->waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /proxied"));
}

void TestServer::capClosesIdleConnection()
{
    ServerLimits limits;
    limits.maxConnections = 4;
    restartServer(limits);

    // four receiving large bodies: busy, so a newcomer is refused
    std::vector<std::unique_ptr<WebServerTestClient>> uploads;
    for (int i = 0; i < 4; ++i)
    {
        uploads.push_back(std::make_unique<WebServerTestClient>());
        QVERIFY(uploads.back()->connectTo(port()));
        // One byte of 100000 is sent, which leaves the upload unfinished and the connection busy.
        uploads.back()->send("POST /up HTTP/1.1\r\nX-May-Upload: 1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 100000\r\n\r\nx");
    }
    // Four times 100000. Waiting for the sum makes sure that the server has read the four heads; a
    // connection whose head is still on its way would count as idle and could be closed.
    QTRY_COMPARE(m_server->bodyMemoryInUse(), 400000);
    WebServerTestClient refused;
    QVERIFY(refused.connectTo(port()));
    refused.send("GET /refused HTTP/1.1\r\n\r\n");
    QVERIFY(refused.waitForDisconnected());
    QVERIFY(!m_handler.served(u"/refused"_qs));

    // one finished: kept alive and idle, it makes room
    uploads.at(1)->send(QByteArray(99999, 'x'));
    Reply reply;
    QVERIFY(uploads.at(1)->waitForReply(reply));
    WebServerTestClient newcomer;
    QVERIFY(newcomer.connectTo(port()));
    // No blank line, so the head stays open. The place is made when the connection comes in, not
    // when its request is complete.
    newcomer.send("GET /newcomer HTTP/1.1\r\n");
    QVERIFY(uploads.at(1)->waitForDisconnected());
    QVERIFY(uploads.at(0)->isConnected());

    // a head that trickles is idle too, and the oldest goes first
    newcomer.send("X-Slow: 1\r\n");
    WebServerTestClient late;
    QVERIFY(late.connectTo(port()));
    late.send("GET /late HTTP/1.1\r\n\r\n");
    // Three connections are still busy with uploads and only the newcomer is not, so it is the
    // newcomer that has to go.
    QVERIFY(late.waitForReply(reply));
    QCOMPARE(reply.body, QByteArray("GET /late"));
    QVERIFY(newcomer.waitForDisconnected());
    // Index 1 was closed earlier to make room, so only the uploads behind it are looked at.
    QVERIFY(std::all_of((uploads.cbegin() + 2), uploads.cend(), [](const auto &c) { return c->isConnected(); }));
}

void TestServer::writeTimeout()
{
    ServerLimits limits;
    // With a single slot, the next client can be served only after the stalled one is gone.
    limits.maxConnections = 1;
    limits.writeTimeout = std::chrono::milliseconds(1000);
    restartServer(limits);

    // a client that asks for a large reply and never reads it
    QTcpSocket stalled;
    // Qt stops taking data from the system once this much is waiting, so the client really does
    // not read.
    stalled.setReadBufferSize(1024);
    stalled.connectToHost(QHostAddress::LocalHost, port());
    QTRY_COMPARE(stalled.state(), QAbstractSocket::ConnectedState);
    // A small buffer in the system as well, so that it cannot swallow much of the reply. Set once
    // connected, as the option goes to the open socket.
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.write("GET /huge HTTP/1.1\r\n\r\n");
    // From here on the handler has answered, and the connection is held up by the writing alone.
    QTRY_VERIFY(m_handler.served(u"/huge"_qs));

    // while it holds the only slot nobody else is served; once dropped, its slot is free
    QElapsedTimer clock;
    clock.start();
    bool served = false;
    while (!served && (clock.elapsed() < 10000))
    {
        // A new client in each round, for one that came while the slot was taken gets no reply and
        // is of no further use.
        WebServerTestClient next;
        QVERIFY(next.connectTo(port()));
        next.send("GET /next HTTP/1.1\r\n\r\n");
        Reply reply;
        served = next.waitForReply(reply, false, 500);
    }
    QVERIFY(served);
    // Served earlier than this, the next client would have pushed out a connection with a reply
    // still under way. The clock starts a little late, hence 900 rather than 1000.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
}

void TestServer::tlsDefaults()
{
    // constructing a server narrowed the process-wide default
    const QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // init() has built a server already, which is what this test relies on.
    QCOMPARE(conf.protocol(), QSsl::TlsV1_2OrLater);

    const QList<QSslCipher> ciphers = conf.ciphers();
    QVERIFY(!ciphers.isEmpty());
    // The list must be shorter than what the library supports, or nothing was filtered out.
    QVERIFY(ciphers.size() < QSslConfiguration::supportedCiphers().size());
    // Names that the patterns below would miss. AES256-GCM-SHA384 exchanges keys by plain RSA and
    // ECDHE-RSA-AES128-SHA256 uses CBC, but neither name says so.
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
    // The filter must not go too far: this common suite with ECDHE and GCM has to remain.
    QVERIFY(std::any_of(ciphers.cbegin(), ciphers.cend(), [](const QSslCipher &c) { return c.name() == u"ECDHE-RSA-AES128-GCM-SHA256"; }));
}

void TestServer::tls()
{
    if (QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
        QSKIP("openssl is not installed");

    QTemporaryDir dir;
    const WebServerTest::CertificateFiles cert = WebServerTest::makeSelfSignedCertificate(dir.path());
    QVERIFY(!cert.certificate.isEmpty());
    // The server is listening already; switching to TLS leaves its port as it is and applies to
    // connections made from now on.
    QVERIFY(m_server->setupHttps(cert.certificate, cert.key));

    auto *sslSocket = new QSslSocket;
    // The certificate is self-signed, so checking it against known authorities would fail. The
    // comparison with the file below shows that it is the right one.
    sslSocket->setPeerVerifyMode(QSslSocket::VerifyNone);
    WebServerTestClient client {sslSocket};
    sslSocket->connectToHostEncrypted(u"127.0.0.1"_qs, port());
    // Both sides of the handshake run in this event loop, so it has to be kept going meanwhile.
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
        // With --compressed curl asks for a compressed reply and unpacks it, so the plain text
        // must come out again. With -sS nothing else is printed, and the output can be compared
        // whole.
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
    // no answer may come: the quiet is what is tested
    QTest::qWait(300);
    QVERIFY(!plain.buffer().contains("HTTP/1.1"));
    QVERIFY(std::none_of(m_handler.requests.cbegin(), m_handler.requests.cend()
        , [](const Request &r) { return r.path == u"/plain"; }));
}

void TestServer::tlsProtocols_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("accepted");

    // Security level 0 lets the client offer the old protocol at all, so that the refusal comes
    // from the server.
    QTest::newRow("TLS 1.1") << QStringList {u"-tls1_1"_qs, u"-cipher"_qs, u"DEFAULT@SECLEVEL=0"_qs} << false;
    QTest::newRow("TLS 1.0") << QStringList {u"-tls1"_qs, u"-cipher"_qs, u"DEFAULT@SECLEVEL=0"_qs} << false;
    QTest::newRow("TLS 1.2") << QStringList {u"-tls1_2"_qs} << true;
    QTest::newRow("TLS 1.3") << QStringList {u"-tls1_3"_qs} << true;
    QTest::newRow("TLS 1.2, GCM with ECDHE") << QStringList {u"-tls1_2"_qs, u"-cipher"_qs, u"ECDHE-RSA-AES128-GCM-SHA256"_qs} << true;
    // GCM alone is not enough: the keys are exchanged by plain RSA here, and the server offers no
    // such suite.
    QTest::newRow("TLS 1.2, RSA key exchange") << QStringList {u"-tls1_2"_qs, u"-cipher"_qs, u"AES128-GCM-SHA256"_qs} << false;
    // The reverse case: ECDHE for the keys, but a CBC cipher.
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
    // After a failed handshake s_client also prints a cipher line, with (NONE) in it. Both texts
    // have to be checked, along with the exit code.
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
    // A success first, so that the failures below have a working TLS setup to undo.
    QVERIFY(m_server->setupHttps(cert.certificate, cert.key));
    // Each call spoils one half of the pair: a bad key with a good certificate, then the reverse.
    // Both must report failure.
    QVERIFY(!m_server->setupHttps(cert.certificate, "not a key"));
    QVERIFY(!m_server->setupHttps("not a certificate", cert.key));

    // back to plain HTTP
    WebServerTestClient client;
    QVERIFY(client.connectTo(port()));
    client.send("GET /plain HTTP/1.1\r\n\r\n");
    Reply reply;
    QVERIFY(client.waitForReply(reply));
    // After a failed setup the earlier certificate is not used any longer: the same port speaks
    // plain HTTP again.
    QCOMPARE(reply.body, QByteArray("GET /plain"));
}

// The server needs an event loop but no GUI, so this runs without a display. The moc output is
// included below because TestServer is defined in this source file.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
