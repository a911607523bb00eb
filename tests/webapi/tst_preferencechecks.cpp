// Every value of "app/setPreferences" is checked before anything is stored,
// on the real program over HTTP on 127.0.0.1: a bad value answers 400 naming
// its key and changes nothing, the web UI's listener cannot be changed into
// one that does not work, and a restart with a bad stored value comes up
// with the default and a warning.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "foundation/global.h"
#include "support/apiprogram.h"
#include "support/portreservation.h"
#include "support/webservertestutils.h"

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // A text that does not parse gives an empty object without any complaint, so a slip in one of
    // the rows below would post no change at all.
    QJsonObject object(const char *json)
    {
        return QJsonDocument::fromJson(json).object();
    }

    // The parser takes an array or an object at the top, so the text is wrapped and the value
    // taken out again: value("1024") parses [1024] and returns 1024.
    QJsonValue value(const char *json)
    {
        return QJsonDocument::fromJson(QByteArray("[") + json + ']').array().at(0);
    }

    // A closed port on the local host is refused at once, so the three seconds are not used up by
    // the negated checks. The connection is dropped on return.
    bool canConnect(const quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }

    // The keys of the record by the kind of value they take, with the range
    // of those that have one.
    const QStringList BOOL_KEYS {
        u"start_paused_enabled"_qs, u"preallocate_all"_qs, u"incomplete_files_ext"_qs, u"auto_tmm_enabled"_qs
        , u"torrent_changed_tmm_enabled"_qs, u"save_path_changed_tmm_enabled"_qs, u"category_changed_tmm_enabled"_qs
        , u"temp_path_enabled"_qs, u"use_category_paths_in_manual_mode"_qs, u"excluded_file_names_enabled"_qs
        , u"mail_notification_enabled"_qs, u"mail_notification_ssl_enabled"_qs, u"mail_notification_auth_enabled"_qs
        , u"autorun_on_torrent_added_enabled"_qs, u"autorun_enabled"_qs, u"random_port"_qs, u"upnp"_qs
        , u"proxy_peer_connections"_qs, u"proxy_torrents_only"_qs, u"proxy_hostname_lookup"_qs
        , u"ip_filter_enabled"_qs, u"ip_filter_trackers"_qs, u"limit_utp_rate"_qs, u"limit_tcp_overhead"_qs
        , u"limit_lan_peers"_qs, u"scheduler_enabled"_qs, u"dht"_qs, u"pex"_qs, u"lsd"_qs, u"anonymous_mode"_qs
        , u"queueing_enabled"_qs, u"dont_count_slow_torrents"_qs, u"max_ratio_enabled"_qs
        , u"max_seeding_time_enabled"_qs, u"add_trackers_enabled"_qs, u"performance_warning"_qs
        , u"web_ui_upnp"_qs, u"use_https"_qs, u"bypass_local_auth"_qs, u"bypass_auth_subnet_whitelist_enabled"_qs
        , u"alternative_webui_enabled"_qs, u"web_ui_clickjacking_protection_enabled"_qs
        , u"web_ui_csrf_protection_enabled"_qs, u"web_ui_secure_cookie_enabled"_qs
        , u"web_ui_host_header_validation_enabled"_qs, u"web_ui_use_custom_http_headers_enabled"_qs
        , u"web_ui_reverse_proxy_enabled"_qs, u"dyndns_enabled"_qs, u"rss_processing_enabled"_qs
        , u"rss_auto_downloading_enabled"_qs, u"rss_download_repack_proper_episodes"_qs
        , u"recheck_completed_torrents"_qs, u"resolve_peer_countries"_qs, u"reannounce_when_address_changed"_qs
        , u"enable_coalesce_read_write"_qs, u"enable_piece_extent_affinity"_qs, u"enable_upload_suggestions"_qs
        , u"idn_support_enabled"_qs, u"enable_multi_connections_from_same_ip"_qs
        , u"validate_https_tracker_certificate"_qs, u"ssrf_mitigation"_qs, u"block_peers_on_privileged_ports"_qs
        , u"embedded_tracker_port_forwarding"_qs, u"enable_embedded_tracker"_qs, u"announce_to_all_trackers"_qs
        , u"announce_to_all_tiers"_qs};

    // Whole numbers that are not refused for their size. everyKey_data() tries them only with
    // wrong types and with text that is no number; what setters make of odd values is shown in
    // clampedBySetter_data().
    const QStringList INT_KEYS {
        u"max_connec"_qs, u"max_connec_per_torrent"_qs, u"max_uploads"_qs, u"max_uploads_per_torrent"_qs
        , u"dl_limit"_qs, u"up_limit"_qs, u"alt_dl_limit"_qs, u"alt_up_limit"_qs, u"max_active_checking_torrents"_qs
        , u"max_active_downloads"_qs, u"max_active_torrents"_qs, u"max_active_uploads"_qs
        , u"slow_torrent_dl_rate_threshold"_qs, u"slow_torrent_ul_rate_threshold"_qs
        , u"slow_torrent_inactive_timer"_qs, u"web_ui_max_auth_fail_count"_qs, u"web_ui_ban_duration"_qs
        , u"web_ui_session_timeout"_qs, u"rss_refresh_interval"_qs, u"rss_max_articles_per_feed"_qs
        , u"memory_working_set_limit"_qs, u"async_io_threads"_qs, u"hashing_threads"_qs, u"file_pool_size"_qs
        , u"checking_memory_use"_qs, u"disk_cache"_qs, u"disk_cache_ttl"_qs, u"disk_queue_size"_qs
        , u"send_buffer_watermark"_qs, u"send_buffer_low_watermark"_qs, u"send_buffer_watermark_factor"_qs
        , u"connection_speed"_qs, u"socket_backlog_size"_qs, u"max_concurrent_http_announces"_qs
        , u"stop_tracker_timeout"_qs, u"peer_turnover_interval"_qs, u"request_queue_size"_qs
        , u"max_seeding_time"_qs};

    // Both ends belong to the range. They are 64 bits wide because the test also posts maximum +
    // 1, which for 2147483647 no longer fits an int.
    struct Range
    {
        QString key;
        qint64 minimum;
        qint64 maximum;
    };

    // A value one below the minimum and one above the maximum has to be refused for each key, so
    // an entry must match the program's range exactly.
    const QList<Range> RANGED_KEYS {
        {u"auto_delete_mode"_qs, 0, 2}, {u"listen_port"_qs, 0, 65535}, {u"proxy_type"_qs, 0, 5}
        , {u"proxy_port"_qs, 0, 65535}, {u"bittorrent_protocol"_qs, 0, 2}, {u"scheduler_days"_qs, 0, 9}
        , {u"encryption"_qs, 0, 2}, {u"max_ratio_act"_qs, 0, 3}, {u"web_ui_port"_qs, 1, 65535}
        , {u"dyndns_service"_qs, 0, 1}, {u"save_resume_data_interval"_qs, 0, 35791}
        , {u"refresh_interval"_qs, 30, 3600000}, {u"disk_io_type"_qs, 0, 2}, {u"disk_io_read_mode"_qs, 0, 1}
        , {u"disk_io_write_mode"_qs, 0, 2}, {u"outgoing_ports_min"_qs, 0, 65535}
        , {u"outgoing_ports_max"_qs, 0, 65535}, {u"upnp_lease_duration"_qs, 0, 2147483647}
        , {u"peer_tos"_qs, 0, 255}, {u"utp_tcp_mixed_mode"_qs, 0, 1}, {u"embedded_tracker_port"_qs, 1, 65535}
        , {u"upload_slots_behavior"_qs, 0, 1}, {u"upload_choking_algorithm"_qs, 0, 2}
        , {u"peer_turnover"_qs, 0, 100}, {u"peer_turnover_cutoff"_qs, 0, 100}};

    // For these only the type is tried: null, an array and an object are refused. Keys whose text
    // is also checked for its content have rows of their own further down.
    const QStringList TEXT_KEYS {
        u"save_path"_qs, u"temp_path"_qs, u"export_dir"_qs, u"export_dir_fin"_qs, u"excluded_file_names"_qs
        , u"mail_notification_sender"_qs, u"mail_notification_email"_qs, u"mail_notification_smtp"_qs
        , u"mail_notification_username"_qs, u"mail_notification_password"_qs
        , u"autorun_on_torrent_added_program"_qs, u"autorun_program"_qs, u"proxy_ip"_qs, u"proxy_username"_qs
        , u"proxy_password"_qs, u"ip_filter_path"_qs, u"banned_IPs"_qs, u"add_trackers"_qs, u"locale"_qs
        , u"web_ui_domain_list"_qs, u"web_ui_address"_qs, u"web_ui_https_cert_path"_qs
        , u"web_ui_https_key_path"_qs, u"web_ui_username"_qs, u"bypass_auth_subnet_whitelist"_qs
        , u"alternative_webui_path"_qs, u"web_ui_custom_http_headers"_qs, u"web_ui_reverse_proxies_list"_qs
        , u"dyndns_username"_qs, u"dyndns_password"_qs, u"dyndns_domain"_qs, u"rss_smart_episode_filters"_qs
        , u"current_network_interface"_qs, u"current_interface_address"_qs, u"announce_ip"_qs};

    // These take one of a fixed set of names, matched with their letter case; numbers are refused.
    const QStringList NAME_KEYS {u"torrent_content_layout"_qs, u"torrent_stop_condition"_qs, u"resume_data_storage_type"_qs};

    // Members that a key is read only together with.
    QJsonObject withCompanions(const QString &key, const QJsonValue &value, const QJsonObject &record)
    {
        // Starts with the value under test and adds what has to go with it, so that a refusal or
        // an acceptance is about that value and not about a missing partner.
        QJsonObject changes {{key, value}};
        if (key == u"max_ratio")
            changes.insert(u"max_ratio_enabled"_qs, true);
        else if (key == u"max_seeding_time")
            changes.insert(u"max_seeding_time_enabled"_qs, true);
        else if (key.startsWith(u"schedule_from_") || key.startsWith(u"schedule_to_"))
        {
            // "schedule_from_hour" gives the prefix "schedule_from_", so the missing half is
            // "schedule_from_min". The half under test is already in changes and is not
            // overwritten by the record's value.
            const QString prefix = key.left(key.lastIndexOf(u'_') + 1);
            for (const QString &part : {u"hour"_qs, u"min"_qs})
            {
                if (!changes.contains(prefix + part))
                    changes.insert(prefix + part, record.value(prefix + part));
            }
        }
        return changes;
    }

    // The value as the options page would send it: booleans and numbers in
    // the forms it uses.
    QJsonValue asPosted(const QJsonValue &value, const int variant)
    {
        // Odd variants send the text form, even ones the JSON value itself: true becomes "true"
        // and 1500 becomes "1500". Texts, arrays and objects pass through unchanged.
        if (value.isBool() && (variant % 2))
            return value.toBool() ? u"true"_qs : u"false"_qs;
        // With 17 significant digits a double survives the way into text and back, so the program
        // compares the very number it reported.
        if (value.isDouble() && (variant % 2))
            return QString::number(value.toDouble(), 'g', 17);
        return value;
    }
}

