/*
 * Runs DNSUpdater against a local HTTPS server that records each request and answers as told. An
 * updater first fetches the check page at "/", reads the public address from it and, if the
 * address is new, sends it to /nic/update; both go to the same server and are told apart by path.
 * Tests steer the server with command(), set the clock through m_now, and read the traffic with
 * requestsSoFar() or waitForRequests(). Many skip the check and hand a page straight to
 * ipRequestFinished(). Settings, log and download manager are shared by all tests, so init() puts
 * the settings and the server's answers back before each one.
 */
#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/settingsstorage.h"
#include "netservices/dnsupdater.h"
#include "netservices/downloadmanager.h"
#include "support/logprobe.h"
#include "support/peakmemory.h"
#include "support/portreservation.h"
#include "support/recordingserver.h"
#include "support/sessiontestservices.h"
#include "support/testcertificateauthority.h"
#include "webserver/webui.h"

using namespace std::chrono_literals;
using Net::DNSUpdater;

namespace
{
    // The macro has to expand to a string literal, since it is joined to the path while compiling.
    const QString SERVER_SCRIPT = QStringLiteral(FWH_TEST_SOURCE_DIR "/netservices/data/dyndnsserver.py");
    const QString DOMAIN = u"my-host.example.org"_qs;
    const QString USERNAME = u"fernuser"_qs;
    const QString PASSWORD = u"fern-pass-9"_qs;
    // The server's check page shows the first address by default. The second one reaches an
    // updater only through a page that a test hands over, so the address in an update tells where
    // it came from.
    const QString FIRST_IP = u"203.0.113.5"_qs;
    const QString SECOND_IP = u"198.51.100.77"_qs;

    // Has the two things the parser depends on: the words before the address and the closing body
    // tag after it. checkPage_data() has a row without the tag, and it gives no address.
    QByteArray pageShowing(const QString &ip)
    {
        return "<html><head><title>Current IP Check</title></head><body>Current IP Address: "
            + ip.toLatin1() + "</body></html>\r\n";
    }

    // A finished check without any network traffic. Tests that use it see no "/" among the
    // requests, only what the updater does with the result.
    Net::DownloadResult success(const QByteArray &data)
    {
        Net::DownloadResult result;
        result.status = Net::DownloadStatus::Success;
        result.data = data;
        return result;
    }

    QString updatePath(const QString &ip)
    {
        // Both values are filled in by one arg() call, so a percent sign in the first could not be
        // taken for the second placeholder.
        return u"/nic/update?hostname=%1&myip=%2"_qs.arg(DOMAIN, ip);
    }

    // Searches from -1 and not from an id saved by the test, so messages logged before the test
    // began are searched too.
    bool allLogsFree(const QString &secret)
    {
        for (const Log::Msg &msg : Logger::instance()->messagesAfter(-1))
        {
            if (msg.message.contains(secret))
                return false;
        }
        return true;
    }

    // How the updater has to behave after a reply from the service. Each row of replies_data()
    // names one of these, and the switch in replies() turns it into steps.
    enum class Then
    {
        NoResend,
        Resend,
        CredentialsResume,
        Halted
    };
}

// Needed for a data column of this type. The macro stands at global scope and reaches into the
// unnamed namespace above.
Q_DECLARE_METATYPE(Then)
Q_DECLARE_METATYPE(Net::DNSUpdater::State)

class tst_DNSUpdater final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this before each test function and also before each data row, so rows do not
    // see each other's settings.
    void init();

    void newAddressIsSent();
    void replies_data();
    void replies();
    void failedUpdateIsRetried();
    void rejectedCredentialsWaitForAChange();
    void refusedDomainIsNeverSent();
    void credentials_data();
    void credentials();
    void startRule_data();
    void startRule();
    void timerChecksAgain();
    void lastAddressPersists();
    void rejectionOutlivesRestart_data();
    void rejectionOutlivesRestart();
    void hugeCheckPageRefused();
    void webUIOwnsTheUpdater();
    void checkPage_data();
    void checkPage();

private:
    // An hour is far longer than a test runs, so with the default interval the timer adds no
    // checks of its own.
    std::unique_ptr<DNSUpdater> makeUpdater(std::chrono::milliseconds interval = 1h);
    void command(const QByteArray &line);
    // The paths of the requests that reached the server since the last
    // call, up to a marker fetched now through the same sequential service:
    // whatever the updater started before is among them.
    QStringList requestsSoFar();
    // Requests gathered until there are count of them, or the time is up.
    QStringList waitForRequests(int count);

    // Declared first and therefore destroyed last, after the certificate authority and the server
    // that were given paths inside it.
    QTemporaryDir m_root;
    TestCertificateAuthority m_ca;
    RecordingServer m_server;
    // The time that updaters made by makeUpdater() see. It stands still unless a test moves it.
    QDateTime m_now;
    // Not reset between tests, so a late marker from one test cannot end the wait of another.
    int m_marker = 0;
    // The full requests behind the paths last returned, in the same order: entry 1 here belongs to
    // path 1.
    QList<QJsonObject> m_requests;
    // the server's lines read so far, for requests and for acknowledgements
    qsizetype m_requestCursor = 0;
    // Two cursors over one list of lines, because requests and acknowledgements arrive mixed and
    // each reader skips lines of the other kind.
    qsizetype m_ackCursor = 0;
};

