/*
 * Answers the HTTP requests of the web UI, either by running an API action through a controller or
 * by serving a page from the UI folder. processRequest loads the request into members, checks its
 * origin and host, restores the session and dispatches; the helpers read those members instead of
 * arguments, so one request is in hand at a time. A login may leave a pending password check,
 * which handleRequest runs in place and handleRequestAsync gives to a small thread pool that
 * reports back through finishPasswordCheck. configure copies the preferences into members at
 * construction and again on each change.
 */
#include "webapplication.h"

#include <algorithm>
#include <limits>

#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>
#include <QUrl>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/misc.h"
#include "foundation/passwordhasher.h"
#include "foundation/preferences.h"
#include "foundation/randomsource.h"
#include "foundation/text.h"
#include "apicontroller.h"
#include "apierror.h"
#include "authcontroller.h"
#include "connection.h"
#include "httperror.h"
#include "logcontroller.h"
#include "websession.h"
#include "webui.h"

// outside any namespace, as the resource macro requires
static void initWebUIResources()
{
    // the resources sit in a static library: nothing else pulls them in
    static const bool initialized = []
    {
        // The initialiser of the static runs on the first call only, so a second WebApplication in
        // the same process does not register the resources again.
        Q_INIT_RESOURCE(webui);
        Q_INIT_RESOURCE(webui_translations);
        return true;
    }();
    Q_UNUSED(initialized);
}

namespace
{
    const QString SESSION_COOKIE_NAME = u"SID"_qs;
    const QString PATH_PUBLIC = u"/public"_qs;
    const QString PATH_PRIVATE = u"/private"_qs;
    const QString BUILTIN_ROOT = u":/www"_qs;
    const QString SCOPE_AUTH = u"auth"_qs;

    // 10485760 bytes. serveFile reads a file into memory as a whole, so this bounds what one
    // request can load; a file of exactly this size is still served.
    const qint64 MAX_ALLOWED_FILESIZE = 10 * 1024 * 1024;

    // PBKDF2 on purpose takes long: on workers, never more than these at once
    const int MAX_PASSWORD_CHECKS = 2;

    // Clients that need no login get a session on every cookie-less request;
    // scripts that never send the cookie back must not grow the table forever.
    const qsizetype MAX_NO_LOGIN_SESSIONS = 64;

    // filled by the application before the web UI starts
    QMap<QString, WebApplication::ControllerFactory> &controllerFactories()
    {
        static QMap<QString, WebApplication::ControllerFactory> factories;
        return factories;
    }

    QString makeCacheID()
    {
        // A number up to 4294967295 in base 36 takes at most 7 characters. It is drawn once per
        // object, so pages keep the same ${CACHEID} until the application makes a new
        // WebApplication.
        return QString::number(Utils::RandomSource::uniform(0, std::numeric_limits<quint32>::max()), 36);
    }

    // Keys have the form "torrents/add". An action that is not listed accepts both GET and POST in
    // dispatchApiRequest, so a new action that changes something must be entered here, or a plain
    // link could trigger it.
    QHash<QString, QString> makeAllowedMethods()
    {
        const QList<QPair<QString, QStringList>> postOnly
        {
            {u"app"_qs, {u"setPreferences"_qs, u"shutdown"_qs}},
            {u"auth"_qs, {u"login"_qs, u"logout"_qs}},
            {u"rss"_qs, {u"addFeed"_qs, u"addFolder"_qs, u"markAsRead"_qs, u"moveItem"_qs, u"refreshItem"_qs
                , u"removeItem"_qs, u"removeRule"_qs, u"renameRule"_qs, u"setRule"_qs}},
            {u"search"_qs, {u"delete"_qs, u"enablePlugin"_qs, u"installPlugin"_qs, u"start"_qs, u"stop"_qs
                , u"uninstallPlugin"_qs, u"updatePlugins"_qs}},
            {u"torrents"_qs, {u"add"_qs, u"addPeers"_qs, u"addTags"_qs, u"addTrackers"_qs, u"bottomPrio"_qs
                , u"createCategory"_qs, u"createTags"_qs, u"decreasePrio"_qs, u"delete"_qs, u"deleteTags"_qs
                , u"editCategory"_qs, u"editTracker"_qs, u"filePrio"_qs, u"increasePrio"_qs, u"pause"_qs
                , u"reannounce"_qs, u"recheck"_qs, u"removeCategories"_qs, u"removeTags"_qs, u"removeTrackers"_qs
                , u"rename"_qs, u"renameFile"_qs, u"renameFolder"_qs, u"resume"_qs, u"setAutoManagement"_qs
                , u"setCategory"_qs, u"setDownloadLimit"_qs, u"setDownloadPath"_qs, u"setForceStart"_qs
                , u"setLocation"_qs, u"setSavePath"_qs, u"setShareLimits"_qs, u"setSuperSeeding"_qs
                , u"setUploadLimit"_qs, u"toggleFirstLastPiecePrio"_qs, u"toggleSequentialDownload"_qs
                , u"topPrio"_qs}},
            {u"transfer"_qs, {u"banPeers"_qs, u"setDownloadLimit"_qs, u"setSpeedLimitsMode"_qs
                , u"setUploadLimit"_qs, u"toggleSpeedLimitsMode"_qs}}
        };

        QHash<QString, QString> table;
        for (const auto &[scope, actions] : postOnly)
        {
            for (const QString &action : actions)
                table.insert(scope + u'/' + action, Http::METHOD_POST);
        }
        return table;
    }

