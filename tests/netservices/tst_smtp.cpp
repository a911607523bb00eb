#include <ctime>

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/preferences.h"
#include "netservices/smtp.h"
#include "netservices/smtptransport.h"
#include "support/logprobe.h"
#include "support/recordingserver.h"
#include "support/sessiontestservices.h"
#include "support/testcertificateauthority.h"

using namespace std::chrono_literals;

namespace
{
    const QString SERVER_SCRIPT = QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/smtpserver.py");
    const QString ERROR_PREFIX = u"Email Notification Error: "_qs;
    const QString SENDER = u"sender@example.org"_qs;
    const QString RECIPIENT = u"rcpt@example.org"_qs;

    // A server that answers from the test: what the client writes is kept,
    // what the test passes in is read by the client.
    class ScriptedTransport final : public Net::SmtpTransport
    {
    public:
        void connectToHost(const QString &host, const quint16 port, const bool encrypted) override
        {
            connectedTo = host + u':' + QString::number(port);
            m_encrypted = encrypted;
        }

        void startClientEncryption() override
        {
            m_encrypted = true;
            emit encrypted();
        }

        bool isEncrypted() const override { return m_encrypted; }
        void write(const QByteArray &data) override { writes.append(data); }

        QByteArray readAll() override
        {
            QByteArray data;
            data.swap(m_incoming);
            return data;
        }

        void disconnectFromHost() override
        {
            isClosed = true;
            emit disconnected();
        }

        void abort() override { isClosed = true; }
        QString errorString() const override { return u"scripted error"_qs; }

        void serverSends(const QByteArray &data)
        {
            m_incoming += data;
            emit readyRead();
        }

        QString connectedTo;
        QList<QByteArray> writes;
        bool isClosed = false;

    private:
        QByteArray m_incoming;
        bool m_encrypted = false;
    };

    struct MailSettings
    {
        bool ssl = false;
        QString username;
        QString password;
        bool allowCleartext = false;
    };

    void applySettings(const MailSettings &settings, const QString &server)
    {
        Preferences *pref = Preferences::instance();
        pref->setMailNotificationSMTPServer(server);
        pref->setMailNotificationSSLRequired(settings.ssl);
        pref->setMailNotificationSMTPAuthEnabled(!settings.username.isEmpty());
        pref->setMailNotificationSMTPUsername(settings.username);
        pref->setMailNotificationSMTPPassword(settings.password);
        pref->setMailNotificationCleartextAuthAllowed(settings.allowCleartext);
    }

    QJsonObject eventOf(const QByteArray &line)
    {
        return QJsonDocument::fromJson(line).object();
    }

    QStringList toStringList(const QJsonValue &value)
    {
        QStringList list;
        for (const QJsonValue &item : value.toArray())
            list.append(item.toString());
        return list;
    }
}

Q_DECLARE_METATYPE(MailSettings)

class tst_Smtp final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void dialogue_data();
    void dialogue();
    void serverPort_data();
    void serverPort();
    void controlCharactersInAddresses_data();
    void controlCharactersInAddresses();

    void deliveredOverStartTls();
    void cleartextAuthentication_data();
    void cleartextAuthentication();
    void implicitTls();
    void implicitTlsAgainstPlainServer();
    void cramMD5();
    void message_data();
    void message();
    void silentServer();
    void refusedPort();

private:
    // Sends a mail through the real socket and waits for the object to go.
    bool sendAndWaitGone(const QString &subject = u"Subject"_qs, const QString &body = u"Body\n"_qs
            , std::chrono::milliseconds replyTimeLimit = 20s);
    bool startServer(RecordingServer &server, const QString &mode, const QStringList &extra = {});
    QJsonObject waitForEvent(RecordingServer &server, const QString &event);

    QTemporaryDir m_root;
    TestCertificateAuthority m_ca;
    QString m_hostName;
};

void tst_Smtp::initTestCase()
{
    // the Date header's offset: a zone half an hour off the full hour
    qputenv("TZ", "Asia/Kolkata");
    tzset();

    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    QVERIFY(m_ca.make(m_root.path()));
    QVERIFY(m_ca.trustInThisProcess());

    m_hostName = QHostInfo::localHostName();
    if (m_hostName.isEmpty())
        m_hostName = u"localhost"_qs;
}