void tst_DNSUpdater::initTestCase()
{
    // The steps build on each other: the services and certificates need the directory, and the
    // server needs the certificate and key. The download manager comes after the authority is
    // trusted, as its requests go to that server over https.
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    QVERIFY(m_ca.make(m_root.path()));
    QVERIFY(m_ca.trustInThisProcess());
    QVERIFY(m_server.start({SERVER_SCRIPT, m_ca.serverCertificatePath(), m_ca.serverKeyPath()}));

    Net::DownloadManager::createInstance();
    // one request at a time, in call order: what was started first arrives first
    Net::DownloadManager::instance()->markServiceSequential({u"127.0.0.1"_qs, m_server.port()});
    m_server.clear();
}

void tst_DNSUpdater::cleanupTestCase()
{
    // Taken down in the reverse order of initTestCase(), so the manager goes while the server and
    // the services still exist.
    Net::DownloadManager::destroyInstance();
    m_server.stop();
    SessionTestServices::stop();
}

void tst_DNSUpdater::init()
{
    Preferences *pref = Preferences::instance();
    const QString hostAndPort = u"127.0.0.1:%1"_qs.arg(m_server.port());
    pref->setDynDNSCheckURL(u"https://%1/"_qs.arg(hostAndPort));
    pref->setDynDNSUpdateHost(DNS::Service::DynDNS, hostAndPort);
    pref->setDynDNSService(DNS::Service::DynDNS);
    pref->setDynDNSDomain(DOMAIN);
    pref->setDynDNSUsername(USERNAME);
    pref->setDynDNSPassword(PASSWORD);
    // Without a last address and time, a new updater checks at once and takes any address as new.
    // That is why so many tests expect "/" followed by an update with the first address.
    pref->setDynDNSLastIP({});
    pref->setDynDNSLastUpdateTime({});
    pref->setDynDNSEnabled(true);
    // A refusal is kept in the settings and outlives its updater. Left over from an earlier test,
    // it would hold back the next updater that has the same settings.
    SettingsStorage::instance()->remove(u"DNSUpdater/rejectedSettings"_qs);
    SettingsStorage::instance()->remove(u"DNSUpdater/rejectedState"_qs);

    // The server keeps its answers until told otherwise, so whatever the last test chose is
    // replaced here.
    command("IP " + FIRST_IP.toLatin1());
    command("REPLY good " + FIRST_IP.toLatin1());
    command("STATUS 200");
    m_now = QDateTime::currentDateTime();
    // Called for its side effect: requests still arriving from the previous test are read and
    // dropped.
    requestsSoFar();
}

std::unique_ptr<DNSUpdater> tst_DNSUpdater::makeUpdater(const std::chrono::milliseconds interval)
{
    // The clock reads m_now on each call and not once, so a test can move the time under a living
    // updater.
    return std::make_unique<DNSUpdater>([this]() { return m_now; }, interval);
}

void tst_DNSUpdater::command(const QByteArray &line)
{
    // Waiting runs the event loop, so an updater may progress during a command. A timeout marks
    // the test as failed but returns only from this function, and the caller goes on.
    m_server.write(line + '\n');
    // each command is acknowledged once; earlier ones of the same text are behind the cursor
    QVERIFY(QTest::qWaitFor([&]()
    {
        const QList<QByteArray> lines = m_server.lines();
        for (; m_ackCursor < lines.size(); ++m_ackCursor)
        {
            if (lines[m_ackCursor] == ("OK " + line))
            {
                // Steps past the match before returning. Otherwise the next identical command,
                // such as STATUS 200, would accept this old acknowledgement.
                ++m_ackCursor;
                return true;
            }
        }
        return false;
    }, 15000));
}

