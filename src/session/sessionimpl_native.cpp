// Engine session creation and the configuration passes that keep it in step
// with the settings.

#include "sessionimpl.h"

#include <libtorrent/address.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/peer_class_type_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/network.h"
#include "netservices/proxyconfigurationmanager.h"
#include "torrent/nativesessionextension.h"
#include "customdiskiothread.h"

using namespace BitTorrent;

namespace
{
    // generate_fingerprint() joins this two-letter code with the four version numbers, one
    // character each, which gives "-fW4550-" here.
    const char PEER_ID[] = "fW";
    const int VERSION_MAJOR = 4;
    const int VERSION_MINOR = 5;
    const int VERSION_BUGFIX = 5;
    const int VERSION_BUILD = 0;
    // The version is written out by hand, so it has to be changed together with the VERSION_
    // constants above.
    const char USER_AGENT[] = "Fernwhistle/4.5.5";

    const int ALERT_MASK = 0x20015F;
    // This bit is not part of ALERT_MASK, so these warnings arrive only when buildSettingsPack()
    // adds it: 0x20015F | 0x200 = 0x20035F.
    const int PERFORMANCE_WARNING_MASK = 0x200;

    // One string of host:port entries, built from adjacent literals. Each entry but the last needs
    // its trailing comma, or two hosts would run together.
    const std::string DHT_BOOTSTRAP_NODES =
        "dht.libtorrent.org:25401,"
        "dht.transmissionbt.com:6881,"
        "router.bittorrent.com:6881,"
        "router.utorrent.com:6881,"
        "dht.aelitis.com:6881";

    QString toggleText(const bool on)
    {
        return on ? SessionImpl::tr("ON") : SessionImpl::tr("OFF");
    }

    // The numbers must keep the same meaning as in the encryption switch of buildSettingsPack(),
    // or the log would report a mode that is not in use.
    QString encryptionText(const int mode)
    {
        switch (mode)
        {
        case 0:
            return SessionImpl::tr("ON");
        case 1:
            return SessionImpl::tr("FORCED");
        default:
            return SessionImpl::tr("OFF");
        }
    }

    // The _pw variants tell the engine to log in with a user name and password. A type not listed
    // becomes none, which makes buildSettingsPack() leave out the proxy details.
    int proxyTypeToNative(const Net::ProxyType type)
    {
        switch (type)
        {
        case Net::ProxyType::HTTP:
            return lt::settings_pack::http;
        case Net::ProxyType::SOCKS5:
            return lt::settings_pack::socks5;
        case Net::ProxyType::HTTP_PW:
            return lt::settings_pack::http_pw;
        case Net::ProxyType::SOCKS5_PW:
            return lt::settings_pack::socks5_pw;
        case Net::ProxyType::SOCKS4:
            return lt::settings_pack::socks4;
        default:
            return lt::settings_pack::none;
        }
    }

    // These are compared as exact text with the configured address. Both stand for every local
    // address of their family.
    const QString ANY_IPV4 = u"0.0.0.0"_qs;
    const QString ANY_IPV6 = u"::"_qs;
}

