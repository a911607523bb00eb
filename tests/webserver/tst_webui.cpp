/*
 * Drives a real WebUI over local sockets and checks how it starts, moves its listener, turns down
 * settings it cannot use, serves HTTPS and hands out a temporary password. A test writes values
 * through prefs(), then either constructs a WebUI, which reads them at once, or calls apply() on a
 * running one. Results are judged from outside: by connecting, by logging in through Client, and
 * by log entries newer than an id taken just before the action. Foundation has to exist before the
 * WebUI and outlive it. The executable also has a second mode, in which it runs as a server child
 * for the password test.
 */
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "support/webapptestenv.h"
#include "support/webservertestutils.h"
#include "webserver/webui.h"

using namespace WebAppTest;

namespace
{
    // Selects the child mode in main(). temporaryPassword() passes the same constant, so both
    // sides change together.
    const char CHILD_ARG[] = "--run-webui-without-password";

    Preferences *prefs()
    {
        return Preferences::instance();
    }

    // Blocks for up to two seconds. The socket is local to the call, so a successful probe is
    // dropped again on return and leaves no connection open.
    bool canConnect(const quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(2000);
    }

    // Looks only at entries newer than lastId, so the id must be taken before the action under
    // test. Both the level and the start of the text have to match: the same text logged as a
    // warning does not count.
    bool loggedCritical(const int lastId, const QString &prefix)
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(lastId);
        return std::any_of(messages.cbegin(), messages.cend(), [&prefix](const Log::Msg &msg)
        {
            return (msg.type == Log::CRITICAL) && msg.message.startsWith(prefix);
        });
    }

    int countOf(const QString &haystack, const QString &needle)
    {
        return static_cast<int>(haystack.count(needle));
    }

    // A web UI with no stored password that serves until it is killed.
    int runWithoutPassword()
    {
        // Declared before webUI, so it is destroyed after it.
        Foundation foundation;
        prefs()->setWebUIPassword({});
        // Printed before the WebUI exists, so the parent finds the port in the output ahead of
        // anything the WebUI prints.
        std::printf("PORT %d\n", foundation.port());
        // Standard output is a pipe here and would be buffered in full. The parent ends this
        // process with kill(), which flushes nothing, so the line has to be pushed out now.
        std::fflush(stdout);
        WebUI webUI {nullptr};
        // Leaving with a code instead of entering the event loop lets the parent's wait loop end
        // early, as it also watches whether the child still runs.
        if (webUI.isErrored())
            return 2;
        return QCoreApplication::exec();
    }
}

class TestWebUI final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listensAsConfigured();
    void bindFailureAtStart();
    void rebindsOnlyWhenNeeded();
    void failedRebindKeepsRunning();
    void failedHttpsKeepsPreviousListener();
    void addressNotOnHostKeepsListener();
    void rootFolderChecks_data();
    void rootFolderChecks();
    void listenChecks_data();
    void listenChecks();
    void https();
    void httpsNeverFallsBack_data();
    void httpsNeverFallsBack();
    void temporaryPassword();

private:
    QString url(const QString &scheme = u"http"_qs) const;

    // Declared before m_webUI because members are destroyed in reverse order: the WebUI goes first
    // even if cleanup() did not run.
    std::unique_ptr<Foundation> m_foundation;
    std::unique_ptr<WebUI> m_webUI;
};

void TestWebUI::init()
{
    // Qt Test calls this before each test function and before each data row, so settings changed
    // by one case do not reach the next. The WebUI is left to the tests, as many must set
    // preferences first.
    m_foundation = std::make_unique<Foundation>();
}

void TestWebUI::cleanup()
{
    // The WebUI uses what Foundation provides, so it has to be gone before Foundation is.
    // Resetting an empty pointer is harmless, which covers tests that create no WebUI.
    m_webUI.reset();
    m_foundation.reset();
}

QString TestWebUI::url(const QString &scheme) const
{
    return u"%1://127.0.0.1:%2"_qs.arg(scheme).arg(prefs()->webUIPort());
}

