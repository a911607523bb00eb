/*
 * Sets up a temporary profile and runs the program on it as a child process. The constructor
 * prepares folders and an environment that keep the child away from the user's own files; the
 * settings writers then fill the profile before a start method launches the program. The wait
 * methods poll until the child answers on its socket or logs its web UI, and give up early if it
 * exits. The caller owns each QProcess, while the fixture keeps the folders and ports, so it must
 * outlive the child.
 */
#include "appframeprogram.h"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include "foundation/passwordhasher.h"
#include "foundation/path.h"
#include "appframe/applicationinstancemanager.h"
#include "parentbound.h"

using namespace AppFrameTest;

QByteArray AppFrameTest::readFile(const QString &path)
{
    QFile file {path};
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool AppFrameTest::writeFile(const QString &path, const QByteArray &data)
{
    QFile file {path};
    return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
}

int AppFrameTest::countLines(const QByteArray &log, const QString &pattern)
{
    // MultilineOption lets ^ and $ match at each line break. The loop counts matches, so a pattern
    // that matches twice within one line adds two.
    const QRegularExpression re {pattern, QRegularExpression::MultilineOption};
    int count = 0;
    for (auto it = re.globalMatch(QString::fromUtf8(log)); it.hasNext(); it.next())
        ++count;
    return count;
}

QStringList AppFrameTest::logLines(const QByteArray &log)
{
    QStringList lines = QString::fromUtf8(log).split(u'\n', Qt::SkipEmptyParts);
    // Drops the 19 characters of the timestamp and the 3 of " - " that follow the four-character
    // "(N) ". "(1) 2024-01-01T00:00:00 - started" becomes "(1) started". The fixed offset relies
    // on a one-character N.
    for (QString &line : lines)
        line.remove(4, 22);
    return lines;
}

ProfileFixture::ProfileFixture(const QString &program)
    : m_builtProgram {program}
    , m_program {program}
{
    for (const char *name : {"home", "config", "data", "cache"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(name));
    m_env = QProcessEnvironment::systemEnvironment();
    // Variables meant for the tests themselves must not reach the child. keys() returns a separate
    // list, so removing entries does not disturb the loop.
    for (const QString &key : m_env.keys())
    {
        if (key.startsWith(u"FWH_"))
            m_env.remove(key);
    }
    m_env.insert(QStringLiteral("HOME"), m_root.path() + u"/home");
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.path() + u"/config");
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.path() + u"/data");
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.path() + u"/cache");
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
}

bool ProfileFixture::putSettings(const QByteArray &contents)
{
    return QDir().mkpath(configFolder()) && writeFile(settingsFile(), contents);
}

bool ProfileFixture::setLogFolder(const QString &folder)
{
    QSettings settings {settingsFile(), QSettings::IniFormat};
    settings.setValue(QStringLiteral("Application/FileLogger/Path"), folder);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return false;
    // Changed only after the file has been written without error, so logFile() does not move to a
    // folder the settings don't name.
    m_logFolder = folder;
    return true;
}

bool ProfileFixture::putLoopbackSettings(const QVariantHash &extra)
{
    if (!QDir().mkpath(configFolder()))
        return false;

    QSettings settings {settingsFile(), QSettings::IniFormat};
    settings.setValue(QStringLiteral("BitTorrent/Session/DHTEnabled"), false);
    settings.setValue(QStringLiteral("BitTorrent/Session/LSDEnabled"), false);
    settings.setValue(QStringLiteral("BitTorrent/Session/PeXEnabled"), false);
    settings.setValue(QStringLiteral("BitTorrent/Session/InterfaceAddress"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("BitTorrent/Session/MultiConnectionsPerIp"), true);
    settings.setValue(QStringLiteral("BitTorrent/Session/Port"), torrentingPort());
    settings.setValue(QStringLiteral("Network/PortForwardingEnabled"), false);
    settings.setValue(QStringLiteral("Preferences/WebUI/Address"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("Preferences/WebUI/Port"), webUIPort());
    settings.setValue(QStringLiteral("Preferences/WebUI/Username"), USERNAME);
    // The profile stores only the hash; clients log in with the plain PASSWORD.
    settings.setValue(QStringLiteral("Preferences/WebUI/Password_PBKDF2"), PasswordHasher::hashPassword(PASSWORD.toUtf8()));
    settings.setValue(QStringLiteral("LegalNotice/Accepted"), true);
    settings.setValue(QStringLiteral("Meta/MigrationVersion"), 4);
    // the GeoIP database download stays on this machine: a port nothing listens on
    settings.setValue(QStringLiteral("Network/GeoIP/DownloadBaseURL")
        , QStringLiteral("https://127.0.0.1:%1").arg(PortReservation::reserveUntilExit()));
    // Written last so that a key given here replaces the value above. Replacing the web UI port
    // changes only the file: webUIPort() still returns the reserved port, and the URLs built from
    // it do too.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool ProfileFixture::makePortable()
{
    m_program = m_root.path() + u"/" + QFileInfo(m_builtProgram).fileName();
    // With the option off, start() no longer passes --profile, so the copy has to find the profile
    // folder next to itself. That is why the folder is created beside it.
    m_profileOption = false;
    return QDir().mkpath(profileRoot()) && QFile::copy(m_builtProgram, m_program);
}

bool ProfileFixture::isolateNetwork()
{
    // Tried once per test process and shared by all fixtures. Being root is not enough, as a
    // container may still forbid new namespaces, so a trivial command is run in one first.
    static const bool available = (::geteuid() == 0)
        && (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) == 0);
    m_isolated = available;
    return available;
}

QStringList ProfileFixture::wrapped(const QStringList &args, QString *program) const
{
    if (!m_isolated)
    {
        *program = m_program;
        return args;
    }
    // The shell replaces itself by the program, so the process is the program's.
    *program = QStringLiteral("unshare");
    // A new namespace begins with its loopback interface down, so it is brought up before the
    // program needs it. After -c and the script, sh takes the next argument as $0 and the rest as
    // "$@": here the program's path and its arguments, which reach exec unchanged without any
    // quoting.
    return QStringList {QStringLiteral("-n"), QStringLiteral("/bin/sh"), QStringLiteral("-c")
        , QStringLiteral("ip link set lo up && exec \"$0\" \"$@\""), m_program} + args;
}

void ProfileFixture::start(QProcess &proc, const QStringList &extraArgs)
{
    QString program;
    const QStringList args = wrapped(((m_profileOption ? QStringList {profileOption()} : QStringList()) + extraArgs), &program);
    proc.setProcessEnvironment(m_env);
    proc.setStandardInputFile(QProcess::nullDevice());
    ParentBound::start(proc, program, args);
}

void ProfileFixture::startWithStderrClosed(QProcess &proc)
{
    proc.setProcessEnvironment(m_env);
    proc.setStandardInputFile(QProcess::nullDevice());
    // "2>&-" closes stderr rather than redirecting it, so the program begins without descriptor 2.
    // exec keeps the process id, so signals sent through proc reach the program and not a shell.
    ParentBound::start(proc, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" 2>&-"), m_program, profileOption()});
}

