#include "searchhandler.h"

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

#include <QMetaObject>
#include <QTimer>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/path.h"
#include "frameworkprocess.h"
#include "searchpluginmanager.h"

namespace
{
    const int START_TIMEOUT_MS = 30000;
    // More plug-ins than a search is ever given; a plug-in may print the
    // framework's lines too.
    const qsizetype MAX_FAILED_PLUGINS = 256;

    // What one result takes in memory: its texts and their headers.
    qint64 resultBytes(const SearchResult &result)
    {
        const qint64 characters = result.fileName.size() + result.fileUrl.size() + result.siteUrl.size()
            + result.descrLink.size();
        return (characters * static_cast<qint64>(sizeof(QChar))) + static_cast<qint64>(sizeof(SearchResult))
            + (4 * 32);
    }
}

SearchHandler::SearchHandler(const QString &pattern, const QString &category, const QStringList &usedPlugins
        , SearchPluginManager *manager, const int timeoutMs)
    : QObject(manager)
    , m_pattern {pattern}
    , m_category {category}
    , m_usedPlugins {usedPlugins}
    , m_manager {manager}
    , m_process {new FrameworkProcess(this)}
    , m_timeoutTimer {new QTimer(this)}
    , m_killTimer {new QTimer(this)}
{
    qRegisterMetaType<SearchResult>("SearchResult");
    qRegisterMetaType<QList<SearchResult>>("QList<SearchResult>");

    m_process->setProcessEnvironment(SearchPluginManager::pythonEnvironment());
    m_process->setProgram(SearchPluginManager::findPython().executableName);

    QStringList params {
        (SearchPluginManager::pluginsFolder() / Path(u"sift2.py"_qs)).toString(),
        m_usedPlugins.join(u','),
        m_category
    };
    params.append(m_pattern.split(u' '));
    m_process->setArguments(params);

    connect(m_process, &QProcess::errorOccurred, this, &SearchHandler::processFailed);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &SearchHandler::readSearchOutput);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished)
        , this, &SearchHandler::processFinished);

    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, &SearchHandler::cancelSearch);
    m_timeoutTimer->start(timeoutMs);

    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, [this]() { signalProcessGroup(SIGKILL); });

    // Started from the event loop, so that the caller can connect first.
    QMetaObject::invokeMethod(this, &SearchHandler::start, Qt::QueuedConnection);
}

SearchHandler::~SearchHandler()
{
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning)
    {
        signalProcessGroup(SIGKILL);
        m_process->waitForFinished();
    }
}

bool SearchHandler::isActive() const
{
    return (m_process->state() != QProcess::NotRunning);
}

QList<SearchResult> SearchHandler::results() const
{
    return m_results;
}

QStringList SearchHandler::failedPlugins() const
{
    return m_failedPlugins;
}

void SearchHandler::cancelSearch()
{
    if (m_cancelled)
        return;

    if (!m_started)
    {
        // Not started yet: it never will be.
        m_cancelled = true;
        m_timeoutTimer->stop();
        emit searchFinished(true);
        return;
    }

    if (m_process->state() == QProcess::NotRunning)
        return;

    m_cancelled = true;
    m_timeoutTimer->stop();
    signalProcessGroup(SIGTERM);
    m_killTimer->start(TERMINATE_GRACE_MS);
}

void SearchHandler::setResultLimitForTesting(const qsizetype limit)
{
    m_resultLimit = limit;
}

void SearchHandler::setResultBytesLimitForTesting(const qint64 bytes)
{
    m_resultBytesLimit = bytes;
}

void SearchHandler::start()
{
    if (m_cancelled)
        return;

    m_started = true;
    m_process->start(QIODevice::ReadOnly);
    // Only as long as the exec takes, never for the plug-ins: the process
    // group is the child's own id, known once it runs.
    if (m_process->waitForStarted(START_TIMEOUT_MS))
        m_processGroup = m_process->processId();
}

void SearchHandler::readSearchOutput()
{
    appendResults(m_outputReader.read(m_process->readAllStandardOutput()));
    takeFailures();
}

void SearchHandler::appendResults(QList<SearchResult> results)
{
    if (results.isEmpty() || m_resultLimitReached)
        return;

    // One search must not take the daemon's memory: past either cap the
    // results are dropped and the search is stopped.
    const qsizetype room = m_resultLimit - m_results.size();
    if (results.size() >= room)
    {
        results = results.mid(0, room);
        stopAtLimit(tr("Search for \"%1\" reached the limit of %2 results; it was stopped.")
            .arg(m_pattern, QString::number(m_resultLimit)));
    }

    for (qsizetype i = 0; i < results.size(); ++i)
    {
        const qint64 bytes = resultBytes(results[i]);
        if ((m_resultBytes + bytes) > m_resultBytesLimit)
        {
            results = results.mid(0, i);
            stopAtLimit(tr("Search for \"%1\" reached the limit of %2 bytes of results; it was stopped.")
                .arg(m_pattern, QString::number(m_resultBytesLimit)));
            break;
        }
        m_resultBytes += bytes;
    }

    if (!results.isEmpty())
    {
        m_results.append(results);
        emit newSearchResults(results);
    }

    if (m_resultLimitReached)
        cancelSearch();
}

void SearchHandler::stopAtLimit(const QString &message)
{
    if (m_resultLimitReached)
        return;
    m_resultLimitReached = true;
    logMessage(message, Log::WARNING);
}

void SearchHandler::takeFailures()
{
    for (const SearchOutputReader::PluginFailure &failure : m_outputReader.takeFailures())
    {
        if (m_failedPlugins.contains(failure.name) || (m_failedPlugins.size() >= MAX_FAILED_PLUGINS))
            continue;
        m_failedPlugins.append(failure.name);
        logMessage(tr("Search plugin \"%1\" failed in the search for \"%2\": %3")
            .arg(failure.name, m_pattern, failure.reason), Log::WARNING);
    }
}

void SearchHandler::processFinished(const int exitCode, const QProcess::ExitStatus exitStatus)
{
    m_timeoutTimer->stop();
    m_killTimer->stop();

    readSearchOutput();
    appendResults(m_outputReader.finish());
    takeFailures();

    // Worker processes that outlived the main script go with it; the id
    // is not used again, since it may be reused once the group is gone.
    signalProcessGroup(SIGKILL);
    m_processGroup = -1;

    if (m_cancelled)
        emit searchFinished(true);
    else if ((exitStatus != QProcess::NormalExit) || (exitCode != 0))
        emit searchFailed();
    else
        emit searchFinished(false);
}

void SearchHandler::processFailed(const QProcess::ProcessError error)
{
    Q_UNUSED(error);
    if (!m_cancelled)
        emit searchFailed();
}

void SearchHandler::signalProcessGroup(const int signalNumber)
{
    if (m_processGroup <= 0)
        return;

    if (::kill(static_cast<pid_t>(-m_processGroup), signalNumber) != 0)
        m_processGroup = -1; // the whole group is gone
}