void TestWebUI::listensAsConfigured()
{
    // Taken before construction, because the WebUI logs its start from within the constructor.
    const int lastId = lastLogId();
    m_webUI = std::make_unique<WebUI>(nullptr);
    QVERIFY(!m_webUI->isErrored());
    QVERIFY(logTextAfter(lastId).contains(u"Web UI: Now listening on IP: 127.0.0.1, port: %1"_qs.arg(m_foundation->port())));
    QVERIFY(logTextAfter(lastId).contains(u"Using built-in Web UI."_qs));

    Client client {url()};
    QCOMPARE(client.login().body, QByteArray("Ok."));

    // deleting the service closes the port
    m_webUI.reset();
    QVERIFY(!canConnect(m_foundation->port()));
}

void TestWebUI::bindFailureAtStart()
{
    // Holds the configured port for the whole test, so the bind has to fail.
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::LocalHost, m_foundation->port()));

    const int lastId = lastLogId();
    // Must be registered before the message is emitted. It also asserts: Qt Test fails the
    // function if no matching message arrives.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Web UI: Unable to bind to IP: 127.0.0.1, port: %1. Reason: "_qs
        .arg(m_foundation->port())));
    m_webUI = std::make_unique<WebUI>(nullptr);
    QVERIFY(m_webUI->isErrored());

    QVERIFY(loggedCritical(lastId, u"Web UI: Unable to bind to IP: 127.0.0.1, port: %1. Reason: "_qs.arg(m_foundation->port())));
}

void TestWebUI::rebindsOnlyWhenNeeded()
{
    m_webUI = std::make_unique<WebUI>(nullptr);
    QVERIFY(!m_webUI->isErrored());

    // an open connection survives an unrelated change
    QTcpSocket keptOpen;
    // This connection stays open to the end of the test and is checked again once the listener has
    // moved.
    keptOpen.connectToHost(QHostAddress::LocalHost, m_foundation->port());
    QVERIFY(keptOpen.waitForConnected(2000));
    // answered, so the server has taken it on
    keptOpen.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_foundation->port()) + "\r\n\r\n");
    QByteArray answer;
    // The expression is evaluated again on each try, so += gathers a reply that arrives in pieces.
    // The blank line marks the end of the HTTP headers; the body is not waited for.
    QTRY_VERIFY((answer += keptOpen.readAll()).contains("\r\n\r\n"));
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.constData());

    int lastId = lastLogId();
    prefs()->setWebUISessionTimeout(1234);
    prefs()->apply();
    // A rebind would log "Now listening" again, so its absence shows that the old listener was
    // left alone.
    QVERIFY(!logTextAfter(lastId).contains(u"Now listening"_qs));
    QVERIFY(canConnect(m_foundation->port()));

    // a new port moves the listener
    const quint16 oldPort = m_foundation->port();
    const quint16 newPort = freePort();
    lastId = lastLogId();
    prefs()->setWebUIPort(newPort);
    prefs()->apply();
    QVERIFY(logTextAfter(lastId).contains(u"Web UI: Now listening on IP: 127.0.0.1, port: %1"_qs.arg(newPort)));
    QVERIFY(!canConnect(oldPort));
    Client client {url()};
    QCOMPARE(client.login().body, QByteArray("Ok."));
    // Moving the listener closes only the listening socket. A connection accepted on the old port
    // lives on.
    QCOMPARE(keptOpen.state(), QAbstractSocket::ConnectedState);
}

