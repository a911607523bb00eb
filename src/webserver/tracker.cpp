/*
 * Answers BitTorrent announces over HTTP from peer tables held in memory. handleRequest() resets
 * the reply, checks method and path, and lets handleAnnounce() turn the query into an
 * AnnounceRequest; the torrent's table is changed before buildAnnounceReply() reads it, so a reply
 * reflects its own announce. Refusals travel as exceptions back to handleRequest(), which turns
 * them into an HTTP status or a bencoded failure. Request, endpoints and reply are members, so one
 * call must finish before the next begins.
 */
#include "tracker.h"

#include <iterator>
#include <string>
#include <vector>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <QCoreApplication>
#include <QtEndian>

#include "foundation/exceptions.h"
#include "foundation/logger.h"
#include "foundation/network.h"
#include "httperror.h"
#include "server.h"

using namespace BitTorrent;

namespace
{
    const QString ANNOUNCE_REQUEST_PATH = QStringLiteral("/announce");

    const int ANNOUNCE_INTERVAL = 1800; // 30 min
    const int DEFAULT_NUMWANT = 50;
    // Both caps bound the memory announces can take: at the cap a new entry displaces an existing
    // one instead of being refused.
    const int MAX_PEERS_PER_TORRENT = 200;
    const int MAX_TORRENTS = 10000;

    const QString ANNOUNCE_REQUEST_COMPACT = QStringLiteral("compact");
    const QString ANNOUNCE_REQUEST_INFO_HASH = QStringLiteral("info_hash");
    const QString ANNOUNCE_REQUEST_IP = QStringLiteral("ip");
    const QString ANNOUNCE_REQUEST_LEFT = QStringLiteral("left");
    const QString ANNOUNCE_REQUEST_NO_PEER_ID = QStringLiteral("no_peer_id");
    const QString ANNOUNCE_REQUEST_NUM_WANT = QStringLiteral("numwant");
    const QString ANNOUNCE_REQUEST_PEER_ID = QStringLiteral("peer_id");
    const QString ANNOUNCE_REQUEST_PORT = QStringLiteral("port");
    const QString ANNOUNCE_REQUEST_EVENT = QStringLiteral("event");

    const QString ANNOUNCE_REQUEST_EVENT_COMPLETED = QStringLiteral("completed");
    const QString ANNOUNCE_REQUEST_EVENT_EMPTY = QStringLiteral("empty");
    const QString ANNOUNCE_REQUEST_EVENT_STARTED = QStringLiteral("started");
    const QString ANNOUNCE_REQUEST_EVENT_STOPPED = QStringLiteral("stopped");
    const QString ANNOUNCE_REQUEST_EVENT_PAUSED = QStringLiteral("paused");

    const char ANNOUNCE_RESPONSE_COMPLETE[] = "complete";
    const char ANNOUNCE_RESPONSE_EXTERNAL_IP[] = "external ip";
    const char ANNOUNCE_RESPONSE_FAILURE_REASON[] = "failure reason";
    const char ANNOUNCE_RESPONSE_INCOMPLETE[] = "incomplete";
    const char ANNOUNCE_RESPONSE_INTERVAL[] = "interval";
    const char ANNOUNCE_RESPONSE_PEERS6[] = "peers6";
    const char ANNOUNCE_RESPONSE_PEERS[] = "peers";

    const char ANNOUNCE_RESPONSE_PEERS_IP[] = "ip";
    const char ANNOUNCE_RESPONSE_PEERS_PEER_ID[] = "peer id";
    const char ANNOUNCE_RESPONSE_PEERS_PORT[] = "port";

    // Refuses an announce; the message reaches the client as the failure reason.
    class TrackerError : public RuntimeError
    {
    public:
        using RuntimeError::RuntimeError;
    };