bool ProfileFixture::waitUntilServing(QProcess &proc)
{
    bool serving = false;
    // The condition also becomes true when the child has exited, which ends the wait early instead
    // of using up the 20 seconds. The result of qWaitFor therefore can't tell success from an
    // exit; the flag does.
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&]
    {
        if (proc.state() == QProcess::NotRunning)
            return true;
        if (QFileInfo::exists(configFolder() + u"/ipc-socket"))
        {
            ApplicationInstanceManager probe {Path(configFolder())};
            // A probe that became the primary instance itself has found no running program, so
            // only a secondary one whose message is accepted counts.
            serving = !probe.isPrimaryInstance() && probe.sendMessage(QString(), 2000);
        }
        return serving;
    }, 20000);
    return serving;
}

bool ProfileFixture::waitUntilWebUI(QProcess &proc)
{
    // Each of the two waits has its own 20 seconds, so a slow start may take up to about 40 in
    // total.
    if (!waitUntilServing(proc))
        return false;
    bool listening = false;
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&]
    {
        if (proc.state() == QProcess::NotRunning)
            return true;
        listening = readFile(logFile()).contains("Web UI: Now listening on IP: ");
        return listening;
    }, 20000);
    return listening;
}

QProcess::ProcessState ProfileFixture::stop(QProcess &proc, const int signal)
{
    ::kill(static_cast<pid_t>(proc.processId()), signal);
    // There is no fallback to a harder signal: if the child outlives the 30 seconds, the returned
    // state is still Running and the caller has to check it.
    proc.waitForFinished(30000);
    return proc.state();
}

bool ProfileFixture::startAndStop(QProcess &proc, const QStringList &extraArgs)
{
    start(proc, extraArgs);
    if (!waitUntilServing(proc))
        return false;
    return (stop(proc, SIGTERM) == QProcess::NotRunning) && (proc.exitStatus() == QProcess::NormalExit)
        && (proc.exitCode() == 0);
}

QProcess::ExitStatus ProfileFixture::runToEnd(QProcess &proc, const QStringList &args)
{
    QString program;
    // The arguments go through as given; unlike start(), no --profile is added, so a caller who
    // wants the profile passes profileOption() itself.
    const QStringList allArgs = wrapped(args, &program);
    proc.setProcessEnvironment(m_env);
    proc.setStandardInputFile(QProcess::nullDevice());
    ParentBound::start(proc, program, allArgs);
    if (!proc.waitForFinished(30000))
        proc.kill();
    return proc.exitStatus();
}

qint64 ProfileFixture::lockHolder() const
{
    const int fd = ::open(QFile::encodeName(configFolder() + u"/lockfile").constData(), (O_RDWR | O_CLOEXEC));
    if (fd < 0)
        return 0;
    struct flock fl {};
    // Asks whether a write lock on the file could be taken, without taking it. A write lock
    // conflicts with read and write locks alike, and the zero l_start and l_len cover the whole
    // file. The kernel overwrites fl with a lock that stands in the way, including its holder's
    // process id, or sets F_UNLCK when there is none. Locks of the calling process itself are not
    // reported.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool ok = (::fcntl(fd, F_GETLK, &fl) == 0);
    ::close(fd);
    return (ok && (fl.l_type != F_UNLCK)) ? fl.l_pid : 0;
}
