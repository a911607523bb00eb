#pragma once

#include <optional>

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A host address and a prefix length.
using IPSubnet = QPair<QHostAddress, int>;

namespace Utils::Network
{
    bool isIPAddressText(const QString &text);
    std::optional<IPSubnet> subnetFromText(const QString &text);
    QString subnetText(const IPSubnet &subnet);

    // Matches IPv4 subnets against IPv4-mapped IPv6 addresses and back.
    bool addressInSubnets(const QHostAddress &address, const QList<IPSubnet> &subnets);
    // Only 127.0.0.1, ::1 and ::ffff:127.0.0.1.
    bool isLocalHostAddress(const QHostAddress &address);
    // IPv4 becomes IPv4-mapped IPv6; a scope name becomes its interface number.
    QHostAddress toCanonicalIPv6(const QHostAddress &address);

    QList<QSslCertificate> certificatesFromPEM(const QByteArray &data);
    QSslKey privateKeyFromPEM(const QByteArray &data);
}