    QByteArray toBigEndianByteArray(const QHostAddress &addr)
    {
        switch (addr.protocol())
        {
        case QAbstractSocket::IPv4Protocol:
        case QAbstractSocket::AnyIPProtocol:
            {
                const quint32 ipv4 = qToBigEndian(addr.toIPv4Address());
                return {reinterpret_cast<const char *>(&ipv4), sizeof(ipv4)};
            }
        case QAbstractSocket::IPv6Protocol:
            {
                const Q_IPV6ADDR ipv6 = addr.toIPv6Address();
                return {reinterpret_cast<const char *>(ipv6.c), sizeof(ipv6.c)};
            }
        default:
            return {};
        }
    }

    // Accepts digits alone, where toInt() by itself would also take a sign or surrounding spaces.
    // Five digits reach 99999 at most, so the conversion cannot overflow before the range check.
    // On false, port keeps its old value.
    bool isDecimalPort(const QByteArray &text, quint16 &port)
    {
        if (text.isEmpty() || (text.size() > 5))
            return false;
        for (const char c : text)
        {
            if ((c < '0') || (c > '9'))
                return false;
        }
        const int value = text.toInt();
        if ((value < 1) || (value > 65535))
            return false;
        port = static_cast<quint16>(value);
        return true;
    }

    // The length is passed explicitly because hashes, ids and raw addresses may contain zero
    // bytes, which would end a C string early.
    std::string toStdString(const QByteArray &data)
    {
        return {data.constData(), static_cast<std::size_t>(data.size())};
    }

    QByteArray bencoded(const lt::entry &entry)
    {
        std::vector<char> buf;
        lt::bencode(std::back_inserter(buf), entry);
        return QByteArray(buf.data(), static_cast<qsizetype>(buf.size()));
    }
}

// A peer is identified by the address it connects from and its port, not by its peer id: a client
// that restarts with a new id on the same port takes over its old entry.
QByteArray Tracker::Peer::uid() const
{
    return socketAddress + ':' + QByteArray::number(port);
}

bool BitTorrent::operator==(const Tracker::Peer &left, const Tracker::Peer &right)
{
    return (left.uid() == right.uid());
}

// Must hash the same uid() that operator== compares, or equal peers would not find each other in
// the table.
decltype(qHash(QByteArray())) BitTorrent::qHash(const Tracker::Peer &key, const decltype(qHash(QByteArray())) seed)
{
    return ::qHash(key.uid(), seed);
}

// Removing the old entry first keeps the seeder count right when a peer's role changes, and lets a
// known peer re-announce to a full table without displacing another. The displaced peer is the
// first in iteration order, not the oldest.
void Tracker::TorrentPeerTable::setPeer(const Peer &peer)
{
    // an announce from a known peer replaces its entry
    if (!removePeer(peer) && (peers.size() >= MAX_PEERS_PER_TORRENT))
        removePeer(*peers.cbegin());

    if (peer.isSeeder)
        ++seeders;
    peers.insert(peer);
}

bool Tracker::TorrentPeerTable::removePeer(const Peer &peer)
{
    const auto iter = peers.constFind(peer);
    if (iter == peers.cend())
        return false;

    // The stored entry's flag decides, not the argument's: a peer that was downloading and now
    // announces left=0 was not counted as a seeder before.
    if (iter->isSeeder)
        --seeders;
    // The argument may be a reference to this very element, as when setPeer() makes room, so it
    // must not be read after the erase.
    peers.erase(iter);
    return true;
}

Tracker::Tracker(QObject *parent)
    : QObject(parent)
    , m_server {new Http::Server(this, this)}
{
}

Tracker::~Tracker() = default;

// Returns true when the tracker listens on the requested endpoint, including when it already did.
// A move is tried out first, with the current port passed along so that the tracker's own listener
// does not count as a conflict.
bool Tracker::start(const quint16 port, const QHostAddress &address)
{
    if (m_server->isListening())
    {
        if ((m_server->serverPort() == port) && (m_server->serverAddress() == address))
            return true;
        // a port that cannot be had leaves the tracker where it is
        const QString error = Http::Server::tryListen(address, port, m_server->serverPort());
        if (!error.isEmpty())
        {
            logMessage(tr("Embedded Tracker: Unable to bind to IP: %1, port: %2. Reason: %3. Still listening on port %4")
                    .arg(address.toString(), QString::number(port), error, QString::number(m_server->serverPort()))
                , Log::WARNING);
            return false;
        }
        // The old listener must go before the new one binds, since both may use the same port. If
        // listen() then fails, the tracker is no longer listening at all.
        m_server->close();
    }

    if (m_server->listen(address, port))
    {
        logMessage(tr("Embedded Tracker: Now listening on IP: %1, port: %2")
            .arg(address.toString(), QString::number(port)), Log::INFO);
        return true;
    }

    logMessage(tr("Embedded Tracker: Unable to bind to IP: %1, port: %2. Reason: %3")
            .arg(address.toString(), QString::number(port), m_server->errorString())
        , Log::WARNING);
    return false;
}

