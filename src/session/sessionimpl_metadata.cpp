// Fetching a torrent's metadata through a hidden engine torrent that is not
// part of the session.

#include "sessionimpl.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

bool SessionImpl::downloadMetadata(const MagnetUri &magnetUri)
{
    if (!magnetUri.isValid())
        return false;

    const InfoHash infoHash = magnetUri.infoHash();
    if (isTorrentKnown(infoHash))
        return false;

    lt::add_torrent_params p = magnetUri.addTorrentParams();
    if (isAddTrackersEnabled())
        addExtraTrackers(p);

    p.storage_mode = isPreallocationEnabled() ? lt::storage_mode_allocate : lt::storage_mode_sparse;
    p.max_connections = maxConnectionsPerTorrent();
    p.max_uploads = maxUploadsPerTorrent();

    const auto id = TorrentID::fromInfoHash(infoHash);
    const Path savePath = Utils::FileSystem::privateTempFolder() / Path(id.toString());
    p.save_path = savePath.toString().toStdString();

    p.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    p.flags |= lt::torrent_flags::upload_mode;

    lt::error_code ec;
    m_engineSession->add_torrent(p, ec);
    if (ec)
        return false;

    m_metadataDownloads.insert(id);
    if (infoHash.isHybrid())
        m_metadataDownloads.insert(TorrentID::fromSHA1Digest(infoHash.v1()));
    return true;
}

bool SessionImpl::cancelMetadataDownload(const TorrentID &id)
{
    if (!m_metadataDownloads.contains(id))
        return false;

    m_metadataDownloads.remove(id);
    try
    {
        const lt::torrent_handle nativeHandle = m_engineSession->find_torrent(id.toNative());
        if (!nativeHandle.is_valid())
            return true;

        const InfoHash infoHash {nativeHandle.info_hashes()};
        if (infoHash.isHybrid())
        {
            const auto mainID = TorrentID::fromInfoHash(infoHash);
            const auto altID = TorrentID::fromSHA1Digest(infoHash.v1());
            m_metadataDownloads.remove((id == mainID) ? altID : mainID);
        }
        m_engineSession->remove_torrent(nativeHandle, lt::session::delete_files);
    }
    catch (const lt::system_error &)
    {
        // the hidden torrent is gone already
    }
    return true;
}

void SessionImpl::handleMetadataReceivedAlert(const lt::metadata_received_alert *alert)
{
    const lt::torrent_handle &nativeHandle = alert->handle;
    const InfoHash infoHash {nativeHandle.info_hashes()};

    bool found = m_metadataDownloads.remove(TorrentID::fromInfoHash(infoHash));
    if (infoHash.isHybrid())
        found = m_metadataDownloads.remove(TorrentID::fromSHA1Digest(infoHash.v1())) || found;
    if (!found)
        return;

    const std::shared_ptr<const lt::torrent_info> nativeInfo = nativeHandle.torrent_file();
    m_engineSession->remove_torrent(nativeHandle, lt::session::delete_files);
    if (nativeInfo)
        emit metadataDownloaded(TorrentInfo(*nativeInfo));
}

void SessionImpl::handleTorrentConflictAlert(const lt::torrent_conflict_alert *alert)
{
    const std::shared_ptr<lt::torrent_info> metadata = alert->metadata;
    if (!metadata)
        return;

    const auto torrentIDv1 = TorrentID::fromSHA1Digest(SHA1Digest(metadata->info_hashes().v1));
    const auto torrentIDv2 = TorrentID::fromSHA256Digest(SHA256Digest(metadata->info_hashes().v2));
    TorrentImpl *torrent1 = m_torrentTable.value(torrentIDv1);
    TorrentImpl *torrent2 = m_torrentTable.value(torrentIDv2);

    if (torrent2)
    {
        if (torrent1)
        {
            // Giving torrent2 the metadata while torrent1 is still there would
            // only raise the conflict again: keep both as they are.
            if (!removeTorrent(torrentIDv1))
            {
                logMessage(tr("Torrent conflict not resolved: the halves of one hybrid torrent run as two torrents, \"%1\" and \"%2\". Both are kept; remove one of them.")
                        .arg(torrentIDv1.toString(), torrentIDv2.toString()), Log::WARNING);
                return;
            }
        }
        else
        {
            cancelMetadataDownload(torrentIDv1);
        }

        torrent2->nativeHandle().set_metadata(metadata->info_section());
    }
    else if (torrent1)
    {
        cancelMetadataDownload(torrentIDv2);
        torrent1->nativeHandle().set_metadata(metadata->info_section());
    }
    else
    {
        cancelMetadataDownload(torrentIDv1);
        cancelMetadataDownload(torrentIDv2);
    }

    if (!torrent1 || !torrent2)
        emit metadataDownloaded(TorrentInfo(*metadata));
}