void tst_Smtp::cleanupTestCase()
{
    SessionTestServices::stop();
}

void tst_Smtp::dialogue_data()
{
    QTest::addColumn<MailSettings>("settings");
    // each chunk is the server's answer to what the client sent before it
    QTest::addColumn<QList<QByteArray>>("serverChunks");
    // the client's writes, "<message>" standing for the mail itself
    QTest::addColumn<QList<QByteArray>>("expectedWrites");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<bool>("expectedClosed");

    const QByteArray mailFrom = "mail from:<" + SENDER.toLatin1() + '>';
    const QByteArray rcptTo = "rcpt to:<" + RECIPIENT.toLatin1() + '>';
    const QList<QByteArray> delivery {mailFrom, rcptTo, "data", "<message>", "QUIT"};
    const QList<QByteArray> deliveryReplies {"250 sender ok\r\n", "250 rcpt ok\r\n", "354 go on\r\n", "250 queued\r\n"};

    const MailSettings none;
    const MailSettings user {false, u"fern"_qs, u"pw12"_qs, false};
    const MailSettings userTls {true, u"fern"_qs, u"pw12"_qs, false};
    const MailSettings userCleartext {false, u"fern"_qs, u"pw12"_qs, true};
    const MailSettings rfc2195 {false, u"tim"_qs, u"tanstaaftanstaaf"_qs, false};
    const MailSettings tlsOnly {true, {}, {}, false};

    QTest::newRow("no AUTH extension") << user
        << (QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250-SIZE 100\r\n250 HELP\r\n"} + deliveryReplies + QList<QByteArray> {"221 bye\r\n"})
        << (QList<QByteArray> {"ehlo HOST"} + delivery) << QString() << true;
    QTest::newRow("greeting over several lines") << none
        << QList<QByteArray> {"220-hello\r\n220-more\r\n", "220 done\r\n", "250 srv\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom} << QString() << false;
    QTest::newRow("code alone ends a reply") << none
        << QList<QByteArray> {"220\r\n", "250\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom} << QString() << false;
    QTest::newRow("greeting refused") << none
        << QList<QByteArray> {"554 go away\r\n"}
        << QList<QByteArray> {} << u"Connection failed, unrecognized reply: 554 go away"_qs << true;
    QTest::newRow("EHLO refused, HELO taken") << user
        << QList<QByteArray> {"220 hi\r\n", "502 what\r\n", "250 hello\r\n"}
        << QList<QByteArray> {"ehlo HOST", "helo HOST", mailFrom} << QString() << false;
    QTest::newRow("EHLO and HELO refused") << none
        << QList<QByteArray> {"220 hi\r\n", "502 what\r\n", "502 still no\r\n"}
        << QList<QByteArray> {"ehlo HOST", "helo HOST"} << u"Both EHLO and HELO failed, msg: still no"_qs << true;
    QTest::newRow("250 to DATA") << none
        << QList<QByteArray> {"220 hi\r\n", "250 srv\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom, rcptTo, "data"}
        << u"<data> was rejected by server, msg: 250 ok"_qs << true;
    QTest::newRow("sender refused") << none
        << QList<QByteArray> {"220 hi\r\n", "250 srv\r\n", "550 no such sender\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom}
        << u"<mail from> was rejected by server, msg: 550 no such sender"_qs << true;
    QTest::newRow("message refused") << none
        << QList<QByteArray> {"220 hi\r\n", "250 srv\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "552 too big\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom, rcptTo, "data", "<message>"}
        << u"Message was rejected by the server, error: 552 too big"_qs << true;
    QTest::newRow("PLAIN chosen over LOGIN") << userTls
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH LOGIN PLAIN\r\n", "235 ok\r\n"}
        << QList<QByteArray> {"ehlo HOST", "auth PLAIN AGZlcm4AcHcxMg==", mailFrom} << QString() << false;
    QTest::newRow("CRAM-MD5 chosen, also in the clear") << rfc2195
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH LOGIN PLAIN CRAM-MD5\r\n"
            , "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n", "235 ok\r\n"}
        << QList<QByteArray> {"ehlo HOST", "auth CRAM-MD5", "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", mailFrom}
        << QString() << false;
    QTest::newRow("LOGIN in lower case") << userTls
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH login\r\n", "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"}
        << QList<QByteArray> {"ehlo HOST", "auth LOGIN", "ZmVybg==", "cHcxMg==", mailFrom} << QString() << false;
    QTest::newRow("LOGIN refused before the user name") << userTls
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH LOGIN\r\n", "535 no\r\n"}
        << QList<QByteArray> {"ehlo HOST", "auth LOGIN"} << u"Authentication failed, msg: 535 no"_qs << true;
    QTest::newRow("credentials refused") << userTls
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH PLAIN\r\n", "535 bad credentials\r\n"}
        << QList<QByteArray> {"ehlo HOST", "auth PLAIN AGZlcm4AcHcxMg=="} << u"Authentication failed, msg: 535 bad credentials"_qs << true;
    QTest::newRow("only unknown mechanisms") << userTls
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH GSSAPI NTLM\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom}
        << u"Server Auth Modes: GSSAPI|NTLM"_qs << false;
    QTest::newRow("AUTH=LOGIN is no AUTH extension") << userTls
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH=LOGIN\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom} << QString() << false;
    QTest::newRow("no password in the clear") << user
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH PLAIN LOGIN\r\n"}
        << QList<QByteArray> {"ehlo HOST"} << u"Refusing to send the password over an unencrypted connection"_qs << true;
    QTest::newRow("password in the clear when allowed") << userCleartext
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 AUTH PLAIN LOGIN\r\n", "235 ok\r\n"}
        << QList<QByteArray> {"ehlo HOST", "auth PLAIN AGZlcm4AcHcxMg==", mailFrom} << QString() << false;
    QTest::newRow("STARTTLS, clear-text lines dropped, extensions anew") << user
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250-STARTTLS\r\n250 SIZE 10\r\n", "220 go ahead\r\n250 injected\r\n"
            , "250-srv\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n", "235 ok\r\n"}
        << QList<QByteArray> {"ehlo HOST", "starttls", "ehlo HOST", "auth PLAIN AGZlcm4AcHcxMg==", mailFrom}
        << QString() << false;
    QTest::newRow("STARTTLS refused") << none
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 STARTTLS\r\n", "454 not now\r\n"}
        << QList<QByteArray> {"ehlo HOST", "starttls", mailFrom} << QString() << false;
    QTest::newRow("no STARTTLS on TLS") << tlsOnly
        << QList<QByteArray> {"220 hi\r\n", "250-srv\r\n250 STARTTLS\r\n"}
        << QList<QByteArray> {"ehlo HOST", mailFrom} << QString() << false;
}

void tst_Smtp::dialogue()
{
    QFETCH(MailSettings, settings);
    QFETCH(QList<QByteArray>, serverChunks);
    QFETCH(QList<QByteArray>, expectedWrites);
    QFETCH(QString, expectedError);
    QFETCH(bool, expectedClosed);

    applySettings(settings, u"mail.example.org"_qs);
    const int logId = LogProbe::lastId();
    auto *transport = new ScriptedTransport;
    QPointer<Net::Smtp> smtp = new Net::Smtp(transport);
    smtp->sendMail(SENDER, RECIPIENT, u"Subject"_qs, u"Body"_qs);
    QCOMPARE(transport->connectedTo, settings.ssl ? u"mail.example.org:465"_qs : u"mail.example.org:25"_qs);

    for (const QByteArray &chunk : serverChunks)
        transport->serverSends(chunk);

    QList<QByteArray> writes;
    for (QByteArray write : std::as_const(transport->writes))
    {
        QVERIFY(write.endsWith("\r\n"));
        QVERIFY(!write.contains("FWH FAKE RESPONSE"));
        write.chop(2);
        if (write.startsWith("Date: "))
        {
            QVERIFY(write.endsWith("\r\n."));
            write = "<message>";
        }
        writes.append(write.replace(m_hostName.toLocal8Bit(), "HOST"));
    }
    QCOMPARE(writes, expectedWrites);
    QCOMPARE(transport->isClosed, expectedClosed);

    QCOMPARE(LogProbe::count(ERROR_PREFIX, logId, Log::WARNING), expectedError.isEmpty() ? 0 : 1);
    if (!expectedError.isEmpty())
        QVERIFY(LogProbe::contains(expectedError, logId, Log::WARNING));

    // a closed connection takes the object with it
    QCOMPARE(QTest::qWaitFor([&smtp]() { return smtp.isNull(); }, 200), expectedClosed);
    delete smtp;
}

void tst_Smtp::serverPort_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("expected");

    QTest::newRow("host alone") << u"mail.example.org"_qs << false << u"mail.example.org:25"_qs;
    QTest::newRow("host alone, TLS") << u"mail.example.org"_qs << true << u"mail.example.org:465"_qs;
    QTest::newRow("submission port") << u"mail.example.org:587"_qs << false << u"mail.example.org:587"_qs;
    QTest::newRow("no number") << u"mail.example.org:smtp"_qs << false << u"mail.example.org:25"_qs;
    QTest::newRow("beyond 16 bits") << u"mail.example.org:65561"_qs << true << u"mail.example.org:465"_qs;
    QTest::newRow("zero") << u"mail.example.org:0"_qs << false << u"mail.example.org:25"_qs;
}

