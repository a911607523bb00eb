// Peers, magnet link, metadata hand-over and .torrent export.

#include "torrentimpl.h"

#include <libtorrent/address.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include "foundation/io.h"
#include "foundation/logger.h"

using namespace BitTorrent;

QList<PeerInfo> TorrentImpl::peers() const
{
    std::vector<lt::peer_info> nativePeers;
    m_nativeHandle.get_peer_info(nativePeers);

    QList<PeerInfo> result;
    result.reserve(static_cast<qsizetype>(nativePeers.size()));
    // Fetched once ahead of the loop, so that all peers in one result are set against the same
    // pieces.
    const QBitArray torrentPieces = pieces();
    for (const lt::peer_info &peer : nativePeers)
        result.append(PeerInfo(torrentPieces, peer));
    return result;
}

// True means that the engine took the address, not that a connection stands. An address that
// cannot be parsed gives false without a log entry, while an engine error is also logged.
bool TorrentImpl::connectPeer(const PeerAddress &peerAddress)
{
    lt::error_code ec;
    const lt::address addr = lt::make_address(peerAddress.ip.toString().toStdString(), ec);
    if (ec)
        return false;

    const lt::tcp::endpoint endpoint(addr, peerAddress.port);
    try
    {
        m_nativeHandle.connect_peer(endpoint);
    }
    catch (const lt::system_error &err)
    {
        logMessage(tr("Failed to add peer \"%1\" to torrent \"%2\". Reason: %3")
                .arg(peerAddress.toString(), name(), QString::fromLocal8Bit(err.what())), Log::WARNING);
        return false;
    }

    logMessage(tr("Peer \"%1\" is added to torrent \"%2\"").arg(peerAddress.toString(), name()));
    return true;
}

// The link is built at the first call and kept until invalidateMagnetURI() empties it, so whatever
// changes its content has to call that method.
QString TorrentImpl::createMagnetURI() const
{
    if (m_magnetURI.isEmpty())
        m_magnetURI = QString::fromStdString(lt::make_magnet_uri(m_nativeHandle));
    return m_magnetURI;
}

void TorrentImpl::invalidateMagnetURI()
{
    m_magnetURI.clear();
}

// Hands the raw info section to the engine, which checks it against the info-hash. The torrent's
// own file list is not filled here; that follows in handleMetadataReceivedAlert() and the steps
// after it.
bool TorrentImpl::setMetadata(const TorrentInfo &torrentInfo)
{
    if (hasMetadata())
        return false;

    const std::shared_ptr<lt::torrent_info> nativeInfo = torrentInfo.nativeInfo();
    if (!nativeInfo)
        return false;

    const lt::span<const char> infoSection = nativeInfo->info_section();
    return m_nativeHandle.set_metadata(infoSection);
}

nonstd::expected<lt::entry, QString> TorrentImpl::exportTorrentEntry() const
{
    if (!hasMetadata())
        return nonstd::make_unexpected(tr("Missing metadata"));

    try
    {
        // A v2 torrent needs its piece layers in the exported file, so the variant with hashes is
        // asked first; the stored metadata serves when it returns null.
        std::shared_ptr<const lt::torrent_info> completeInfo = m_nativeHandle.torrent_file_with_hashes();
        if (!completeInfo)
            completeInfo = info().nativeInfo();

        // The engine's metadata keeps the trackers and URL seeds it was
        // loaded with; the file gets the torrent's current ones instead.
        lt::torrent_info currentInfo {*completeInfo};
        currentInfo.clear_trackers();
        std::vector<lt::web_seed_entry> httpSeeds;
        for (const lt::web_seed_entry &seed : currentInfo.web_seeds())
        {
            // Just the HTTP seeds are carried over. URL seeds are left out here because the
            // current ones are added from urlSeeds() below, and old ones would otherwise remain
            // beside them.
            if (seed.type == lt::web_seed_entry::http_seed)
                httpSeeds.push_back(seed);
        }
        currentInfo.set_web_seeds(std::move(httpSeeds));

        lt::create_torrent creator {currentInfo};
        // Each tracker keeps its tier, so the exported file preserves the order in which groups of
        // trackers are tried.
        for (const TrackerEntry &entry : trackers())
            creator.add_tracker(entry.url.toStdString(), entry.tier);
        for (const QUrl &urlSeed : urlSeeds())
            creator.add_url_seed(urlSeed.toString().toStdString());

        return creator.generate();
    }
    catch (const std::exception &err)
    {
        // the engine reports bad metadata by throwing
        return nonstd::make_unexpected(QString::fromLocal8Bit(err.what()));
    }
}

nonstd::expected<QByteArray, QString> TorrentImpl::exportToBuffer() const
{
    const nonstd::expected<lt::entry, QString> preparationResult = exportTorrentEntry();
    if (!preparationResult)
        return nonstd::make_unexpected(preparationResult.error());

    QByteArray buffer;
    // One MiB up front spares repeated growth while the encoder appends byte by byte; a larger
    // torrent still makes the buffer grow.
    buffer.reserve(1024 * 1024);
    lt::bencode(std::back_inserter(buffer), preparationResult.value());
    return buffer;
}

nonstd::expected<void, QString> TorrentImpl::exportToFile(const Path &path) const
{
    const nonstd::expected<lt::entry, QString> preparationResult = exportTorrentEntry();
    // A failed preparation returns before the path is handed on, so no file is written for a
    // torrent without metadata.
    if (!preparationResult)
        return nonstd::make_unexpected(preparationResult.error());

    return Utils::FileSystem::writeWholeFile(path, preparationResult.value());
}