// Creates the engine session once. The values set here on top of buildSettingsPack() are not sent
// again by configure(), and since apply_settings() changes only the keys it is given, they keep
// their state through later passes.
void SessionImpl::initializeNativeSession()
{
    // This also fills in the listen interfaces and sets m_listenInterfacesApplied, so the first
    // configure() leaves the sockets alone unless a listen change was requested.
    lt::settings_pack pack = buildSettingsPack();

    const std::string peerId = lt::generate_fingerprint(PEER_ID, VERSION_MAJOR, VERSION_MINOR, VERSION_BUGFIX, VERSION_BUILD);
    pack.set_str(lt::settings_pack::peer_fingerprint, peerId);

    // If the configured port can't be opened, the engine must not quietly take one chosen by the
    // system.
    pack.set_bool(lt::settings_pack::listen_system_port_fallback, false);
    pack.set_str(lt::settings_pack::user_agent, USER_AGENT);
    // DHT is used alongside trackers, not just when they fail.
    pack.set_bool(lt::settings_pack::use_dht_as_fallback, false);
    // Both intervals are in seconds: 20 minutes between automatic scrapes, and at least 15 minutes
    // between any two of them.
    pack.set_int(lt::settings_pack::auto_scrape_interval, 1200);
    pack.set_int(lt::settings_pack::auto_scrape_min_interval, 900);
    // port mapping is switched on later by the port forwarder
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    // Staying out of buildSettingsPack() matters for both mapping switches: if they were there,
    // each configure() would turn off what the port forwarder had turned on.
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    // On Windows this lets the engine extend files without filling them with zeros first, if the
    // process has the needed privilege.
    pack.set_bool(lt::settings_pack::enable_set_file_valid_data, true);

    lt::session_params sessionParams {std::move(pack), {}};
    // The disk backend is fixed when the session is constructed. A later change of diskIOType()
    // therefore has no effect on a running session.
    switch (diskIOType())
    {
    case DiskIOType::MMap:
        sessionParams.disk_io_constructor = makeCustomMMapDiskIO;
        break;
    case DiskIOType::Posix:
        sessionParams.disk_io_constructor = makeCustomPosixDiskIO;
        break;
    default:
        sessionParams.disk_io_constructor = makeCustomDiskIO;
        break;
    }

    // stays paused until start-up has restored the torrents
    m_engineSession = new lt::session(std::move(sessionParams), lt::session::paused);

    logMessage(tr("Peer ID: \"%1\"").arg(QString::fromStdString(peerId)), Log::INFO);
    logMessage(tr("HTTP User-Agent: \"%1\"").arg(QString::fromLatin1(USER_AGENT)), Log::INFO);
    logMessage(tr("Distributed Hash Table (DHT) support: %1").arg(toggleText(isDHTEnabled())), Log::INFO);
    logMessage(tr("Local Peer Discovery support: %1").arg(toggleText(isLSDEnabled())), Log::INFO);
    logMessage(tr("Peer Exchange (PeX) support: %1").arg(toggleText(isPeXEnabled())), Log::INFO);
    logMessage(tr("Anonymous mode: %1").arg(toggleText(isAnonymousModeEnabled())), Log::INFO);
    logMessage(tr("Encryption support: %1").arg(encryptionText(encryption())), Log::INFO);

    // Called on an engine thread: only hand the work to the main thread.
    m_engineSession->set_alert_notify([this]()
    {
        // The engine notifies when its alert queue stops being empty and stays silent until the
        // alerts are popped. Each notification must therefore lead to a readAlerts() call.
        QMetaObject::invokeMethod(this, &SessionImpl::readAlerts, Qt::QueuedConnection);
    });

    // Plugins are added before start-up restores the torrents, because a torrent gets those
    // present when it is added.
    m_engineSession->add_extension(&lt::create_smart_ban_plugin);
    m_engineSession->add_extension(&lt::create_ut_metadata_plugin);
    // Peer exchange is decided only here. configure() does not touch plugins, so switching it
    // later needs a new session.
    if (isPeXEnabled())
        m_engineSession->add_extension(&lt::create_ut_pex_plugin);
    m_engineSession->add_extension(std::make_shared<NativeSessionExtension>());
}

