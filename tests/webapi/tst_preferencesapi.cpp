// The preference record read and written through "app/preferences" and
// "app/setPreferences" on the real program over HTTP on 127.0.0.1.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include "foundation/global.h"
#include "support/apiprogram.h"
#include "support/portreservation.h"

namespace
{
    // FWH_TEST_PROGRAM has to be defined as a string literal when this is compiled, because
    // QStringLiteral builds its data at compile time.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    // The parentheses are escaped because the text is written as a pattern. Compared as plain
    // text, the backslashes would keep it from matching the log line.
    const QString CLAMP_WARNING = u"RSS refresh interval \\(minutes\\) 0 is out of range, 1 is used instead"_qs;
    // Compared with the whole reply body in webUIPasswordTooShort, so any change in wording, even
    // the final full stop, fails that test.
    const QString PASSWORD_TOO_SHORT = u"The WebUI password must be at least 6 characters long."_qs;

    // Turns the JSON text of a data row into the object to post. Text that does not parse, or
    // whose top level is not an object, gives an empty object and no error, so a typing mistake in
    // a row shows up only as a change that did not happen.
    QJsonObject object(const char *json)
    {
        return QJsonDocument::fromJson(json).object();
    }
}

// Runs all its tests against one program that is started once and keeps its settings from test to
// test. Qt Test calls the slots in the order they are declared here, so each test begins with what
// the earlier ones left: conversions meets the values roundTrip stored, and watchedFolders has to
// empty the folder list first. Moving a slot or adding one in between can therefore change what a
// later one sees. The usual pattern is to post a change, read the record back, and look into the
// stored settings or the log for what the record does not show.
class TestPreferencesAPI final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTrip();
    void passwordsWriteOnly();
    // Qt Test finds the rows by name: conversions_data fills the table, then conversions runs once
    // for each row. Renaming one of the two breaks the link.
    void conversions_data();
    void conversions();
    void webUIPassword();
    void webUIPasswordTooShort_data();
    void webUIPasswordTooShort();
    void watchedFolders();
    void notJson();
    void trackerStartsOnNewPort();

private:
    QString path(const QString &name) const;

    // Set at the start of initTestCase. path() and the tests use it without a null check.
    std::unique_ptr<APIProgram> m_program;
};

// Only joins the name to the fixture's root; nothing is created. Names such as filter.dat or altui
// are posted by roundTrip without being made here.
QString TestPreferencesAPI::path(const QString &name) const
{
    return m_program->fixture().root() + u'/' + name;
}

void TestPreferencesAPI::initTestCase()
{
    // Has to come first: path(), used in the next lines, goes through m_program.
    m_program = std::make_unique<APIProgram>(PROGRAM);
    // The folders that the tests name as save, temporary, export and watched paths. A failed
    // QVERIFY leaves initTestCase, and Qt Test then runs none of the test functions.
    for (const char *name : {"downloads", "temp", "export", "exportfin", "watched", "watched2"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(name))));
    // Written before start(), so that the program comes up with its save path inside the fixture's
    // root.
    QVERIFY(m_program->fixture().putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, path(u"downloads"_qs)}}));
    QVERIFY(m_program->start());
}

void TestPreferencesAPI::cleanupTestCase()
{
    // Qt Test calls cleanupTestCase even after initTestCase has failed, so the pointer is tested
    // before use.
    if (m_program)
        QVERIFY(m_program->stop());
}