void TestWebUI::failedRebindKeepsRunning()
{
    m_webUI = std::make_unique<WebUI>(nullptr);
    // Attached before the change so that no emission is missed. A bind failure while a listener
    // still serves must not be reported as fatal.
    QSignalSpy fatalSpy {m_webUI.get(), &WebUI::fatalError};

    QTcpServer blocker;
    // Port 0 lets the system choose a free port. The blocker then keeps it, which makes
    // serverPort() a port the WebUI cannot take.
    QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
    const int lastId = lastLogId();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Web UI: Unable to bind"_qs));
    prefs()->setWebUIPort(blocker.serverPort());
    prefs()->apply();
    QCOMPARE(fatalSpy.count(), 0);
    QVERIFY(logTextAfter(lastId).contains(u"Web UI: Unable to bind to IP: 127.0.0.1, port: %1"_qs.arg(blocker.serverPort())));

    // the previous listener serves on, and says so with the reason
    QVERIFY(!m_webUI->isErrored());
    // The refused port has been replaced in the preferences by the one in use, so stored settings
    // and listener agree again.
    QCOMPARE(prefs()->webUIPort(), m_foundation->port());
    QVERIFY(loggedCritical(lastId, u"Web UI: The new settings cannot be used, still listening on IP: 127.0.0.1, port: %1. Reason: "_qs
        .arg(m_foundation->port())));
    QCOMPARE(Client(u"http://127.0.0.1:%1"_qs.arg(m_foundation->port())).login().body, QByteArray("Ok."));

    // an unrelated change does not try the failed settings again
    const int unrelatedId = lastLogId();
    prefs()->setWebUISessionTimeout(1234);
    prefs()->apply();
    QVERIFY(!logTextAfter(unrelatedId).contains(u"Unable to bind"_qs));

    // once the port is free, a change to it takes
    const quint16 freed = blocker.serverPort();
    blocker.close();
    // This port is already stored and serving after the rollback. The move under test is the
    // second apply(), which goes to the freed port.
    prefs()->setWebUIPort(m_foundation->port());
    prefs()->apply();
    prefs()->setWebUIPort(freed);
    prefs()->apply();
    QVERIFY(!m_webUI->isErrored());
    Client client {url()};
    QCOMPARE(client.login().body, QByteArray("Ok."));
    QVERIFY(!canConnect(m_foundation->port()));
}

// HTTPS switched on with files that cannot serve: plain HTTP stays up.
void TestWebUI::failedHttpsKeepsPreviousListener()
{
    m_webUI = std::make_unique<WebUI>(nullptr);
    QVERIFY(!m_webUI->isErrored());

    QTemporaryDir dir;
    // Writes cert.pem and key.pem into the folder and returns their contents. An empty certificate
    // means that the pair could not be made.
    const WebServerTest::CertificateFiles files = WebServerTest::makeSelfSignedCertificate(dir.path());
    if (files.certificate.isEmpty())
        QSKIP("openssl could not make a certificate");
    // Only the key of this second pair is used. Both files are then valid on their own and the
    // mismatch is the one thing wrong.
    QTemporaryDir otherDir;
    // A failure rather than a skip: the first pair has just shown that openssl works here.
    QVERIFY(!WebServerTest::makeSelfSignedCertificate(otherDir.path()).key.isEmpty());

    const int lastId = lastLogId();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Web UI: HTTPS setup failed"_qs));
    // The switch and both paths are set before the single apply(), so they are tried together as
    // one change.
    prefs()->setWebUIHttpsEnabled(true);
    prefs()->setWebUIHttpsCertificatePath(Path(dir.path() + u"/cert.pem"_qs));
    prefs()->setWebUIHttpsKeyPath(Path(otherDir.path() + u"/key.pem"_qs));
    prefs()->apply();
    QVERIFY(!m_webUI->isErrored());
    QVERIFY(loggedCritical(lastId, u"Web UI: HTTPS setup failed"_qs));
    QVERIFY(logTextAfter(lastId).contains(u"Reason: the key does not belong to the certificate"_qs));
    QVERIFY(logTextAfter(lastId).contains(u"Web UI: The new settings cannot be used, still listening on IP: 127.0.0.1"_qs));
    Client client {url()};
    QCOMPARE(client.login().body, QByteArray("Ok."));
    // what serves is stored again, for the next start
    QVERIFY(!prefs()->isWebUIHttpsEnabled());

    // the matching key makes it work
    prefs()->setWebUIHttpsEnabled(true);
    prefs()->setWebUIHttpsCertificatePath(Path(dir.path() + u"/cert.pem"_qs));
    prefs()->setWebUIHttpsKeyPath(Path(dir.path() + u"/key.pem"_qs));
    prefs()->apply();
    Client secure {url(u"https"_qs)};
    // The certificate is self-signed and no system authority vouches for it, so the client has to
    // be given it explicitly.
    secure.trustCertificate(QSslCertificate(files.certificate));
    QCOMPARE(secure.login().body, QByteArray("Ok."));
}