// Translates the current settings into a full pack, used both for creating the session and for
// each configure() pass. A key left out keeps its present value in a running engine, so a setting
// that can be switched off has to be written in both states.
lt::settings_pack SessionImpl::buildSettingsPack()
{
    lt::settings_pack settingsPack;

    int alertMask = ALERT_MASK;
    if (isPerformanceWarningEnabled())
        alertMask |= PERFORMANCE_WARNING_MASK;
    settingsPack.set_int(lt::settings_pack::alert_mask, alertMask);

    settingsPack.set_int(lt::settings_pack::connection_speed, connectionSpeed());
    settingsPack.set_int(lt::settings_pack::listen_queue_size, socketBacklogSize());

    // Adds nothing when the listen settings are already applied. An ordinary settings change then
    // doesn't reopen the sockets and drop incoming connections.
    applyListenInterfaces(settingsPack);

    settingsPack.set_int(lt::settings_pack::download_rate_limit, downloadSpeedLimit());
    settingsPack.set_int(lt::settings_pack::upload_rate_limit, uploadSpeedLimit());

    // When a handshake is encrypted, the payload that follows must use RC4 too and can't drop back
    // to plain text.
    settingsPack.set_int(lt::settings_pack::allowed_enc_level, lt::settings_pack::pe_rc4);
    settingsPack.set_bool(lt::settings_pack::prefer_rc4, true);
    // Mode 0 accepts both encrypted and plain peers, mode 1 refuses plain ones, and any other
    // value turns encryption off. Incoming and outgoing connections get the same policy.
    switch (encryption())
    {
    case 0:
        settingsPack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_enabled);
        settingsPack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_enabled);
        break;
    case 1:
        settingsPack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_forced);
        settingsPack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_forced);
        break;
    default:
        settingsPack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_disabled);
        settingsPack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_disabled);
        break;
    }

    settingsPack.set_int(lt::settings_pack::active_checking, maxActiveCheckingTorrents());

    const auto *proxyManager = Net::ProxyConfigurationManager::instance();
    // The proxy manager may not exist, in which case a default configuration is used and no
    // credentials are sent.
    const Net::ProxyConfiguration proxyConfig = proxyManager ? proxyManager->proxyConfiguration() : Net::ProxyConfiguration();
    const int proxyType = proxyTypeToNative(proxyConfig.type);
    settingsPack.set_int(lt::settings_pack::proxy_type, proxyType);
    // Without a proxy the remaining keys are left out. Older values may stay in the engine, but
    // with type none it doesn't use them.
    if (proxyType != lt::settings_pack::none)
    {
        settingsPack.set_str(lt::settings_pack::proxy_hostname, proxyConfig.ip.toStdString());
        settingsPack.set_int(lt::settings_pack::proxy_port, proxyConfig.port);
        // Credentials are passed only when the manager says they are needed, even if the
        // configuration holds some.
        if (proxyManager && proxyManager->isAuthenticationRequired())
        {
            settingsPack.set_str(lt::settings_pack::proxy_username, proxyConfig.username.toStdString());
            settingsPack.set_str(lt::settings_pack::proxy_password, proxyConfig.password.toStdString());
        }
        settingsPack.set_bool(lt::settings_pack::proxy_peer_connections, isProxyPeerConnectionsEnabled());
        settingsPack.set_bool(lt::settings_pack::proxy_hostnames, isProxyHostnameLookupEnabled());
    }

    settingsPack.set_bool(lt::settings_pack::announce_to_all_trackers, announceToAllTrackers());
    settingsPack.set_bool(lt::settings_pack::announce_to_all_tiers, announceToAllTiers());

    settingsPack.set_int(lt::settings_pack::peer_turnover, peerTurnover());
    settingsPack.set_int(lt::settings_pack::peer_turnover_cutoff, peerTurnoverCutoff());
    settingsPack.set_int(lt::settings_pack::peer_turnover_interval, peerTurnoverInterval());

    settingsPack.set_int(lt::settings_pack::max_out_request_queue, requestQueueSize());

    settingsPack.set_int(lt::settings_pack::aio_threads, asyncIOThreadsCount());
    settingsPack.set_int(lt::settings_pack::hashing_threads, hashingThreadsCount());
    settingsPack.set_int(lt::settings_pack::file_pool_size, filePoolSize());

    // MiB to 16 KiB blocks
    settingsPack.set_int(lt::settings_pack::checking_mem_usage, (checkingMemUsageSize() * 64));
    settingsPack.set_int(lt::settings_pack::max_queued_disk_bytes, static_cast<int>(diskQueueSize()));

    settingsPack.set_int(lt::settings_pack::disk_io_read_mode, (diskIOReadMode() == DiskIOReadMode::DisableOSCache)
        ? lt::settings_pack::disable_os_cache : lt::settings_pack::enable_os_cache);
    switch (diskIOWriteMode())
    {
    case DiskIOWriteMode::DisableOSCache:
        settingsPack.set_int(lt::settings_pack::disk_io_write_mode, lt::settings_pack::disable_os_cache);
        break;
    case DiskIOWriteMode::WriteThrough:
        settingsPack.set_int(lt::settings_pack::disk_io_write_mode, lt::settings_pack::write_through);
        break;
    default:
        settingsPack.set_int(lt::settings_pack::disk_io_write_mode, lt::settings_pack::enable_os_cache);
        break;
    }

    settingsPack.set_bool(lt::settings_pack::piece_extent_affinity, isPieceExtentAffinityEnabled());
    settingsPack.set_int(lt::settings_pack::suggest_mode, isSuggestModeEnabled()
        ? lt::settings_pack::suggest_read_cache : lt::settings_pack::no_piece_suggestions);

    // The settings are in KiB and the engine counts bytes: 500 becomes 512000. The factor below is
    // a percentage and is passed unchanged.
    settingsPack.set_int(lt::settings_pack::send_buffer_watermark, (sendBufferWatermark() * 1024));
    settingsPack.set_int(lt::settings_pack::send_buffer_low_watermark, (sendBufferLowWatermark() * 1024));
    settingsPack.set_int(lt::settings_pack::send_buffer_watermark_factor, sendBufferWatermarkFactor());

    settingsPack.set_bool(lt::settings_pack::anonymous_mode, isAnonymousModeEnabled());

    if (isQueueingSystemEnabled())
    {
        settingsPack.set_int(lt::settings_pack::active_downloads, maxActiveDownloads());
        settingsPack.set_int(lt::settings_pack::active_limit, maxActiveTorrents());
        settingsPack.set_int(lt::settings_pack::active_seeds, maxActiveUploads());
        settingsPack.set_bool(lt::settings_pack::dont_count_slow_torrents, ignoreSlowTorrentsForQueueing());
        // Rates below which a torrent counts as inactive, converted from KiB/s to bytes/s: 2
        // becomes 2048. With dont_count_slow_torrents on, such torrents don't use up a download or
        // seed slot.
        settingsPack.set_int(lt::settings_pack::inactive_down_rate, (slowTorrentsDownloadRate() * 1024));
        settingsPack.set_int(lt::settings_pack::inactive_up_rate, (slowTorrentsUploadRate() * 1024));
        settingsPack.set_int(lt::settings_pack::auto_manage_startup, slowTorrentsInactivityTimer());
    }
    else
    {
        // -1 means no limit. It has to be written, not left out, or limits from an earlier pass
        // would remain after queueing was switched off. The slow-torrent keys can be skipped
        // because they matter only while there are limits.
        settingsPack.set_int(lt::settings_pack::active_downloads, -1);
        settingsPack.set_int(lt::settings_pack::active_seeds, -1);
        settingsPack.set_int(lt::settings_pack::active_limit, -1);
    }
    // These limits are lifted whether or not queueing is on, so a large number of active torrents
    // doesn't stop some of them from announcing.
    settingsPack.set_int(lt::settings_pack::active_tracker_limit, -1);
    settingsPack.set_int(lt::settings_pack::active_dht_limit, -1);
    settingsPack.set_int(lt::settings_pack::active_lsd_limit, -1);
    // The engine drops alerts once its queue is full. The limit is set to 2147483647 / 2 =
    // 1073741823 because a lost alert does harm: without its storage alert, a move job would never
    // leave the queue and would block those behind it.
    settingsPack.set_int(lt::settings_pack::alert_queue_size, std::numeric_limits<int>::max() / 2);

    settingsPack.set_int(lt::settings_pack::outgoing_port, outgoingPortsMin());
    settingsPack.set_int(lt::settings_pack::num_outgoing_ports, (outgoingPortsMax() - outgoingPortsMin()));
    settingsPack.set_int(lt::settings_pack::upnp_lease_duration, upnpLeaseDuration());
    settingsPack.set_int(lt::settings_pack::peer_dscp, peerToS());
    settingsPack.set_bool(lt::settings_pack::rate_limit_ip_overhead, includeOverheadInLimits());
    settingsPack.set_str(lt::settings_pack::announce_ip, announceIP().toStdString());
    settingsPack.set_int(lt::settings_pack::max_concurrent_http_announces, maxConcurrentHTTPAnnounces());
    settingsPack.set_int(lt::settings_pack::stop_tracker_timeout, stopTrackerTimeout());
    settingsPack.set_int(lt::settings_pack::connections_limit, maxConnections());
    settingsPack.set_int(lt::settings_pack::unchoke_slots_limit, maxUploads());

    // Each case writes all four switches, so changing the protocol at run time also turns the
    // other one back on or off. Any value other than TCP or UTP enables both.
    switch (btProtocol())
    {
    case BTProtocol::TCP:
        settingsPack.set_bool(lt::settings_pack::enable_incoming_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        break;
    case BTProtocol::UTP:
        settingsPack.set_bool(lt::settings_pack::enable_incoming_tcp, false);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_tcp, false);
        settingsPack.set_bool(lt::settings_pack::enable_incoming_utp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_utp, true);
        break;
    default:
        settingsPack.set_bool(lt::settings_pack::enable_incoming_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_tcp, true);
        settingsPack.set_bool(lt::settings_pack::enable_incoming_utp, true);
        settingsPack.set_bool(lt::settings_pack::enable_outgoing_utp, true);
        break;
    }

    // Has an effect only when TCP and uTP run side by side: either they share bandwidth by number
    // of peers, or uTP gives way to TCP.
    settingsPack.set_int(lt::settings_pack::mixed_mode_algorithm, (utpMixedMode() == MixedModeAlgorithm::Proportional)
        ? lt::settings_pack::peer_proportional : lt::settings_pack::prefer_tcp);

    settingsPack.set_bool(lt::settings_pack::allow_idna, isIDNSupportEnabled());
    settingsPack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, isMultiConnectionsPerIpEnabled());
    settingsPack.set_bool(lt::settings_pack::validate_https_trackers, validateHTTPSTrackerCertificate());
    settingsPack.set_bool(lt::settings_pack::ssrf_mitigation, isSSRFMitigationEnabled());
    settingsPack.set_bool(lt::settings_pack::no_connect_privileged_ports, blockPeersOnPrivilegedPorts());
    // The filter meant here is the one that applyExtraSettings() installs.
    settingsPack.set_bool(lt::settings_pack::apply_ip_filter_to_trackers, isTrackerFilteringEnabled());

    settingsPack.set_bool(lt::settings_pack::enable_dht, isDHTEnabled());
    // The bootstrap nodes are only useful with DHT on, so with DHT off the key is left alone.
    if (isDHTEnabled())
        settingsPack.set_str(lt::settings_pack::dht_bootstrap_nodes, DHT_BOOTSTRAP_NODES);
    settingsPack.set_bool(lt::settings_pack::enable_lsd, isLSDEnabled());

    settingsPack.set_int(lt::settings_pack::choking_algorithm, (chokingAlgorithm() == ChokingAlgorithm::RateBased)
        ? lt::settings_pack::rate_based_choker : lt::settings_pack::fixed_slots_choker);

    switch (seedChokingAlgorithm())
    {
    case SeedChokingAlgorithm::RoundRobin:
        settingsPack.set_int(lt::settings_pack::seed_choking_algorithm, lt::settings_pack::round_robin);
        break;
    case SeedChokingAlgorithm::AntiLeech:
        settingsPack.set_int(lt::settings_pack::seed_choking_algorithm, lt::settings_pack::anti_leech);
        break;
    default:
        settingsPack.set_int(lt::settings_pack::seed_choking_algorithm, lt::settings_pack::fastest_upload);
        break;
    }

    return settingsPack;
}

