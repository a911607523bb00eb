// Adding from URLs: the download of the torrent file and its hand-over to
// the common add path.

#include "sessionimpl.h"

#include "foundation/global.h"
#include "foundation/logger.h"
#include "netservices/downloadmanager.h"
#include "torrent/magneturi.h"
#include "torrent/torrentinfo.h"

using namespace BitTorrent;

namespace
{
    // As large as a torrent file may be at all.
    const qint64 MAX_TORRENT_DOWNLOAD_SIZE = TorrentInfo::MaxTorrentFileSize;
    // A link that stalls must not hold the other downloads of its server
    // (a feed's, for one) for longer than this.
    const std::chrono::milliseconds TORRENT_DOWNLOAD_TIME_LIMIT = std::chrono::seconds(120);

    // A URL for the log: any "user:password@" before the host is left out.
    // Works on the text as given, so that a URL the parser rejects loses its
    // credentials too.
    QString urlForLog(const QString &url)
    {
        const qsizetype schemeEnd = url.indexOf(u"://"_qs);
        if (schemeEnd < 0)
            return url;

        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype authorityEnd = url.size();
        for (const QChar delimiter : {u'/', u'?', u'#'})
        {
            const qsizetype pos = url.indexOf(delimiter, authorityStart);
            if ((pos >= 0) && (pos < authorityEnd))
                authorityEnd = pos;
        }
        const qsizetype at = url.lastIndexOf(u'@', (authorityEnd - 1));
        if (at < authorityStart)
            return url;
        return url.left(authorityStart) + url.mid(at + 1);
    }
}

bool SessionImpl::downloadTorrentFromUrl(const QString &url, const AddTorrentParams &params)
{
    Net::DownloadManager *downloadManager = Net::DownloadManager::instance();
    if (!downloadManager)
    {
        const QString reason = tr("The download service is not running");
        logMessage(tr("Failed to load torrent. Source: \"%1\". Reason: \"%2\"").arg(urlForLog(url), reason), Log::WARNING);
        return false;
    }

    logMessage(tr("Downloading torrent, please wait... Source: \"%1\"").arg(urlForLog(url)));
    Net::DownloadHandler *handler = downloadManager->download(Net::DownloadRequest(url)
        .setLimit(MAX_TORRENT_DOWNLOAD_SIZE).setTransferTimeout(TORRENT_DOWNLOAD_TIME_LIMIT));
    connect(handler, &Net::DownloadHandler::finished, this, &SessionImpl::handleDownloadFinished);
    m_urlDownloads[url] = params;
    return true;
}

void SessionImpl::handleDownloadFinished(const Net::DownloadResult &result)
{
    const AddTorrentParams params = m_urlDownloads.take(result.url);

    switch (result.status)
    {
    case Net::DownloadStatus::Success:
        {
            const nonstd::expected<TorrentInfo, QString> loaded = TorrentInfo::load(result.data);
            if (!loaded)
            {
                logMessage(tr("Failed to load torrent. Reason: \"%1\"").arg(loaded.error()), Log::WARNING);
                emit downloadFromUrlFailed(result.url, loaded.error());
                return;
            }

            addTorrent(loaded.value(), params);
            emit downloadFromUrlFinished(result.url);
        }
        break;

    case Net::DownloadStatus::RedirectedToMagnet:
        {
            const MagnetUri magnetUri {result.magnet};
            if (!magnetUri.isValid())
            {
                const QString reason = tr("The URL redirected to an invalid magnet link");
                logMessage(tr("Failed to load torrent. Source: \"%1\". Reason: \"%2\"")
                    .arg(urlForLog(result.url), reason), Log::WARNING);
                emit downloadFromUrlFailed(result.url, reason);
                return;
            }

            addTorrent(magnetUri, params);
            emit downloadFromUrlFinished(result.url);
        }
        break;

    case Net::DownloadStatus::Failed:
        // A URL that was added and then came to nothing must say so.
        logMessage(tr("Failed to load torrent. Source: \"%1\". Reason: \"%2\"")
            .arg(urlForLog(result.url), result.errorString), Log::WARNING);
        emit downloadFromUrlFailed(result.url, result.errorString);
        break;
    }
}