void tst_Smtp::serverPort()
{
    QFETCH(QString, server);
    QFETCH(bool, ssl);
    QFETCH(QString, expected);

    applySettings({ssl, {}, {}, false}, server);
    auto *transport = new ScriptedTransport;
    auto *smtp = new Net::Smtp(transport);
    smtp->sendMail(SENDER, RECIPIENT, u"Subject"_qs, u"Body"_qs);
    QCOMPARE(transport->connectedTo, expected);
    delete smtp;
}

void tst_Smtp::controlCharactersInAddresses_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("line feed in sender") << u"a@b>\nrcpt to:<evil@example.org"_qs << RECIPIENT;
    QTest::newRow("carriage return in recipient") << SENDER << u"x@y\rdata"_qs;
    QTest::newRow("NUL in recipient") << SENDER << QString(u"x@y"_qs + QChar(0) + u"z"_qs);
    QTest::newRow("tab in sender") << u"a\t@b"_qs << RECIPIENT;
}

void tst_Smtp::controlCharactersInAddresses()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    applySettings({}, u"mail.example.org"_qs);
    const int logId = LogProbe::lastId();
    auto *transport = new ScriptedTransport;
    QPointer<Net::Smtp> smtp = new Net::Smtp(transport);
    smtp->sendMail(from, to, u"Subject"_qs, u"Body"_qs);

    QVERIFY(LogProbe::contains(ERROR_PREFIX + u"Invalid sender or recipient address", logId, Log::WARNING));
    QVERIFY(transport->connectedTo.isEmpty());
    QTRY_VERIFY(smtp.isNull());
}