// Every group changed to values other than the defaults; what is read back
// and posted unchanged must read back the same, key for key.
void TestPreferencesAPI::roundTrip()
{
    // Read before anything is posted, so the key count is also checked on a record still untouched
    // by these tests.
    const QJsonObject defaults = m_program->preferences();
    // The exact number of keys in the record. Adding or removing a preference means changing it
    // here and in the second check below.
    QCOMPARE(defaults.size(), 177);
    QVERIFY(!defaults.contains(u"web_ui_password"_qs));

    // Two separate ports, since the changes below set a listening port and switch on the embedded
    // tracker in the same request.
    const quint16 listenPort = PortReservation::reserveUntilExit();
    const quint16 trackerPort = PortReservation::reserveUntilExit();
    // kept as they are: the listener, its name and UPnP, which would leave loopback
    const QJsonObject changes {
        {u"torrent_content_layout"_qs, u"NoSubfolder"_qs}, {u"start_paused_enabled"_qs, true}
        , {u"torrent_stop_condition"_qs, u"FilesChecked"_qs}, {u"auto_delete_mode"_qs, 2}
        , {u"preallocate_all"_qs, true}, {u"incomplete_files_ext"_qs, true}, {u"auto_tmm_enabled"_qs, true}
        , {u"torrent_changed_tmm_enabled"_qs, false}, {u"save_path_changed_tmm_enabled"_qs, true}
        , {u"category_changed_tmm_enabled"_qs, true}, {u"save_path"_qs, path(u"downloads"_qs)}
        , {u"temp_path_enabled"_qs, true}, {u"temp_path"_qs, path(u"temp"_qs)}
        , {u"use_category_paths_in_manual_mode"_qs, true}, {u"export_dir"_qs, path(u"export"_qs)}
        , {u"export_dir_fin"_qs, path(u"exportfin"_qs)}
        , {u"scan_dirs"_qs, QJsonObject {{path(u"watched"_qs), 0}, {path(u"watched2"_qs), path(u"downloads"_qs)}}}
        , {u"excluded_file_names_enabled"_qs, true}, {u"excluded_file_names"_qs, u"*.exe\n\n*.scr"_qs}
        , {u"mail_notification_enabled"_qs, false}, {u"mail_notification_sender"_qs, u"from@example.org"_qs}
        , {u"mail_notification_email"_qs, u"to@example.org"_qs}, {u"mail_notification_smtp"_qs, u"127.0.0.1"_qs}
        , {u"mail_notification_ssl_enabled"_qs, true}, {u"mail_notification_auth_enabled"_qs, true}
        , {u"mail_notification_username"_qs, u"mailer"_qs}, {u"mail_notification_password"_qs, u"mail-secret"_qs}
        , {u"autorun_on_torrent_added_enabled"_qs, false}, {u"autorun_on_torrent_added_program"_qs, u"/bin/true %N"_qs}
        , {u"autorun_enabled"_qs, false}, {u"autorun_program"_qs, u"/bin/true %F"_qs}
        , {u"random_port"_qs, false}, {u"listen_port"_qs, listenPort}, {u"max_connec"_qs, 300}
        , {u"max_connec_per_torrent"_qs, 40}, {u"max_uploads"_qs, 30}, {u"max_uploads_per_torrent"_qs, 6}
        , {u"proxy_type"_qs, 4}, {u"proxy_ip"_qs, u"127.0.0.1"_qs}, {u"proxy_port"_qs, 1}
        , {u"proxy_username"_qs, u"proxyuser"_qs}, {u"proxy_password"_qs, u"proxy-secret"_qs}
        , {u"proxy_peer_connections"_qs, false}, {u"proxy_torrents_only"_qs, true}, {u"proxy_hostname_lookup"_qs, false}
        , {u"ip_filter_enabled"_qs, false}, {u"ip_filter_path"_qs, path(u"filter.dat"_qs)}, {u"ip_filter_trackers"_qs, true}
        , {u"banned_IPs"_qs, u"10.0.0.1\n10.0.0.2"_qs}
        , {u"dl_limit"_qs, 2048}, {u"up_limit"_qs, 3072}, {u"alt_dl_limit"_qs, 4096}, {u"alt_up_limit"_qs, 5120}
        , {u"bittorrent_protocol"_qs, 1}, {u"limit_utp_rate"_qs, false}, {u"limit_tcp_overhead"_qs, true}
        , {u"limit_lan_peers"_qs, false}, {u"scheduler_enabled"_qs, false}, {u"schedule_from_hour"_qs, 1}
        , {u"schedule_from_min"_qs, 2}, {u"schedule_to_hour"_qs, 3}, {u"schedule_to_min"_qs, 4}
        , {u"scheduler_days"_qs, 5}, {u"dht"_qs, false}, {u"pex"_qs, false}, {u"lsd"_qs, false}
        , {u"encryption"_qs, 1}, {u"anonymous_mode"_qs, true}, {u"max_active_checking_torrents"_qs, 2}
        , {u"queueing_enabled"_qs, true}, {u"max_active_downloads"_qs, 4}, {u"max_active_torrents"_qs, 8}
        , {u"max_active_uploads"_qs, 5}, {u"dont_count_slow_torrents"_qs, true}
        , {u"slow_torrent_dl_rate_threshold"_qs, 3}, {u"slow_torrent_ul_rate_threshold"_qs, 4}
        , {u"slow_torrent_inactive_timer"_qs, 70}
        , {u"max_ratio_enabled"_qs, true}, {u"max_ratio"_qs, 1.5}, {u"max_seeding_time_enabled"_qs, true}
        , {u"max_seeding_time"_qs, 120}, {u"max_ratio_act"_qs, 2}, {u"add_trackers_enabled"_qs, true}
        , {u"add_trackers"_qs, u"http://127.0.0.1:9/announce"_qs}
        , {u"locale"_qs, u"de_AT"_qs}, {u"performance_warning"_qs, true}
        , {u"web_ui_domain_list"_qs, u"*;fw.home.lan"_qs}, {u"web_ui_upnp"_qs, false}
        , {u"web_ui_https_cert_path"_qs, path(u"cert.pem"_qs)}, {u"web_ui_https_key_path"_qs, path(u"key.pem"_qs)}
        , {u"bypass_local_auth"_qs, false}, {u"bypass_auth_subnet_whitelist_enabled"_qs, false}
        , {u"bypass_auth_subnet_whitelist"_qs, u"10.0.0.0/8\n192.168.0.0/16"_qs}
        , {u"web_ui_max_auth_fail_count"_qs, 7}, {u"web_ui_ban_duration"_qs, 600}, {u"web_ui_session_timeout"_qs, 900}
        , {u"alternative_webui_enabled"_qs, false}, {u"alternative_webui_path"_qs, path(u"altui"_qs)}
        , {u"web_ui_clickjacking_protection_enabled"_qs, true}, {u"web_ui_secure_cookie_enabled"_qs, false}
        , {u"web_ui_use_custom_http_headers_enabled"_qs, false}, {u"web_ui_custom_http_headers"_qs, u"X-Test: 1"_qs}
        , {u"web_ui_reverse_proxy_enabled"_qs, false}, {u"web_ui_reverse_proxies_list"_qs, u"10.0.0.9"_qs}
        , {u"dyndns_enabled"_qs, false}, {u"dyndns_service"_qs, 1}, {u"dyndns_username"_qs, u"dynuser"_qs}
        , {u"dyndns_password"_qs, u"dyn-secret"_qs}, {u"dyndns_domain"_qs, u"fw.example.org"_qs}
        , {u"rss_refresh_interval"_qs, 15}, {u"rss_max_articles_per_feed"_qs, 20}, {u"rss_processing_enabled"_qs, true}
        , {u"rss_auto_downloading_enabled"_qs, true}, {u"rss_download_repack_proper_episodes"_qs, false}
        , {u"rss_smart_episode_filters"_qs, u"s(\\d+)e(\\d+)\n(\\d+)x(\\d+)"_qs}
        , {u"resume_data_storage_type"_qs, u"SQLite"_qs}, {u"memory_working_set_limit"_qs, 256}
        , {u"save_resume_data_interval"_qs, 30}, {u"recheck_completed_torrents"_qs, true}
        , {u"refresh_interval"_qs, 1000}, {u"resolve_peer_countries"_qs, false}
        , {u"reannounce_when_address_changed"_qs, true}
        , {u"async_io_threads"_qs, 4}, {u"hashing_threads"_qs, 2}, {u"file_pool_size"_qs, 50}
        , {u"checking_memory_use"_qs, 16}, {u"disk_cache"_qs, 32}, {u"disk_cache_ttl"_qs, 30}
        , {u"disk_queue_size"_qs, 4194304}, {u"disk_io_type"_qs, 2}, {u"disk_io_read_mode"_qs, 0}
        , {u"disk_io_write_mode"_qs, 2}, {u"enable_coalesce_read_write"_qs, true}
        , {u"enable_piece_extent_affinity"_qs, true}, {u"enable_upload_suggestions"_qs, true}
        , {u"send_buffer_watermark"_qs, 600}, {u"send_buffer_low_watermark"_qs, 20}
        , {u"send_buffer_watermark_factor"_qs, 60}, {u"connection_speed"_qs, 25}, {u"socket_backlog_size"_qs, 40}
        , {u"outgoing_ports_min"_qs, 0}, {u"outgoing_ports_max"_qs, 0}, {u"upnp_lease_duration"_qs, 3600}
        , {u"peer_tos"_qs, 8}, {u"utp_tcp_mixed_mode"_qs, 1}, {u"idn_support_enabled"_qs, true}
        , {u"enable_multi_connections_from_same_ip"_qs, true}, {u"validate_https_tracker_certificate"_qs, false}
        , {u"ssrf_mitigation"_qs, false}, {u"block_peers_on_privileged_ports"_qs, true}
        , {u"embedded_tracker_port"_qs, trackerPort}, {u"embedded_tracker_port_forwarding"_qs, true}
        , {u"enable_embedded_tracker"_qs, true}, {u"current_network_interface"_qs, u"lo"_qs}
        , {u"current_interface_address"_qs, u"127.0.0.1"_qs}, {u"web_ui_csrf_protection_enabled"_qs, false}
        , {u"web_ui_host_header_validation_enabled"_qs, false}
        , {u"upload_slots_behavior"_qs, 1}, {u"upload_choking_algorithm"_qs, 2}
        , {u"announce_to_all_trackers"_qs, true}, {u"announce_to_all_tiers"_qs, false}
        , {u"announce_ip"_qs, u"10.1.2.3"_qs}, {u"max_concurrent_http_announces"_qs, 30}
        , {u"stop_tracker_timeout"_qs, 3}, {u"peer_turnover"_qs, 5}, {u"peer_turnover_cutoff"_qs, 80}
        , {u"peer_turnover_interval"_qs, 200}, {u"request_queue_size"_qs, 700}
    };
    // The values are chosen to survive the program's conversions. The speed limits are multiples
    // of 1024, as dl_limit is cut to whole KiB (1500 would come back as 1024), the hour and minute
    // of each schedule time are sent together, and random_port is false, because true would make
    // listen_port read 0.
    QCOMPARE(m_program->setPreferences(changes).status, 200);

    const QJsonObject first = m_program->preferences();
    // The count must not move: a posted value changes a member of the record but adds none.
    QCOMPARE(first.size(), 177);
    // every change took: only what a setter adjusts by its own rules differs
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
    {
        // The record gives passwords back as empty text, so they can't equal what was posted.
        // passwordsWriteOnly checks them through the stored settings.
        if (it.key().endsWith(u"_password"))
            continue;
        // A key missing from the record gives an undefined value, which equals none of the posted
        // ones, so it fails here too. The message names the key and the value read.
        QVERIFY2(first.value(it.key()) == it.value(), qPrintable(it.key() + u": "_qs + first.value(it.key()).toVariant().toString()));
    }
    // Not among the posted keys: the program has to report it by itself once the proxy members are
    // stored.
    QCOMPARE(first.value(u"proxy_auth_enabled"_qs), QJsonValue(true));

    // Posts the complete record, including the keys not in changes and the empty password fields
    // with their flags, much as a client would that saves everything it has read.
    const WebAppTest::Reply reply = m_program->setPreferences(first);
    QVERIFY2(reply.status == 200, reply.body.constData());
    const QJsonObject second = m_program->preferences();
    // Goes key by key first, so that a failure names the preference that moved.
    for (auto it = first.constBegin(); it != first.constEnd(); ++it)
        QVERIFY2(second.value(it.key()) == it.value(), qPrintable(it.key()));
    // Catches what the loop can't see: a key that is only in the second record.
    QCOMPARE(second, first);

    // Takes back the tracker and the binding to one interface, which would otherwise stay in force
    // for the later tests. trackerStartsOnNewPort in particular begins with the tracker off.
    QCOMPARE(m_program->setPreferences({{u"enable_embedded_tracker"_qs, false}, {u"current_network_interface"_qs, u""_qs}
        , {u"current_interface_address"_qs, u""_qs}}).status, 200);
}

