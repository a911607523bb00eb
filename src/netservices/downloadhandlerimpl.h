#pragma once

#include <QtGlobal>
#include <QNetworkReply>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>

#include "downloadmanager.h"

class DownloadHandlerImpl final : public Net::DownloadHandler
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadHandlerImpl)

public:
    DownloadHandlerImpl(Net::DownloadManager *manager, const Net::DownloadRequest &downloadRequest);

    void cancel() override;

    QString url() const;
    Net::DownloadRequest downloadRequest() const;
    void setRedirectionCount(qint16 count);

    void attachReply(QNetworkReply *reply);
    void setError(const QString &error);
    void finish();

private:
    void timerEvent(QTimerEvent *event) override;
    void enforceSizeLimit(qint64 bytesReceived, qint64 bytesTotal);
    void followRedirect(const QUrl &newUrl);
    void onReplyFinished();
    void saveToFile();
    // Ends the job for one of its limits, with a line in the log.
    void stopForLimit(const QString &reason);

    Net::DownloadManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    const Net::DownloadRequest m_downloadRequest;
    qint16 m_redirectionCount = 0;
    Net::DownloadResult m_result;
    // The job a redirection handed over to; a cancel goes on to it.
    QPointer<Net::DownloadHandler> m_redirectedHandler;
    QBasicTimer m_transferTimer;
    QElapsedTimer m_sinceSent;
    bool m_isFinished = false;
};
