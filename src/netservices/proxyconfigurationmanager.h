/*
 * Declares the proxy settings as a plain value type and the singleton that owns the current one.
 * Callers read a copy, change it and hand it back to setProxyConfiguration(), which saves and
 * announces it.
 */
#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>

namespace Net
{
    Q_NAMESPACE

    enum class ProxyType : int
    {
        None = 0,
        HTTP = 1,
        SOCKS5 = 2,
        HTTP_PW = 3,
        SOCKS5_PW = 4,
        // Used for torrents only: isProxyOnlyForTorrents() is true for it even when the flag is
        // off.
        SOCKS4 = 5
    };
    Q_ENUM_NS(ProxyType)

    struct ProxyConfiguration
    {
        ProxyType type = ProxyType::None;
        QString ip = QStringLiteral("0.0.0.0");
        quint16 port = 8080;
        QString username;
        QString password;
    };

    bool operator==(const ProxyConfiguration &left, const ProxyConfiguration &right);
    bool operator!=(const ProxyConfiguration &left, const ProxyConfiguration &right);

    // The one proxy of the program, kept in the settings and exported to the
    // environment of child processes.
    class ProxyConfigurationManager final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(ProxyConfigurationManager)

    public:
        static void createInstance();
        static void destroyInstance();
        static ProxyConfigurationManager *instance();

        // Returns a copy, so edits have no effect until they are passed to
        // setProxyConfiguration().
        ProxyConfiguration proxyConfiguration() const;
        void setProxyConfiguration(const ProxyConfiguration &config);
        bool isProxyOnlyForTorrents() const;
        void setProxyOnlyForTorrents(bool onlyForTorrents);
        bool isAuthenticationRequired() const;

    signals:
        // Emitted after a real change only, once settings and environment hold the new values.
        void proxyConfigurationChanged();

    private:
        ProxyConfigurationManager();
        ~ProxyConfigurationManager() override = default;

        void configureProxy();

        static ProxyConfigurationManager *m_instance;

        ProxyConfiguration m_config;
    };
}