class TestPreferenceChecks final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in this order, and most of them share the one program started here.
    // Each has to leave it serving plain HTTP with the shared client logged in, or the ones after
    // it fail too.
    void initTestCase();
    void cleanupTestCase();
    void everyKey_data();
    void everyKey();
    void reportedInputs_data();
    void reportedInputs();
    void clampedBySetter_data();
    void clampedBySetter();
    void listenerRefused_data();
    void listenerRefused();
    void httpsOnAndOff();
    void httpsFilesReadOnlyWhenChanged();
    void trackerFollowsItsPortAlone();
    void badStoredValues_data();
    void badStoredValues();
    void storedSmartFilterInvalid();
    void storedHttpsCannotListen();
    void addressRefusedRestartServes();
    void alternativeFrontEnd();
    void storedAlternativeFrontEndUnusable_data();
    void storedAlternativeFrontEndUnusable();
    void storedValuesOfAnOlderBuild();
    void notAnObject_data();
    void notAnObject();
    void trackerPortBusy();
    void schedulerSavedOutsideItsWindow();

private:
    QString path(const QString &name) const;
    // The common check for a request that must be refused: status, key in the message and an
    // unchanged record.
    void checkRefused(const QJsonObject &changes, const QString &key);

    // Created in initTestCase(); the tests of stored settings start programs of their own, since a
    // profile has to be written before the start.
    std::unique_ptr<APIProgram> m_program;
    // The certificate that the HTTPS tests make their clients trust; its PEM files lie in the
    // "tls" folder of the profile.
    WebServerTest::CertificateFiles m_certificate;
    // The preferences as they were right after the start. everyKey_data() builds its rows from
    // them; tests that compare before and after read the record anew.
    QJsonObject m_record;
};

// Needs m_program, whose profile folder it builds on, so it must not be called before
// initTestCase() has created that.
QString TestPreferenceChecks::path(const QString &name) const
{
    return m_program->fixture().root() + u'/' + name;
}

void TestPreferenceChecks::initTestCase()
{
    m_program = std::make_unique<APIProgram>(PROGRAM);
    QVERIFY(QDir().mkpath(path(u"downloads"_qs)));
    // The folders come before the certificates, which are written into them. "emptyui" stays
    // without any page and serves as the front-end location that has to be refused.
    QVERIFY(QDir().mkpath(path(u"tls/other"_qs)));
    QVERIFY(QDir().mkpath(path(u"emptyui"_qs)));
    m_certificate = WebServerTest::makeSelfSignedCertificate(path(u"tls"_qs));
    QVERIFY(!m_certificate.certificate.isEmpty());
    // a key of its own, which belongs to another certificate
    QVERIFY(!WebServerTest::makeSelfSignedCertificate(path(u"tls/other"_qs)).key.isEmpty());
    // It has the frame of a PEM file but no certificate inside, so that reading it succeeds and
    // parsing it fails.
    QVERIFY(AppFrameTest::writeFile(path(u"tls/garbage.pem"_qs), "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n"));
    // Has to be stored before the start below, because the profile is read then.
    QVERIFY(m_program->fixture().putLoopbackSettings({{u"BitTorrent/Session/DefaultSavePath"_qs, path(u"downloads"_qs)}}));
    QVERIFY(m_program->start());
    m_record = m_program->preferences();
    // A short record would quietly weaken the tests, which look up the valid value of each key in
    // it, so its size is checked once here.
    QVERIFY(m_record.size() > 170);
}

void TestPreferenceChecks::cleanupTestCase()
{
    // The pointer is still empty if the setup failed before creating the program.
    if (m_program)
        QVERIFY(m_program->stop());
}

// A bad value beside a good one: 400 naming the key, and the good one is
// not stored either.
void TestPreferenceChecks::checkRefused(const QJsonObject &changes, const QString &key)
{
    // Read anew for each call, since earlier rows may have changed a setting.
    const QJsonObject before = m_program->preferences();
    QJsonObject request = changes;
    // A valid change rides along: if it were stored before the bad value was found, the comparison
    // at the end would show it. When max_connec is itself under test, its bad value must stay and
    // nothing is added.
    if (!request.contains(u"max_connec"_qs))
        request.insert(u"max_connec"_qs, before.value(u"max_connec"_qs).toInt() + 1);

    const WebAppTest::Reply reply = m_program->setPreferences(request);
    QCOMPARE(reply.status, 400);
    // An empty key skips this check, for the one refusal that is worded without the key.
    if (!key.isEmpty())
        QVERIFY2(reply.body.contains(u"Preference \"%1\" refused: "_qs.arg(key).toUtf8()), reply.body.constData());
    // The whole record is compared, so a change to any setting it reports is caught, not just to
    // those in the request.
    QCOMPARE(m_program->preferences(), before);
}

