/*
 * Runs a Python script as a child, reads its events from standard output and sends it commands on
 * standard input. readOutput() queues complete lines in m_lines, and start() takes the port line
 * off the front. takeLines() and waitForLine() both consume that queue, so a line taken by one is
 * not seen by the other.
 */
#include "scriptedserver.h"

#include <QTest>

ScriptedServer::~ScriptedServer()
{
    stop();
}

bool ScriptedServer::start(const QString &script, const QStringList &args)
{
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(QStringList {script} + args);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted())
        return false;

    const bool ready = QTest::qWaitFor([this]()
    {
        readOutput();
        return !m_lines.isEmpty() || (m_process.state() != QProcess::Running);
    }, 15000);
    if (!ready || m_lines.isEmpty() || !m_lines.first().startsWith("PORT "))
        return false;

    m_port = static_cast<quint16>(m_lines.takeFirst().mid(5).toUInt());
    return m_port > 0;
}

void ScriptedServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

QList<QByteArray> ScriptedServer::takeLines()
{
    readOutput();
    QList<QByteArray> lines;
    // Swapping with an empty list returns the queue and clears it in one step.
    lines.swap(m_lines);
    return lines;
}

bool ScriptedServer::waitForLine(const QByteArray &text, const int timeoutMs)
{
    return QTest::qWaitFor([this, &text]()
    {
        readOutput();
        while (!m_lines.isEmpty())
        {
            // Lines after the match stay queued for the next call. On a timeout the lines read so
            // far are already in m_seen.
            const QByteArray line = m_lines.takeFirst();
            m_seen.append(line);
            if (line.contains(text))
                return true;
        }
        return false;
    }, timeoutMs);
}

void ScriptedServer::send(const QByteArray &line)
{
    // The line feed is added here, so callers pass the command without one.
    m_process.write(line + '\n');
    m_process.waitForBytesWritten();
}

void ScriptedServer::readOutput()
{
    m_output += m_process.readAllStandardOutput();
    int end = m_output.indexOf('\n');
    while (end >= 0)
    {
        m_lines.append(m_output.left(end));
        // An unfinished line stays in m_output until the rest of it arrives.
        m_output.remove(0, end + 1);
        end = m_output.indexOf('\n');
    }
}
