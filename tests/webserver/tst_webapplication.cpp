/*
 * Tests the web UI from the outside, over HTTP: response headers, sign-in and sessions, bans,
 * proxy headers, request checks, page delivery and the log API. init() sets up a fresh Foundation,
 * a test then sets its preferences, and startWebUI() builds the WebUI from them; a later change
 * reaches the running UI through applyPrefs(). Client keeps cookies between requests and so
 * carries the session, while rawGet() and WebServerTestClient send bytes exactly as written. Three
 * tests build a WebApplication themselves, to set limits or client addresses that WebUI does not
 * offer. Much is checked through the log, read from an id taken just before the action.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "support/webapptestenv.h"
#include "support/webservertestclient.h"
#include "webserver/server.h"
#include "webserver/webapplication.h"
#include "webserver/webui.h"

using namespace WebAppTest;
using namespace std::chrono_literals;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace
{
    // Compared as a whole, so a change of the policy has to be made here too. The closing
    // frame-ancestors part belongs to the clickjacking protection; customHeaders() checks that it
    // goes when that is off.
    const QByteArray CSP_BUILTIN = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "script-src 'self' 'unsafe-inline'; object-src 'none'; form-action 'self'; frame-ancestors 'self';";
    const QString BAN_TEXT = u"Your IP address has been banned after too many failed authentication attempts."_qs;

    Preferences *prefs()
    {
        return Preferences::instance();
    }

    // Takes what stands between "SID=" and the next semicolon: "SID=abc; HttpOnly" gives "abc".
    // Without the header, or with another cookie in front, the result is empty, which the callers
    // use as "no session was handed out".
    QByteArray sidOf(const Reply &reply)
    {
        static const QRegularExpression sid {u"^SID=([^;]*)"_qs};
        return sid.match(QString::fromLatin1(reply.header("set-cookie"))).captured(1).toLatin1();
    }

    // A body that is not a JSON array comes out as an empty array and not as an error.
    QJsonArray jsonArrayOf(const Reply &reply)
    {
        return QJsonDocument::fromJson(reply.body).array();
    }
}

// init() and cleanup() run around each test function and each data row, so bans, sessions,
// preferences and log messages do not reach from one row into the next.
class TestWebApplication final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void securityHeadersOnEveryResponse_data();
    void securityHeadersOnEveryResponse();
    void connectionRepliesCarrySecurityHeaders_data();
    void connectionRepliesCarrySecurityHeaders();
    void customHeaders();
    void loginAndLogout();
    void loginWithSessionNeedsNoCredentials();
    void banAfterFailures();
    void mappedClientBannedAsIPv4();
    void successResetsFailureCount();
    void noCountingWithZeroLimit();
    void forwardedClientAddress_data();
    void forwardedClientAddress();
    void forwardedClientsBannedApart();
    void dispatchRules_data();
    void dispatchRules();
    void crossSiteChecks_data();
    void crossSiteChecks();
    void hostHeaderValidation_data();
    void hostHeaderValidation();
    void sessionTimeout();
    void localClientWithoutLogin();
    void noLoginSessionsAreBounded();
    void forwardedLocalAddressGetsNoTrust();
    void staticFiles_data();
    void staticFiles();
    void pageTranslationPass();
    void traversalRefused_data();
    void traversalRefused();
    void alternativeUI();
    void invalidLocaleNotUsed();
    void logMain_data();
    void logMain();
    void logPeers();

private:
    void startWebUI();
    void applyPrefs();
    QString baseUrl() const;
    Reply rawGet(const QByteArray &rawPath, const QByteArray &extraHeaders = {});

    // Declared ahead of m_webUI, so that members destroyed in reverse order let the web UI go
    // first, as cleanup() does by hand.
    std::unique_ptr<Foundation> m_foundation;
    std::unique_ptr<WebUI> m_webUI;
};

// Foundation comes first, because prefs() is used from here on. The ban of one second keeps
// banAfterFailures() short; tests in which a ban must not run out set a longer one.
void TestWebApplication::init()
{
    m_foundation = std::make_unique<Foundation>();
    prefs()->setWebUIBanDuration(1s);
}

// The web UI was built on top of the foundation and has to be gone before it.
void TestWebApplication::cleanup()
{
    m_webUI.reset();
    m_foundation.reset();
}

// Call it after the preferences are set, since they are read at the start. Messages logged while
// starting are only seen by tests that took lastLogId() before this call.
void TestWebApplication::startWebUI()
{
    m_webUI = std::make_unique<WebUI>(nullptr);
    QVERIFY(!m_webUI->isErrored());
}

// Makes a running web UI take over changed preferences; the setters alone are enough only before
// startWebUI().
void TestWebApplication::applyPrefs()
{
    prefs()->apply();
}

// The address as digits and not as a name, so the Host header of an ordinary request is an IP
// literal with the right port.
QString TestWebApplication::baseUrl() const
{
    return u"http://127.0.0.1:%1"_qs.arg(m_foundation->port());
}

// The access manager cleans paths; this one sends them as they are.
Reply TestWebApplication::rawGet(const QByteArray &rawPath, const QByteArray &extraHeaders)
{
    // If connecting or reading fails, the untouched result goes back and the caller's check of the
    // status reports it.
    WebServerTestClient client;
    Reply result;
    if (!client.connectTo(m_foundation->port()))
        return result;

    // extraHeaders must bring its own line ends: the last \r\n here is the blank line that closes
    // the head.
    client.send("GET " + rawPath + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_foundation->port())
        + "\r\n" + extraHeaders + "\r\n");
    WebServerTestClient::Reply reply;
    if (!client.waitForReply(reply))
        return result;

    result.status = reply.statusCode;
    result.body = reply.body;
    // Names are put in lower case because the tests look them up that way.
    for (const auto &[name, value] : reply.headers)
        result.headers.insert(name.toLower(), value);
    return result;
}

// The rows reach different ways of producing a reply: a page, an API answer and the refusals 401,
// 403, 404 and 405. A header added in just one of these places would be missing in another row.
void TestWebApplication::securityHeadersOnEveryResponse_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<int>("status");

    QTest::newRow("page") << QByteArray("GET") << u"/"_qs << Headers() << 200;
    // No credentials are sent, and the answer is still 200: a failed login is told by its body,
    // not its status.
    QTest::newRow("login failure") << QByteArray("POST") << u"/api/v2/auth/login"_qs << Headers() << 200;
    QTest::newRow("no session") << QByteArray("GET") << u"/api/v2/log/main"_qs << Headers() << 403;
    QTest::newRow("missing file") << QByteArray("GET") << u"/nothing.html"_qs << Headers() << 404;
    QTest::newRow("wrong method") << QByteArray("GET") << u"/api/v2/auth/login"_qs << Headers() << 405;
    QTest::newRow("cross-site") << QByteArray("GET") << u"/"_qs << Headers {{"Origin", "http://evil.example"}} << 401;
}

void TestWebApplication::securityHeadersOnEveryResponse()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(Headers, headers);
    QFETCH(int, status);

    startWebUI();
    Client client {baseUrl()};
    const Reply reply = client.send(verb, path, {}, headers);
    // Checked ahead of the headers, so that they are known to come from the intended kind of
    // reply.
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("x-xss-protection"), QByteArray("1; mode=block"));
    QCOMPARE(reply.header("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(reply.header("referrer-policy"), QByteArray("same-origin"));
    QCOMPARE(reply.header("x-frame-options"), QByteArray("SAMEORIGIN"));
    QCOMPARE(reply.header("content-security-policy"), CSP_BUILTIN);
    if (status >= 400)
        QVERIFY(reply.header("content-type").startsWith("text/plain; charset=UTF-8"));
}

// Requests that are broken, refused or unfinished at the HTTP level. Their replies must carry the
// same security headers as the pages.
void TestWebApplication::connectionRepliesCarrySecurityHeaders_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    // A Content-Length may hold digits only; the plus sign makes the request malformed.
    QTest::newRow("400") << QByteArray("GET / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx") << 400;
    QTest::newRow("405") << QByteArray("PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 405;
    // a head that never ends
    QTest::newRow("408") << QByteArray("GET / HTTP/1.1\r\nX-Pad: 1") << 408;
    // Announces 64 MiB and sends none of it, so the refusal must come from the declared length
    // alone. The next row makes the head itself too long, with 70000 bytes in one header.
    QTest::newRow("413") << QByteArray("POST /api/v2/torrents/add HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n") << 413;
    QTest::newRow("431") << QByteArray("GET / HTTP/1.1\r\nX-Pad: " + QByteArray(70000, 'p') + "\r\n\r\n") << 431;
    // The request names a transfer coding that is not supported, so where its body ends cannot be
    // known.
    QTest::newRow("501") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n") << 501;
}

void TestWebApplication::connectionRepliesCarrySecurityHeaders()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    // the web UI's own handler, behind a server with a short head deadline
    WebApplication webapp {nullptr};
    // The server keeps a pointer to webapp, so it is declared after it and destroyed before it.
    // The one-second deadline is for the row whose head is not finished; with a longer one, that
    // row would wait longer.
    Http::ServerLimits limits;
    limits.headTimeout = 1s;
    Http::Server server {&webapp, nullptr, limits};
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    WebServerTestClient client;
    QVERIFY(client.connectTo(server.serverPort()));
    client.send(request);
    WebServerTestClient::Reply reply;
    QVERIFY(client.waitForReply(reply));
    QCOMPARE(reply.statusCode, status);
    QCOMPARE(reply.header("x-xss-protection"), QByteArray("1; mode=block"));
    QCOMPARE(reply.header("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(reply.header("referrer-policy"), QByteArray("same-origin"));
    QCOMPARE(reply.header("x-frame-options"), QByteArray("SAMEORIGIN"));
    QCOMPARE(reply.header("content-security-policy"), CSP_BUILTIN);
}

void TestWebApplication::customHeaders()
{
    prefs()->setWebUIClickjackingProtectionEnabled(false);
    prefs()->setWebUICustomHTTPHeadersEnabled(true);
    // One header per line: a good one, an empty line, one without a colon, one with an empty
    // value, and one that names a built-in header.
    prefs()->setWebUICustomHTTPHeaders(u"X-Extra: one\n\nno separator here\nX-Empty:\nX-Content-Type-Options: custom"_qs);
    // Taken before the start, because the header list is read there and the complaint about the
    // bad line is logged then.
    const int lastId = lastLogId();
    startWebUI();

    // A missing page is asked for on purpose: custom headers belong on error replies too.
    const Reply reply = rawGet("/missing");
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.header("x-extra"), QByteArray("one"));
    QVERIFY(reply.headers.contains("x-empty"));
    QCOMPARE(reply.header("x-empty"), QByteArray());
    // The custom value takes the place of the built-in "nosniff". One bad line does not stop the
    // lines after it from being used.
    QCOMPARE(reply.header("x-content-type-options"), QByteArray("custom"));
    // Switching off the clickjacking protection removes both of its parts, this header and the
    // frame-ancestors rule in the policy.
    QVERIFY(!reply.headers.contains("x-frame-options"));
    QVERIFY(!reply.header("content-security-policy").contains("frame-ancestors"));
    QVERIFY(logTextAfter(lastId).contains(u"Missing ':' separator in WebUI custom HTTP header: \"no separator here\""_qs));
}

// Follows one client through a wrong password, a wrong user name, a good login, an API call and
// the logout, then checks that the session is gone on the server as well.
void TestWebApplication::loginAndLogout()
{
    startWebUI();
    Client client {baseUrl()};

    Reply reply = client.login(USERNAME, u"wrong"_qs);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Fails."));
    // A failed login must not hand out a session.
    QVERIFY(!reply.headers.contains("set-cookie"));

    // user names are compared byte for byte
    reply = client.login(USERNAME.toUpper(), PASSWORD);
    QCOMPARE(reply.body, QByteArray("Fails."));

    const int lastId = lastLogId();
    reply = client.login();
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Ok."));
    QVERIFY(reply.header("content-type").startsWith("text/plain; charset=UTF-8"));
    const QByteArray cookie = reply.header("set-cookie");
    // The id has 32 characters of the base64 alphabet, and the attributes keep it from page
    // scripts and from requests that other sites start. The anchors at both ends rule out further
    // attributes.
    QVERIFY2(QRegularExpression(u"^SID=[A-Za-z0-9+/]{32}; HttpOnly; path=/; SameSite=Strict$"_qs)
        .match(QString::fromLatin1(cookie)).hasMatch(), cookie.constData());
    QVERIFY(logTextAfter(lastId).contains(u"WebAPI login success. IP: 127.0.0.1"_qs));
    // Reads the whole log, from -1 on, and not just the part since the login: the password must
    // not turn up in any message.
    QVERIFY(!logTextAfter(-1).contains(PASSWORD));

    reply = client.get(u"/api/v2/log/main"_qs);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));

    reply = client.post(u"/api/v2/auth/logout"_qs);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray());
    const QString logoutCookie = QString::fromLatin1(reply.header("set-cookie"));
    // Logging out empties the cookie and gives it a date in the past, which makes a browser drop
    // it.
    const QRegularExpressionMatch match = QRegularExpression(
        u"^SID=; expires=([A-Z][a-z]{2}, \\d{2}-[A-Z][a-z]{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}) GMT; path=/$"_qs).match(logoutCookie);
    QVERIFY2(match.hasMatch(), qPrintable(logoutCookie));
    // Day and month names are English in this header, so they are parsed with the C locale and not
    // the one of the machine.
    const QDateTime expiry = QLocale::c().toDateTime(match.captured(1), u"ddd, dd-MMM-yyyy hh:mm:ss"_qs);
    QVERIFY(expiry.isValid());
    // The text is in GMT but is parsed as local time, so the result is off by the local offset. At
    // UTC+2 it lies 7200 seconds too early, secsTo() gives about 7200, and taking off the offset
    // of 7200 leaves about 0. Two minutes are allowed for a slow run.
    QVERIFY(qAbs(expiry.secsTo(QDateTime::currentDateTimeUtc().addDays(-1)) - (expiry.offsetFromUtc())) < 120);

    // the old id names nothing any more
    reply = client.get(u"/api/v2/log/main"_qs, {{"Cookie", "SID=" + sidOf(Reply {0, {}, {{"set-cookie", cookie}}, {}})}});
    // The old id was sent by hand, as the client's own cookie is gone after the logout. A 200 here
    // would mean that only the browser had been told to forget the session.
    QCOMPARE(reply.status, 403);
    reply = client.post(u"/api/v2/auth/logout"_qs);
    QCOMPARE(reply.status, 403);
}

// A request with a live session passes the login without a look at its credentials.
void TestWebApplication::loginWithSessionNeedsNoCredentials()
{
    startWebUI();
    Client client {baseUrl()};
    const Reply loginReply = client.login();
    QCOMPARE(loginReply.body, QByteArray("Ok."));

    const int lastId = lastLogId();
    const Reply reply = client.login(u"nobody"_qs, u"nothing"_qs);
    QCOMPARE(reply.body, QByteArray("Ok."));
    // No second session is opened and nothing is logged. Tests that count failed logins therefore
    // need a client without a session.
    QVERIFY(!reply.headers.contains("set-cookie"));
    QVERIFY(!logTextAfter(lastId).contains(u"WebAPI login"_qs));

    // a quoted id with blanks around it finds the session too
    Client other {baseUrl()};
    // A new Client has no cookies, so this shows it is not let in before the hand-written cookie
    // below is tried.
    QCOMPARE(other.get(u"/api/v2/log/main"_qs).status, 403);
    // Puts the id among things the cookie parser has to get past: another cookie, an empty part
    // between two semicolons, blanks around the equals sign, quotes, and a last part with no
    // value.
    const QByteArray cookie = " theme=dark;; SID = \"" + sidOf(loginReply) + "\" ; x";
    QCOMPARE(other.get(u"/api/v2/log/main"_qs, {{"Cookie", cookie}}).status, 200);
}

// Five failures start the ban, which lasts the one second set in init(). The test then goes
// through the ban and out at the other side.
void TestWebApplication::banAfterFailures()
{
    startWebUI();
    Client client {baseUrl()};

    const QString banStart = u"WebAPI login failure. Reason: IP has been banned for 1 seconds after too many failed attempts, IP: 127.0.0.1"_qs;
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        const int lastId = lastLogId();
        const Reply reply = client.login(USERNAME, u"wrong"_qs);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("Fails."));
        // Only what this one attempt logged, so the count in it has to match the attempt and the
        // ban notice must be absent from the first four.
        const QString log = logTextAfter(lastId);
        QVERIFY(log.contains(
            u"WebAPI login failure. Reason: invalid credentials, attempt count: %1, IP: 127.0.0.1, username: %2"_qs
                .arg(QString::number(attempt), USERNAME)));
        // the ban's start is logged once, with the failure that starts it
        QCOMPARE(log.contains(banStart), (attempt == 5));
    }

    // banned: even the right credentials are refused, and not logged one by one
    int lastId = lastLogId();
    // The cookies are of no help here: none of the failed logins gave this client a session.
    Reply reply = client.login();
    QCOMPARE(reply.status, 403);
    QCOMPARE(QString::fromUtf8(reply.body), BAN_TEXT);
    QVERIFY(!reply.headers.contains("set-cookie"));
    QCOMPARE(reply.header("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(client.login(USERNAME, u"wrong"_qs).status, 403);
    // Neither of the two refused logins left a message, so a client that keeps trying during its
    // ban does not fill the log.
    QCOMPARE(logTextAfter(lastId), QString());

    // after the ban the count starts again
    QTRY_COMPARE_WITH_TIMEOUT(client.login(USERNAME, u"wrong"_qs).status, 200, 10000);
    // The poll above sends a wrong login again and again until one is answered with 200. That one
    // is itself the first failure of a new count, so 1 is logged and not 6; the refused ones were
    // not counted.
    QVERIFY(logTextAfter(lastId).contains(u"attempt count: 1, IP: 127.0.0.1"_qs));
    QCOMPARE(client.login().body, QByteArray("Ok."));
}

void TestWebApplication::mappedClientBannedAsIPv4()
{
    // What a dual-stack listener hands over for an IPv4 client; such a
    // listener takes every interface, so the handler is called directly.
    prefs()->setWebUIBanDuration(1h);
    WebApplication webapp {nullptr};
    // Sends one login as if from the given address. Host names port 8080 because it has to agree
    // with the server port in the endpoints; with another port the request would be refused before
    // the login is looked at.
    const auto login = [&webapp](const QString &address, const QString &password)
    {
        Http::Request request;
        request.version = u"1.1"_qs;
        request.method = u"POST"_qs;
        request.path = u"/api/v2/auth/login"_qs;
        request.headers.insert(u"host"_qs, u"127.0.0.1:8080"_qs);
        request.posts = {{u"username"_qs, USERNAME}, {u"password"_qs, password}};
        const Http::ConnectionEndpoints env {QHostAddress(address), 8080, QHostAddress(address), 50000};
        return webapp.handleRequest(request, env);
    };

    const int firstId = lastLogId();
    for (int attempt = 1; attempt <= 5; ++attempt)
        QCOMPARE(login(u"::ffff:127.0.0.1"_qs, u"wrong"_qs).content, QByteArray("Fails."));
    // The sixth attempt has the right password and is refused. The ban of an hour cannot run out
    // before the checks below.
    QCOMPARE(login(u"::ffff:127.0.0.1"_qs, PASSWORD).statusCode, 403u);
    const QString log = logTextAfter(firstId);
    QVERIFY2(log.contains(u"attempt count: 5, IP: 127.0.0.1, username: "_qs), qPrintable(log));
    QVERIFY(log.contains(u"after too many failed attempts, IP: 127.0.0.1"_qs));
    // The mapped form must not show in the log: one client written in two ways would look like
    // two.
    QVERIFY(!log.contains(u"::ffff:"_qs));

    // the same ban holds for the address in its IPv4 form; others are free
    QCOMPARE(login(u"127.0.0.1"_qs, PASSWORD).statusCode, 403u);
    QCOMPARE(login(u"127.0.0.2"_qs, PASSWORD).content, QByteArray("Ok."));
    // The mapped form of the second address starts its own count at 1, so the ban of the first
    // address does not touch it.
    QCOMPARE(login(u"::ffff:127.0.0.2"_qs, u"wrong"_qs).content, QByteArray("Fails."));
    QVERIFY(logTextAfter(firstId).contains(u"attempt count: 1, IP: 127.0.0.2, username: "_qs));
}

// Three failures stay below the five that start a ban. The good login then wipes them, and the
// next failure is number 1 and not 4.
void TestWebApplication::successResetsFailureCount()
{
    startWebUI();
    Client client {baseUrl()};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(client.login(USERNAME, u"wrong"_qs).body, QByteArray("Fails."));
    QCOMPARE(client.login().body, QByteArray("Ok."));
    // Needed before the next wrong login: with the session still alive it would be answered "Ok."
    // without a check of the password.
    QCOMPARE(client.post(u"/api/v2/auth/logout"_qs).status, 200);

    const int lastId = lastLogId();
    QCOMPARE(client.login(USERNAME, u"wrong"_qs).body, QByteArray("Fails."));
    QVERIFY(logTextAfter(lastId).contains(u"attempt count: 1, IP"_qs));
}

// A limit of zero turns the counting off. Seven failures are two more than start a ban in
// banAfterFailures(), and each is logged with a count of 0.
void TestWebApplication::noCountingWithZeroLimit()
{
    prefs()->setWebUIMaxAuthFailCount(0);
    startWebUI();
    Client client {baseUrl()};
    for (int i = 0; i < 7; ++i)
    {
        const int lastId = lastLogId();
        QCOMPARE(client.login(USERNAME, u"wrong"_qs).body, QByteArray("Fails."));
        QVERIFY(logTextAfter(lastId).contains(u"attempt count: 0, IP"_qs));
    }
    QCOMPARE(client.login().body, QByteArray("Ok."));
}

void TestWebApplication::forwardedClientAddress_data()
{
    QTest::addColumn<QString>("trustedProxies");
    QTest::addColumn<QByteArray>("forwardedFor");
    QTest::addColumn<QString>("clientId");

    QTest::newRow("single") << u"127.0.0.1"_qs << QByteArray("203.0.113.7") << u"203.0.113.7"_qs;
    // The right-most entry was added by the proxy that is trusted. What stands to its left came in
    // with the request and may be made up.
    QTest::newRow("right-most untrusted") << u"127.0.0.1"_qs << QByteArray("198.51.100.1, 203.0.113.7") << u"203.0.113.7"_qs;
    QTest::newRow("trusted hops skipped") << u"127.0.0.1;10.0.0.0/8"_qs << QByteArray("203.0.113.7, 10.1.2.3,127.0.0.1") << u"203.0.113.7"_qs;
    QTest::newRow("only trusted") << u"127.0.0.1"_qs << QByteArray("127.0.0.1") << u"127.0.0.1"_qs;
    // A header that holds no address falls back to the address of the connection.
    QTest::newRow("garbage") << u"127.0.0.1"_qs << QByteArray("not-an-address") << u"127.0.0.1"_qs;
    // An entry that cannot be read is passed over, and the ones beside it still count.
    QTest::newRow("ipv6 proxy entry") << u"::1;127.0.0.1;junk"_qs << QByteArray("2001:db8::5") << u"2001:db8::5"_qs;
    QTest::newRow("untrusted sender") << u"10.0.0.1"_qs << QByteArray("203.0.113.7") << u"127.0.0.1"_qs;
    QTest::newRow("no proxy parses") << u"junk;more junk"_qs << QByteArray("203.0.113.7") << u"127.0.0.1"_qs;
}

// A wrong login serves as the probe, since its log message names the address the failure is
// counted for.
void TestWebApplication::forwardedClientAddress()
{
    QFETCH(QString, trustedProxies);
    QFETCH(QByteArray, forwardedFor);
    QFETCH(QString, clientId);

    prefs()->setWebUIReverseProxySupportEnabled(true);
    prefs()->setWebUITrustedReverseProxiesList(trustedProxies);
    startWebUI();

    Client client {baseUrl()};
    const int lastId = lastLogId();
    QCOMPARE(client.login(USERNAME, u"wrong"_qs, {{"X-Forwarded-For", forwardedFor}}).body, QByteArray("Fails."));
    QVERIFY2(logTextAfter(lastId).contains(u"attempt count: 1, IP: %1, username"_qs.arg(clientId)), qPrintable(logTextAfter(lastId)));
}

// Both clients arrive on connections from the proxy's address. If failures were counted per
// connection address, one visitor could lock out all who use the same proxy.
void TestWebApplication::forwardedClientsBannedApart()
{
    prefs()->setWebUIReverseProxySupportEnabled(true);
    prefs()->setWebUITrustedReverseProxiesList(u"127.0.0.1"_qs);
    prefs()->setWebUIBanDuration(3600s);
    startWebUI();

    Client client {baseUrl()};
    const Headers first {{"X-Forwarded-For", "203.0.113.7"}};
    const Headers second {{"X-Forwarded-For", "203.0.113.8"}};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(client.login(USERNAME, u"wrong"_qs, first).body, QByteArray("Fails."));
    QCOMPARE(client.login(USERNAME, PASSWORD, first).status, 403);

    QCOMPARE(client.login(USERNAME, PASSWORD, second).body, QByteArray("Ok."));
}

// The rows fix which refusal wins when several apply, and they separate a wrong method (405) from
// a missing session (403) and an unknown action (404).
void TestWebApplication::dispatchRules_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<int>("status");

    // Answered 405 even without a session, since the login has to be reachable for clients that
    // have none.
    QTest::newRow("login by GET") << QByteArray("GET") << u"/api/v2/auth/login"_qs << false << 405;
    QTest::newRow("logout by GET") << QByteArray("GET") << u"/api/v2/auth/logout"_qs << true << 405;
    QTest::newRow("logout without session") << QByteArray("POST") << u"/api/v2/auth/logout"_qs << false << 403;
    QTest::newRow("log by GET") << QByteArray("GET") << u"/api/v2/log/main"_qs << true << 200;
    QTest::newRow("log by POST") << QByteArray("POST") << u"/api/v2/log/peers"_qs << true << 200;
    // HEAD is not taken as a kind of GET for this action.
    QTest::newRow("log by HEAD") << QByteArray("HEAD") << u"/api/v2/log/main"_qs << true << 405;
    QTest::newRow("log without session") << QByteArray("GET") << u"/api/v2/log/main"_qs << false << 403;
    QTest::newRow("unknown scope, session") << QByteArray("GET") << u"/api/v2/foo/bar"_qs << true << 404;
    // Without a session the answer is 403, the same as for a scope that exists. The session is
    // checked first, so a stranger cannot find out which scopes there are; the row above gives
    // 404.
    QTest::newRow("unknown scope, none") << QByteArray("GET") << u"/api/v2/foo/bar"_qs << false << 403;
    QTest::newRow("scope not built yet") << QByteArray("POST") << u"/api/v2/torrents/delete"_qs << true << 404;
    // Action names are matched exactly: a capital letter is enough for a 404, and so is a trailing
    // slash further down.
    QTest::newRow("unknown action") << QByteArray("GET") << u"/api/v2/log/Main"_qs << true << 404;
    QTest::newRow("unknown auth action") << QByteArray("POST") << u"/api/v2/auth/nothing"_qs << true << 404;
    QTest::newRow("trailing slash") << QByteArray("GET") << u"/api/v2/log/main/"_qs << true << 404;
    QTest::newRow("scope only") << QByteArray("GET") << u"/api/v2/log"_qs << true << 404;
}

void TestWebApplication::dispatchRules()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(bool, withSession);
    QFETCH(int, status);

    startWebUI();
    Client client {baseUrl()};
    // Logging in up front leaves the cookie with the client, and the request below sends it along.
    if (withSession)
        QCOMPARE(client.login().body, QByteArray("Ok."));

    const Reply reply = client.send(verb, path, {}, {});
    QCOMPARE(reply.status, status);
    if (status == 404)
        QCOMPARE(reply.body, QByteArray("Not Found"));
    // A reply to HEAD has no body to compare, so only its status is checked.
    if ((status == 405) && (verb != "HEAD"))
        QCOMPARE(reply.body, QByteArray("Method Not Allowed"));
    if (status == 403)
        QCOMPARE(reply.body, QByteArray("Forbidden"));
}

// A request that names another site as its origin gets 401; one that names none passes, as tools
// outside a browser send neither header.
void TestWebApplication::crossSiteChecks_data()
{
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<bool>("trustProxy");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("warning");

    // The port is known only once the server runs, so the rows hold a placeholder that
    // crossSiteChecks() fills in.
    const QByteArray self = "http://127.0.0.1:%PORT%";
    QTest::newRow("no origin, no referer") << Headers() << false << 200 << QString();
    QTest::newRow("same origin") << Headers {{"Origin", self}} << false << 200 << QString();
    QTest::newRow("same referer") << Headers {{"Referer", self + "/index.html?x=1"}} << false << 200 << QString();
    // An origin without a port means port 80 for http, which is not the port the request went to.
    QTest::newRow("origin without port") << Headers {{"Origin", "http://127.0.0.1"}} << false << 401
        << u"WebUI: Origin header & Target origin mismatch! Source IP: '127.0.0.1'. Origin header: 'http://127.0.0.1'. Target origin: '127.0.0.1:%PORT%'"_qs;
    // The logged address has lost its user name, password and query, so what a referer gives away
    // does not end up in the log.
    QTest::newRow("foreign referer, secrets cut") << Headers {{"Referer", "http://user:pw@evil.example/page?token=abc"}} << false << 401
        << u"WebUI: Referer header & Target origin mismatch! Source IP: '127.0.0.1'. Referer header: 'http://evil.example/page'. Target origin: '127.0.0.1:%PORT%'"_qs;
    // The referer alone would pass. When Origin is present it decides, and a good referer cannot
    // make up for it.
    QTest::newRow("origin wins over referer") << Headers {{"Origin", "http://evil.example"}, {"Referer", self}} << false << 401
        << u"Origin header & Target origin mismatch"_qs;
    QTest::newRow("forwarded host ignored from untrusted") << Headers {{"Origin", "http://proxy.example"}, {"X-Forwarded-Host", "proxy.example"}}
        << false << 401 << u"Target origin: '127.0.0.1:%PORT%'"_qs;
    // The same headers as in the row above; only the trust in the sender differs, and it turns 401
    // into 200.
    QTest::newRow("forwarded host from trusted proxy") << Headers {{"Origin", "http://proxy.example"}, {"X-Forwarded-Host", "proxy.example"}}
        << true << 200 << QString();
}

void TestWebApplication::crossSiteChecks()
{
    QFETCH(Headers, headers);
    QFETCH(bool, trustProxy);
    QFETCH(int, status);
    QFETCH(QString, warning);

    if (trustProxy)
    {
        prefs()->setWebUIReverseProxySupportEnabled(true);
        prefs()->setWebUITrustedReverseProxiesList(u"127.0.0.1"_qs);
    }
    startWebUI();

    const QByteArray port = QByteArray::number(m_foundation->port());
    // The row's values were copied by QFETCH, so filling in the port here leaves the data table as
    // it was.
    for (auto &header : headers)
        header.second.replace("%PORT%", port);
    warning.replace(u"%PORT%"_qs, QString::fromLatin1(port));

    Client client {baseUrl()};
    const int lastId = lastLogId();
    const Reply reply = client.get(u"/"_qs, headers);
    QCOMPARE(reply.status, status);
    if (status == 401)
        QCOMPARE(reply.body, QByteArray("Unauthorized"));
    // An empty text means the row says nothing about the log, not that the log has to be empty.
    if (!warning.isEmpty())
        QVERIFY2(logTextAfter(lastId).contains(warning), qPrintable(logTextAfter(lastId)));
}

// Host names must be on the list, IP addresses have rules of their own, and a port that is given
// must be the server's. The third message, for a refusal under a login bypass, has rows of its own
// below.
void TestWebApplication::hostHeaderValidation_data()
{
    QTest::addColumn<QString>("domains");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("bypass");

    QTest::newRow("any") << u"*"_qs << QByteArray("whatever.example:%PORT%") << 200 << QString();
    QTest::newRow("exact") << u"fern.example"_qs << QByteArray("fern.example:%PORT%") << 200 << QString();
    // Letter case does not matter, and the port may be left out.
    QTest::newRow("letter case") << u"fern.example"_qs << QByteArray("FERN.Example") << 200 << QString();
    // The whole name must match: a listed name at the start or at the end of a longer one is not
    // enough.
    QTest::newRow("suffix attack") << u"fern.example"_qs << QByteArray("fern.example.evil.net") << 401 << QString();
    QTest::newRow("prefix attack") << u"fern.example"_qs << QByteArray("evilfern.example") << 401 << QString();
    // Entries are separated by semicolons, and the blank after one is dropped. The star stands for
    // the part in front of the dot, which must be there, as the next row shows.
    QTest::newRow("wildcard") << u"other.example; *.fern.example"_qs << QByteArray("box.fern.example") << 200 << QString();
    QTest::newRow("wildcard needs a label") << u"*.fern.example"_qs << QByteArray("fern.example") << 401 << QString();
    // The address is not listed; it passes because the connection was made to it.
    QTest::newRow("local address") << u"fern.example"_qs << QByteArray("127.0.0.1") << 200 << QString();
    // A lone semicolon gives a list without entries. The server's own address still works, but no
    // name does, not even localhost.
    QTest::newRow("empty list, local") << u";"_qs << QByteArray("127.0.0.1:%PORT%") << 200 << QString();
    QTest::newRow("empty list, name") << u";"_qs << QByteArray("localhost") << 401 << QString();
    // Even "*" frees only the name. Another port is still refused.
    QTest::newRow("port mismatch") << u"*"_qs << QByteArray("127.0.0.1:1") << 401 << QString();

    // with a login bypass, "*" no longer admits any name: a rebinding page has one
    for (const QString &bypass : {u"local"_qs, u"subnet"_qs})
    {
        const QByteArray tag = bypass.toLatin1();
        QTest::addRow("%s bypass, IP literal", tag.constData()) << u"*"_qs << QByteArray("127.0.0.1:%PORT%") << 200 << bypass;
        QTest::addRow("%s bypass, other IP literal", tag.constData()) << u"*"_qs << QByteArray("192.0.2.7:%PORT%") << 200 << bypass;
        QTest::addRow("%s bypass, IPv6 literal", tag.constData()) << u"*"_qs << QByteArray("[::1]:%PORT%") << 200 << bypass;
        QTest::addRow("%s bypass, localhost", tag.constData()) << u"*"_qs << QByteArray("LocalHost:%PORT%") << 200 << bypass;
        // A name listed beside the star keeps working: the bypass takes away only the star's power
        // to admit all names.
        QTest::addRow("%s bypass, listed name", tag.constData()) << u"*; fern.example"_qs << QByteArray("fern.example:%PORT%") << 200 << bypass;
        QTest::addRow("%s bypass, listed wildcard", tag.constData()) << u"*;*.fern.example"_qs << QByteArray("box.fern.example") << 200 << bypass;
        QTest::addRow("%s bypass, unlisted name", tag.constData()) << u"*"_qs << QByteArray("rebind.evil.example:%PORT%") << 401 << bypass;
        QTest::addRow("%s bypass, unlisted beside a listed one", tag.constData()) << u"*;fern.example"_qs << QByteArray("evil.example") << 401 << bypass;
    }
}

void TestWebApplication::hostHeaderValidation()
{
    QFETCH(QString, domains);
    QFETCH(QByteArray, host);
    QFETCH(int, status);
    QFETCH(QString, bypass);

    prefs()->setServerDomains(domains);
    if (bypass == u"local")
        prefs()->setWebUILocalAuthEnabled(false);
    if (bypass == u"subnet")
    {
        prefs()->setWebUIAuthSubnetWhitelistEnabled(true);
        prefs()->setWebUIAuthSubnetWhitelist({u"10.0.0.0/8"_qs});
    }
    startWebUI();
    host.replace("%PORT%", QByteArray::number(m_foundation->port()));

    const int lastId = lastLogId();
    Client client {baseUrl()};
    const Reply checked = client.get(u"/"_qs, {{"Host", host}});
    QCOMPARE(checked.status, status);
    if (status == 401)
    {
        const QString log = logTextAfter(lastId);
        if (host.endsWith(":1"))
            QVERIFY(log.contains(u"WebUI: Invalid Host header, port mismatch. Request source IP: '127.0.0.1'. Server port: '%1'. Received Host header: '127.0.0.1:1'"_qs
                .arg(m_foundation->port())));
        else if (!bypass.isEmpty())
            QVERIFY2(log.contains(u"WebUI: Host header refused while an authentication bypass is on. Request source IP: '127.0.0.1'. Received Host header: '%1'. To use this host name, add it to the server domains (Preferences/WebUI/ServerDomains)."_qs
                .arg(QString::fromLatin1(host))), qPrintable(log));
        else
            QVERIFY(log.contains(u"WebUI: Invalid Host header. Request source IP: '127.0.0.1'. Received Host header: '%1'"_qs
                .arg(QString::fromLatin1(host))));
    }
}

void TestWebApplication::sessionTimeout()
{
    // the handler and its server alone, with a timeout shorter than the preferences allow
    WebApplication webApp {nullptr};
    // Two seconds leave room on both sides: the pauses of 1200 ms are well below it and the one of
    // 2300 ms is above.
    webApp.setSessionTimeoutForTesting(std::chrono::milliseconds(2000));
    Http::Server server {&webApp};
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    Client client {u"http://127.0.0.1:%1"_qs.arg(server.serverPort())};
    QCOMPARE(client.login().body, QByteArray("Ok."));
    QCOMPARE(client.get(u"/api/v2/log/main"_qs).status, 200);
    // idle periods shorter and longer than the timeout are what is tested
    QTest::qWait(1200);
    // use restarts the clock
    QCOMPARE(client.get(u"/api/v2/log/main"_qs).status, 200);
    // After this pause about 2400 ms have passed since the login, more than the timeout, and the
    // next request still succeeds. The time is therefore counted from the last use and not from
    // the login.
    QTest::qWait(1200);
    QCOMPARE(client.get(u"/api/v2/log/main"_qs).status, 200);
    QTest::qWait(2300);
    QCOMPARE(client.get(u"/api/v2/log/main"_qs).status, 403);
    // and the public page is what an expired client sees
    QVERIFY(client.get(u"/"_qs).body.contains("loginform"));
}

// With the login switched off for local clients, the first request gets its answer and a session
// cookie in one go.
void TestWebApplication::localClientWithoutLogin()
{
    prefs()->setWebUILocalAuthEnabled(false);
    startWebUI();
    Client client {baseUrl()};

    Reply reply = client.get(u"/api/v2/log/main"_qs);
    QCOMPARE(reply.status, 200);
    const QByteArray sid = sidOf(reply);
    QCOMPARE(sid.size(), 32);

    reply = client.get(u"/api/v2/log/main"_qs);
    QCOMPARE(reply.status, 200);
    // The cookie from the first reply was sent back, so the session is used again and no new one
    // is opened.
    QVERIFY(!reply.headers.contains("set-cookie"));

    QCOMPARE(client.login(u"x"_qs, u"y"_qs).body, QByteArray("Ok."));
}

// Without a bound, a client that ignores cookies would add a session with each request. The test
// holds for a bound from 11 to 70 sessions and does not depend on the exact number.
void TestWebApplication::noLoginSessionsAreBounded()
{
    prefs()->setWebUILocalAuthEnabled(false);
    startWebUI();
    Client client {baseUrl()};

    const QByteArray first = sidOf(client.get(u"/api/v2/log/main"_qs));
    QVERIFY(!first.isEmpty());
    const Headers firstCookie {{"Cookie", "SID=" + first}};

    // a few cookie-less clients leave the first session alone
    for (int i = 0; i < 10; ++i)
    {
        // Without its cookie the client counts as a new one and is given another session.
        client.forgetCookies();
        QVERIFY(!sidOf(client.get(u"/api/v2/log/main"_qs)).isEmpty());
    }
    client.forgetCookies();
    Reply reply = client.get(u"/api/v2/log/main"_qs, firstCookie);
    // No new cookie means the first session is still held, next to the ten opened since. This use
    // also makes it the most recent one, so all 70 below are newer.
    QVERIFY(!reply.headers.contains("set-cookie"));

    // a flood of them evicts the least recently used ones, the first among them
    for (int i = 0; i < 70; ++i)
    {
        client.forgetCookies();
        QVERIFY(!sidOf(client.get(u"/api/v2/log/main"_qs)).isEmpty());
    }
    client.forgetCookies();
    reply = client.get(u"/api/v2/log/main"_qs, firstCookie);
    QCOMPARE(reply.status, 200);
    // An id that is no longer known is no error for such a client: it gets its answer together
    // with a new session.
    QVERIFY(!sidOf(reply).isEmpty());
    QVERIFY(sidOf(reply) != first);
}

void TestWebApplication::forwardedLocalAddressGetsNoTrust()
{
    prefs()->setWebUILocalAuthEnabled(false);
    prefs()->setWebUIReverseProxySupportEnabled(true);
    prefs()->setWebUITrustedReverseProxiesList(u"127.0.0.1"_qs);
    startWebUI();
    Client client {baseUrl()};

    QCOMPARE(client.get(u"/api/v2/log/main"_qs, {{"X-Forwarded-For", "127.0.0.1, 203.0.113.9"}}).status, 403);
    // the same request straight from the local host needs no login
    QCOMPARE(client.get(u"/api/v2/log/main"_qs).status, 200);
}

// Files come from a public or a private set depending on the session. The cache rule follows the
// type: pages are not stored, style sheets and scripts keep for 43200 s (12 hours), images for
// 604800 s (7 days).
void TestWebApplication::staticFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<QByteArray>("mustContain");

    // One address with two contents: without a session "/" is the login page, with one the main
    // page. A stored copy would show the wrong one after a login or logout.
    QTest::newRow("login page") << u"/"_qs << false << 200 << QByteArray("text/html") << QByteArray("no-store") << QByteArray("loginform");
    QTest::newRow("main page") << u"/"_qs << true << 200 << QByteArray("text/html") << QByteArray("no-store") << QByteArray("logoutLink");
    // A logged-in client must still reach the public files, since the private set does not replace
    // them.
    QTest::newRow("public file with session") << u"/css/login.css"_qs << true << 200 << QByteArray("text/css")
        << QByteArray("private, max-age=43200") << QByteArray("#error_msg");
    QTest::newRow("script") << u"/scripts/login.js"_qs << false << 200 << QByteArray("application/javascript")
        << QByteArray("private, max-age=43200") << QByteArray("api/v2/auth/login");
    QTest::newRow("image") << u"/images/fernwhistle.png"_qs << false << 200 << QByteArray("image/png")
        << QByteArray("private, max-age=604800") << QByteArray("PNG");
    // A private file looks as if it did not exist; 403 would confirm that it does.
    QTest::newRow("private needs session") << u"/css/style.css"_qs << false << 404 << QByteArray() << QByteArray() << QByteArray();
    // The names of the two sets are not part of the address, so spelling one out leads nowhere.
    QTest::newRow("no way into private by path") << u"/private/index.html"_qs << false << 404 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("missing") << u"/missing.html"_qs << true << 404 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("public folder") << u"/scripts"_qs << false << 404 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("private folder") << u"/css/"_qs << true << 404 << QByteArray() << QByteArray() << QByteArray();
}

void TestWebApplication::staticFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, withSession);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, cacheControl);
    QFETCH(QByteArray, mustContain);

    startWebUI();
    Client client {baseUrl()};
    if (withSession)
        QCOMPARE(client.login().body, QByteArray("Ok."));

    const Reply reply = client.get(path);
    QCOMPARE(reply.status, status);
    // The rows that expect 404 leave the remaining columns empty, so there is nothing more to
    // compare.
    if (status != 200)
        return;
    QCOMPARE(reply.header("content-type"), contentType);
    QCOMPARE(reply.header("cache-control"), cacheControl);
    QVERIFY(reply.body.contains(mustContain));
    // Neither a translation marker nor a placeholder may be left in what is sent.
    QVERIFY(!reply.body.contains("FWH_TR"));
    QVERIFY(!reply.body.contains("${"));
}

// Pages are run through a pass that resolves the markers and fills in the language and a cache id.
// The test reads the results from the login page, the main page and a view.
void TestWebApplication::pageTranslationPass()
{
    prefs()->setLocale(u"pt_BR"_qs);
    startWebUI();
    Client client {baseUrl()};

    const Reply loginPage = client.get(u"/"_qs);
    QCOMPARE(loginPage.status, 200);
    // The page names only the language, "pt", although the locale set is pt_BR.
    QVERIFY(loginPage.body.contains("<html lang=\"pt\">"));
    QVERIFY(loginPage.body.contains(">Username</label>"));
    QVERIFY(loginPage.body.contains("value=\"Login\""));

    // Catches the id in links such as "login.js?v=abc123"; the closing quote makes sure it is
    // taken whole.
    static const QRegularExpression cacheIdPattern {u"\\?v=([0-9a-z]+)\""_qs};
    const QString loginText = QString::fromUtf8(loginPage.body);
    QStringList ids;
    for (auto it = cacheIdPattern.globalMatch(loginText); it.hasNext();)
        ids.append(it.next().captured(1));
    // icon, style sheets and script: one id for all
    QCOMPARE(ids.size(), 4);
    // All four links carry the first one's id, so it belongs to the run and not to the single
    // file.
    QCOMPARE(ids.count(ids[0]), 4);

    QCOMPARE(client.login().body, QByteArray("Ok."));
    const QString mainText = QString::fromUtf8(client.get(u"/"_qs).body);
    QCOMPARE(cacheIdPattern.match(mainText).captured(1), ids[0]);
    // the cached copy is served the same
    QCOMPARE(QString::fromUtf8(client.get(u"/"_qs).body), mainText);

    const Reply prefsPage = client.get(u"/views/preferences.html"_qs);
    QCOMPARE(prefsPage.status, 200);
    QVERIFY(!prefsPage.body.contains("${"));
    QVERIFY(prefsPage.body.contains(">User Interface Language:</label>"));
    // one language option per embedded translation
    QVERIFY(prefsPage.body.contains("<option value=\"pt_BR\">"));
    // Exactly one, so the list of languages is not added twice.
    QCOMPARE(prefsPage.body.count("<option value=\"de\">"), 1);

    // a new run draws a new cache id
    m_webUI.reset();
    // Only the web UI is built anew; the foundation and its preferences stay.
    startWebUI();
    Client again {baseUrl()};
    const QString newId = cacheIdPattern.match(QString::fromUtf8(again.get(u"/"_qs).body)).captured(1);
    QVERIFY(!newId.isEmpty());
    // A changed id changes the addresses of scripts and style sheets, so after a restart a browser
    // fetches them again although its copies may be kept for hours.
    QVERIFY(newId != ids[0]);
}

// Paths that step out of the folder or hide a separator are refused as 400 before any file is
// looked up, which is why they do not end as 404.
void TestWebApplication::traversalRefused_data()
{
    QTest::addColumn<QByteArray>("rawPath");
    QTest::addColumn<int>("status");

    QTest::newRow("dot-dot") << QByteArray("/scripts/../index.html") << 400;
    // %2e is a dot, so the check has to see the decoded path. The row with %5c does the same for a
    // backslash, which some systems take as a separator.
    QTest::newRow("encoded dot-dot") << QByteArray("/%2e%2e/private/index.html") << 400;
    QTest::newRow("dot") << QByteArray("/./index.html") << 400;
    QTest::newRow("backslash") << QByteArray("/css%5clogin.css") << 400;
    QTest::newRow("deep dot-dot") << QByteArray("/css/../../../../etc/passwd") << 400;
    // The counterpart: a dot inside a name is no reason to refuse.
    QTest::newRow("dots in a name are fine") << QByteArray("/css/login.css") << 200;
}

void TestWebApplication::traversalRefused()
{
    QFETCH(QByteArray, rawPath);
    QFETCH(int, status);

    startWebUI();
    // Sent raw because a normal client would tidy up the dots itself and the server would not get
    // to see them.
    const Reply reply = rawGet(rawPath);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("x-content-type-options"), QByteArray("nosniff"));
    if (status == 400)
        QCOMPARE(reply.body, QByteArray("Bad Request"));
}

// Sets up a user's own UI folder with pages, links leading out of it and a file that is too large,
// then checks what is served from it.
void TestWebApplication::alternativeUI()
{
    QTemporaryDir dir;
    const QString realRoot = dir.path() + u"/ui"_qs;
    QVERIFY(QDir().mkpath(realRoot + u"/public/css"_qs));
    QVERIFY(QDir().mkpath(dir.path() + u"/outside"_qs));
    const auto writeFile = [](const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    };
    // The page contains a marker and a placeholder to show that files of a custom UI are sent as
    // they are.
    QVERIFY(writeFile(realRoot + u"/public/index.html"_qs, "<p>FWH_TR(Hello)FWH_TR[CONTEXT=HttpServer] ${LANG}</p>"));
    QVERIFY(QDir().mkpath(realRoot + u"/private"_qs));
    QVERIFY(writeFile(realRoot + u"/private/index.html"_qs, "<p>main</p>"));
    QVERIFY(writeFile(dir.path() + u"/outside/secret.txt"_qs, "secret"));
    // Two kinds of link out of the folder: this one is a folder holding a regular file, the next
    // one is the file itself. They are caught by different checks and give different messages.
    QVERIFY(QFile::link(dir.path() + u"/outside"_qs, realRoot + u"/public/linked"_qs));
    QVERIFY(QFile::link(dir.path() + u"/outside/secret.txt"_qs, realRoot + u"/public/secret.txt"_qs));
    QFile big {realRoot + u"/public/big.bin"_qs};
    QVERIFY(big.open(QIODevice::WriteOnly));
    // One MiB over the limit of 10. Resizing gives the file its length without writing the data.
    QVERIFY(big.resize(11 * 1024 * 1024));
    big.close();
    // the root folder itself may be a link
    QVERIFY(QFile::link(realRoot, dir.path() + u"/uilink"_qs));

    prefs()->setAltWebUIEnabled(true);
    prefs()->setWebUIRootFolder(Path(dir.path() + u"/uilink"_qs));
    const int lastId = lastLogId();
    startWebUI();
    QVERIFY(logTextAfter(lastId).contains(u"Using custom Web UI. Location: \"%1/uilink\"."_qs.arg(dir.path())));

    Client client {baseUrl()};
    Reply reply = client.get(u"/"_qs);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("<p>FWH_TR(Hello)FWH_TR[CONTEXT=HttpServer] ${LANG}</p>"));
    // A custom UI gets fewer built-in headers: no referrer policy, and only the frame-ancestors
    // part of the content policy.
    QVERIFY(!reply.headers.contains("referrer-policy"));
    // the value starts with a blank, which HTTP does not carry
    QCOMPARE(reply.header("content-security-policy").trimmed(), QByteArray("frame-ancestors 'self';"));

    // The file at the end is an ordinary one, so the refusal comes from the link earlier in its
    // path.
    reply = client.get(u"/linked/secret.txt"_qs);
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.body, QByteArray("Symlinks inside alternative UI folder are forbidden."));

    reply = client.get(u"/secret.txt"_qs);
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.body, QByteArray("Unacceptable file type, only regular file is allowed."));

    // folders and missing files are simply not there
    QCOMPARE(client.get(u"/css"_qs).status, 404);
    // A link to a folder is treated like a folder and not like a forbidden link.
    QCOMPARE(client.get(u"/linked"_qs).status, 404);
    QCOMPARE(client.get(u"/nothing.html"_qs).status, 404);

    // Has to stand before the request that causes the warning. It also makes the test fail if the
    // warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"big\\.bin: exceeded the maximum allowed file size!$"_qs));
    reply = client.get(u"/big.bin"_qs);
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.body, QByteArray("Exceeded the maximum allowed file size (10.0 MiB)!"));

    // back to the built-in pages without a restart
    prefs()->setAltWebUIEnabled(false);
    // The setter alone does not reach the running web UI.
    applyPrefs();
    QVERIFY(client.get(u"/"_qs).body.contains("loginform"));
}

void TestWebApplication::invalidLocaleNotUsed()
{
    // The value would lead out of the translation folder if used as a file name, and would break
    // out of the lang attribute if written into the page.
    prefs()->setLocale(u"../../../../tmp/x\"><script>"_qs);
    const int lastId = lastLogId();
    startWebUI();
    QVERIFY(logTextAfter(lastId).contains(u"Couldn't load Web UI translation for selected locale"_qs));

    Client client {baseUrl()};
    const Reply reply = client.get(u"/"_qs);
    QCOMPARE(reply.status, 200);
    // Falls back to English, and no part of the given value may reach the page.
    QVERIFY(reply.body.contains("<html lang=\"en\">"));
    QVERIFY(!reply.body.contains("<script>"));

    prefs()->setLocale(u"de"_qs);
    // The same running web UI takes a valid locale afterwards, so the bad one left nothing behind
    // that blocks it.
    applyPrefs();
    QVERIFY(logTextAfter(lastId).contains(u"Web UI translation for selected locale (de) has been successfully loaded."_qs));
    const QByteArray german = client.get(u"/"_qs).body;
    QVERIFY(german.contains("<html lang=\"de\">"));
    // A translated text and not just the lang attribute, which shows that the translation is
    // really in use.
    QVERIFY(german.contains("Fernwhistle-Webinterface"));
}

void TestWebApplication::logMain_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("types");

    // The types of the five messages logMain() writes, in their order: normal 1, info 2, warning
    // 4, critical 8, and normal once more.
    const QList<int> all {1, 2, 4, 8, 1};
    QTest::newRow("no parameters") << QString() << all;
    // Leaving out normal takes away both 1s and leaving out info the 2, which leaves 4 and 8.
    QTest::newRow("no warnings, no infos") << u"normal=false&info=false"_qs << QList<int> {4, 8};
    QTest::newRow("letter case ignored") << u"warning=FALSE"_qs << QList<int> {1, 2, 8, 1};
    // Only the words for true and false are understood; any other value leaves the type switched
    // on, as if the parameter were absent.
    QTest::newRow("0 is no boolean") << u"warning=0&critical=no"_qs << all;
    QTest::newRow("nothing wanted") << u"normal=false&info=false&warning=false&critical=false"_qs << QList<int>();
    // An id that cannot be read counts as none, so the full list comes back. 99999999999 belongs
    // here too, since it does not fit 32 bits.
    QTest::newRow("bad id") << u"last_known_id=abc"_qs << all;
    QTest::newRow("empty id") << u"last_known_id="_qs << all;
    QTest::newRow("id too large") << u"last_known_id=99999999999"_qs << all;
}

void TestWebApplication::logMain()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, types);

    startWebUI();
    Client client {baseUrl()};
    QCOMPARE(client.login().body, QByteArray("Ok."));

    // only the messages below count: everything else is older
    const int before = lastLogId();
    // The order fixes the expected list: with the warnings left out, the types must read 1, 2, 8,
    // 1.
    logMessage(u"m-normal"_qs, Log::NORMAL);
    logMessage(u"m-info"_qs, Log::INFO);
    logMessage(u"m-warning"_qs, Log::WARNING);
    logMessage(u"m-critical"_qs, Log::CRITICAL);
    logMessage(u"m-normal-2"_qs, Log::NORMAL);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    // Sends the same parameters as the query of a GET or as the body of a POST, and both must lead
    // to the same list.
    const auto fetch = [&](const QString &q, const bool byPost)
    {
        return byPost
            ? client.post(u"/api/v2/log/main"_qs, q.toLatin1())
            : client.get(u"/api/v2/log/main"_qs + (q.isEmpty() ? QString() : (u'?' + q)));
    };

    for (const bool byPost : {false, true})
    {
        const Reply reply = fetch(query, byPost);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
        QList<int> gotTypes;
        int previousId = -1;
        for (const QJsonValue &value : jsonArrayOf(reply))
        {
            const QJsonObject msg = value.toObject();
            // keys() comes back sorted, so the expected names are in alphabetical order. The full
            // list also rules out extra members.
            QCOMPARE(msg.keys(), (QStringList {u"id"_qs, u"message"_qs, u"timestamp"_qs, u"type"_qs}));
            const int id = msg[u"id"_qs].toInt();
            // Ids must rise strictly, as a client takes the last one it saw as the starting point
            // of its next request.
            QVERIFY(id > previousId);
            previousId = id;
            // Messages from the start and the login are checked for form and order, but do not
            // count towards the types.
            if (id <= before)
                continue;
            QVERIFY(msg[u"message"_qs].toString().startsWith(u"m-"_qs));
            // milliseconds, as the browser's Date takes them
            QVERIFY(qAbs(static_cast<qint64>(msg[u"timestamp"_qs].toDouble()) - now) < 10000);
            gotTypes.append(msg[u"type"_qs].toInt());
        }
        QCOMPARE(gotTypes, types);
    }

    // only what is newer than the id the client already has
    const Reply newest = fetch(u"last_known_id=%1"_qs.arg(lastLogId()), false);
    // The newest id is already known, so nothing is left: the message with that id is not sent
    // again.
    QCOMPARE(jsonArrayOf(newest).size(), 0);
    const QJsonArray lastTwo = jsonArrayOf(fetch(u"last_known_id=%1"_qs.arg(lastLogId() - 2), false));
    // Relies on ids without gaps: if the last one is 20, asking for what follows 18 gives 19 and
    // 20.
    QCOMPARE(lastTwo.size(), 2);
    QCOMPARE(lastTwo[1].toObject()[u"message"_qs].toString(), u"m-normal-2"_qs);
}

// Follows the peer log from empty to three entries. It has ids of its own and members that differ
// from those of the message log.
void TestWebApplication::logPeers()
{
    startWebUI();
    Client client {baseUrl()};
    QCOMPARE(client.login().body, QByteArray("Ok."));

    QCOMPARE(jsonArrayOf(client.get(u"/api/v2/log/peers"_qs)).size(), 0);
    Logger::instance()->appendPeerEvent(u"198.51.100.4"_qs, true, u"IP filter"_qs);
    // Neither blocked nor given a reason; the reply must still hold both members, with false and
    // an empty text.
    Logger::instance()->appendPeerEvent(u"198.51.100.5"_qs, false);
    Logger::instance()->appendPeerEvent(u"198.51.100.6"_qs, true, u"port filter"_qs);

    // The type switches belong to the message log. Here they have no effect, and all three entries
    // come back.
    QJsonArray peers = jsonArrayOf(client.get(u"/api/v2/log/peers?normal=false&warning=false"_qs));
    QCOMPARE(peers.size(), 3);
    const QJsonObject first = peers[0].toObject();
    QCOMPARE(first.keys(), (QStringList {u"blocked"_qs, u"id"_qs, u"ip"_qs, u"reason"_qs, u"timestamp"_qs}));
    // Counting begins at 0, although by then the message log already has entries.
    QCOMPARE(first[u"id"_qs].toInt(), 0);
    QCOMPARE(first[u"ip"_qs].toString(), u"198.51.100.4"_qs);
    QCOMPARE(first[u"blocked"_qs].toBool(), true);
    QCOMPARE(first[u"reason"_qs].toString(), u"IP filter"_qs);
    QCOMPARE(peers[1].toObject()[u"blocked"_qs].toBool(), false);
    QCOMPARE(peers[1].toObject()[u"reason"_qs].toString(), QString());

    // The ids are 0, 1 and 2; after 1 only the third entry remains, and after 2 nothing, as the
    // last check shows.
    peers = jsonArrayOf(client.post(u"/api/v2/log/peers"_qs, "last_known_id=1"));
    QCOMPARE(peers.size(), 1);
    QCOMPARE(peers[0].toObject()[u"ip"_qs].toString(), u"198.51.100.6"_qs);
    QCOMPARE(jsonArrayOf(client.get(u"/api/v2/log/peers?last_known_id=2"_qs)).size(), 0);
}

// Runs without a display but with the event loop that the server and its clients share in this
// thread.
QTEST_GUILESS_MAIN(TestWebApplication)
#include "tst_webapplication.moc"
