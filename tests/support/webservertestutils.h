#pragma once

#include <QByteArray>
#include <QString>

namespace WebServerTest
{
    QByteArray gunzip(const QByteArray &data, bool *ok = nullptr);

    struct CertificateFiles
    {
        QByteArray certificate;
        QByteArray key;
    };

    // A self-signed certificate for localhost made with the openssl tool; empty when that fails.
    CertificateFiles makeSelfSignedCertificate(const QString &folder);
}
