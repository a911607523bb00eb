#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class GeoIPDatabase;
class QHostAddress;

namespace Net
{
    class DownloadHandler;
    struct DownloadResult;

    // Peers' countries from the GeoIP database kept in the profile, which
    // is refreshed from the provider's monthly file when it is from an
    // earlier month.
    class GeoIPManager final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(GeoIPManager)

    public:
        // The current time in UTC.
        using Clock = std::function<QDateTime ()>;

        // A clock for tests; the system clock by default.
        static void createInstance(Clock clock = {});
        static void destroyInstance();
        static GeoIPManager *instance();

        QString lookup(const QHostAddress &hostAddr) const;

        // The display name of a code as lookups return it: two upper-case
        // letters, or empty when no country is known.
        static QString countryName(const QString &countryISOCode);

    private slots:
        void configure();
        void downloadFinished(const Net::DownloadResult &result);

    private:
        explicit GeoIPManager(Clock clock);
        ~GeoIPManager() override;

        void loadDatabase();
        void refreshDatabaseIfOld();
        void downloadDatabaseFile();
        void logDatabaseLoaded() const;

        static GeoIPManager *m_instance;

        const Clock m_clock;
        bool m_enabled = false;
        std::unique_ptr<GeoIPDatabase> m_geoIPDatabase;
        QPointer<DownloadHandler> m_download;
    };
}