// An address this host does not have: tried before the running listener is
// closed, and the address that serves is stored again.
void TestWebUI::addressNotOnHostKeepsListener()
{
    m_webUI = std::make_unique<WebUI>(nullptr);
    QVERIFY(!m_webUI->isErrored());
    QSignalSpy fatalSpy {m_webUI.get(), &WebUI::fatalError};

    const int lastId = lastLogId();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Web UI: Unable to bind to IP: 192.0.2.1"_qs));
    prefs()->setWebUIAddress(u"192.0.2.1"_qs);
    prefs()->apply();
    QCOMPARE(fatalSpy.count(), 0);
    QVERIFY(!m_webUI->isErrored());
    QVERIFY(loggedCritical(lastId, u"Web UI: The new settings cannot be used, still listening on IP: 127.0.0.1"_qs));
    // Had the listener been closed and opened again on the old address, this entry would be there.
    // Its absence shows it was never interrupted.
    QVERIFY(!logTextAfter(lastId).contains(u"Now listening"_qs));
    QCOMPARE(prefs()->webUIAddress(), u"127.0.0.1"_qs);
    QCOMPARE(Client(url()).login().body, QByteArray("Ok."));

    // a new port on it is refused the same way
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Web UI: Unable to bind to IP: 192.0.2.1"_qs));
    // The refused address was replaced in the preferences, so it has to be set again for this
    // round.
    prefs()->setWebUIAddress(u"192.0.2.1"_qs);
    prefs()->setWebUIPort(freePort());
    prefs()->apply();
    // The port is rolled back along with the address, although it could have been bound on its
    // own.
    QCOMPARE(prefs()->webUIPort(), m_foundation->port());
    QCOMPARE(Client(url()).login().body, QByteArray("Ok."));
}

void TestWebUI::rootFolderChecks_data()
{
    // A folder with a leading slash is placed below the test's temporary folder; others are passed
    // on as they are. "/half" becomes <temporary folder>/half, while "webui" stays relative.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("isValid");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("relative") << u"webui"_qs << false;
    QTest::newRow("missing") << u"/missing"_qs << false;
    QTest::newRow("no pages") << u"/bare"_qs << false;
    QTest::newRow("login page only") << u"/half"_qs << false;
    QTest::newRow("both pages") << u"/whole"_qs << true;
}

void TestWebUI::rootFolderChecks()
{
    QFETCH(QString, folder);
    QFETCH(bool, isValid);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"bare"_qs));
    QVERIFY(QDir(dir.path()).mkpath(u"half/public"_qs));
    QVERIFY(QDir(dir.path()).mkpath(u"whole/public"_qs) && QDir(dir.path()).mkpath(u"whole/private"_qs));
    // Leaves three stages: bare has no page, half has the public page only, whole has the public
    // and the private one. Only the last is accepted.
    for (const QString &page : {u"half/public/index.html"_qs, u"whole/public/index.html"_qs, u"whole/private/index.html"_qs})
    {
        QFile file {dir.path() + u'/' + page};
        QVERIFY(file.open(QIODevice::WriteOnly) && (file.write("<html></html>") > 0));
    }

    const Path path {folder.startsWith(u'/') ? (dir.path() + folder) : folder};
    const WebUI::ListenCheck check = WebUI::checkRootFolder(path);
    QCOMPARE(check.fault == WebUI::ListenFault::None, isValid);
    // The reason must be empty exactly when the folder is valid, so a refusal without an
    // explanation fails too.
    QCOMPARE(check.reason.isEmpty(), isValid);
}

void TestWebUI::listenChecks_data()
{
    QTest::addColumn<QString>("address");
    // The number is a code, not the port itself: 0 asks for a free port, -1 for the literal port
    // 0, and 1 for a port that is already taken. Real numbers are known only at run time.
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    // Held as int, so the enum needs no metatype declaration to be used as test data.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");

    using F = WebUI::ListenFault;
    QTest::newRow("plain") << u"127.0.0.1"_qs << 0 << QString() << QString() << int(F::None) << QString();
    QTest::newRow("any address") << u"*"_qs << 0 << QString() << QString() << int(F::None) << QString();
    QTest::newRow("no address") << u"localhost"_qs << 0 << QString() << QString() << int(F::Address) << u"is no IP address"_qs;
    QTest::newRow("port 0") << u"127.0.0.1"_qs << -1 << QString() << QString() << int(F::Port) << u"random port"_qs;
    QTest::newRow("port taken") << u"127.0.0.1"_qs << 1 << QString() << QString() << int(F::Port) << u"cannot listen on IP: 127.0.0.1"_qs;
    QTest::newRow("address not on this host") << u"192.0.2.1"_qs << 0 << QString() << QString() << int(F::Address)
        << u"cannot listen on IP: 192.0.2.1"_qs;
    // Certificate and key are file names below the temporary folder. A row with a key is checked
    // as HTTPS, one without as plain HTTP.
    QTest::newRow("https") << u"127.0.0.1"_qs << 0 << u"cert.pem"_qs << u"key.pem"_qs << int(F::None) << QString();
    QTest::newRow("no certificate set") << u"127.0.0.1"_qs << 0 << u""_qs << u"key.pem"_qs << int(F::Certificate) << u"no file is set"_qs;
    QTest::newRow("certificate too large") << u"127.0.0.1"_qs << 0 << u"large.pem"_qs << u"key.pem"_qs << int(F::Certificate) << u"larger than 1 MiB"_qs;
    QTest::newRow("key of another") << u"127.0.0.1"_qs << 0 << u"cert.pem"_qs << u"other/key.pem"_qs << int(F::Key) << u"does not belong"_qs;
}