bool tst_Smtp::startServer(RecordingServer &server, const QString &mode, const QStringList &extra)
{
    return server.start(QStringList {SERVER_SCRIPT, mode, m_ca.serverCertificatePath(), m_ca.serverKeyPath()} + extra);
}

QJsonObject tst_Smtp::waitForEvent(RecordingServer &server, const QString &event)
{
    QJsonObject found;
    (void)QTest::qWaitFor([&]()
    {
        for (const QByteArray &line : server.lines())
        {
            const QJsonObject object = eventOf(line);
            if (object.value(u"event"_qs).toString() == event)
                found = object;
        }
        return !found.isEmpty();
    }, 15000);
    return found;
}

bool tst_Smtp::sendAndWaitGone(const QString &subject, const QString &body, const std::chrono::milliseconds replyTimeLimit)
{
    QPointer<Net::Smtp> smtp = new Net::Smtp;
    smtp->setReplyTimeLimit(replyTimeLimit);
    smtp->sendMail(SENDER, RECIPIENT, subject, body);
    return QTest::qWaitFor([&smtp]() { return smtp.isNull(); }, 30000);
}

void tst_Smtp::deliveredOverStartTls()
{
    RecordingServer server;
    QVERIFY(startServer(server, u"starttls"_qs));
    // beyond Latin-1: only UTF-8 carries it
    const QString password = u"pässwörd€ł"_qs;
    applySettings({false, u"fern"_qs, password, false}, u"127.0.0.1:%1"_qs.arg(server.port()));

    const int logId = LogProbe::lastId();
    QVERIFY(sendAndWaitGone());

    const QJsonObject auth = waitForEvent(server, u"auth"_qs);
    QCOMPARE(auth.value(u"tls"_qs).toBool(), true);
    QCOMPARE(auth.value(u"login"_qs).toString(), u"fern"_qs);
    QCOMPARE(auth.value(u"password"_qs).toString(), password);

    const QJsonObject message = waitForEvent(server, u"message"_qs);
    QCOMPARE(message.value(u"tls"_qs).toBool(), true);
    QCOMPARE(message.value(u"authenticated"_qs).toBool(), true);
    QCOMPARE(message.value(u"mail_from"_qs).toString(), SENDER);
    QVERIFY(!LogProbe::contains(ERROR_PREFIX, logId, Log::WARNING));
}

