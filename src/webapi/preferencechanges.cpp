#include "preferencechanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include "feeds/rssautodownloader.h"
#include "foundation/global.h"
#include "session/settingrange.h"

namespace
{
    enum class Conv
    {
        Bool,
        Int,
        Int64,
        Real,
        Text,
        Name,          // an enumeration by enumerator name
        WebUIAddress,  // an IP address, "*" or ""
        ProxyHost,
        List,          // split at line feeds, empty entries kept
        ListNoEmpty,
        SubnetList,    // split at line feeds and commas, no empty entries
        Address,       // canonical IP address text, or ""
        Password,      // write-only: kept unless a new one is given or "…_is_set" is false
        ListenPort,
        Proxy,
        ScheduleFrom,
        ScheduleTo,
        MaxRatio,
        MaxSeedingTime,
        ScanDirs,
        WebUIPassword
    };

    constexpr qint64 INT_MIN_VALUE = std::numeric_limits<int>::min();
    constexpr qint64 INT_MAX_VALUE = std::numeric_limits<int>::max();

    struct Row
    {
        QString key;
        Conv conv;
    };

    constexpr int MAX_PORT = 65535;

    const QString PASSWORD_SET_SUFFIX = u"_is_set"_qs;
    const int MIN_WEBUI_PASSWORD_LENGTH = 6;

