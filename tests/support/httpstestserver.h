#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// "openssl s_server -HTTP" on 127.0.0.1 serving the files of a temporary
// folder over TLS (each file stored as a whole response), with a certificate made for it; its certificate becomes
// a trusted CA of this process's default TLS configuration.
class HttpsTestServer
{
public:
    HttpsTestServer();
    ~HttpsTestServer();

    // trusted: the certificate joins this process's trusted CAs (else it
    // stays a self-made one nobody vouches for); altNames: its
    // subjectAltName.
    bool start(bool trusted = true, const QString &altNames = QStringLiteral("DNS:localhost,IP:127.0.0.1"));

    quint16 port() const { return m_port; }
    QString url(const QString &path) const;
    bool putFile(const QString &name, const QByteArray &data);
    // A file that holds the whole response, status line and headers too.
    // Every path a test asks for needs one: the server leaves a request
    // for a missing file unanswered, and serves one client at a time.
    bool putResponse(const QString &name, const QByteArray &response);
    // Every line the server logged so far ("FILE:x.txt" per served file).
    QString log();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};