void SessionImpl::applyListenInterfaces(lt::settings_pack &settingsPack)
{
    // The flag stays set until requestListenReconfigure() clears it, so a change of port,
    // interface or address goes through that method to take effect.
    if (m_listenInterfacesApplied)
        return;

    // A fixed port is tried as it is, without moving on to the next numbers. Port 0 leaves the
    // choice to the system, so there is nothing to pin.
    if (port() > 0)
        settingsPack.set_int(lt::settings_pack::max_retry_port_bind, 0);

    const QString portSuffix = u':' + QString::number(port());
    QStringList endpoints;
    QStringList outgoingInterfaces;
    const QStringList addresses = listeningAddresses();
    for (const QString &ip : addresses)
    {
        // Parsing gives a null address for text that is not an IP address, which is how interface
        // names are told apart here.
        const QHostAddress address {ip};
        if (!address.isNull())
        {
            const bool isIPv6 = (address.protocol() == QAbstractSocket::IPv6Protocol);
            const QString addressText = isIPv6
                ? Utils::Network::toCanonicalIPv6(address).toString()
                : address.toString();
            // IPv6 addresses need brackets, because otherwise the port could not be told from the
            // last group: [fe80::1]:6881.
            endpoints << ((isIPv6 ? (u'[' + addressText + u']') : addressText) + portSuffix);

            // An any-address sets no restriction, so it is kept out of the outgoing list. A
            // specific address goes in, which ties outgoing connections to it as well.
            if ((ip != ANY_IPV4) && (ip != ANY_IPV6))
                outgoingInterfaces << addressText;
        }
        else
        {
            // an interface name, which the engine resolves itself
            endpoints << (ip + portSuffix);
            outgoingInterfaces << ip;
        }
    }

    const QString finalEndpoints = endpoints.join(u',');
    settingsPack.set_str(lt::settings_pack::listen_interfaces, finalEndpoints.toStdString());
    logMessage(tr("Trying to listen on the following list of IP addresses: \"%1\"").arg(finalEndpoints));

    // Written even when empty, because an empty list lifts a restriction left by an earlier pass.
    settingsPack.set_str(lt::settings_pack::outgoing_interfaces, outgoingInterfaces.join(u',').toStdString());
    m_listenInterfacesApplied = true;
}

