// Torrent identifiers: 40 hexadecimal digits from the web API, file names
// and the resume store.

#include "torrent/infohash.h"
#include "torrent/torrentid.h"

#include "fuzzsupport.h"

using BitTorrent::TorrentID;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QString text = FuzzSupport::text(data, size);
    const TorrentID id = TorrentID::fromString(text);
    FUZZ_CHECK(id.isValid());

    const QString idText = id.toString();
    FUZZ_CHECK(idText.size() == (TorrentID::length * 2));
    FUZZ_CHECK(idText == idText.toLower());
    FUZZ_CHECK(TorrentID::fromString(idText) == id);
    FUZZ_CHECK(TorrentID::fromString(idText.toUpper()) == id);
    FUZZ_CHECK(qHash(TorrentID::fromString(idText), 0) == qHash(id, 0));
    FUZZ_CHECK(!(id < id));

    // The same bytes as a v1 hash give the same identifier.
    const InfoHash v1Only {lt::info_hash_t(id.toNative())};
    if (!id.toNative().is_all_zeros())
        FUZZ_CHECK(v1Only.toTorrentID() == id);
    return 0;
}