QStringList tst_DNSUpdater::requestsSoFar()
{
    const QString marker = u"/marker-%1"_qs.arg(++m_marker);
    // Host and port have to match the service made sequential in initTestCase(); that is what puts
    // the marker behind requests queued earlier. An update is queued only once its check has been
    // answered, so it can land behind the marker and show up in the next call.
    Net::DownloadManager::instance()->download(Net::DownloadRequest(
        u"https://127.0.0.1:%1%2"_qs.arg(QString::number(m_server.port()), marker)));

    QStringList paths;
    m_requests.clear();
    const bool arrived = QTest::qWaitFor([&]()
    {
        const QList<QByteArray> lines = m_server.lines();
        // Stops right at the marker, so later lines stay for the next call. An acknowledgement is
        // not JSON, gives an empty path and is passed over.
        while (m_requestCursor < lines.size())
        {
            const QJsonObject request = QJsonDocument::fromJson(lines[m_requestCursor++]).object();
            const QString path = request.value(u"path"_qs).toString();
            if (path == marker)
                return true;
            if (!path.isEmpty())
            {
                paths.append(path);
                m_requests.append(request);
            }
        }
        return false;
    }, 15000);
    // An extra entry, so that a test expecting no requests does not pass merely because nothing
    // arrived.
    if (!arrived)
        paths.append(u"(the marker did not arrive)"_qs);
    return paths;
}

QStringList tst_DNSUpdater::waitForRequests(const int count)
{
    QStringList paths;
    QList<QJsonObject> requests;
    // the caller compares what came, so a timeout shows as a short list
    (void)QTest::qWaitFor([&]()
    {
        // Each round sends a new marker and replaces m_requests, so both lists are added up here.
        // A round may bring more than was still needed, so the result can be longer than count.
        paths += requestsSoFar();
        requests += m_requests;
        return paths.size() >= count;
    }, 15000);
    m_requests = requests;
    return paths;
}

void tst_DNSUpdater::newAddressIsSent()
{
    // Taken before the updater exists, since it may log as soon as it is constructed.
    const int logId = LogProbe::lastId();
    auto updater = makeUpdater();
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(u"Your dynamic DNS was successfully updated."_qs, logId, Log::INFO), 15000);
    // The log line waited for comes after the reply to the update, so both requests have arrived
    // and one marker is enough.
    QCOMPARE(requestsSoFar(), (QStringList {u"/"_qs, updatePath(FIRST_IP)}));

    const QJsonObject update = m_requests.at(1);
    QCOMPARE(update.value(u"authorization"_qs).toString()
        , u"Basic "_qs + QString::fromLatin1((USERNAME + u':' + PASSWORD).toUtf8().toBase64()));
    QCOMPARE(update.value(u"user_agent"_qs).toString(), u"Fernwhistle/4.5.5"_qs);
    QCOMPARE(m_requests.at(0).value(u"user_agent"_qs).toString(), u"Fernwhistle/4.5.5"_qs);
    // the check never carries the credentials
    QVERIFY(m_requests.at(0).value(u"authorization"_qs).isNull());
    // User name and password belong in the authorization header alone, not in an address that
    // could be logged or passed on.
    for (const QJsonObject &request : std::as_const(m_requests))
    {
        QVERIFY(!request.value(u"path"_qs).toString().contains(PASSWORD));
        QVERIFY(!request.value(u"referer"_qs).toString().contains(PASSWORD));
        QVERIFY(!request.value(u"referer"_qs).toString().contains(USERNAME));
    }
    QVERIFY(allLogsFree(PASSWORD));

    // the same address again: nothing to tell the service
    updater->ipRequestFinished(success(pageShowing(FIRST_IP)));
    QCOMPARE(requestsSoFar(), QStringList());
    QCOMPARE(updater->state(), DNSUpdater::State::Running);
}