void TestWebUI::listenChecks()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(int, fault);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // The folder must exist before the second pair is written into it.
    QVERIFY(QDir(dir.path()).mkpath(u"other"_qs));
    const WebServerTest::CertificateFiles files = WebServerTest::makeSelfSignedCertificate(dir.path());
    if (files.certificate.isEmpty())
        QSKIP("openssl could not make a certificate");
    QVERIFY(!WebServerTest::makeSelfSignedCertificate(dir.path() + u"/other"_qs).key.isEmpty());
    QFile large {dir.path() + u"/large.pem"_qs};
    // The padding alone is 1,048,576 bytes, exactly 1 MiB, so the certificate behind it takes the
    // file over the limit.
    QVERIFY(large.open(QIODevice::WriteOnly) && (large.write(QByteArray(1024 * 1024, '\n') + files.certificate) > 0));
    // Flushes the buffered content, so the check finds the full size on disk.
    large.close();

    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
    // Translates the row's code: 1 gives the blocker's port, -1 gives 0, and 0 gives a fresh free
    // port.
    quint16 listenPort = (port == 1) ? blocker.serverPort() : ((port == -1) ? 0 : freePort());
    if ((address == u"*"_qs) && (port == 0))
    {
        // the reservation holds the port on 127.0.0.1 only: the trial of
        // every address needs one that no address of this host uses
        QTcpServer any;
        // The system picks a port that is free on every address. The server goes out of scope at
        // the end of this block, so the port is released before the check tries it.
        QVERIFY(any.listen(QHostAddress::Any, 0));
        listenPort = any.serverPort();
    }
    const bool isHttps = !key.isEmpty();
    // An unset certificate is passed as an empty path. Joining it to the folder would name the
    // folder itself and test something else.
    const WebUI::ListenCheck check = WebUI::checkListenSettings(address, listenPort, isHttps
        , Path(certificate.isEmpty() ? QString() : (dir.path() + u'/' + certificate)), Path(dir.path() + u'/' + key), true);
    QCOMPARE(int(check.fault), fault);
    // An empty expected text is contained in any reason, so rows without a fault rest on the
    // comparison above.
    QVERIFY2(check.reason.contains(reason), qPrintable(check.reason));
}

