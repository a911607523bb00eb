/*
 * Keeps one proxy setting in step in memory, in the settings storage and in the process
 * environment. The constructor loads m_config and exports it. The setters return early when
 * nothing changes; otherwise they store the new value, call configureProxy() and only then emit
 * proxyConfigurationChanged(), so a listener finds all three up to date. SettingsStorage must
 * exist before createInstance(), because the constructor reads from it at once.
 */
#include "proxyconfigurationmanager.h"

#include <QtGlobal>
#include <QUrl>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"

namespace
{
    const QString KEY_ONLY_FOR_TORRENTS = u"Network/Proxy/OnlyForTorrents"_qs;
    const QString KEY_TYPE = u"Network/Proxy/Type"_qs;
    const QString KEY_IP = u"Network/Proxy/IP"_qs;
    const QString KEY_PORT = u"Network/Proxy/Port"_qs;
    const QString KEY_USERNAME = u"Network/Proxy/Username"_qs;
    const QString KEY_PASSWORD = u"Network/Proxy/Password"_qs;

    // A ':' or '@' in a credential must not move the host part of the URL.
    QString encodedCredential(const QString &text)
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    }
}

// Compares all five fields, as setProxyConfiguration() drops a configuration that counts as equal;
// a field left out here could not be changed on its own.
bool Net::operator==(const ProxyConfiguration &left, const ProxyConfiguration &right)
{
    return (left.type == right.type)
        && (left.ip == right.ip)
        && (left.port == right.port)
        && (left.username == right.username)
        && (left.password == right.password);
}

bool Net::operator!=(const ProxyConfiguration &left, const ProxyConfiguration &right)
{
    return !(left == right);
}

Net::ProxyConfigurationManager *Net::ProxyConfigurationManager::m_instance = nullptr;

Net::ProxyConfigurationManager::ProxyConfigurationManager()
{
    const SettingsStorage *settings = SettingsStorage::instance();
    const ProxyConfiguration defaults;
    m_config.type = settings->value<ProxyType>(KEY_TYPE, ProxyType::None);
    m_config.ip = settings->value<QString>(KEY_IP, defaults.ip);
    m_config.port = settings->value<quint16>(KEY_PORT, defaults.port);
    m_config.username = settings->value<QString>(KEY_USERNAME);
    m_config.password = settings->value<QString>(KEY_PASSWORD);
    // Comes last because it reads the fields of m_config filled above.
    configureProxy();
}

void Net::ProxyConfigurationManager::createInstance()
{
    if (!m_instance)
        m_instance = new ProxyConfigurationManager;
}

void Net::ProxyConfigurationManager::destroyInstance()
{
    delete m_instance;
    m_instance = nullptr;
}

Net::ProxyConfigurationManager *Net::ProxyConfigurationManager::instance()
{
    return m_instance;
}

Net::ProxyConfiguration Net::ProxyConfigurationManager::proxyConfiguration() const
{
    return m_config;
}

void Net::ProxyConfigurationManager::setProxyConfiguration(const ProxyConfiguration &config)
{
    if (config == m_config)
        return;

    m_config = config;
    SettingsStorage *settings = SettingsStorage::instance();
    settings->setValue<ProxyType>(KEY_TYPE, config.type);
    settings->setValue<QString>(KEY_IP, config.ip);
    settings->setValue<quint16>(KEY_PORT, config.port);
    settings->setValue<QString>(KEY_USERNAME, config.username);
    settings->setValue<QString>(KEY_PASSWORD, config.password);
    configureProxy();
    emit proxyConfigurationChanged();
}

bool Net::ProxyConfigurationManager::isProxyOnlyForTorrents() const
{
    // SOCKS4 forces the answer to true whatever flag is stored, so configureProxy() never exports
    // such a proxy.
    return SettingsStorage::instance()->value<bool>(KEY_ONLY_FOR_TORRENTS, false)
        || (m_config.type == ProxyType::SOCKS4);
}

void Net::ProxyConfigurationManager::setProxyOnlyForTorrents(const bool onlyForTorrents)
{
    SettingsStorage *settings = SettingsStorage::instance();
    // Compares the stored flag rather than isProxyOnlyForTorrents(): under SOCKS4 that is always
    // true, and switching the flag on would then not be saved.
    if (settings->value<bool>(KEY_ONLY_FOR_TORRENTS, false) == onlyForTorrents)
        return;

    settings->setValue<bool>(KEY_ONLY_FOR_TORRENTS, onlyForTorrents);
    // The flag decides whether downloads and child processes use the proxy
    // at all, so it takes effect at once, like any other proxy change.
    configureProxy();
    emit proxyConfigurationChanged();
}

bool Net::ProxyConfigurationManager::isAuthenticationRequired() const
{
    return (m_config.type == ProxyType::HTTP_PW) || (m_config.type == ProxyType::SOCKS5_PW);
}

void Net::ProxyConfigurationManager::configureProxy()
{
    // Both forms start empty and are exported even so. After a change from HTTP to SOCKS5, for
    // example, http_proxy and https_proxy are emptied instead of keeping the old proxy.
    QString httpForm;
    QString socksForm;

    if (!isProxyOnlyForTorrents())
    {
        const QString port = QString::number(m_config.port);
        switch (m_config.type)
        {
        case ProxyType::HTTP:
            httpForm = u"http://%1:%2"_qs.arg(m_config.ip, port);
            break;
        case ProxyType::SOCKS5:
            socksForm = u"%1:%2"_qs.arg(m_config.ip, port);
            break;
        case ProxyType::HTTP_PW:
            // All four values go into one arg() call, which replaces the markers in a single pass.
            // User "a:b" becomes "a%3Ab", and chained arg() calls could take its "%3" for a
            // marker.
            httpForm = u"http://%1:%2@%3:%4"_qs.arg(encodedCredential(m_config.username)
                , encodedCredential(m_config.password), m_config.ip, port);
            break;
        case ProxyType::SOCKS5_PW:
            socksForm = u"%1:%2@%3:%4"_qs.arg(encodedCredential(m_config.username)
                , encodedCredential(m_config.password), m_config.ip, port);
            break;
        // Reached for None; SOCKS4 is already kept out by the test above.
        default:
            break;
        }
    }

    qputenv("http_proxy", httpForm.toLocal8Bit());
    qputenv("https_proxy", httpForm.toLocal8Bit());
    qputenv("sock_proxy", socksForm.toLocal8Bit());
}
