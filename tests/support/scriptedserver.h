#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// A loopback test server written in Python, run with Debian's python3: it
// prints "PORT <n>" once it listens, then one line per event it records.
class ScriptedServer
{
    Q_DISABLE_COPY_MOVE(ScriptedServer)

public:
    ScriptedServer() = default;
    ~ScriptedServer();

    // script: the path of the script; false when it did not come up in time.
    bool start(const QString &script, const QStringList &args = {});
    void stop();

    quint16 port() const { return m_port; }

    // The event lines printed since the last take.
    QList<QByteArray> takeLines();
    // Waits until a line holding text has been printed; the lines up to
    // and including it are taken.
    bool waitForLine(const QByteArray &text, int timeoutMs = 15000);
    // Lines taken so far by waitForLine, the last one included.
    const QList<QByteArray> &seenLines() const { return m_seen; }

    // Sends a command line to the script's standard input.
    void send(const QByteArray &line);

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_output;
    QList<QByteArray> m_lines;
    QList<QByteArray> m_seen;
    quint16 m_port = 0;
};
