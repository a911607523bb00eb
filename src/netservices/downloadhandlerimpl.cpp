/*
 * Carries one download from the reply it is handed to a single finished signal. The manager either
 * attaches a reply at once or lets the job wait without one; from then on the body gathers in
 * m_result as it arrives. The reply's end, the time limit, the size limit and a cancel can each
 * close the job, and the first to reach finish() decides what is reported. Because finish() emits
 * m_result as it stands, the error or file path has to be set before it. A redirection starts a
 * second job through the manager, whose result is copied back into this one.
 */
#include "downloadhandlerimpl.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QTimerEvent>
#include <QUrl>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/io.h"
#include "foundation/logger.h"
#include "foundation/misc.h"

namespace
{
    // Each hop passes its count plus one to the next job, starting from 0, so 20 redirections are
    // followed and the 21st fails.
    const int MAX_REDIRECTIONS = 20;
    const qint64 READ_AHEAD = 256 * 1024;

    // Gives the free functions here the same translation context as the class's own tr(), which
    // member functions pick up instead.
    QString tr(const char *text)
    {
        return QCoreApplication::translate("DownloadHandlerImpl", text);
    }

    // Also called with fixed codes by cancel() and timerEvent(), so those endings read like the
    // client's own errors. Codes without a case fall to the general text.
    QString networkErrorText(const QNetworkReply::NetworkError error)
    {
        switch (error)
        {
        case QNetworkReply::ConnectionRefusedError:
            return tr("The remote server refused the connection");
        case QNetworkReply::RemoteHostClosedError:
            return tr("The remote server closed the connection prematurely, before the entire reply was received and processed");
        case QNetworkReply::HostNotFoundError:
            return tr("The remote host name was not found (invalid hostname)");
        case QNetworkReply::TimeoutError:
            return tr("The connection to the remote server timed out");
        case QNetworkReply::OperationCanceledError:
            return tr("The operation was canceled");
        case QNetworkReply::SslHandshakeFailedError:
            return tr("SSL/TLS handshake failed");
        case QNetworkReply::UnknownNetworkError:
            return tr("An unknown network-related error was detected");
        case QNetworkReply::ProxyConnectionRefusedError:
            return tr("The connection to the proxy server was refused");
        case QNetworkReply::ProxyConnectionClosedError:
            return tr("The proxy server closed the connection prematurely");
        case QNetworkReply::ProxyNotFoundError:
            return tr("The proxy host name was not found");
        case QNetworkReply::ProxyTimeoutError:
            return tr("The connection to the proxy timed out or the proxy did not reply in time to the request sent");
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return tr("The proxy requires authentication in order to honor the request but did not accept any credentials offered");
        case QNetworkReply::UnknownProxyError:
            return tr("An unknown proxy-related error was detected");
        case QNetworkReply::ContentAccessDenied:
            return tr("The access to the remote content was denied (401)");
        case QNetworkReply::ContentOperationNotPermittedError:
            return tr("The operation requested on the remote content is not permitted");
        case QNetworkReply::ContentNotFoundError:
            return tr("The remote content was not found at the server (404)");
        case QNetworkReply::AuthenticationRequiredError:
            return tr("The remote server requires authentication to serve the content but the credentials provided were not accepted");
        case QNetworkReply::UnknownContentError:
            return tr("An unknown error related to the remote content was detected");
        case QNetworkReply::ProtocolUnknownError:
            return tr("The Network Access API cannot honor the request because the protocol is not known");
        case QNetworkReply::ProtocolInvalidOperationError:
            return tr("The requested operation is invalid for this protocol");
        case QNetworkReply::ProtocolFailure:
            return tr("A breakdown in protocol was detected");
        default:
            return tr("Unknown error");
        }
    }
}

// The result starts as a success for the requested URL; later steps change the status only on
// failure or for a magnet link. m_reply stays null until attachReply(), which is how cancel()
// recognises a waiting job.
DownloadHandlerImpl::DownloadHandlerImpl(Net::DownloadManager *manager, const Net::DownloadRequest &downloadRequest)
    : Net::DownloadHandler(manager)
    , m_manager {manager}
    , m_downloadRequest {downloadRequest}
{
    m_result.url = downloadRequest.url();
    m_result.status = Net::DownloadStatus::Success;
}

void DownloadHandlerImpl::cancel()
{
    if (m_isFinished)
        return;

    // A running reply answers abort() with its own finished signal, and onReplyFinished() then
    // reports the cancellation. A reply that has ended while the job is still open means a
    // redirection took over, so the cancel goes to that job.
    if (m_reply)
    {
        if (m_reply->isRunning())
            m_reply->abort();
        else if (m_redirectedHandler)
            m_redirectedHandler->cancel();
        return;
    }

    // With no reply there is nothing to abort, so the job reports its own end; the manager takes
    // it out of the queue on that signal.
    setError(networkErrorText(QNetworkReply::OperationCanceledError));
    finish();
}

