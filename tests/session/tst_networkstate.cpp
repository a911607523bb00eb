// Following the host's network state (Qt 5 build only): the session re-binds
// when the configuration of its interface changes. The changes are made to
// a veth pair in a network namespace of the test's own, where this program
// runs itself again.

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/logprobe.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;

namespace
{
    const QString CHILD_ARG = u"--in-namespace"_qs;
    const QString REFRESH = u"Network configuration of fwtest0 has changed, refreshing session binding"_qs;
    const QString LISTEN = u"Trying to listen on the following list of IP addresses"_qs;
    const QString ONLINE = u"System network status changed to ONLINE"_qs;
    const QString OFFLINE = u"System network status changed to OFFLINE"_qs;

    bool ip(const QStringList &args)
    {
        // The call waits for the command and returns a negative value if it cannot start or
        // crashes, so those cases count as failure as well.
        return QProcess::execute(u"ip"_qs, args) == 0;
    }
}

// Runs inside the namespace, on a poll interval of 500 ms.
class NetworkStateInNamespace final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The order matters: the services are started before the settings are written, and the
        // settings are written before the session starts. fwtest0 does not exist yet; the session
        // is bound to a name that the first test creates.
        SessionTestServices::start(m_root.path());
        SessionLoopback::applySettings(m_root.path() + u"/downloads"_qs);
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/InterfaceAddress"_qs, QString());
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/Interface"_qs, u"fwtest0"_qs);
        QVERIFY(SessionLoopback::startSession());
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void configuredInterface()
    {
        const int start = LogProbe::lastId();
        QVERIFY(ip({u"link"_qs, u"add"_qs, u"fwtest0"_qs, u"type"_qs, u"veth"_qs, u"peer"_qs, u"name"_qs, u"fwtest1"_qs}));
        // Wait here, or a poll could see creation and activation as one change and the counts
        // below would be short.
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(REFRESH, start, Log::INFO), 1, 10000);

        // A veth end has carrier only while both ends are up. With fwtest1 up first, bringing up
        // fwtest0 is the one step that makes the link usable.
        QVERIFY(ip({u"link"_qs, u"set"_qs, u"fwtest1"_qs, u"up"_qs}));
        QVERIFY(ip({u"link"_qs, u"set"_qs, u"fwtest0"_qs, u"up"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(ONLINE, start, Log::INFO), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(REFRESH, start, Log::INFO), 2, 10000);
        // each change gave one pass of the session's configuration
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(LISTEN, start, Log::NORMAL), 2, 5000);

        // Deleting one end removes the peer too, so the next test can create the same pair again.
        QVERIFY(ip({u"link"_qs, u"delete"_qs, u"fwtest0"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(OFFLINE, start, Log::INFO), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(REFRESH, start, Log::INFO), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(LISTEN, start, Log::NORMAL), 3, 5000);
        // Checked again after the waits, as a repeated refresh or a second ONLINE could have come
        // in meanwhile.
        QCOMPARE(LogProbe::count(REFRESH, start, Log::INFO), 3);
        QCOMPARE(LogProbe::count(ONLINE, start, Log::INFO), 1);
    }

    // Only the exact name counts; without a name nothing is watched. The
    // online state still is, and its lines mark that each change was seen.
    void otherSettings_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("other case") << u"FWTEST0"_qs;
        QTest::newRow("empty") << QString();
    }

    void otherSettings()
    {
        QFETCH(QString, setting);
        Session::instance()->setNetworkInterface(setting);
        // Read after the setting is changed: the session has to log its listen line later, from
        // the event loop, for this count to reach 1.
        const int start = LogProbe::lastId();
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(LISTEN, start, Log::NORMAL), 1, 5000);

        QVERIFY(ip({u"link"_qs, u"add"_qs, u"fwtest0"_qs, u"type"_qs, u"veth"_qs, u"peer"_qs, u"name"_qs, u"fwtest1"_qs}));
        QVERIFY(ip({u"link"_qs, u"set"_qs, u"fwtest1"_qs, u"up"_qs}));
        QVERIFY(ip({u"link"_qs, u"set"_qs, u"fwtest0"_qs, u"up"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(ONLINE, start, Log::INFO), 1, 10000);
        QVERIFY(ip({u"link"_qs, u"delete"_qs, u"fwtest0"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(LogProbe::count(OFFLINE, start, Log::INFO), 1, 10000);

        QCOMPARE(LogProbe::count(u"refreshing session binding"_qs, start, Log::INFO), 0);
        QCOMPARE(LogProbe::count(LISTEN, start, Log::NORMAL), 1);
    }
};

class TestNetworkState final : public QObject
{
    Q_OBJECT

private slots:
    void slotsOnlyInTheQt5Build()
    {
        const QMetaObject &meta = SessionImpl::staticMetaObject;
        const int online = meta.indexOfSlot("networkOnlineStateChanged(bool)");
        const int configuration = meta.indexOfSlot("networkConfigurationChange(QNetworkConfiguration)");
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // indexOfSlot gives -1 for a name it does not find, so each greater-than check also proves
        // that the method on its left exists. The checks pin the order of the methods as well.
        QVERIFY(online > meta.indexOfSlot("fileSearchFinished(BitTorrent::TorrentID,Path,PathList)"));
        QVERIFY(configuration > online);
        QVERIFY(meta.indexOfMethod("configure()") > configuration);
#else
        QCOMPARE(online, -1);
        QCOMPARE(configuration, -1);
        QVERIFY(meta.indexOfMethod("configure()") >= 0);
#endif
    }

    void followsTheInterface()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QSKIP("only the Qt 5 build follows the network state");
#else
        // Tries unshare with a command that does nothing, so a host that lacks the tool or refuses
        // namespaces skips the test instead of failing it.
        if ((::geteuid() != 0) || (QProcess::execute(u"unshare"_qs, {u"-n"_qs, u"true"_qs}) != 0))
            QSKIP("needs root and network namespaces (unshare -n)");

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Has to be in the environment before the child starts. At 500 ms a change is polled well
        // inside the 5 and 10 second limits of the child's tests.
        env.insert(u"QT_BEARER_POLL_TIMEOUT"_qs, u"500"_qs);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(u"unshare"_qs, {u"-n"_qs, QCoreApplication::applicationFilePath(), CHILD_ARG});
        QVERIFY(child.waitForFinished(120000));
        // Checked before the exit code, which means something only after a normal exit. The code
        // is the number of failed tests qExec returned, so 0 means that none failed in the child.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
#endif
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    if (app.arguments().value(1) == CHILD_ARG)
    {
        NetworkStateInNamespace test;
        // Only the program name is passed on, since qExec would reject CHILD_ARG as an unknown
        // option.
        return QTest::qExec(&test, {app.arguments().value(0)});
    }

    TestNetworkState test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkstate.moc"