void tst_DNSUpdater::replies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<int>("logType");
    QTest::addColumn<Then>("then");

    const QString bugReport = u"please submit a bug report at "_qs;
    QTest::newRow("good") << u"good 203.0.113.5"_qs << u"Your dynamic DNS was successfully updated."_qs
        << int(Log::INFO) << Then::NoResend;
    QTest::newRow("nochg") << u"nochg 203.0.113.5"_qs << u"Your dynamic DNS was successfully updated."_qs
        << int(Log::INFO) << Then::NoResend;
    // The line break is written as escape characters, since a real one would end the command sent
    // to the server.
    QTest::newRow("good, line break") << u"good\\r\\n"_qs << u"Your dynamic DNS was successfully updated."_qs
        << int(Log::INFO) << Then::NoResend;
    // A failure on the side of the service: the updater keeps running, and the same address counts
    // as unsent.
    QTest::newRow("911") << u"911"_qs
        << u"Dynamic DNS error: The service is temporarily unavailable, it will be retried in 30 minutes."_qs
        << int(Log::CRITICAL) << Then::Resend;
    QTest::newRow("dnserr") << u"dnserr"_qs
        << u"Dynamic DNS error: The service is temporarily unavailable, it will be retried in 30 minutes."_qs
        << int(Log::CRITICAL) << Then::Resend;
    QTest::newRow("nohost") << u"nohost"_qs
        << u"Dynamic DNS error: hostname supplied does not exist under specified account."_qs
        << int(Log::CRITICAL) << Then::CredentialsResume;
    QTest::newRow("badauth") << u"badauth"_qs << u"Dynamic DNS error: Invalid username/password."_qs
        << int(Log::CRITICAL) << Then::CredentialsResume;
    // From here come the replies that no change of settings can put right for a living updater.
    QTest::newRow("badagent") << u"badagent"_qs
        << (u"Dynamic DNS error: Fernwhistle was blacklisted by the service, "_qs + bugReport)
        << int(Log::CRITICAL) << Then::Halted;
    QTest::newRow("!donator") << u"!donator"_qs
        << (u"Dynamic DNS error: !donator was returned by the service, "_qs + bugReport)
        << int(Log::CRITICAL) << Then::Halted;
    QTest::newRow("abuse") << u"abuse"_qs << u"Dynamic DNS error: Your username was blocked due to abuse."_qs
        << int(Log::CRITICAL) << Then::Halted;
    // Replies are compared with their case: "nochg" is a success, while the same word in capitals
    // is unexpected.
    QTest::newRow("NOCHG in capitals") << u"NOCHG 203.0.113.5"_qs
        << u"Dynamic DNS error: unexpected reply from the service: NOCHG 203.0.113.5"_qs
        << int(Log::CRITICAL) << Then::CredentialsResume;
    QTest::newRow("empty") << QString() << u"Dynamic DNS error: unexpected reply from the service: "_qs
        << int(Log::CRITICAL) << Then::CredentialsResume;
    // An unexpected reply is logged up to its first line break and to 100 characters at most: the
    // 6 of "<html>" and 94 of the 200 x.
    QTest::newRow("page, first line only, cut") << (u"<html>"_qs + QString(200, u'x') + u"\\nsecond line"_qs)
        << (u"Dynamic DNS error: unexpected reply from the service: <html>"_qs + QString(94, u'x'))
        << int(Log::CRITICAL) << Then::CredentialsResume;
}

void tst_DNSUpdater::replies()
{
    QFETCH(QString, reply);
    QFETCH(QString, expectedLog);
    QFETCH(int, logType);
    QFETCH(Then, then);

    // the service already knows the first address
    Preferences::instance()->setDynDNSLastIP(FIRST_IP);
    m_now = QDateTime::currentDateTime();
    // A check made just now keeps the new updater from starting one, so the page handed over below
    // is its only input.
    Preferences::instance()->setDynDNSLastUpdateTime(m_now);
    auto updater = makeUpdater();

    command("REPLY " + reply.toUtf8());
    const int logId = LogProbe::lastId();
    updater->ipRequestFinished(success(pageShowing(SECOND_IP)));
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(expectedLog, logId, static_cast<Log::MsgType>(logType)), 15000);
    QCOMPARE(requestsSoFar(), QStringList {updatePath(SECOND_IP)});
    if (expectedLog.startsWith(u"Dynamic DNS error: unexpected reply"))
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(logId);
        // Compares the whole message, so a reply logged past its first line or its 100th character
        // would be noticed.
        QCOMPARE(messages.last().message, expectedLog);
    }

    // The next update would be accepted, so what follows depends on what the updater remembers and
    // not on a second refusal.
    command("REPLY good");
    switch (then)
    {
    case Then::NoResend:
        // After a success the second address is the last one known, so showing it again sends
        // nothing.
        QCOMPARE(updater->state(), DNSUpdater::State::Running);
        updater->ipRequestFinished(success(pageShowing(SECOND_IP)));
        QCOMPARE(requestsSoFar(), QStringList());
        break;
    case Then::Resend:
        QCOMPARE(updater->state(), DNSUpdater::State::Running);
        // The same page as before, yet it is sent again: an address whose update failed is not
        // kept as known. The test does not wait for the 30 minutes named in the message.
        updater->ipRequestFinished(success(pageShowing(SECOND_IP)));
        QCOMPARE(requestsSoFar(), QStringList {updatePath(SECOND_IP)});
        break;
    case Then::CredentialsResume:
        QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);
        // no update while waiting, and no check for a setting that did not change
        updater->ipRequestFinished(success(pageShowing(SECOND_IP)));
        updater->updateCredentials();
        QCOMPARE(requestsSoFar(), QStringList());
        Preferences::instance()->setDynDNSPassword(u"another-pass"_qs);
        updater->updateCredentials();
        QCOMPARE(updater->state(), DNSUpdater::State::Running);
        // the check starts at once; its address is new, since the last one was cleared
        QCOMPARE(waitForRequests(2), (QStringList {u"/"_qs, updatePath(FIRST_IP)}));
        break;
    case Then::Halted:
        QCOMPARE(updater->state(), DNSUpdater::State::Halted);
        // In AwaitingCredentials this change would resume the updates; in Halted it has no effect.
        Preferences::instance()->setDynDNSPassword(u"another-pass"_qs);
        updater->updateCredentials();
        updater->ipRequestFinished(success(pageShowing(FIRST_IP)));
        QCOMPARE(requestsSoFar(), QStringList());
        QCOMPARE(updater->state(), DNSUpdater::State::Halted);
        // a fresh updater starts over
        updater = makeUpdater();
        // The password was changed above. With unchanged settings a refusal such as "abuse" holds
        // in the next updater too, as rejectionOutlivesRestart() checks.
        QCOMPARE(updater->state(), DNSUpdater::State::Running);
        break;
    }
}

