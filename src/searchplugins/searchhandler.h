#pragma once

#include <QtGlobal>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "searchoutputreader.h"
#include "searchresult.h"

class QTimer;
class SearchPluginManager;

// One search: the framework's main script run as a child process with the
// chosen plug-ins, whose result lines become results as they arrive.
class SearchHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchHandler)

public:
    static constexpr int DEFAULT_TIMEOUT_MS = 180000;
    // How long a cancelled search may take to end before it is killed.
    static constexpr int TERMINATE_GRACE_MS = 5000;
    // The most results one search keeps, and the most memory they take.
    static constexpr qsizetype MAX_RESULTS = 100000;
    static constexpr qint64 MAX_RESULT_BYTES = 64 * 1024 * 1024;

    SearchHandler(const QString &pattern, const QString &category, const QStringList &usedPlugins
        , SearchPluginManager *manager, int timeoutMs = DEFAULT_TIMEOUT_MS);
    ~SearchHandler() override;

    bool isActive() const;
    QList<SearchResult> results() const;
    // The plug-ins that the framework reported as failed, in their order.
    QStringList failedPlugins() const;
    void cancelSearch();
    void setResultLimitForTesting(qsizetype limit);
    void setResultBytesLimitForTesting(qint64 bytes);

signals:
    void searchFinished(bool cancelled = false);
    void searchFailed();
    void newSearchResults(const QList<SearchResult> &results);

private:
    void start();
    void readSearchOutput();
    void appendResults(QList<SearchResult> results);
    void takeFailures();
    void stopAtLimit(const QString &message);
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processFailed(QProcess::ProcessError error);
    void signalProcessGroup(int signalNumber);

    const QString m_pattern;
    const QString m_category;
    const QStringList m_usedPlugins;
    SearchPluginManager *m_manager = nullptr;
    QProcess *m_process = nullptr;
    QTimer *m_timeoutTimer = nullptr;
    QTimer *m_killTimer = nullptr;
    SearchOutputReader m_outputReader;
    bool m_started = false;
    bool m_cancelled = false;
    qsizetype m_resultLimit = MAX_RESULTS;
    qint64 m_resultBytesLimit = MAX_RESULT_BYTES;
    qint64 m_resultBytes = 0;
    bool m_resultLimitReached = false;
    QStringList m_failedPlugins;
    qint64 m_processGroup = 0;
    QList<SearchResult> m_results;
};