// Works out where to listen from the configured interface and address. The entries are IP
// addresses, an interface name, or the configured text itself when it can't be matched. The list
// has at least one entry on each path, so the engine is not left with an empty endpoint list.
QStringList SessionImpl::listeningAddresses() const
{
    const QString ifaceName = networkInterface();
    const QString ifaceAddr = networkInterfaceAddress();
    const QHostAddress configuredAddr {ifaceAddr};
    const bool allIPv4 = (ifaceAddr == ANY_IPV4);
    const bool allIPv6 = (ifaceAddr == ANY_IPV6);

    // Both empty and malformed text parse to a null address, so the empty case, which means no
    // restriction, is ruled out first.
    if (!ifaceAddr.isEmpty() && !allIPv4 && !allIPv6 && configuredAddr.isNull())
    {
        logMessage(tr("The configured network address is invalid. Address: \"%1\"").arg(ifaceAddr), Log::CRITICAL);
        // hand the text to the engine anyway rather than listening elsewhere
        return {ifaceAddr};
    }

    if (ifaceName.isEmpty())
    {
        // With neither interface nor address configured, both families are used.
        if (ifaceAddr.isEmpty())
            return {ANY_IPV4, ANY_IPV6};
        if (allIPv4)
            return {ANY_IPV4};
        if (allIPv6)
            return {ANY_IPV6};

        QStringList addresses;
        // The configured address is looked for among those the machine has now. Comparing parsed
        // addresses means that different spellings of one IPv6 address still match.
        const QList<QHostAddress> hostAddresses = QNetworkInterface::allAddresses();
        for (const QHostAddress &address : hostAddresses)
        {
            if (address == configuredAddr)
                addresses << address.toString();
        }
        if (addresses.isEmpty())
        {
            logMessage(tr("Failed to find the configured network address to listen on. Address: \"%1\"").arg(ifaceAddr), Log::CRITICAL);
            // The address is kept although the machine doesn't have it, so listening fails visibly
            // and doesn't spread to other addresses.
            addresses << ifaceAddr;
        }
        return addresses;
    }

    const QNetworkInterface networkIFace = QNetworkInterface::interfaceFromName(ifaceName);
    if (!networkIFace.isValid())
    {
        logMessage(tr("The configured network interface is invalid. Interface: \"%1\"").arg(ifaceName), Log::CRITICAL);
        // The name is passed on all the same, so the engine stays bound to that interface and
        // doesn't fall back to all of them.
        return {ifaceName};
    }

    // Without an address the name alone is enough: the engine finds the addresses of the interface
    // by itself.
    if (ifaceAddr.isEmpty())
        return {ifaceName};

    QStringList addresses;
    const QList<QNetworkAddressEntry> entries = networkIFace.addressEntries();
    for (const QNetworkAddressEntry &entry : entries)
    {
        const QHostAddress entryIP = entry.ip();
        const bool accepted = allIPv4 ? (entryIP.protocol() == QAbstractSocket::IPv4Protocol)
            : allIPv6 ? (entryIP.protocol() == QAbstractSocket::IPv6Protocol)
            : (entryIP == configuredAddr);
        if (accepted)
            addresses << entryIP.toString();
    }
    if (addresses.isEmpty())
    {
        logMessage(tr("Failed to find the configured network address to listen on. Address: \"%1\"").arg(ifaceAddr), Log::CRITICAL);
        addresses << ifaceAddr;
    }
    return addresses;
}

