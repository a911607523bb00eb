/*
 * Keeps the web server in step with the preferences. Each change runs configure(), which takes a
 * snapshot of the wanted settings, compares it with the ones that serve and the ones that failed
 * last, and rebinds only when needed. If the new settings fail, the old listener is kept or
 * reopened and its settings are written back to the preferences. The checks for addresses, TLS
 * files and the front-end folder return the first fault they find and leave the running server
 * alone. A temporary password is set up once, when the server is created.
 */
#include "webui.h"

#include <cstdio>
#include <memory>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/network.h"
#include "foundation/passwordhasher.h"
#include "foundation/preferences.h"
#include "foundation/randomsource.h"
#include "netservices/dnsupdater.h"
#include "netservices/portforwarder.h"
#include "server.h"
#include "webapplication.h"

namespace
{
    // In bytes, 1048576. It also keeps the sizes well within the int that OpenSSL takes below.
    const qint64 MAX_TLS_FILE_SIZE = 1024 * 1024;
    const QString PORT_FORWARDING_PROFILE = u"webui"_qs;

    // Returns an empty array if the file cannot be opened. A caller that passes error has to test
    // that string and not the data, because a file over the limit still returns its first part.
    // Without error, such a file is cut off silently.
    QByteArray readTlsFile(const Path &path, QString *error = nullptr)
    {
        QFile file {path.data()};
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        {
            if (error)
            {
                *error = path.isEmpty() ? WebUI::tr("no file is set")
                    : WebUI::tr("cannot read \"%1\": %2").arg(path.toString(), file.errorString());
            }
            return {};
        }
        // One byte more than the limit is enough to notice a file that is too large without
        // loading all of it: a 5 MiB file yields 1048577 bytes, which is over the limit.
        const QByteArray data = file.read(MAX_TLS_FILE_SIZE + 1);
        if (error && (data.size() > MAX_TLS_FILE_SIZE))
            *error = WebUI::tr("\"%1\" is larger than 1 MiB").arg(path.toString());
        else if (error && data.isEmpty())
            *error = WebUI::tr("cannot read \"%1\": %2").arg(path.toString(), file.errorString());
        return data.left(MAX_TLS_FILE_SIZE);
    }

    // Answers with a passphrase of length 0. Without a callback OpenSSL would ask for one on the
    // terminal and block the program until somebody typed it.
    int noPassphrase(char *, int, int, void *)
    {
        return 0;
    }

    // The toolkit loads a key that belongs to another certificate without
    // a word; the handshake would then fail for every client.
    bool keyMatchesCertificate(const QByteArray &certificate, const QByteArray &key)
    {
        // A memory BIO reads the array in place without copying it, so both arrays must outlive
        // the BIOs; as the caller's parameters they do.
        const std::unique_ptr<BIO, decltype(&BIO_free)> certBio {BIO_new_mem_buf(certificate.constData(), static_cast<int>(certificate.size())), &BIO_free};
        const std::unique_ptr<BIO, decltype(&BIO_free)> keyBio {BIO_new_mem_buf(key.constData(), static_cast<int>(key.size())), &BIO_free};
        if (!certBio || !keyBio)
            return false;
        // Reads only the first certificate in the data, so in a file with a whole chain the
        // server's own certificate has to come first.
        const std::unique_ptr<X509, decltype(&X509_free)> x509 {PEM_read_bio_X509(certBio.get(), nullptr, &noPassphrase, nullptr), &X509_free};
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey {PEM_read_bio_PrivateKey(keyBio.get(), nullptr, &noPassphrase, nullptr), &EVP_PKEY_free};
        // Data that cannot be parsed counts as a mismatch.
        return x509 && pkey && (X509_check_private_key(x509.get(), pkey.get()) == 1);
    }

