/*
 * Builds one table of settings with their limits and defaults, and judges and describes values
 * from its entries. The small builders at the top fill an entry according to its kind, and the
 * methods switch on that kind to test a stored value or to word a message. The reset walks the
 * table over the settings storage and removes what an entry refuses. It has to run before other
 * code reads those settings, or a refused value would already be in use.
 */
#include "settingrange.h"

#include <limits>

#include <QVariant>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/settingsstorage.h"
#include "netservices/proxyconfigurationmanager.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"
#include "sessionsettingsenums.h"
#include "sessionsettingslimits.h"
#include "torrentfileguard.h"

using namespace BitTorrent;

namespace
{
    constexpr int MAX_PORT = 65535;
    constexpr qint64 INT_MAX_VALUE = std::numeric_limits<int>::max();

    // The kind is left at the struct's initial Number, so the other builders must set their own.
    SettingRange number(const QString &recordKey, const QString &storageKey, const qint64 minimum, const qint64 maximum
        , const int defaultValue)
    {
        SettingRange range;
        range.recordKey = recordKey;
        range.storageKey = storageKey;
        range.minimum = minimum;
        range.maximum = maximum;
        range.defaultValue = defaultValue;
        return range;
    }

    // For an enumeration of which only part may be chosen: the bounds apply to enumerator values,
    // as with dyndns_service, which takes just the names whose value is 0 or 1.
    template <typename Enum>
    SettingRange name(const QString &recordKey, const QString &storageKey, const Enum defaultValue
        , const qint64 minimum, const qint64 maximum)
    {
        SettingRange range = number(recordKey, storageKey, minimum, maximum, static_cast<int>(defaultValue));
        range.kind = SettingRange::Kind::Name;
        range.metaEnum = QMetaEnum::fromType<Enum>();
        return range;
    }

    // every enumerator
    template <typename Enum>
    SettingRange name(const QString &recordKey, const QString &storageKey, const Enum defaultValue)
    {
        const QMetaEnum metaEnum = QMetaEnum::fromType<Enum>();
        // The bounds start inverted so that the first enumerator replaces both. For BTProtocol,
        // with values 0, 1 and 2, they end as 0 and 2.
        qint64 minimum = std::numeric_limits<int>::max();
        qint64 maximum = std::numeric_limits<int>::min();
        for (int i = 0; i < metaEnum.keyCount(); ++i)
        {
            minimum = std::min<qint64>(minimum, metaEnum.value(i));
            maximum = std::max<qint64>(maximum, metaEnum.value(i));
        }
        return name(recordKey, storageKey, defaultValue, minimum, maximum);
    }

    SettingRange time(const QString &recordKey, const QString &storageKey, const QTime &defaultTime)
    {
        SettingRange range;
        range.recordKey = recordKey;
        range.storageKey = storageKey;
        range.kind = SettingRange::Kind::Time;
        range.defaultTime = defaultTime;
        return range;
    }
}

bool SettingRange::contains(const qint64 value) const
{
    // Both ends belong to the range: web_ui_port, from 1 to 65535, takes 65535 and refuses 0.
    return (value >= minimum) && (value <= maximum);
}

bool SettingRange::isValidStored(const QVariant &stored) const
{
    switch (kind)
    {
    case Kind::Number:
        {
            bool ok = false;
            // Going through text treats a stored number and a stored string alike. Empty text or
            // "80.5" fails to parse, while "3000000000" fits 64 bits and is then refused by the
            // range instead of wrapping to some other int.
            const qint64 value = stored.toString().trimmed().toLongLong(&ok);
            return ok && contains(value);
        }
    case Kind::Name:
        {
            // letter case counts: the store reads names exactly
            bool ok = false;
            // keyToValue also takes a scoped name such as "TorrentFileGuard::Never". Comparing
            // with the plain key of the value found, "Never", refuses that form.
            const int value = metaEnum.keyToValue(stored.toString().toLatin1().constData(), &ok);
            return ok && contains(value) && (stored.toString().toLatin1() == metaEnum.valueToKey(value));
        }
    case Kind::Time:
        // A value that cannot be converted to a time gives an invalid QTime and is refused.
        return stored.toTime().isValid();
    }
    // Reached only when kind holds none of the enumerators; such an entry accepts nothing.
    return false;
}

QString SettingRange::defaultText() const
{
    switch (kind)
    {
    case Kind::Number:
        return QString::number(defaultValue);
    case Kind::Name:
        return QString::fromLatin1(metaEnum.valueToKey(defaultValue));
    case Kind::Time:
        // Hours and minutes are padded to two digits: QTime(8, 0) gives "08:00".
        return defaultTime.toString(u"HH:mm"_qs);
    }
    return {};
}

QString SettingRange::rangeText() const
{
    switch (kind)
    {
    case Kind::Number:
        return QObject::tr("a whole number from %1 to %2").arg(QString::number(minimum), QString::number(maximum));
    case Kind::Name:
        {
            QStringList names;
            for (int i = 0; i < metaEnum.keyCount(); ++i)
            {
                // Names outside the bounds are left out, so the message offers only what
                // isValidStored would accept.
                if (contains(metaEnum.value(i)))
                    names.append(QString::fromLatin1(metaEnum.key(i)));
            }
            return QObject::tr("one of %1").arg(names.join(u", "));
        }
    case Kind::Time:
        return QObject::tr("a time of day");
    }
    return {};
}

