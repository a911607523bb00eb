/*
 * Runs the program as a separate process, lets it fetch a torrent over loopback and checks the
 * completion mail it sends. The SMTP recorder starts first because its port goes into the profile,
 * and the payload is written before the torrent is made from it. The seeder is offered until the
 * log reports the download as finished, then the recorded message is compared field by field.
 * Last, the program is stopped and its log is read.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/loopbackseed.h"
#include "support/recordingserver.h"
#include "support/testcertificateauthority.h"
#include "support/torrentfixtures.h"

using namespace AppFrameTest;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString SMTP_SERVER_SCRIPT = QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/smtpserver.py");
}

class TestCompletionMail final : public QObject
{
    Q_OBJECT

private slots:
    // The program downloads a torrent from a seeder on 127.0.0.1 and mails
    // the notice to a loopback SMTP server.
    void mailAfterDownload()
    {
        ProfileFixture fixture {PROGRAM};
        TestCertificateAuthority ca;
        QVERIFY(ca.make(fixture.root()));
        RecordingServer smtpServer;
        QVERIFY(smtpServer.start({SMTP_SERVER_SCRIPT, u"plain"_qs, ca.serverCertificatePath(), ca.serverKeyPath()}));

        // The space and the non-ASCII letter pass through the torrent, the subject, the body and
        // the log, so an encoding mistake in one of them fails a comparison.
        const QString name = u"payload ł.bin"_qs;
        QVERIFY(fixture.putLoopbackSettings({
            {u"Preferences/MailNotification/enabled"_qs, true},
            {u"Preferences/MailNotification/sender"_qs, u"fernwhistle@example.org"_qs},
            {u"Preferences/MailNotification/email"_qs, u"owner@example.org"_qs},
            {u"Preferences/MailNotification/smtp_server"_qs, u"127.0.0.1:%1"_qs.arg(smtpServer.port())}}));
        // This zone is UTC+05:30 all year, so the date check below can expect +0530 whatever day
        // the test runs.
        fixture.env().insert(u"TZ"_qs, u"Asia/Kolkata"_qs);

        const QString contentFolder = fixture.root() + u"/seed";
        const QString downloads = fixture.root() + u"/downloads";
        QVERIFY(QDir().mkpath(contentFolder));
        // 3 * 1024 * 1024 is 3145728 bytes, which the mail has to show as 3.0 MiB.
        TorrentFixtures::writeFiles(contentFolder, {{name, 3 * 1024 * 1024}});
        const QByteArray torrentData = TorrentFixtures::createTorrent(contentFolder + u'/' + name);
        const QString torrentFile = fixture.root() + u"/payload.torrent";
        QVERIFY(writeFile(torrentFile, torrentData));

        LoopbackSeed seed {torrentData, contentFolder};

        QProcess proc;
        fixture.start(proc, {(u"--save-path="_qs + downloads), torrentFile});
        QVERIFY(fixture.waitUntilWebUI(proc));

        QVERIFY(seed.offerUntilLogged(fixture, u"(N) Torrent download finished. Torrent: \"%1\""_qs.arg(name)));

        QJsonObject message;
        // Each poll parses all lines recorded so far. A line that isn't a JSON object yields an
        // empty one and is passed over; with several message events the last one wins.
        QVERIFY(QTest::qWaitFor([&]()
        {
            for (const QByteArray &line : smtpServer.lines())
            {
                const QJsonObject event = QJsonDocument::fromJson(line).object();
                if (event.value(u"event"_qs).toString() == u"message")
                    message = event;
            }
            return !message.isEmpty();
        }, 30000));
        QCOMPARE(message.value(u"mail_from"_qs).toString(), u"fernwhistle@example.org"_qs);
        QCOMPARE(message.value(u"rcpt_tos"_qs).toArray(), QJsonArray {u"owner@example.org"_qs});
        QCOMPARE(message.value(u"subject"_qs).toString(), u"Torrent \"%1\" has finished downloading"_qs.arg(name));
        QVERIFY(message.value(u"date"_qs).toString().endsWith(u" +0530"));

        const QString body = QString::fromUtf8(QByteArray::fromBase64(message.value(u"body"_qs).toString().toLatin1()));
        const QStringList lines = body.split(u"\r\n"_qs);
        // Eight CRLFs give nine parts, the last one empty because the body ends with a line break.
        // Indexes 0 to 4 are checked singly and mid(5) covers the other four.
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], u"Torrent name: "_qs + name);
        QCOMPARE(lines[1], u"Torrent size: 3.0 MiB"_qs);
        QCOMPARE(lines[2], u"Save path: "_qs + downloads);
        QCOMPARE(lines[3], QString());
        // The transfer time depends on the machine, so both short forms are accepted.
        QVERIFY2(QRegularExpression(u"^The torrent was downloaded in (0|< 1m)\\.$"_qs).match(lines[4]).hasMatch()
            , qPrintable(lines[4]));
        QCOMPARE(lines.mid(5), (QStringList {{}, {}, u"Thank you for using Fernwhistle."_qs, {}}));

        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
        const QStringList logged = logLines(readFile(fixture.logFile()));
        QVERIFY(logged.contains(u"(N) Torrent: %1, sending mail notification"_qs.arg(name)));
        QVERIFY(logged.filter(u"Email Notification Error"_qs).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCompletionMail)
#include "tst_completionmail.moc"
