#include <csignal>
#include <memory>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/passwordhasher.h"
#include "foundation/preferences.h"
#include "foundation/settingsstorage.h"
#include "session/filterparserthread.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/appframeprogram.h"
#include "support/portreservation.h"
#include "support/sessiontestservices.h"
#include "support/torrentfixtures.h"
#include "support/webapptestenv.h"
#include "webserver/webui.h"

using namespace BitTorrent;

namespace
{
    const QString FILTERING_KEY = u"BitTorrent/Session/IPFilteringEnabled"_qs;
    const QString FILTER_FILE_KEY = u"BitTorrent/Session/IPFilter"_qs;
    const QString BANNED_KEY = u"State/BannedIPs"_qs;

    SessionImpl *session()
    {
        return static_cast<SessionImpl *>(Session::instance());
    }

    SettingsStorage *store()
    {
        return SettingsStorage::instance();
    }

    // An empty log gives -1, which messagesAfter takes as the start of everything, so the result
    // can be handed on in either case.
    int lastLogId()
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
        return messages.isEmpty() ? -1 : messages.last().id;
    }

    // The text must match in full, so a check for 0 proves something only while its wording is the
    // one the session logs.
    int countLog(const QString &text, const Log::MsgType type, const int afterId)
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(afterId);
        return static_cast<int>(std::count_if(messages.cbegin(), messages.cend(), [&](const Log::Msg &msg)
        {
            return (msg.type == type) && (msg.message == text);
        }));
    }

    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && (file.write(data) == data.size());
    }

    // Asks the engine for the filter it has installed, so it shows what is in force and not what
    // the session has stored. The result is masked because access returns a set of flags.
    bool engineBlocks(const char *address)
    {
        const lt::ip_filter filter = session()->nativeSession()->get_ip_filter();
        return (filter.access(lt::make_address(address)) & lt::ip_filter::blocked) != 0;
    }

    // A second engine whose connections come from 127.0.0.2, holding a
    // small torrent to connect with.
    struct PeerAtSecondAddress
    {
        PeerAtSecondAddress()
        {
            lt::settings_pack pack = TorrentFixtures::loopbackSettings();
            pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.2:0");
            pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.2");
            engine = std::make_unique<lt::session>(lt::session_params {pack, {}});

            TorrentFixtures::writeFiles(dataDir.path(), {{u"p.bin"_qs, 70000}});
            const QByteArray torrentData = TorrentFixtures::createTorrent(dataDir.path() + u"/p.bin"_qs);
            // libtorrent connects to a peer by way of a torrent's handle, so the engine needs a
            // torrent even though no data has to flow.
            lt::add_torrent_params params;
            params.ti = std::make_shared<lt::torrent_info>(torrentData.constData(), static_cast<int>(torrentData.size()));
            params.save_path = dataDir.path().toStdString();
            handle = engine->add_torrent(params);
        }

        void connectTo(const int port)
        {
            handle.connect_peer({lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)});
        }

        // Declared before the engine so that it is destroyed after it: members go in reverse
        // order, and the engine may use its files until it has shut down.
        QTemporaryDir dataDir;
        std::unique_ptr<lt::session> engine;
        lt::torrent_handle handle;
    };

    QJsonArray jsonArray(const WebAppTest::Reply &reply)
    {
        return QJsonDocument::fromJson(reply.body).array();
    }

    bool hasBlockedPeer(const QJsonArray &events, const QString &ip)
    {
        return std::any_of(events.cbegin(), events.cend(), [&ip](const QJsonValue &value)
        {
            const QJsonObject event = value.toObject();
            return (event[u"ip"_qs].toString() == ip) && event[u"blocked"_qs].toBool()
                && (event[u"reason"_qs].toString() == u"IP filter"_qs);
        });
    }

    // Ten disjoint ranges 10.0.N.0 - 10.0.N.255.
    QByteArray tenRanges()
    {
        QByteArray contents = "# ten ranges\n";
        for (int i = 0; i < 10; ++i)
            contents += QByteArray("010.000.") + QByteArray::number(i) + ".000 - 010.000." + QByteArray::number(i) + ".255 , 000 , range\n";
        return contents;
    }
}