    // For the header SID=abc; theme="dark" this gives SID -> abc and theme -> dark. The split is
    // at the first '=', so a value may contain more of them. Pieces without '=' are skipped, and
    // of two cookies with the same name the later one counts.
    QHash<QString, QString> parseCookie(const QString &cookieHeader)
    {
        QHash<QString, QString> ret;
        const QStringList pieces = cookieHeader.split(u';', Qt::SkipEmptyParts);
        for (const QString &piece : pieces)
        {
            const qsizetype eqPos = piece.indexOf(u'=');
            if (eqPos < 0)
                continue;

            const QString name = piece.left(eqPos).trimmed();
            QString value = piece.mid(eqPos + 1).trimmed();
            // A lone quote is both the start and the end of its value; the size test keeps it as
            // it is instead of asking mid() for a length of -1.
            if ((value.size() >= 2) && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            ret.insert(name, value);
        }
        return ret;
    }

    // A Host header carries no scheme, and QUrl would not find the host in "example.com:8080"
    // without one. With the prefix, host() gives "example.com" and port() gives 8080, or -1 when
    // the header names no port.
    QUrl hostHeaderToUrl(const QString &text)
    {
        if (!text.contains(u"://"))
            return QUrl(u"http://"_qs + text);
        return QUrl(text);
    }

    // Header values end up in the log: keep secrets in the user info or the query out of it.
    QString urlForLog(const QString &text)
    {
        return QUrl(text).adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    }

    bool isValidLocaleName(const QString &locale)
    {
        // Accepts names such as "de", "pt_BR" and "sr@latin". Dots and slashes do not match, so
        // "C.UTF-8" or a relative path is refused before the name becomes part of a file name.
        static const QRegularExpression pattern {u"^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,4})?(@[A-Za-z]{2,10})?$"_qs};
        return pattern.match(locale).hasMatch();
    }

    // "C", "POSIX" and their encoding variants ("C.UTF-8")
    bool isPlainLocale(const QString &locale)
    {
        const QString name = locale.section(u'.', 0, 0);
        return (name == u"C") || (name == u"POSIX");
    }

    // Images may be kept for 7 days, style sheets and scripts for 12 hours. Everything else, HTML
    // included, is fetched anew each time: the same path can lead to the public or the private
    // page, depending on the session.
    QString cacheControlFor(const QString &mimeType)
    {
        if (mimeType.startsWith(u"image/"))
            return u"private, max-age=604800"_qs;
        if ((mimeType == Http::CONTENT_TYPE_CSS) || (mimeType == Http::CONTENT_TYPE_JS))
            return u"private, max-age=43200"_qs;
        return u"no-store"_qs;
    }
}

WebApplication::WebApplication(IApplication *app, QObject *parent)
    : QObject(parent)
    , ApplicationComponent(app)
    , m_cacheID {makeCacheID()}
    , m_apiPathPattern {u"^/api/v2/(?<scope>[A-Za-z_][A-Za-z_0-9]*)/(?<action>[A-Za-z_][A-Za-z_0-9]*)$"_qs}
    , m_publicActions {u"auth/login"_qs}
    , m_allowedMethods {makeAllowedMethods()}
    , m_authController {new AuthController(this, app, this)}
{
    // Must come before configure(), which may load a translation from the built-in root, and that
    // root lies in these resources.
    initWebUIResources();
    m_passwordCheckPool.setMaxThreadCount(MAX_PASSWORD_CHECKS);
    configure();
    connect(Preferences::instance(), &Preferences::changed, this, &WebApplication::configure);
}

WebApplication::~WebApplication()
{
    // checks still running report to this object: let them end first
    m_passwordCheckPool.clear();
    // A worker that ends here has posted its result as a queued call to this object. Qt drops such
    // calls when the object is destroyed, so finishPasswordCheck does not run for them.
    m_passwordCheckPool.waitForDone();
    qDeleteAll(m_sessions);
}

// The blocking variant: the password is hashed on the calling thread. When a check is pending, the
// response made by processRequest is replaced by that of loginResponse, which can rely on the
// members still describing this request.
Http::Response WebApplication::handleRequest(const Http::Request &request, const Http::ConnectionEndpoints &env)
{
    Http::Response response = processRequest(request, env);
    if (const std::optional<AuthController::PasswordCheck> check = m_authController->takePendingCheck())
        response = loginResponse(*check, PasswordHasher::checkPassword(check->secret, check->password));
    return response;
}

// Calls done before returning unless the request needs a password check. In that case done runs
// later, from finishPasswordCheck or from a retry in startWaitingLogins, and not at all if the
// connection is gone by then.
void WebApplication::handleRequestAsync(const Http::Request &request, const Http::ConnectionEndpoints &env
    , QObject *connection, const Http::ResponseCallback &done)
{
    submitRequest({request, env, connection, done, {}});
}

// Takes new requests as well as those whose turn has come after waiting. A waiting request is
// processed again from the start, so session, preferences and login rules are judged as they are
// at that time, not as they were on arrival.
void WebApplication::submitRequest(QueuedRequest queued)
{
    const Http::Response response = processRequest(queued.request, queued.env);
    const std::optional<AuthController::PasswordCheck> check = m_authController->takePendingCheck();
    if (!check)
    {
        queued.done(response);
        return;
    }

    // One check at a time per client, so the ban counts every guess; the
    // request goes through again when its turn comes.
    queued.clientId = clientId();
    // A second login from the same client waits even while a worker is free, and a login from a
    // third client waits while two checks run. The check and the response made so far are dropped;
    // the retry makes them anew.
    if (m_clientsBeingChecked.contains(queued.clientId) || (m_runningChecks.size() >= MAX_PASSWORD_CHECKS))
    {
        m_waitingLogins.append(std::move(queued));
        return;
    }
    startPasswordCheck(std::move(queued), *check);
}

void WebApplication::startPasswordCheck(QueuedRequest queued, const AuthController::PasswordCheck &check)
{
    // The id stands for the request while the worker runs. The client address and its flag are
    // stored with it because the members will describe other requests by the time the result
    // arrives.
    const quint64 checkId = ++m_lastCheckId;
    m_clientsBeingChecked.insert(queued.clientId);
    m_runningChecks.insert(checkId, {std::move(queued), check, m_clientAddress, m_isClientAddressForwarded});

    const QByteArray secret = check.secret;
    const QString password = check.password;
    // The worker uses copies of the secret and the password and reads no members. The queued call
    // brings the result back to this object's thread, where the tables of checks and waiting
    // logins are used without a lock.
    m_passwordCheckPool.start(QRunnable::create([this, checkId, secret, password]()
    {
        const bool passwordEqual = PasswordHasher::checkPassword(secret, password);
        QMetaObject::invokeMethod(this, [this, checkId, passwordEqual]()
        {
            finishPasswordCheck(checkId, passwordEqual);
        }, Qt::QueuedConnection);
    }));
}

void WebApplication::finishPasswordCheck(const quint64 checkId, const bool passwordEqual)
{
    // The slot and the client are both released before startWaitingLogins looks at them; otherwise
    // the next login of this same client would be passed over.
    const RunningCheck running = m_runningChecks.take(checkId);
    m_clientsBeingChecked.remove(running.request.clientId);

    // back in that request's context: others have been handled meanwhile
    m_currentSession = nullptr;
    m_request = running.request.request;
    m_env = running.request.env;
    // The stored endpoints are those the server handed in, so the address needs the same
    // conversion as in processRequest.
    m_env.clientAddress = Http::Connection::clientKey(m_env.clientAddress);
    m_clientAddress = running.clientAddress;
    m_isClientAddressForwarded = running.isClientAddressForwarded;
    // the guess counts even when nobody waits for the answer
    const Http::Response response = loginResponse(running.check, passwordEqual);
    if (running.request.connection)
        running.request.done(response);

    // Comes last, because submitRequest loads other requests into the members that loginResponse
    // has just relied on.
    startWaitingLogins();
}

// Starts waiting logins in order of arrival, passing over clients that already have a check
// running. With A and B being checked and then A and C waiting, the end of B's check leaves A in
// the list and starts C. Entries whose connection is gone are dropped without spending a check on
// them.
void WebApplication::startWaitingLogins()
{
    for (qsizetype i = 0; (i < m_waitingLogins.size()) && (m_runningChecks.size() < MAX_PASSWORD_CHECKS);)
    {
        if (!m_waitingLogins[i].connection)
        {
            m_waitingLogins.removeAt(i);
            continue;
        }
        if (m_clientsBeingChecked.contains(m_waitingLogins[i].clientId))
        {
            ++i;
            continue;
        }
        // The entry leaves the list before submitRequest runs, which may append to that same list.
        // The index stays, since the next entry has moved to this position.
        submitRequest(m_waitingLogins.takeAt(i));
    }
}

// Expects the members to describe the login request. clear() comes first, so it removes what
// processRequest had built but keeps any header that is set while finishLogin runs.
Http::Response WebApplication::loginResponse(const AuthController::PasswordCheck &check, const bool passwordEqual)
{
    clear();
    appendContent(m_authController->finishLogin(check, passwordEqual), Http::CONTENT_TYPE_TXT);
    addPrebuiltHeaders();
    return response();
}

void WebApplication::addPrebuiltHeaders()
{
    for (const Http::Header &prebuiltHeader : std::as_const(m_prebuiltHeaders))
        setHeader(prebuiltHeader);
}

QList<Http::Header> WebApplication::commonHeaders() const
{
    return m_prebuiltHeaders;
}

// Loads the request into the members because needsAuthentication and effectiveClientAddress read
// it from there. The session is only looked up: its timestamp is not renewed, an expired one is
// not removed and none is started. All of that is left to processRequest.
bool WebApplication::acceptsLargeBody(const Http::Request &head, const Http::ConnectionEndpoints &env)
{
    // uploads come from logged-in clients, or from those that need no login
    m_request = head;
    m_env = env;
    m_env.clientAddress = Http::Connection::clientKey(env.clientAddress);
    m_clientAddress = effectiveClientAddress(&m_isClientAddressForwarded);
    if (!needsAuthentication())
        return true;

    const QString sessionId = parseCookie(head.headers.value(u"cookie"_qs)).value(SESSION_COOKIE_NAME);
    const WebSession *session = m_sessions.value(sessionId);
    return session && !session->hasExpired(m_sessionTimeout);
}

// A trusted proxy connects on behalf of many clients, so its address does not stand for one of
// them. With proxy support off, or with a proxy list that configure found empty, no address is
// exempt.
bool WebApplication::isConnectionLimitExempt(const QHostAddress &address) const
{
    return m_isReverseProxySupportEnabled && Utils::Network::addressInSubnets(address, m_trustedReverseProxies);
}

// configure() has to run again because the session timeout is worked out there; an empty value
// goes back to the one in the preferences. Sessions that already exist are affected too, as the
// timeout is passed in at each expiry check.
void WebApplication::setSessionTimeoutForTesting(const std::optional<std::chrono::milliseconds> timeout)
{
    m_sessionTimeoutForTesting = timeout;
    configure();
}

void WebApplication::setBanDurationForTesting(const std::optional<std::chrono::milliseconds> duration)
{
    m_authController->setBanDurationForTesting(duration);
}

// Sets the members that describe a request anew, so nothing of the previous one shows through. An
// HTTPError thrown by any step inside the try block becomes a plain text answer, and the prebuilt
// headers are added to errors and successes alike.
Http::Response WebApplication::processRequest(const Http::Request &request, const Http::ConnectionEndpoints &env)
{
    m_currentSession = nullptr;
    m_request = request;
    m_env = env;
    // shown, logged and banned as users know it: an IPv4 client of a
    // dual-stack listener as IPv4
    m_env.clientAddress = Http::Connection::clientKey(env.clientAddress);
    // A request refused by the checks below never gets to effectiveClientAddress; until then the
    // address of the connection serves for clientId().
    m_clientAddress = m_env.clientAddress;
    m_isClientAddressForwarded = false;

    m_params.clear();
    // A GET takes its parameters from the query. For other methods the form fields of the body are
    // used and the query is ignored.
    if (m_request.method == Http::METHOD_GET)
    {
        for (auto iter = m_request.query.cbegin(); iter != m_request.query.cend(); ++iter)
            m_params.insert(iter.key(), QString::fromUtf8(iter.value()));
    }
    else
    {
        m_params = m_request.posts;
    }

    clear();

    try
    {
        // The two checks answer in opposite senses: checkRequestOrigin returns true for a request
        // to refuse, checkHostHeader returns true for one to accept. They come before
        // restoreSession, so a refused request neither renews a session nor starts one.
        if ((m_isCSRFProtectionEnabled && checkRequestOrigin())
            || (m_isHostHeaderValidationEnabled && !checkHostHeader()))
        {
            throw UnauthorizedHTTPError();
        }

        // The order of these three steps matters: restoreSession decides by the client address
        // whether a login is needed, and dispatchApiRequest decides by the session what may be
        // reached.
        m_clientAddress = effectiveClientAddress(&m_isClientAddressForwarded);
        restoreSession();
        dispatchApiRequest();
    }
    catch (const HTTPError &error)
    {
        // Calling clear() here would also drop the cookie header of a session that restoreSession
        // has just started, and the client would not learn its id.
        status(static_cast<uint>(error.statusCode()), error.statusText());
        appendContent((error.message().isEmpty() ? error.statusText() : error.message()), Http::CONTENT_TYPE_TXT);
    }

    addPrebuiltHeaders();
    return response();
}

// Clients that share an address share this id too, and so take turns with their password checks.
// Behind a trusted proxy it is the forwarded address, not that of the proxy.
QString WebApplication::clientId() const
{
    return m_clientAddress.toString();
}

WebSession *WebApplication::session()
{
    return m_currentSession;
}

const Http::Request &WebApplication::request() const
{
    return m_request;
}

const Http::ConnectionEndpoints &WebApplication::env() const
{
    return m_env;
}

void WebApplication::setFallbackPasswordDigest(const QByteArray &digest)
{
    m_authController->setFallbackPasswordDigest(digest);
}

// Runs on any preference change, so each value is worked out afresh and the lists are cleared
// before they are filled. The root folder is settled first: the translation is loaded from it, and
// the headers depend on whether the alternative UI is in use.
void WebApplication::configure()
{
    const auto *pref = Preferences::instance();

    bool isAltUIUsed = pref->isAltWebUIEnabled();
    Path rootFolder = isAltUIUsed ? pref->webUIRootFolder() : Path(BUILTIN_ROOT);
    // a location an older build stored, or one that went away, must not
    // leave the user with nothing but 404s: the built-in pages serve instead
    if (isAltUIUsed)
    {
        if (const WebUI::ListenCheck check = WebUI::checkRootFolder(rootFolder); check.fault != WebUI::ListenFault::None)
        {
            // Without this memory each unrelated preference change would repeat the warning. Once
            // the folder passes the check the memory is reset, so a later failure is reported
            // again.
            if (m_refusedRootFolder != rootFolder)
            {
                logMessage(tr("The alternative Web UI cannot be used: %1. Using built-in Web UI.").arg(check.reason), Log::WARNING);
                m_refusedRootFolder = rootFolder;
            }
            isAltUIUsed = false;
            rootFolder = Path(BUILTIN_ROOT);
        }
        else
        {
            m_refusedRootFolder.reset();
        }
    }
    if ((isAltUIUsed != m_isAltUIUsed) || (rootFolder != m_rootFolder))
    {
        m_isAltUIUsed = isAltUIUsed;
        m_rootFolder = rootFolder;
        m_translatedFiles.clear();
        if (!m_isAltUIUsed)
            logMessage(tr("Using built-in Web UI."));
        else
            logMessage(tr("Using custom Web UI. Location: \"%1\".").arg(m_rootFolder.toString()));
    }

    const QString newLocale = pref->locale();
    if (newLocale != m_currentLocale)
    {
        m_currentLocale = newLocale;
        m_translatedFiles.clear();

        // the locale becomes part of a file name and of every page
        const bool isValidLocale = isValidLocaleName(m_currentLocale);
        // "pt_BR" gives "pt" for the ${LANG} mark in the pages; a name the pattern refuses, such
        // as "C.UTF-8", gives "en".
        m_languageCode = isValidLocale ? m_currentLocale.left(2) : u"en"_qs;
        // The order of the operands matters: load() sees the name only after it has passed the
        // pattern. For "de" the name asked for is translations/webui_de below the root chosen
        // above.
        m_isTranslationLoaded = isValidLocale
            && m_translator.load((m_rootFolder / Path(u"translations/webui_"_qs + m_currentLocale)).data());
        if (m_isTranslationLoaded)
            logMessage(tr("Web UI translation for selected locale (%1) has been successfully loaded.").arg(m_currentLocale));
        // services run under the C locale: English, which needs no catalogue
        else if (!isPlainLocale(m_currentLocale))
            logMessage(tr("Couldn't load Web UI translation for selected locale (%1).").arg(m_currentLocale), Log::WARNING);
    }

    m_isLocalAuthEnabled = pref->isWebUILocalAuthEnabled();
    m_isAuthSubnetWhitelistEnabled = pref->isWebUIAuthSubnetWhitelistEnabled();
    m_authSubnetWhitelist = pref->webUIAuthSubnetWhitelist();
    m_sessionTimeout = m_sessionTimeoutForTesting.value_or(std::chrono::seconds(pref->webUISessionTimeout()));

    // whole host names only: "example.com" must not accept "example.com.evil.net"
    m_serverDomainPatterns.clear();
    m_listedDomainPatterns.clear();
    const QStringList domains = pref->serverDomains().split(u';', Qt::SkipEmptyParts);
    for (const QString &domain : domains)
    {
        // The group ties ^ and $ to the expression as a whole, even if it contains alternatives.
        const QString anchored = u"^(?:"_qs + Utils::Text::wildcardAsRegex(domain.trimmed()) + u")$"_qs;
        const QRegularExpression pattern {anchored, QRegularExpression::CaseInsensitiveOption};
        m_serverDomainPatterns.append(pattern);
        // A lone "*" goes into the first list only. checkHostHeader turns to this second list
        // while a login bypass is on; "*.example.com" is in both.
        if (domain.trimmed() != u"*")
            m_listedDomainPatterns.append(pattern);
    }

    m_isCSRFProtectionEnabled = pref->isWebUICSRFProtectionEnabled();
    m_isSecureCookieEnabled = pref->isWebUISecureCookieEnabled();
    m_isHostHeaderValidationEnabled = pref->isWebUIHostHeaderValidationEnabled();
    m_isHttpsEnabled = pref->isWebUIHttpsEnabled();

    m_prebuiltHeaders.clear();
    m_prebuiltHeaders.push_back({Http::HEADER_X_XSS_PROTECTION, u"1; mode=block"_qs});
    m_prebuiltHeaders.push_back({Http::HEADER_X_CONTENT_TYPE_OPTIONS, u"nosniff"_qs});
    if (!m_isAltUIUsed)
        m_prebuiltHeaders.push_back({Http::HEADER_REFERRER_POLICY, u"same-origin"_qs});

    const bool isClickjackingProtectionEnabled = pref->isWebUIClickjackingProtectionEnabled();
    if (isClickjackingProtectionEnabled)
        m_prebuiltHeaders.push_back({Http::HEADER_X_FRAME_OPTIONS, u"SAMEORIGIN"_qs});

    // An alternative UI gets no rules on where its content may come from, only the two additions,
    // each under its own setting. With both of them off the text is empty and the header is not
    // sent.
    const QString contentSecurityPolicy =
        (m_isAltUIUsed
            ? QString()
            : u"default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' 'unsafe-inline'; object-src 'none'; form-action 'self';"_qs)
        + (isClickjackingProtectionEnabled ? u" frame-ancestors 'self';"_qs : QString())
        + (m_isHttpsEnabled ? u" upgrade-insecure-requests;"_qs : QString());
    if (!contentSecurityPolicy.isEmpty())
        m_prebuiltHeaders.push_back({Http::HEADER_CONTENT_SECURITY_POLICY, contentSecurityPolicy});

    if (pref->isWebUICustomHTTPHeadersEnabled())
    {
        const QStringList lines = pref->webUICustomHTTPHeaders().trimmed().split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines)
        {
            // The split is at the first colon, so a value may hold more: "X-Time: 10:30" gives the
            // name "x-time" and the value "10:30".
            const qsizetype idx = line.indexOf(u':');
            if (idx < 0)
            {
                logMessage(tr("Missing ':' separator in WebUI custom HTTP header: \"%1\"").arg(Utils::Text::forLog(line)), Log::WARNING);
                continue;
            }

            // names are handled in lower case, so a custom header replaces a built-in one
            m_prebuiltHeaders.push_back({line.left(idx).trimmed().toLower(), line.mid(idx + 1).trimmed()});
        }
    }

