/*
 * Launches a program with posix_spawnp() and later collects its exit status, so that it does not
 * stay behind as a zombie. start() builds the argument vector, limits what the child inherits and
 * records its pid. From then on a repeating timer calls reapFinished(), which polls the recorded
 * pids without blocking and stops the timer once none is left. Reaping therefore needs a running
 * event loop in the object's thread.
 */
#include "detachedprocessstarter.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QFile>

extern char **environ;

namespace
{
    const int REAP_INTERVAL = 1000; // ms

    // Frees the spawn attributes and file actions however start() leaves.
    struct SpawnSetup
    {
        SpawnSetup()
        {
            ::posix_spawn_file_actions_init(&actions);
            ::posix_spawnattr_init(&attributes);
        }

        ~SpawnSetup()
        {
            ::posix_spawnattr_destroy(&attributes);
            ::posix_spawn_file_actions_destroy(&actions);
        }

        SpawnSetup(const SpawnSetup &) = delete;
        SpawnSetup &operator=(const SpawnSetup &) = delete;

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
    };
}

DetachedProcessStarter::DetachedProcessStarter(QObject *parent)
    : QObject(parent)
{
    m_reapTimer.setInterval(REAP_INTERVAL);
    connect(&m_reapTimer, &QTimer::timeout, this, &DetachedProcessStarter::reapFinished);
}

bool DetachedProcessStarter::start(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;

    std::vector<QByteArray> encoded;
    encoded.reserve(arguments.size() + 1);
    encoded.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    // argv holds bare pointers into encoded, so encoded must be complete before this loop and must
    // live until the spawn. Two arguments give three strings and, with the closing null, four
    // pointers.
    std::vector<char *> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    // Everything but the standard streams stays with the application.
    if (::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0)
        return false;

    // Its own session, so that a terminal's signals for the application do
    // not reach it; no signal blocked or ignored.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    // Exec resets handled signals by itself but keeps ignored ones ignored, so these are put back
    // to their default by name.
    for (const int signum : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaultSignals, signum);
    if ((::posix_spawnattr_setflags(&setup.attributes, (POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0)
        || (::posix_spawnattr_setsigmask(&setup.attributes, &noSignals) != 0)
        || (::posix_spawnattr_setsigdefault(&setup.attributes, &defaultSignals) != 0))
    {
        return false;
    }

    pid_t pid = 0;
    // A name without a slash is looked up in PATH. The result is an error number, not -1 with
    // errno.
    if (::posix_spawnp(&pid, argv.front(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
        return false;

    m_children.append(pid);
    if (!m_reapTimer.isActive())
        m_reapTimer.start();
    return true;
}

void DetachedProcessStarter::reapFinished()
{
    for (auto it = m_children.begin(); it != m_children.end();)
    {
        // Zero means the child is still running, and it stays in the list for the next round.
        const pid_t result = ::waitpid(*it, nullptr, WNOHANG);
        // ECHILD: someone else has reaped it already
        if ((result == *it) || ((result < 0) && (errno == ECHILD)))
            it = m_children.erase(it);
        else
            ++it;
    }

    if (m_children.isEmpty())
        m_reapTimer.stop();
}