void tst_Smtp::cleartextAuthentication_data()
{
    QTest::addColumn<bool>("allowed");

    QTest::newRow("refused") << false;
    QTest::newRow("allowed by the setting") << true;
}

void tst_Smtp::cleartextAuthentication()
{
    QFETCH(bool, allowed);

    RecordingServer server;
    QVERIFY(startServer(server, u"plain"_qs));
    applySettings({false, u"fern"_qs, u"secret-pw"_qs, allowed}, u"127.0.0.1:%1"_qs.arg(server.port()));

    const int logId = LogProbe::lastId();
    QVERIFY(sendAndWaitGone());

    const QString refusal = ERROR_PREFIX + u"Refusing to send the password over an unencrypted connection";
    if (!allowed)
    {
        QVERIFY(LogProbe::contains(refusal, logId, Log::WARNING));
        // up to the end of the connection the server saw no AUTH and no mail
        QVERIFY(!waitForEvent(server, u"closed"_qs).isEmpty());
        QCOMPARE(server.lines().size(), 1);
        return;
    }

    const QJsonObject auth = waitForEvent(server, u"auth"_qs);
    QCOMPARE(auth.value(u"tls"_qs).toBool(), false);
    QCOMPARE(auth.value(u"mechanism"_qs).toString(), u"PLAIN"_qs);
    QCOMPARE(auth.value(u"password"_qs).toString(), u"secret-pw"_qs);
    QCOMPARE(waitForEvent(server, u"message"_qs).value(u"authenticated"_qs).toBool(), true);
    QVERIFY(!LogProbe::contains(refusal, logId, Log::WARNING));
}

void tst_Smtp::implicitTls()
{
    RecordingServer server;
    QVERIFY(startServer(server, u"implicit"_qs));
    applySettings({true, {}, {}, false}, u"127.0.0.1:%1"_qs.arg(server.port()));

    const int logId = LogProbe::lastId();
    QVERIFY(sendAndWaitGone());
    const QJsonObject message = waitForEvent(server, u"message"_qs);
    QCOMPARE(message.value(u"tls"_qs).toBool(), true);
    QCOMPARE(toStringList(message.value(u"rcpt_tos"_qs)), QStringList {RECIPIENT});
    QVERIFY(!LogProbe::contains(ERROR_PREFIX, logId, Log::WARNING));
}

void tst_Smtp::implicitTlsAgainstPlainServer()
{
    RecordingServer server;
    QVERIFY(startServer(server, u"plain"_qs));
    applySettings({true, {}, {}, false}, u"127.0.0.1:%1"_qs.arg(server.port()));

    const int logId = LogProbe::lastId();
    QVERIFY(sendAndWaitGone());
    QVERIFY(LogProbe::contains(ERROR_PREFIX, logId, Log::WARNING));
    QVERIFY(server.lines().isEmpty());
}

void tst_Smtp::cramMD5()
{
    RecordingServer server;
    QVERIFY(startServer(server, u"plain"_qs, {u"--cram"_qs}));
    // the example of RFC 2195, over a plain connection: CRAM-MD5 keeps the password off the wire
    applySettings({false, u"tim"_qs, u"tanstaaftanstaaf"_qs, false}, u"127.0.0.1:%1"_qs.arg(server.port()));

    QVERIFY(sendAndWaitGone());
    const QJsonObject cram = waitForEvent(server, u"cram"_qs);
    QCOMPARE(cram.value(u"response"_qs).toString(), u"tim b913a602c7eda7a495b4e6e7334d3890"_qs);
    QCOMPARE(waitForEvent(server, u"message"_qs).value(u"authenticated"_qs).toBool(), true);
}

