/*
 * Exercises the BitTorrent session against a real libtorrent engine on the loopback address. Tests
 * put values in the shared settings store, start a session, and then check its getters, the store,
 * the native engine's settings and the log. The session exists only between a start and
 * destroyInstance(), while the store and the log live on from one test to the next. Tests
 * therefore note the last log id before they act, and remove keys that would affect later ones.
 * Work the session queues for itself runs only when events are processed, so several tests do that
 * explicitly. The last tests use a second engine session or an unanswered resume data request to
 * reach the alert and shutdown paths.
 */
#include <chrono>
#include <functional>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/portreservation.h"
#include "support/sessiontestservices.h"
#include "support/torrentfixtures.h"

using namespace BitTorrent;

using SettingGetter = std::function<QVariant ()>;
using SettingSetter = std::function<void (const QVariant &)>;
using IntGetter = std::function<int ()>;
// Qt Test passes column values through the meta-type system, so addColumn() and QFETCH cannot
// handle these function types until they are declared.
Q_DECLARE_METATYPE(SettingGetter)
Q_DECLARE_METATYPE(SettingSetter)
Q_DECLARE_METATYPE(IntGetter)

namespace
{
    // Gives access to members that tests need beyond the Session interface, such as
    // nativeSession(). The result is null once destroyInstance() has run, so fetch it anew after
    // each restart and do not keep the pointer.
    SessionImpl *session()
    {
        return static_cast<SessionImpl *>(Session::instance());
    }

    // Outlives the sessions. A value written here before a start is what that start reads, and a
    // value left here is seen by later tests too.
    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }

    // Type and text must match in the same message, and the text is a case-sensitive part of it.
    // Only messages after afterId count; the default of -1 searches from the start of the log.
    bool logContains(const QString &text, const Log::MsgType type, const int afterId = -1)
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(afterId);
        return std::any_of(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
        {
            return (msg.type == type) && msg.message.contains(text);
        });
    }

    // Unlike logContains(), this ignores the message type, so a repeated message is counted
    // whatever level it was logged at.
    int countLog(const QString &text, const int afterId)
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(afterId);
        return static_cast<int>(std::count_if(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
        {
            return msg.message.contains(text);
        }));
    }

    // Taken as a bookmark before an action. The log is shared by the whole run, so without it a
    // search could be satisfied by a message from an earlier test. An empty log gives -1, which
    // the search helpers accept as the beginning.
    int lastLogId()
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
        return messages.isEmpty() ? -1 : messages.last().id;
    }

}

// Qt Test runs the private slots in the order they are declared. A slot ending in _data runs
// before its test, and the test then runs once per row, with init() and cleanup() around each row.
// No session exists while a _data slot runs, so rows may only carry functions that fetch it later.
class TestSession final : public QObject
{
    Q_OBJECT

private:
    // Settings that matter at startup must be in the store before this call. It is also used for
    // the second start within a test, after destroyInstance().
    void startSession()
    {
        QVERIFY(SessionTestServices::startSession());
    }