    m_isReverseProxySupportEnabled = pref->isWebUIReverseProxySupportEnabled();
    m_trustedReverseProxies.clear();
    if (m_isReverseProxySupportEnabled)
    {
        const QStringList proxies = pref->webUITrustedReverseProxiesList().split(u';', Qt::SkipEmptyParts);
        for (QString proxy : proxies)
        {
            // A bare address becomes a subnet that holds just this one host: all 32 bits must
            // match for IPv4, all 128 for IPv6. Text that is no address is passed on unchanged,
            // and an entry that yields no subnet is left out.
            proxy = proxy.trimmed();
            if (!proxy.contains(u'/'))
            {
                const QHostAddress address {proxy};
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    proxy.append(u"/32");
                else if (address.protocol() == QAbstractSocket::IPv6Protocol)
                    proxy.append(u"/128");
            }

            if (const std::optional<IPSubnet> subnet = Utils::Network::subnetFromText(proxy))
                m_trustedReverseProxies.append(subnet.value());
        }

        // With no usable proxy in the list, forwarded headers are ignored just as if the support
        // were switched off.
        if (m_trustedReverseProxies.isEmpty())
            m_isReverseProxySupportEnabled = false;
    }
}

// Finds the session named by the cookie, if there is one, and renews it. An unknown id gives a
// null session, as does a missing cookie. A client that needs no login then gets a new session
// within the same request.
void WebApplication::restoreSession()
{
    const QString sessionId = parseCookie(m_request.headers.value(u"cookie"_qs)).value(SESSION_COOKIE_NAME);
    if (!sessionId.isEmpty())
    {
        m_currentSession = m_sessions.value(sessionId);
        if (m_currentSession)
        {
            if (m_currentSession->hasExpired(m_sessionTimeout))
            {
                // The session is deleted here, so the pointer must be reset before the test below,
                // which may start a fresh one.
                removeSession(sessionId);
                m_currentSession = nullptr;
            }
            else
            {
                m_currentSession->updateTimestamp();
            }
        }
    }

    if (!m_currentSession && !needsAuthentication())
    {
        // Room is made first: at most 63 of these sessions stay, and the new one brings the count
        // to 64.
        evictNoLoginSessions(MAX_NO_LOGIN_SESSIONS - 1);
        startSession();
        m_noLoginSessionIds.insert(m_currentSession->id());
    }
}