void TestPreferenceChecks::everyKey_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("key");
    // 200 with the record unchanged, or 400 naming the key
    QTest::addColumn<bool>("isValid");

    // Valid rows post what the program itself reported, so they stay correct if its defaults
    // change.
    const QJsonObject &record = m_record;
    // No key in the lists below accepts any of these. Booleans are not among them, because a
    // number may be given as one: clampedBySetter_data() posts true for a mode and expects 1.
    const QList<QJsonValue> notScalars {QJsonValue(QJsonValue::Null), QJsonArray {1}, QJsonObject {{u"a"_qs, 1}}};
    int variant = 0;
    const auto addValid = [&](const QString &key, const QJsonValue &current)
    {
        // The counter goes up with each valid row, so neighbouring keys take turns between the
        // JSON form and the text form. The lists have a fixed order, which gives a key the same
        // form in each run.
        QTest::addRow("%s: valid", qPrintable(key)) << withCompanions(key, asPosted(current, ++variant), record) << key << true;
    };
    const auto addInvalid = [&](const QString &key, const char *what, const QJsonValue &bad)
    {
        QTest::addRow("%s: %s", qPrintable(key), what) << withCompanions(key, bad, record) << key << false;
    };

    for (const QString &key : BOOL_KEYS)
    {
        // "random_port" true would move the engine
        if (key != u"random_port")
            addValid(key, record.value(key));
        addInvalid(key, "not a boolean", u"maybe"_qs);
        // The number of the JSON type goes into the row's name to tell the three apart: 0 for
        // null, 4 for an array and 5 for an object.
        for (const QJsonValue &bad : notScalars)
            addInvalid(key, qPrintable(u"type "_qs + QString::number(bad.type())), bad);
    }
    for (const QString &key : INT_KEYS)
    {
        addValid(key, record.value(key));
        addInvalid(key, "no number", u"abc"_qs);
        for (const QJsonValue &bad : notScalars)
            addInvalid(key, qPrintable(u"type "_qs + QString::number(bad.type())), bad);
    }
    for (const Range &range : RANGED_KEYS)
    {
        addValid(range.key, record.value(range.key));
        // For web_ui_port, with its range of 1 to 65535, these two rows post 0 and 65536. JSON
        // numbers are doubles, which hold all of these values exactly.
        addInvalid(range.key, "below", static_cast<double>(range.minimum - 1));
        addInvalid(range.key, "above", static_cast<double>(range.maximum + 1));
        addInvalid(range.key, "no number", u"abc"_qs);
        addInvalid(range.key, "null", QJsonValue(QJsonValue::Null));
    }
    for (const QString &key : TEXT_KEYS)
    {
        addValid(key, record.value(key));
        for (const QJsonValue &bad : notScalars)
            addInvalid(key, qPrintable(u"type "_qs + QString::number(bad.type())), bad);
    }
    for (const QString &key : NAME_KEYS)
    {
        addValid(key, record.value(key));
        addInvalid(key, "unknown name", u"Bogus"_qs);
        // "legacy" must not pass for "Legacy": names are not matched regardless of letter case.
        addInvalid(key, "letter case", record.value(key).toString().toLower());
        addInvalid(key, "number", 1);
        addInvalid(key, "null", QJsonValue(QJsonValue::Null));
    }
    // A negative ratio in the record means that there is no limit. The row also switches the limit
    // on and so needs a real ratio, for which 1.5 stands in; everyKey() allows for that change.
    addValid(u"max_ratio"_qs, record.value(u"max_ratio"_qs).toDouble() < 0 ? 1.5 : record.value(u"max_ratio"_qs));
    addInvalid(u"max_ratio"_qs, "no number", u"abc"_qs);
    addInvalid(u"max_ratio"_qs, "array", QJsonArray {2});
    // The values right outside the day: the last hour is 23. withCompanions() adds the minutes, so
    // the pair is complete.
    for (const char *key : {"schedule_from_hour", "schedule_to_hour"})
    {
        addValid(QString::fromLatin1(key), record.value(QString::fromLatin1(key)));
        addInvalid(QString::fromLatin1(key), "24", 24);
        addInvalid(QString::fromLatin1(key), "-1", -1);
    }
    for (const char *key : {"schedule_from_min", "schedule_to_min"})
    {
        addValid(QString::fromLatin1(key), record.value(QString::fromLatin1(key)));
        addInvalid(QString::fromLatin1(key), "60", 60);
    }
    addValid(u"scan_dirs"_qs, record.value(u"scan_dirs"_qs));
    addInvalid(u"scan_dirs"_qs, "array", QJsonArray {1, 2});
    addInvalid(u"scan_dirs"_qs, "null", QJsonValue(QJsonValue::Null));
    addInvalid(u"scan_dirs"_qs, "text", u"notadict"_qs);
    // Only refusals are tried for the password, so no row changes the one the shared client logs
    // in with.
    addInvalid(u"web_ui_password"_qs, "too short", u"12345"_qs);
    addInvalid(u"web_ui_password"_qs, "null", QJsonValue(QJsonValue::Null));
}

void TestPreferenceChecks::everyKey()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, key);
    QFETCH(bool, isValid);

    if (!isValid)
    {
        // The password's refusal reads "The WebUI password must be at least 6 characters long."
        // and has no key in quotes, so only the status and the unchanged record are checked for
        // it.
        checkRefused(changes, (key == u"web_ui_password") ? QString() : key);
        return;
    }

    const QJsonObject before = m_program->preferences();
    const WebAppTest::Reply reply = m_program->setPreferences(changes);
    QVERIFY2(reply.status == 200, reply.body.constData());
    const QJsonObject after = m_program->preferences();
    // This row may really change the record, to 1.5 with the limit switched on, so just the ratio
    // is compared. Going through a variant reads it whether it was posted as a number or as text.
    if (key == u"max_ratio")
    {
        QCOMPARE(after.value(key).toDouble(), changes.value(key).toVariant().toDouble());
        return;
    }
    // Posting the reported value back has to change nothing, in this setting or in any other.
    QCOMPARE(after, before);
}