    // qWaitFor() processes events between its checks, which lets messages that depend on the event
    // loop appear. It returns as soon as the text is found, and false once timeoutMs has passed.
    bool waitForLog(const QString &text, const Log::MsgType type, const int afterId, const int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return logContains(text, type, afterId); }, timeoutMs);
    }

    // Holds the profile for the whole run. As a member it is deleted with the test object, after
    // cleanupTestCase() has stopped the services that use it.
    QTemporaryDir m_root;

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs without a usable
    // profile folder.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
    }

    // The cleanup() of the last test has already destroyed its session, so the services stop with
    // nothing running on top of them.
    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    // Runs before each test and each data row. A newly reserved port every time keeps a session
    // from meeting a socket left by the one before it. Tests that need another port overwrite the
    // stored value afterwards.
    void init()
    {
        // every test profile keeps the traffic on this machine
        SessionTestServices::storeLoopbackSettings(PortReservation::reserveUntilExit());
    }

    // Runs even when a check has ended the test early, so a failed test does not leave its session
    // to the next one. Tests that destroyed the session themselves reach this call with no
    // instance, which destroyInstance() has to accept.
    void cleanup()
    {
        Session::destroyInstance();
        // a scheduler switched on by a test may have turned the slow limits on
        store()->remove(u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"_qs);
    }

    // Checks one start from three sides: the messages it logs, the settings the engine really
    // holds, and the listening state that follows.
    void startupIdentityAndListening()
    {
        // init() stored this port just before; the expected listen messages are built from it.
        const int port = store()->value<int>(u"BitTorrent/Session/Port"_qs);
        const int logStart = lastLogId();
        startSession();

        // These messages are checked without waiting, so they must have been logged by the time
        // startSession() returns.
        QVERIFY(logContains(u"Peer ID: \"-fW4550-\""_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"HTTP User-Agent: \"Fernwhistle/4.5.5\""_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"Distributed Hash Table (DHT) support: OFF"_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"Local Peer Discovery support: OFF"_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"Peer Exchange (PeX) support: OFF"_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"Anonymous mode: OFF"_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"Encryption support: ON"_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"Trying to listen on the following list of IP addresses: \"127.0.0.1:%1\""_qs.arg(port), Log::NORMAL, logStart));

        // get_settings() returns a copy, so all the checks below look at the same moment. It shows
        // what reached the engine, which the session's own getters could not prove.
        const lt::settings_pack settings = session()->nativeSession()->get_settings();
        // Only the first 8 characters are compared, the length of "-fW4550-", so anything that
        // follows them does not matter.
        QCOMPARE(settings.get_str(lt::settings_pack::peer_fingerprint).substr(0, 8), std::string("-fW4550-"));
        QCOMPARE(settings.get_str(lt::settings_pack::user_agent), std::string("Fernwhistle/4.5.5"));
        QCOMPARE(settings.get_str(lt::settings_pack::outgoing_interfaces), std::string("127.0.0.1"));
        QVERIFY(!settings.get_bool(lt::settings_pack::enable_upnp));
        QVERIFY(!settings.get_bool(lt::settings_pack::enable_natpmp));
        QVERIFY(!settings.get_bool(lt::settings_pack::enable_dht));

        // The engine reports an opened socket through an alert, after the start has returned, so
        // this message needs waiting for. isListening() is checked only afterwards for the same
        // reason.
        QVERIFY(waitForLog(u"Successfully listening on IP. IP: \"127.0.0.1\". Port: \"TCP/%1\""_qs.arg(port), Log::INFO, logStart));
        QVERIFY(session()->isListening());
        QVERIFY(!session()->nativeSession()->is_paused());
    }

    // A second createInstance() must leave the existing session in place. Creation is not counted
    // either: after two calls a single destroyInstance() already brings instance() back to null.
    void createInstanceTwice()
    {
        startSession();
        Session *first = Session::instance();
        Session::createInstance();
        QCOMPARE(Session::instance(), first);
        Session::destroyInstance();
        QCOMPARE(Session::instance(), nullptr);
    }

    // Covers three starts. With -1 stored, the first picks a port from 1024 to 65535 and writes it
    // back; the second finds that port and keeps it; the third starts from 0.
    void negativePortIsReplacedOnce()
    {
        store()->setValue(u"BitTorrent/Session/Port"_qs, -1);
        startSession();
        const int port = session()->port();
        QVERIFY((port >= 1024) && (port <= 65535));
        // The chosen port must be in the store as well as in memory. If -1 stayed there, the next
        // start would choose again and the port would change with every run.
        QCOMPARE(store()->value<int>(u"BitTorrent/Session/Port"_qs), port);
        Session::destroyInstance();

        // Nothing is written between the two starts, so an equal port can only come from the
        // stored value.
        startSession();
        QCOMPARE(session()->port(), port);
        Session::destroyInstance();

        // 0 lets the engine choose and is kept
        store()->setValue(u"BitTorrent/Session/Port"_qs, 0);
        // 0 is a valid setting, unlike a negative one. Both the getter and the store must still
        // say 0, even though the engine listens on a real port.
        startSession();
        QCOMPARE(session()->port(), 0);
        QCOMPARE(store()->value<int>(u"BitTorrent/Session/Port"_qs), 0);
    }

    // Occupies a port first and then tells the session to use it. Both blocking sockets are locals
    // and hold the port until the test ends.
    void portInUseIsReported()
    {
        QTcpServer blocker;
        // Port 0 lets the system pick a free one, which serverPort() then reports.
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        const quint16 port = blocker.serverPort();
        QUdpSocket udpBlocker;
        // The checks below concern TCP only, so the result of this bind is not needed.
        udpBlocker.bind(QHostAddress::LocalHost, port);
        // Replaces the port from init(), and has to come before the start, which is when the
        // listen address is built.
        store()->setValue(u"BitTorrent/Session/Port"_qs, port);

        const int logStart = lastLogId();
        startSession();
        // The expected text stops right after the opening quote of the reason, because the wording
        // of the system error differs between platforms.
        QVERIFY(waitForLog(u"Failed to listen on IP. IP: \"127.0.0.1\". Port: \"TCP/%1\". Reason: \""_qs.arg(port), Log::CRITICAL, logStart));
        QVERIFY(!session()->isListening());
        // the engine must not move to another port on its own
        QVERIFY(!logContains(u"Successfully listening on IP"_qs, Log::INFO, logStart));
    }

    // Setters only queue a reconfiguration, and several calls in a row must share one. The listen
    // message is logged once per reconfiguration, so counting it counts the runs.
    void manySettersGiveOneReconfiguration()
    {
        startSession();
        // a reconfiguration the start left queued runs before the count begins
        QCoreApplication::sendPostedEvents();
        // Taken after the queued events have run, so the listen message of the start itself is not
        // counted.
        const int logStart = lastLogId();
        const int newPort = PortReservation::reserveUntilExit();

        // The new port differs from the stored one, which makes the listen address change and lets
        // the message below be told from the one logged at startup.
        session()->setPort(newPort);
        session()->setNetworkInterfaceAddress(u"127.0.0.1"_qs);
        session()->setConnectionSpeed(40);
        session()->setMaxConnections(321);
        session()->setMaxUploads(11);
        session()->setPeerTurnover(7);
        session()->setRequestQueueSize(600);
        session()->setSendBufferWatermark(700);
        session()->setAnnounceToAllTrackers(true);
        session()->setGlobalDownloadSpeedLimit(4096);

        // nothing reaches the engine before the event loop turns
        QCOMPARE(session()->nativeSession()->get_settings().get_int(lt::settings_pack::connections_limit), 500);
        // two turns: a second reconfiguration, had one been queued, would show
        QCoreApplication::sendPostedEvents();
        // sendPostedEvents() delivers what is queued and returns without waiting, so the two calls
        // are two definite turns.
        QCoreApplication::sendPostedEvents();

        // A fresh copy is needed, since one taken before the events ran would still hold the old
        // values.
        const lt::settings_pack settings = session()->nativeSession()->get_settings();
        QCOMPARE(settings.get_int(lt::settings_pack::connections_limit), 321);
        QCOMPARE(settings.get_int(lt::settings_pack::unchoke_slots_limit), 11);
        QCOMPARE(settings.get_int(lt::settings_pack::connection_speed), 40);
        QCOMPARE(settings.get_int(lt::settings_pack::download_rate_limit), 4096);
        // This setting is kept in KiB while the engine wants bytes: 700 becomes 716800. The
        // download limit above is already given in bytes, so 4096 stays 4096.
        QCOMPARE(settings.get_int(lt::settings_pack::send_buffer_watermark), 700 * 1024);
        // The two counts belong together. The first finds one message for the new port, and the
        // second finds one for any address, so there was no extra run with the old port.
        QCOMPARE(countLog(u"Trying to listen on the following list of IP addresses: \"127.0.0.1:%1\""_qs.arg(newPort), logStart), 1);
        QCOMPARE(countLog(u"Trying to listen on the following list of IP addresses"_qs, logStart), 1);
    }

    // Limits are given in bytes and stored in whole KiB. The rows cover both sides of each
    // rounding step.
    void speedLimits_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("stored");

        // Plain division would give 0, and libtorrent takes a rate limit of 0 as unlimited. A tiny
        // limit is therefore raised to 1 KiB.
        QTest::newRow("one byte") << 1 << 1;
        QTest::newRow("exactly 1 KiB") << 1024 << 1;
        // Above 1 KiB the value is rounded down: 1025 / 1024 and 2047 / 1024 both give 1, and only
        // 2048 gives 2.
        QTest::newRow("just above 1 KiB") << 1025 << 1;
        QTest::newRow("below 2 KiB") << 2047 << 1;
        QTest::newRow("2 KiB") << 2048 << 2;
        QTest::newRow("zero") << 0 << 0;
        // Negative input becomes 0, the same as an explicit zero.
        QTest::newRow("negative") << -5 << 0;
    }

    void speedLimits()
    {
        QFETCH(int, input);
        QFETCH(int, stored);

        // A start value that no row expects. If 0 were already stored, the zero and negative rows
        // would pass even when the setter wrote nothing.
        store()->setValue(u"BitTorrent/Session/GlobalDLSpeedLimit"_qs, 77);
        startSession();
        session()->setGlobalDownloadSpeedLimit(input);
        QCOMPARE(store()->value<int>(u"BitTorrent/Session/GlobalDLSpeedLimit"_qs), stored);
        // The getter converts back to bytes, so the rounding is visible to callers: 2047 is stored
        // as 1 and read back as 1024.
        QCOMPARE(session()->globalDownloadSpeedLimit(), stored * 1024);
    }

    // Sets an alternative limit while the normal ones are in force, then switches over. The first
    // step must change only the store; the switch must reach the engine without an event loop
    // turn.
    void alternativeLimitsApplyAtOnce()
    {
        startSession();
        // Clears whatever the start queued, so the later check sees only the effect of the setter.
        QCoreApplication::sendPostedEvents();
        session()->setAlternativeGlobalUploadSpeedLimit(50 * 1024);
        // a reconfiguration it queued, if any, reaches the engine
        QCoreApplication::sendPostedEvents();
        // not in force: stored, engine untouched
        QCOMPARE(store()->value<int>(u"BitTorrent/Session/AlternativeGlobalUPSpeedLimit"_qs), 50);
        // The normal upload limit is still in force here, and 0 is its default. A value of 51200
        // would mean the alternative limit had leaked in too early.
        QCOMPARE(session()->nativeSession()->get_settings().get_int(lt::settings_pack::upload_rate_limit), 0);

        // Must be connected before the switch, because a spy records only signals emitted after
        // its creation.
        QSignalSpy modeSpy {session(), &Session::speedLimitModeChanged};
        session()->setAlternativeGlobalSpeedLimitEnabled(true);
        // No events are processed between the switch and this line, so a merely queued
        // reconfiguration would still show 0.
        QCOMPARE(session()->nativeSession()->get_settings().get_int(lt::settings_pack::upload_rate_limit), 50 * 1024);
        QCOMPARE(session()->uploadSpeedLimit(), 50 * 1024);
        QCOMPARE(modeSpy.count(), 1);
        QCOMPARE(modeSpy.first().first().toBool(), true);
    }

    // Each row describes one setting: its key, the value without an entry, a new value, the text
    // expected in the store, and functions that read and write it. The stored form is a column of
    // its own because setters may convert or limit what they are given.
    void settingsTable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expectedDefault");
        QTest::addColumn<QVariant>("newValue");
        QTest::addColumn<QVariant>("storedForm");
        QTest::addColumn<SettingGetter>("getter");
        QTest::addColumn<SettingSetter>("setter");

