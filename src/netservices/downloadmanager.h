#pragma once

#include <chrono>

#include <QtGlobal>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>

#include "foundation/path.h"

class QNetworkCookie;
class QNetworkReply;
class QNetworkRequest;
class QSslError;
class QUrl;

namespace Net
{
    struct ServiceKey
    {
        QString host;
        int port = 0;

        static ServiceKey fromURL(const QUrl &url);
    };

    bool operator==(const ServiceKey &left, const ServiceKey &right);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    size_t qHash(const ServiceKey &key, size_t seed = 0);
#else
    uint qHash(const ServiceKey &key, uint seed = 0);
#endif

    enum class DownloadStatus
    {
        Success = 0,
        RedirectedToMagnet = 1,
        Failed = 2
    };

    class DownloadRequest
    {
    public:
        DownloadRequest(const QString &url);

        QString url() const;
        DownloadRequest &setUrl(const QString &url);

        QString userAgent() const;
        DownloadRequest &setUserAgent(const QString &userAgent);

        qint64 limit() const;
        DownloadRequest &setLimit(qint64 limit);

        bool downloadToFile() const;
        DownloadRequest &setDownloadToFile(bool downloadToFile);

        Path destFileName() const;
        DownloadRequest &setDestFileName(const Path &destFileName);

        // The longest the transfer may take once it is sent; 0 means no
        // limit. A server that stalls then frees its queue for the jobs
        // behind it.
        std::chrono::milliseconds transferTimeout() const;
        DownloadRequest &setTransferTimeout(std::chrono::milliseconds timeout);

        // Refuses to follow a redirection to anything but https.
        bool isHttpsOnly() const;
        DownloadRequest &setHttpsOnly(bool httpsOnly);
        // Sent as an "Authorization: Basic" header, never in the URL; it
        // stays with its host and off plain connections across redirections.
        QString username() const;
        QString password() const;
        DownloadRequest &setCredentials(const QString &username, const QString &password);

    private:
        QString m_url;
        QString m_userAgent;
        qint64 m_limit = 0;
        bool m_downloadToFile = false;
        Path m_destFileName;
        std::chrono::milliseconds m_transferTimeout {0};
        bool m_httpsOnly = false;
        QString m_username;
        QString m_password;
    };

    struct DownloadResult
    {
        QString url;
        DownloadStatus status = DownloadStatus::Success;
        QString errorString;
        QByteArray data;
        Path filePath;
        QString magnet;
    };

    // One download job; it deletes itself once it has emitted finished.
    class DownloadHandler : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DownloadHandler)

    public:
        using QObject::QObject;

        virtual void cancel() = 0;

    signals:
        void finished(const Net::DownloadResult &result);
    };

    class DownloadManager final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DownloadManager)

    public:
        static void createInstance();
        static void destroyInstance();
        static DownloadManager *instance();

        DownloadHandler *download(const DownloadRequest &downloadRequest);

        void markServiceSequential(const ServiceKey &serviceKey);
        bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url);

        // Only http and https are ever fetched.
        static bool hasSupportedScheme(const QString &url);

        // Tests shorten every transfer time limit to at most this; 0 leaves
        // them as the requests set them.
        void setLongestTransferForTesting(std::chrono::milliseconds longest);
        std::chrono::milliseconds transferTimeLimit(const DownloadRequest &downloadRequest) const;

    private slots:
        void ignoreSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

    private:
        explicit DownloadManager(QObject *parent = nullptr);
        ~DownloadManager() override;

        void applyProxySettings();
        void handleReplyFinished(const QNetworkReply *reply);
        QNetworkReply *sendRequest(const DownloadRequest &downloadRequest);

        static DownloadManager *m_instance;

        QNetworkAccessManager m_networkManager;
        QSet<ServiceKey> m_sequentialServices;
        QSet<ServiceKey> m_busyServices;
        QHash<ServiceKey, QQueue<DownloadHandler *>> m_waitingJobs;
        std::chrono::milliseconds m_longestTransferForTesting {0};
    };
}

Q_DECLARE_METATYPE(Net::DownloadResult)