// The address is captured by value, so the callbacks can outlive the argument. Trackers are
// handled as plain QObjects here; starting a null or foreign object yields false.
EmbeddedTrackerFactory Tracker::factory(const QHostAddress &address)
{
    EmbeddedTrackerFactory result;
    result.create = [](QObject *parent) -> QObject * { return new Tracker(parent); };
    result.start = [address](QObject *tracker, const quint16 port)
    {
        auto *self = qobject_cast<Tracker *>(tracker);
        return self && self->start(port, address);
    };
    return result;
}

Http::Response Tracker::handleRequest(const Http::Request &request, const Http::ConnectionEndpoints &env)
{
    // The same object builds every reply, so leftovers of the previous one must go first.
    clear();
    m_request = request;
    m_env = env;
    status(200, QStringLiteral("OK"));

    try
    {
        if (request.method != Http::METHOD_GET)
            throw MethodNotAllowedHTTPError();

        // A prefix test that ignores case: /Announce and /announce/x pass as well.
        if (!request.path.startsWith(ANNOUNCE_REQUEST_PATH, Qt::CaseInsensitive))
            throw NotFoundHTTPError();

        handleAnnounce();
    }
    catch (const HTTPError &error)
    {
        status(static_cast<uint>(error.statusCode()), error.statusText());
        if (!error.message().isEmpty())
            appendContent(error.message(), Http::CONTENT_TYPE_TXT);
    }
    catch (const TrackerError &error)
    {
        clear();
        // A refused announce still gets status 200, because BitTorrent clients read the reason
        // from the bencoded body.
        status(200, QStringLiteral("OK"));

        lt::entry::dictionary_type reply;
        reply[ANNOUNCE_RESPONSE_FAILURE_REASON] = error.message().toStdString();
        appendContent(bencoded(reply), Http::CONTENT_TYPE_TXT);
    }

    return response();
}