// The new value is the opposite of the default, so the change is always visible. The lambdas call
// session() when they run, which lets the same getter serve the first session and the restarted
// one.
#define BOOL_ROW(KEY, GETTER, SETTER, DEF) \
        QTest::newRow(#GETTER) << (KEY) << QVariant(DEF) << QVariant(!(DEF)) << QVariant(!(DEF)) \
            << SettingGetter([] { return QVariant(session()->GETTER()); }) \
            << SettingSetter([](const QVariant &v) { session()->SETTER(v.toBool()); })
// The row name is a parameter here because some getters appear in more than one row. STORED
// differs from NEWV where the setter rounds, limits or ignores the input.
#define INT_ROW(NAME, KEY, GETTER, SETTER, DEF, NEWV, STORED) \
        QTest::newRow(NAME) << (KEY) << QVariant(DEF) << QVariant(NEWV) << QVariant(STORED) \
            << SettingGetter([] { return QVariant::fromValue(session()->GETTER()); }) \
            << SettingSetter([](const QVariant &v) { session()->SETTER(v.toInt()); })
// Values travel as numbers, but the expected stored form is the name of the enumerator. The empty
// literals around #NEWV join with it into one UTF-16 literal, so Posix turns into u"Posix"_qs.
#define ENUM_ROW(KEY, GETTER, SETTER, TYPE, DEF, NEWV) \
        QTest::newRow(#GETTER) << (KEY) << QVariant(static_cast<int>(TYPE::DEF)) << QVariant(static_cast<int>(TYPE::NEWV)) << QVariant(u"" #NEWV ""_qs) \
            << SettingGetter([] { return QVariant(static_cast<int>(session()->GETTER())); }) \
            << SettingSetter([](const QVariant &v) { session()->SETTER(static_cast<TYPE>(v.toInt())); })
// The default is empty text, and any other text is enough to show that it is stored unchanged.
#define TEXT_ROW(KEY, GETTER, SETTER) \
        QTest::newRow(#GETTER) << (KEY) << QVariant(QString()) << QVariant(u"x"_qs) << QVariant(u"x"_qs) \
            << SettingGetter([] { return QVariant(session()->GETTER()); }) \
            << SettingSetter([](const QVariant &v) { session()->SETTER(v.toString()); })

        BOOL_ROW(u"BitTorrent/Session/TempPathEnabled"_qs, isTempPathEnabled, setTempPathEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/SubcategoriesEnabled"_qs, isSubcategoriesEnabled, setSubcategoriesEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/UseCategoryPathsInManualMode"_qs, useCategoryPathsInManualMode, setUseCategoryPathsInManualMode, false);
        BOOL_ROW(u"BitTorrent/Session/DisableAutoTMMByDefault"_qs, isAutoTMMDisabledByDefault, setAutoTMMDisabledByDefault, true);
        BOOL_ROW(u"BitTorrent/Session/DisableAutoTMMTriggers/CategoryChanged"_qs, isDisableAutoTMMWhenCategoryChanged, setDisableAutoTMMWhenCategoryChanged, false);
        BOOL_ROW(u"BitTorrent/Session/DisableAutoTMMTriggers/DefaultSavePathChanged"_qs, isDisableAutoTMMWhenDefaultSavePathChanged, setDisableAutoTMMWhenDefaultSavePathChanged, true);
        BOOL_ROW(u"BitTorrent/Session/DisableAutoTMMTriggers/CategorySavePathChanged"_qs, isDisableAutoTMMWhenCategorySavePathChanged, setDisableAutoTMMWhenCategorySavePathChanged, true);
        BOOL_ROW(u"BitTorrent/Session/AddTorrentPaused"_qs, isAddTorrentPaused, setAddTorrentPaused, false);
        BOOL_ROW(u"BitTorrent/TrackerEnabled"_qs, isTrackerEnabled, setTrackerEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/AddExtensionToIncompleteFiles"_qs, isAddExtensionToIncompleteFiles, setAddExtensionToIncompleteFiles, false);
        BOOL_ROW(u"BitTorrent/Session/Preallocation"_qs, isPreallocationEnabled, setPreallocationEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/UseAlternativeGlobalSpeedLimit"_qs, isAlternativeGlobalSpeedLimitEnabled, setAlternativeGlobalSpeedLimitEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/BandwidthSchedulerEnabled"_qs, isBandwidthSchedulerEnabled, setBandwidthSchedulerEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/PerformanceWarning"_qs, isPerformanceWarningEnabled, setPerformanceWarningEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/ProxyPeerConnections"_qs, isProxyPeerConnectionsEnabled, setProxyPeerConnectionsEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/ProxyHostnameLookup"_qs, isProxyHostnameLookupEnabled, setProxyHostnameLookupEnabled, true);
        BOOL_ROW(u"BitTorrent/Session/AddTrackersEnabled"_qs, isAddTrackersEnabled, setAddTrackersEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/IPFilteringEnabled"_qs, isIPFilteringEnabled, setIPFilteringEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/AnnounceToAllTrackers"_qs, announceToAllTrackers, setAnnounceToAllTrackers, false);
        BOOL_ROW(u"BitTorrent/Session/AnnounceToAllTiers"_qs, announceToAllTiers, setAnnounceToAllTiers, true);
        BOOL_ROW(u"BitTorrent/Session/CoalesceReadWrite"_qs, isCoalesceReadWriteEnabled, setCoalesceReadWriteEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/PieceExtentAffinity"_qs, isPieceExtentAffinityEnabled, setPieceExtentAffinityEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/SuggestMode"_qs, isSuggestModeEnabled, setSuggestModeEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/AnonymousModeEnabled"_qs, isAnonymousModeEnabled, setAnonymousModeEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/QueueingSystemEnabled"_qs, isQueueingSystemEnabled, setQueueingSystemEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/IgnoreSlowTorrentsForQueueing"_qs, ignoreSlowTorrentsForQueueing, setIgnoreSlowTorrentsForQueueing, false);
        BOOL_ROW(u"BitTorrent/Session/IgnoreLimitsOnLAN"_qs, ignoreLimitsOnLAN, setIgnoreLimitsOnLAN, false);
        BOOL_ROW(u"BitTorrent/Session/IncludeOverheadInLimits"_qs, includeOverheadInLimits, setIncludeOverheadInLimits, false);
        BOOL_ROW(u"BitTorrent/Session/ReannounceWhenAddressChanged"_qs, isReannounceWhenAddressChangedEnabled, setReannounceWhenAddressChangedEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/uTPRateLimited"_qs, isUTPRateLimited, setUTPRateLimited, true);
        BOOL_ROW(u"BitTorrent/Session/IDNSupportEnabled"_qs, isIDNSupportEnabled, setIDNSupportEnabled, false);
        BOOL_ROW(u"BitTorrent/Session/ValidateHTTPSTrackerCertificate"_qs, validateHTTPSTrackerCertificate, setValidateHTTPSTrackerCertificate, true);
        BOOL_ROW(u"BitTorrent/Session/SSRFMitigation"_qs, isSSRFMitigationEnabled, setSSRFMitigationEnabled, true);
        BOOL_ROW(u"BitTorrent/Session/BlockPeersOnPrivilegedPorts"_qs, blockPeersOnPrivilegedPorts, setBlockPeersOnPrivilegedPorts, false);
        BOOL_ROW(u"BitTorrent/Session/TrackerFilteringEnabled"_qs, isTrackerFilteringEnabled, setTrackerFilteringEnabled, false);
        BOOL_ROW(u"BitTorrent/ExcludedFileNamesEnabled"_qs, isExcludedFileNamesEnabled, setExcludedFileNamesEnabled, false);

        INT_ROW("globalMaxSeedingMinutes", u"BitTorrent/Session/GlobalMaxSeedingMinutes"_qs, globalMaxSeedingMinutes, setGlobalMaxSeedingMinutes, -1, 30, 30);
        // -9 is limited to -1, which is already the value in force, so nothing is written. The
        // empty expected text stands for a missing key.
        INT_ROW("globalMaxSeedingMinutes negative", u"BitTorrent/Session/GlobalMaxSeedingMinutes"_qs, globalMaxSeedingMinutes, setGlobalMaxSeedingMinutes, -1, -9, QString());
        INT_ROW("refreshInterval", u"BitTorrent/Session/RefreshInterval"_qs, refreshInterval, setRefreshInterval, 1500, 900, 900);
        // 3000 bytes are stored as 2 KiB, so the getter then returns 2048 and not the 3000 that
        // was passed in.
        INT_ROW("alternativeGlobalDownloadSpeedLimit", u"BitTorrent/Session/AlternativeGlobalDLSpeedLimit"_qs, alternativeGlobalDownloadSpeedLimit, setAlternativeGlobalDownloadSpeedLimit, 10 * 1024, 3000, 2);
        // One byte is raised to 1 KiB here as well, which the getter reports as 1024.
        INT_ROW("globalUploadSpeedLimit", u"BitTorrent/Session/GlobalUPSpeedLimit"_qs, globalUploadSpeedLimit, setGlobalUploadSpeedLimit, 0, 1, 1);
        INT_ROW("saveResumeDataInterval", u"BitTorrent/Session/SaveResumeDataInterval"_qs, saveResumeDataInterval, setSaveResumeDataInterval, 60, 0, 0);
        // Encryption is stored as a plain number, unlike the enumerations further down, which are
        // stored by name.
        INT_ROW("encryption", u"BitTorrent/Session/Encryption"_qs, encryption, setEncryption, 0, 1, 1);
        INT_ROW("maxActiveCheckingTorrents", u"BitTorrent/Session/MaxActiveCheckingTorrents"_qs, maxActiveCheckingTorrents, setMaxActiveCheckingTorrents, 1, 3, 3);
        INT_ROW("peerTurnover", u"BitTorrent/Session/PeerTurnover"_qs, peerTurnover, setPeerTurnover, 4, 5, 5);
        INT_ROW("peerTurnoverCutoff", u"BitTorrent/Session/PeerTurnoverCutOff"_qs, peerTurnoverCutoff, setPeerTurnoverCutoff, 90, 80, 80);
        INT_ROW("peerTurnoverInterval", u"BitTorrent/Session/PeerTurnoverInterval"_qs, peerTurnoverInterval, setPeerTurnoverInterval, 300, 200, 200);
        INT_ROW("requestQueueSize", u"BitTorrent/Session/RequestQueueSize"_qs, requestQueueSize, setRequestQueueSize, 500, 400, 400);
        INT_ROW("asyncIOThreadsCount", u"BitTorrent/Session/AsyncIOThreadsCount"_qs, asyncIOThreadsCount, setAsyncIOThreadsCount, 10, 4, 4);
        INT_ROW("hashingThreadsCount", u"BitTorrent/Session/HashingThreadsCount"_qs, hashingThreadsCount, setHashingThreadsCount, 1, 2, 2);
        INT_ROW("filePoolSize", u"BitTorrent/Session/FilePoolSize"_qs, filePoolSize, setFilePoolSize, 5000, 100, 100);
        // 0 lies below the lower bound of 1 and is raised to it before it is stored.
        INT_ROW("checkingMemUsageSize", u"BitTorrent/Session/CheckingMemUsageSize"_qs, checkingMemUsageSize, setCheckingMemUsageSize, 32, 0, 1);
        // The value is cut to an upper bound: 33554431 is the largest whole number that can be
        // multiplied by 64 and still fit in a 32-bit int, giving 2147483584.
        INT_ROW("diskCacheSize", u"BitTorrent/Session/DiskCacheSize"_qs, diskCacheSize, setDiskCacheSize, -1, 40000000, 33554431);
        INT_ROW("diskCacheTTL", u"BitTorrent/Session/DiskCacheTTL"_qs, diskCacheTTL, setDiskCacheTTL, 60, 30, 30);
        INT_ROW("sendBufferWatermark", u"BitTorrent/Session/SendBufferWatermark"_qs, sendBufferWatermark, setSendBufferWatermark, 500, 600, 600);
        INT_ROW("sendBufferLowWatermark", u"BitTorrent/Session/SendBufferLowWatermark"_qs, sendBufferLowWatermark, setSendBufferLowWatermark, 10, 20, 20);
        INT_ROW("sendBufferWatermarkFactor", u"BitTorrent/Session/SendBufferWatermarkFactor"_qs, sendBufferWatermarkFactor, setSendBufferWatermarkFactor, 50, 60, 60);
        INT_ROW("connectionSpeed", u"BitTorrent/Session/ConnectionSpeed"_qs, connectionSpeed, setConnectionSpeed, 30, 20, 20);
        INT_ROW("socketBacklogSize", u"BitTorrent/Session/SocketBacklogSize"_qs, socketBacklogSize, setSocketBacklogSize, 30, 40, 40);
        INT_ROW("slowTorrentsDownloadRate", u"BitTorrent/Session/SlowTorrentsDownloadRate"_qs, slowTorrentsDownloadRate, setSlowTorrentsDownloadRate, 2, 5, 5);
        INT_ROW("slowTorrentsUploadRate", u"BitTorrent/Session/SlowTorrentsUploadRate"_qs, slowTorrentsUploadRate, setSlowTorrentsUploadRate, 2, 5, 5);
        INT_ROW("slowTorrentsInactivityTimer", u"BitTorrent/Session/SlowTorrentsInactivityTimer"_qs, slowTorrentsInactivityTimer, setSlowTorrentsInactivityTimer, 60, 90, 90);
        INT_ROW("outgoingPortsMin", u"BitTorrent/Session/OutgoingPortsMin"_qs, outgoingPortsMin, setOutgoingPortsMin, 0, 1000, 1000);
        INT_ROW("outgoingPortsMax", u"BitTorrent/Session/OutgoingPortsMax"_qs, outgoingPortsMax, setOutgoingPortsMax, 0, 2000, 2000);
        INT_ROW("upnpLeaseDuration", u"BitTorrent/Session/UPnPLeaseDuration"_qs, upnpLeaseDuration, setUPnPLeaseDuration, 0, 60, 60);
        INT_ROW("peerToS", u"BitTorrent/Session/PeerToS"_qs, peerToS, setPeerToS, 4, 8, 8);
        INT_ROW("maxConcurrentHTTPAnnounces", u"BitTorrent/Session/MaxConcurrentHTTPAnnounces"_qs, maxConcurrentHTTPAnnounces, setMaxConcurrentHTTPAnnounces, 50, 10, 10);
        INT_ROW("stopTrackerTimeout", u"BitTorrent/Session/StopTrackerTimeout"_qs, stopTrackerTimeout, setStopTrackerTimeout, 5, 2, 2);
        // For the connection and upload limits, 0 and negative numbers alike become -1, as this
        // row and the next two show. A positive number is kept.
        INT_ROW("maxConnections zero", u"BitTorrent/Session/MaxConnections"_qs, maxConnections, setMaxConnections, 500, 0, -1);
        INT_ROW("maxConnectionsPerTorrent", u"BitTorrent/Session/MaxConnectionsPerTorrent"_qs, maxConnectionsPerTorrent, setMaxConnectionsPerTorrent, 100, -3, -1);
        INT_ROW("maxUploads", u"BitTorrent/Session/MaxUploads"_qs, maxUploads, setMaxUploads, 20, 0, -1);
        INT_ROW("maxUploadsPerTorrent", u"BitTorrent/Session/MaxUploadsPerTorrent"_qs, maxUploadsPerTorrent, setMaxUploadsPerTorrent, 4, 7, 7);
        // The active torrent limits treat 0 differently: it is a value of its own and stays 0.
        // Only a number below -1, such as -7, is turned into -1.
        INT_ROW("maxActiveDownloads zero", u"BitTorrent/Session/MaxActiveDownloads"_qs, maxActiveDownloads, setMaxActiveDownloads, 3, 0, 0);
        INT_ROW("maxActiveUploads negative", u"BitTorrent/Session/MaxActiveUploads"_qs, maxActiveUploads, setMaxActiveUploads, 3, -7, -1);
        INT_ROW("maxActiveTorrents", u"BitTorrent/Session/MaxActiveTorrents"_qs, maxActiveTorrents, setMaxActiveTorrents, 5, 9, 9);
        INT_ROW("maxRatioAction", u"BitTorrent/Session/MaxRatioAction"_qs, maxRatioAction, setMaxRatioAction, 0, 2, 2);

        // These names are what ends up in the user's settings. Renaming an enumerator changes the
        // stored text, and an entry with the old name would no longer be recognised at the next
        // start.
        ENUM_ROW(u"BitTorrent/Session/TorrentStopCondition"_qs, torrentStopCondition, setTorrentStopCondition, Torrent::StopCondition, None, FilesChecked);
        ENUM_ROW(u"BitTorrent/Session/TorrentContentLayout"_qs, torrentContentLayout, setTorrentContentLayout, TorrentContentLayout, Original, Subfolder);
        ENUM_ROW(u"BitTorrent/Session/ChokingAlgorithm"_qs, chokingAlgorithm, setChokingAlgorithm, ChokingAlgorithm, FixedSlots, RateBased);
        ENUM_ROW(u"BitTorrent/Session/SeedChokingAlgorithm"_qs, seedChokingAlgorithm, setSeedChokingAlgorithm, SeedChokingAlgorithm, FastestUpload, AntiLeech);
        ENUM_ROW(u"BitTorrent/Session/DiskIOType"_qs, diskIOType, setDiskIOType, DiskIOType, Default, Posix);
        ENUM_ROW(u"BitTorrent/Session/DiskIOReadMode"_qs, diskIOReadMode, setDiskIOReadMode, DiskIOReadMode, EnableOSCache, DisableOSCache);
        ENUM_ROW(u"BitTorrent/Session/DiskIOWriteMode"_qs, diskIOWriteMode, setDiskIOWriteMode, DiskIOWriteMode, EnableOSCache, WriteThrough);
        ENUM_ROW(u"BitTorrent/Session/BTProtocol"_qs, btProtocol, setBTProtocol, BTProtocol, Both, UTP);
        ENUM_ROW(u"BitTorrent/Session/uTPMixedMode"_qs, utpMixedMode, setUTPMixedMode, MixedModeAlgorithm, TCP, Proportional);
        ENUM_ROW(u"BitTorrent/Session/ResumeDataStorageType"_qs, resumeDataStorageType, setResumeDataStorageType, ResumeDataStorageType, Legacy, SQLite);

        TEXT_ROW(u"BitTorrent/Session/InterfaceName"_qs, networkInterfaceName, setNetworkInterfaceName);
        TEXT_ROW(u"BitTorrent/Session/AnnounceIP"_qs, announceIP, setAnnounceIP);
        TEXT_ROW(u"BitTorrent/Session/AdditionalTrackers"_qs, additionalTrackers, setAdditionalTrackers);

#undef BOOL_ROW
#undef INT_ROW
#undef ENUM_ROW
#undef TEXT_ROW
    }

    // Takes one setting through its whole life: default, change, storage, and reading back by a
    // second session.
    void settingsTable()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expectedDefault);
        QFETCH(QVariant, newValue);
        QFETCH(QVariant, storedForm);
        QFETCH(SettingGetter, getter);
        QFETCH(SettingSetter, setter);

        // init() or an earlier test may have stored this key, and the default shows only when
        // there is no entry.
        store()->remove(key);
        startSession();
        QCOMPARE(getter(), expectedDefault);
        // Reading a default must not write it. Otherwise a default changed later would not reach
        // existing profiles.
        QVERIFY(!store()->contains(key));

        setter(newValue);
        // Compared as text, since the store may hold another type than the setter was given. A
        // missing key also gives empty text, which is what the row with the ignored -9 expects.
        QCOMPARE(store()->value(key).toString(), storedForm.toString());
        // What the getter says now, not newValue, is the measure for the restart: a setter given
        // 3000 leaves 2048 in force.
        const QVariant applied = getter();

        // read back by a new session, through its getter
        Session::destroyInstance();
        // The new session has no memory of the old one, so its getter can return the applied value
        // only by reading the store.
        startSession();
        QCOMPARE(store()->value(key).toString(), storedForm.toString());
        QCOMPARE(getter(), applied);
        // Guards against a setter that does nothing, as the comparisons with the applied value
        // would then pass on the default. Rows with an empty stored form are left out because
        // their value is meant to equal the default.
        if (!storedForm.toString().isEmpty())
            QVERIFY(getter() != expectedDefault);
        // Later rows and tests use the same store, and a leftover entry would change how their
        // sessions start.
        store()->remove(key);
    }

    // The counterpart of the settings table: these values are already in the store when the
    // session starts, as if edited by hand, so they are limited by the loading code and not by a
    // setter.
    void loadRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<IntGetter>("getter");
        // false: a name that names nothing is dropped at start, with a warning
        QTest::addColumn<bool>("isKept");

        // The getters are shared by several rows. They are only stored here and run after the
        // session of each row has started.
        const auto maxConnections = IntGetter([] { return session()->maxConnections(); });
        const auto maxActiveDownloads = IntGetter([] { return session()->maxActiveDownloads(); });
        const auto asyncIO = IntGetter([] { return session()->asyncIOThreadsCount(); });
        const auto checkingMem = IntGetter([] { return session()->checkingMemUsageSize(); });
        const auto btProtocol = IntGetter([] { return static_cast<int>(session()->btProtocol()); });
        const auto seedChoking = IntGetter([] { return static_cast<int>(session()->seedChokingAlgorithm()); });
        const auto dlLimit = IntGetter([] { return session()->globalDownloadSpeedLimit(); });

        QTest::newRow("max connections 0") << u"BitTorrent/Session/MaxConnections"_qs << QVariant(0) << -1 << maxConnections << true;
        // The same two rules as in the setter: 0 stays, while -7 becomes -1.
        QTest::newRow("active downloads 0") << u"BitTorrent/Session/MaxActiveDownloads"_qs << QVariant(0) << 0 << maxActiveDownloads << true;
        QTest::newRow("active downloads -7") << u"BitTorrent/Session/MaxActiveDownloads"_qs << QVariant(-7) << -1 << maxActiveDownloads << true;
        // The thread count is held between 1 and 1024, so 0 is raised to 1 and 5000 is cut to
        // 1024.
        QTest::newRow("async io 0") << u"BitTorrent/Session/AsyncIOThreadsCount"_qs << QVariant(0) << 1 << asyncIO << true;
        QTest::newRow("async io 5000") << u"BitTorrent/Session/AsyncIOThreadsCount"_qs << QVariant(5000) << 1024 << asyncIO << true;
        QTest::newRow("checking memory -3") << u"BitTorrent/Session/CheckingMemUsageSize"_qs << QVariant(-3) << 1 << checkingMem << true;
        // Enumerations load by their exact name. "TCP" gives 1, but "tcp" and the number "2" name
        // nothing and fall back to the default, 0.
        QTest::newRow("protocol by name") << u"BitTorrent/Session/BTProtocol"_qs << QVariant(u"TCP"_qs) << 1 << btProtocol << true;
        QTest::newRow("protocol wrong case") << u"BitTorrent/Session/BTProtocol"_qs << QVariant(u"tcp"_qs) << 0 << btProtocol << false;
        QTest::newRow("protocol as number") << u"BitTorrent/Session/BTProtocol"_qs << QVariant(u"2"_qs) << 0 << btProtocol << false;
        // Only the beginning of FastestUpload, which is not enough. The expected 1 is the default
        // of this setting, not a match.
        QTest::newRow("seed choking unknown") << u"BitTorrent/Session/SeedChokingAlgorithm"_qs << QVariant(u"Fastest"_qs) << 1 << seedChoking << false;
        QTest::newRow("negative speed limit") << u"BitTorrent/Session/GlobalDLSpeedLimit"_qs << QVariant(-4) << 0 << dlLimit << true;
    }

    // The getter returns the corrected value while the store may keep the original one: with 5000
    // threads stored, the getter says 1024 and the entry stays 5000. An unknown name is the
    // exception, and its entry is gone after the start.
    void loadRules()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        QFETCH(IntGetter, getter);
        QFETCH(bool, isKept);

        store()->setValue(key, stored);
        startSession();
        QCOMPARE(getter(), expected);
        // reading never rewrites a value in range
        QCOMPARE(store()->value(key), (isKept ? stored : QVariant()));
        store()->remove(key);
    }

    // Collects setter behaviour that does not fit a table row. All steps share one session, so
    // each change is undone or its key removed before the next group.
    void setterEdgeCases()
    {
        startSession();

        // 3 is not a valid protocol. The setter ignores it completely: the default stays in force
        // and no entry is written.
        session()->setBTProtocol(static_cast<BTProtocol>(3));
        QCOMPARE(session()->btProtocol(), BTProtocol::Both);
        QVERIFY(!store()->contains(u"BitTorrent/Session/BTProtocol"_qs));

        // a number without enumerator is kept in memory and stored as empty text
        session()->setDiskIOType(static_cast<DiskIOType>(9));
        QCOMPARE(static_cast<int>(session()->diskIOType()), 9);
        QCOMPARE(store()->value(u"BitTorrent/Session/DiskIOType"_qs).toString(), QString());
        // Takes the empty text out again so that no later start has to load it.
        store()->remove(u"BitTorrent/Session/DiskIOType"_qs);

        // PeX changes need a restart, and say so every time
        int logStart = lastLogId();
        // The log position is taken anew before the second call below, as the first warning would
        // otherwise satisfy both checks. That second call changes nothing and must warn all the
        // same.
        session()->setPeXEnabled(true);
        QVERIFY(logContains(u"Restart is required to toggle Peer Exchange (PeX) support"_qs, Log::WARNING, logStart));
        logStart = lastLogId();
        session()->setPeXEnabled(true);
        QVERIFY(logContains(u"Restart is required to toggle Peer Exchange (PeX) support"_qs, Log::WARNING, logStart));
        session()->setPeXEnabled(false);

        // Both messages come straight from the setters, with no events processed in between.
        // Encryption 1 is reported as FORCED, while the value 0 used at startup is reported as ON.
        logStart = lastLogId();
        session()->setDHTEnabled(true);
        session()->setEncryption(1);
        QVERIFY(logContains(u"Distributed Hash Table (DHT) support: ON"_qs, Log::INFO, logStart));
        QVERIFY(logContains(u"Encryption support: FORCED"_qs, Log::INFO, logStart));
        // The setters also write to the store, so the old values have to be put back for the tests
        // that follow.
        session()->setDHTEnabled(false);
        session()->setEncryption(0);

        // A relative path is resolved against the profile's download folder, not against the
        // current directory of the process.
        session()->setDefaultSavePath(Path(u"relative/dl"_qs));
        QCOMPARE(session()->defaultSavePath(), (profileFolderPath(ProfileFolder::Downloads) / Path(u"relative/dl"_qs)));
        store()->remove(u"BitTorrent/Session/DefaultSavePath"_qs);

        // The list alone has no effect. The same name is accepted before the switch is turned on
        // and refused afterwards.
        session()->setExcludedFileNames({u"*.txt"_qs});
        QVERIFY(!session()->isFilenameExcluded(u"readme.TXT"_qs));
        session()->setExcludedFileNamesEnabled(true);
        // The match ignores case, so *.txt covers readme.TXT.
        QVERIFY(session()->isFilenameExcluded(u"readme.TXT"_qs));
        // The pattern must fit the whole name. A name that merely contains .txt, with .part behind
        // it, is not excluded.
        QVERIFY(!session()->isFilenameExcluded(u"notes.txt.part"_qs));
        session()->setExcludedFileNamesEnabled(false);
        store()->remove(u"BitTorrent/Session/ExcludedFileNames"_qs);
    }

    // Both keys are removed first because other tests share the store, and either entry would hide
    // its default. The temporary folder is derived from the download folder.
    void firstStartDefaults()
    {
        store()->remove(u"BitTorrent/Session/DefaultSavePath"_qs);
        store()->remove(u"BitTorrent/Session/TempPath"_qs);
        startSession();
        const Path downloads = profileFolderPath(ProfileFolder::Downloads);
        QCOMPARE(session()->defaultSavePath(), downloads);
        QCOMPARE(session()->tempPath(), downloads / Path(u"temp"_qs));
    }

    // The session under test is reached by a second engine session over
    // loopback; with incoming TCP off it refuses the connection and the
    // engine's report reaches the peer-blocked handler.
    void secondSessionReachesHandlers()
    {
        // Has to be stored before the start: the running engine must refuse TCP from its first
        // connection on.
        store()->setValue(u"BitTorrent/Session/BTProtocol"_qs, u"UTP"_qs);
        const int port = store()->value<int>(u"BitTorrent/Session/Port"_qs);
        startSession();
        // Without a listening socket the other engine would find nothing to connect to, and no
        // peer event would ever come.
        QTRY_VERIFY_WITH_TIMEOUT(session()->isListening(), 10000);

        // Declared before the other engine on purpose. Locals are destroyed in reverse order, so
        // the engine is gone before its files are deleted.
        QTemporaryDir dataDir;
        TorrentFixtures::writeFiles(dataDir.path(), {{u"a.bin"_qs, 100000}});
        const QByteArray torrentData = TorrentFixtures::createTorrent(dataDir.path() + u"/a.bin"_qs);

        std::unique_ptr<lt::session> other = TorrentFixtures::startLoopbackSession();
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
        // The folder already contains a.bin, so the second engine has the complete content.
        params.save_path = dataDir.path().toStdString();
        lt::torrent_handle otherHandle = other->add_torrent(params);

        // The bookmark for the peer log, in the manner of lastLogId(): -1 when there are no
        // entries yet.
        const int peerStart = Logger::instance()->peerEventsAfter(-1).isEmpty() ? -1 : Logger::instance()->peerEventsAfter(-1).last().id;
        // The torrent is known only to the second engine. The session under test does not need it,
        // as the connection is turned away for its transport before any torrent matters.
        otherHandle.connect_peer({lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)});

        // The macro keeps processing events while it waits, which lets the session receive the
        // engine's alert and log the peer.
        QTRY_VERIFY_WITH_TIMEOUT(!Logger::instance()->peerEventsAfter(peerStart).isEmpty(), 10000);
        const Log::Peer peer = Logger::instance()->peerEventsAfter(peerStart).first();
        QCOMPARE(peer.ip, u"127.0.0.1"_qs);
        QVERIFY(peer.blocked);
        QCOMPARE(peer.reason, u"TCP is disabled"_qs);
        store()->remove(u"BitTorrent/Session/BTProtocol"_qs);
    }

    // The engine configured by the session connects out to a second
    // session on loopback.
    void sessionConnectsToSecond()
    {
        // the second session takes TCP only
        store()->setValue(u"BitTorrent/Session/BTProtocol"_qs, u"TCP"_qs);
        // The protocol is read during the start, so the entry can be removed right after it. The
        // running session keeps its value, and the store is clean even if a later check fails.
        startSession();
        store()->remove(u"BitTorrent/Session/BTProtocol"_qs);
        // One folder holds the finished file and the other starts empty, so the engine under test
        // has to download everything.
        QTemporaryDir dataDir;
        QTemporaryDir emptyDir;
        TorrentFixtures::writeFiles(dataDir.path(), {{u"b.bin"_qs, 200000}});
        const QByteArray torrentData = TorrentFixtures::createTorrent(dataDir.path() + u"/b.bin"_qs);

        std::unique_ptr<lt::session> other = TorrentFixtures::startLoopbackSession();
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
        params.save_path = dataDir.path().toStdString();
        lt::torrent_handle otherHandle = other->add_torrent(params);
        // The port of the second engine is needed as the target below, and 0 would mean it is not
        // listening.
        const int otherPort = TorrentFixtures::listenPort(*other);
        QVERIFY(otherPort > 0);

        // The same parameters are used again with another folder. Both engines thus hold the same
        // torrent, which is the condition for exchanging its data.
        params.save_path = emptyDir.path().toStdString();
        // Added to the engine directly, bypassing the session, which therefore creates no torrent
        // object for it.
        lt::torrent_handle ours = session()->nativeSession()->add_torrent(params);
        ours.connect_peer({lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(otherPort)});

        // the content arrives from the second session; the peers part once
        // both have everything, so completion is what shows the connection
        QTRY_VERIFY_WITH_TIMEOUT(ours.status().is_seeding, 15000);
        // Exactly the size of b.bin, so the whole file came over the connection.
        QCOMPARE(ours.status().total_wanted_done, 200000);
        // the torrent belongs to no torrent object: the session ignores its
        // alerts, and its state updates are not reported
        QCOMPARE(session()->torrentsCount(), 0);
    }

    // Shutdown waits until the counted resume data requests are answered. Here the answer concerns
    // a torrent the session has no object for, and it must still lower the count, or shutdown
    // would wait for its full limit.
    void resumeSaveOfGoneTorrentCountsDown()
    {
        startSession();
        QTemporaryDir dataDir;
        TorrentFixtures::writeFiles(dataDir.path(), {{u"c.bin"_qs, 50000}});
        const QByteArray torrentData = TorrentFixtures::createTorrent(dataDir.path() + u"/c.bin"_qs);
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
        params.save_path = dataDir.path().toStdString();
        lt::torrent_handle handle = session()->nativeSession()->add_torrent(params);

        // a request the session counts, for a torrent it no longer knows
        handle.save_resume_data();
        // Raises the count by the one request just sent to the engine. Without it shutdown would
        // have nothing to wait for, and the test would show nothing.
        session()->handleTorrentResumeDataRequested(nullptr);

        const int logStart = lastLogId();
        QElapsedTimer timer;
        timer.start();
        Session::destroyInstance();
        // Well under the default wait limit of 30000 ms, so the request was answered and not given
        // up on. The missing abort message confirms it.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(!logContains(u"Aborted saving resume data"_qs, Log::CRITICAL, logStart));
    }

    // The opposite case: a counted request that gets no answer. Shutdown must wait for the limit,
    // then stop waiting and report what is still open.
    void shutdownGivesUpAfterWaitLimit()
    {
        startSession();
        QCOMPARE(session()->shutdownResumeWaitLimit(), std::chrono::milliseconds(30000));
        // Shortened so the test need not wait half a minute. It must be set before
        // destroyInstance(), where the waiting takes place.
        session()->setShutdownResumeWaitLimit(std::chrono::milliseconds(1500));
        // counted, never asked of the engine: nothing will answer
        session()->handleTorrentResumeDataRequested(nullptr);

        const int logStart = lastLogId();
        QElapsedTimer timer;
        timer.start();
        Session::destroyInstance();
        // Read once, so that both checks and the number printed on failure refer to the same
        // measurement.
        const qint64 elapsed = timer.elapsed();
        // The lower bound shows that shutdown really waited. The upper one, half of the default
        // 30000 ms, shows that the shortened limit was used.
        QVERIFY2(elapsed >= 1500, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
        // The reported number matches the single call above.
        QVERIFY(logContains(u"Aborted saving resume data. Number of outstanding torrents: 1"_qs, Log::CRITICAL, logStart));
    }

    // With no request counted there is nothing to wait for. 5000 ms leaves room for a slow machine
    // and is still far from the 30000 ms limit.
    void shutdownWithoutTorrentsIsImmediate()
    {
        startSession();
        QElapsedTimer timer;
        timer.start();
        Session::destroyInstance();
        QVERIFY(timer.elapsed() < 5000);
    }
};

// Creates a QCoreApplication, which gives the tests an event loop without a display. The .moc file
// is included below because a class with Q_OBJECT defined in a source file needs its generated
// code in the same unit.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
