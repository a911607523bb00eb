/*
 * Converts a peer address between text and its IP and port. Text that does not parse gives a
 * default object, with a null IP and port 0.
 */
#include "peeraddress.h"

#include "foundation/global.h"

PeerAddress PeerAddress::parse(const QStringView address)
{
    QStringView addressPart;
    QStringView portPart;

    // Brackets keep the colons of an IPv6 address apart from the port's. In "[2001:db8::1]:6881"
    // the "]:" is at 12, so 11 characters from 1 are the address and the port starts at 14.
    const qsizetype bracketEnd = address.startsWith(u'[') ? address.indexOf(u"]:") : -1;
    if (bracketEnd >= 0)
    {
        addressPart = address.mid(1, bracketEnd - 1);
        const QStringView rest = address.mid(bracketEnd + 2);
        const qsizetype nextSeparator = rest.indexOf(u"]:");
        portPart = (nextSeparator >= 0) ? rest.left(nextSeparator) : rest;
    }
    else
    {
        const qsizetype colon = address.indexOf(u':');
        if (colon < 0)
            return {};
        addressPart = address.left(colon);
        const QStringView rest = address.mid(colon + 1);
        const qsizetype nextColon = rest.indexOf(u':');
        portPart = (nextColon >= 0) ? rest.left(nextColon) : rest;
    }

    const QHostAddress ip {addressPart.toString()};
    if (ip.isNull())
        return {};

    // toUShort() gives 0 for text that is no number or exceeds 65535, so one test refuses these
    // and port 0.
    const quint16 port = portPart.toUShort();
    if (port == 0)
        return {};

    return {ip, port};
}

QString PeerAddress::toString() const
{
    if (ip.isNull())
        return {};

    const QString ipText = (ip.protocol() == QAbstractSocket::IPv6Protocol)
        ? (u'[' + ip.toString() + u']')
        : ip.toString();
    return ipText + u':' + QString::number(port);
}