void WebApplication::removeSession(const QString &sessionId)
{
    m_noLoginSessionIds.remove(sessionId);
    delete m_sessions.take(sessionId);
}

void WebApplication::evictNoLoginSessions(const qsizetype keep)
{
    while (m_noLoginSessionIds.size() > keep)
    {
        // The comparison orders by idle time, so the largest element is the session unused for
        // longest: of 5, 90 and 30 seconds, the one idle for 90.
        const auto leastRecent = std::max_element(m_noLoginSessionIds.cbegin(), m_noLoginSessionIds.cend()
            , [this](const QString &left, const QString &right)
        {
            return m_sessions.value(left)->idleMilliseconds() < m_sessions.value(right)->idleMilliseconds();
        });
        removeSession(*leastRecent);
    }
}

// Six random 32-bit numbers make 24 bytes, or 192 bits. As 24 is a multiple of 3, Base64 turns
// them into 32 characters without '=' padding. The loop draws again in the unlikely case that the
// id is already in the table.
QString WebApplication::makeSessionId() const
{
    QString sessionId;
    do
    {
        QByteArray raw;
        raw.reserve(6 * sizeof(quint32));
        for (int i = 0; i < 6; ++i)
        {
            const quint32 value = qToLittleEndian(Utils::RandomSource::uniform(0, std::numeric_limits<quint32>::max()));
            raw.append(reinterpret_cast<const char *>(&value), sizeof(value));
        }
        sessionId = QString::fromLatin1(raw.toBase64());
    }
    while (m_sessions.contains(sessionId));
    return sessionId;
}

