/*
 * Turns download requests into HTTP requests on one shared network client and returns a handler
 * for each job. Jobs share the client's cookies and proxy, and jobs for a service marked
 * sequential go out one at a time: a busy mark holds the service while later jobs queue, and each
 * reply that ends sends the next. Redirections come back through download() as new jobs and meet
 * the same checks. Cookies, proxy settings and the proxy change signal are picked up in the
 * constructor, so Preferences and the proxy manager have to exist before createInstance() to take
 * effect there.
 */
#include "downloadmanager.h"

#include <algorithm>

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringList>
#include <QUrl>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/settingsstorage.h"
#include "downloadhandlerimpl.h"
#include "proxyconfigurationmanager.h"

namespace
{
    const QString DEFAULT_USER_AGENT = u"Mozilla/5.0 (X11; Linux x86_64; rv:68.0) Gecko/20100101 Firefox/68.0"_qs;
    // Off unless the user accepts the risk of unverified servers.
    const QString KEY_IGNORE_SSL_ERRORS = u"Network/IgnoreSSLErrors"_qs;

    // Session cookies carry no expiry date, so they are ruled out before the dates are compared. A
    // cookie that expires exactly now counts as expired.
    bool isExpired(const QNetworkCookie &cookie, const QDateTime &now)
    {
        return !cookie.isSessionCookie() && (cookie.expirationDate() <= now);
    }

    // The time is read once, so the whole list is judged against the same moment.
    QList<QNetworkCookie> withoutExpired(QList<QNetworkCookie> cookies)
    {
        const QDateTime now = QDateTime::currentDateTime();
        cookies.erase(std::remove_if(cookies.begin(), cookies.end()
            , [&now](const QNetworkCookie &cookie) { return isExpired(cookie, now); }), cookies.end());
        return cookies;
    }

    // Used both for loading and for saving, so a session cookie does not outlive the run and a
    // stored one that has since expired is not brought back.
    QList<QNetworkCookie> persistentOnly(QList<QNetworkCookie> cookies)
    {
        cookies = withoutExpired(cookies);
        cookies.erase(std::remove_if(cookies.begin(), cookies.end()
            , [](const QNetworkCookie &cookie) { return cookie.isSessionCookie(); }), cookies.end());
        return cookies;
    }

    // Adds to Qt's jar the filtering of expired cookies and the saving to Preferences.
    class NetworkCookieJar final : public QNetworkCookieJar
    {
    public:
        using QNetworkCookieJar::QNetworkCookieJar;

        // Saves the cookies when the client that owns the jar is destroyed. Preferences must still
        // exist then, or this run's cookies are not stored.
        ~NetworkCookieJar() override
        {
            if (Preferences *preferences = Preferences::instance())
                preferences->setNetworkCookies(persistentOnly(allCookies()));
        }

        // Opens up the protected setAllCookies(), which replaces the jar's whole content, for the
        // constructor below.
        void setAll(const QList<QNetworkCookie> &cookies)
        {
            setAllCookies(cookies);
        }

        // Filtering on reading matters because a cookie can expire while it sits in the jar.
        QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
        {
            return withoutExpired(QNetworkCookieJar::cookiesForUrl(url));
        }

        bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override
        {
            return QNetworkCookieJar::setCookiesFromUrl(withoutExpired(cookieList), url);
        }
    };

    // Called when a job is sent and again when a queued one gets its turn; the proxy is passed in
    // because plain HTTP through it may need a header of its own.
    QNetworkRequest buildNetworkRequest(const Net::DownloadRequest &downloadRequest, const QNetworkProxy &proxy)
    {
        QNetworkRequest request {QUrl(downloadRequest.url(), QUrl::TolerantMode)};
        request.setRawHeader("User-Agent", downloadRequest.userAgent().isEmpty()
            ? DEFAULT_USER_AGENT.toUtf8() : downloadRequest.userAgent().toUtf8());
        // No credentials in the Referer.
        request.setRawHeader("Referer", request.url().toEncoded(QUrl::RemoveUserInfo | QUrl::FullyEncoded));
        // One non-empty field is enough to send the header: the name user with no password becomes
        // "user:" and is sent as dXNlcjo=.
        if (!downloadRequest.username().isEmpty() || !downloadRequest.password().isEmpty())
        {
            const QByteArray credentials = (downloadRequest.username() + u':' + downloadRequest.password()).toUtf8();
            request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
        }
        // Redirections are followed by the handler, which checks each target.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Credentials go only where their URL names them: the client would
        // otherwise answer a challenge from its cache, also after a
        // redirection that dropped them.
        if (request.url().userInfo().isEmpty())
            request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        // That also keeps the client from answering an HTTP proxy's
        // challenge, so the proxy gets its credentials up front. Only for
        // plain HTTP, which the proxy reads itself: a tunnel for HTTPS
        // authenticates on its own and would carry the header to the server.
        if ((proxy.type() == QNetworkProxy::HttpProxy) && !proxy.user().isEmpty()
            && (request.url().scheme().compare(u"http"_qs, Qt::CaseInsensitive) == 0))
        {
            const QByteArray credentials = (proxy.user() + u':' + proxy.password()).toUtf8();
            request.setRawHeader("Proxy-Authorization", "Basic " + credentials.toBase64());
        }
        return request;
    }
}