// Covers what libtorrent takes through separate session calls and not through a settings pack. The
// session must exist already.
void SessionImpl::applyExtraSettings()
{
    definePeerClasses();

    // Peer classes are set again on each pass, but the IP filter only when this flag is clear.
    // Code that changes the filter settings must clear it before asking for a configure pass.
    if (!m_ipFilterApplied)
    {
        if (isIPFilteringEnabled())
            enableIPFilter();
        else
            disableIPFilter();
        m_ipFilterApplied = true;
    }
}

// Decides which rate limits a peer falls under. The address filter gives a peer its classes first,
// then the socket type filter adds or removes some.
void SessionImpl::definePeerClasses()
{
    lt::ip_filter classFilter;
    // A rule holds a bit mask in which bit n stands for class n, so class 2 would be 1 << 2 = 4.
    // This one puts each IPv4 address in the global class, which carries the session's speed
    // limits.
    classFilter.add_rule(lt::make_address_v4("0.0.0.0"), lt::make_address_v4("255.255.255.255")
        , (1 << static_cast<lt::peer_class_t::underlying_type>(lt::session::global_peer_class_id)));
    // If the IPv6 addresses can't be built, that rule is left out and the IPv4 rules still count.
    try
    {
        classFilter.add_rule(lt::make_address_v6("::"), lt::make_address_v6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")
            , (1 << static_cast<lt::peer_class_t::underlying_type>(lt::session::global_peer_class_id)));
    }
    catch (const std::exception &) {}

    if (ignoreLimitsOnLAN())
    {
        const std::uint32_t localClass = (1 << static_cast<lt::peer_class_t::underlying_type>(lt::session::local_peer_class_id));
        // Private, link-local and loopback ranges, given by first and last address. The second is
        // a /12 block, so it ends at 172.31.255.255.
        const std::pair<const char *, const char *> ipv4Ranges[] =
        {
            {"10.0.0.0", "10.255.255.255"},
            {"172.16.0.0", "172.31.255.255"},
            {"192.168.0.0", "192.168.255.255"},
            {"169.254.0.0", "169.254.255.255"},
            {"127.0.0.0", "127.255.255.255"}
        };
        for (const auto &[first, last] : ipv4Ranges)
            classFilter.add_rule(lt::make_address_v4(first), lt::make_address_v4(last), localClass);

        // Link-local fe80::/10 ends at febf:..., unique local fc00::/7 ends at fdff:..., and
        // loopback is a single address.
        const std::pair<const char *, const char *> ipv6Ranges[] =
        {
            {"fe80::", "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
            {"fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
            {"::1", "::1"}
        };
        for (const auto &[first, last] : ipv6Ranges)
        {
            // Each range has its own handler, so one that fails doesn't stop the others from being
            // added.
            try
            {
                classFilter.add_rule(lt::make_address_v6(first), lt::make_address_v6(last), localClass);
            }
            catch (const std::exception &) {}
        }
    }
    // Replaces the whole previous filter. Since it is built from scratch each time, switching
    // ignoreLimitsOnLAN() off brings local peers back under the limits.
    m_engineSession->set_peer_class_filter(classFilter);

    lt::peer_class_type_filter peerClassTypeFilter;
    // TCP peers also join the TCP class, which is the one the engine slows down when it balances
    // TCP against uTP.
    peerClassTypeFilter.add(lt::peer_class_type_filter::tcp_socket, lt::session::tcp_peer_class_id);
    peerClassTypeFilter.add(lt::peer_class_type_filter::ssl_tcp_socket, lt::session::tcp_peer_class_id);
    peerClassTypeFilter.add(lt::peer_class_type_filter::i2p_socket, lt::session::tcp_peer_class_id);
    // Taking uTP sockets out of the global class frees them from the session's speed limits. When
    // they are to be limited, nothing is needed, as the address filter has already put them there.
    if (!isUTPRateLimited())
    {
        peerClassTypeFilter.disallow(lt::peer_class_type_filter::utp_socket, lt::session::global_peer_class_id);
        peerClassTypeFilter.disallow(lt::peer_class_type_filter::ssl_utp_socket, lt::session::global_peer_class_id);
    }
    m_engineSession->set_peer_class_type_filter(peerClassTypeFilter);
}

// Merges requests: if ten settings change in a row before the event loop runs, the first call
// posts configure() and the other nine return here, so the engine gets one pass with the final
// values.
void SessionImpl::configureDeferred()
{
    if (m_configureScheduled)
        return;

    m_configureScheduled = true;
    // The method is looked up by name at run time, so configure() must stay a slot or invokable.
    // Renaming it without changing this text would still compile, but no pass would run and the
    // flag would stay set.
    QMetaObject::invokeMethod(this, "configure", Qt::QueuedConnection);
}

void SessionImpl::configure()
{
    // The pack is built now, not when the pass was requested, so it holds the latest settings.
    m_engineSession->apply_settings(buildSettingsPack());
    applyExtraSettings();
    // From here on configureDeferred() can post a new pass.
    m_configureScheduled = false;
}

void SessionImpl::requestListenReconfigure()
{
    // Without this, applyListenInterfaces() would return early and the pass would leave the old
    // sockets in place.
    m_listenInterfacesApplied = false;
    configureDeferred();
}

// Sends a pack with just the two rate limits, immediately and without a full pass. The other
// engine settings keep their values because their keys are absent.
void SessionImpl::pushSpeedLimits()
{
    lt::settings_pack settingsPack;
    settingsPack.set_int(lt::settings_pack::download_rate_limit, downloadSpeedLimit());
    settingsPack.set_int(lt::settings_pack::upload_rate_limit, uploadSpeedLimit());
    m_engineSession->apply_settings(std::move(settingsPack));
}