// A second registration for a scope replaces the first. startSession calls the factories once per
// session, so sessions that already exist keep the controllers they have.
void WebApplication::registerControllerFactory(const QString &scope, const ControllerFactory &factory)
{
    controllerFactories().insert(scope, factory);
}

// Must not be called while a session is current. Besides making the session it clears expired ones
// out of the table: a session whose client never returns is found here, as restoreSession only
// looks at the id in the cookie.
void WebApplication::startSession()
{
    Q_ASSERT(!m_currentSession);

    // The ids are collected first, because removing entries from m_sessions inside the loop would
    // invalidate its iterator.
    const QStringList expiredIds = [this]
    {
        QStringList ids;
        for (auto iter = m_sessions.cbegin(); iter != m_sessions.cend(); ++iter)
        {
            if (iter.value()->hasExpired(m_sessionTimeout))
                ids.append(iter.key());
        }
        return ids;
    }();
    for (const QString &expiredId : expiredIds)
        removeSession(expiredId);

    // Each session has its own set of controllers, made with the session passed in, so what a
    // controller remembers between requests belongs to one client.
    m_currentSession = new WebSession(makeSessionId(), app());
    m_currentSession->registerAPIController(u"log"_qs, new LogController(app(), m_currentSession));
    const QMap<QString, ControllerFactory> &factories = controllerFactories();
    for (auto iter = factories.cbegin(); iter != factories.cend(); ++iter)
        m_currentSession->registerAPIController(iter.key(), iter.value()(app(), m_currentSession));
    m_sessions.insert(m_currentSession->id(), m_currentSession);

    QString cookie = SESSION_COOKIE_NAME + u'=' + m_currentSession->id();
    // Browsers do not send a secure cookie over plain HTTP, so the attribute is set only when this
    // server itself uses HTTPS; otherwise the client would appear without a session on each
    // request.
    if (m_isSecureCookieEnabled && m_isHttpsEnabled)
        cookie += u"; secure"_qs;
    cookie += u"; HttpOnly; path=/"_qs;
    if (m_isCSRFProtectionEnabled)
        cookie += u"; SameSite=Strict"_qs;
    setHeader({Http::HEADER_SET_COOKIE, cookie});
}

void WebApplication::endSession()
{
    Q_ASSERT(m_currentSession);

    // A date in the past makes the browser delete the cookie. The time is in UTC because the
    // format ends in a literal GMT, and the C locale keeps the day and month names English. The
    // name and path must equal those in startSession, or the browser would keep the old cookie.
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(-1);
    const QString cookie = SESSION_COOKIE_NAME + u"=; expires="_qs
        + QLocale::c().toString(expiry, u"ddd, dd-MMM-yyyy hh:mm:ss 'GMT'"_qs)
        + u"; path=/"_qs;

    removeSession(m_currentSession->id());
    m_currentSession = nullptr;

    setHeader({Http::HEADER_SET_COOKIE, cookie});
}