void TestWebUI::https()
{
    QTemporaryDir dir;
    const WebServerTest::CertificateFiles files = WebServerTest::makeSelfSignedCertificate(dir.path());
    if (files.certificate.isEmpty())
        QSKIP("openssl could not make a certificate");

    // Set before the WebUI is constructed, so it starts with HTTPS and no apply() is needed.
    prefs()->setWebUIHttpsEnabled(true);
    prefs()->setWebUIHttpsCertificatePath(Path(dir.path() + u"/cert.pem"_qs));
    prefs()->setWebUIHttpsKeyPath(Path(dir.path() + u"/key.pem"_qs));
    const int lastId = lastLogId();
    m_webUI = std::make_unique<WebUI>(nullptr);
    QVERIFY(!m_webUI->isErrored());
    QVERIFY(logTextAfter(lastId).contains(u"Web UI: HTTPS setup successful"_qs));

    Client client {url(u"https"_qs)};
    client.trustCertificate(QSslCertificate(files.certificate));
    const Reply reply = client.login();
    QVERIFY2(reply.status == 200, qPrintable(reply.errorString));
    QCOMPARE(reply.body, QByteArray("Ok."));
    // The session id is 32 characters of the Base64 alphabet. The anchors make the attributes and
    // their order part of the check.
    QVERIFY2(QRegularExpression(u"^SID=[A-Za-z0-9+/]{32}; secure; HttpOnly; path=/; SameSite=Strict$"_qs)
        .match(QString::fromLatin1(reply.header("set-cookie"))).hasMatch(), reply.header("set-cookie").constData());
    QVERIFY(reply.header("content-security-policy").endsWith("frame-ancestors 'self'; upgrade-insecure-requests;"));
    // Sent by the same client, so it relies on the secure cookie from the login being returned.
    QCOMPARE(client.get(u"/api/v2/log/main"_qs).status, 200);

    // plain HTTP on the same port gets no answer
    Client plain {url()};
    // Status 0 stands for no HTTP response at all, as opposed to an error page or a redirect.
    QCOMPARE(plain.get(u"/"_qs).status, 0);

    // secure cookie off: no "secure"; CSRF protection off: no SameSite
    prefs()->setWebUISecureCookieEnabled(false);
    prefs()->setWebUICSRFProtectionEnabled(false);
    prefs()->apply();
    // Drops the session obtained under the old settings, so that the next login has to set a new
    // cookie.
    client.forgetCookies();
    // Skips "SID=" (4 characters) and the 32 of the id, 36 in all, and compares the attributes
    // that follow exactly.
    QCOMPARE(client.login().header("set-cookie").mid(36), QByteArray("; HttpOnly; path=/"));
}

void TestWebUI::httpsNeverFallsBack_data()
{
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<QByteArray>("key");

    // Only this row carries file contents. The others are told apart by their tag in the test
    // body, so renaming a row means changing the comparison there.
    QTest::newRow("garbage") << QByteArray("not a certificate") << QByteArray("not a key");
    QTest::newRow("missing files") << QByteArray() << QByteArray();
    QTest::newRow("over 1 MiB") << QByteArray() << QByteArray();
    QTest::newRow("key of another certificate") << QByteArray() << QByteArray();
}

void TestWebUI::httpsNeverFallsBack()
{
    QFETCH(QByteArray, certificate);
    QFETCH(QByteArray, key);

    QTemporaryDir dir;
    const QString certPath = dir.path() + u"/cert.pem"_qs;
    const QString keyPath = dir.path() + u"/key.pem"_qs;
    if (QByteArray(QTest::currentDataTag()) == "over 1 MiB")
    {
        const WebServerTest::CertificateFiles files = WebServerTest::makeSelfSignedCertificate(dir.path());
        if (files.certificate.isEmpty())
            QSKIP("openssl could not make a certificate");
        // a valid chain pushed past the read limit is cut and no longer parses
        QFile file {certPath};
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(1024 * 1024, '\n') + files.certificate) > 0);
    }
    else if (QByteArray(QTest::currentDataTag()) == "key of another certificate")
    {
        const WebServerTest::CertificateFiles files = WebServerTest::makeSelfSignedCertificate(dir.path());
        QTemporaryDir otherDir;
        const WebServerTest::CertificateFiles other = WebServerTest::makeSelfSignedCertificate(otherDir.path());
        if (files.certificate.isEmpty() || other.key.isEmpty())
            QSKIP("openssl could not make a certificate");
        // Replaces the matching key with the other one, leaving two readable files that do not
        // belong together.
        QFile keyFile {keyPath};
        QVERIFY(keyFile.open(QIODevice::WriteOnly) && (keyFile.write(other.key) > 0));
    }
    else if (!certificate.isEmpty())
    {
        QFile certFile {certPath};
        QVERIFY(certFile.open(QIODevice::WriteOnly) && (certFile.write(certificate) > 0));
        QFile keyFile {keyPath};
        QVERIFY(keyFile.open(QIODevice::WriteOnly) && (keyFile.write(key) > 0));
    }

    prefs()->setWebUIHttpsEnabled(true);
    prefs()->setWebUIHttpsCertificatePath(Path(certPath));
    prefs()->setWebUIHttpsKeyPath(Path(keyPath));
    const int lastId = lastLogId();
    m_webUI = std::make_unique<WebUI>(nullptr);
    // At start there is no earlier listener to keep, unlike after a failed change at run time, so
    // the WebUI ends up in error.
    QVERIFY(m_webUI->isErrored());
    // The port must stay closed: answering over plain HTTP would expose logins that were meant to
    // be encrypted.
    QVERIFY(!canConnect(m_foundation->port()));

    QVERIFY(loggedCritical(lastId, u"Web UI: HTTPS setup failed"_qs));
    QVERIFY(!logTextAfter(lastId).contains(u"Now listening"_qs));

    // turning HTTPS off later serves plain HTTP again
    prefs()->setWebUIHttpsEnabled(false);
    // The same object recovers: an error at start does not stop it from acting on later changes.
    prefs()->apply();
    QVERIFY(!m_webUI->isErrored());
    Client client {url()};
    QCOMPARE(client.login().body, QByteArray("Ok."));
}

