/*
 * Runs a Python script as a child bound to the test's lifetime and collects the lines it prints.
 * start() waits for the port line and removes it; lines(), requests() and clear() each pull in new
 * output before they use m_lines. write() goes the other way, to the script's input.
 */
#include "recordingserver.h"

#include <QTest>

#include "parentbound.h"

RecordingServer::~RecordingServer()
{
    stop();
}

bool RecordingServer::start(const QStringList &arguments, const int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ParentBound::start(m_process, QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted())
        return false;

    const bool listening = QTest::qWaitFor([this]()
    {
        readLines();
        // The wait also ends when the child dies, so a broken script fails without using up the
        // timeout.
        return !m_lines.isEmpty() || (m_process.state() == QProcess::NotRunning);
    }, timeoutMs);
    if (!listening || m_lines.isEmpty() || !m_lines.first().startsWith("PORT "))
        return false;

    m_port = m_lines.takeFirst().mid(5).toInt();
    return m_port > 0;
}

void RecordingServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

QList<QByteArray> RecordingServer::lines()
{
    readLines();
    return m_lines;
}

QStringList RecordingServer::requests()
{
    QStringList paths;
    for (const QByteArray &line : lines())
    {
        if (line.startsWith("REQ "))
            paths.append(QString::fromUtf8(line.mid(4)));
    }
    return paths;
}

void RecordingServer::clear()
{
    readLines();
    m_lines.clear();
}

void RecordingServer::write(const QByteArray &data)
{
    m_process.write(data);
    m_process.waitForBytesWritten();
}

void RecordingServer::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    // Cutting at the last line feed takes all complete lines at once: "REQ /a\nEND /a\nREQ" adds
    // two and keeps "REQ" for the next read.
    const auto end = m_partial.lastIndexOf('\n');
    if (end < 0)
        return;
    // left(end) leaves out that last line feed, so split() adds no empty entry after it.
    m_lines += m_partial.left(end).split('\n');
    m_partial.remove(0, end + 1);
}