    // The order in which changes are applied; the tracker's port comes before
    // the switch that starts it, so that it starts on the new port, and the
    // schedule before the scheduler's switch, which decides at once.
    const QList<Row> &rows()
    {
        static const QList<Row> table {
            {u"torrent_content_layout"_qs, Conv::Name}, {u"start_paused_enabled"_qs, Conv::Bool}
            , {u"torrent_stop_condition"_qs, Conv::Name}, {u"auto_delete_mode"_qs, Conv::Int}
            , {u"preallocate_all"_qs, Conv::Bool}, {u"incomplete_files_ext"_qs, Conv::Bool}
            , {u"auto_tmm_enabled"_qs, Conv::Bool}, {u"torrent_changed_tmm_enabled"_qs, Conv::Bool}
            , {u"save_path_changed_tmm_enabled"_qs, Conv::Bool}, {u"category_changed_tmm_enabled"_qs, Conv::Bool}
            , {u"save_path"_qs, Conv::Text}, {u"temp_path_enabled"_qs, Conv::Bool}, {u"temp_path"_qs, Conv::Text}
            , {u"use_category_paths_in_manual_mode"_qs, Conv::Bool}, {u"export_dir"_qs, Conv::Text}
            , {u"export_dir_fin"_qs, Conv::Text}

            , {u"scan_dirs"_qs, Conv::ScanDirs}, {u"excluded_file_names_enabled"_qs, Conv::Bool}
            , {u"excluded_file_names"_qs, Conv::List}, {u"mail_notification_enabled"_qs, Conv::Bool}
            , {u"mail_notification_sender"_qs, Conv::Text}, {u"mail_notification_email"_qs, Conv::Text}
            , {u"mail_notification_smtp"_qs, Conv::Text}, {u"mail_notification_ssl_enabled"_qs, Conv::Bool}
            , {u"mail_notification_auth_enabled"_qs, Conv::Bool}, {u"mail_notification_username"_qs, Conv::Text}
            , {u"mail_notification_password"_qs, Conv::Password}
            , {u"autorun_on_torrent_added_enabled"_qs, Conv::Bool}, {u"autorun_on_torrent_added_program"_qs, Conv::Text}
            , {u"autorun_enabled"_qs, Conv::Bool}, {u"autorun_program"_qs, Conv::Text}

            , {u"listen_port"_qs, Conv::ListenPort}, {u"upnp"_qs, Conv::Bool}, {u"max_connec"_qs, Conv::Int}
            , {u"max_connec_per_torrent"_qs, Conv::Int}, {u"max_uploads"_qs, Conv::Int}
            , {u"max_uploads_per_torrent"_qs, Conv::Int}, {u"proxy"_qs, Conv::Proxy}
            , {u"proxy_peer_connections"_qs, Conv::Bool}, {u"proxy_torrents_only"_qs, Conv::Bool}
            , {u"proxy_hostname_lookup"_qs, Conv::Bool}, {u"ip_filter_enabled"_qs, Conv::Bool}
            , {u"ip_filter_path"_qs, Conv::Text}, {u"ip_filter_trackers"_qs, Conv::Bool}
            , {u"banned_IPs"_qs, Conv::ListNoEmpty}

            , {u"dl_limit"_qs, Conv::Int}, {u"up_limit"_qs, Conv::Int}, {u"alt_dl_limit"_qs, Conv::Int}
            , {u"alt_up_limit"_qs, Conv::Int}, {u"bittorrent_protocol"_qs, Conv::Int}
            , {u"limit_utp_rate"_qs, Conv::Bool}, {u"limit_tcp_overhead"_qs, Conv::Bool}
            , {u"limit_lan_peers"_qs, Conv::Bool}, {u"schedule_from"_qs, Conv::ScheduleFrom}
            , {u"schedule_to"_qs, Conv::ScheduleTo}, {u"scheduler_days"_qs, Conv::Int}
            , {u"scheduler_enabled"_qs, Conv::Bool}, {u"dht"_qs, Conv::Bool}, {u"pex"_qs, Conv::Bool}
            , {u"lsd"_qs, Conv::Bool}, {u"encryption"_qs, Conv::Int}, {u"anonymous_mode"_qs, Conv::Bool}
            , {u"max_active_checking_torrents"_qs, Conv::Int}, {u"queueing_enabled"_qs, Conv::Bool}
            , {u"max_active_downloads"_qs, Conv::Int}, {u"max_active_torrents"_qs, Conv::Int}
            , {u"max_active_uploads"_qs, Conv::Int}, {u"dont_count_slow_torrents"_qs, Conv::Bool}
            , {u"slow_torrent_dl_rate_threshold"_qs, Conv::Int}, {u"slow_torrent_ul_rate_threshold"_qs, Conv::Int}
            , {u"slow_torrent_inactive_timer"_qs, Conv::Int}

            , {u"max_ratio"_qs, Conv::MaxRatio}, {u"max_seeding_time"_qs, Conv::MaxSeedingTime}
            , {u"max_ratio_act"_qs, Conv::Int}, {u"add_trackers_enabled"_qs, Conv::Bool}
            , {u"add_trackers"_qs, Conv::Text}, {u"locale"_qs, Conv::Text}, {u"performance_warning"_qs, Conv::Bool}
            , {u"web_ui_domain_list"_qs, Conv::Text}, {u"web_ui_address"_qs, Conv::WebUIAddress}
            , {u"web_ui_port"_qs, Conv::Int}, {u"web_ui_upnp"_qs, Conv::Bool}, {u"use_https"_qs, Conv::Bool}
            , {u"web_ui_https_cert_path"_qs, Conv::Text}, {u"web_ui_https_key_path"_qs, Conv::Text}
            , {u"web_ui_username"_qs, Conv::Text}, {u"web_ui_password"_qs, Conv::WebUIPassword}
            , {u"bypass_local_auth"_qs, Conv::Bool}, {u"bypass_auth_subnet_whitelist_enabled"_qs, Conv::Bool}
            , {u"bypass_auth_subnet_whitelist"_qs, Conv::SubnetList}, {u"web_ui_max_auth_fail_count"_qs, Conv::Int}
            , {u"web_ui_ban_duration"_qs, Conv::Int}, {u"web_ui_session_timeout"_qs, Conv::Int}
            , {u"alternative_webui_enabled"_qs, Conv::Bool}, {u"alternative_webui_path"_qs, Conv::Text}
            , {u"web_ui_clickjacking_protection_enabled"_qs, Conv::Bool}
            , {u"web_ui_csrf_protection_enabled"_qs, Conv::Bool}, {u"web_ui_secure_cookie_enabled"_qs, Conv::Bool}
            , {u"web_ui_host_header_validation_enabled"_qs, Conv::Bool}
            , {u"web_ui_use_custom_http_headers_enabled"_qs, Conv::Bool}, {u"web_ui_custom_http_headers"_qs, Conv::Text}
            , {u"web_ui_reverse_proxy_enabled"_qs, Conv::Bool}, {u"web_ui_reverse_proxies_list"_qs, Conv::Text}

            , {u"dyndns_enabled"_qs, Conv::Bool}, {u"dyndns_service"_qs, Conv::Int}
            , {u"dyndns_username"_qs, Conv::Text}, {u"dyndns_password"_qs, Conv::Password}
            , {u"dyndns_domain"_qs, Conv::Text}, {u"rss_refresh_interval"_qs, Conv::Int}
            , {u"rss_max_articles_per_feed"_qs, Conv::Int}, {u"rss_processing_enabled"_qs, Conv::Bool}
            , {u"rss_auto_downloading_enabled"_qs, Conv::Bool}, {u"rss_download_repack_proper_episodes"_qs, Conv::Bool}
            , {u"rss_smart_episode_filters"_qs, Conv::List}, {u"resume_data_storage_type"_qs, Conv::Name}
            , {u"memory_working_set_limit"_qs, Conv::Int}, {u"current_network_interface"_qs, Conv::Text}
            , {u"current_interface_address"_qs, Conv::Address}, {u"save_resume_data_interval"_qs, Conv::Int}
            , {u"recheck_completed_torrents"_qs, Conv::Bool}, {u"refresh_interval"_qs, Conv::Int}
            , {u"resolve_peer_countries"_qs, Conv::Bool}, {u"reannounce_when_address_changed"_qs, Conv::Bool}

            , {u"async_io_threads"_qs, Conv::Int}, {u"hashing_threads"_qs, Conv::Int}
            , {u"file_pool_size"_qs, Conv::Int}, {u"checking_memory_use"_qs, Conv::Int}
            , {u"disk_cache"_qs, Conv::Int}, {u"disk_cache_ttl"_qs, Conv::Int}, {u"disk_queue_size"_qs, Conv::Int64}
            , {u"disk_io_type"_qs, Conv::Int}, {u"disk_io_read_mode"_qs, Conv::Int}
            , {u"disk_io_write_mode"_qs, Conv::Int}, {u"enable_coalesce_read_write"_qs, Conv::Bool}
            , {u"enable_piece_extent_affinity"_qs, Conv::Bool}, {u"enable_upload_suggestions"_qs, Conv::Bool}
            , {u"send_buffer_watermark"_qs, Conv::Int}, {u"send_buffer_low_watermark"_qs, Conv::Int}
            , {u"send_buffer_watermark_factor"_qs, Conv::Int}, {u"connection_speed"_qs, Conv::Int}
            , {u"socket_backlog_size"_qs, Conv::Int}, {u"outgoing_ports_min"_qs, Conv::Int}
            , {u"outgoing_ports_max"_qs, Conv::Int}, {u"upnp_lease_duration"_qs, Conv::Int}
            , {u"peer_tos"_qs, Conv::Int}, {u"utp_tcp_mixed_mode"_qs, Conv::Int}
            , {u"idn_support_enabled"_qs, Conv::Bool}, {u"enable_multi_connections_from_same_ip"_qs, Conv::Bool}
            , {u"validate_https_tracker_certificate"_qs, Conv::Bool}, {u"ssrf_mitigation"_qs, Conv::Bool}
            , {u"block_peers_on_privileged_ports"_qs, Conv::Bool}, {u"embedded_tracker_port"_qs, Conv::Int}
            , {u"embedded_tracker_port_forwarding"_qs, Conv::Bool}, {u"enable_embedded_tracker"_qs, Conv::Bool}
            , {u"upload_slots_behavior"_qs, Conv::Int}, {u"upload_choking_algorithm"_qs, Conv::Int}
            , {u"announce_to_all_trackers"_qs, Conv::Bool}, {u"announce_to_all_tiers"_qs, Conv::Bool}
            , {u"announce_ip"_qs, Conv::Address}, {u"max_concurrent_http_announces"_qs, Conv::Int}
            , {u"stop_tracker_timeout"_qs, Conv::Int}, {u"peer_turnover"_qs, Conv::Int}
            , {u"peer_turnover_cutoff"_qs, Conv::Int}, {u"peer_turnover_interval"_qs, Conv::Int}
            , {u"request_queue_size"_qs, Conv::Int}
        };
        return table;
    }

