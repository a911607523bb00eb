/*
 * Ties the engine session to the per-torrent plug-in, passing on the snapshot found in the client
 * data.
 */
#include "nativesessionextension.h"

#include <libtorrent/alert_types.hpp>

#include "nativetorrentextension.h"
#include "nativetorrentsnapshot.h"

lt::feature_flags_t NativeSessionExtension::implemented_features()
{
    // The engine calls on_alert() only for plug-ins that announce this feature.
    return alert_feature;
}

std::shared_ptr<lt::torrent_plugin> NativeSessionExtension::new_torrent(const lt::torrent_handle &torrentHandle, const lt::client_data_t clientData)
{
    // a slot holding nothing or another type gives null
    auto *snapshot = clientData.get<NativeTorrentSnapshot>();
    return std::make_shared<NativeTorrentExtension>(torrentHandle, snapshot);
}

void NativeSessionExtension::on_alert(const lt::alert *alert)
{
    // The type must be compared first, as the static_cast below checks nothing at run time.
    if (alert->type() != lt::fastresume_rejected_alert::alert_type)
        return;

    const auto *rejectedAlert = static_cast<const lt::fastresume_rejected_alert *>(alert);
    NativeTorrentExtension::stopManaging(rejectedAlert->handle);
}
