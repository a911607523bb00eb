/*
 * Checks that a search fails when the search path offers nothing newer than Python 2. Fake
 * interpreters are written once, as shell scripts in a temporary directory that becomes the whole
 * PATH. The test then looks Python up, creates the plugin manager and starts a search, while a
 * marker file shows whether a script ran for anything but its version.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/foreignapps.h"
#include "foundation/global.h"
#include "searchplugins/searchhandler.h"
#include "searchplugins/searchpluginmanager.h"
#include "support/searchfixtures.h"
#include "support/sessiontestservices.h"

// Search with only a Python 2 interpreter on the search path: it counts as
// none, and nothing is ever run with it.
class tst_SearchWithoutPython3 final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void python2IsNotUsed();

private:
    QTemporaryDir m_root;
};

void tst_SearchWithoutPython3::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());

    const QString bin = m_root.filePath(u"bin"_qs);
    QVERIFY(QDir().mkpath(bin));
    // Answers like Python 2; leaves a marker when it is run for anything else.
    const QByteArray fake = "#!/bin/sh\n"
        "if [ \"$1\" = \"--version\" ]; then echo 'Python 2.7.18'; exit 0; fi\n"
        ": > \"$FWH_TEST_MARKER\"\n";
    // Both names get the same script, so whichever one the lookup tries reports 2.7.18.
    for (const QString &name : {u"python3"_qs, u"python"_qs})
    {
        const QString path = bin + u'/' + name;
        QVERIFY(SearchFixtures::writeFile(path, fake));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // PATH is replaced, not extended, so a Python 3 installed on the machine can't be found. The
    // scripts still run, since /bin/sh is absolute and they use only shell builtins.
    qputenv("PATH", bin.toLocal8Bit());
    qputenv("FWH_TEST_MARKER", m_root.filePath(u"marker"_qs).toLocal8Bit());
}

void tst_SearchWithoutPython3::cleanupTestCase()
{
    SearchPluginManager::destroyInstance();
    SessionTestServices::stop();
}

void tst_SearchWithoutPython3::python2IsNotUsed()
{
    const QString marker = m_root.filePath(u"marker"_qs);
    QCOMPARE(Utils::ForeignApps::findPython().version.toString(), u"2.7.18"_qs);
    QVERIFY(!SearchPluginManager::findPython().isValid());

    SearchPluginManager *manager = SearchPluginManager::instance();
    QVERIFY(manager->allPlugins().isEmpty());
    QVERIFY(QFile::exists((SearchPluginManager::pluginsFolder() / Path(u"sift2.py"_qs)).data()));

    const std::unique_ptr<SearchHandler> handler {manager->startSearch(u"a"_qs, u"all"_qs, {u"all"_qs})};
    QSignalSpy failed {handler.get(), &SearchHandler::searchFailed};
    QSignalSpy finished {handler.get(), &SearchHandler::searchFinished};
    // The spies are attached after startSearch() returns, so the failure has to arrive later,
    // through the event loop.
    QVERIFY(failed.wait(10000));
    QCOMPARE(finished.count(), 0);
    QVERIFY(!handler->isActive());
    QVERIFY(!QFile::exists(marker));
}

QTEST_GUILESS_MAIN(tst_SearchWithoutPython3)
#include "tst_searchwithoutpython3.moc"