void TestPreferencesAPI::passwordsWriteOnly()
{
    // Each pair holds the key used in the record and the name under which the settings store the
    // value. The second is needed because the record never shows the text.
    const QList<QPair<QString, QString>> passwords {
        {u"mail_notification_password"_qs, u"Preferences/MailNotification/password"_qs}
        , {u"proxy_password"_qs, u"Network/Proxy/Password"_qs}
        , {u"dyndns_password"_qs, u"Preferences/DynDNS/Password"_qs}};
    QJsonObject set;
    // Builds a distinct text for each key, for example "proxy_password-text". The suffix matters:
    // the bare key appears in the record as a name, so only the suffixed text proves a leak.
    for (const auto &[key, settingsKey] : passwords)
        set.insert(key, QString(key + u"-text"));
    QCOMPARE(m_program->setPreferences(set).status, 200);

    const QJsonObject record = m_program->preferences();
    // The raw body is searched as well, so that a password turning up under some other key would
    // also be noticed.
    const QByteArray body = m_program->get(u"preferences"_qs).body;
    QVERIFY(!record.contains(u"web_ui_password"_qs));
    for (const auto &[key, settingsKey] : passwords)
    {
        // The text reads back empty, and the flag next to it is the only sign that a password is
        // stored.
        QCOMPARE(record.value(key), QJsonValue(u""_qs));
        QCOMPARE(record.value(key + u"_is_set"), QJsonValue(true));
        QVERIFY2(!body.contains((key + u"-text").toUtf8()), qPrintable(key));
    }

    // what the options page posts back keeps them
    QCOMPARE(m_program->setPreferences(record).status, 200);
    // The record posted back held "" for each password with its flag true, so empty text alone
    // must not erase a stored one. Only the settings can show that.
    for (const auto &[key, settingsKey] : passwords)
        QCOMPARE(m_program->storedValue(settingsKey).toString(), QString(key + u"-text"));
    // One search covers all three passwords, as they share the suffix.
    QVERIFY(!m_program->log().contains("-text"));

    // an empty field with its flag false clears one
    QCOMPARE(m_program->setPreferences({{u"proxy_password"_qs, u""_qs}, {u"proxy_password_is_set"_qs, false}}).status, 200);
    QCOMPARE(m_program->storedValue(u"Network/Proxy/Password"_qs).toString(), QString());
    QCOMPARE(m_program->preferences().value(u"proxy_password_is_set"_qs), QJsonValue(false));
    // A password that the request did not mention stays as it was.
    QCOMPARE(m_program->storedValue(u"Preferences/DynDNS/Password"_qs).toString(), u"dyndns_password-text"_qs);
}

