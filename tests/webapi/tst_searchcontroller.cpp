// The search scope's keeping of ended searches, on the real framework with
// a fixture plug-in.

#include <chrono>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "searchplugins/searchpluginmanager.h"
#include "support/searchfixtures.h"
#include "support/sessiontestservices.h"
#include "webapi/searchcontroller.h"
#include "webserver/apierror.h"

using namespace std::chrono_literals;

namespace
{
    const QString PLUGINS = QStringLiteral(FWH_TEST_SOURCE_DIR "/searchplugins/plugins");

    // The status of an action: 200, or that of the error it threw.
    int statusOf(SearchController &controller, const QString &action, const APIController::StringMap &params
        , QJsonDocument *result = nullptr)
    {
        // A refused action is reported by a throw, so there is no return value to read; on that
        // path *result keeps what it held before. Only NotFound becomes 404, and every other error
        // kind is folded into 400.
        try
        {
            const QVariant value = controller.execute(action, params);
            if (result)
                *result = value.value<QJsonDocument>();
            return 200;
        }
        catch (const APIError &error)
        {
            return (error.type() == APIErrorKind::NotFound) ? 404 : 400;
        }
    }
}

class tst_SearchController final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void endedSearchReleasedAfterDelay();

private:
    QTemporaryDir m_root;
};

void tst_SearchController::initTestCase()
{
    QVERIFY(m_root.isValid());
    SessionTestServices::start(m_root.path());
    // Put into this process's environment before a search is started, since child processes
    // inherit it by default.
    qputenv("FWH_TEST_MARKER", m_root.filePath(u"marker"_qs).toLocal8Bit());
    const QString engines = SearchPluginManager::engineFolder().data();
    QVERIFY(QDir().mkpath(engines));
    QVERIFY(SearchFixtures::addPlugin(PLUGINS, engines, u"marker"_qs));
}

void tst_SearchController::cleanupTestCase()
{
    // Goes before the services it was set up on, the reverse of the order in initTestCase.
    SearchPluginManager::destroyInstance();
    SessionTestServices::stop();
}

void tst_SearchController::endedSearchReleasedAfterDelay()
{
    // Pins the real delay here, because the rest of the test runs with three seconds instead.
    QVERIFY(SearchController::RELEASE_DELAY == 30min);
    SearchController controller {nullptr};
    controller.setReleaseDelayForTesting(3s);

    QJsonDocument started;
    QCOMPARE(statusOf(controller, u"start"_qs, {{u"pattern"_qs, u"x"_qs}, {u"category"_qs, u"all"_qs}
        , {u"plugins"_qs, u"marker"_qs}}, &started), 200);
    const QString id = QString::number(started.object().value(u"id").toInt());
    // Gives an empty string when the id is unknown: the document stays null, its array is empty,
    // and the lookups fall through to defaults. Polling therefore has to see "Stopped" within the
    // three seconds before release.
    const auto status = [&]()
    {
        QJsonDocument result;
        statusOf(controller, u"status"_qs, {{u"id"_qs, id}}, &result);
        return result.array().first().toObject().value(u"status").toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(status(), u"Stopped"_qs, 30000);
    // Right after its end the search still answers.
    QCOMPARE(statusOf(controller, u"results"_qs, {{u"id"_qs, id}}), 200);

    // then unknown, as a deleted one
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(controller, u"results"_qs, {{u"id"_qs, id}}), 404, 10000);
    QCOMPARE(statusOf(controller, u"status"_qs, {{u"id"_qs, id}}), 404);
    QJsonDocument all;
    // Without an id the action lists the searches, so an empty list is a success and not a 404.
    QCOMPARE(statusOf(controller, u"status"_qs, {}, &all), 200);
    QVERIFY(all.array().isEmpty());
}

QTEST_GUILESS_MAIN(tst_SearchController)
#include "tst_searchcontroller.moc"