QString DownloadHandlerImpl::url() const
{
    return m_downloadRequest.url();
}

Net::DownloadRequest DownloadHandlerImpl::downloadRequest() const
{
    return m_downloadRequest;
}

void DownloadHandlerImpl::setRedirectionCount(const qint16 count)
{
    m_redirectionCount = count;
}

// Must be called once at most and with a non-null reply. The handler becomes the reply's parent,
// so the reply is deleted along with it.
void DownloadHandlerImpl::attachReply(QNetworkReply *reply)
{
    Q_ASSERT(reply);
    Q_ASSERT(!m_reply);

    m_reply = reply;
    m_reply->setParent(this);
    // The body is taken as it arrives and the client's network thread reads
    // no further ahead than this: a body past its limit is stopped before
    // much more of it is in memory.
    m_reply->setReadBufferSize(READ_AHEAD);
    // This has to keep emptying the reply: with a bounded read buffer, a body left unread would
    // stop arriving.
    connect(m_reply, &QIODevice::readyRead, this, [this] { m_result.data.append(m_reply->readAll()); });
    if (m_downloadRequest.limit() > 0)
        connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadHandlerImpl::enforceSizeLimit);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadHandlerImpl::onReplyFinished);

    // The clock starts here and not in the constructor, so time spent waiting in a service's queue
    // does not count against the limit.
    m_sinceSent.start();
    // The timer takes an int, so a longer limit is cut to the largest int, about 24.8 days in
    // milliseconds. Zero or less starts no timer.
    const auto timeout = m_manager->transferTimeLimit(m_downloadRequest);
    if (timeout.count() > 0)
        m_transferTimer.start(static_cast<int>(std::min<qint64>(timeout.count(), std::numeric_limits<int>::max())), this);
}

void DownloadHandlerImpl::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_transferTimer.timerId())
    {
        Net::DownloadHandler::timerEvent(event);
        return;
    }

    // A QBasicTimer repeats until stopped, and one expiry is enough.
    m_transferTimer.stop();
    if (m_isFinished || !m_reply || !m_reply->isRunning())
        return;

    // Dividing by a floating-point number keeps fractions: 1500 ms is shown as 1.5 s.
    const double seconds = m_manager->transferTimeLimit(m_downloadRequest).count() / 1000.0;
    setError(networkErrorText(QNetworkReply::TimeoutError));
    stopForLimit(tr("it took longer than its time limit of %1 s").arg(QString::number(seconds)));
}

// The caller must have called setError() first and a reply must be attached. User info is removed
// from the logged URL to keep credentials out of the log.
void DownloadHandlerImpl::stopForLimit(const QString &reason)
{
    logMessage(tr("Stopped the download of \"%1\": %2").arg(QUrl(url()).toString(QUrl::RemoveUserInfo), reason)
        , Log::WARNING);
    m_result.data.clear();
    // Reported as this job's end; the abort that frees the connection, and
    // with it the service's queue, reports nothing more.
    finish();
    // Aborting before finish() would run onReplyFinished() on an open job and replace the limit's
    // message with the one for a cancel. The reply still exists here because the manager deletes a
    // finished handler through deleteLater.
    m_reply->abort();
}

void DownloadHandlerImpl::setError(const QString &error)
{
    m_result.errorString = error;
    m_result.status = Net::DownloadStatus::Failed;
}

void DownloadHandlerImpl::finish()
{
    // A job reports once, whatever else its reply still signals.
    if (m_isFinished)
        return;

    // Set before the signal, so a slot that calls cancel() in response returns at once.
    m_isFinished = true;
    emit finished(m_result);
}

void DownloadHandlerImpl::onReplyFinished()
{
    m_transferTimer.stop();
    if (m_isFinished)
        return;

    // HTTP failures such as 404 arrive here as errors too; the body of the error page is dropped.
    if (m_reply->error() != QNetworkReply::NoError)
    {
        m_result.data.clear();
        setError(networkErrorText(m_reply->error()));
        finish();
        return;
    }

    // The client leaves redirections to this class because the request asks for the manual policy.
    const QVariant redirection = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirection.isValid())
    {
        m_result.data.clear();
        followRedirect(redirection.toUrl());
        return;
    }

    // Picks up whatever is left in the reply since the last readyRead. The data stays in the
    // result even when it is also saved to a file.
    m_result.data.append(m_reply->readAll());
    if (m_downloadRequest.downloadToFile())
        saveToFile();
    finish();
}

