/*
 * Holds the constant tables that drive the settings conversion and binds the conversion templates
 * of the header to the real settings store. One table pairs old keys with new ones; the others
 * give the name for each number that a setting used to hold. The templates reach the pairs through
 * legacyKeys() and the names through enumName(), so the tables can stay out of the header. The
 * functions at the end add the process's store, and where needed its configuration folder, and
 * leave all the work to the template of the same name.
 */
#include "settingsmigration.h"

#include <iterator>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"

namespace SettingsMigrationDetail
{
    namespace
    {
        // Each pair is the old key, then the new one. Spelled exactly, no new key is also the old
        // key of another pair, so the order of the pairs has no effect; a new pair should keep it
        // that way, since a chain would depend on its position in the table.
        const KeyPair LEGACY_KEYS[] =
        {
            {u"Preferences/Downloads/NewAdditionDialog", u"AddNewTorrentDialog/Enabled"},
            {u"AddNewTorrentDialog/expanded", u"AddNewTorrentDialog/Expanded"},
            {u"AddNewTorrentDialog/y", u"AddNewTorrentDialog/Position"},
            {u"TorrentAdditionDlg/save_path_history", u"AddNewTorrentDialog/SavePathHistory"},
            {u"Preferences/Downloads/NewAdditionDialogFront", u"AddNewTorrentDialog/TopLevel"},
            {u"AddNewTorrentDialog/qt5/treeHeaderState", u"AddNewTorrentDialog/TreeHeaderState"},
            {u"AddNewTorrentDialog/width", u"AddNewTorrentDialog/Width"},
            {u"Preferences/Downloads/UseIncompleteExtension", u"BitTorrent/Session/AddExtensionToIncompleteFiles"},
            {u"Preferences/Bittorrent/TrackersList", u"BitTorrent/Session/AdditionalTrackers"},
            {u"Preferences/Downloads/StartInPause", u"BitTorrent/Session/AddTorrentPaused"},
            {u"Preferences/Bittorrent/AddTrackers", u"BitTorrent/Session/AddTrackersEnabled"},
            {u"Preferences/Connection/GlobalDLLimitAlt", u"BitTorrent/Session/AlternativeGlobalDLSpeedLimit"},
            {u"Preferences/Connection/GlobalUPLimitAlt", u"BitTorrent/Session/AlternativeGlobalUPSpeedLimit"},
            {u"Preferences/Connection/InetAddress", u"BitTorrent/Session/AnnounceIP"},
            {u"Preferences/Advanced/AnnounceToAllTrackers", u"BitTorrent/Session/AnnounceToAllTrackers"},
            {u"Preferences/Advanced/AnonymousMode", u"BitTorrent/Session/AnonymousModeEnabled"},
            {u"Preferences/Scheduler/Enabled", u"BitTorrent/Session/BandwidthSchedulerEnabled"},
            {u"Preferences/Downloads/SavePath", u"BitTorrent/Session/DefaultSavePath"},
            {u"Preferences/Bittorrent/DHT", u"BitTorrent/Session/DHTEnabled"},
            {u"Preferences/Downloads/DiskWriteCacheSize", u"BitTorrent/Session/DiskCacheSize"},
            {u"Preferences/Downloads/DiskWriteCacheTTL", u"BitTorrent/Session/DiskCacheTTL"},
            {u"Preferences/Bittorrent/Encryption", u"BitTorrent/Session/Encryption"},
            {u"Preferences/Downloads/FinishedTorrentExportDir", u"BitTorrent/Session/FinishedTorrentExportDirectory"},
            {u"Preferences/Connection/ProxyForce", u"BitTorrent/Session/ForceProxy"},
            {u"Preferences/Connection/GlobalDLLimit", u"BitTorrent/Session/GlobalDLSpeedLimit"},
            {u"Preferences/Bittorrent/MaxRatio", u"BitTorrent/Session/GlobalMaxRatio"},
            {u"Preferences/Connection/GlobalUPLimit", u"BitTorrent/Session/GlobalUPSpeedLimit"},
            {u"Preferences/Advanced/IgnoreLimitsLAN", u"BitTorrent/Session/IgnoreLimitsOnLAN"},
            {u"Preferences/Queueing/IgnoreSlowTorrents", u"BitTorrent/Session/IgnoreSlowTorrentsForQueueing"},
            {u"Preferences/Advanced/IncludeOverhead", u"BitTorrent/Session/IncludeOverheadInLimits"},
            {u"Preferences/Connection/Interface", u"BitTorrent/Session/Interface"},
            {u"Preferences/Connection/InterfaceAddress", u"BitTorrent/Session/InterfaceAddress"},
            {u"Preferences/Connection/InterfaceName", u"BitTorrent/Session/InterfaceName"},
            {u"Preferences/IPFilter/File", u"BitTorrent/Session/IPFilter"},
            {u"Preferences/IPFilter/Enabled", u"BitTorrent/Session/IPFilteringEnabled"},
            {u"Preferences/Bittorrent/LSD", u"BitTorrent/Session/LSDEnabled"},
            {u"Preferences/Queueing/MaxActiveDownloads", u"BitTorrent/Session/MaxActiveDownloads"},
            {u"Preferences/Queueing/MaxActiveTorrents", u"BitTorrent/Session/MaxActiveTorrents"},
            {u"Preferences/Queueing/MaxActiveUploads", u"BitTorrent/Session/MaxActiveUploads"},
            {u"Preferences/Bittorrent/MaxConnecs", u"BitTorrent/Session/MaxConnections"},
            {u"Preferences/Bittorrent/MaxConnecsPerTorrent", u"BitTorrent/Session/MaxConnectionsPerTorrent"},
            {u"Preferences/Connection/MaxHalfOpenConnec", u"BitTorrent/Session/MaxHalfOpenConnections"},
            {u"Preferences/Bittorrent/MaxRatioAction", u"BitTorrent/Session/MaxRatioAction"},
            {u"Preferences/Bittorrent/MaxUploads", u"BitTorrent/Session/MaxUploads"},
            {u"Preferences/Bittorrent/MaxUploadsPerTorrent", u"BitTorrent/Session/MaxUploadsPerTorrent"},
            {u"Preferences/Advanced/OutgoingPortsMax", u"BitTorrent/Session/OutgoingPortsMax"},
            {u"Preferences/Advanced/OutgoingPortsMin", u"BitTorrent/Session/OutgoingPortsMin"},
            {u"Preferences/Bittorrent/PeX", u"BitTorrent/Session/PeXEnabled"},
            {u"Preferences/Connection/PortRangeMin", u"BitTorrent/Session/Port"},
            {u"Preferences/Downloads/PreAllocation", u"BitTorrent/Session/Preallocation"},
            {u"Preferences/Connection/ProxyPeerConnections", u"BitTorrent/Session/ProxyPeerConnections"},
            {u"Preferences/Queueing/QueueingEnabled", u"BitTorrent/Session/QueueingSystemEnabled"},
            {u"Preferences/General/RefreshInterval", u"BitTorrent/Session/RefreshInterval"},
            {u"Preferences/Downloads/SaveResumeDataInterval", u"BitTorrent/Session/SaveResumeDataInterval"},
            {u"Preferences/Advanced/SuperSeeding", u"BitTorrent/Session/SuperSeedingEnabled"},
            {u"Preferences/Downloads/TempPath", u"BitTorrent/Session/TempPath"},
            {u"Preferences/Downloads/TempPathEnabled", u"BitTorrent/Session/TempPathEnabled"},
            {u"Preferences/Downloads/TorrentExportDir", u"BitTorrent/Session/TorrentExportDirectory"},
            {u"Preferences/IPFilter/FilterTracker", u"BitTorrent/Session/TrackerFilteringEnabled"},
            {u"Preferences/Connection/alt_speeds_on", u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"},
            {u"Preferences/Advanced/osCache", u"BitTorrent/Session/UseOSCache"},
            {u"Preferences/General/UseRandomPort", u"BitTorrent/Session/UseRandomPort"},
            {u"Preferences/Bittorrent/uTP", u"BitTorrent/Session/uTPEnabled"},
            {u"Preferences/Bittorrent/uTP_rate_limited", u"BitTorrent/Session/uTPRateLimited"},
            {u"Preferences/Advanced/trackerEnabled", u"BitTorrent/TrackerEnabled"},
            {u"Preferences/Connection/UPnP", u"Network/PortForwardingEnabled"},
            {u"Preferences/Connection/Proxy/Authentication", u"Network/Proxy/Authentication"},
            {u"Preferences/Connection/Proxy/IP", u"Network/Proxy/IP"},
            {u"Preferences/Connection/ProxyOnlyForTorrents", u"Network/Proxy/OnlyForTorrents"},
            {u"Preferences/Connection/Proxy/Password", u"Network/Proxy/Password"},
            {u"Preferences/Connection/Proxy/Port", u"Network/Proxy/Port"},
            {u"Preferences/Connection/ProxyType", u"Network/Proxy/Type"},
            {u"Preferences/Connection/Proxy/Username", u"Network/Proxy/Username"},
            {u"Preferences/IPFilter/BannedIPs", u"State/BannedIPs"},
        };

        // The texts are what ends up in the settings, so changing one changes what is stored for
        // that number. A stored 3 becomes Monday and a 9 becomes Sunday.
        const EnumName SCHEDULER_DAYS[] =
        {
            {0, "EveryDay"}, {1, "Weekday"}, {2, "Weekend"}, {3, "Monday"}, {4, "Tuesday"}, {5, "Wednesday"}
            , {6, "Thursday"}, {7, "Friday"}, {8, "Saturday"}, {9, "Sunday"}
        };
        // The numbers need not match the positions: None belongs to -1 but sits at index 2. That
        // is why enumName() compares values and does not index the array.
        const EnumName DNS_SERVICES[] = {{0, "DynDNS"}, {1, "NoIP"}, {-1, "None"}};
        const EnumName TRAY_ICON_STYLES[] = {{0, "Normal"}, {1, "MonoDark"}, {2, "MonoLight"}};
        // These numbers are looked up under the new key, so the value must already have been
        // copied there from Preferences/Connection/ProxyType. An old 2 is first copied as 2 and
        // then turned into SOCKS5.
        const EnumName PROXY_TYPES[] =
        {
            {0, "None"}, {1, "HTTP"}, {2, "SOCKS5"}, {3, "HTTP_PW"}, {4, "SOCKS5_PW"}, {5, "SOCKS4"}
        };

        // N is deduced from the array, so the count follows when entries are added or removed.
        // Only a pointer to the array is kept, so it must live as long as the table; the arrays
        // above do, having static storage.
        template <int N>
        constexpr EnumTable makeTable(const char16_t *key, const EnumName (&names)[N])
        {
            return {key, names, N};
        }
    }

