#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>

#include "session/embeddedtrackerfactory.h"
#include "httptypes.h"
#include "irequesthandler.h"
#include "responsebuilder.h"

namespace Http
{
    class Server;
}

namespace BitTorrent
{
    // The session starts it on the tracker port (see EmbeddedTrackerFactory).
    class Tracker final : public QObject, public Http::IRequestHandler, private Http::ResponseBuilder
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Tracker)

    public:
        struct Peer
        {
            QByteArray peerId;
            quint16 port = 0;
            bool isSeeder = false;
            // what other peers are told: the "ip" of a loopback client, else the connection's address
            QByteArray address;
            QByteArray endpoint;
            // text form of the connection's address: with the port, it is who the peer is
            QByteArray socketAddress;

            QByteArray uid() const;
        };

        explicit Tracker(QObject *parent = nullptr);
        ~Tracker() override;

        bool start(quint16 port, const QHostAddress &address = QHostAddress::Any);

        // How the session makes trackers listening on the address.
        static EmbeddedTrackerFactory factory(const QHostAddress &address = QHostAddress::Any);

        Http::Response handleRequest(const Http::Request &request, const Http::ConnectionEndpoints &env) override;

    private:
        // the 20 raw bytes of the info-hash
        using TorrentKey = QByteArray;

        struct TorrentPeerTable
        {
            qint64 seeders = 0;
            QSet<Peer> peers;

            void setPeer(const Peer &peer);
            bool removePeer(const Peer &peer);
        };

        struct AnnounceRequest
        {
            QHostAddress socketAddress;
            QByteArray claimedAddress;
            TorrentKey torrentID;
            QString event;
            Peer peer;
            int numwant = 50;
            bool compact = true;
            bool noPeerId = false;
        };

        void handleAnnounce();
        void registerPeer(const AnnounceRequest &announceReq);
        void unregisterPeer(const AnnounceRequest &announceReq);
        void buildAnnounceReply(const AnnounceRequest &announceReq);

        Http::Server *m_server = nullptr;
        Http::Request m_request;
        Http::ConnectionEndpoints m_env;
        QHash<TorrentKey, TorrentPeerTable> m_torrents;
    };

    bool operator==(const Tracker::Peer &left, const Tracker::Peer &right);
    decltype(qHash(QByteArray())) qHash(const Tracker::Peer &key, decltype(qHash(QByteArray())) seed = 0);
}