bool WebApplication::isPublicAction(const QString &scope, const QString &action) const
{
    return m_publicActions.contains(scope + u'/' + action);
}

// Runs the action that the path names, or serves a file if the path does not have the full API
// form; "/api/v2/app" without an action is therefore looked up as a file. The result of the
// controller becomes the body, and its errors are turned into HTTP errors for processRequest.
void WebApplication::dispatchApiRequest()
{
    const QRegularExpressionMatch match = m_apiPathPattern.match(m_request.path);
    if (!match.hasMatch())
    {
        serveStaticPath();
        return;
    }

    const QString scope = match.captured(u"scope"_qs);
    const QString action = match.captured(u"action"_qs);

    // Comes before the scope and the method are looked at, so without a session the answer is the
    // same whether or not the action exists.
    if (!m_currentSession && !isPublicAction(scope, action))
        throw ForbiddenHTTPError();

    // Controllers of the session come first. The auth scope falls back to the shared controller,
    // since a login has to work before there is a session.
    APIController *controller = m_currentSession ? m_currentSession->controllerFor(scope) : nullptr;
    if (!controller)
    {
        if (scope != SCOPE_AUTH)
            throw NotFoundHTTPError();
        controller = m_authController;
    }

    // A GET for "torrents/add" is refused, as the table asks for POST. For an unlisted action GET
    // and POST pass, and other methods such as PUT are refused.
    const auto allowedMethod = m_allowedMethods.constFind(scope + u'/' + action);
    const bool isMethodAllowed = (allowedMethod != m_allowedMethods.cend())
        ? (m_request.method == *allowedMethod)
        : ((m_request.method == Http::METHOD_GET) || (m_request.method == Http::METHOD_POST));
    if (!isMethodAllowed)
        throw MethodNotAllowedHTTPError();

    APIController::DataMap data;
    // Uploads are keyed by file name, so of two with the same name the later one counts.
    for (const Http::MultipartFile &torrent : std::as_const(m_request.files))
        data[torrent.filename] = torrent.data;

    try
    {
        const QVariant result = controller->execute(action, m_params, data);
        // The exact type decides the content type. JsonText already holds finished JSON and is
        // sent as it is, while a QJsonDocument still has to be written out. What is neither of
        // these nor a byte array goes through toString(), so an invalid QVariant gives an empty
        // text.
        if (result.userType() == qMetaTypeId<QJsonDocument>())
            appendContent(result.toJsonDocument().toJson(QJsonDocument::Compact), Http::CONTENT_TYPE_JSON);
        else if (result.userType() == qMetaTypeId<APIController::JsonText>())
            appendContent(result.value<APIController::JsonText>().text, Http::CONTENT_TYPE_JSON);
        else if (result.userType() == qMetaTypeId<QByteArray>())
            appendContent(result.toByteArray(), Http::CONTENT_TYPE_TXT);
        else
            appendContent(result.toString(), Http::CONTENT_TYPE_TXT);

        const qsizetype largeAnswer = 256 * 1024;
        if (response().content.size() >= largeAnswer)
            m_memoryTrimmer.noteLargeWork();
    }
    catch (const APIError &error)
    {
        // Controllers report errors without knowing about HTTP; this gives each kind its status
        // and keeps the message. The switch has no default, so compilers can warn when a kind is
        // added, and the throw after it catches a value that no case names.
        switch (error.type())
        {
        case APIErrorKind::BadRequest:
            throw BadRequestHTTPError(error.message());
        case APIErrorKind::UnsupportedMediaType:
            throw UnsupportedMediaTypeHTTPError(error.message());
        case APIErrorKind::NotFound:
            throw NotFoundHTTPError(error.message());
        case APIErrorKind::Forbidden:
            throw ForbiddenHTTPError(error.message());
        case APIErrorKind::Conflict:
            throw ConflictHTTPError(error.message());
        }
        throw BadRequestHTTPError(error.message());
    }
}

// A client with a session gets the private file, or the public one if there is none; without a
// session only the public folder is searched. So "/" leads to private/index.html or
// public/index.html.
void WebApplication::serveStaticPath()
{
    const QString &path = m_request.path;
    // On Windows a backslash separates folders too, but the split below would not see it, and a
    // ".." next to one would pass unnoticed.
    if (path.contains(u'\\'))
        throw BadRequestHTTPError();

    const QStringList pathItems = path.split(u'/', Qt::SkipEmptyParts);
    // Whole path items are compared, so a name like "a..b" is still allowed.
    if (pathItems.contains(u"."_qs) || pathItems.contains(u".."_qs))
        throw BadRequestHTTPError();

    const Path relativePath {(path == u"/") ? u"/index.html"_qs : path};
    Path filePath = m_rootFolder / Path(m_currentSession ? PATH_PRIVATE : PATH_PUBLIC) / relativePath;
    if (!filePath.exists() && m_currentSession)
        filePath = m_rootFolder / Path(PATH_PUBLIC) / relativePath;

    // folders are no files to serve, in either root
    const QFileInfo fileInfo {filePath.data()};
    if (!fileInfo.exists() || fileInfo.isDir())
        throw NotFoundHTTPError();

    if (m_isAltUIUsed)
    {
        // isPlainFile alone follows a link at the end of the path
        if (!Utils::FileSystem::isPlainFile(filePath) || fileInfo.isSymLink())
            throw InternalServerErrorHTTPError(tr("Unacceptable file type, only regular file is allowed."));

        // Climbs from the file's folder up to the root and refuses links on the way. For
        // private/js/a.js below the root it looks at js and private, then stops; the root itself
        // is not tested and may be a link.
        for (Path folder = filePath.parentFolder(); folder.data() != m_rootFolder.data();)
        {
            const Path parent = folder.parentFolder();
            // reaching the top without meeting the root: the file is not below it
            if (QFileInfo(folder.data()).isSymLink() || parent.isEmpty() || (parent == folder))
                throw InternalServerErrorHTTPError(tr("Symlinks inside alternative UI folder are forbidden."));
            folder = parent;
        }
    }

    serveFile(filePath);
}

