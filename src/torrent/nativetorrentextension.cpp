/*
 * Fills the snapshot when the plug-in is created and stops the torrent at the state change that
 * follows a file check or metadata download.
 */
#include "nativetorrentextension.h"

#include <libtorrent/magnet_uri.hpp>

#include "nativetorrentsnapshot.h"

NativeTorrentExtension::NativeTorrentExtension(const lt::torrent_handle &torrentHandle, NativeTorrentSnapshot *snapshot)
    : m_torrentHandle {torrentHandle}
    , m_snapshot {snapshot}
{
    // the engine calls this on its own thread, where handle calls run inline
    if (m_snapshot)
    {
        auto contents = std::make_unique<NativeTorrentSnapshot::Contents>();
        contents->status = m_torrentHandle.status(lt::status_flags_t::all());
        contents->trackers = m_torrentHandle.trackers();
        contents->magnetURI = lt::make_magnet_uri(m_torrentHandle);
        // m_state is still checking_resume_data, so this first call records the state without
        // stopping the torrent.
        on_state(contents->status.state);
        m_snapshot->contents = std::move(contents);
    }
    else
    {
        on_state(m_torrentHandle.status({}).state);
    }
}

NativeTorrentExtension::~NativeTorrentExtension()
{
    delete m_snapshot;
}

void NativeTorrentExtension::on_state(const lt::torrent_status::state_t state)
{
    // Tests the state being left, so m_state may be updated only afterwards.
    if ((m_state == lt::torrent_status::checking_files) || (m_state == lt::torrent_status::downloading_metadata))
        stopManaging(m_torrentHandle);

    m_state = state;
}

void NativeTorrentExtension::stopManaging(const lt::torrent_handle &torrentHandle)
{
    // Cleared before pausing, because the engine's queue may resume a paused torrent that is still
    // auto-managed.
    torrentHandle.unset_flags(lt::torrent_flags::auto_managed);
    torrentHandle.pause();
}