// Runs this executable again as a separate process, because the password is printed to standard
// output, which the parent can then read as a user would see it.
void TestWebUI::temporaryPassword()
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(CHILD_ARG)});
    child.setStandardInputFile(QProcess::nullDevice());
    child.start();
    QVERIFY(child.waitForStarted());

    QByteArray out;
    QString password;
    quint16 port = 0;
    static const QRegularExpression passwordLine {
        u"The Web UI administrator password was not set\\. A temporary password is provided for this session: (\\S+)\n"_qs};
    static const QRegularExpression portLine {u"PORT (\\d+)\n"_qs};
    QElapsedTimer timer;
    timer.start();
    // Ends on a match, after 20 seconds, or when the child exits, so a child that fails at start
    // does not use up the whole time.
    while (password.isEmpty() && (timer.elapsed() < 20000) && (child.state() == QProcess::Running))
    {
        child.waitForReadyRead(200);
        // Output may arrive in pieces, so it is collected and matched from the start each time.
        // Both patterns end in a newline, which keeps a half-received password or port from
        // matching.
        out += child.readAllStandardOutput();
        const QString text = QString::fromLocal8Bit(out);
        // Without a match the captured text is empty and converts to 0, which the check after the
        // loop rejects.
        port = static_cast<quint16>(portLine.match(text).captured(1).toUInt());
        password = passwordLine.match(text).captured(1);
    }
    QVERIFY2(!password.isEmpty(), out.constData());
    QVERIFY(port > 0);
    // the password is shown before the server listens
    QTRY_VERIFY_WITH_TIMEOUT(canConnect(port), 10000);
    QCOMPARE(password.size(), 12);

    const QString text = QString::fromLocal8Bit(out);
    QVERIFY(text.contains(u"The Web UI administrator username is: %1\n"_qs.arg(USERNAME)));
    QVERIFY(text.contains(u"This is a security risk, please change your password in program preferences.\n"_qs));
    // Printed once only. A second copy elsewhere in the output would be an unintended leak.
    QCOMPARE(countOf(text, password), 1);

    Client client {u"http://127.0.0.1:%1"_qs.arg(port)};
    QCOMPARE(client.login(USERNAME, u"wrong"_qs).body, QByteArray("Fails."));
    QCOMPARE(client.login(USERNAME, password).body, QByteArray("Ok."));

    // never in the log
    const Reply log = client.get(u"/api/v2/log/main"_qs);
    QCOMPARE(log.status, 200);
    // Makes sure there are entries to search, as an empty log would pass the next check without
    // proving anything.
    QVERIFY(QJsonDocument::fromJson(log.body).array().size() > 0);
    QVERIFY(!log.body.contains(password.toUtf8()));

    child.kill();
    // Waits until the process is gone, so the standard error read next is complete.
    child.waitForFinished();
    QVERIFY(!child.readAllStandardError().contains(password.toUtf8()));
}

int main(int argc, char *argv[])
{
    // Decided before Qt Test sees the arguments, since it would reject this one as unknown. Each
    // mode creates its own application object, and only one of them runs in a process.
    if ((argc == 2) && (qstrcmp(argv[1], CHILD_ARG) == 0))
    {
        QCoreApplication app {argc, argv};
        return runWithoutPassword();
    }

    QCoreApplication app {argc, argv};
    TestWebUI test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webui.moc"
