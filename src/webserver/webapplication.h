#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTranslator>

#include "foundation/applicationcomponent.h"
#include "foundation/network.h"
#include "foundation/path.h"
#include "httptypes.h"
#include "irequesthandler.h"
#include "isessionmanager.h"
#include "responsebuilder.h"
#include "websession.h"

class AuthController;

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

    QString clientId() const override;
    WebSession *session() override;
    void startSession() override;
    void endSession() override;

    const Http::Request &request() const;
    const Http::ConnectionEndpoints &env() const;

    // See AuthController::setFallbackPasswordDigest.
    void setFallbackPasswordDigest(const QByteArray &digest);

    void configure();

private:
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

    QHash<QString, WebSession *> m_sessions;
    WebSession *m_currentSession = nullptr;
    QSet<QString> m_noLoginSessionIds;
    Http::Request m_request;
    Http::ConnectionEndpoints m_env;
    QHash<QString, QString> m_params;
    const QString m_cacheID;

    const QRegularExpression m_apiPathPattern;
    const QSet<QString> m_publicActions;
    const QHash<QString, QString> m_allowedMethods;

    bool m_isAltUIUsed = false;
    Path m_rootFolder;
    QHash<Path, TranslatedFile> m_translatedFiles;
    QString m_currentLocale;
    QString m_languageCode;
    QTranslator m_translator;
    bool m_isTranslationLoaded = false;

    AuthController *m_authController = nullptr;
    bool m_isLocalAuthEnabled = true;
    bool m_isAuthSubnetWhitelistEnabled = false;
    QList<IPSubnet> m_authSubnetWhitelist;
    int m_sessionTimeout = 0;

    QList<QRegularExpression> m_serverDomainPatterns;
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