// Every check, the event name included, throws before a table is touched, so a refused announce
// changes nothing.
void Tracker::handleAnnounce()
{
    const auto &queryParams = m_request.query;

    AnnounceRequest announceReq;
    announceReq.numwant = DEFAULT_NUMWANT;

    bool isIPv4 = false;
    const quint32 ipv4 = m_env.clientAddress.toIPv4Address(&isIPv4);
    announceReq.socketAddress = isIPv4 ? QHostAddress(ipv4) : m_env.clientAddress;

    // A client's word on its own address counts only on this host (a local proxy or
    // test setup); from anywhere else it could place or replace other people's entries.
    if (Utils::Network::isLocalHostAddress(announceReq.socketAddress))
        announceReq.claimedAddress = queryParams.value(ANNOUNCE_REQUEST_IP);

    // 1. info_hash
    const auto infoHashIter = queryParams.constFind(ANNOUNCE_REQUEST_INFO_HASH);
    if (infoHashIter == queryParams.cend())
        throw TrackerError(QStringLiteral("Missing \"info_hash\" parameter"));
    // The hash is expected as 20 raw bytes, not as 40 hex digits.
    if (infoHashIter->size() != 20)
        throw TrackerError(QStringLiteral("Invalid \"info_hash\" parameter"));
    announceReq.torrentID = *infoHashIter;

    // 2. peer_id
    const auto peerIdIter = queryParams.constFind(ANNOUNCE_REQUEST_PEER_ID);
    if (peerIdIter == queryParams.cend())
        throw TrackerError(QStringLiteral("Missing \"peer_id\" parameter"));
    if (peerIdIter->size() > 20)
        throw TrackerError(QStringLiteral("Invalid \"peer_id\" parameter"));
    announceReq.peer.peerId = *peerIdIter;

    // 3. port
    const auto portIter = queryParams.constFind(ANNOUNCE_REQUEST_PORT);
    if (portIter == queryParams.cend())
        throw TrackerError(QStringLiteral("Missing \"port\" parameter"));
    if (!isDecimalPort(*portIter, announceReq.peer.port))
        throw TrackerError(QStringLiteral("Invalid \"port\" parameter"));

    // 4. numwant
    const auto numWantIter = queryParams.constFind(ANNOUNCE_REQUEST_NUM_WANT);
    if (numWantIter != queryParams.cend())
    {
        const int num = numWantIter->toInt();
        if (num < 0)
            throw TrackerError(QStringLiteral("Invalid \"numwant\" parameter"));
        // Zero is valid and asks for the counts without peers. No upper limit is needed here, as a
        // table never exceeds its own cap.
        announceReq.numwant = num;
    }

    // 5. no_peer_id, left, compact
    announceReq.noPeerId = (queryParams.value(ANNOUNCE_REQUEST_NO_PEER_ID) == "1");
    // A missing or non-zero "left" counts the peer as incomplete.
    announceReq.peer.isSeeder = (queryParams.value(ANNOUNCE_REQUEST_LEFT) == "0");
    // Compact is the default: a client must send compact=0 to get the dictionary form.
    announceReq.compact = (queryParams.value(ANNOUNCE_REQUEST_COMPACT) != "0");

    // 6. endpoint and address text
    const QHostAddress claimedIPAddress {QString::fromLatin1(announceReq.claimedAddress)};
    // An empty claim, or one that is no IP address such as a host name, parses to null and falls
    // back to the connection's address.
    const QHostAddress endpointAddress = claimedIPAddress.isNull() ? announceReq.socketAddress : claimedIPAddress;
    announceReq.peer.endpoint = toBigEndianByteArray(endpointAddress);
    // The port follows the address, high byte first: 6881 is 0x1AE1 and adds 1A E1. The endpoint
    // is then 6 bytes for IPv4 or 18 for IPv6, which the compact reply relies on.
    announceReq.peer.endpoint.append(static_cast<char>((announceReq.peer.port >> 8) & 0xFF));
    announceReq.peer.endpoint.append(static_cast<char>(announceReq.peer.port & 0xFF));

    // uid() builds on this text, so it comes from the connection even when another address is
    // claimed.
    announceReq.peer.socketAddress = announceReq.socketAddress.toString().toLatin1();
    if (!announceReq.claimedAddress.isEmpty())
    {
        // The claimed text ends at its first zero byte. A host name is kept here, although the
        // binary endpoint cannot express it.
        const qsizetype nul = announceReq.claimedAddress.indexOf('\0');
        announceReq.peer.address = (nul < 0) ? announceReq.claimedAddress : announceReq.claimedAddress.left(nul);
    }
    else
    {
        announceReq.peer.address = announceReq.peer.socketAddress;
    }

    // 7. event
    announceReq.event = QString::fromLatin1(queryParams.value(ANNOUNCE_REQUEST_EVENT));

    // These events all just store or refresh the peer; whether it seeds follows from "left", not
    // from "completed".
    if (announceReq.event.isEmpty()
        || (announceReq.event == ANNOUNCE_REQUEST_EVENT_EMPTY)
        || (announceReq.event == ANNOUNCE_REQUEST_EVENT_COMPLETED)
        || (announceReq.event == ANNOUNCE_REQUEST_EVENT_STARTED)
        || (announceReq.event == ANNOUNCE_REQUEST_EVENT_PAUSED))
    {
        registerPeer(announceReq);
    }
    else if (announceReq.event == ANNOUNCE_REQUEST_EVENT_STOPPED)
    {
        unregisterPeer(announceReq);
    }
    else
    {
        throw TrackerError(QStringLiteral("Invalid \"event\" parameter"));
    }

    buildAnnounceReply(announceReq);
}