// Each row holds the changes to post, the key to read back and the value expected there. The rows
// run in order on the same program and some lean on the one before, so keep their order.
void TestPreferencesAPI::conversions_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("key");
    // undefined: the value before the request
    QTest::addColumn<QJsonValue>("expected");

    // With random_port true the posted 6881 loses, and the port reads 0.
    QTest::newRow("random port wins") << object(R"({"random_port": true, "listen_port": 6881})")
        << u"listen_port"_qs << QJsonValue(0);
    // Posts an empty object, so it reads what the row above stored and has to stay right behind
    // it.
    QTest::newRow("random port read") << QJsonObject() << u"random_port"_qs << QJsonValue(true);
    // A false flag wins over the value in the same request: -1 is read, not 2.
    QTest::newRow("ratio off") << object(R"({"max_ratio_enabled": false, "max_ratio": 2})")
        << u"max_ratio"_qs << QJsonValue(-1);
    // Without its flag the ratio is ignored, so the -1 from the row above stays.
    QTest::newRow("ratio alone") << object(R"({"max_ratio": 2})") << u"max_ratio"_qs << QJsonValue(QJsonValue::Undefined);
    // The text "true" counts as a boolean, and a ratio switched on without a value becomes 0.
    QTest::newRow("ratio on without value") << object(R"({"max_ratio_enabled": "true"})") << u"max_ratio"_qs << QJsonValue(0);
    // The number 0 counts as false for the flag, so the 9 is dropped.
    QTest::newRow("seeding time off") << object(R"({"max_seeding_time_enabled": 0, "max_seeding_time": 9})")
        << u"max_seeding_time"_qs << QJsonValue(-1);
    QTest::newRow("tmm as text") << object(R"({"auto_tmm_enabled": "false"})") << u"auto_tmm_enabled"_qs << QJsonValue(false);
    QTest::newRow("tmm as number") << object(R"({"auto_tmm_enabled": 1})") << u"auto_tmm_enabled"_qs << QJsonValue(true);
    // true becomes the number 1. roundTrip left 2 here, so the change is visible.
    QTest::newRow("auto delete as boolean") << object(R"({"auto_delete_mode": true})") << u"auto_delete_mode"_qs << QJsonValue(1);
    // The limit is kept in whole KiB: 1500 / 1024 is 1.46, cut to 1, which reads back as 1024.
    QTest::newRow("limit in KiB") << object(R"({"dl_limit": 1500})") << u"dl_limit"_qs << QJsonValue(1024);
    // An hour without its minute is ignored, and the earlier hour stays.
    QTest::newRow("half a schedule pair") << object(R"({"schedule_from_hour": 5})")
        << u"schedule_from_hour"_qs << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("layout by name") << object(R"({"torrent_content_layout": "Subfolder"})")
        << u"torrent_content_layout"_qs << QJsonValue(u"Subfolder"_qs);
    QTest::newRow("rss interval clamped") << object(R"({"rss_refresh_interval": 0})")
        << u"rss_refresh_interval"_qs << QJsonValue(1);
    QTest::newRow("numeric text") << object(R"({"scheduler_days": "4"})") << u"scheduler_days"_qs << QJsonValue(4);
    // The fraction is cut, not rounded, which would give 13.
    QTest::newRow("fraction cut") << object(R"({"max_connec": 12.9})") << u"max_connec"_qs << QJsonValue(12);
    // 1e12 is beyond the range of a signed 32-bit integer and ends at its maximum, 2147483647,
    // instead of wrapping.
    QTest::newRow("clamped to 32 bits") << object(R"({"web_ui_session_timeout": 1e12})")
        << u"web_ui_session_timeout"_qs << QJsonValue(2147483647);
    // Empty lines are dropped from this list, while the next row shows that excluded_file_names
    // keeps them.
    QTest::newRow("banned without empty entries") << object(R"({"banned_IPs": "10.0.0.1\n\n10.0.0.2"})")
        << u"banned_IPs"_qs << QJsonValue(u"10.0.0.1\n10.0.0.2"_qs);
    QTest::newRow("excluded keeps empty entries") << object(R"({"excluded_file_names": "a\n\nb"})")
        << u"excluded_file_names"_qs << QJsonValue(u"a\n\nb"_qs);
    // Commas and line breaks both separate subnets, and the trailing break adds no empty entry.
    // The list reads back with one subnet per line.
    QTest::newRow("subnets at commas") << object(R"({"bypass_auth_subnet_whitelist": "10.0.0.0/8,192.168.0.0/16\n"})")
        << u"bypass_auth_subnet_whitelist"_qs << QJsonValue(u"10.0.0.0/8\n192.168.0.0/16"_qs);
    QTest::newRow("announce address trimmed") << object(R"({"announce_ip": "  10.0.0.7 "})")
        << u"announce_ip"_qs << QJsonValue(u"10.0.0.7"_qs);
    // The address is rewritten in its shortest form: lower case, with the zero groups folded into
    // "::".
    QTest::newRow("announce address canonical") << object(R"({"announce_ip": "2001:DB8:0:0::1"})")
        << u"announce_ip"_qs << QJsonValue(u"2001:db8::1"_qs);
    // The row above left a valid address, so the empty result shows that bad text clears the old
    // value rather than keeping it.
    QTest::newRow("announce no address") << object(R"({"announce_ip": "not an address"})")
        << u"announce_ip"_qs << QJsonValue(u""_qs);
    // An interface that does not exist is still accepted and reads back as posted. conversions
    // also checks the name stored with it.
    QTest::newRow("unknown interface") << object(R"({"current_network_interface": "nosuch0"})")
        << u"current_network_interface"_qs << QJsonValue(u"nosuch0"_qs);
    // Undoes the row above, so that later tests don't run bound to a missing interface.
    QTest::newRow("any interface again") << object(R"({"current_network_interface": ""})")
        << u"current_network_interface"_qs << QJsonValue(u""_qs);
    // Keys are matched by exact case: "Max_Connec" is as unknown as "no_such_key", and max_connec
    // keeps its value.
    QTest::newRow("unknown key") << object(R"({"Max_Connec": 5, "no_such_key": 1})") << u"max_connec"_qs
        << QJsonValue(QJsonValue::Undefined);
}

