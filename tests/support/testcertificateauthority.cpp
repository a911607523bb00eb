/*
 * Makes a throwaway certificate chain for TLS tests by running the openssl tool three times in one
 * folder. make has to succeed before the path getters name usable files, and trustInThisProcess
 * then loads the resulting ca.pem into Qt's default configuration.
 */
#include "testcertificateauthority.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

namespace
{
    bool runOpenssl(const QString &folder, const QStringList &args)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), args);
        // With its input closed, openssl reads end-of-file at any prompt instead of waiting for an
        // answer.
        openssl.closeWriteChannel();
        // Also false when the tool could not be started or runs longer than 30 seconds.
        return openssl.waitForFinished(30000) && (openssl.exitStatus() == QProcess::NormalExit)
            && (openssl.exitCode() == 0);
    }
}

bool TestCertificateAuthority::make(const QString &folder)
{
    m_folder = folder;

    QFile extensions {folder + QStringLiteral("/server.ext")};
    if (!extensions.open(QIODevice::WriteOnly)
        || (extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") < 0))
    {
        return false;
    }
    // openssl reads this file in the last step, so its buffered text must be on disk by then.
    extensions.close();

    // The order matters, and && stops at the first failure. The first run makes ca.key and ca.pem,
    // the second server.key and the request server.csr, and the third signs that request with the
    // authority's key. -nodes leaves the keys without a passphrase, so none is asked for. Both
    // certificates last 2 days.
    return runOpenssl(folder, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048")
            , QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")
            , QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Fernwhistle Test CA")
            , QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE")
            , QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && runOpenssl(folder, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes")
            , QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr")
            , QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
        && runOpenssl(folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr")
            , QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key")
            , QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2")
            , QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")});
}

bool TestCertificateAuthority::trustInThisProcess() const
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caPath());
    // A missing file and one without a readable certificate both end here.
    if (certificates.isEmpty())
        return false;

    // Works on a copy of the current default, so authorities already configured stay in it.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}
