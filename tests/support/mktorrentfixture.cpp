/*
 * Writes seeded content to disk, runs mktorrent on it and returns the resulting bytes. The content
 * file stays for the caller, while the torrent file goes with its temporary folder.
 */
#include "mktorrentfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "torrentfixtures.h"

QByteArray MktorrentFixture::make(const QString &contentPath, const qint64 size, const int seed)
{
    QDir().mkpath(QFileInfo(contentPath).absolutePath());
    QFile content {contentPath};
    if (!content.open(QIODevice::WriteOnly) || (content.write(TorrentFixtures::contentBytes(size, seed)) != size))
        return {};
    // Closing flushes buffered bytes, so mktorrent hashes the whole file.
    content.close();

    const QTemporaryDir outDir;
    const QString output = outDir.path() + QStringLiteral("/out.torrent");
    QProcess proc;
    // -d leaves out the creation date, and -l 15 sets pieces of 2^15 = 32768 bytes.
    proc.start(QStringLiteral("mktorrent")
        , {QStringLiteral("-d"), QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("15")
            , QStringLiteral("-o"), output, contentPath});
    if (!proc.waitForFinished(30000) || (proc.exitStatus() != QProcess::NormalExit) || (proc.exitCode() != 0))
        return {};

    QFile torrent {output};
    if (!torrent.open(QIODevice::ReadOnly))
        return {};
    return torrent.readAll();
}