// Posts the row's changes and compares one key of the record. Three rows get a further check,
// picked by row name; if a row is renamed only in conversions_data, its check is silently skipped.
void TestPreferencesAPI::conversions()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    // Has to be read before the post: rows with an undefined expectation are compared with it.
    const QJsonValue before = m_program->preferences().value(key);
    // Marks the end of the log before the request, so that lines from earlier rows are not
    // counted.
    const qsizetype logSize = m_program->log().size();
    QCOMPARE(m_program->setPreferences(changes).status, 200);
    QCOMPARE(m_program->preferences().value(key), (expected.isUndefined() ? before : expected));

    // The log line may arrive later than the reply, hence the wait of up to 10 seconds.
    if (QByteArray(QTest::currentDataTag()) == "rss interval clamped")
        QTRY_COMPARE_WITH_TIMEOUT(AppFrameTest::countLines(m_program->log().mid(logSize), CLAMP_WARNING), 1, 10000);
    // No name is stored for an interface that was not found. An absent entry would pass as well,
    // since it also reads as empty text.
    if (QByteArray(QTest::currentDataTag()) == "unknown interface")
        QCOMPARE(m_program->storedValue(u"BitTorrent/Session/InterfaceName"_qs).toString(), QString());
    if (QByteArray(QTest::currentDataTag()) == "unknown key")
    {
        // Waiting for one key is enough if the warnings follow the order of the keys: QJsonObject
        // sorts them, which puts "Max_Connec" ahead of "no_such_key".
        QTRY_VERIFY_WITH_TIMEOUT(m_program->log().mid(logSize).contains("no_such_key"), 10000);
        QVERIFY(m_program->log().mid(logSize).contains("Max_Connec"));
    }
}