void DownloadHandlerImpl::saveToFile()
{
    const Path destination = m_downloadRequest.destFileName();
    if (destination.isEmpty())
    {
        QTemporaryFile file {(Utils::FileSystem::privateTempFolder() / Path(u"download-XXXXXX"_qs)).data()};
        // A short write counts as a failure, and flush() brings out errors that buffering would
        // hide until the file is closed.
        if (file.open() && (file.write(m_result.data) == m_result.data.size()) && file.flush())
        {
            // Done only after a complete write: a failed temporary file is removed when it goes
            // out of scope, a good one stays for the receiver.
            file.setAutoRemove(false);
            m_result.filePath = Path(file.fileName());
        }
        else
        {
            setError(tr("I/O Error: %1").arg(file.errorString()));
        }
        return;
    }

    const nonstd::expected<void, QString> written = Utils::FileSystem::writeWholeFile(destination, m_result.data);
    if (written)
        m_result.filePath = destination;
    else
        setError(tr("I/O Error: %1").arg(written.error()));
}

void DownloadHandlerImpl::followRedirect(const QUrl &newUrl)
{
    if (m_redirectionCount >= MAX_REDIRECTIONS)
    {
        setError(tr("Exceeded max redirections (%1)").arg(MAX_REDIRECTIONS));
        finish();
        return;
    }

    // A relative target is resolved against the URL that answered: from /a/b, the target c becomes
    // /a/c.
    const QUrl answeringUrl = m_reply->url();
    QUrl target = answeringUrl.resolved(newUrl);
    const QString targetText = target.toString();
    // Tested before the scheme check, which would refuse it. The link goes to the receiver in the
    // result, since the client cannot fetch it.
    if (targetText.startsWith(u"magnet:"_qs, Qt::CaseInsensitive))
    {
        m_result.status = Net::DownloadStatus::RedirectedToMagnet;
        m_result.magnet = targetText;
        m_result.errorString = tr("Redirected to magnet URI");
        finish();
        return;
    }

    if (!Net::DownloadManager::hasSupportedScheme(target.scheme() + u':'))
    {
        setError(tr("Redirection to an unsupported URL scheme: %1").arg(target.scheme()));
        finish();
        return;
    }

    if (m_downloadRequest.isHttpsOnly() && (target.scheme().compare(u"https"_qs, Qt::CaseInsensitive) != 0))
    {
        setError(tr("Redirection away from HTTPS refused: %1").arg(target.toString(QUrl::RemoveUserInfo)));
        finish();
        return;
    }

    // The copy keeps the size limit, file settings, user agent and HTTPS rule, so the next job
    // applies them itself, including the saving.
    Net::DownloadRequest redirected = m_downloadRequest;
    // The time limit is the whole job's, redirections included.
    if (const auto limit = m_downloadRequest.transferTimeout(); limit.count() > 0)
    {
        const std::chrono::milliseconds spent {m_sinceSent.elapsed()};
        // With a limit of 30000 ms and 12000 ms spent, 18000 ms remain. A used-up limit becomes 1
        // ms, because 0 would mean no limit at all.
        redirected.setTransferTimeout(std::max(limit - spent, std::chrono::milliseconds(1)));
    }
    // Credentials stay with their host and off plain connections.
    if ((target.host().compare(answeringUrl.host(), Qt::CaseInsensitive) != 0)
        || (target.scheme().compare(u"http"_qs, Qt::CaseInsensitive) == 0))
    {
        // Credentials can sit in the URL as well as in the request's own fields, so both are
        // emptied.
        target.setUserInfo({});
        redirected.setCredentials({}, {});
    }

    redirected.setUrl(target.toString());
    Net::DownloadHandler *handler = m_manager->download(redirected);
    // The new job reports through the event loop, so setting its count and connecting to it after
    // download() misses nothing.
    if (auto *impl = qobject_cast<DownloadHandlerImpl *>(handler))
        impl->setRedirectionCount(m_redirectionCount + 1);
    m_redirectedHandler = handler;
    connect(handler, &Net::DownloadHandler::finished, this, [this](const Net::DownloadResult &result)
    {
        // Takes over the second job's outcome whole, errors and file path included, then restores
        // the URL the caller asked for.
        m_result = result;
        m_result.url = m_downloadRequest.url();
        finish();
    });
}

void DownloadHandlerImpl::enforceSizeLimit(const qint64 bytesReceived, const qint64 bytesTotal)
{
    // An announced size within the limit does not end the check: a
    // compressed body is counted as it is unpacked.
    const qint64 limit = m_downloadRequest.limit();
    // The total is -1 when the server announces none, which never exceeds a positive limit. With a
    // limit of 1000, an announced 5000 stops the job at the first progress signal; without an
    // announcement it stops once more than 1000 bytes have come in.
    if ((bytesTotal > limit) || (bytesReceived > limit))
    {
        // Another progress signal during the shutdown would otherwise enter here again and log a
        // second time.
        disconnect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadHandlerImpl::enforceSizeLimit);
        setError(tr("The file size (%1) exceeds the download limit (%2)")
            .arg(Utils::Misc::formatSize((bytesTotal > limit) ? bytesTotal : -1), Utils::Misc::formatSize(limit)));
        stopForLimit(m_result.errorString);
    }
}
