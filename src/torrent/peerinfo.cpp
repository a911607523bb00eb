/*
 * Presents one peer, as the engine reported it, in Qt types and display texts. The constructor
 * copies the engine's record, then works out the relevance and the flag texts once, so these do
 * not follow later changes. Most other accessors convert from the copied record at each call, and
 * the country is looked up on request. The small flag tests also feed determineFlags() and
 * connectionType().
 */
#include "peerinfo.h"

#include <algorithm>

#include <QHostAddress>

#include "bitfieldconversion.h"
#include "foundation/global.h"
#include "netservices/geoipmanager.h"

namespace
{
    const QString utpText = u"μTP"_qs;

    // Empty while there is no GeoIP service or it resolves no countries;
    // the next call asks again.
    QString lookupCountry(const QHostAddress &address)
    {
        const Net::GeoIPManager *manager = Net::GeoIPManager::instance();
        return manager ? manager->lookup(address) : QString();
    }
}

BitTorrent::PeerInfo::PeerInfo(const QBitArray &torrentPieces, const lt::peer_info &nativeInfo)
    : m_nativeInfo {nativeInfo}
{
    // Both calls read m_nativeInfo, which the initialiser list has already filled. The torrent's
    // own pieces are used here and not kept.
    m_relevance = calcRelevance(torrentPieces);
    determineFlags();
}

bool BitTorrent::PeerInfo::fromDHT() const
{
    // The source is a set of bits, so one peer can count as coming from DHT, PeX and LSD at once.
    return static_cast<bool>(m_nativeInfo.source & lt::peer_info::dht);
}

bool BitTorrent::PeerInfo::fromPeX() const
{
    return static_cast<bool>(m_nativeInfo.source & lt::peer_info::pex);
}

bool BitTorrent::PeerInfo::fromLSD() const
{
    return static_cast<bool>(m_nativeInfo.source & lt::peer_info::lsd);
}

bool BitTorrent::PeerInfo::isInteresting() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::interesting);
}

bool BitTorrent::PeerInfo::isChoked() const
{
    // Set when this side chokes the peer; remote_choked is the opposite direction.
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::choked);
}

bool BitTorrent::PeerInfo::isRemoteInterested() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::remote_interested);
}

bool BitTorrent::PeerInfo::isRemoteChoked() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::remote_choked);
}

bool BitTorrent::PeerInfo::isLocalConnection() const
{
    // Set when this side opened the connection, not when the peer is on the local network.
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::local_connection);
}

bool BitTorrent::PeerInfo::isConnecting() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::connecting);
}

bool BitTorrent::PeerInfo::isSeed() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::seed);
}

bool BitTorrent::PeerInfo::optimisticUnchoke() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::optimistic_unchoke);
}

bool BitTorrent::PeerInfo::isSnubbed() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::snubbed);
}

bool BitTorrent::PeerInfo::isUTPSocket() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::utp_socket);
}

bool BitTorrent::PeerInfo::isRC4Encrypted() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::rc4_encrypted);
}

bool BitTorrent::PeerInfo::isPlaintextEncrypted() const
{
    return static_cast<bool>(m_nativeInfo.flags & lt::peer_info::plaintext_encrypted);
}

PeerAddress BitTorrent::PeerInfo::address() const
{
    const QHostAddress ip {QString::fromStdString(m_nativeInfo.ip.address().to_string())};
    return {ip, m_nativeInfo.ip.port()};
}

QString BitTorrent::PeerInfo::client() const
{
    return QString::fromStdString(m_nativeInfo.client);
}

QString BitTorrent::PeerInfo::peerIdClient() const
{
    const lt::peer_id &peerId = m_nativeInfo.pid;
    // An id of zeros gives an empty text, while one with unprintable bytes in its tag gives
    // "Unknown".
    if (peerId.is_all_zeros())
        return {};

    // peer ids start with a printable client tag, such as "-LT2080-"
    const int tagLength = 8;
    const char *bytes = peerId.data();
    const bool printable = std::all_of(bytes, bytes + tagLength, [](const char c)
    {
        // The cast gives the same range test whether char is signed or not: byte 0xE9 becomes 233
        // and fails.
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 32) && (byte <= 126);
    });
    if (!printable)
        return tr("Unknown");
    // A peer id has no terminating null, so the length must be passed.
    return QString::fromLatin1(bytes, tagLength);
}

qreal BitTorrent::PeerInfo::progress() const
{
    return static_cast<qreal>(m_nativeInfo.progress);
}

int BitTorrent::PeerInfo::payloadUpSpeed() const
{
    return m_nativeInfo.payload_up_speed;
}

int BitTorrent::PeerInfo::payloadDownSpeed() const
{
    return m_nativeInfo.payload_down_speed;
}

