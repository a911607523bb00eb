#pragma once

// The real program as a child process on a temporary profile whose settings
// keep everything on 127.0.0.1, for the application frame tests.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantHash>

#include "portreservation.h"

namespace AppFrameTest
{
    inline const QString USERNAME = QStringLiteral("keeper");
    inline const QString PASSWORD = QStringLiteral("s3cret-pass");

    QByteArray readFile(const QString &path);
    bool writeFile(const QString &path, const QByteArray &data);
    int countLines(const QByteArray &log, const QString &pattern);

    // The log's lines without their "(N) 2024-01-01T00:00:00 - " prefix kept
    // apart: "(N) text".
    QStringList logLines(const QByteArray &log);

    class ProfileFixture
    {
    public:
        // program: the built program (FWH_TEST_PROGRAM).
        explicit ProfileFixture(const QString &program);

        QString root() const { return m_root.path(); }
        QString profileRoot() const { return m_root.path() + u"/profile"; }
        QString profileOption() const { return QStringLiteral("--profile=") + profileRoot(); }
        QString configFolder() const { return profileRoot() + u"/Fernwhistle/config"; }
        QString settingsFile() const { return configFolder() + u"/Fernwhistle.conf"; }
        QString logFile() const
        {
            return (m_logFolder.isEmpty() ? (profileRoot() + u"/Fernwhistle/data/logs") : m_logFolder) + u"/fernwhistle.log";
        }
        QProcessEnvironment &env() { return m_env; }
        quint16 webUIPort() const { return m_webUIPort.port(); }
        quint16 torrentingPort() const { return m_torrentingPort.port(); }

        bool putSettings(const QByteArray &contents);

        // Web UI and session on 127.0.0.1 (free ports, a known login), DHT,
        // LSD, PeX and port forwarding off, the GeoIP download pointed at a
        // closed loopback port, the legal notice accepted and the settings
        // current; extra values are written over them.
        bool putLoopbackSettings(const QVariantHash &extra = {});
        // The program's log file goes to this folder, and logFile() follows.
        bool setLogFolder(const QString &folder);

        // A copy of the program beside the profile folder: portable mode.
        bool makePortable();

        // Runs the program in a network namespace of its own (only its own
        // loopback), for profiles that must start without settings. Needs
        // root; false when that is not available.
        bool isolateNetwork();

        void start(QProcess &proc, const QStringList &extraArgs = {});
        void startWithStderrClosed(QProcess &proc);

        // Ready once the instance answers on its socket: by then the event
        // loop runs and the exit signals are handled.
        bool waitUntilServing(QProcess &proc);
        // Ready once the web UI has started and said so in the log.
        bool waitUntilWebUI(QProcess &proc);

        QProcess::ProcessState stop(QProcess &proc, int signal);
        bool startAndStop(QProcess &proc, const QStringList &extraArgs = {});
        QProcess::ExitStatus runToEnd(QProcess &proc, const QStringList &args);

        // The process holding the profile's instance lock, or 0.
        qint64 lockHolder() const;

    private:
        QStringList wrapped(const QStringList &args, QString *program) const;

        QTemporaryDir m_root;
        QString m_logFolder;
        QProcessEnvironment m_env;
        QString m_builtProgram;
        QString m_program;
        bool m_profileOption = true;
        bool m_isolated = false;
        // held for the fixture's life: the program binds them with no gap
        PortReservation m_webUIPort;
        PortReservation m_torrentingPort;
    };
}
