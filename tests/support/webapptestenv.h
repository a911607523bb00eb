#pragma once

// Shared by the web application and web UI tests: a temporary profile with
// the process-wide foundation services, and a blocking HTTP client over
// Qt's network access manager that keeps spinning the caller's event loop
// (the web UI under test lives in the same thread).

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include "portreservation.h"

namespace WebAppTest
{
    inline const QString USERNAME = QStringLiteral("keeper");
    inline const QString PASSWORD = QStringLiteral("s3cret-pass");

    // Creates the logger, profile, settings store and preferences in a
    // temporary folder, with a known login and the web UI on 127.0.0.1.
    class Foundation
    {
    public:
        Foundation();
        ~Foundation();

        QString root() const;
        quint16 port() const;

    private:
        QTemporaryDir m_dir;
        PortReservation m_portReservation;
        quint16 m_port = 0;
    };

    // A port reserved until the test process ends.
    quint16 freePort();

    // Messages logged since the given id, joined by line feeds.
    QString logTextAfter(int lastId);
    int lastLogId();

    struct Reply
    {
        int status = 0;
        QByteArray body;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QString errorString;

        QByteArray header(const QByteArray &name) const;
    };

    class Client
    {
    public:
        explicit Client(const QString &baseUrl);

        Reply get(const QString &pathAndQuery, const QList<QPair<QByteArray, QByteArray>> &headers = {});
        Reply post(const QString &path, const QByteArray &form = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {});
        Reply send(const QByteArray &verb, const QString &pathAndQuery, const QByteArray &body
            , const QList<QPair<QByteArray, QByteArray>> &headers);

        Reply login(const QString &username = USERNAME, const QString &password = PASSWORD
            , const QList<QPair<QByteArray, QByteArray>> &headers = {});
        void forgetCookies();
        void trustCertificate(const QSslCertificate &certificate);

    private:
        QString m_baseUrl;
        std::unique_ptr<QNetworkAccessManager> m_nam;
        QList<QSslCertificate> m_caCertificates;
    };

    QByteArray formEncode(const QList<QPair<QString, QString>> &fields);
}
