#pragma once

// The real program as a child on a temporary loopback profile with a
// logged-in client, for the tests of the application API.

#include <memory>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QVariantHash>

#include "appframeprogram.h"
#include "webapptestenv.h"

class APIProgram
{
public:
    // program: the built program (FWH_TEST_PROGRAM); settings: written over
    // the loopback settings before the start
    explicit APIProgram(const QString &program, const QVariantHash &settings = {});
    ~APIProgram();

    AppFrameTest::ProfileFixture &fixture() { return m_fixture; }
    QProcess &process() { return m_process; }
    QString baseUrl() const;

    // Starts the program and logs in.
    bool start();
    // Starts the program in a network namespace of its own, where only
    // getInsideNamespace reaches it; false without root.
    bool startIsolated();
    // curl inside the program's namespace: status code, then the body.
    QPair<int, QByteArray> getInsideNamespace(const QString &action, const QString &query = {});
    // SIGTERM; true on a clean exit.
    bool stop();

    WebAppTest::Client &client() { return *m_client; }
    WebAppTest::Reply get(const QString &action, const QString &query = {});
    WebAppTest::Reply post(const QString &action, const QList<QPair<QString, QString>> &fields = {});

    QJsonObject preferences();
    WebAppTest::Reply setPreferences(const QJsonObject &changes);
    WebAppTest::Reply setPreferencesText(const QString &json);

    // What the settings file holds now.
    QVariant storedValue(const QString &key) const;
    QByteArray log() const;

private:
    AppFrameTest::ProfileFixture m_fixture;
    QProcess m_process;
    std::unique_ptr<WebAppTest::Client> m_client;
};