// A URL that names no port gets 80 whatever its scheme, so http and https URLs of one host without
// ports share a key. Marking a service and looking it up must both use this rule to meet.
Net::ServiceKey Net::ServiceKey::fromURL(const QUrl &url)
{
    return {url.host(QUrl::FullyDecoded), url.port(80)};
}

bool Net::operator==(const ServiceKey &left, const ServiceKey &right)
{
    return (left.host == right.host) && (left.port == right.port);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Equal keys must hash alike for QSet and QHash to find them, so this may not take in a field that
// operator== ignores. The two signatures follow the hash type of the Qt major version.
size_t Net::qHash(const ServiceKey &key, const size_t seed)
#else
uint Net::qHash(const ServiceKey &key, const uint seed)
#endif
{
    return ::qHash(key.host, seed) ^ ::qHash(key.port);
}

// Not explicit, so a plain URL string can be passed to download(). Without further setters the
// body stays in memory, with no size or time limit.
Net::DownloadRequest::DownloadRequest(const QString &url)
    : m_url {url}
{
}

QString Net::DownloadRequest::url() const
{
    return m_url;
}

// Like the other setters, returns the request itself so that calls can be chained.
Net::DownloadRequest &Net::DownloadRequest::setUrl(const QString &url)
{
    m_url = url;
    return *this;
}

QString Net::DownloadRequest::userAgent() const
{
    return m_userAgent;
}

Net::DownloadRequest &Net::DownloadRequest::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent;
    return *this;
}

qint64 Net::DownloadRequest::limit() const
{
    return m_limit;
}

// Counted in bytes; zero or less means no limit, as the handler then does not watch the progress.
Net::DownloadRequest &Net::DownloadRequest::setLimit(const qint64 limit)
{
    m_limit = limit;
    return *this;
}

bool Net::DownloadRequest::downloadToFile() const
{
    return m_downloadToFile;
}

Net::DownloadRequest &Net::DownloadRequest::setDownloadToFile(const bool downloadToFile)
{
    m_downloadToFile = downloadToFile;
    return *this;
}

Path Net::DownloadRequest::destFileName() const
{
    return m_destFileName;
}

// Takes effect only together with setDownloadToFile(true). Left empty, the handler saves to a
// temporary file and reports its path.
Net::DownloadRequest &Net::DownloadRequest::setDestFileName(const Path &destFileName)
{
    m_destFileName = destFileName;
    return *this;
}

std::chrono::milliseconds Net::DownloadRequest::transferTimeout() const
{
    return m_transferTimeout;
}

Net::DownloadRequest &Net::DownloadRequest::setTransferTimeout(const std::chrono::milliseconds timeout)
{
    m_transferTimeout = timeout;
    return *this;
}

bool Net::DownloadRequest::isHttpsOnly() const
{
    return m_httpsOnly;
}

Net::DownloadRequest &Net::DownloadRequest::setHttpsOnly(const bool httpsOnly)
{
    m_httpsOnly = httpsOnly;
    return *this;
}

QString Net::DownloadRequest::username() const
{
    return m_username;
}

QString Net::DownloadRequest::password() const
{
    return m_password;
}

// Two empty strings clear the credentials, which is how a redirection to another host drops them.
Net::DownloadRequest &Net::DownloadRequest::setCredentials(const QString &username, const QString &password)
{
    m_username = username;
    m_password = password;
    return *this;
}