// Changes the login password of the shared program for good, so any later test that logs in anew
// needs "newpass1".
void TestPreferencesAPI::webUIPassword()
{
    QCOMPARE(m_program->setPreferences({{u"web_ui_password"_qs, u"newpass1"_qs}}).status, 200);
    // Checks the size of the stored digest, which already rules out that the 8 characters were
    // stored as they are.
    QCOMPARE(m_program->storedValue(u"Preferences/WebUI/Password_PBKDF2"_qs).toByteArray().size(), 113);

    // A new client for each login, so that neither attempt can profit from a session opened
    // before.
    WebAppTest::Client fresh {m_program->baseUrl()};
    QCOMPARE(fresh.login(AppFrameTest::USERNAME, u"newpass1"_qs).body, QByteArray("Ok."));
    WebAppTest::Client old {m_program->baseUrl()};
    // login() without arguments does not use the new password, so it has to be turned down now.
    QCOMPARE(old.login().body, QByteArray("Fails."));
    QVERIFY(!m_program->log().contains("newpass1"));
    QVERIFY(!m_program->preferences().contains(u"web_ui_password"_qs));
}

void TestPreferencesAPI::webUIPasswordTooShort_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("short") << u"abc"_qs;
    // Empty text is an error here, unlike the passwords in passwordsWriteOnly, where it means no
    // change.
    QTest::newRow("empty") << u""_qs;
    // One character below the minimum of 6, so it tests the limit itself.
    QTest::newRow("five") << u"12345"_qs;
}