class TestSessionIPFilter final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        SessionTestServices::storeLoopbackSettings(PortReservation::reserveUntilExit());
    }

    // The store outlives the session, so keys set by one test would reach the next. The session
    // goes first, so that it is no longer there when its settings are taken away.
    void cleanup()
    {
        Session::destroyInstance();
        store()->remove(FILTERING_KEY);
        store()->remove(FILTER_FILE_KEY);
        store()->remove(BANNED_KEY);
    }

    void fileRulesWithBannedAddresses()
    {
        const QString filterPath = m_root.filePath(u"ten.dat"_qs);
        QVERIFY(writeFile(filterPath, tenRanges()));
        store()->setValue(FILTERING_KEY, true);
        store()->setValue(FILTER_FILE_KEY, filterPath);
        store()->setValue(BANNED_KEY, QStringList {u"192.0.2.7"_qs, u"192.0.2.1"_qs});

        const int logStart = lastLogId();
        Session::createInstance();
        // the parse starts while the session is constructed; its result is queued
        QSignalSpy parsedSpy {session(), &Session::IPFilterParsed};
        QTRY_COMPARE_WITH_TIMEOUT(parsedSpy.count(), 1, 10000);
        // The second argument is the number of rules, one for each range of the file; the banned
        // addresses are not counted in it.
        QCOMPARE(parsedSpy.first(), (QVariantList {false, 10}));
        QCOMPARE(countLog(u"Successfully parsed the IP filter file. Number of rules applied: 10"_qs, Log::NORMAL, logStart), 1);

        for (const char *blocked : {"10.0.0.0", "10.0.3.77", "10.0.9.255", "192.0.2.1", "192.0.2.7"})
            QVERIFY2(engineBlocks(blocked), blocked);
        for (const char *allowed : {"9.255.255.255", "10.0.10.0", "192.0.2.2", "127.0.0.1"})
            QVERIFY2(!engineBlocks(allowed), allowed);

        // off: only the banned addresses stay, no parse
        session()->setIPFilteringEnabled(false);
        // The switch takes effect later, in the event loop, hence the polling. Once the range is
        // open the rebuilt filter is in place, and the banned addresses can be checked directly.
        QTRY_VERIFY_WITH_TIMEOUT(!engineBlocks("10.0.3.77"), 10000);
        QVERIFY(engineBlocks("192.0.2.1"));
        QVERIFY(engineBlocks("192.0.2.7"));
        QCOMPARE(parsedSpy.count(), 1);

        // on again, with a file that is gone: 0 rules, still reported
        session()->setIPFilterFile(Path(m_root.filePath(u"gone.p2p"_qs)));
        session()->setIPFilteringEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(parsedSpy.count(), 2, 10000);
        QCOMPARE(parsedSpy.last(), (QVariantList {false, 0}));
        QCOMPARE(countLog(u"Successfully parsed the IP filter file. Number of rules applied: 0"_qs, Log::NORMAL, logStart), 1);
        QVERIFY(engineBlocks("192.0.2.1"));

        // a changed path is parsed again
        session()->setIPFilterFile(Path(filterPath));
        QTRY_COMPARE_WITH_TIMEOUT(parsedSpy.count(), 3, 10000);
        QCOMPARE(parsedSpy.last(), (QVariantList {false, 10}));
        QVERIFY(engineBlocks("10.0.3.77"));
    }

    void bannedListIsCanonical()
    {
        QVERIFY(SessionTestServices::startSession());
        int logStart = lastLogId();
        // Two spellings of one address and one text that is no address. The list keeps the short
        // spelling once, warns about x and drops the duplicate without a word.
        session()->setBannedIPs({u"2001:db8::1"_qs, u"2001:0db8:0:0::1"_qs, u"x"_qs});
        QCOMPARE(session()->bannedIPs(), QStringList {u"2001:db8::1"_qs});
        QCOMPARE(store()->value(BANNED_KEY).toStringList(), QStringList {u"2001:db8::1"_qs});
        QCOMPARE(countLog(u"Rejected invalid IP address while applying the list of banned IP addresses. IP: \"x\""_qs
            , Log::WARNING, logStart), 1);
        QCOMPARE(countLog(u"Rejected invalid IP address while applying the list of banned IP addresses. IP: \"2001:0db8:0:0::1\""_qs
            , Log::WARNING, logStart), 0);
        QTRY_VERIFY_WITH_TIMEOUT(engineBlocks("2001:db8::1"), 10000);

        session()->setBannedIPs({u"198.51.100.9"_qs, u"198.51.100.2"_qs});
        QCOMPARE(session()->bannedIPs(), (QStringList {u"198.51.100.2"_qs, u"198.51.100.9"_qs}));
        QTRY_VERIFY_WITH_TIMEOUT(!engineBlocks("2001:db8::1"), 10000);
        QVERIFY(engineBlocks("198.51.100.9"));

        // the stored list in another order changes nothing: no rebuild, so no parse
        const QString filterPath = m_root.filePath(u"ten.dat"_qs);
        QVERIFY(writeFile(filterPath, tenRanges()));
        QSignalSpy parsedSpy {session(), &Session::IPFilterParsed};
        session()->setIPFilterFile(Path(filterPath));
        session()->setIPFilteringEnabled(true);
        QVERIFY(parsedSpy.wait(10000));
        // Taken when the first parse is over, so that one more log message would move it.
        logStart = lastLogId();
        session()->setBannedIPs({u"198.51.100.9"_qs, u"198.51.100.2"_qs, u"198.51.100.9"_qs});
        // Nothing can signal that no parse will come, so the test gives it 1.5 seconds and expects
        // the wait to time out.
        QVERIFY(!parsedSpy.wait(1500));
        QCOMPARE(parsedSpy.count(), 1);
        QCOMPARE(lastLogId(), logStart);
    }

    // banIP acts on the installed filter at once; the second engine's next
    // connection is refused and the web API's peer log says so.
    void banAtRunTime()
    {
        // Stored before the session starts, so the address is in the filter from the beginning and
        // the later banIP of it is a duplicate.
        store()->setValue(BANNED_KEY, QStringList {u"198.51.100.2"_qs});
        const int port = store()->value<int>(u"BitTorrent/Session/Port"_qs);
        QVERIFY(SessionTestServices::startSession());
        QTRY_VERIFY_WITH_TIMEOUT(session()->isListening(), 10000);
        QVERIFY(engineBlocks("198.51.100.2"));

        // a rule only the installed filter has shows whether banIP rebuilt it
        lt::ip_filter marked = session()->nativeSession()->get_ip_filter();
        marked.add_rule(lt::make_address("203.0.113.5"), lt::make_address("203.0.113.5"), lt::ip_filter::blocked);
        session()->nativeSession()->set_ip_filter(marked);

        const int logStart = lastLogId();
        // A duplicate and a text that is no address are both dropped without a log line;
        // setBannedIPs would have warned about the second.
        session()->banIP(u"198.51.100.2"_qs);
        session()->banIP(u"not an address"_qs);
        QCOMPARE(session()->bannedIPs(), QStringList {u"198.51.100.2"_qs});
        QCOMPARE(lastLogId(), logStart);

        session()->banIP(u"127.0.0.2"_qs);
        QVERIFY(engineBlocks("127.0.0.2"));
        QVERIFY(engineBlocks("203.0.113.5"));
        QVERIFY(engineBlocks("198.51.100.2"));
        session()->banIP(u"2001:0db8::5"_qs);
        const QStringList expected {u"127.0.0.2"_qs, u"198.51.100.2"_qs, u"2001:db8::5"_qs};
        QCOMPARE(session()->bannedIPs(), expected);
        QCOMPARE(store()->value(BANNED_KEY).toStringList(), expected);
        QVERIFY(engineBlocks("2001:db8::5"));
        session()->banIP(u"2001:db8::5"_qs);
        QCOMPARE(session()->bannedIPs(), expected);

        Preferences *prefs = Preferences::instance();
        // The web interface is configured before WebUI is built. It gets the hash of the password,
        // while the client logs in with the plain text.
        const quint16 webUIPort = PortReservation::reserveUntilExit();
        prefs->setWebUIAddress(u"127.0.0.1"_qs);
        prefs->setWebUIPort(webUIPort);
        prefs->setWebUIUsername(WebAppTest::USERNAME);
        prefs->setWebUIPassword(PasswordHasher::hashPassword(WebAppTest::PASSWORD.toUtf8()));
        WebUI webUI {nullptr};
        QVERIFY(!webUI.isErrored());
        WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(webUIPort)};
        QCOMPARE(client.login().body, QByteArray("Ok."));

        PeerAtSecondAddress peer;
        peer.connectTo(port);
        QTRY_VERIFY_WITH_TIMEOUT(hasBlockedPeer(jsonArray(client.get(u"/api/v2/log/peers"_qs)), u"127.0.0.2"_qs), 15000);
    }

    void switchingOffDuringParseInstallsNothing()
    {
        store()->setValue(BANNED_KEY, QStringList {u"192.0.2.1"_qs});
        QByteArray contents;
        contents.reserve(500000 * 40);
        for (int i = 0; i < 500000; ++i)
        {
            const QByteArray a = QByteArray::number(1 + (i >> 16)) + '.' + QByteArray::number((i >> 8) & 0xFF) + '.' + QByteArray::number(i & 0xFF);
            contents += a + ".0 - " + a + ".9 , 0 , r\n";
        }
        const QString filterPath = m_root.filePath(u"long.dat"_qs);
        QVERIFY(writeFile(filterPath, contents));

        QVERIFY(SessionTestServices::startSession());
        QSignalSpy parsedSpy {session(), &Session::IPFilterParsed};
        const int logStart = lastLogId();
        session()->setIPFilterFile(Path(filterPath));
        session()->setIPFilteringEnabled(true);
        QCoreApplication::processEvents();  // the configuration pass starts the parse
        const FilterParserThread *parser = session()->findChild<FilterParserThread *>();
        QVERIFY(parser);
        // The parse must still be running here, or switching off would come too late to prove
        // anything; the length of the file sees to that.
        QVERIFY(parser->isRunning());

        session()->setIPFilteringEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!session()->findChild<FilterParserThread *>(), 10000);
        // The thread is gone, but a result it had queued could still arrive, so the signal gets 2
        // more seconds in which it must stay away.
        QVERIFY(!parsedSpy.wait(2000));
        QCOMPARE(countLog(u"Successfully parsed the IP filter file. Number of rules applied: 500000"_qs, Log::NORMAL, logStart), 0);
        QVERIFY(!engineBlocks("1.0.0.5"));
        QVERIFY(engineBlocks("192.0.2.1"));
    }

    // The program started with filtering on refuses a peer whose address
    // is in a range of the file.
    void programRefusesPeerInRange()
    {
        AppFrameTest::ProfileFixture fixture {QStringLiteral(FWH_TEST_PROGRAM)};
        const QString filterPath = fixture.root() + u"/peers.p2p";
        // Here a rule is a name, a colon and a range, and a single address is written as a range
        // from itself to itself. The two lines account for the 2 in the log message awaited below.
        QVERIFY(writeFile(filterPath, "test peers:127.0.0.2-127.0.0.2\nothers:198.51.100.0-198.51.100.255\n"));
        QVERIFY(fixture.putLoopbackSettings({{FILTERING_KEY, true}, {FILTER_FILE_KEY, filterPath}}));
        QProcess proc;
        fixture.start(proc);
        QVERIFY(fixture.waitUntilWebUI(proc));

        WebAppTest::Client client {u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort())};
        QCOMPARE(client.login(AppFrameTest::USERNAME, AppFrameTest::PASSWORD).body, QByteArray("Ok."));
        // The peer may connect only after the rules are in: before that the program could accept
        // it, and connectTo is called just once.
        const auto parsedLogged = [&client]
        {
            const QJsonArray messages = jsonArray(client.get(u"/api/v2/log/main"_qs));
            return std::any_of(messages.cbegin(), messages.cend(), [](const QJsonValue &value)
            {
                return value.toObject()[u"message"_qs].toString() == u"Successfully parsed the IP filter file. Number of rules applied: 2"_qs;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(parsedLogged(), 15000);

        PeerAtSecondAddress peer;
        peer.connectTo(fixture.torrentingPort());
        QTRY_VERIFY_WITH_TIMEOUT(hasBlockedPeer(jsonArray(client.get(u"/api/v2/log/peers"_qs)), u"127.0.0.2"_qs), 15000);

        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionIPFilter)
#include "tst_sessionipfilter.moc"