// The inputs of the report, each refused with its reason.
void TestPreferenceChecks::reportedInputs_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason");

    // The common start of all range messages. Rows that append both limits check the exact range,
    // the others only that it was the range that failed.
    const QString range = u"out of range: it must be from "_qs;
    QTest::newRow("refresh -5") << object(R"({"refresh_interval": -5})") << u"refresh_interval"_qs << range + u"30 to 3600000";
    QTest::newRow("refresh 0") << object(R"({"refresh_interval": 0})") << u"refresh_interval"_qs << range;
    QTest::newRow("web UI port -1") << object(R"({"web_ui_port": -1})") << u"web_ui_port"_qs << range + u"1 to 65535";
    QTest::newRow("web UI port 0") << object(R"({"web_ui_port": "0"})") << u"web_ui_port"_qs << range;
    QTest::newRow("proxy type 99") << object(R"({"proxy_type": 99})") << u"proxy_type"_qs << range + u"0 to 5";
    QTest::newRow("proxy port 70000") << object(R"({"proxy_port": 70000})") << u"proxy_port"_qs << range + u"0 to 65535";
    QTest::newRow("proxy port -5") << object(R"({"proxy_port": -5})") << u"proxy_port"_qs << range;
    QTest::newRow("proxy port abc") << object(R"({"proxy_port": "abc"})") << u"proxy_port"_qs << u"not a whole number"_qs;
    // Inside the JSON text \n is an escape, so the host arrives with a real line feed in it and
    // would continue as a second line wherever it is written out.
    QTest::newRow("proxy host with a line feed") << object(R"({"proxy_type": 2, "proxy_ip": "127.0.0.1\nX-Evil: 1", "proxy_port": 1080})")
        << u"proxy_ip"_qs << u"white space or control character"_qs;
    QTest::newRow("auto delete 7") << object(R"({"auto_delete_mode": 7})") << u"auto_delete_mode"_qs << range + u"0 to 2";
    QTest::newRow("auto delete -1") << object(R"({"auto_delete_mode": -1})") << u"auto_delete_mode"_qs << range;
    QTest::newRow("auto delete Always") << object(R"({"auto_delete_mode": "Always"})") << u"auto_delete_mode"_qs << u"not a whole number"_qs;
    QTest::newRow("dyndns -1") << object(R"({"dyndns_service": -1})") << u"dyndns_service"_qs << range + u"0 to 1";
    QTest::newRow("dyndns 7") << object(R"({"dyndns_service": 7})") << u"dyndns_service"_qs << range;
    QTest::newRow("ratio action 99") << object(R"({"max_ratio_act": 99})") << u"max_ratio_act"_qs << range + u"0 to 3";
    QTest::newRow("resume store Bogus") << object(R"({"resume_data_storage_type": "Bogus"})") << u"resume_data_storage_type"_qs
        << u"unknown name: it must be one of Legacy, SQLite"_qs;
    QTest::newRow("resume store 1") << object(R"({"resume_data_storage_type": 1})") << u"resume_data_storage_type"_qs << u"unknown name"_qs;
    QTest::newRow("resume store null") << object(R"({"resume_data_storage_type": null})") << u"resume_data_storage_type"_qs << u"unknown name"_qs;
    QTest::newRow("from hour 25") << object(R"({"schedule_from_hour": 25, "schedule_from_min": 0})") << u"schedule_from_hour"_qs << range + u"0 to 23";
    QTest::newRow("from minute 99") << object(R"({"schedule_from_hour": 8, "schedule_from_min": 99})") << u"schedule_from_min"_qs << range + u"0 to 59";
    // Half a pair on its own would change nothing, but its value is checked all the same.
    QTest::newRow("half a pair, out of range") << object(R"({"schedule_to_hour": 25})") << u"schedule_to_hour"_qs << range;
    QTest::newRow("days 42") << object(R"({"scheduler_days": 42})") << u"scheduler_days"_qs << range + u"0 to 9";
    QTest::newRow("days abc") << object(R"({"scheduler_days": "abc"})") << u"scheduler_days"_qs << u"not a whole number"_qs;
    QTest::newRow("watched folders array") << object(R"({"scan_dirs": [1, 2]})") << u"scan_dirs"_qs << u"not an object"_qs;
    QTest::newRow("watched folders null") << object(R"({"scan_dirs": null})") << u"scan_dirs"_qs << u"not an object"_qs;
    QTest::newRow("watched folders text") << object(R"({"scan_dirs": "notadict"})") << u"scan_dirs"_qs << u"not an object"_qs;
    // The two lines are two filters. The first compiles, the second lacks its closing bracket, and
    // the reason quotes only the one at fault.
    QTest::newRow("smart filter no expression") << object(R"({"rss_smart_episode_filters": "s(\\d+)e(\\d+)\n(\\d+x"})")
        << u"rss_smart_episode_filters"_qs << u"The smart episode filter \"(\\d+x\" is no valid regular expression: "_qs;
    // Each of the two compiles on its own, but both name a group n, which one expression may not
    // do twice; the refusal is about the combination.
    QTest::newRow("smart filters clash") << object(R"({"rss_smart_episode_filters": "(?<n>\\d+)x\n(?<n>\\d+)e"})")
        << u"rss_smart_episode_filters"_qs << u"cannot be used together"_qs;
    QTest::newRow("boolean maybe") << object(R"({"dht": "maybe"})") << u"dht"_qs << u"not a boolean"_qs;
    QTest::newRow("web UI address no address") << object(R"({"web_ui_address": "localhost"})") << u"web_ui_address"_qs
        << u"not an IP address"_qs;
}

void TestPreferenceChecks::reportedInputs()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, key);
    QFETCH(QString, reason);

    const QJsonObject before = m_program->preferences();
    // None of the rows sets max_connec, so a good change always rides along, and the last
    // comparison would show it if it had been stored.
    changes.insert(u"max_connec"_qs, before.value(u"max_connec"_qs).toInt() + 1);
    const WebAppTest::Reply reply = m_program->setPreferences(changes);
    QCOMPARE(reply.status, 400);
    const QString body = QString::fromUtf8(reply.body);
    QVERIFY2(body.contains(u"Preference \"%1\" refused: "_qs.arg(key)), qPrintable(body));
    QVERIFY2(body.contains(reason), qPrintable(body));
    QCOMPARE(m_program->preferences(), before);
}

// What a setter adjusts by its own rules is still accepted.
void TestPreferenceChecks::clampedBySetter_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    // Any negative count is stored as -1, which stands for no limit.
    QTest::newRow("connections unlimited") << object(R"({"max_connec": -5})") << u"max_connec"_qs << value("-1");
    QTest::newRow("active downloads unlimited") << object(R"({"max_active_downloads": -7})") << u"max_active_downloads"_qs << value("-1");
    QTest::newRow("checking memory at least 1") << object(R"({"checking_memory_use": 0})") << u"checking_memory_use"_qs << value("1");
    // The value is far above what the setting can hold and is cut to its maximum; a setter's own
    // limit is not an error for the caller.
    QTest::newRow("disk cache at most") << object(R"({"disk_cache": 99999999})") << u"disk_cache"_qs << value("33554431");
    QTest::newRow("threads at most 1024") << object(R"({"async_io_threads": "5000"})") << u"async_io_threads"_qs << value("1024");
    QTest::newRow("RSS interval at least 1") << object(R"({"rss_refresh_interval": 0})") << u"rss_refresh_interval"_qs << value("1");
    // The limit is kept in whole KiB: 1500 bytes hold one of them, so 1024 is read back.
    QTest::newRow("limit in KiB") << object(R"({"dl_limit": 1500})") << u"dl_limit"_qs << value("1024");
    QTest::newRow("refresh lowest") << object(R"({"refresh_interval": "30"})") << u"refresh_interval"_qs << value("30");
    // Sets the interval back after the row before it, which went to the lowest value allowed. The
    // rows share one program, so their order matters.
    QTest::newRow("refresh again") << object(R"({"refresh_interval": 1500})") << u"refresh_interval"_qs << value("1500");
    QTest::newRow("resume data off") << object(R"({"save_resume_data_interval": 0})") << u"save_resume_data_interval"_qs << value("0");
    QTest::newRow("resume data back") << object(R"({"save_resume_data_interval": 60})") << u"save_resume_data_interval"_qs << value("60");
    // The raw string needs the delimiter J because its text contains a closing bracket followed by
    // a quote, which would end it early.
    QTest::newRow("smart filters") << object(R"J({"rss_smart_episode_filters": "s(\\d+)e(\\d+)\n(\\d+)x(\\d+)"})J")
        << u"rss_smart_episode_filters"_qs << QJsonValue(u"s(\\d+)e(\\d+)\n(\\d+)x(\\d+)"_qs);
    QTest::newRow("auto delete as boolean") << object(R"({"auto_delete_mode": true})") << u"auto_delete_mode"_qs << value("1");
    // Takes back the 1 of the row before.
    QTest::newRow("auto delete off") << object(R"({"auto_delete_mode": "0"})") << u"auto_delete_mode"_qs << value("0");
}