void WebApplication::serveFile(const Path &path)
{
    // Read before the content: if the file changes in between, the cached copy carries the older
    // time and is made again on the next request.
    const QDateTime lastModified = Utils::FileSystem::modificationTime(path);

    // Only translated files of the built-in UI are in this cache. configure empties it when the
    // locale or the root folder changes, because the text depends on both.
    if (!m_isAltUIUsed)
    {
        const auto cached = m_translatedFiles.constFind(path);
        if ((cached != m_translatedFiles.cend()) && (lastModified <= cached->lastModified))
        {
            appendContent(cached->data, cached->mimeType);
            setHeader({Http::HEADER_CACHE_CONTROL, cacheControlFor(cached->mimeType)});
            return;
        }
    }

    QFile file {path.data()};
    if (!file.open(QIODevice::ReadOnly))
        throw NotFoundHTTPError();

    // Tested before readAll(), so a file that is too large never gets into memory.
    if (file.size() > MAX_ALLOWED_FILESIZE)
    {
        qWarning("%s: exceeded the maximum allowed file size!", qUtf8Printable(path.toString()));
        throw InternalServerErrorHTTPError(tr("Exceeded the maximum allowed file size (%1)!")
            .arg(Utils::Misc::formatSize(MAX_ALLOWED_FILESIZE)));
    }

    QByteArray data = file.readAll();
    file.close();

    const QMimeType mimeType = QMimeDatabase().mimeTypeForFileNameAndData(path.data(), data);
    // inherits() also accepts types derived from plain text, so HTML counts as well. Files of an
    // alternative UI are sent unchanged, markers included.
    const bool isTranslatable = !m_isAltUIUsed && mimeType.inherits(u"text/plain"_qs);
    if (isTranslatable)
    {
        QString dataStr = QString::fromUtf8(data);
        translatePage(dataStr);
        // Only the preferences page has the language list. It goes in after translatePage, so the
        // list is not searched for markers, and it is cached together with the page.
        if (path == (m_rootFolder / Path(PATH_PRIVATE) / Path(u"views/preferences.html"_qs)))
            dataStr.replace(u"${LANGUAGE_OPTIONS}"_qs, languageOptions());
        data = dataStr.toUtf8();
        m_translatedFiles[path] = {data, mimeType.name(), lastModified};
    }

    appendContent(data, mimeType.name());
    setHeader({Http::HEADER_CACHE_CONTROL, cacheControlFor(mimeType.name())});
}

void WebApplication::translatePage(QString &data) const
{
    // The first group is the text, the third the context. A closing bracket belongs to the text
    // unless FWH_TR follows it: FWH_TR(Save (all))FWH_TR[CONTEXT=Dialog] gives "Save (all)" and
    // "Dialog".
    static const QRegularExpression marker {
        u"FWH_TR\\((([^\\)]|\\)(?!FWH_TR))+)\\)FWH_TR\\[CONTEXT=([a-zA-Z_][a-zA-Z0-9_]*)\\]"_qs};

    qsizetype pos = 0;
    while (pos < data.size())
    {
        const QRegularExpressionMatch match = marker.match(data, pos);
        if (!match.hasMatch())
            break;

        const QString sourceText = match.captured(1);
        const QString context = match.captured(3);

        QString translation;
        if (m_isTranslationLoaded)
        {
            translation = m_translator.translate(context.toUtf8().constData()
                , sourceText.toUtf8().constData(), nullptr, -1);
        }
        // Text without a translation is shown as it stands in the page, so a partial catalogue
        // leaves no gaps.
        if (translation.isEmpty())
            translation = sourceText;
        // Quotes become character references, because the text may stand inside a quoted
        // attribute, which a bare quote would end early.
        translation.replace(u'\'', u"&#39;"_qs);
        translation.replace(u'"', u"&#34;"_qs);

        data.replace(match.capturedStart(), match.capturedLength(), translation);
        // Goes on behind the inserted text, so a translation is not itself searched for markers.
        pos = match.capturedStart() + translation.size();
    }

    data.replace(u"${LANG}"_qs, m_languageCode);
    data.replace(u"${CACHEID}"_qs, m_cacheID);
}

QString WebApplication::languageOptions() const
{
    const QStringList translations = QDir(BUILTIN_ROOT + u"/translations"_qs)
        .entryList({u"webui_*.qm"_qs}, QDir::Files);

    // "<locale> <translated> <total>" per catalogue, written by the build
    QHash<QString, int> percentTranslated;
    QFile completion {BUILTIN_ROOT + u"/translations/completion.txt"_qs};
    if (completion.open(QIODevice::ReadOnly))
    {
        for (const QByteArray &line : completion.readAll().split('\n'))
        {
            const QList<QByteArray> fields = line.split(' ');
            // Lines without exactly three fields, such as the empty one after a final line break,
            // get a total of 0 and are skipped, which also avoids a division by zero. The
            // percentage is rounded down: 199 of 200 gives 99, so only a complete catalogue
            // reaches 100.
            const int total = (fields.size() == 3) ? fields[2].toInt() : 0;
            if (total > 0)
                percentTranslated.insert(QString::fromLatin1(fields[0]), (fields[1].toInt() * 100) / total);
        }
    }

    // A language only partly translated shows the rest in English: the list
    // says how much there is, so that mixed pages surprise nobody.
    QStringList options;
    options.reserve(translations.size());
    for (const QString &fileName : translations)
    {
        // In "webui_pt_BR.qm" the first underscore is at 5 and the dot at 11, so 5 characters from
        // position 6 give "pt_BR".
        const qsizetype start = fileName.indexOf(u'_') + 1;
        const QString localeStr = fileName.mid(start, fileName.indexOf(u'.', start) - start);
        QString name = Utils::Misc::nativeLanguageName(localeStr);
        // A catalogue that the completion file does not mention counts as complete and gets no
        // percentage.
        const int percent = percentTranslated.value(localeStr, 100);
        if (percent < 100)
            name += u" (%1%)"_qs.arg(percent);
        options.append(u"<option value=\"%1\">%2</option>"_qs.arg(localeStr, name));
    }
    return options.join(u'\n');
}

// Needs m_clientAddress and its flag to be set for the current request. The local exemption holds
// only for the address of the connection itself, while the subnet whitelist also accepts one
// forwarded by a trusted proxy.
bool WebApplication::needsAuthentication() const
{
    // a forwarded address is only as trustworthy as the header: never local
    if (!m_isLocalAuthEnabled && !m_isClientAddressForwarded && Utils::Network::isLocalHostAddress(m_clientAddress))
        return false;

    if (m_isAuthSubnetWhitelistEnabled && Utils::Network::addressInSubnets(m_clientAddress, m_authSubnetWhitelist))
        return false;

    return true;
}

// Looks at the address of the connection, not at m_clientAddress: whether forwarded headers count
// depends on who delivered them.
bool WebApplication::isFromTrustedProxy() const
{
    return m_isReverseProxySupportEnabled
        && Utils::Network::addressInSubnets(m_env.clientAddress, m_trustedReverseProxies);
}

