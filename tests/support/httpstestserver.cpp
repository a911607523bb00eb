/*
 * Runs an openssl s_server child over a temporary folder, so that tests can fetch prepared
 * responses over TLS. start() makes the key and certificate, launches the server and learns its
 * port from the log, so url() is useful only afterwards. putFile() and putResponse() write into
 * the folder that is the server's working directory, which lets a test add files while it runs.
 * What the child prints gathers in m_output through log().
 */
#include "httpstestserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include "foundation/global.h"
#include "parentbound.h"

HttpsTestServer::HttpsTestServer()
{
    // Both output streams arrive as one, so log() needs a single read.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

HttpsTestServer::~HttpsTestServer()
{
    if (m_process.state() != QProcess::NotRunning)
    {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool HttpsTestServer::start(const bool trusted, const QString &altNames)
{
    if (!m_dir.isValid())
        return false;

    const QString certPath = m_dir.filePath(u"cert.pem"_qs);
    const QString keyPath = m_dir.filePath(u"key.pem"_qs);
    QProcess req;
    req.setStandardOutputFile(QProcess::nullDevice());
    req.setStandardErrorFile(QProcess::nullDevice());
    req.start(u"openssl"_qs, {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs
        , u"-keyout"_qs, keyPath, u"-out"_qs, certPath, u"-days"_qs, u"2"_qs, u"-subj"_qs, u"/CN=localhost"_qs
        , u"-addext"_qs, u"subjectAltName="_qs + altNames});
    // The key and certificate must be complete on disk before the server is told to load them.
    if (!req.waitForFinished(30000) || (req.exitStatus() != QProcess::NormalExit) || (req.exitCode() != 0))
        return false;

    if (trusted)
    {
        // The default configuration is process-wide and stays changed after this object is gone.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(certPath));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    m_process.setWorkingDirectory(m_dir.path());
    // Port 0 lets the kernel choose a free port, which the child then prints.
    ParentBound::start(m_process, u"openssl"_qs, {u"s_server"_qs, u"-HTTP"_qs, u"-accept"_qs, u"127.0.0.1:0"_qs
        , u"-cert"_qs, certPath, u"-key"_qs, keyPath});
    if (!m_process.waitForStarted())
        return false;

    static const QRegularExpression acceptLine {u"ACCEPT 127\\.0\\.0\\.1:(\\d+)"_qs};
    const bool listening = QTest::qWaitFor([this]()
    {
        // A child that exits early also ends the wait, hence the second match below.
        return acceptLine.match(log()).hasMatch() || (m_process.state() == QProcess::NotRunning);
    }, 10000);
    const QRegularExpressionMatch match = acceptLine.match(log());
    if (!listening || !match.hasMatch())
        return false;
    m_port = match.captured(1).toUShort();
    return (m_port != 0);
}

QString HttpsTestServer::url(const QString &path) const
{
    return u"https://127.0.0.1:%1/%2"_qs.arg(QString::number(m_port), path);
}

bool HttpsTestServer::putFile(const QString &name, const QByteArray &data)
{
    return putResponse(name, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
        + QByteArray::number(data.size()) + "\r\nConnection: close\r\n\r\n" + data);
}

bool HttpsTestServer::putResponse(const QString &name, const QByteArray &response)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file {path};
    return file.open(QIODevice::WriteOnly) && (file.write(response) == response.size());
}

QString HttpsTestServer::log()
{
    // readAll() drains the process, so earlier output survives only in m_output.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}