    // Members read by a combined row, or only ever read back ("proxy_auth_enabled").
    const QSet<QString> &otherKnownKeys()
    {
        static const QSet<QString> keys {
            u"random_port"_qs, u"proxy_type"_qs, u"proxy_ip"_qs, u"proxy_port"_qs, u"proxy_username"_qs
            , u"proxy_password"_qs, u"proxy_auth_enabled"_qs, u"schedule_from_hour"_qs, u"schedule_from_min"_qs
            , u"schedule_to_hour"_qs, u"schedule_to_min"_qs, u"max_ratio_enabled"_qs, u"max_seeding_time_enabled"_qs
            , (u"mail_notification_password"_qs + PASSWORD_SET_SUFFIX), (u"proxy_password"_qs + PASSWORD_SET_SUFFIX)
            , (u"dyndns_password"_qs + PASSWORD_SET_SUFFIX)
        };
        return keys;
    }

    QString refusal(const QString &key, const QString &reason)
    {
        return QObject::tr("Preference \"%1\" refused: %2").arg(key, reason);
    }

    QString notBoolean() { return QObject::tr("not a boolean (true or false)"); }
    QString notInteger() { return QObject::tr("not a whole number"); }
    QString notNumber() { return QObject::tr("not a number"); }
    QString notText() { return QObject::tr("not a text"); }