void tst_Smtp::message_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expectedSubject");

    const QString longSubject = u"Torrent \"%1\" has finished downloading"_qs.arg(QStringLiteral("word ").repeated(20).trimmed());
    QTest::newRow("header injection") << u"a\r\nBcc: x@y"_qs << u"Body\n"_qs << u"aBcc: x@y"_qs;
    QTest::newRow("beyond Latin-1") << u"Torrent ł"_qs << u"Torrent name: ł\nSize: 1 MiB\n\nThank you.\n"_qs << u"Torrent ł"_qs;
    QTest::newRow("encoded-word marker") << u"a =?b?= c"_qs << u"x"_qs << u"a =?b?= c"_qs;
    QTest::newRow("long subject folded") << longSubject << QStringLiteral("0123456789\n").repeated(30) << longSubject;
    QTest::newRow("empty body") << u"Empty"_qs << QString() << u"Empty"_qs;
}

void tst_Smtp::message()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, expectedSubject);

    RecordingServer server;
    QVERIFY(startServer(server, u"plain"_qs));
    applySettings({}, u"127.0.0.1:%1"_qs.arg(server.port()));
    QVERIFY(sendAndWaitGone(subject, body));

    const QJsonObject message = waitForEvent(server, u"message"_qs);
    QVERIFY(!message.isEmpty());
    QCOMPARE(toStringList(message.value(u"headers"_qs)), (QStringList {u"Date"_qs, u"From"_qs, u"Subject"_qs, u"To"_qs
        , u"MIME-Version"_qs, u"Content-Type"_qs, u"Content-Transfer-Encoding"_qs}));
    QCOMPARE(toStringList(message.value(u"rcpt_tos"_qs)), QStringList {RECIPIENT});
    QCOMPARE(message.value(u"subject"_qs).toString(), expectedSubject);

    const QByteArray decodedBody = QByteArray::fromBase64(message.value(u"body"_qs).toString().toLatin1());
    QCOMPARE(QString::fromUtf8(decodedBody), QString(body).replace(u"\n"_qs, u"\r\n"_qs));

    const QString date = message.value(u"date"_qs).toString();
    QVERIFY2(date.endsWith(u" +0530"), qPrintable(date));
    QVERIFY2(QDateTime::fromString(date, Qt::RFC2822Date).isValid(), qPrintable(date));

    // every line of the message ends with CR LF; base64 lines hold 78 characters
    const QByteArray raw = QByteArray::fromBase64(message.value(u"raw"_qs).toString().toLatin1());
    QVERIFY(!raw.contains("\r\r") && !raw.contains("\n\n"));
    QByteArray encodedBody = raw.mid(raw.indexOf("\r\n\r\n") + 4);
    // the server ends the data it keeps with a line break of its own
    if (encodedBody.endsWith("\r\n"))
        encodedBody.chop(2);
    const QList<QByteArray> bodyLines = encodedBody.split('\n');
    for (qsizetype i = 0; i < bodyLines.size(); ++i)
    {
        const QByteArray line = bodyLines[i].endsWith('\r') ? bodyLines[i].chopped(1) : bodyLines[i];
        QVERIFY((i == bodyLines.size() - 1) ? (line.size() <= 78) : (line.size() == 78));
    }
}

void tst_Smtp::silentServer()
{
    QTcpServer tcpServer;
    QVERIFY(tcpServer.listen(QHostAddress::LocalHost));
    applySettings({}, u"127.0.0.1:%1"_qs.arg(tcpServer.serverPort()));

    const int logId = LogProbe::lastId();
    QVERIFY(sendAndWaitGone(u"Subject"_qs, u"Body"_qs, 300ms));
    QVERIFY(tcpServer.hasPendingConnections());
    QVERIFY(LogProbe::contains(ERROR_PREFIX + u"The server did not reply in time", logId, Log::WARNING));
}

void tst_Smtp::refusedPort()
{
    quint16 port = 0;
    {
        QTcpServer tcpServer;
        QVERIFY(tcpServer.listen(QHostAddress::LocalHost));
        port = tcpServer.serverPort();
    }
    applySettings({}, u"127.0.0.1:%1"_qs.arg(port));

    const int logId = LogProbe::lastId();
    QVERIFY(sendAndWaitGone());
    QVERIFY(LogProbe::contains(ERROR_PREFIX + u"Connection refused", logId, Log::WARNING));
}

QTEST_GUILESS_MAIN(tst_Smtp)
#include "tst_smtp.moc"