void TestPreferenceChecks::clampedBySetter()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    const WebAppTest::Reply reply = m_program->setPreferences(changes);
    QVERIFY2(reply.status == 200, reply.body.constData());
    // Only the key in question is compared, as its new value is meant to be stored this time.
    QCOMPARE(m_program->preferences().value(key), expected);
}

// A listener change that could not work is refused, and the running one
// still serves a client that logs in afresh.
void TestPreferenceChecks::listenerRefused_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason");

    const QString tls = m_program->fixture().root() + u"/tls/";
    const auto https = [&tls](const QString &cert, const QString &key)
    {
        return QJsonObject {{u"use_https"_qs, true}, {u"web_ui_https_cert_path"_qs, QString(tls + cert)}, {u"web_ui_https_key_path"_qs, QString(tls + key)}};
    };
    // The port is known only when the test runs, so an empty set of changes marks the row for
    // which listenerRefused() occupies a port and fills it in.
    QTest::newRow("port taken") << QJsonObject() << u"web_ui_port"_qs << u"cannot listen on IP: 127.0.0.1, port: "_qs;
    QTest::newRow("certificate missing") << https(u"missing.pem"_qs, u"key.pem"_qs) << u"web_ui_https_cert_path"_qs
        << u"cannot read \"%1missing.pem\""_qs.arg(tls);
    // The path exists but is a folder, so it fails on reading and not on looking it up.
    QTest::newRow("certificate a folder") << https(u"other"_qs, u"key.pem"_qs) << u"web_ui_https_cert_path"_qs << u"cannot read"_qs;
    QTest::newRow("certificate garbage") << https(u"garbage.pem"_qs, u"key.pem"_qs) << u"web_ui_https_cert_path"_qs
        << u"holds no certificate in PEM form"_qs;
    QTest::newRow("key missing") << https(u"cert.pem"_qs, u"missing.pem"_qs) << u"web_ui_https_key_path"_qs << u"cannot read"_qs;
    // The file can be read and is proper PEM, but what it holds is a certificate and no key.
    QTest::newRow("key is a certificate") << https(u"cert.pem"_qs, u"cert.pem"_qs) << u"web_ui_https_key_path"_qs
        << u"holds no unencrypted RSA or EC private key"_qs;
    // Both files are good by themselves. This pair would get through checks of the single files
    // and fail only once a client connects.
    QTest::newRow("key of another certificate") << https(u"cert.pem"_qs, u"other/key.pem"_qs) << u"web_ui_https_key_path"_qs
        << u"does not belong to the certificate"_qs;
    // Takes the paths from the stored settings, which the test resets before each row.
    QTest::newRow("switch alone, no files") << QJsonObject {{u"use_https"_qs, true}} << u"web_ui_https_cert_path"_qs << QString();
    // a documentation address, on no host: binding it sends nothing
    QTest::newRow("address not on this host") << QJsonObject {{u"web_ui_address"_qs, u"192.0.2.1"_qs}} << u"web_ui_address"_qs
        << u"cannot listen on IP: 192.0.2.1, port: "_qs;
    // With both posted, the address is the one to blame, and the message has to say so instead of
    // naming the port.
    QTest::newRow("address and port not on this host") << QJsonObject {{u"web_ui_address"_qs, u"192.0.2.1"_qs}, {u"web_ui_port"_qs, 1}}
        << u"web_ui_address"_qs << u"The address is not available"_qs;
    const QString root = m_program->fixture().root();
    const auto altUI = [](const QString &folder)
    {
        return QJsonObject {{u"alternative_webui_enabled"_qs, true}, {u"alternative_webui_path"_qs, folder}};
    };
    QTest::newRow("front-end location empty") << altUI(u""_qs) << u"alternative_webui_path"_qs << u"no folder is set"_qs;
    QTest::newRow("front-end location missing") << altUI(root + u"/nofolder") << u"alternative_webui_path"_qs << u"is no folder"_qs;
    // initTestCase() made this folder without any page, so the location passes as a folder and
    // fails for its missing entry page.
    QTest::newRow("front-end location without pages") << altUI(root + u"/emptyui") << u"alternative_webui_path"_qs
        << u"holds no readable front-end: \"public/index.html\" cannot be read"_qs;
    QTest::newRow("front-end location is a file") << altUI(root + u"/tls/cert.pem") << u"alternative_webui_path"_qs << u"is no folder"_qs;
    // The row without a key is the one expected to succeed.
    QTest::newRow("front-end path alone") << QJsonObject {{u"alternative_webui_path"_qs, u""_qs}} << QString() << QString();
}

void TestPreferenceChecks::listenerRefused()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, key);
    QFETCH(QString, reason);

    // Declared out here so that the port stays taken until the test ends, while the request is
    // checked.
    QTcpServer blocker;
    if (changes.isEmpty())
    {
        // Port 0 lets the system choose a free one, which is then taken for certain.
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        changes.insert(u"web_ui_port"_qs, blocker.serverPort());
    }
    // Gives every row the same start whatever the one before it left, and gives the row that only
    // turns HTTPS on no files to fall back on.
    QCOMPARE(m_program->setPreferences({{u"web_ui_https_cert_path"_qs, u""_qs}, {u"web_ui_https_key_path"_qs, u""_qs}}).status, 200);

    const QJsonObject before = m_program->preferences();
    const WebAppTest::Reply reply = m_program->setPreferences(changes);
    if (key.isEmpty())
    {
        // harmless while the switch is off
        QVERIFY2(reply.status == 200, reply.body.constData());
        // Posts the record read before, which puts back whatever the accepted change altered.
        QCOMPARE(m_program->setPreferences(before).status, 200);
        return;
    }
    QCOMPARE(reply.status, 400);
    const QString body = QString::fromUtf8(reply.body);
    QVERIFY2(body.startsWith(u"Preference \"%1\" refused: "_qs.arg(key)), qPrintable(body));
    QVERIFY2(body.contains(reason), qPrintable(body));
    // A refused listener setting must not be stored, or the next start would fail with it.
    QCOMPARE(m_program->preferences(), before);

    // A client of its own has no session or open connection to rely on, so its login shows that
    // the listener still accepts new ones.
    WebAppTest::Client fresh {m_program->baseUrl()};
    QCOMPARE(fresh.login().body, QByteArray("Ok."));
}

// Good files pass the checks: the listener moves to HTTPS and back.
void TestPreferenceChecks::httpsOnAndOff()
{
    const QString tls = m_program->fixture().root() + u"/tls/";
    // The three are checked together: the switch is of no use without a matching certificate and
    // key.
    QCOMPARE(m_program->setPreferences({{u"use_https"_qs, true}, {u"web_ui_https_cert_path"_qs, QString(tls + u"cert.pem")}
        , {u"web_ui_https_key_path"_qs, QString(tls + u"key.pem")}}).status, 200);

    // Same port as before, only the scheme differs. The certificate is self-signed, so the client
    // would reject it unless told to trust it.
    WebAppTest::Client secure {u"https://127.0.0.1:%1"_qs.arg(m_program->fixture().webUIPort())};
    secure.trustCertificate(QSslCertificate(m_certificate.certificate));
    // The answer to the request comes before the listener has necessarily moved, so the login is
    // repeated for up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(secure.login().body, QByteArray("Ok."), 10000);

    // Has to go through the HTTPS client, because the port no longer speaks plain HTTP and the
    // shared client cannot reach it.
    QCOMPARE(secure.post(u"/api/v2/app/setPreferences"_qs, WebAppTest::formEncode({{u"json"_qs, u"{\"use_https\": false}"_qs}})).status, 200);
    WebAppTest::Client plain {m_program->baseUrl()};
    QTRY_COMPARE_WITH_TIMEOUT(plain.login().body, QByteArray("Ok."), 10000);
    // The shared client starts a new session here, since the following tests go on using it.
    m_program->client().forgetCookies();
    QCOMPARE(m_program->client().login().body, QByteArray("Ok."));
}