// Null before createInstance() and after destroyInstance(), so callers of instance() can get null
// at those times.
Net::DownloadManager *Net::DownloadManager::m_instance = nullptr;

Net::DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
{
    // Lets the result travel as a signal argument through queued connections.
    qRegisterMetaType<Net::DownloadResult>("Net::DownloadResult");

    connect(&m_networkManager, &QNetworkAccessManager::sslErrors, this, &DownloadManager::ignoreSslErrors);
    connect(&m_networkManager, &QNetworkAccessManager::finished, this, &DownloadManager::handleReplyFinished);
    if (ProxyConfigurationManager *proxyManager = ProxyConfigurationManager::instance())
    {
        connect(proxyManager, &ProxyConfigurationManager::proxyConfigurationChanged
            , this, &DownloadManager::applyProxySettings);
    }

    // The jar is filled before the client gets it. setCookieJar() then makes the client its owner,
    // so it is destroyed, and saves, together with m_networkManager.
    auto *cookieJar = new NetworkCookieJar(this);
    if (const Preferences *preferences = Preferences::instance())
        cookieJar->setAll(persistentOnly(preferences->networkCookies()));
    m_networkManager.setCookieJar(cookieJar);

    // The signal connected above announces later changes only, so the present settings are applied
    // here.
    applyProxySettings();
}

// QObject would delete the handlers as children only after the member m_networkManager is gone, so
// they are deleted here. The removal slots connected in download() still find the queues alive.
Net::DownloadManager::~DownloadManager()
{
    // Handlers own their replies, which must go while the HTTP client
    // still exists.
    qDeleteAll(findChildren<DownloadHandler *>(QString(), Qt::FindDirectChildrenOnly));
}

void Net::DownloadManager::createInstance()
{
    if (!m_instance)
        m_instance = new DownloadManager;
}

void Net::DownloadManager::destroyInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

Net::DownloadManager *Net::DownloadManager::instance()
{
    return m_instance;
}

// The handler belongs to the manager and is deleted after it reports, so callers should connect to
// it before returning to the event loop and not hold a bare pointer beyond finished. A job is
// refused, queued or sent at once, in that order of checks.
Net::DownloadHandler *Net::DownloadManager::download(const DownloadRequest &downloadRequest)
{
    const QNetworkRequest request = buildNetworkRequest(downloadRequest, m_networkManager.proxy());
    const ServiceKey key = ServiceKey::fromURL(request.url());

    auto *handler = new DownloadHandlerImpl(this, downloadRequest);
    connect(handler, &DownloadHandler::finished, handler, &QObject::deleteLater);

    // Nothing but http and https leaves this program; the refusal is
    // reported later, like every other result.
    if (!hasSupportedScheme(request.url().scheme() + u':'))
    {
        // The queued call gives the caller time to connect. With the handler as context, the call
        // is dropped if the handler is deleted first.
        QMetaObject::invokeMethod(handler, [handler]()
        {
            handler->setError(DownloadHandlerImpl::tr("The Network Access API cannot honor the request because the protocol is not known"));
            handler->finish();
        }, Qt::QueuedConnection);
        return handler;
    }

    // Finds nothing for a job that was not queued, which is the normal case. The pointer is only
    // compared, not followed, since this also runs while the handler is being destroyed.
    const auto removeWaiting = [this, handler, key]()
    {
        const auto it = m_waitingJobs.find(key);
        if (it == m_waitingJobs.end())
            return;
        it->removeAll(handler);
        if (it->isEmpty())
            m_waitingJobs.erase(it);
    };
    connect(handler, &QObject::destroyed, this, removeWaiting);
    // A cancelled waiting job must not be picked before its deletion.
    connect(handler, &DownloadHandler::finished, this, removeWaiting);

    // With jobs A, B and C for one sequential service, A is sent and marks it busy while B and C
    // queue. The end of A's reply sends B, the end of B's sends C, and the end of C's clears the
    // mark.
    const bool isSequential = m_sequentialServices.contains(key);
    if (isSequential && m_busyServices.contains(key))
    {
        m_waitingJobs[key].enqueue(handler);
        return handler;
    }

    if (isSequential)
        m_busyServices.insert(key);

    handler->attachReply(m_networkManager.get(request));
    return handler;
}