    QString outOfRange(const qint64 minimum, const qint64 maximum)
    {
        return QObject::tr("out of range: it must be from %1 to %2").arg(QString::number(minimum), QString::number(maximum));
    }

    // The front-end sends some booleans as "true" and "false"; a text that
    // says neither is refused rather than read as true.
    std::optional<bool> toBool(const QJsonValue &value)
    {
        switch (value.type())
        {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double:
            return value.toDouble() != 0;
        case QJsonValue::String:
            {
                const QString text = value.toString().trimmed();
                if (text.isEmpty() || (text == u"0") || (text.compare(u"false", Qt::CaseInsensitive) == 0))
                    return false;
                if ((text == u"1") || (text.compare(u"true", Qt::CaseInsensitive) == 0))
                    return true;
                return std::nullopt;
            }
        default:
            return std::nullopt;
        }
    }

    // The number a value holds, a fraction cut toward zero; a long double
    // holds every 64-bit integer exactly.
    std::optional<long double> toWholeNumber(const QJsonValue &value)
    {
        switch (value.type())
        {
        case QJsonValue::Bool:
            return value.toBool() ? 1 : 0;
        case QJsonValue::Double:
            {
                const double number = value.toDouble();
                if (!std::isfinite(number))
                    return std::nullopt;
                return std::trunc(static_cast<long double>(number));
            }
        case QJsonValue::String:
            {
                const QString text = value.toString().trimmed();
                bool ok = false;
                const qint64 integer = text.toLongLong(&ok);
                if (ok)
                    return static_cast<long double>(integer);
                const double number = text.toDouble(&ok);
                if (ok && std::isfinite(number))
                    return std::trunc(static_cast<long double>(number));
                return std::nullopt;
            }
        default:
            return std::nullopt;
        }
    }

    qint64 clamped(const long double number, const qint64 minimum, const qint64 maximum)
    {
        if (number <= static_cast<long double>(minimum))
            return minimum;
        if (number >= static_cast<long double>(maximum))
            return maximum;
        return static_cast<qint64>(number);
    }

    std::optional<double> toReal(const QJsonValue &value)
    {
        switch (value.type())
        {
        case QJsonValue::Bool:
            return value.toBool() ? 1.0 : 0.0;
        case QJsonValue::Double:
            return value.toDouble();
        case QJsonValue::String:
            {
                bool ok = false;
                const double number = value.toString().trimmed().toDouble(&ok);
                if (ok && std::isfinite(number))
                    return number;
                return std::nullopt;
            }
        default:
            return std::nullopt;
        }
    }

