// Peer addresses from the web API (addPeers, banPeers): "1.2.3.4:6881",
// "[::1]:6881".

#include "torrent/peeraddress.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QString text = FuzzSupport::text(data, size);
    const PeerAddress address = PeerAddress::parse(text);
    const QString written = address.toString();
    if (address.ip.isNull())
    {
        FUZZ_CHECK(written.isEmpty());
        return 0;
    }

    FUZZ_CHECK(address.port > 0);
    FUZZ_CHECK(text.contains(u':'));

    // what is accepted is written so that it reads back the same
    const PeerAddress reread = PeerAddress::parse(written);
    FUZZ_CHECK(reread.ip == address.ip);
    FUZZ_CHECK(reread.port == address.port);
    FUZZ_CHECK(reread.toString() == written);
    FUZZ_CHECK(written.endsWith(u':' + QString::number(address.port)));
    FUZZ_CHECK(written.startsWith(u'[') == (address.ip.protocol() == QAbstractSocket::IPv6Protocol));
    return 0;
}
