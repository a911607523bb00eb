/*
 * Runs a Python HTTP server as a child and turns its standard output into a list of lines. start()
 * consumes the "PORT" line, so the list holds just what follows it. The readers call readOutput()
 * first, which moves complete lines from m_partial to m_lines.
 */
#include "recordinghttpserver.h"

#include <QTest>

#include "foundation/global.h"

RecordingHttpServer::~RecordingHttpServer()
{
    if (m_process.state() != QProcess::NotRunning)
    {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool RecordingHttpServer::start(const QString &script, const QString &filesFolder)
{
    QStringList args {script};
    if (!filesFolder.isEmpty())
        args.append(filesFolder);
    // Errors go to the test's own stderr and cannot mix with the lines parsed here.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"/usr/bin/python3"_qs, args);
    if (!m_process.waitForStarted())
        return false;

    const bool announced = QTest::qWaitFor([this]()
    {
        readOutput();
        // An exited child ends the wait early, so the lines are checked again below.
        return !m_lines.isEmpty() || (m_process.state() == QProcess::NotRunning);
    }, 10000);
    if (!announced || m_lines.isEmpty() || !m_lines.first().startsWith(u"PORT "))
        return false;

    // "PORT 40123" loses its first 5 characters and gives 40123; text that is no number gives 0
    // and fails.
    m_port = m_lines.takeFirst().mid(5).toInt();
    return m_port > 0;
}

QString RecordingHttpServer::url(const QString &path) const
{
    return u"http://127.0.0.1:%1%2"_qs.arg(QString::number(m_port), path);
}

QStringList RecordingHttpServer::lines()
{
    readOutput();
    return m_lines;
}

QStringList RecordingHttpServer::requests()
{
    QStringList paths;
    for (const QString &line : lines())
    {
        if (line.startsWith(u"REQ "))
            paths.append(line.mid(4));
    }
    return paths;
}

void RecordingHttpServer::clear()
{
    // Reading first also discards lines that were printed but not yet fetched.
    readOutput();
    m_lines.clear();
}

void RecordingHttpServer::readOutput()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end = m_partial.indexOf('\n');
    while (end >= 0)
    {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
        end = m_partial.indexOf('\n');
    }
}
