#pragma once

#include <QAtomicInt>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include "addtorrentrequest.h"
#include "commandlineoptions.h"
#include "foundation/iapplication.h"
#include "detachedprocessstarter.h"

class ApplicationInstanceManager;
class FileLogger;
class WebUI;

namespace BitTorrent
{
    class Torrent;
}

// The process's one application object. The constructor brings the process
// from its arguments to a ready profile, settings store and logging; nothing
// network-facing exists until run().
//
// A second start on a profile that another process holds only parses its
// command line, creates the profile and the instance manager, and logs its
// start in memory: it reads and writes no settings and no log file, so
// Preferences and SettingsStorage do not exist in it (check
// anotherInstanceRunning() before touching them).
class Application final : public QCoreApplication, public IApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)

public:
    // Throws CommandLineParameterError and RuntimeError.
    Application(int &argc, char **argv);
    ~Application() override;

    const CommandLineOptions &options() const;
    bool anotherInstanceRunning() const;

    // Runs the event loop; the clean-up has run when it returns.
    int run(const QStringList &forwardedArguments);
    // One shown on the terminal before the daemon detached: the web UI
    // uses it while no password is stored.
    void setTemporaryWebUIPassword(const QString &password);

    // In a second start: hands the list to the running instance; false
    // when it could not be delivered.
    bool forwardToRunningInstance(const QStringList &forwardedArguments);

    static AddTorrentRequest readForwardedArguments(const QStringList &forwardedArguments);

    // The web API scopes every web session gets; the web API fuzz target
    // registers them through this too.
    static void registerWebAPIControllers();

    bool isFileLogEnabled() const override;
    void setFileLogEnabled(bool value) override;
    Path fileLogFolder() const override;
    void setFileLogFolder(const Path &path) override;
    bool isFileLogBackupEnabled() const override;
    void setFileLogBackupEnabled(bool value) override;
    bool isFileLogPurgeEnabled() const override;
    void setFileLogPurgeEnabled(bool value) override;
    int fileLogMaxBytes() const override;
    void setFileLogMaxBytes(int bytes) override;
    int fileLogMaxAge() const override;
    void setFileLogMaxAge(int value) override;
    int fileLogAgeUnit() const override;
    void setFileLogAgeUnit(int value) override;
    int memoryWorkingSetLimit() const override;
    void setMemoryWorkingSetLimit(int size) override;
    void installProgramTranslation(const QString &locale) override;

private slots:
    void processMessage(const QString &message);
    void cleanup();

private:
    void onSessionRestored();
    void startRSS();
    void printWebUIAccessInfo() const;

    // torrent event actions
    void torrentAdded(const BitTorrent::Torrent *torrent);
    void torrentFinished(const BitTorrent::Torrent *torrent);
    void allTorrentsFinished();
    void launchTorrentProgram(const QString &program, const BitTorrent::Torrent *torrent);
    static QString expandProgramPlaceholders(const QString &text, const BitTorrent::Torrent *torrent);
    void mailCompletionNotice(const BitTorrent::Torrent *torrent);

    void addTorrentsFromRequest(const AddTorrentRequest &request);
    void setUpSettings();
    void installTranslators(const QString &locale);
    bool loadProgramTranslation(const QString &locale);
    void logStartup(bool portableMode, const Path &profileRoot);
    void applyMemoryWorkingSetLimit() const;

    bool readBool(const QString &key, bool defaultValue) const;
    int readInt(const QString &key, int defaultValue) const;
    void store(const QString &key, const QVariant &value);

    ApplicationInstanceManager *m_instanceManager = nullptr;
    QAtomicInt m_isCleanupRun;
    bool m_isProcessingAllowed = false;
    CommandLineOptions m_commandLineArgs;
    QPointer<FileLogger> m_fileLogger;
    QTranslator m_qtTranslator;
    QTranslator m_translator;
    QList<AddTorrentRequest> m_pendingRequests;
    DetachedProcessStarter m_programStarter;

    const QString m_fileLogEnabledKey;
    const QString m_fileLogBackupKey;
    const QString m_fileLogDeleteOldKey;
    const QString m_fileLogMaxSizeKey;
    const QString m_fileLogAgeKey;
    const QString m_fileLogAgeTypeKey;
    const QString m_fileLogPathKey;
    const QString m_memoryWorkingSetLimitKey;

    WebUI *m_webUI = nullptr;
    QString m_temporaryWebUIPassword;
};