void tst_DNSUpdater::failedUpdateIsRetried()
{
    Preferences::instance()->setDynDNSLastIP(FIRST_IP);
    Preferences::instance()->setDynDNSLastUpdateTime(m_now);
    auto updater = makeUpdater();

    // Now the request itself fails, with an HTTP error. That is logged as a warning, whereas a
    // refusal by the service is critical.
    command("STATUS 500");
    const int logId = LogProbe::lastId();
    updater->ipRequestFinished(success(pageShowing(SECOND_IP)));
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(u"Dynamic DNS error: the update request failed: "_qs, logId, Log::WARNING), 15000);
    QCOMPARE(requestsSoFar(), QStringList {updatePath(SECOND_IP)});
    QVERIFY(allLogsFree(PASSWORD));

    // the next check sees the address as new and sends it again
    command("STATUS 200");
    updater->checkPublicIP();
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(u"Your dynamic DNS was successfully updated."_qs, logId, Log::INFO), 15000);
    // The server shows the first address, which was stored as known when the test began. It is
    // sent all the same, so the failed update has cleared the stored one.
    QCOMPARE(waitForRequests(2), (QStringList {u"/"_qs, updatePath(FIRST_IP)}));
}

void tst_DNSUpdater::rejectedCredentialsWaitForAChange()
{
    Preferences *pref = Preferences::instance();
    // Three characters are too few. Four, as in "abcd" below, are accepted.
    pref->setDynDNSPassword(u"abc"_qs);
    int logId = LogProbe::lastId();
    auto updater = makeUpdater();
    // There is no wait: the settings are checked while the updater is constructed, before any
    // request.
    QCOMPARE(LogProbe::count(u"Dynamic DNS error: supplied password is too short."_qs, logId, Log::CRITICAL), 1);
    QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);
    QCOMPARE(requestsSoFar(), QStringList());

    // presented again unchanged: neither refused again nor resumed
    updater->updateCredentials();
    // logId is still the one from before construction, so a count of 1 covers the first refusal
    // and this call together.
    QCOMPARE(LogProbe::count(u"Dynamic DNS error: supplied password is too short."_qs, logId, Log::CRITICAL), 1);
    QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);

    // A new starting point for the log. Both values are too short now, and the changed user name
    // has to be reported.
    logId = LogProbe::lastId();
    pref->setDynDNSUsername(u"abc"_qs);
    updater->updateCredentials();
    QVERIFY(LogProbe::contains(u"Dynamic DNS error: supplied username is too short."_qs, logId, Log::CRITICAL));
    QCOMPARE(requestsSoFar(), QStringList());

    // a valid user name alone does not do: the password is still the refused one
    pref->setDynDNSUsername(u"abcd"_qs);
    updater->updateCredentials();
    QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);
    QCOMPARE(requestsSoFar(), QStringList());

    // once every setting is valid, the checks resume
    pref->setDynDNSPassword(u"abcd"_qs);
    updater->updateCredentials();
    QCOMPARE(updater->state(), DNSUpdater::State::Running);
    QCOMPARE(waitForRequests(2), (QStringList {u"/"_qs, updatePath(FIRST_IP)}));
    // Shows that the update carries the new values and not those read when the updater was made.
    QCOMPARE(m_requests.at(1).value(u"authorization"_qs).toString()
        , u"Basic "_qs + QString::fromLatin1(QByteArray("abcd:abcd").toBase64()));
}

void tst_DNSUpdater::refusedDomainIsNeverSent()
{
    Preferences *pref = Preferences::instance();
    // The underscore is what makes the name invalid.
    const QString invalid = u"bad_name.example"_qs;
    pref->setDynDNSDomain(invalid);
    const int logId = LogProbe::lastId();
    auto updater = makeUpdater();
    QCOMPARE(LogProbe::count(u"Dynamic DNS error: supplied domain name is invalid."_qs, logId, Log::CRITICAL), 1);
    QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);

    // other changes leave the refused domain refused
    pref->setDynDNSUpdateHost(DNS::Service::NoIP, u"127.0.0.1:%1"_qs.arg(m_server.port()));
    pref->setDynDNSService(DNS::Service::NoIP);
    updater->updateCredentials();
    pref->setDynDNSPassword(u"another-pass"_qs);
    updater->updateCredentials();
    QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);
    // nor does a check that was under way send it
    updater->ipRequestFinished(success(pageShowing(SECOND_IP)));
    // Asks for an update directly, without a check, so this path has to respect the refusal too.
    updater->updateDNSService();
    const QStringList requests = requestsSoFar();
    QVERIFY2(requests.isEmpty(), qPrintable(requests.join(u", "_qs)));
    QCOMPARE(LogProbe::count(u"Your dynamic DNS was successfully updated."_qs, logId, Log::INFO), 0);

    // a valid domain is sent
    pref->setDynDNSDomain(DOMAIN);
    updater->updateCredentials();
    QCOMPARE(updater->state(), DNSUpdater::State::Running);
    const QStringList sent = waitForRequests(2);
    // The service is still NoIP here; the update path has the same form for both services.
    QCOMPARE(sent, (QStringList {u"/"_qs, updatePath(FIRST_IP)}));
    for (const QJsonObject &request : std::as_const(m_requests))
        QVERIFY(!request.value(u"path"_qs).toString().contains(invalid));
}