// A request with one bad member must be refused as a whole: the valid dl_limit sent with it may
// not be stored either.
void TestPreferencesAPI::webUIPasswordTooShort()
{
    QFETCH(QString, password);

    const QByteArray digest = m_program->storedValue(u"Preferences/WebUI/Password_PBKDF2"_qs).toByteArray();
    const QJsonValue limit = m_program->preferences().value(u"dl_limit"_qs);
    // 9 * 1024 is a whole number of KiB, so it would read back as 9216 if it were applied, with no
    // rounding to blur the comparison.
    const WebAppTest::Reply reply = m_program->setPreferences({{u"dl_limit"_qs, 9 * 1024}, {u"web_ui_password"_qs, password}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(QString::fromUtf8(reply.body), PASSWORD_TOO_SHORT);
    QCOMPARE(m_program->preferences().value(u"dl_limit"_qs), limit);
    // The digest is compared with the one read before the request, so the old password stays in
    // force.
    QCOMPARE(m_program->storedValue(u"Preferences/WebUI/Password_PBKDF2"_qs).toByteArray(), digest);
}

// Goes through the forms a folder's value can take in scan_dirs: 0, 1 or a path as text. Each post
// replaces the whole list, and each step builds on the list left by the one before.
void TestPreferencesAPI::watchedFolders()
{
    const QString watched = path(u"watched"_qs);
    const QString watched2 = path(u"watched2"_qs);

    // Clears the two folders left by roundTrip, so that the next steps start from a known list.
    QCOMPARE(m_program->setPreferences({{u"scan_dirs"_qs, QJsonObject()}}).status, 200);
    QCOMPARE(m_program->preferences().value(u"scan_dirs"_qs).toObject(), QJsonObject());

    QCOMPARE(m_program->setPreferences({{u"scan_dirs"_qs, QJsonObject {{watched, 0}, {watched2, u"/srv/media"_qs}}}}).status, 200);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the commas inside them.
    QCOMPARE(m_program->preferences().value(u"scan_dirs"_qs).toObject()
        , (QJsonObject {{watched, 0}, {watched2, u"/srv/media"_qs}}));

    // 1 keeps a folder's options; a folder left out goes
    QCOMPARE(m_program->setPreferences({{u"scan_dirs"_qs, QJsonObject {{watched, 1}}}}).status, 200);
    // The folder had 0 and was posted with 1, yet reads 0, which proves that its options were
    // kept.
    QCOMPARE(m_program->preferences().value(u"scan_dirs"_qs).toObject(), (QJsonObject {{watched, 0}}));

    // a relative folder is skipped with a warning; the other members apply
    const qsizetype logSize = m_program->log().size();
    QCOMPARE(m_program->setPreferences({{u"scan_dirs"_qs, QJsonObject {{u"relative/dir"_qs, 0}, {watched2, 1}}}}).status, 200);
    // Here 1 does read back as 1, because watched2 was removed in the step before and had no
    // options left to keep.
    QCOMPARE(m_program->preferences().value(u"scan_dirs"_qs).toObject(), (QJsonObject {{watched2, 1}}));
    QTRY_COMPARE_WITH_TIMEOUT(AppFrameTest::countLines(m_program->log().mid(logSize)
        , u"Watched folder not set: \"relative/dir\""_qs), 1, 10000);

    // Leaves no watched folder behind for the tests that follow.
    QCOMPARE(m_program->setPreferences({{u"scan_dirs"_qs, QJsonObject()}}).status, 200);
    QCOMPARE(m_program->preferences().value(u"scan_dirs"_qs).toObject(), QJsonObject());
}

void TestPreferencesAPI::notJson()
{
    // refused: a client told 200 would believe its settings stored
    const QJsonObject before = m_program->preferences();
    // The closing brace is missing, so this is not JSON at all. The next line sends valid JSON
    // whose top level is an array, which is refused as well.
    QCOMPARE(m_program->setPreferencesText(u"{\"dl_limit\": 4096"_qs).status, 400);
    QCOMPARE(m_program->setPreferencesText(u"[1, 2]"_qs).status, 400);
    // Compares the whole record, so that a refused request can't have changed any member.
    QCOMPARE(m_program->preferences(), before);

    // The request is well formed, but its only field has another name than the one expected, which
    // must also give 400 and not count as an empty change.
    const WebAppTest::Reply missing = m_program->post(u"setPreferences"_qs, {{u"other"_qs, u"{}"_qs}});
    QCOMPARE(missing.status, 400);
    QCOMPARE(missing.body, QByteArray("Bad Request"));
}

// Switches the tracker on and off through the preferences and checks by real connections that the
// running program follows without a restart.
void TestPreferencesAPI::trackerStartsOnNewPort()
{
    // A newly reserved port, so the test does not depend on the tracker port that roundTrip
    // stored.
    const quint16 port = PortReservation::reserveUntilExit();
    QCOMPARE(m_program->setPreferences({{u"enable_embedded_tracker"_qs, true}
        , {u"embedded_tracker_port"_qs, port}, {u"embedded_tracker_port_forwarding"_qs, false}}).status, 200);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // There is a single attempt and no retry, so the tracker has to be listening by the time the
    // 200 reply is in.
    QVERIFY2(socket.waitForConnected(5000), qPrintable(socket.errorString()));

    QCOMPARE(m_program->setPreferences({{u"enable_embedded_tracker"_qs, false}}).status, 200);
    // A second socket, because the first still holds its connection. Only a new attempt shows
    // whether the port is still open.
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(2000));
}

// Runs with a QCoreApplication, which is enough for the sockets and needs no display. The moc file
// is included below because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same unit.
QTEST_GUILESS_MAIN(TestPreferencesAPI)
#include "tst_preferencesapi.moc"