    std::optional<QString> toText(const QJsonValue &value)
    {
        switch (value.type())
        {
        case QJsonValue::Bool:
            return value.toBool() ? u"true"_qs : u"false"_qs;
        case QJsonValue::Double:
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QJsonValue::String:
            return value.toString();
        default:
            return std::nullopt;
        }
    }

    QString canonicalAddress(const QString &text)
    {
        const QHostAddress address {text.trimmed()};
        return address.isNull() ? QString() : address.toString();
    }

    bool isListenAddress(const QString &text)
    {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() || (trimmed == u"*") || !QHostAddress(trimmed).isNull();
    }

    bool isHostText(const QString &text)
    {
        return std::none_of(text.cbegin(), text.cend(), [](const QChar c) { return c.isSpace() || (c.category() == QChar::Other_Control); });
    }

    QList<PreferenceChanges::FolderChange> folderChanges(const QJsonObject &folders)
    {
        using FolderChange = PreferenceChanges::FolderChange;

        QList<FolderChange> changes;
        for (auto it = folders.constBegin(); it != folders.constEnd(); ++it)
        {
            FolderChange change;
            change.folder = it.key();

            // a choice that is no number names the save path; null and the
            // like name an empty one, the default location
            const QJsonValue choice = it.value();
            const std::optional<long double> integer = (choice.isDouble() || choice.isBool() || choice.isString())
                ? toWholeNumber(choice) : std::nullopt;
            if (!integer)
            {
                change.savePath = FolderChange::SavePath::Given;
                change.givenSavePath = toText(choice).value_or(QString());
            }
            else if (*integer == 0)
            {
                change.savePath = FolderChange::SavePath::IntoFolder;
            }
            changes.append(change);
        }
        return changes;
    }

    // Whether a posted value says the same as the record's: then it is no
    // change, whatever a check would say of it.
    bool isSameValue(const QJsonValue &posted, const QJsonValue &current)
    {
        switch (current.type())
        {
        case QJsonValue::Bool:
            return toBool(posted) == std::optional<bool>(current.toBool());
        case QJsonValue::Double:
            return toReal(posted) == std::optional<double>(current.toDouble());
        case QJsonValue::String:
            return toText(posted) == std::optional<QString>(current.toString());
        default:
            return posted == current;
        }
    }

    // Reads the members of one request, noting every value that is refused.
    class Reader
    {
    public:
        Reader(const QJsonObject &object, const QJsonObject &current) : m_object {object}, m_current {current} {}

        bool has(const QString &key) const { return m_object.contains(key); }
        QJsonValue value(const QString &key) const { return m_object.value(key); }
        const QStringList &errors() const { return m_errors; }

        // Absent, or the value the record holds.
        bool isUnchanged(const QString &key) const
        {
            return !has(key) || (m_current.contains(key) && isSameValue(value(key), m_current.value(key)));
        }

        void refuse(const QString &key, const QString &reason)
        {
            m_errors.append(refusal(key, reason));
        }

        bool boolean(const QString &key, const bool fallback = false)
        {
            if (const std::optional<bool> result = toBool(value(key)))
                return *result;
            refuse(key, notBoolean());
            return fallback;
        }

        qint64 integer(const QString &key, const qint64 minimum = INT_MIN_VALUE, const qint64 maximum = INT_MAX_VALUE
            , const bool isRanged = false)
        {
            const std::optional<long double> number = toWholeNumber(value(key));
            if (!number)
            {
                refuse(key, notInteger());
                return 0;
            }
            if (isRanged && ((*number < static_cast<long double>(minimum)) || (*number > static_cast<long double>(maximum))))
            {
                refuse(key, outOfRange(minimum, maximum));
                return 0;
            }
            return clamped(*number, minimum, maximum);
        }

        // A key of the shared table is checked against its range, any other
        // is clamped to 32 bits and its setter decides.
        qint64 rangedInteger(const QString &key)
        {
            if (const BitTorrent::SettingRange *range = BitTorrent::SettingRange::find(key))
                return integer(key, range->minimum, range->maximum, true);
            return integer(key);
        }