    // The count is written without a check, so the pointer must not be null. The array returned is
    // static: the caller may keep the pointer and must not free it.
    const KeyPair *legacyKeys(int *count)
    {
        *count = static_cast<int>(std::size(LEGACY_KEYS));
        return LEGACY_KEYS;
    }

    // A const object at namespace scope is normally private to its source file. The extern
    // declarations in the header, seen first, give these four external linkage, which the
    // templates need when they are instantiated elsewhere.
    const EnumTable SCHEDULER_DAYS_TABLE = makeTable(u"Preferences/Scheduler/days", SCHEDULER_DAYS);
    const EnumTable DNS_SERVICE_TABLE = makeTable(u"Preferences/DynDNS/Service", DNS_SERVICES);
    const EnumTable TRAY_ICON_STYLE_TABLE = makeTable(u"Preferences/Advanced/TrayIconStyle", TRAY_ICON_STYLES);
    const EnumTable PROXY_TYPE_TABLE = makeTable(u"Network/Proxy/Type", PROXY_TYPES);

    // A linear search by value; the first match wins. In the scheduler table 7 gives Friday, while
    // 12 gives null, which migrateNumberToName() takes as an invalid setting and removes. The text
    // returned is a literal and needs no freeing.
    const char *enumName(const EnumTable &table, const int value)
    {
        for (int i = 0; i < table.count; ++i)
        {
            if (table.names[i].value == value)
                return table.names[i].name;
        }
        return nullptr;
    }
}

// Passing two arguments selects the template overload, so this is not a recursive call. The result
// of instance() is dereferenced at once, so it must yield a store by the time this runs; the same
// holds for the functions below.
void migrateSettings()
{
    migrateSettings(*SettingsStorage::instance(), profileFolderPath(ProfileFolder::Config));
}

// When called after migrateSettings(), it finds a queueing choice carried over from the old key
// and leaves it as it is.
void applyChangedDefaults(const bool isNewProfile)
{
    applyChangedDefaults(*SettingsStorage::instance(), isNewProfile);
}

// Converts nothing. It only marks the store as current, after which migrateSettings() skips the
// conversions, so it suits a store that holds no values in an old layout.
void storeMigrationVersion()
{
    storeMigrationVersion(*SettingsStorage::instance());
}

// Neither looks at the stored version nor updates it. The old keys stay in the store, so a second
// call copies their values over the new keys again and undoes changes made there in between.
void renameLegacySettingKeys()
{
    renameLegacySettingKeys(*SettingsStorage::instance());
}

// Can be repeated: an item whose path is already set, or whose data is empty, is passed over.
void moveWebUIHttpsDataToFiles()
{
    moveWebUIHttpsDataToFiles(*SettingsStorage::instance(), profileFolderPath(ProfileFolder::Config));
}