void tst_DNSUpdater::credentials_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    // Empty where the settings are accepted; otherwise the message that has to be logged.
    QTest::addColumn<QString>("expectedError");

    const QString invalidDomain = u"Dynamic DNS error: supplied domain name is invalid."_qs;
    QTest::newRow("three labels") << u"home.example.org"_qs << USERNAME << PASSWORD << QString();
    QTest::newRow("label starting with a digit") << u"1home.example.org"_qs << USERNAME << PASSWORD << QString();
    // A label may have 63 characters. The row with 64 below is the first length refused.
    QTest::newRow("63-character label") << (QString(63, u'a') + u".org"_qs) << USERNAME << PASSWORD << QString();
    // A name needs at least two labels, and the last of them at least two letters, as the rows up
    // to "home.example.o" show.
    QTest::newRow("single label") << u"localhost"_qs << USERNAME << PASSWORD << invalidDomain;
    QTest::newRow("label starting with a hyphen") << u"-home.example.org"_qs << USERNAME << PASSWORD << invalidDomain;
    QTest::newRow("one-letter final label") << u"home.example.o"_qs << USERNAME << PASSWORD << invalidDomain;
    QTest::newRow("64-character label") << (QString(64, u'a') + u".org"_qs) << USERNAME << PASSWORD << invalidDomain;
    // The domain becomes part of the update address, where "&myip=" would start a second
    // parameter.
    QTest::newRow("query in the domain") << u"a.org&myip=1.2.3.4"_qs << USERNAME << PASSWORD << invalidDomain;
    QTest::newRow("short user name") << DOMAIN << u"abc"_qs << PASSWORD
        << u"Dynamic DNS error: supplied username is too short."_qs;
    QTest::newRow("short password") << DOMAIN << USERNAME << u"abc"_qs
        << u"Dynamic DNS error: supplied password is too short."_qs;
}

void tst_DNSUpdater::credentials()
{
    QFETCH(QString, domain);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, expectedError);

    Preferences *pref = Preferences::instance();
    pref->setDynDNSDomain(domain);
    pref->setDynDNSUsername(username);
    pref->setDynDNSPassword(password);

    // known: a check sends no update
    pref->setDynDNSLastIP(FIRST_IP);

    const int logId = LogProbe::lastId();
    auto updater = makeUpdater();
    if (expectedError.isEmpty())
    {
        QCOMPARE(updater->state(), DNSUpdater::State::Running);
        // No last check time is stored after init(), so accepted settings show themselves by one
        // check at the start.
        QCOMPARE(requestsSoFar(), QStringList {u"/"_qs});
        return;
    }

    QVERIFY(LogProbe::contains(expectedError, logId, Log::CRITICAL));
    QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);
    // refused settings start no check
    QCOMPARE(requestsSoFar(), QStringList());
}

void tst_DNSUpdater::startRule_data()
{
    // Seconds since the last check. -1 stands for no check at all, and a negative number below
    // that for a time still to come.
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("checksAtStart");

    QTest::newRow("never checked") << -1 << true;
    // The limit is strict: at exactly 1800 seconds, or 30 minutes, no check is due, and one second
    // later it is.
    QTest::newRow("1800 s ago") << 1800 << false;
    QTest::newRow("1801 s ago") << 1801 << true;
    QTest::newRow("in the future") << -600 << false;
}

void tst_DNSUpdater::startRule()
{
    QFETCH(int, age);
    QFETCH(bool, checksAtStart);

    Preferences *pref = Preferences::instance();
    pref->setDynDNSLastIP(FIRST_IP);
    // An age of 1800 gives a time 1800 seconds before m_now; -600 gives one 600 seconds after it.
    pref->setDynDNSLastUpdateTime((age == -1) ? QDateTime() : m_now.addSecs(-age));

    auto updater = makeUpdater();
    // the address is known: a check sends no update
    QCOMPARE(requestsSoFar(), checksAtStart ? QStringList {u"/"_qs} : QStringList());
}

