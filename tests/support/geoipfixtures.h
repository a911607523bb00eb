#pragma once

// MaxMind DB country files written by the format's reference writer
// (libmaxmind-db-writer-perl): an IPv6 tree with 24-bit records and the
// IPv4 alias, networks mapped to country codes.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace GeoIPFixtures
{
    // (network in CIDR form, ISO code)
    using Networks = QList<QPair<QString, QString>>;

    // The file's bytes, or empty with the writer's complaint in error.
    QByteArray write(const QString &path, qint64 buildEpoch, const Networks &networks
        , const QString &type = QStringLiteral("Fixture-Country"), QString *error = nullptr);
}