qlonglong BitTorrent::PeerInfo::totalUpload() const
{
    return m_nativeInfo.total_upload;
}

qlonglong BitTorrent::PeerInfo::totalDownload() const
{
    return m_nativeInfo.total_download;
}

QBitArray BitTorrent::PeerInfo::pieces() const
{
    return toBitArray(m_nativeInfo.pieces);
}

QString BitTorrent::PeerInfo::connectionType() const
{
    // Tested first, so a peer over uTP is shown as such whatever its connection type.
    if (isUTPSocket())
        return utpText;
    return (m_nativeInfo.connection_type == lt::peer_info::standard_bittorrent)
        ? u"BT"_qs
        : u"Web"_qs;
}

// Gives the share of the pieces missing here that the peer has. With own pieces 1100 and peer
// pieces 0110, the inverse 0011 leaves 0010 after the AND: one of two missing pieces, so 0.5.
qreal BitTorrent::PeerInfo::calcRelevance(const QBitArray &torrentPieces) const
{
    const qsizetype localMissing = torrentPieces.count(false);
    // Nothing is missing when the torrent is complete or the array is empty; returning here also
    // avoids a division by zero.
    if (localMissing <= 0)
        return 0;

    // For arrays of unequal length QBitArray takes the absent bits as 0, so a peer with no piece
    // data counts as having none of them.
    const QBitArray peerHasMissing = pieces() & ~torrentPieces;
    return static_cast<qreal>(peerHasMissing.count(true)) / static_cast<qreal>(localMissing);
}

qreal BitTorrent::PeerInfo::relevance() const
{
    return m_relevance;
}

QString BitTorrent::PeerInfo::flags() const
{
    return m_flags;
}

QString BitTorrent::PeerInfo::flagsDescription() const
{
    return m_flagsDescription;
}

// Builds the short flags and their explanations side by side, one entry per flag. It appends
// without clearing, so it must run only once per object.
void BitTorrent::PeerInfo::determineFlags()
{
    const auto updateFlags = [this](const QChar specifier, const QString &description)
    {
        m_flags += specifier;
        m_flags += u' ';
        m_flagsDescription += u"%1 = %2\n"_qs.arg(specifier, description);
    };

    if (isInteresting())
    {
        // A lower-case letter means that choking holds back the wanted transfer, an upper-case one
        // that it may run. The same holds for u and U below.
        if (isRemoteChoked())
            updateFlags(u'd', tr("Interested (local) and choked (peer)"));
        else
            updateFlags(u'D', tr("Interested (local) and unchoked (peer)"));
    }

    if (isRemoteInterested())
    {
        if (isChoked())
            updateFlags(u'u', tr("Interested (peer) and choked (local)"));
        else
            updateFlags(u'U', tr("Interested (peer) and unchoked (local)"));
    }

    // Cannot occur together with d or D, which need interest. A peer that chokes this side and has
    // nothing of interest gets none of the three.
    if (!isInteresting() && !isRemoteChoked())
        updateFlags(u'K', tr("Not interested (local) and unchoked (peer)"));

    if (!isRemoteInterested() && !isChoked())
        updateFlags(u'?', tr("Not interested (peer) and unchoked (local)"));

    if (optimisticUnchoke())
        updateFlags(u'O', tr("Optimistic unchoke"));

    if (isSnubbed())
        updateFlags(u'S', tr("Peer snubbed"));

    // The test is negated because the engine's flag marks connections opened from this side.
    if (!isLocalConnection())
        updateFlags(u'I', tr("Incoming connection"));

    if (fromDHT())
        updateFlags(u'H', tr("Peer from DHT"));

    if (fromPeX())
        updateFlags(u'X', tr("Peer from PEX"));

    if (fromLSD())
        updateFlags(u'L', tr("Peer from LSD"));

    if (isRC4Encrypted())
        updateFlags(u'E', tr("Encrypted traffic"));

    if (isPlaintextEncrypted())
        updateFlags(u'e', tr("Encrypted handshake"));

    if (isUTPSocket())
        updateFlags(u'P', utpText);

    // Drops the separator after the last entry, so "D X " becomes "D X". With no flags both texts
    // are empty and chop() does nothing.
    m_flags.chop(1);
    m_flagsDescription.chop(1);
}

QString BitTorrent::PeerInfo::country() const
{
    // Looked up here and not in the constructor, so a peer whose country nobody asks for costs no
    // lookup. A country once found is kept.
    if (m_country.isEmpty())
        m_country = lookupCountry(address().ip);
    return m_country;
}

int BitTorrent::PeerInfo::downloadingPieceIndex() const
{
    // The engine reports -1 when no piece is being downloaded from the peer, and the cast passes
    // that on, so callers must check before using it as an index.
    return static_cast<int>(m_nativeInfo.downloading_piece_index);
}
