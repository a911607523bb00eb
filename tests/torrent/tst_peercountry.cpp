// A peer's country: the session downloads from a second engine on
// 127.0.0.1 while a GeoIP database maps 127.0.0.0/8 to Germany.

#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "netservices/geoipmanager.h"
#include "session/session.h"
#include "torrent/peerinfo.h"
#include "torrent/torrent.h"
#include "torrent/torrentimpl.h"
#include "support/geoipfixtures.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;

namespace
{
    // Used as a factor for payload sizes; the 64-bit type keeps a product such as 8 * MiB from
    // being computed in int.
    const qint64 MiB = 1024 * 1024;

    QList<PeerInfo> peersOf(const Torrent *torrent)
    {
        return torrent->peers();
    }
}

class TestPeerCountry final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_downloads;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
        SessionLoopback::applySettings(m_downloads.path());

        // built now: current, so the manager downloads nothing
        const QString folder = profileFolderPath(ProfileFolder::Data).data() + u"/GeoDB"_qs;
        // The folder must exist before the database is written into it. An empty result from the
        // write counts as failure, and the check then prints the text left in error.
        QVERIFY(QDir().mkpath(folder));
        QString error;
        QVERIFY2(!GeoIPFixtures::write(folder + u"/dbip-country-lite.mmdb"_qs, QDateTime::currentSecsSinceEpoch()
            , {{u"127.0.0.0/8"_qs, u"DE"_qs}}, u"Fixture-Country"_qs, &error).isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // The test function ends the session itself as its last step. The manager goes next, and
        // the services, which were started before it, go last.
        Net::GeoIPManager::destroyInstance();
        SessionTestServices::stop();
    }

    void countryFollowsThePreference()
    {
        // no GeoIP service: no country, and no crash
        QVERIFY(!Net::GeoIPManager::instance());

        SessionLoopback::Seeder seeder;
        // At the limit of 128 KiB/s set below, 8 MiB need about 8192 / 128 = 64 seconds, so the
        // download does not finish while the steps below run.
        QVERIFY(seeder.start(u"payload"_qs, {{u"payload.bin"_qs, 8 * MiB}}));
        QVERIFY(SessionLoopback::startSession());
        // slow enough that the peer stays connected while the test looks
        Session::instance()->setGlobalDownloadSpeedLimit(128 * 1024);
        Torrent *torrent = SessionLoopback::addTorrent(seeder.torrentData, {});
        QVERIFY(torrent);
        QVERIFY(SessionLoopback::connectUntil(torrent, seeder.port, [torrent]() { return !peersOf(torrent).isEmpty(); }));

        // This list is kept on purpose: its first record is asked once without a manager and again
        // after one exists.
        QList<PeerInfo> peers = peersOf(torrent);
        QCOMPARE(peers.first().address().ip, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(peers.first().country(), QString());

        Preferences *preferences = Preferences::instance();
        preferences->setResolvePeerCountries(true);
        // The preference is set before the manager is created, so no apply() is needed here; the
        // later switches change it while the manager lives and do call apply().
        Net::GeoIPManager::createInstance();
        // the same record asks again, as its earlier answer was empty
        QCOMPARE(peers.first().country(), u"DE"_qs);
        QCOMPARE(Net::GeoIPManager::countryName(peers.first().country()), u"Germany"_qs);

        preferences->setResolvePeerCountries(false);
        preferences->apply();
        // The old record has already found its country, so only a newly fetched one can show that
        // the switched-off preference gives no answer.
        peers = peersOf(torrent);
        QVERIFY(!peers.isEmpty());
        QCOMPARE(peers.first().country(), QString());

        preferences->setResolvePeerCountries(true);
        preferences->apply();
        // This record was fetched and asked while the preference was off. It finds the country
        // now, so an empty answer is not kept.
        QCOMPARE(peers.first().country(), u"DE"_qs);
        // kept once found
        preferences->setResolvePeerCountries(false);
        preferences->apply();
        QCOMPARE(peers.first().country(), u"DE"_qs);
        // The older record still says DE at this point, while a new one starts without an answer
        // and gets none with the preference off.
        const QList<PeerInfo> fresh = peersOf(torrent);
        QVERIFY(!fresh.isEmpty());
        QCOMPARE(fresh.first().country(), QString());

        Session::destroyInstance();
    }
};

QTEST_GUILESS_MAIN(TestPeerCountry)
#include "tst_peercountry.moc"