const QList<SettingRange> &SettingRange::all()
{
    // Built once, on the first call, and kept until the program ends. The pointers that find
    // returns point into this list, so it must stay unchanged.
    static const QList<SettingRange> table {
        name(u"torrent_content_layout"_qs, u"BitTorrent/Session/TorrentContentLayout"_qs, TorrentContentLayout::Original)
        , name(u"torrent_stop_condition"_qs, u"BitTorrent/Session/TorrentStopCondition"_qs, Torrent::StopCondition::None)
        , name(u"auto_delete_mode"_qs, u"Core/AutoDeleteAddedTorrentFile"_qs, TorrentFileGuard::Never)
        // -1: a random port, drawn at start
        , number(u"listen_port"_qs, u"BitTorrent/Session/Port"_qs, -1, MAX_PORT, -1)
        , name(u"proxy_type"_qs, u"Network/Proxy/Type"_qs, Net::ProxyType::None)
        , number(u"proxy_port"_qs, u"Network/Proxy/Port"_qs, 0, MAX_PORT, 8080)
        , name(u"bittorrent_protocol"_qs, u"BitTorrent/Session/BTProtocol"_qs, BTProtocol::Both)
        , time(u"schedule_from"_qs, u"Preferences/Scheduler/start_time"_qs, QTime(8, 0))
        , time(u"schedule_to"_qs, u"Preferences/Scheduler/end_time"_qs, QTime(20, 0))
        , name(u"scheduler_days"_qs, u"Preferences/Scheduler/days"_qs, Scheduler::Days::EveryDay)
        , number(u"encryption"_qs, u"BitTorrent/Session/Encryption"_qs, 0, 2, 0)
        , number(u"max_ratio_act"_qs, u"BitTorrent/Session/MaxRatioAction"_qs, 0, 3, 0)
        // port 0 would move the web UI to a random port at every start
        , number(u"web_ui_port"_qs, u"Preferences/WebUI/Port"_qs, 1, MAX_PORT, 8080)
        // no service is no use to an updater that is switched on
        , name(u"dyndns_service"_qs, u"Preferences/DynDNS/Service"_qs, DNS::Service::DynDNS, 0, 1)
        , name(u"resume_data_storage_type"_qs, u"BitTorrent/Session/ResumeDataStorageType"_qs, ResumeDataStorageType::Legacy)
        , number(u"save_resume_data_interval"_qs, u"BitTorrent/Session/SaveResumeDataInterval"_qs, 0, MAX_SAVE_RESUME_DATA_INTERVAL, 60)
        , number(u"refresh_interval"_qs, u"BitTorrent/Session/RefreshInterval"_qs, MIN_REFRESH_INTERVAL, MAX_REFRESH_INTERVAL, 1500)
        , name(u"disk_io_type"_qs, u"BitTorrent/Session/DiskIOType"_qs, DiskIOType::Default)
        , name(u"disk_io_read_mode"_qs, u"BitTorrent/Session/DiskIOReadMode"_qs, DiskIOReadMode::EnableOSCache)
        , name(u"disk_io_write_mode"_qs, u"BitTorrent/Session/DiskIOWriteMode"_qs, DiskIOWriteMode::EnableOSCache)
        , number(u"outgoing_ports_min"_qs, u"BitTorrent/Session/OutgoingPortsMin"_qs, 0, MAX_PORT, 0)
        , number(u"outgoing_ports_max"_qs, u"BitTorrent/Session/OutgoingPortsMax"_qs, 0, MAX_PORT, 0)
        , number(u"upnp_lease_duration"_qs, u"BitTorrent/Session/UPnPLeaseDuration"_qs, 0, INT_MAX_VALUE, 0)
        , number(u"peer_tos"_qs, u"BitTorrent/Session/PeerToS"_qs, 0, 255, 0x04)
        , name(u"utp_tcp_mixed_mode"_qs, u"BitTorrent/Session/uTPMixedMode"_qs, MixedModeAlgorithm::TCP)
        , number(u"embedded_tracker_port"_qs, u"Preferences/Advanced/trackerPort"_qs, 1, MAX_PORT, 9000)
        , name(u"upload_slots_behavior"_qs, u"BitTorrent/Session/ChokingAlgorithm"_qs, ChokingAlgorithm::FixedSlots)
        , name(u"upload_choking_algorithm"_qs, u"BitTorrent/Session/SeedChokingAlgorithm"_qs, SeedChokingAlgorithm::FastestUpload)
        , number(u"peer_turnover"_qs, u"BitTorrent/Session/PeerTurnover"_qs, 0, 100, 4)
        , number(u"peer_turnover_cutoff"_qs, u"BitTorrent/Session/PeerTurnoverCutOff"_qs, 0, 100, 90)
    };
    return table;
}

// Matches the record key exactly, letter case included, and returns null for a setting that has no
// entry, so callers must test the result. The table keeps ownership of the entry.
const SettingRange *SettingRange::find(const QString &recordKey)
{
    const QList<SettingRange> &table = all();
    for (const SettingRange &range : table)
    {
        if (range.recordKey == recordKey)
            return &range;
    }
    return nullptr;
}

void SettingRange::resetStoredValues()
{
    SettingsStorage *storage = SettingsStorage::instance();
    if (!storage)
        return;

    for (const SettingRange &range : all())
    {
        // A setting that was never stored is no error. Without this test its empty value would
        // fail the number and name checks and cause a warning.
        if (!storage->contains(range.storageKey))
            continue;
        const QVariant stored = storage->value(range.storageKey);
        if (range.isValidStored(stored))
            continue;

        // The logger may not exist at this point; the refused value is removed all the same, only
        // without a warning.
        if (Logger::instance())
        {
            logMessage(QObject::tr("The stored setting \"%1\" holds \"%2\", which is not %3; its default %4 is used")
                .arg(range.storageKey, stored.toString(), range.rangeText(), range.defaultText()), Log::WARNING);
        }
        // Removing the key instead of writing the default leaves nothing to refuse, so the next
        // run skips this setting and does not repeat the warning.
        storage->remove(range.storageKey);
    }
}
