#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringView>

// A peer's IP address and port: "10.0.0.1:6881", "[2001:db8::1]:6881".
struct PeerAddress
{
    QHostAddress ip;
    quint16 port = 0;

    static PeerAddress parse(QStringView address);
    QString toString() const;
};

namespace BitTorrent
{
    using ::PeerAddress;
}
