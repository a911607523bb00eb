/*
 * Parses, formats and compares host addresses and subnets, and reads certificates and keys from
 * PEM text with Qt's network classes. The functions keep no state between calls. Failure shows in
 * the result, as no value, an empty list or a null key, so callers must test it before use.
 */
#include "network.h"

#include <algorithm>

#include <QNetworkInterface>

#include "global.h"

bool Utils::Network::isIPAddressText(const QString &text)
{
    // The text is only parsed, never looked up, so a host name such as "localhost" gives false.
    return !QHostAddress(text).isNull();
}

std::optional<IPSubnet> Utils::Network::subnetFromText(const QString &text)
{
    const IPSubnet subnet = QHostAddress::parseSubnet(text);
    // A null address with length -1 is how parseSubnet() reports text it cannot read.
    if (subnet.first.isNull() && (subnet.second == -1))
        return std::nullopt;
    // The toolkit can return an IPv4 address with an IPv6 prefix length
    // (text with a NUL character before a colon); it matches nothing
    // sensible and does not read back from its own text.
    const int maxPrefix = (subnet.first.protocol() == QAbstractSocket::IPv4Protocol) ? 32 : 128;
    if ((subnet.second < 0) || (subnet.second > maxPrefix))
        return std::nullopt;
    return subnet;
}

QString Utils::Network::subnetText(const IPSubnet &subnet)
{
    return subnet.first.toString() + u'/' + QString::number(subnet.second);
}

bool Utils::Network::addressInSubnets(const QHostAddress &address, const QList<IPSubnet> &subnets)
{
    // Holds the same address in the other family, or stays null when an IPv6 address has no IPv4
    // form.
    QHostAddress equivalent;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
    {
        equivalent = QHostAddress(address.toIPv6Address());
    }
    else
    {
        bool ok = false;
        const quint32 ipv4 = address.toIPv4Address(&ok);
        if (ok)
            equivalent = QHostAddress(ipv4);
    }

    return std::any_of(subnets.cbegin(), subnets.cend(), [&](const IPSubnet &subnet)
    {
        return address.isInSubnet(subnet) || (!equivalent.isNull() && equivalent.isInSubnet(subnet));
    });
}

bool Utils::Network::isLocalHostAddress(const QHostAddress &address)
{
    return (address == QHostAddress(QHostAddress::LocalHost))
        || (address == QHostAddress(QHostAddress::LocalHostIPv6))
        || (address == QHostAddress(u"::ffff:127.0.0.1"_qs));
}

QHostAddress Utils::Network::toCanonicalIPv6(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return QHostAddress(address.toIPv6Address());

    const QString scopeId = address.scopeId();
    if (scopeId.isEmpty())
        return address;

    bool isNumber = false;
    int index = static_cast<int>(scopeId.toUInt(&isNumber));
    // A scope that is not a number is taken as an interface name; the lookup gives 0 when no such
    // interface exists, and the address then keeps its scope.
    if (!isNumber)
        index = QNetworkInterface::interfaceIndexFromName(scopeId);
    if (index == 0)
        return address;

    QHostAddress canonical {address};
    canonical.setScopeId(QString::number(index));
    return canonical;
}

QList<QSslCertificate> Utils::Network::certificatesFromPEM(const QByteArray &data)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    const bool anyNull = std::any_of(certificates.cbegin(), certificates.cend()
        , [](const QSslCertificate &certificate) { return certificate.isNull(); });
    // The toolkit silently leaves out blocks it cannot parse; a chain with
    // a damaged member must not pass as a shorter chain.
    const qsizetype blockCount = data.count("-----BEGIN CERTIFICATE-----");
    // Two BEGIN markers but one parsed certificate drop the whole list. Empty input also gives an
    // empty list, so the two cases look alike to the caller.
    if (anyNull || (certificates.size() != blockCount))
        return {};
    return certificates;
}

QSslKey Utils::Network::privateKeyFromPEM(const QByteArray &data)
{
    // QSslKey must be told the algorithm, so RSA is tried first and EC second; if both fail the
    // returned key is null.
    const QSslKey rsaKey {data, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey};
    if (!rsaKey.isNull())
        return rsaKey;
    return {data, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey};
}
