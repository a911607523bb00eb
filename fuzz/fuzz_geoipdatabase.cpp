// The GeoIP database comes from a download or from a file in the profile:
// whatever its bytes, loading and looking up must stay inside them.

#include <memory>

#include <QHostAddress>

#include "netservices/geoipdatabase.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    static const QHostAddress addresses[] = {
        QHostAddress(QStringLiteral("0.0.0.0")),
        QHostAddress(QStringLiteral("1.2.3.4")),
        QHostAddress(QStringLiteral("10.1.2.3")),
        QHostAddress(QStringLiteral("127.0.0.1")),
        QHostAddress(QStringLiteral("255.255.255.255")),
        QHostAddress(QStringLiteral("::")),
        QHostAddress(QStringLiteral("::ffff:5.6.7.8")),
        QHostAddress(QStringLiteral("2001:db8::1")),
        QHostAddress(QStringLiteral("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")),
    };

    QString error;
    const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(FuzzSupport::bytes(data, size), error)};
    FUZZ_CHECK(db || !error.isEmpty());
    if (!db)
        return 0;

    FUZZ_CHECK(error.isEmpty());
    for (int round = 0; round < 2; ++round) // the second answers from the cache
    {
        for (const QHostAddress &address : addresses)
        {
            const QString code = db->lookup(address);
            FUZZ_CHECK(code == db->lookup(address));
        }
    }
    return 0;
}
