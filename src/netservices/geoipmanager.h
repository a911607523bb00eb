#pragma once

#include <QObject>
#include <QString>

namespace Net
{
    // Peers' countries from the GeoIP database.
    class GeoIPManager final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(GeoIPManager)

    public:
        // The display name of a code as lookups return it: two upper-case
        // letters, or empty when no country is known.
        static QString countryName(const QString &countryISOCode);

    private:
        GeoIPManager() = default;
    };
}