void tst_DNSUpdater::timerChecksAgain()
{
    Preferences::instance()->setDynDNSLastIP(FIRST_IP);
    auto updater = makeUpdater(200ms);

    QStringList requests;
    // The macro evaluates its condition again and again, and each time adds the newest requests.
    // One "/" is the check at the start, so three of them need the timer to have fired at least
    // twice.
    QTRY_VERIFY_WITH_TIMEOUT((requests += requestsSoFar()).count(u"/"_qs) >= 3, 15000);
    QVERIFY(!requests.contains(updatePath(FIRST_IP)));
}

void tst_DNSUpdater::lastAddressPersists()
{
    auto updater = makeUpdater();
    QCOMPARE(waitForRequests(2), (QStringList {u"/"_qs, updatePath(FIRST_IP)}));
    const QDateTime checkedAt = m_now;
    // Moved before the updater goes, so that the time stored can be told apart: it has to be that
    // of the check and not of the shutdown 60 seconds later.
    m_now = m_now.addSecs(60);
    updater.reset();
    QCOMPARE(Preferences::instance()->dynDNSLastIP(), FIRST_IP);
    QCOMPARE(Preferences::instance()->dynDNSLastUpdateTime(), checkedAt);

    // the next run knows both: no check yet, and later none for the same address
    updater = makeUpdater();
    // The check is 60 seconds old, under the limit of 1800 that startRule() tests.
    QCOMPARE(requestsSoFar(), QStringList());
    updater->checkPublicIP();
    QCOMPARE(requestsSoFar(), QStringList {u"/"_qs});
    // an update would follow the check's result, behind the first marker
    QCOMPARE(requestsSoFar(), QStringList());
}

void tst_DNSUpdater::rejectionOutlivesRestart_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<DNSUpdater::State>("state");

    QTest::newRow("nohost") << u"nohost"_qs << DNSUpdater::State::AwaitingCredentials;
    QTest::newRow("badauth") << u"badauth"_qs << DNSUpdater::State::AwaitingCredentials;
    QTest::newRow("abuse") << u"abuse"_qs << DNSUpdater::State::Halted;
}

// Services block accounts that repeat bad updates: the next run sends
// nothing with the settings the service refused, until one of them changes.
void tst_DNSUpdater::rejectionOutlivesRestart()
{
    QFETCH(QString, reply);
    QFETCH(DNSUpdater::State, state);

    Preferences *pref = Preferences::instance();
    pref->setDynDNSLastIP(FIRST_IP);
    pref->setDynDNSLastUpdateTime(m_now);
    auto updater = makeUpdater();
    command("REPLY " + reply.toUtf8());
    updater->ipRequestFinished(success(pageShowing(SECOND_IP)));
    QCOMPARE(waitForRequests(1), QStringList {updatePath(SECOND_IP)});
    // The request has arrived at this point but its reply may not have been handled, so the state
    // is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(updater->state(), state, 15000);
    command("REPLY good");

    // the program ends and starts again, with a check long due
    updater.reset();
    // 7200 seconds is past the 1800 second limit, so only the stored refusal can keep the next
    // updater from checking.
    m_now = m_now.addSecs(7200);
    updater = makeUpdater();
    QCOMPARE(updater->state(), state);
    updater->updateCredentials();
    QCOMPARE(requestsSoFar(), QStringList());
    updater.reset();
    // A second restart, after a run that sent nothing, must not lose the refusal.
    updater = makeUpdater();
    QCOMPARE(requestsSoFar(), QStringList());

    // changed while the program was not running: it starts over
    updater.reset();
    // No updater exists to be told of this change. The next one has to notice that its settings
    // differ from the refused ones.
    pref->setDynDNSPassword(u"another-pass"_qs);
    const int logId = LogProbe::lastId();
    updater = makeUpdater();
    QCOMPARE(updater->state(), DNSUpdater::State::Running);
    // The first address was stored as known at the beginning. It is sent now, so the refusal has
    // cleared it.
    QCOMPARE(waitForRequests(2), (QStringList {u"/"_qs, updatePath(FIRST_IP)}));

    // once accepted, a later restart runs too
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(u"Your dynamic DNS was successfully updated."_qs, logId, Log::INFO), 15000);
    // Only after the success was logged, since the last restart relies on the outcome being
    // stored.
    updater.reset();
    m_now = m_now.addSecs(7200);
    updater = makeUpdater();
    QCOMPARE(updater->state(), DNSUpdater::State::Running);
    // The time moved on by 7200 seconds makes a check due, but the address is known, so no update
    // follows.
    QCOMPARE(requestsSoFar(), QStringList {u"/"_qs});
}