void Tracker::registerPeer(const AnnounceRequest &announceReq)
{
    // A torrent already known never displaces another. For a new one at the cap, the first table
    // in iteration order goes, with all its peers.
    if (!m_torrents.contains(announceReq.torrentID) && (m_torrents.size() >= MAX_TORRENTS))
        m_torrents.erase(m_torrents.begin());

    m_torrents[announceReq.torrentID].setPeer(announceReq.peer);
}

void Tracker::unregisterPeer(const AnnounceRequest &announceReq)
{
    const auto torrentStatsIter = m_torrents.find(announceReq.torrentID);
    if (torrentStatsIter == m_torrents.end())
        return;

    torrentStatsIter->removePeer(announceReq.peer);
    // Dropping empty tables keeps torrents without peers from using up places under the cap.
    if (torrentStatsIter->peers.isEmpty())
        m_torrents.erase(torrentStatsIter);
}

void Tracker::buildAnnounceReply(const AnnounceRequest &announceReq)
{
    // value() yields an empty table when the last peer has just left, so the counts are zero and
    // no entry is created.
    const TorrentPeerTable torrentStats = m_torrents.value(announceReq.torrentID);

    lt::entry::dictionary_type reply
    {
        {ANNOUNCE_RESPONSE_INTERVAL, ANNOUNCE_INTERVAL},
        {ANNOUNCE_RESPONSE_COMPLETE, torrentStats.seeders},
        {ANNOUNCE_RESPONSE_INCOMPLETE, (torrentStats.peers.size() - torrentStats.seeders)},
        {ANNOUNCE_RESPONSE_EXTERNAL_IP, toStdString(toBigEndianByteArray(announceReq.socketAddress))}
    };

    // peer list
    // a client that stops wants nobody
    const int numwant = (announceReq.event == ANNOUNCE_REQUEST_EVENT_STOPPED) ? 0 : announceReq.numwant;
    if (announceReq.compact)
    {
        lt::entry::string_type peers;
        lt::entry::string_type peers6;

        int counter = 0;
        // Both address families share one limit: with numwant=50, IPv4 and IPv6 peers together
        // make at most 50. The announcing peer may be among them.
        for (auto it = torrentStats.peers.cbegin(); (it != torrentStats.peers.cend()) && (counter < numwant); ++it, ++counter)
        {
            // The length tells the family: 4 or 16 address bytes plus 2 for the port. The two go
            // into separate strings because a client splits each into records of fixed size.
            const QByteArray &endpoint = it->endpoint;
            if (endpoint.size() == 6)
                peers.append(endpoint.constData(), static_cast<std::size_t>(endpoint.size()));
            else if (endpoint.size() == 18)
                peers6.append(endpoint.constData(), static_cast<std::size_t>(endpoint.size()));
        }

        // "peers" is sent even when empty, "peers6" just when it has content.
        reply[ANNOUNCE_RESPONSE_PEERS] = peers;
        if (!peers6.empty())
            reply[ANNOUNCE_RESPONSE_PEERS6] = peers6;
    }
    else
    {
        // Here IPv4 and IPv6 peers share one list, since each address is text.
        lt::entry::list_type peerList;

        int counter = 0;
        for (auto it = torrentStats.peers.cbegin(); (it != torrentStats.peers.cend()) && (counter < numwant); ++it, ++counter)
        {
            lt::entry::dictionary_type peerEntry
            {
                {ANNOUNCE_RESPONSE_PEERS_IP, toStdString(it->address)},
                {ANNOUNCE_RESPONSE_PEERS_PORT, it->port}
            };
            if (!announceReq.noPeerId)
                peerEntry[ANNOUNCE_RESPONSE_PEERS_PEER_ID] = toStdString(it->peerId);

            peerList.emplace_back(peerEntry);
        }

        reply[ANNOUNCE_RESPONSE_PEERS] = peerList;
    }

    appendContent(bencoded(reply), Http::CONTENT_TYPE_TXT);
}