// With HTTPS on, the record posted back whole reads no file: one that went
// missing since does not block every save.
void TestPreferenceChecks::httpsFilesReadOnlyWhenChanged()
{
    const QString tls = m_program->fixture().root() + u"/tls/";
    // A copy is used because it is deleted below, while key.pem stays for others.
    QVERIFY(QFile::copy(tls + u"key.pem", tls + u"key2.pem"));
    QCOMPARE(m_program->setPreferences({{u"use_https"_qs, true}, {u"web_ui_https_cert_path"_qs, QString(tls + u"cert.pem")}
        , {u"web_ui_https_key_path"_qs, QString(tls + u"key2.pem")}}).status, 200);
    WebAppTest::Client secure {u"https://127.0.0.1:%1"_qs.arg(m_program->fixture().webUIPort())};
    secure.trustCertificate(QSslCertificate(m_certificate.certificate));
    QTRY_COMPARE_WITH_TIMEOUT(secure.login().body, QByteArray("Ok."), 10000);
    // The shared client speaks plain HTTP and cannot post while HTTPS is on, so the requests of
    // this test go through the secure one.
    const auto post = [&secure](const QJsonObject &changes)
    {
        return secure.post(u"/api/v2/app/setPreferences"_qs, WebAppTest::formEncode({{u"json"_qs
            , QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact))}}));
    };

    // The listener has loaded the key already and goes on serving without the file; what is tested
    // is whether a save tries to read it again.
    QVERIFY(QFile::remove(tls + u"key2.pem"));
    // The record still names the deleted file. One unrelated number is raised, so that the save
    // has something to store.
    QJsonObject record = QJsonDocument::fromJson(secure.get(u"/api/v2/app/preferences"_qs).body).object();
    record.insert(u"max_connec"_qs, record.value(u"max_connec"_qs).toInt() + 1);
    const WebAppTest::Reply reply = post(record);
    QVERIFY2(reply.status == 200, reply.body.constData());
    // a change of the files reads them
    QCOMPARE(post({{u"web_ui_https_cert_path"_qs, QString(tls + u"other/cert.pem")}}).status, 400);

    // The refused request left HTTPS on, so the way back still leads through the secure client.
    QCOMPARE(post({{u"use_https"_qs, false}}).status, 200);
    WebAppTest::Client plain {m_program->baseUrl()};
    QTRY_COMPARE_WITH_TIMEOUT(plain.login().body, QByteArray("Ok."), 10000);
    m_program->client().forgetCookies();
    QCOMPARE(m_program->client().login().body, QByteArray("Ok."));
}

