#pragma once

#include <chrono>
#include <functional>

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include "foundation/preferences.h"

namespace Net
{
    struct DownloadResult;

    // Keeps a dynamic DNS name on this host's public address: checks the
    // address every 30 minutes and tells the service when it changed.
    class DNSUpdater final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(DNSUpdater)

    public:
        enum class State
        {
            Running = 0,
            AwaitingCredentials = 1,
            Halted = 2
        };

        using Clock = std::function<QDateTime ()>;

        explicit DNSUpdater(QObject *parent = nullptr);
        // Tests bring their own clock and check interval.
        DNSUpdater(Clock clock, std::chrono::milliseconds checkInterval, QObject *parent = nullptr);
        ~DNSUpdater() override;

        State state() const;

        // The address the check page shows; null when it shows none.
        static QHostAddress parseCheckPage(const QByteArray &page);

    public slots:
        void updateCredentials();
        void checkPublicIP();
        void ipRequestFinished(const Net::DownloadResult &result);
        void updateDNSService();
        void ipUpdateFinished(const Net::DownloadResult &result);

    private:
        // Empty when the service has no usable update host.
        QString updateUrl() const;
        void processUpdateReply(const QString &reply);
        void awaitCredentials();
        void updateFailed(const QString &reason);
        bool hasRefusedSetting() const;
        // A rejection by the service holds across restarts until one of
        // the settings it was given for changes.
        QString settingsFingerprint() const;
        void storeRejection();
        void restoreRejection();
        static void clearRejection();

        Clock m_clock;
        QHostAddress m_lastIP;
        QDateTime m_lastIPCheckTime;
        QTimer m_ipCheckTimer;
        State m_state = State::Running;
        DNS::Service m_service = DNS::Service::None;
        QString m_domain;
        QString m_username;
        QString m_password;
        bool m_domainRefused = false;
        bool m_usernameRefused = false;
        bool m_passwordRefused = false;
    };
}