        int port(const QString &key, const int minimum = 0)
        {
            return static_cast<int>(integer(key, minimum, MAX_PORT, true));
        }

        double real(const QString &key)
        {
            if (const std::optional<double> result = toReal(value(key)))
                return *result;
            refuse(key, notNumber());
            return 0.0;
        }

        QString text(const QString &key)
        {
            if (const std::optional<QString> result = toText(value(key)))
                return *result;
            refuse(key, notText());
            return {};
        }

        // The stored password stays unless a new one is given, or the client
        // says that none is to be set.
        std::optional<QString> passwordChange(const QString &key)
        {
            const QString password = has(key) ? text(key) : QString();
            if (!password.isEmpty())
                return password;
            const QString flagKey = key + PASSWORD_SET_SUFFIX;
            if (has(flagKey) && !isUnchanged(flagKey) && !boolean(flagKey, true))
                return QString();
            return std::nullopt;
        }

    private:
        const QJsonObject &m_object;
        const QJsonObject &m_current;
        QStringList m_errors;
    };
}

nonstd::expected<PreferenceChanges, QString> PreferenceChanges::parse(const QByteArray &json, const QJsonObject &current)
{
    PreferenceChanges result;

    // a client told 200 would believe that its settings were stored
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return nonstd::make_unexpected(QObject::tr("Preferences not applied: the \"json\" parameter holds no JSON object"));
    const QJsonObject object = document.object();

    QSet<QString> known = otherKnownKeys();
    for (const Row &row : rows())
        known.insert(row.key);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
    {
        if (!known.contains(it.key()))
            result.warnings.append(QObject::tr("Unknown preference ignored: \"%1\"").arg(it.key()));
    }

    // Checked first: a request that fails must change nothing.
    if (object.contains(u"web_ui_password"))
    {
        const std::optional<QString> password = toText(object.value(u"web_ui_password"));
        if (!password || (password->size() < MIN_WEBUI_PASSWORD_LENGTH))
            return nonstd::make_unexpected(QObject::tr("The WebUI password must be at least 6 characters long."));
    }

    Reader reader {object, current};
    const auto has = [&reader](const QString &key) { return reader.has(key); };
    const auto changed = [&reader](const QString &key) { return !reader.isUnchanged(key); };
    const auto add = [&result](const QString &key, const QVariant &value) { result.changes.append({key, value}); };

    for (const Row &row : rows())
    {
        switch (row.conv)
        {
        case Conv::ListenPort:
            {
                if (!changed(u"random_port"_qs) && !changed(row.key))
                    continue;
                const bool isRandom = has(u"random_port"_qs) && reader.boolean(u"random_port"_qs);
                const int port = has(row.key) ? reader.port(row.key) : 0;
                if (isRandom)
                    add(row.key, 0);
                else if (has(row.key))
                    add(row.key, port);
            }
            continue;
        case Conv::Proxy:
            {
                // handed on whole even when nothing in it changed
                ProxyChange proxy;
                if (changed(u"proxy_type"_qs))
                    proxy.type = static_cast<int>(reader.rangedInteger(u"proxy_type"_qs));
                if (changed(u"proxy_ip"_qs))
                {
                    proxy.ip = reader.text(u"proxy_ip"_qs);
                    if (!isHostText(*proxy.ip))
                        reader.refuse(u"proxy_ip"_qs, QObject::tr("a host name or address holds no white space or control character"));
                }
                if (changed(u"proxy_port"_qs))
                    proxy.port = static_cast<quint16>(reader.rangedInteger(u"proxy_port"_qs));
                if (changed(u"proxy_username"_qs))
                    proxy.username = reader.text(u"proxy_username"_qs);
                proxy.password = reader.passwordChange(u"proxy_password"_qs);
                add(row.key, QVariant::fromValue(proxy));
            }
            continue;
        case Conv::ScheduleFrom:
        case Conv::ScheduleTo:
            {
                const QString hourKey = row.key + u"_hour";
                const QString minuteKey = row.key + u"_min";
                if (!changed(hourKey) && !changed(minuteKey))
                    continue;
                // a half pair changes nothing, but is still no time of day
                const int hour = has(hourKey) ? static_cast<int>(reader.integer(hourKey, 0, 23, true)) : 0;
                const int minute = has(minuteKey) ? static_cast<int>(reader.integer(minuteKey, 0, 59, true)) : 0;
                if (has(hourKey) && has(minuteKey))
                    add(row.key, QTime(hour, minute));
            }
            continue;
        case Conv::MaxRatio:
            {
                if (!changed(u"max_ratio_enabled"_qs) && !changed(row.key))
                    continue;
                const double ratio = has(row.key) ? reader.real(row.key) : 0.0;
                if (has(u"max_ratio_enabled"_qs))
                    add(row.key, (reader.boolean(u"max_ratio_enabled"_qs) ? ratio : -1.0));
            }
            continue;
        case Conv::MaxSeedingTime:
            {
                if (!changed(u"max_seeding_time_enabled"_qs) && !changed(row.key))
                    continue;
                const int minutes = has(row.key) ? static_cast<int>(reader.integer(row.key)) : 0;
                if (has(u"max_seeding_time_enabled"_qs))
                    add(row.key, (reader.boolean(u"max_seeding_time_enabled"_qs) ? minutes : -1));
            }
            continue;
        case Conv::Password:
            if (const std::optional<QString> password = reader.passwordChange(row.key))
                add(row.key, *password);
            continue;
        default:
            break;
        }

        if (!changed(row.key))
            continue;

        const QJsonValue value = reader.value(row.key);
        switch (row.conv)
        {
        case Conv::Bool:
            add(row.key, reader.boolean(row.key));
            break;
        case Conv::Int:
            add(row.key, static_cast<int>(reader.rangedInteger(row.key)));
            break;
        case Conv::Int64:
            add(row.key, reader.integer(row.key, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
            break;
        case Conv::Real:
            add(row.key, reader.real(row.key));
            break;
        case Conv::Text:
        case Conv::WebUIPassword:
            add(row.key, reader.text(row.key));
            break;
        case Conv::WebUIAddress:
            {
                const QString address = reader.text(row.key);
                if (!isListenAddress(address))
                    reader.refuse(row.key, QObject::tr("not an IP address, \"*\" or empty"));
                add(row.key, address);
            }
            break;
        case Conv::Name:
            {
                // a name no enumerator has would silently become another choice
                const BitTorrent::SettingRange *range = BitTorrent::SettingRange::find(row.key);
                Q_ASSERT(range);
                const QMetaEnum metaEnum = range->metaEnum;
                bool ok = false;
                const int enumValue = value.isString()
                    ? metaEnum.keyToValue(value.toString().toLatin1().constData(), &ok) : 0;
                if (!ok || (value.toString().toLatin1() != metaEnum.valueToKey(enumValue)) || !range->contains(enumValue))
                    reader.refuse(row.key, QObject::tr("unknown name: it must be %1").arg(range->rangeText()));
                add(row.key, (ok ? enumValue : 0));
            }
            break;
        case Conv::List:
            {
                const QStringList list = reader.text(row.key).split(u'\n');
                if (row.key == u"rss_smart_episode_filters")
                {
                    if (const QString error = RSS::AutoDownloader::smartEpisodeFiltersError(list); !error.isEmpty())
                        reader.refuse(row.key, error);
                }
                add(row.key, list);
            }
            break;
        case Conv::ListNoEmpty:
            add(row.key, reader.text(row.key).split(u'\n', Qt::SkipEmptyParts));
            break;
        case Conv::SubnetList:
            add(row.key, reader.text(row.key).split(QRegularExpression(u"[\\n,]"_qs), Qt::SkipEmptyParts));
            break;
        case Conv::Address:
            add(row.key, canonicalAddress(reader.text(row.key)));
            break;
        case Conv::ScanDirs:
            if (!value.isObject())
                reader.refuse(row.key, QObject::tr("not an object of watched folders and where each saves"));
            add(row.key, QVariant::fromValue(folderChanges(value.toObject())));
            break;
        default:
            break;
        }
    }

    if (!reader.errors().isEmpty())
        return nonstd::make_unexpected(reader.errors().join(u'\n'));
    return result;
}
