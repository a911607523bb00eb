/*
 * Helpers for web server tests: one unpacks gzip bodies strictly, the other has the openssl tool
 * write a key and certificate into a folder and reads both back.
 */
#include "webservertestutils.h"

#include <zlib.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

QByteArray WebServerTest::gunzip(const QByteArray &data, bool *ok)
{
    if (ok)
        *ok = false;

    z_stream strm {};
    // 15 is the largest window size, and adding 16 makes zlib accept the gzip format only.
    if (inflateInit2(&strm, (15 + 16)) != Z_OK)
        return {};

    QByteArray output;
    char chunk[16384];
    strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    strm.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    // Each round drains up to 16384 bytes of output. Truncated input ends the loop too, because
    // inflate() reports an error once it can make no progress.
    while (result == Z_OK)
    {
        strm.next_out = reinterpret_cast<Bytef *>(chunk);
        strm.avail_out = sizeof(chunk);
        result = inflate(&strm, Z_NO_FLUSH);
        output.append(chunk, static_cast<int>(sizeof(chunk) - strm.avail_out));
    }
    inflateEnd(&strm);

    // Rejects a stream that did not reach its end as well as extra bytes after it; ok then stays
    // false.
    if ((result != Z_STREAM_END) || (strm.avail_in != 0))
        return {};
    if (ok)
        *ok = true;
    return output;
}

WebServerTest::CertificateFiles WebServerTest::makeSelfSignedCertificate(const QString &folder)
{
    const QString keyPath = folder + QStringLiteral("/key.pem");
    const QString certPath = folder + QStringLiteral("/cert.pem");

    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key without a passphrase, and the alternative names let clients connect by
    // localhost or by 127.0.0.1.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509")
        , QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes")
        , QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath
        , QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")
        , QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(30000) || (openssl.exitStatus() != QProcess::NormalExit) || (openssl.exitCode() != 0))
        return {};

    QFile certFile {certPath};
    QFile keyFile {keyPath};
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return {};
    return {certFile.readAll(), keyFile.readAll()};
}
