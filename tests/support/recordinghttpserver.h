#pragma once

// tests/netservices/data/recordinghttpserver.py as a child process: a
// loopback HTTP server that reports every request it receives.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class RecordingHttpServer
{
public:
    RecordingHttpServer() = default;
    ~RecordingHttpServer();

    RecordingHttpServer(const RecordingHttpServer &) = delete;
    RecordingHttpServer &operator=(const RecordingHttpServer &) = delete;

    // script: the server's path; filesFolder, when given, is served under
    // "/files/<name>". False when the server did not come up.
    bool start(const QString &script, const QString &filesFolder = {});

    int port() const { return m_port; }
    QString url(const QString &path) const;

    // The "REQ <path>" and "END <path>" lines printed since the last clear.
    QStringList lines();
    // The paths of the requests received since the last clear.
    QStringList requests();
    void clear();

private:
    void readOutput();

    QProcess m_process;
    int m_port = 0;
    QByteArray m_partial;
    QStringList m_lines;
};