    // An empty address and "*" both mean every interface. Text that is no IP address, such as a
    // host name, gives a null address, which the callers test for before they bind.
    QHostAddress listenAddress(const QString &address)
    {
        return (address.isEmpty() || (address == u"*")) ? QHostAddress(QHostAddress::Any) : QHostAddress(address);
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
    // Cleared only after the first configure(), which is how that function tells a failed start
    // from a later change that failed.
    m_isStarting = false;
    // Connected after the first run, so each later change of the preferences goes through the same
    // function.
    connect(Preferences::instance(), &Preferences::changed, this, &WebUI::configure);
}

WebUI::~WebUI()
{
    // the server's connections point at the web application: stop them first
    delete m_httpServer;
    // It is also a child of this object; deleting it here takes it off the parent's list, so Qt
    // does not delete it a second time.
    delete m_webapp;
}

bool WebUI::isErrored() const
{
    return m_isErrored;
}

// Tests from cheap to costly and stops at the first fault: address, port, certificate, key,
// whether the two belong together, and last a trial bind. The flags let a caller choose:
// configure() tries the bind without reading files, listen() reads the files without binding. A
// result with ListenFault::None means that nothing was found.
WebUI::ListenCheck WebUI::checkListenSettings(const QString &address, const quint16 port, const bool isHttps
    , const Path &certificatePath, const Path &keyPath, const bool tryBind, const bool readFiles, const quint16 heldPort)
{
    const QHostAddress hostAddress = listenAddress(address.trimmed());
    if (hostAddress.isNull())
        return {ListenFault::Address, tr("\"%1\" is no IP address").arg(address)};
    if (port == 0)
        return {ListenFault::Port, tr("port 0 would be a different random port at every start")};

    if (isHttps && readFiles)
    {
        QString error;
        const QByteArray certificate = readTlsFile(certificatePath, &error);
        if (!error.isEmpty())
            return {ListenFault::Certificate, error};
        // A readable file may still hold something else, so its content is parsed as well.
        if (Utils::Network::certificatesFromPEM(certificate).isEmpty())
            return {ListenFault::Certificate, tr("\"%1\" holds no certificate in PEM form").arg(certificatePath.toString())};

        // The same error string can be used again, since it is certain to be empty at this point.
        const QByteArray key = readTlsFile(keyPath, &error);
        if (!error.isEmpty())
            return {ListenFault::Key, error};
        if (Utils::Network::privateKeyFromPEM(key).isNull())
            return {ListenFault::Key, tr("\"%1\" holds no unencrypted RSA or EC private key in PEM form").arg(keyPath.toString())};
        if (!keyMatchesCertificate(certificate, key))
            return {ListenFault::Key, tr("the key in \"%1\" does not belong to the certificate in \"%2\"").arg(keyPath.toString(), certificatePath.toString())};
    }

    if (tryBind)
    {
        // Starts as unknown, so a failure that reports no code is blamed on the port.
        QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
        const QString errorString = Http::Server::tryListen(hostAddress, port, heldPort, &error);
        if (!errorString.isEmpty())
        {
            // "::" on a host without IPv6 is the address's fault too
            const bool isAddressFault = (error == QAbstractSocket::SocketAddressNotAvailableError)
                || (error == QAbstractSocket::UnsupportedSocketOperationError);
            // Tells the user which field to correct: an address that no interface of this host has
            // is the address's fault, while a port already in use is the port's.
            const ListenFault fault = isAddressFault ? ListenFault::Address : ListenFault::Port;
            return {fault, tr("cannot listen on IP: %1, port: %2: %3").arg(address, QString::number(port), errorString)};
        }
    }
    return {};
}

WebUI::ListenCheck WebUI::checkRootFolder(const Path &folder)
{
    if (folder.isEmpty())
        return {ListenFault::RootFolder, tr("no folder is set")};
    if (!folder.isAbsolute())
        return {ListenFault::RootFolder, tr("\"%1\" is no absolute path").arg(folder.toString())};
    // A symbolic link to a folder is accepted, since isDir() follows links.
    const QFileInfo info {folder.data()};
    if (!info.isDir())
        return {ListenFault::RootFolder, tr("\"%1\" is no folder").arg(folder.toString())};
    // the login page and the main page: without them every page is missing
    for (const QString &entryPage : {u"public/index.html"_qs, u"private/index.html"_qs})
    {
        QFile page {(folder / Path(entryPage)).data()};
        // Opening the page tests the read permission too, which a test for existence would miss.
        // The file is closed again at the end of each round.
        if (!page.open(QIODevice::ReadOnly))
        {
            return {ListenFault::RootFolder, tr("\"%1\" holds no readable front-end: \"%2\" cannot be read")
                .arg(folder.toString(), entryPage)};
        }
    }
    return {};
}

// Runs at the start and after every change of the preferences, so it has to give the same result
// when nothing relevant has changed.
void WebUI::configure()
{
    const auto *pref = Preferences::instance();
    ListenSettings wanted;
    wanted.address = pref->webUIAddress();
    wanted.port = pref->webUIPort();
    wanted.isHttps = pref->isWebUIHttpsEnabled();
    if (wanted.isHttps)
    {
        wanted.certificatePath = pref->webUIHttpsCertificatePath();
        wanted.keyPath = pref->webUIHttpsKeyPath();
        // The contents are kept along with the paths. Going back to the previous settings
        // therefore works even if the files on disk have been replaced or removed since.
        wanted.certificate = readTlsFile(wanted.certificatePath);
        wanted.key = readTlsFile(wanted.keyPath);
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

    // True only on the first run. The web application comes first because the server takes a
    // pointer to it, and the temporary password needs the web application.
    if (!m_httpServer)
    {
        m_webapp = new WebApplication(app(), this);
        m_httpServer = new Http::Server(m_webapp, this);
        useTemporaryPasswordIfNoneSet();
    }

    // unrelated preference changes must not drop the listening socket, nor
    // retry settings that failed while the previous ones still serve
    const bool wasListening = m_httpServer->isListening();
    if (wasListening && (wanted == m_appliedSettings))
    {
        // Forgets the last failure, so that the same settings are tried again if the user returns
        // to them. Say port 8080 serves and port 80 failed: once 8080 is stored again, choosing 80
        // later is a new attempt.
        m_failedSettings = {};
        return;
    }
    // Applies only while something serves. With no listener, every change of the preferences leads
    // to another attempt, even with unchanged settings.
    if (wasListening && (wanted == m_failedSettings))
        return;

    QString failure;
    if (wasListening)
    {
        // a new address or port is tried while the old listener still serves
        if ((wanted.address != m_appliedSettings.address) || (wanted.port != m_appliedSettings.port))
        {
            // Only the bind is tried here, hence HTTPS is given as false with empty paths. The
            // port in use now is passed along, as the running server still holds it.
            const ListenCheck check = checkListenSettings(wanted.address, wanted.port, false, {}, {}, true, false
                , m_httpServer->serverPort());
            if (check.fault != ListenFault::None)
            {
                const QString errorMsg = tr("Web UI: Unable to bind to IP: %1, port: %2. Reason: %3")
                    .arg(wanted.address, QString::number(wanted.port), check.reason);
                logMessage(errorMsg, Log::CRITICAL);
                qCritical("%s", qUtf8Printable(errorMsg));
                // The old listener was not touched, so m_appliedSettings still describes it and
                // nothing has to be reopened.
                keepPreviousListener(wanted, check.reason);
                return;
            }
        }
        // the new settings are tried only once the old listener is closed,
        // since they may name the same port
        m_httpServer->close();
    }
    // Reached either without a listener or with the old one just closed, so the port is not held
    // by this server any more.
    if (listen(wanted, &failure))
    {
        m_isErrored = false;
        m_appliedSettings = wanted;
        m_failedSettings = {};
        return;
    }

    if (wasListening)
    {
        QString againFailure;
        // The old listener is already closed here, for instance because a new certificate turned
        // out to be unusable, and has to be opened again with the settings and file contents kept
        // from before.
        if (listen(m_appliedSettings, &againFailure))
        {
            keepPreviousListener(wanted, failure);
            return;
        }
        failure = againFailure;
    }

    m_failedSettings = wanted;
    m_isErrored = true;
    // Nothing serves now, so no settings may be left that look applied.
    m_appliedSettings = {};
    // later failures leave the rest of the program running
    if (m_isStarting)
        emit fatalError();
}

// The settings that serve are stored again: the next start must not try the
// ones that failed and leave the user with no way in.
void WebUI::keepPreviousListener(const ListenSettings &failed, const QString &failure)
{
    m_failedSettings = failed;
    m_isErrored = false;
    logMessage(tr("Web UI: The new settings cannot be used, still listening on IP: %1, port: %2. Reason: %3")
        .arg(m_appliedSettings.address, QString::number(m_appliedSettings.port), failure), Log::CRITICAL);

    auto *pref = Preferences::instance();
    // The paths count only with HTTPS on, because configure() leaves them empty otherwise. If only
    // the contents of a certificate file went bad, the stored values already match and nothing is
    // written.
    const bool isStoredAsApplied = (pref->webUIAddress() == m_appliedSettings.address)
        && (pref->webUIPort() == m_appliedSettings.port)
        && (pref->isWebUIHttpsEnabled() == m_appliedSettings.isHttps)
        && (!m_appliedSettings.isHttps || ((pref->webUIHttpsCertificatePath() == m_appliedSettings.certificatePath)
            && (pref->webUIHttpsKeyPath() == m_appliedSettings.keyPath)));
    if (isStoredAsApplied)
        return;

    pref->setWebUIAddress(m_appliedSettings.address);
    pref->setWebUIPort(m_appliedSettings.port);
    pref->setWebUIHttpsEnabled(m_appliedSettings.isHttps);
    // With HTTPS off the applied paths are empty, and storing them would wipe the ones the user
    // has set.
    if (m_appliedSettings.isHttps)
    {
        pref->setWebUIHttpsCertificatePath(m_appliedSettings.certificatePath);
        pref->setWebUIHttpsKeyPath(m_appliedSettings.keyPath);
    }
    logMessage(tr("Web UI: The settings it listens with are stored again"), Log::WARNING);
    // Comes last: if this raises Preferences::changed, configure() is entered again from here and
    // relies on the members set above.
    pref->apply();
}

// Sets up TLS or turns it off, then binds. The server must not be listening when this is called.
// On false, failure holds the reason, which has already been logged; the caller decides what
// serves instead.
bool WebUI::listen(const ListenSettings &settings, QString *failure)
{
    if (settings.isHttps)
    {
        const Path &certificatePath = settings.certificatePath;
        const Path &keyPath = settings.keyPath;
        QString reason;
        if (!m_httpServer->setupHttps(settings.certificate, settings.key))
        {
            // the files tell what is wrong with them
            reason = checkListenSettings(settings.address, settings.port, true, certificatePath, keyPath, false).reason;
            // The check reads the files from disk again and may find no fault, for instance if
            // they were replaced in the meantime. The reason must not stay empty, because the test
            // below would take that as success.
            if (reason.isEmpty())
                reason = tr("the certificate or the key cannot be loaded");
        }
        else if (!keyMatchesCertificate(settings.certificate, settings.key))
        {
            reason = tr("the key does not belong to the certificate");
        }
        if (!reason.isEmpty())
        {
            // Drops what setupHttps() may have loaded, as in the case of a key that loads but
            // belongs to another certificate.
            m_httpServer->disableHttps();
            // never fall back to plain HTTP: the user asked for encryption
            const QString errorMsg = tr("Web UI: HTTPS setup failed, the Web UI is not available until a valid certificate and key are set. Reason: %1")
                .arg(reason);
            logMessage(errorMsg, Log::CRITICAL);
            qCritical("%s", qUtf8Printable(errorMsg));
            *failure = reason;
            return false;
        }
        logMessage(tr("Web UI: HTTPS setup successful"));
    }
    else
    {
        // The server object is reused, so it may still be set up for HTTPS from the settings
        // before.
        m_httpServer->disableHttps();
    }

    // Needed although checkListenSettings() has the same test: at the first start, or when the
    // address and port are unchanged, configure() does not call it.
    if (listenAddress(settings.address).isNull())
    {
        *failure = tr("\"%1\" is no IP address").arg(settings.address);
        const QString errorMsg = tr("Web UI: Unable to bind to IP: %1, port: %2. Reason: %3")
            .arg(settings.address, QString::number(settings.port), *failure);
        logMessage(errorMsg, Log::CRITICAL);
        qCritical("%s", qUtf8Printable(errorMsg));
        return false;
    }
    if (!m_httpServer->listen(listenAddress(settings.address), settings.port))
    {
        const QString errorMsg = tr("Web UI: Unable to bind to IP: %1, port: %2. Reason: %3")
            .arg(settings.address, QString::number(settings.port), m_httpServer->errorString());
        logMessage(errorMsg, Log::CRITICAL);
        qCritical("%s", qUtf8Printable(errorMsg));
        *failure = m_httpServer->errorString();
        return false;
    }

    logMessage(tr("Web UI: Now listening on IP: %1, port: %2").arg(settings.address, QString::number(settings.port)));
    return true;
}

// Runs only when the server is created. A password that is removed from the preferences later does
// not bring a temporary one until the next start.
void WebUI::useTemporaryPasswordIfNoneSet()
{
    const auto *pref = Preferences::instance();
    if (!pref->webUIPassword().isEmpty())
        return;

    // Shown once on the terminal, never logged; only its digest is kept,
    // and only for this run.
    const bool shown = !m_temporaryPassword.isEmpty();
    // A password handed to the constructor counts as already shown to the user, so only one made
    // here is printed.
    const QString password = shown ? m_temporaryPassword : makeTemporaryPassword();
    // The member is not needed again, so the plain text is not kept in it for the rest of the run.
    m_temporaryPassword.clear();
    m_webapp->setFallbackPasswordDigest(PasswordHasher::hashPassword(password.toUtf8()));
    if (!shown)
        printTemporaryPassword(pref->webUIUsername(), password);
}

QString WebUI::makeTemporaryPassword()
{
    // Leaves out I, O, l, 0 and 1, which are easily mistaken for one another when copied from a
    // terminal. That leaves 24 capitals, 25 small letters and 8 digits, 57 in all.
    const QString alphabet = u"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"_qs;
    QString password;
    // Twelve characters out of 57 give about 2 to the power of 70 combinations. The upper bound
    // passed for each draw is 56, the last valid index, not the length.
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
    // Output that goes to a pipe or a file is buffered in blocks, so without the flush the
    // password could stay unseen while the program runs.
    std::fflush(stdout);
}
