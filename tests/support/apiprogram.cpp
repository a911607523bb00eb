/*
 * Runs the program as a child process and talks to it over its HTTP API. The constructor writes a
 * loopback profile, start() launches the program, waits for its web UI and logs a client in, and
 * the request helpers go through that client. It is created only once start() has got past the
 * wait, so get, post and the preference calls must come after it. startIsolated() creates no
 * client; there getInsideNamespace does the requests. storedValue and log read the profile's files
 * from disk instead of asking the program.
 */
#include "apiprogram.h"

#include <csignal>

#include <QJsonDocument>
#include <QSettings>

APIProgram::APIProgram(const QString &program, const QVariantHash &settings)
    : m_fixture {program}
{
    // A constructor has no result to return, so a profile that can't be written aborts the whole
    // test here.
    if (!m_fixture.putLoopbackSettings(settings))
        qFatal("cannot write the settings of the test profile");
}

APIProgram::~APIProgram()
{
    // The state check matters because stop() signals by process id: without a child the id is 0,
    // and kill() with 0 signals the test's own process group.
    if (m_process.state() != QProcess::NotRunning)
        m_fixture.stop(m_process, SIGKILL);
}

QString APIProgram::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_fixture.webUIPort());
}

bool APIProgram::start()
{
    m_fixture.start(m_process);
    if (!m_fixture.waitUntilWebUI(m_process))
        return false;
    m_client = std::make_unique<WebAppTest::Client>(baseUrl());
    return m_client->login().status == 200;
}

bool APIProgram::startIsolated()
{
    if (!m_fixture.isolateNetwork())
        return false;
    m_fixture.start(m_process);
    return m_fixture.waitUntilWebUI(m_process);
}

QPair<int, QByteArray> APIProgram::getInsideNamespace(const QString &action, const QString &query)
{
    const QString url = baseUrl() + QStringLiteral("/api/v2/app/") + action + (query.isEmpty() ? QString() : (u'?' + query));
    QProcess curl;
    curl.start(QStringLiteral("nsenter"), {QStringLiteral("--net=/proc/%1/ns/net").arg(m_process.processId())
        , QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), url});
    if (!curl.waitForFinished(20000) || (curl.exitCode() != 0))
        return {0, {}};
    const QByteArray output = curl.readAllStandardOutput();
    // curl writes a newline and the status code after the body, so only the last newline separates
    // the two and newlines inside the body survive. Output "{}\n200" gives 200 and "{}".
    const qsizetype split = output.lastIndexOf('\n');
    return {output.mid(split + 1).toInt(), output.left(split)};
}

bool APIProgram::stop()
{
    return (m_fixture.stop(m_process, SIGTERM) == QProcess::NotRunning)
        && (m_process.exitStatus() == QProcess::NormalExit) && (m_process.exitCode() == 0);
}

WebAppTest::Reply APIProgram::get(const QString &action, const QString &query)
{
    return m_client->get(QStringLiteral("/api/v2/app/") + action + (query.isEmpty() ? QString() : (u'?' + query)));
}

WebAppTest::Reply APIProgram::post(const QString &action, const QList<QPair<QString, QString>> &fields)
{
    return m_client->post(QStringLiteral("/api/v2/app/") + action, WebAppTest::formEncode(fields));
}

QJsonObject APIProgram::preferences()
{
    return QJsonDocument::fromJson(get(QStringLiteral("preferences")).body).object();
}

WebAppTest::Reply APIProgram::setPreferences(const QJsonObject &changes)
{
    return setPreferencesText(QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact)));
}

WebAppTest::Reply APIProgram::setPreferencesText(const QString &json)
{
    return post(QStringLiteral("setPreferences"), {{QStringLiteral("json"), json}});
}

QVariant APIProgram::storedValue(const QString &key) const
{
    const QSettings settings {m_fixture.settingsFile(), QSettings::IniFormat};
    return settings.value(key);
}

QByteArray APIProgram::log() const
{
    return AppFrameTest::readFile(m_fixture.logFile());
}
