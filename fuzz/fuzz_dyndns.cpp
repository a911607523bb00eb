// The public-IP check page and the dynamic DNS service's reply, as the
// updater gets them from its downloads. The input is the page, a 0xFF
// byte, then the reply.

#include <QCoreApplication>

#include "netservices/dnsupdater.h"
#include "netservices/downloadmanager.h"

#include "fuzzprofile.h"
#include "fuzzsupport.h"

using namespace std::chrono_literals;

namespace
{
    Net::DownloadResult success(const QByteArray &data)
    {
        Net::DownloadResult result;
        result.status = Net::DownloadStatus::Success;
        result.data = data;
        return result;
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    FuzzSupport::startApplication("fuzz_dyndns");
    FuzzSupport::startPreferences();

    // no update host: an update fails before anything is sent
    Preferences *pref = Preferences::instance();
    pref->setDynDNSService(DNS::Service::None);
    pref->setDynDNSDomain(QStringLiteral("home.example.org"));
    pref->setDynDNSUsername(QStringLiteral("fuzz-user"));
    pref->setDynDNSPassword(QStringLiteral("fuzz-password"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qsizetype separator = input.indexOf('\xFF');
    const QByteArray page = input.left(separator);
    const QByteArray reply = (separator < 0) ? QByteArray() : input.mid(separator + 1);

    const QHostAddress address = Net::DNSUpdater::parseCheckPage(page);
    if (!address.isNull())
        FUZZ_CHECK(!address.toString().isEmpty());

    // the last check is recent: the updater starts no check of its own
    Preferences *pref = Preferences::instance();
    const QDateTime now = QDateTime::currentDateTime();
    pref->setDynDNSLastIP(QStringLiteral("192.0.2.1"));
    pref->setDynDNSLastUpdateTime(now);
    Net::DNSUpdater updater {[now]() { return now; }, 1h};
    FUZZ_CHECK(updater.state() == Net::DNSUpdater::State::Running);

    updater.ipRequestFinished(success(page));
    FUZZ_CHECK(updater.state() == Net::DNSUpdater::State::Running);

    // one line at most, and what the service sent is kept short in it
    QObject receiver;
    int messages = 0;
    QObject::connect(Logger::instance(), &Logger::newLogMessage, &receiver, [&messages](const Log::Msg &msg)
    {
        ++messages;
        FUZZ_CHECK(!msg.message.contains(u'\n') && !msg.message.contains(u'\r'));
        FUZZ_CHECK(msg.message.size() <= 200);
    });
    updater.ipUpdateFinished(success(reply));
    FUZZ_CHECK(messages <= 1);
    if (reply.startsWith("good ") || reply.startsWith("nochg ") || (reply == "good") || (reply == "nochg"))
        FUZZ_CHECK(updater.state() == Net::DNSUpdater::State::Running);
    return 0;
}
