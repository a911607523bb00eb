/*
 * Answers web UI requests through two entries: one returns its response, the other hands it to a
 * callback, so that a login can wait for its password check while other work goes on. What belongs
 * to the request in hand (the request itself, its endpoints, parameters, client address and
 * session) is held in members instead of being passed along, so these members describe one request
 * at a time. A login that has to wait therefore travels as a record with its own copies. The
 * settings are cached in members too, and sessions are looked up by id.
 */
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTranslator>

#include "foundation/applicationcomponent.h"
#include "foundation/idlememorytrimmer.h"
#include "foundation/network.h"
#include "foundation/path.h"
#include "authcontroller.h"
#include "httptypes.h"
#include "irequesthandler.h"
#include "isessionmanager.h"
#include "responsebuilder.h"
#include "websession.h"

// The web UI's request handler: origin and Host checks, client address,
// web sessions, API dispatch and static files.
class WebApplication final : public QObject
    , public ApplicationComponent
    , public Http::IRequestHandler
    , public ISessionManager
    , private Http::ResponseBuilder
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebApplication)

public:
    explicit WebApplication(IApplication *app, QObject *parent = nullptr);
    ~WebApplication() override;

    Http::Response handleRequest(const Http::Request &request, const Http::ConnectionEndpoints &env) override;
    // Logins are answered once their password check, run on a worker thread, is done.
    void handleRequestAsync(const Http::Request &request, const Http::ConnectionEndpoints &env
        , QObject *connection, const Http::ResponseCallback &done) override;
    bool acceptsLargeBody(const Http::Request &head, const Http::ConnectionEndpoints &env) override;
    bool isConnectionLimitExempt(const QHostAddress &address) const override;
    QList<Http::Header> commonHeaders() const override;

    QString clientId() const override;
    WebSession *session() override;
    void startSession() override;
    void endSession() override;

    const Http::Request &request() const;
    const Http::ConnectionEndpoints &env() const;

    // See AuthController::setFallbackPasswordDigest.
    void setFallbackPasswordDigest(const QByteArray &digest);

    void configure();

    // The scopes of the layers above this one: each new web session gets one
    // controller of every registered scope, parented to the session.
    using ControllerFactory = std::function<APIController *(IApplication *app, QObject *parent)>;
    // Static, so a layer can register its scope without having an instance. Controllers are made
    // along with a session, so a scope registered later is missing from the sessions already open.
    static void registerControllerFactory(const QString &scope, const ControllerFactory &factory);

    // Tests use times shorter than the preferences' whole seconds.
    void setSessionTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);
    void setBanDurationForTesting(std::optional<std::chrono::milliseconds> duration);

private:
    // Holds the request and endpoints by value, because m_request and m_env may describe another
    // request by the time this one is answered.
    struct QueuedRequest
    {
        Http::Request request;
        Http::ConnectionEndpoints env;
        // Turns null by itself when the connection object is destroyed, which can happen while the
        // login still waits or its check runs.
        QPointer<QObject> connection;
        Http::ResponseCallback done;
        QString clientId;
    };

    // The client address and its origin are stored with the check, since m_clientAddress and
    // m_isClientAddressForwarded follow whichever request is handled in the meantime.
    struct RunningCheck
    {
        QueuedRequest request;
        AuthController::PasswordCheck check;
        QHostAddress clientAddress;
        bool isClientAddressForwarded = false;
    };

    Http::Response processRequest(const Http::Request &request, const Http::ConnectionEndpoints &env);
    void submitRequest(QueuedRequest queued);
    void startPasswordCheck(QueuedRequest queued, const AuthController::PasswordCheck &check);
    // Gets only the id and the verdict back; what is needed to answer the login is kept under that
    // id in m_runningChecks.
    void finishPasswordCheck(quint64 checkId, bool passwordEqual);
    void startWaitingLogins();
    Http::Response loginResponse(const AuthController::PasswordCheck &check, bool passwordEqual);
    void addPrebuiltHeaders();
    bool isAuthBypassEnabled() const;

    struct TranslatedFile
    {
        QByteArray data;
        QString mimeType;
        QDateTime lastModified;
    };

    void restoreSession();
    void removeSession(const QString &sessionId);
    void evictNoLoginSessions(qsizetype keep);
    QString makeSessionId() const;

    void dispatchApiRequest();
    bool isPublicAction(const QString &scope, const QString &action) const;

    void serveStaticPath();
    void serveFile(const Path &path);
    void translatePage(QString &data) const;
    QString languageOptions() const;

    bool needsAuthentication() const;
    QHostAddress effectiveClientAddress(bool *fromHeader) const;
    bool isFromTrustedProxy() const;
    bool checkRequestOrigin() const;
    bool checkHostHeader() const;

    // The hash does not own its sessions: erasing an entry leaves the WebSession alive, and
    // deleting a session leaves its entry dangling, so both have to be done together.
    QHash<QString, WebSession *> m_sessions;
    // Another pointer without ownership; it must not outlive the session it points to.
    WebSession *m_currentSession = nullptr;
    QSet<QString> m_noLoginSessionIds;
    Http::Request m_request;
    Http::ConnectionEndpoints m_env;
    // large lists leave freed heap behind; handed back once they stop
    IdleMemoryTrimmer m_memoryTrimmer;
    QHash<QString, QString> m_params;
    const QString m_cacheID;

    // Being const, this pattern and the two tables below are fixed at construction and cannot
    // follow a change of preferences.
    const QRegularExpression m_apiPathPattern;
    const QSet<QString> m_publicActions;
    const QHash<QString, QString> m_allowedMethods;

    bool m_isAltUIUsed = false;
    Path m_rootFolder;
    // the stored alternative location last found unusable, warned about once
    std::optional<Path> m_refusedRootFolder;
    // The key is the path alone, without a language, so the entries are valid for one language at
    // a time.
    QHash<Path, TranslatedFile> m_translatedFiles;
    QString m_currentLocale;
    QString m_languageCode;
    QTranslator m_translator;
    bool m_isTranslationLoaded = false;

    AuthController *m_authController = nullptr;
    bool m_isLocalAuthEnabled = true;
    bool m_isAuthSubnetWhitelistEnabled = false;
    QList<IPSubnet> m_authSubnetWhitelist;
    // WebSession::hasExpired takes 0 as no expiry.
    std::chrono::milliseconds m_sessionTimeout {0};
    // Optional because 0 ms is a meaningful timeout, so it could not also stand for "not set".
    std::optional<std::chrono::milliseconds> m_sessionTimeoutForTesting;

    // The destructor of a QThreadPool waits for its running tasks, so a check still under way
    // delays the destruction of this object.
    QThreadPool m_passwordCheckPool;
    QHash<quint64, RunningCheck> m_runningChecks;
    quint64 m_lastCheckId = 0;
    QList<QueuedRequest> m_waitingLogins;
    QSet<QString> m_clientsBeingChecked;

    QList<QRegularExpression> m_serverDomainPatterns;
    // the same, without a bare "*"
    QList<QRegularExpression> m_listedDomainPatterns;
    bool m_isCSRFProtectionEnabled = true;
    bool m_isSecureCookieEnabled = true;
    bool m_isHostHeaderValidationEnabled = true;
    bool m_isHttpsEnabled = false;
    bool m_isReverseProxySupportEnabled = false;
    QList<IPSubnet> m_trustedReverseProxies;
    QHostAddress m_clientAddress;
    bool m_isClientAddressForwarded = false;
    QList<Http::Header> m_prebuiltHeaders;
};
