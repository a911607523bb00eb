#include "webui.h"

#include <cstdio>

#include <QFile>
#include <QHostAddress>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/passwordhasher.h"
#include "foundation/preferences.h"
#include "foundation/randomsource.h"
#include "netservices/dnsupdater.h"
#include "netservices/portforwarder.h"
#include "server.h"
#include "webapplication.h"

namespace
{
    const qint64 MAX_TLS_FILE_SIZE = 1024 * 1024;
    const QString PORT_FORWARDING_PROFILE = u"webui"_qs;

    QByteArray readTlsFile(const Path &path)
    {
        QFile file {path.data()};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.read(MAX_TLS_FILE_SIZE);
    }

    void printLine(const QString &line)
    {
        std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    }
}

WebUI::WebUI(IApplication *app, const QString &temporaryPassword)
    : ApplicationComponent(app)
    , m_temporaryPassword {temporaryPassword}
{
    configure();
    m_isStarting = false;
    connect(Preferences::instance(), &Preferences::changed, this, &WebUI::configure);
}

WebUI::~WebUI()
{
    // the server's connections point at the web application: stop them first
    delete m_httpServer;
    delete m_webapp;
}

bool WebUI::isErrored() const
{
    return m_isErrored;
}

void WebUI::configure()
{
    m_isErrored = false;

    const auto *pref = Preferences::instance();
    ListenSettings wanted;
    wanted.address = pref->webUIAddress();
    wanted.port = pref->webUIPort();
    wanted.isHttps = pref->isWebUIHttpsEnabled();
    if (wanted.isHttps)
    {
        wanted.certificate = readTlsFile(pref->webUIHttpsCertificatePath());
        wanted.key = readTlsFile(pref->webUIHttpsKeyPath());
    }

    // the mapping follows the preference also when the listener stays as it is
    if (auto *portForwarder = Net::PortForwarder::instance())
    {
        if (pref->useUPnPForWebUIPort())
            portForwarder->setPorts(PORT_FORWARDING_PROFILE, {wanted.port});
        else
            portForwarder->removePorts(PORT_FORWARDING_PROFILE);
    }

    // turning the feature off and on again gives a fresh updater
    if (pref->isDynDNSEnabled())
    {
        if (m_dnsUpdater)
            m_dnsUpdater->updateCredentials();
        else
            m_dnsUpdater = new Net::DNSUpdater(this);
    }
    else
    {
        delete m_dnsUpdater;
    }

    if (!m_httpServer)
    {
        m_webapp = new WebApplication(app(), this);
        m_httpServer = new Http::Server(m_webapp, this);
        useTemporaryPasswordIfNoneSet();
    }

    // unrelated preference changes must not drop the listening socket
    if (m_httpServer->isListening() && (wanted == m_appliedSettings))
        return;

    m_httpServer->close();
    m_appliedSettings = {};

    if (!listen(wanted))
    {
        m_isErrored = true;
        // later failures leave the rest of the program running
        if (m_isStarting)
            emit fatalError();
        return;
    }
    m_appliedSettings = wanted;
}

bool WebUI::listen(const ListenSettings &settings)
{
    if (settings.isHttps)
    {
        if (!m_httpServer->setupHttps(settings.certificate, settings.key))
        {
            // never fall back to plain HTTP: the user asked for encryption
            logMessage(tr("Web UI: HTTPS setup failed, the Web UI is not available until a valid certificate and key are set")
                , Log::CRITICAL);
            return false;
        }
        logMessage(tr("Web UI: HTTPS setup successful"));
    }
    else
    {
        m_httpServer->disableHttps();
    }

    const QHostAddress address = (settings.address.isEmpty() || (settings.address == u"*"))
        ? QHostAddress(QHostAddress::Any) : QHostAddress(settings.address);
    if (!m_httpServer->listen(address, settings.port))
    {
        const QString errorMsg = tr("Web UI: Unable to bind to IP: %1, port: %2. Reason: %3")
            .arg(settings.address, QString::number(settings.port), m_httpServer->errorString());
        logMessage(errorMsg, Log::CRITICAL);
        qCritical("%s", qUtf8Printable(errorMsg));
        return false;
    }

    logMessage(tr("Web UI: Now listening on IP: %1, port: %2").arg(settings.address, QString::number(settings.port)));
    return true;
}

void WebUI::useTemporaryPasswordIfNoneSet()
{
    const auto *pref = Preferences::instance();
    if (!pref->webUIPassword().isEmpty())
        return;

    // Shown once on the terminal, never logged; only its digest is kept,
    // and only for this run.
    const bool shown = !m_temporaryPassword.isEmpty();
    const QString password = shown ? m_temporaryPassword : makeTemporaryPassword();
    m_temporaryPassword.clear();
    m_webapp->setFallbackPasswordDigest(PasswordHasher::hashPassword(password.toUtf8()));
    if (!shown)
        printTemporaryPassword(pref->webUIUsername(), password);
}

QString WebUI::makeTemporaryPassword()
{
    const QString alphabet = u"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"_qs;
    QString password;
    for (int i = 0; i < 12; ++i)
        password.append(alphabet[Utils::RandomSource::uniform(0, static_cast<quint32>(alphabet.size() - 1))]);
    return password;
}

void WebUI::printTemporaryPassword(const QString &username, const QString &password)
{
    printLine(tr("The Web UI administrator username is: %1").arg(username));
    printLine(tr("The Web UI administrator password was not set. A temporary password is provided for this session: %1")
        .arg(password));
    printLine(tr("This is a security risk, please change your password in program preferences."));
    std::fflush(stdout);
}
