#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// A loopback test server run by Debian's python3 as a child process. The
// script prints "PORT <n>" once it listens, then a line per event:
// "REQ <path>" when a request arrives, "END <path>" once it is answered.
class RecordingServer
{
public:
    RecordingServer() = default;
    ~RecordingServer();
    Q_DISABLE_COPY_MOVE(RecordingServer)

    // The script and its arguments; false when it does not listen in time.
    bool start(const QStringList &arguments, int timeoutMs = 10000);
    void stop();
    int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }

    // The event lines printed since start or the last clear().
    QList<QByteArray> lines();
    // The paths of the requests among them, in arrival order.
    QStringList requests();
    void clear();

    // To the script's standard input.
    void write(const QByteArray &data);

private:
    void readLines();

    QProcess m_process;
    int m_port = 0;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
};