QHostAddress WebApplication::effectiveClientAddress(bool *fromHeader) const
{
    *fromHeader = false;
    if (!isFromTrustedProxy())
        return m_env.clientAddress;

    // If the header is missing or empty, the proxy itself counts as the client, and the address is
    // not marked as forwarded.
    const QStringList forwarded = m_request.headers.value(Http::HEADER_X_FORWARDED_FOR).split(u',', Qt::SkipEmptyParts);
    if (forwarded.isEmpty())
        return m_env.clientAddress;

    // Each proxy appends the address it received from; only the entries
    // added by trusted proxies can be believed, so the right-most one that
    // is not a trusted proxy is the client.
    QHostAddress address;
    // Read from the right. For "a, c, p" with p a trusted proxy, p is skipped and c is the client;
    // a is ignored, since c could have sent it. An unreadable entry met on the way gives the
    // address of the connection. If all entries are trusted proxies, the left-most one is the
    // result.
    for (auto iter = forwarded.crbegin(); iter != forwarded.crend(); ++iter)
    {
        address = Http::Connection::clientKey(QHostAddress(iter->trimmed()));
        if (address.isNull())
            return m_env.clientAddress;
        if (!Utils::Network::addressInSubnets(address, m_trustedReverseProxies))
            break;
    }

    *fromHeader = true;
    return address;
}

// Returns true if the request comes from a page of another site. Origin decides when it is
// present, and Referer is consulted only without it. A request with neither passes, as clients
// other than browsers often send none.
bool WebApplication::checkRequestOrigin() const
{
    // A proxy may put its own target into Host, so for a trusted one the forwarded host is
    // compared, with Host as the fallback. From any other client the forwarded header is ignored.
    const QString targetOrigin = isFromTrustedProxy()
        ? m_request.headers.value(Http::HEADER_X_FORWARDED_HOST, m_request.headers.value(Http::HEADER_HOST))
        : m_request.headers.value(Http::HEADER_HOST);
    const QString originValue = m_request.headers.value(Http::HEADER_ORIGIN);
    const QString refererValue = m_request.headers.value(Http::HEADER_REFERER);

    if (originValue.isEmpty() && refererValue.isEmpty())
        return false;

    const QUrl targetUrl = hostHeaderToUrl(targetOrigin);
    const auto isSameOrigin = [&targetUrl](const QUrl &url)
    {
        // The scheme is not compared. Ports that are not given are -1 on both sides, so an https
        // Origin without a port matches a Host header without one, although hostHeaderToUrl puts
        // http in front of it.
        return (url.port() == targetUrl.port()) && (url.host() == targetUrl.host());
    };

    if (!originValue.isEmpty())
    {
        if (isSameOrigin(QUrl(originValue)))
            return false;
        logMessage(tr("WebUI: Origin header & Target origin mismatch! Source IP: '%1'. Origin header: '%2'. Target origin: '%3'")
                .arg(m_env.clientAddress.toString(), Utils::Text::forLog(urlForLog(originValue)), Utils::Text::forLog(targetOrigin))
            , Log::WARNING);
        return true;
    }

    if (isSameOrigin(QUrl(refererValue)))
        return false;
    logMessage(tr("WebUI: Referer header & Target origin mismatch! Source IP: '%1'. Referer header: '%2'. Target origin: '%3'")
            .arg(m_env.clientAddress.toString(), Utils::Text::forLog(urlForLog(refererValue)), Utils::Text::forLog(targetOrigin))
        , Log::WARNING);
    return true;
}

// Returns true if the Host header names this server. This stops pages that have made their own
// host name point to this address: the browser still sends their name here.
bool WebApplication::checkHostHeader() const
{
    const QString hostValue = m_request.headers.value(Http::HEADER_HOST);
    const QUrl hostUrl = hostHeaderToUrl(hostValue);
    const QString requestHost = hostUrl.host();
    const int requestPort = hostUrl.port();

    // A header without a port gives -1 and passes, since browsers leave out the default port of
    // the scheme.
    if ((requestPort != -1) && (requestPort != m_env.localPort))
    {
        logMessage(tr("WebUI: Invalid Host header, port mismatch. Request source IP: '%1'. Server port: '%2'. Received Host header: '%3'")
                .arg(m_env.clientAddress.toString(), QString::number(m_env.localPort), Utils::Text::forLog(hostValue))
            , Log::WARNING);
        return false;
    }

    const QHostAddress hostAddress {requestHost};
    // On a dual-stack listener the local address of an IPv4 connection may have the IPv6-mapped
    // form; the conversion lets it equal the plain IPv4 address in the header.
    if (!hostAddress.isNull() && hostAddress.isEqual(m_env.localAddress, QHostAddress::ConvertV4MappedToIPv4))
        return true;

    const auto matchesAny = [&requestHost](const QList<QRegularExpression> &patterns)
    {
        return std::any_of(patterns.cbegin(), patterns.cend()
            , [&requestHost](const QRegularExpression &pattern) { return pattern.match(requestHost).hasMatch(); });
    };

    // With a login bypass on, "*" would let a page from anywhere that
    // rebinds its own name to this address act as a local client.
    if (isAuthBypassEnabled())
    {
        // Numeric addresses and localhost are accepted here without being listed, because a
        // foreign page can only make a name of its own point elsewhere.
        if (!hostAddress.isNull() || (requestHost.compare(u"localhost", Qt::CaseInsensitive) == 0)
            || matchesAny(m_listedDomainPatterns))
        {
            return true;
        }
        // The two lists differ only in the lone "*", so a name that gets this far was matched by
        // nothing else. The separate message tells the user why a setting that normally accepts it
        // does not do so now.
        if (matchesAny(m_serverDomainPatterns))
        {
            logMessage(tr("WebUI: Host header refused while an authentication bypass is on. Request source IP: '%1'. Received Host header: '%2'. To use this host name, add it to the server domains (Preferences/WebUI/ServerDomains).")
                    .arg(m_env.clientAddress.toString(), Utils::Text::forLog(hostValue))
                , Log::WARNING);
            return false;
        }
    }
    else if (matchesAny(m_serverDomainPatterns))
    {
        return true;
    }

    logMessage(tr("WebUI: Invalid Host header. Request source IP: '%1'. Received Host header: '%2'")
            .arg(m_env.clientAddress.toString(), Utils::Text::forLog(hostValue))
        , Log::WARNING);
    return false;
}

// Depends on the settings alone, not on the current client. A whitelist that is switched on but
// empty lets nobody past the login, so it does not count as a bypass.
bool WebApplication::isAuthBypassEnabled() const
{
    return !m_isLocalAuthEnabled || (m_isAuthSubnetWhitelistEnabled && !m_authSubnetWhitelist.isEmpty());
}
