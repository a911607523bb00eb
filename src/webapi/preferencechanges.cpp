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

#include "foundation/global.h"
#include "session/sessionsettingsenums.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"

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
        Port,          // an int clamped to 0..65535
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

    struct Row
    {
        QString key;
        Conv conv;
    };

    const QString PASSWORD_SET_SUFFIX = u"_is_set"_qs;
    const int MIN_WEBUI_PASSWORD_LENGTH = 6;

    // The order in which changes are applied; the tracker's port comes before
    // the switch that starts it, so that it starts on the new port.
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
            , {u"limit_lan_peers"_qs, Conv::Bool}, {u"scheduler_enabled"_qs, Conv::Bool}
            , {u"schedule_from"_qs, Conv::ScheduleFrom}, {u"schedule_to"_qs, Conv::ScheduleTo}
            , {u"scheduler_days"_qs, Conv::Int}, {u"dht"_qs, Conv::Bool}, {u"pex"_qs, Conv::Bool}
            , {u"lsd"_qs, Conv::Bool}, {u"encryption"_qs, Conv::Int}, {u"anonymous_mode"_qs, Conv::Bool}
            , {u"max_active_checking_torrents"_qs, Conv::Int}, {u"queueing_enabled"_qs, Conv::Bool}
            , {u"max_active_downloads"_qs, Conv::Int}, {u"max_active_torrents"_qs, Conv::Int}
            , {u"max_active_uploads"_qs, Conv::Int}, {u"dont_count_slow_torrents"_qs, Conv::Bool}
            , {u"slow_torrent_dl_rate_threshold"_qs, Conv::Int}, {u"slow_torrent_ul_rate_threshold"_qs, Conv::Int}
            , {u"slow_torrent_inactive_timer"_qs, Conv::Int}

            , {u"max_ratio"_qs, Conv::MaxRatio}, {u"max_seeding_time"_qs, Conv::MaxSeedingTime}
            , {u"max_ratio_act"_qs, Conv::Int}, {u"add_trackers_enabled"_qs, Conv::Bool}
            , {u"add_trackers"_qs, Conv::Text}, {u"locale"_qs, Conv::Text}, {u"performance_warning"_qs, Conv::Bool}
            , {u"web_ui_domain_list"_qs, Conv::Text}, {u"web_ui_address"_qs, Conv::Text}
            , {u"web_ui_port"_qs, Conv::Port}, {u"web_ui_upnp"_qs, Conv::Bool}, {u"use_https"_qs, Conv::Bool}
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
            , {u"block_peers_on_privileged_ports"_qs, Conv::Bool}, {u"embedded_tracker_port"_qs, Conv::Port}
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

    QMetaEnum nameEnum(const QString &key)
    {
        if (key == u"torrent_content_layout")
            return QMetaEnum::fromType<BitTorrent::TorrentContentLayout>();
        if (key == u"torrent_stop_condition")
            return QMetaEnum::fromType<BitTorrent::Torrent::StopCondition>();
        return QMetaEnum::fromType<BitTorrent::ResumeDataStorageType>();
    }

    bool toBool(const QJsonValue &value)
    {
        switch (value.type())
        {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double:
            return value.toDouble() != 0;
        case QJsonValue::String:
            {
                const QString text = value.toString();
                return !(text.isEmpty() || (text == u"0") || (text.compare(u"false", Qt::CaseInsensitive) == 0));
            }
        default:
            return false;
        }
    }

    // A fraction is cut toward zero; what lies outside the range is clamped to it.
    qint64 clampedInteger(const double number, const qint64 minimum, const qint64 maximum)
    {
        if (std::isnan(number))
            return 0;
        const double truncated = std::trunc(number);
        if (truncated <= static_cast<double>(minimum))
            return minimum;
        if (truncated >= static_cast<double>(maximum))
            return maximum;
        return static_cast<qint64>(truncated);
    }

    std::optional<qint64> integerFromText(const QString &text, const qint64 minimum, const qint64 maximum)
    {
        bool ok = false;
        const qint64 integer = text.toLongLong(&ok);
        if (ok)
            return std::clamp(integer, minimum, maximum);
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number))
            return clampedInteger(number, minimum, maximum);
        return std::nullopt;
    }

    qint64 toInteger(const QJsonValue &value, const qint64 minimum, const qint64 maximum)
    {
        switch (value.type())
        {
        case QJsonValue::Bool:
            return value.toBool() ? 1 : 0;
        case QJsonValue::Double:
            return clampedInteger(value.toDouble(), minimum, maximum);
        case QJsonValue::String:
            return integerFromText(value.toString(), minimum, maximum).value_or(0);
        default:
            return 0;
        }
    }

    int toInt(const QJsonValue &value)
    {
        return static_cast<int>(toInteger(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    int toPort(const QJsonValue &value)
    {
        return static_cast<int>(toInteger(value, 0, std::numeric_limits<quint16>::max()));
    }

    double toReal(const QJsonValue &value)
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
                const double number = value.toString().toDouble(&ok);
                return (ok && std::isfinite(number)) ? number : 0.0;
            }
        default:
            return 0.0;
        }
    }

    QString toText(const QJsonValue &value)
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
            return {};
        }
    }

    QString canonicalAddress(const QString &text)
    {
        const QHostAddress address {text.trimmed()};
        return address.isNull() ? QString() : address.toString();
    }

    // The stored password stays unless a new one is given, or the client
    // says that none is to be set.
    std::optional<QString> passwordChange(const QJsonObject &json, const QString &key)
    {
        const QString password = toText(json.value(key));
        if (!password.isEmpty())
            return password;
        const QString flagKey = key + PASSWORD_SET_SUFFIX;
        if (json.contains(flagKey) && !toBool(json.value(flagKey)))
            return QString();
        return std::nullopt;
    }

    QList<PreferenceChanges::FolderChange> folderChanges(const QJsonValue &value)
    {
        using FolderChange = PreferenceChanges::FolderChange;

        QList<FolderChange> changes;
        const QJsonObject folders = value.toObject();
        for (auto it = folders.constBegin(); it != folders.constEnd(); ++it)
        {
            FolderChange change;
            change.folder = it.key();

            const QJsonValue choice = it.value();
            std::optional<qint64> integer;
            if (choice.isDouble() || choice.isBool())
                integer = toInteger(choice, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            else if (choice.isString())
                integer = integerFromText(choice.toString(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());

            if (!integer)
            {
                change.savePath = FolderChange::SavePath::Given;
                change.givenSavePath = toText(choice);
            }
            else if (*integer == 0)
            {
                change.savePath = FolderChange::SavePath::IntoFolder;
            }
            changes.append(change);
        }
        return changes;
    }
}

nonstd::expected<PreferenceChanges, QString> PreferenceChanges::parse(const QByteArray &json)
{
    PreferenceChanges result;

    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        result.warnings.append(QObject::tr("Preferences not applied: the \"json\" parameter holds no JSON object"));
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
        const QString password = toText(object.value(u"web_ui_password"));
        if (password.size() < MIN_WEBUI_PASSWORD_LENGTH)
            return nonstd::make_unexpected(QObject::tr("The WebUI password must be at least 6 characters long."));
    }

    const auto has = [&object](const QString &key) { return object.contains(key); };
    const auto add = [&result](const QString &key, const QVariant &value) { result.changes.append({key, value}); };

    for (const Row &row : rows())
    {
        const QJsonValue value = object.value(row.key);
        switch (row.conv)
        {
        case Conv::ListenPort:
            if (has(u"random_port"_qs) && toBool(object.value(u"random_port")))
                add(row.key, 0);
            else if (has(row.key))
                add(row.key, toPort(value));
            continue;
        case Conv::Proxy:
            {
                // handed on whole even when nothing in it changed
                ProxyChange proxy;
                if (has(u"proxy_type"_qs))
                    proxy.type = toInt(object.value(u"proxy_type"));
                if (has(u"proxy_ip"_qs))
                    proxy.ip = toText(object.value(u"proxy_ip"));
                if (has(u"proxy_port"_qs))
                    proxy.port = static_cast<quint16>(toPort(object.value(u"proxy_port")));
                if (has(u"proxy_username"_qs))
                    proxy.username = toText(object.value(u"proxy_username"));
                proxy.password = passwordChange(object, u"proxy_password"_qs);
                add(row.key, QVariant::fromValue(proxy));
            }
            continue;
        case Conv::ScheduleFrom:
        case Conv::ScheduleTo:
            {
                const QString hourKey = row.key + u"_hour";
                const QString minuteKey = row.key + u"_min";
                if (has(hourKey) && has(minuteKey))
                    add(row.key, QTime(toInt(object.value(hourKey)), toInt(object.value(minuteKey))));
            }
            continue;
        case Conv::MaxRatio:
            if (has(u"max_ratio_enabled"_qs))
            {
                add(row.key, (toBool(object.value(u"max_ratio_enabled"))
                    ? (has(row.key) ? toReal(value) : 0.0) : -1.0));
            }
            continue;
        case Conv::MaxSeedingTime:
            if (has(u"max_seeding_time_enabled"_qs))
                add(row.key, (toBool(object.value(u"max_seeding_time_enabled")) ? (has(row.key) ? toInt(value) : 0) : -1));
            continue;
        case Conv::Password:
            if (const std::optional<QString> password = passwordChange(object, row.key))
                add(row.key, *password);
            continue;
        default:
            break;
        }

        if (!has(row.key))
            continue;

        switch (row.conv)
        {
        case Conv::Bool:
            add(row.key, toBool(value));
            break;
        case Conv::Int:
            add(row.key, toInt(value));
            break;
        case Conv::Int64:
            add(row.key, toInteger(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
            break;
        case Conv::Real:
            add(row.key, toReal(value));
            break;
        case Conv::Text:
        case Conv::WebUIPassword:
            add(row.key, toText(value));
            break;
        case Conv::Name:
            {
                bool ok = false;
                const int enumValue = nameEnum(row.key).keyToValue(toText(value).toLatin1().constData(), &ok);
                add(row.key, (ok ? enumValue : 0));
            }
            break;
        case Conv::Port:
            add(row.key, toPort(value));
            break;
        case Conv::List:
            add(row.key, toText(value).split(u'\n'));
            break;
        case Conv::ListNoEmpty:
            add(row.key, toText(value).split(u'\n', Qt::SkipEmptyParts));
            break;
        case Conv::SubnetList:
            add(row.key, toText(value).split(QRegularExpression(u"[\\n,]"_qs), Qt::SkipEmptyParts));
            break;
        case Conv::Address:
            add(row.key, canonicalAddress(toText(value)));
            break;
        case Conv::ScanDirs:
            add(row.key, QVariant::fromValue(folderChanges(value)));
            break;
        default:
            break;
        }
    }
    return result;
}
