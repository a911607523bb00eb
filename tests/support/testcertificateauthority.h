#pragma once

#include <QString>

// A certificate authority of the test's own and a server certificate for
// 127.0.0.1 that it signed, made with the openssl tool in a folder.
class TestCertificateAuthority
{
public:
    // False when the openssl tool failed.
    bool make(const QString &folder);

    QString caPath() const { return m_folder + QStringLiteral("/ca.pem"); }
    QString serverCertificatePath() const { return m_folder + QStringLiteral("/server.pem"); }
    QString serverKeyPath() const { return m_folder + QStringLiteral("/server.key"); }

    // Adds the authority to this process's default TLS configuration, which
    // every socket made afterwards starts from.
    bool trustInThisProcess() const;

private:
    QString m_folder;
};