// Applies to later download() calls; a request already under way does not make the service busy.
void Net::DownloadManager::markServiceSequential(const ServiceKey &serviceKey)
{
    m_sequentialServices.insert(serviceKey);
}

bool Net::DownloadManager::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    QNetworkCookieJar *cookieJar = m_networkManager.cookieJar();
    return cookieJar->setCookiesFromUrl(cookies, url);
}

// The colon is part of the match, so a caller holding a bare scheme must append it; a longer
// scheme that merely begins with http is refused.
bool Net::DownloadManager::hasSupportedScheme(const QString &url)
{
    return url.startsWith(u"http:"_qs, Qt::CaseInsensitive)
        || url.startsWith(u"https:"_qs, Qt::CaseInsensitive);
}

void Net::DownloadManager::setLongestTransferForTesting(const std::chrono::milliseconds longest)
{
    m_longestTransferForTesting = longest;
}

std::chrono::milliseconds Net::DownloadManager::transferTimeLimit(const DownloadRequest &downloadRequest) const
{
    // A request without a limit stays without one even when the cap is set. With a cap of 2000 ms,
    // a limit of 60000 becomes 2000 and one of 500 stays 500.
    const std::chrono::milliseconds limit = downloadRequest.transferTimeout();
    if ((limit.count() > 0) && (m_longestTransferForTesting.count() > 0))
        return std::min(limit, m_longestTransferForTesting);
    return limit;
}

// Runs at construction and on each change of the proxy settings. NoProxy is set outright because
// the client's default would fall back to the application-wide proxy.
void Net::DownloadManager::applyProxySettings()
{
    const ProxyConfigurationManager *proxyManager = ProxyConfigurationManager::instance();
    if (!proxyManager)
    {
        m_networkManager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }

    const ProxyConfiguration config = proxyManager->proxyConfiguration();
    if (proxyManager->isProxyOnlyForTorrents() || (config.type == ProxyType::None))
    {
        m_networkManager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }

    // None has been dealt with above, so whatever is not a SOCKS5 type is treated as an HTTP
    // proxy.
    const bool isSocks = (config.type == ProxyType::SOCKS5) || (config.type == ProxyType::SOCKS5_PW);
    QNetworkProxy proxy {isSocks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, config.ip, config.port};
    // Without authentication the user stays empty, and buildNetworkRequest() then adds no proxy
    // header.
    if (proxyManager->isAuthenticationRequired())
    {
        proxy.setUser(config.username);
        proxy.setPassword(config.password);
    }
    m_networkManager.setProxy(proxy);
}

void Net::DownloadManager::handleReplyFinished(const QNetworkReply *reply)
{
    // Uses the URL of the request, not of the reply, so the key matches the one download() marked
    // busy.
    const ServiceKey key = ServiceKey::fromURL(reply->request().url());
    const auto it = m_waitingJobs.find(key);
    // No one is waiting, so the service is released. For a service that is not sequential the
    // removal does nothing.
    if ((it == m_waitingJobs.end()) || it->isEmpty())
    {
        m_busyServices.remove(key);
        return;
    }

    // The cast holds because download() queues nothing but DownloadHandlerImpl objects. The busy
    // mark stays in place, as the turn passes straight to this job.
    auto *handler = static_cast<DownloadHandlerImpl *>(it->dequeue());
    if (it->isEmpty())
        m_waitingJobs.erase(it);
    // Drops the removal slots, which have no purpose once the job has left the queue.
    handler->disconnect(this);
    // The request is built anew, so a proxy changed during the wait is respected.
    handler->attachReply(m_networkManager.get(buildNetworkRequest(handler->downloadRequest(), m_networkManager.proxy())));
}

// Returning without ignoreSslErrors() lets the connection fail, which is also the outcome when the
// setting or its storage is absent. The setting is read on each error, so a change needs no
// restart.
void Net::DownloadManager::ignoreSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (!SettingsStorage::instance() || !SettingsStorage::instance()->value<bool>(KEY_IGNORE_SSL_ERRORS, false))
        return;

    QStringList errorList;
    errorList.reserve(errors.size());
    for (const QSslError &error : errors)
        errorList.append(error.errorString());

    logMessage(tr("Ignoring SSL error, URL: \"%1\", errors: \"%2\"")
        .arg(reply->url().toString(QUrl::RemoveUserInfo), errorList.join(u". "_qs)), Log::WARNING);
    reply->ignoreSslErrors();
}
