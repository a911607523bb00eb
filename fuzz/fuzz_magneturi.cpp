// Magnet links and bare info-hashes pasted into the web UI or the command line.

#include "torrent/magneturi.h"

#include "fuzzsupport.h"

using BitTorrent::MagnetUri;
using BitTorrent::TrackerEntry;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const MagnetUri magnet {FuzzSupport::text(data, size)};
    (void)magnet.url();
    if (!magnet.isValid())
        return 0;

    FUZZ_CHECK(magnet.infoHash().isValid());
    (void)magnet.infoHash().toTorrentID().toString();
    (void)magnet.infoHash().v1().toString();
    (void)magnet.infoHash().v2().toString();
    (void)magnet.name();
    for (const TrackerEntry &tracker : magnet.trackers())
        FUZZ_CHECK((tracker.tier >= TrackerEntry::MinTier) && (tracker.tier <= TrackerEntry::MaxTier));
    for (const QUrl &url : magnet.urlSeeds())
        (void)url.toString();
    (void)magnet.addTorrentParams();

    // What was accepted once is accepted again from its own text.
    const MagnetUri again {magnet.url()};
    FUZZ_CHECK(again.isValid());
    FUZZ_CHECK(again.infoHash() == magnet.infoHash());
    return 0;
}