// The options page sends only the port when only the port changed.
void TestPreferenceChecks::trackerFollowsItsPortAlone()
{
    // Two different ports, so that moving from one to the other can be seen from outside.
    const quint16 first = PortReservation::reserveUntilExit();
    const quint16 second = PortReservation::reserveUntilExit();
    QCOMPARE(m_program->setPreferences({{u"enable_embedded_tracker"_qs, true}, {u"embedded_tracker_port"_qs, first}
        , {u"embedded_tracker_port_forwarding"_qs, false}}).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(canConnect(first), 10000);

    // The switch is not in the request; that it is stored as on has to be enough for the tracker
    // to move.
    QCOMPARE(m_program->setPreferences({{u"embedded_tracker_port"_qs, second}}).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(canConnect(second), 10000);
    // Needs no waiting: the tracker answers on the new port by now and must have let go of the old
    // one.
    QVERIFY(!canConnect(first));
    QCOMPARE(m_program->preferences().value(u"embedded_tracker_port"_qs), QJsonValue(second));

    // Leaves the tracker off, which later tests take as their starting point.
    QCOMPARE(m_program->setPreferences({{u"enable_embedded_tracker"_qs, false}}).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(!canConnect(second), 10000);
}

void TestPreferenceChecks::badStoredValues_data()
{
    // The first key is the name in the settings file, the other the name in the record of the web
    // API; the two differ for each setting.
    QTest::addColumn<QString>("settingsKey");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    QTest::newRow("refresh -5") << u"BitTorrent/Session/RefreshInterval"_qs << QVariant(-5) << u"refresh_interval"_qs << value("1500");
    QTest::newRow("refresh 0") << u"BitTorrent/Session/RefreshInterval"_qs << QVariant(0) << u"refresh_interval"_qs << value("1500");
    QTest::newRow("resume data -1") << u"BitTorrent/Session/SaveResumeDataInterval"_qs << QVariant(-1) << u"save_resume_data_interval"_qs << value("60");
    // 50000 is above the 35791 that the API accepts as its maximum, and the start applies the same
    // limit to what it reads.
    QTest::newRow("resume data too long") << u"BitTorrent/Session/SaveResumeDataInterval"_qs << QVariant(50000) << u"save_resume_data_interval"_qs << value("60");
    QTest::newRow("ratio action 99") << u"BitTorrent/Session/MaxRatioAction"_qs << QVariant(99) << u"max_ratio_act"_qs << value("0");
    QTest::newRow("tracker port 0") << u"Preferences/Advanced/trackerPort"_qs << QVariant(0) << u"embedded_tracker_port"_qs << value("9000");
    QTest::newRow("tracker port 70000") << u"Preferences/Advanced/trackerPort"_qs << QVariant(70000) << u"embedded_tracker_port"_qs << value("9000");
    QTest::newRow("scheduler days empty") << u"Preferences/Scheduler/days"_qs << QVariant(u""_qs) << u"scheduler_days"_qs << value("0");
    // No such time exists, so the whole start time falls back to its default, of which the hour,
    // 8, is compared.
    QTest::newRow("scheduler start 25:99") << u"Preferences/Scheduler/start_time"_qs << QVariant(u"25:99"_qs) << u"schedule_from_hour"_qs << value("8");
    QTest::newRow("dyndns service Bogus") << u"Preferences/DynDNS/Service"_qs << QVariant(u"Bogus"_qs) << u"dyndns_service"_qs << value("0");
}

// Each comes up serving, with the default and one warning naming the key.
void TestPreferenceChecks::badStoredValues()
{
    QFETCH(QString, settingsKey);
    QFETCH(QVariant, stored);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    // The profile of this program is written with the bad value before the start; the shared
    // program has read its own long ago.
    APIProgram program {PROGRAM, {{settingsKey, stored}}};
    QVERIFY(program.start());
    QCOMPARE(program.preferences().value(key), expected);
    // The key is escaped to be matched literally inside the expression. The log may be written a
    // little after the program starts to answer, hence the repeated count.
    QTRY_COMPARE_WITH_TIMEOUT(AppFrameTest::countLines(program.log(), u"\\(W\\) .*The stored setting \"%1\" holds "_qs
        .arg(QRegularExpression::escape(settingsKey))), 1, 10000);
    // the state of the transfer is still refreshed
    QVERIFY(program.client().get(u"/api/v2/sync/maindata?rid=0"_qs).body.contains("server_state"));
    QVERIFY(program.stop());
    // Read once the program has stopped. The setting may be gone or hold another value, but the
    // bad one must not have been written back, or each start would warn again.
    QVERIFY(!program.storedValue(settingsKey).isValid() || (program.storedValue(settingsKey) != stored));
}

// A stored pattern that does not compile is left out with a warning; the
// others still recognise episodes.
void TestPreferenceChecks::storedSmartFilterInvalid()
{
    // The first pattern has an open bracket and does not compile, the second is fine.
    APIProgram program {PROGRAM, {{u"RSS/AutoDownloader/SmartEpisodeFilter"_qs, QStringList {u"s(\\d+"_qs, u"(\\d+)x(\\d+)"_qs}}
        , {u"RSS/Session/EnableProcessing"_qs, true}}};
    QVERIFY(program.start());
    // The text searched for is itself an expression: \\(\\\\d\\+ in the source matches (\d+ in the
    // log.
    QTRY_COMPARE_WITH_TIMEOUT(AppFrameTest::countLines(program.log()
        , u"\\(W\\) .*RSS: smart episode filter \"s\\(\\\\d\\+\" is left out: "_qs), 1, 10000);
    QVERIFY(program.stop());
}

// A start whose stored HTTPS files cannot serve says why on standard error.
void TestPreferenceChecks::storedHttpsCannotListen()
{
    // Uses the plain fixture, since this program is meant to exit by itself and never gets to
    // serve.
    AppFrameTest::ProfileFixture fixture {PROGRAM};
    const QString missing = fixture.root() + u"/missing-cert.pem";
    QVERIFY(fixture.putLoopbackSettings({{u"Preferences/WebUI/HTTPS/Enabled"_qs, true}
        , {u"Preferences/WebUI/HTTPS/CertificatePath"_qs, missing}, {u"Preferences/WebUI/HTTPS/KeyPath"_qs, missing}}));

    QProcess proc;
    // Distinguishes a program that ends with an error code from one that crashes; the code is
    // checked next.
    QCOMPARE(fixture.runToEnd(proc, {fixture.profileOption()}), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 1);
    const QByteArray errors = proc.readAllStandardError();
    QVERIFY2(errors.contains("Web UI: HTTPS setup failed"), errors.constData());
    // The general message would not help a user much, so the path that could not be read has to
    // appear as well.
    QVERIFY2(errors.contains(QByteArray(QByteArray("cannot read \"") + missing.toUtf8() + '"')), errors.constData());
}

// Refused before it is stored: the next start still serves.
void TestPreferenceChecks::addressRefusedRestartServes()
{
    APIProgram program {PROGRAM};
    QVERIFY(program.start());
    // The good value beside the bad address must not be stored either. The address stays at the
    // loopback one the profile was given.
    const WebAppTest::Reply reply = program.setPreferences({{u"web_ui_address"_qs, u"192.0.2.1"_qs}, {u"max_connec"_qs, 77}});
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.body.startsWith("Preference \"web_ui_address\" refused: "), reply.body.constData());
    QCOMPARE(program.preferences().value(u"web_ui_address"_qs), QJsonValue(u"127.0.0.1"_qs));
    QVERIFY(program.stop());

    // the start is seen in the log
    QVERIFY(QFile::remove(program.fixture().logFile()));
    // The same profile is used again, so this start reads what the first run left behind.
    QVERIFY(program.start());
    QCOMPARE(program.preferences().value(u"web_ui_address"_qs), QJsonValue(u"127.0.0.1"_qs));
    QVERIFY(program.stop());
}

// A folder with the entry pages serves them, and the built-in one comes back.
void TestPreferenceChecks::alternativeFrontEnd()
{
    const QString folder = path(u"altui"_qs);
    // "public" holds what is served before the login and "private" what is served after it. Both
    // need an entry page.
    QVERIFY(QDir().mkpath(folder + u"/public") && QDir().mkpath(folder + u"/private"));
    QVERIFY(AppFrameTest::writeFile(folder + u"/public/index.html", "<html>other login</html>"));
    QVERIFY(AppFrameTest::writeFile(folder + u"/private/index.html", "<html>other main</html>"));

    QCOMPARE(m_program->setPreferences({{u"alternative_webui_enabled"_qs, true}, {u"alternative_webui_path"_qs, folder}}).status, 200);
    // This client never logs in and gets the public page, while the shared one has a session and
    // gets the private page for the same path.
    WebAppTest::Client fresh {m_program->baseUrl()};
    QCOMPARE(fresh.get(u"/"_qs).body, QByteArray("<html>other login</html>"));
    QCOMPARE(m_program->client().get(u"/"_qs).body, QByteArray("<html>other main</html>"));

    // the record posted back whole passes the check as it is
    QCOMPARE(m_program->setPreferences(m_program->preferences()).status, 200);

    // The folder stays stored and only the switch goes off. The same client sees the built-in page
    // at once, without a restart.
    QCOMPARE(m_program->setPreferences({{u"alternative_webui_enabled"_qs, false}}).status, 200);
    QVERIFY(!fresh.get(u"/"_qs).body.contains("other login"));
}

// An older build stored the switch with any location: the start serves the
// built-in pages and says why, rather than 404 for every page.
void TestPreferenceChecks::storedAlternativeFrontEndUnusable_data()
{
    QTest::addColumn<QString>("location");
    QTest::newRow("empty") << QString();
    QTest::newRow("missing") << u"/nonexistent/fwh-altui"_qs;
}

void TestPreferenceChecks::storedAlternativeFrontEndUnusable()
{
    QFETCH(QString, location);
    // The settings go into the profile directly, because the API would refuse this combination.
    APIProgram program {PROGRAM, {{u"Preferences/WebUI/AlternativeUIEnabled"_qs, true}
        , {u"Preferences/WebUI/RootFolder"_qs, location}}};
    QVERIFY(program.start());
    WebAppTest::Client fresh {program.baseUrl()};
    const auto login = fresh.get(u"/"_qs);
    QCOMPARE(login.status, 200);
    // A status of 200 alone would also fit an error page; the form shows that the login page was
    // really served.
    QVERIFY(login.body.contains("<form"));
    QTRY_COMPARE_WITH_TIMEOUT(AppFrameTest::countLines(program.log()
        , u"\\(W\\) .*The alternative Web UI cannot be used: .*Using built-in Web UI\\."_qs), 1, 10000);
    // saving anything else keeps working and says it only once
    QCOMPARE(program.setPreferences({{u"dht"_qs, false}}).status, 200);
    // Counted without waiting, as the save has been answered by now. Applying the settings again
    // must not log the same warning a second time.
    QCOMPARE(AppFrameTest::countLines(program.log(), u"The alternative Web UI cannot be used"_qs), 1);
    QVERIFY(program.stop());
}

// A profile written by an older build that took these through the API: the
// start says so once per key, and the record posts back whole.
void TestPreferenceChecks::storedValuesOfAnOlderBuild()
{
    // Numbers outside their range and names that are not known. Each is expected to give one
    // warning under its settings key.
    const QVariantHash stored {
        {u"BitTorrent/Session/Encryption"_qs, 5}, {u"BitTorrent/Session/PeerTurnover"_qs, 150}
        , {u"BitTorrent/Session/PeerToS"_qs, 300}, {u"BitTorrent/Session/OutgoingPortsMin"_qs, 70000}
        , {u"Preferences/DynDNS/Service"_qs, u"None"_qs}, {u"Network/Proxy/Type"_qs, u"socks5"_qs}};
    // The additions are kept out of stored because the loop below expects the same wording for
    // each entry in it, and the filter is reported in another.
    QVariantHash settings = stored;
    settings.insert(u"RSS/AutoDownloader/SmartEpisodeFilter"_qs, QStringList {u"s(\\d+"_qs, u"(\\d+)x(\\d+)"_qs});
    settings.insert(u"RSS/Session/EnableProcessing"_qs, true);
    APIProgram program {PROGRAM, settings};
    QVERIFY(program.start());

    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
    {
        QTRY_COMPARE_WITH_TIMEOUT(AppFrameTest::countLines(program.log(), u"\\(W\\) .*The stored setting \"%1\" holds "_qs
            .arg(QRegularExpression::escape(it.key()))), 1, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(AppFrameTest::countLines(program.log()
        , u"\\(W\\) .*RSS: smart episode filter \"s\\(\\\\d\\+\" is left out: "_qs), 1, 10000);

    const QJsonObject record = program.preferences();
    // The record shows what is in effect and not what was stored: encryption reads 0 instead of 5,
    // peer turnover 4 instead of 150.
    QCOMPARE(record.value(u"encryption"_qs), QJsonValue(0));
    QCOMPARE(record.value(u"peer_turnover"_qs), QJsonValue(4));
    QCOMPARE(record.value(u"dyndns_service"_qs), QJsonValue(0));
    QCOMPARE(record.value(u"proxy_type"_qs), QJsonValue(0));
    // The filter is the exception: it is reported as stored, bad line included and the two joined
    // by a line feed. Posted back it equals the record, so the save goes through.
    QCOMPARE(record.value(u"rss_smart_episode_filters"_qs), QJsonValue(u"s(\\d+\n(\\d+)x(\\d+)"_qs));
    const WebAppTest::Reply reply = program.setPreferences(record);
    QVERIFY2(reply.status == 200, reply.body.constData());
    // The whole save is a change of nothing, so both records have to be the same in every member.
    QCOMPARE(program.preferences(), record);

    // changed, the filter is checked as ever
    QCOMPARE(program.setPreferences({{u"rss_smart_episode_filters"_qs, u"s(\\d+\n(\\d+"_qs}}).status, 400);
    QVERIFY(program.stop());
}

void TestPreferenceChecks::notAnObject_data()
{
    QTest::addColumn<QString>("json");

    QTest::newRow("broken") << u"{nope"_qs;
    QTest::newRow("array") << u"[1,2,3]"_qs;
    // Everything up to the missing brace is good. The limit in it must not be taken from a request
    // that was cut off.
    QTest::newRow("cut short") << u"{\"dl_limit\": 4096"_qs;
    QTest::newRow("deep") << (QString(100000, u'[') + QString(100000, u']'));
}

void TestPreferenceChecks::notAnObject()
{
    QFETCH(QString, json);

    const QJsonObject before = m_program->preferences();
    // Sends the text as it stands; setPreferences() takes a JSON object and could not carry a
    // broken one.
    const WebAppTest::Reply reply = m_program->setPreferencesText(json);
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.body.contains("the \"json\" parameter holds no JSON object"), reply.body.constData());
    QCOMPARE(m_program->preferences(), before);
}

// A port that cannot be had is refused before the tracker is touched.
void TestPreferenceChecks::trackerPortBusy()
{
    QTcpServer blocker;
    // Listens on all addresses, so the port is taken whichever of them the tracker would use.
    QVERIFY(blocker.listen(QHostAddress::Any, 0));
    const QJsonObject before = m_program->preferences();
    WebAppTest::Reply reply = m_program->setPreferences({{u"enable_embedded_tracker"_qs, true}
        , {u"embedded_tracker_port"_qs, blocker.serverPort()}, {u"embedded_tracker_port_forwarding"_qs, false}});
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.body.startsWith("Preference \"embedded_tracker_port\" refused: cannot listen on port "), reply.body.constData());
    // The switch came in the same request and must still read as off, since the port was refused.
    QCOMPARE(m_program->preferences(), before);

    // Now with a free port, so that the second half can try to move a tracker that is running.
    const quint16 port = PortReservation::reserveUntilExit();
    QCOMPARE(m_program->setPreferences({{u"enable_embedded_tracker"_qs, true}, {u"embedded_tracker_port"_qs, port}
        , {u"embedded_tracker_port_forwarding"_qs, false}}).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(canConnect(port), 10000);

    // moved onto the busy one: refused, and the tracker serves on
    reply = m_program->setPreferences({{u"embedded_tracker_port"_qs, blocker.serverPort()}});
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.body.startsWith("Preference \"embedded_tracker_port\" refused: "), reply.body.constData());
    QCOMPARE(m_program->preferences().value(u"embedded_tracker_port"_qs), QJsonValue(port));
    // Checked once and without waiting: the tracker must not have been stopped for the attempt,
    // not even for a moment.
    QVERIFY(canConnect(port));
    // the whole record, the switch and the port as they are, is no move
    QCOMPARE(m_program->setPreferences(m_program->preferences()).status, 200);
    // If posting the port already in use counted as a move, the tracker would find that port taken
    // by itself.
    QVERIFY(canConnect(port));

    // Switched off and waited for, so that the port is free again and the next test finds no
    // tracker.
    QCOMPARE(m_program->setPreferences({{u"enable_embedded_tracker"_qs, false}}).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(!canConnect(port), 10000);
}

// The options page saves the switch with the window: the alternative limits
// follow the new window at once, never the old one.
void TestPreferenceChecks::schedulerSavedOutsideItsWindow()
{
    // Read once, so that the skip below and the chosen weekday come from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    // The window runs from 0:00 to 23:59. A start at 23:58 or later could pass its end halfway
    // through and see the limits switch for that reason.
    if (now.time() >= QTime(23, 58))
        QSKIP("the whole-day window ends at 23:59");
    // "1" means that the alternative limits are in force, "0" that they are not.
    const auto speedMode = [this]() { return m_program->client().get(u"/api/v2/transfer/speedLimitsMode"_qs).body; };
    QCOMPARE(speedMode(), QByteArray("0"));

    // stored while off: a window that holds now
    QCOMPARE(m_program->setPreferences({{u"scheduler_enabled"_qs, false}, {u"schedule_from_hour"_qs, 0}, {u"schedule_from_min"_qs, 0}
        , {u"schedule_to_hour"_qs, 23}, {u"schedule_to_min"_qs, 59}, {u"scheduler_days"_qs, 0}}).status, 200);

    // saved on with a day three days off: outside
    const int otherDay = ((now.date().dayOfWeek() + 2) % 7) + 1;
    // dayOfWeek() counts from Monday as 1, and a single day is posted as its number plus 2. On a
    // Monday otherDay is (3 % 7) + 1 = 4, a Thursday, posted as 6; on a Friday it is (7 % 7) + 1 =
    // 1, a Monday, posted as 3. The result stays within 3 to 9, inside the accepted range.
    const QJsonObject outside {{u"scheduler_enabled"_qs, true}, {u"schedule_from_hour"_qs, 0}, {u"schedule_from_min"_qs, 0}
        , {u"schedule_to_hour"_qs, 23}, {u"schedule_to_min"_qs, 59}, {u"scheduler_days"_qs, otherDay + 2}};
    // The window stored before would hold right now. A switch applied ahead of the new day would
    // turn the limits on, and the mode below would read 1.
    QCOMPARE(m_program->setPreferences(outside).status, 200);
    QCOMPARE(speedMode(), QByteArray("0"));

    // while on, a window that holds now counts at once, and one that does not as well
    QCOMPARE(m_program->setPreferences({{u"scheduler_days"_qs, 0}}).status, 200);
    // Read right after the answer and without retries: the change has to be in force by the time
    // the request returns.
    QCOMPARE(speedMode(), QByteArray("1"));
    QCOMPARE(m_program->setPreferences({{u"scheduler_days"_qs, otherDay + 2}}).status, 200);
    QCOMPARE(speedMode(), QByteArray("0"));

    // Leaves the scheduler off again for the shared program.
    QCOMPARE(m_program->setPreferences({{u"scheduler_enabled"_qs, false}}).status, 200);
}

QTEST_GUILESS_MAIN(TestPreferenceChecks)
#include "tst_preferencechecks.moc"