// The check page comes over plain http by default: anyone on the way can
// answer with a page that does not end. It is refused at its limit, with
// little memory, and the updater goes on.
void tst_DNSUpdater::hugeCheckPageRefused()
{
    // 209715200 bytes are 200 MiB, far above the 64 MiB of growth allowed below, so a page held in
    // memory as a whole would be noticed.
    command("PAGESIZE 209715200");
    // The peak only rises, so it is reset first; otherwise a higher one from an earlier test would
    // hide the growth.
    QVERIFY(PeakMemory::reset());
    const qint64 before = PeakMemory::bytes();
    const int logId = LogProbe::lastId();
    auto updater = makeUpdater();

    // The size is logged as unknown, so the limit has to take effect while data is arriving and
    // not from a length announced beforehand.
    const QString line = u"Stopped the download of \"https://127.0.0.1:%1/\": The file size (Unknown) exceeds the download limit"_qs
        .arg(m_server.port());
    QTRY_VERIFY_WITH_TIMEOUT(LogProbe::contains(line, logId, Log::WARNING), 30000);
    QCOMPARE(requestsSoFar(), QStringList {u"/"_qs});
    const qint64 growth = PeakMemory::bytes() - before;
    // Where the peak cannot be measured meaningfully, only the refusal itself is tested.
    if (PeakMemory::isMeaningful)
        QVERIFY2(growth < (64 * 1024 * 1024), qPrintable(u"%1 KiB more at the peak"_qs.arg(growth / 1024)));
    QCOMPARE(updater->state(), DNSUpdater::State::Running);

    // init() does not reset the page size, so it has to be put back here for the tests that
    // follow.
    command("PAGESIZE 0");
    updater->checkPublicIP();
    QCOMPARE(waitForRequests(2), (QStringList {u"/"_qs, updatePath(FIRST_IP)}));
}

void tst_DNSUpdater::webUIOwnsTheUpdater()
{
    Preferences *pref = Preferences::instance();
    pref->setWebUIAddress(u"127.0.0.1"_qs);
    pref->setWebUIPort(PortReservation::reserveUntilExit());
    pref->setWebUIPassword("x");
    // With the address known, each check below shows as a lone "/", without an update behind it.
    pref->setDynDNSLastIP(FIRST_IP);
    // refused at first: the updater waits for a change
    pref->setDynDNSPassword(u"abc"_qs);
    pref->setDynDNSEnabled(true);

    WebUI webUI {nullptr};
    QVERIFY(!webUI.isErrored());
    // A QPointer turns null when its object is deleted, which is how the test later sees that the
    // updater is gone.
    QPointer<DNSUpdater> updater = webUI.findChild<DNSUpdater *>();
    QVERIFY(updater);
    QCOMPARE(updater->state(), DNSUpdater::State::AwaitingCredentials);
    QCOMPARE(requestsSoFar(), QStringList());

    // a changed preference reaches the same updater, which resumes
    pref->setDynDNSPassword(PASSWORD);
    pref->apply();
    // The same object, so the change was passed on to it and no second updater was made.
    QCOMPARE(webUI.findChild<DNSUpdater *>(), updater.data());
    QCOMPARE(updater->state(), DNSUpdater::State::Running);
    QCOMPARE(requestsSoFar(), QStringList {u"/"_qs});

    pref->setDynDNSEnabled(false);
    pref->apply();
    // No events run between apply() and this line, so the updater has to be deleted at once and
    // not later from the event loop.
    QVERIFY(updater.isNull());
    QVERIFY(!webUI.findChild<DNSUpdater *>());

    // on again: a new one, which knows the last check from the settings
    pref->setDynDNSEnabled(true);
    pref->apply();
    QVERIFY(webUI.findChild<DNSUpdater *>());
    QCOMPARE(requestsSoFar(), QStringList());
    pref->setDynDNSEnabled(false);
}

void tst_DNSUpdater::checkPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("expected");

    QTest::newRow("IPv4") << pageShowing(u"192.0.2.1"_qs) << u"192.0.2.1"_qs;
    QTest::newRow("IPv6") << pageShowing(u"2001:db8::1"_qs) << u"2001:db8::1"_qs;
    // White space before the address, line breaks included, is skipped.
    QTest::newRow("line break before the address")
        << QByteArray("<body>Current IP Address:\n  192.0.2.9</body>") << u"192.0.2.9"_qs;
    // What follows the words has to parse as an address, or the result is null.
    QTest::newRow("no address") << pageShowing(u"not an address"_qs) << QString();
    QTest::newRow("no body end") << QByteArray("Current IP Address: 192.0.2.1") << QString();
    QTest::newRow("other page") << QByteArray("<html>Hello</html>") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void tst_DNSUpdater::checkPage()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, expected);

    const QHostAddress address = DNSUpdater::parseCheckPage(page);
    // A null address is turned into an empty string, which is how the table marks pages that give
    // none.
    QCOMPARE(address.isNull() ? QString() : address.toString(), expected);
}

QTEST_GUILESS_MAIN(tst_DNSUpdater)
#include "tst_dnsupdater.moc"
