/*
 * Gives web UI tests their process-wide services and a blocking HTTP client. Foundation creates
 * the logger, profile, settings and preferences in its constructor and destroys them in reverse;
 * the log helpers read that logger, so they need it alive. The request methods of Client end in
 * send(), which turns an asynchronous network reply into a plain Reply by running a local event
 * loop. Cookies live in the network manager, so a login lasts until forgetCookies() replaces it.
 */
#include "webapptestenv.h"

#include <QEventLoop>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "foundation/logger.h"
#include "foundation/passwordhasher.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "portreservation.h"

using namespace WebAppTest;

Foundation::Foundation()
{
    Logger::createInstance();
    Profile::createInstance(Path(m_dir.path()), {}, false);
    SettingsStorage::createInstance();
    Preferences::createInstance();

    m_port = m_portReservation.port();
    Preferences *pref = Preferences::instance();
    pref->setWebUIAddress(QStringLiteral("127.0.0.1"));
    pref->setWebUIPort(m_port);
    pref->setWebUIUsername(USERNAME);
    // The settings get the hash, while Client::login() sends the plain password.
    pref->setWebUIPassword(PasswordHasher::hashPassword(PASSWORD.toUtf8()));
}

// The temporary folder is a member, so it still exists while the services shut down here.
Foundation::~Foundation()
{
    Preferences::destroyInstance();
    SettingsStorage::destroyInstance();
    Profile::destroyInstance();
    Logger::destroyInstance();
}

QString Foundation::root() const
{
    return m_dir.path();
}

quint16 Foundation::port() const
{
    return m_port;
}

quint16 WebAppTest::freePort()
{
    return PortReservation::reserveUntilExit();
}

QString WebAppTest::logTextAfter(const int lastId)
{
    QStringList lines;
    for (const Log::Msg &msg : Logger::instance()->messagesAfter(lastId))
        lines.append(msg.message);
    return lines.join(u'\n');
}

// Call this before an action and pass the id to logTextAfter() to read just the messages that
// followed. An empty log gives -1.
int WebAppTest::lastLogId()
{
    const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
    return messages.isEmpty() ? -1 : messages.last().id;
}

// send() stores names in lower case and the lookup is exact: "content-type" is found,
// "Content-Type" is not.
QByteArray Reply::header(const QByteArray &name) const
{
    return headers.value(name);
}

Client::Client(const QString &baseUrl)
    : m_baseUrl {baseUrl}
{
    forgetCookies();
}

void Client::forgetCookies()
{
    // a fresh manager also drops kept-alive connections and TLS sessions
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_nam->setProxy(QNetworkProxy::NoProxy);
    m_nam->setCookieJar(new QNetworkCookieJar);
}

void Client::trustCertificate(const QSslCertificate &certificate)
{
    m_caCertificates.append(certificate);
}

Reply Client::get(const QString &pathAndQuery, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    return send("GET", pathAndQuery, {}, headers);
}

Reply Client::post(const QString &path, const QByteArray &form, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // setRawHeader() replaces an earlier value of the same name, so a Content-Type from the caller
    // wins over this one.
    QList<QPair<QByteArray, QByteArray>> allHeaders {{"Content-Type", "application/x-www-form-urlencoded"}};
    allHeaders.append(headers);
    return send("POST", path, form, allHeaders);
}

Reply Client::send(const QByteArray &verb, const QString &pathAndQuery, const QByteArray &body
    , const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request {QUrl(m_baseUrl + pathAndQuery)};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    if (!m_caCertificates.isEmpty())
    {
        // setCaCertificates() replaces the default list, so the server's certificate must then
        // chain to one given to trustCertificate().
        QSslConfiguration sslConf = QSslConfiguration::defaultConfiguration();
        sslConf.setCaCertificates(m_caCertificates);
        request.setSslConfiguration(sslConf);
    }

    QNetworkReply *networkReply = m_nam->sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(networkReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the loop as context, the timer is dropped when the loop goes out of scope.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!networkReply->isFinished())
        loop.exec();

    Reply reply;
    if (!networkReply->isFinished())
    {
        // Set before abort(), which ends the reply with an error of its own; the check below fills
        // in an empty text only.
        reply.errorString = QStringLiteral("timed out");
        networkReply->abort();
    }
    // Without an HTTP response the attribute is missing and this gives 0. An HTTP error such as
    // 404 keeps its status and leaves errorString empty.
    reply.status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply.body = networkReply->readAll();
    for (const auto &[name, value] : networkReply->rawHeaderPairs())
        reply.headers.insert(name.toLower(), value);
    if (reply.errorString.isEmpty() && (reply.status == 0))
        reply.errorString = networkReply->errorString();
    networkReply->deleteLater();
    return reply;
}

Reply Client::login(const QString &username, const QString &password, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    return post(QStringLiteral("/api/v2/auth/login")
        , formEncode({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}}), headers);
}

// Names and values are encoded before they are joined, so separators inside them survive: the
// value "a&b" is sent as "a%26b".
QByteArray WebAppTest::formEncode(const QList<QPair<QString, QString>> &fields)
{
    QUrlQuery query;
    for (const auto &[name, value] : fields)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return query.toString(QUrl::FullyEncoded).toLatin1();
}
