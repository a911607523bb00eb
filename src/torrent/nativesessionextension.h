#pragma once

#include <libtorrent/extensions.hpp>

// Installed once in the engine session: gives every torrent its plug-in and
// stops a torrent whose fast-resume data was rejected.
class NativeSessionExtension final : public lt::plugin
{
public:
    lt::feature_flags_t implemented_features() override;
    std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle &torrentHandle, lt::client_data_t clientData) override;
    void on_alert(const lt::alert *alert) override;
};
