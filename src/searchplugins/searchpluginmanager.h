#pragma once

#include <functional>

#include <QtGlobal>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include "foundation/expected.h"
#include "foundation/foreignapps.h"
#include "foundation/path.h"
#include "foundation/pluginversion.h"

class FrameworkProcess;
class QIODevice;
class QTimer;
class SearchHandler;

namespace Net
{
    struct DownloadResult;
}

struct SearchPluginEntry
{
    QString name;
    PluginVersion version;
    QString fullName;
    QString url;
    QStringList supportedCategories;
    Path iconPath;
    bool enabled = false;
};

class SearchPluginManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchPluginManager)

public:
    // One plug-in as the capabilities document describes it.
    struct Capability
    {
        QString name;
        QString fullName;
        QString url;
        QStringList categories;
    };

    // The update address defaults to the installation's; tests give their own.
    explicit SearchPluginManager(const QString &updateUrl = QStringLiteral(FWH_SEARCH_UPDATE_URL));
    ~SearchPluginManager() override;

    static SearchPluginManager *instance();
    static void destroyInstance();

    // The capabilities run is a child process that the event loop waits
    // for: a plug-in that hangs never holds up the program. The table fills
    // when the run ends.
    bool isListing() const;
    void setCapabilitiesTimeoutForTesting(int msecs);

    QStringList allPlugins() const;
    QStringList enabledPlugins() const;
    const SearchPluginEntry *pluginInfo(const QString &name) const;

    void enablePlugin(const QString &name, bool enabled = true);
    void installPlugin(const QString &source);
    bool uninstallPlugin(const QString &name);
    void updatePlugin(const QString &name);
    void checkForUpdates();
    bool isUpdateNeeded(const QString &name, const PluginVersion &newVersion) const;

    SearchHandler *startSearch(const QString &pattern, const QString &category, const QStringList &usedPlugins);

    static QString categoryDisplayName(const QString &categoryName);
    static Path pluginsFolder();
    static Path engineFolder();
    static Path pluginPath(const QString &name);

    // The interpreter that runs the framework: none unless it is Python 3.
    static Utils::ForeignApps::PythonRuntime findPython();
    // The program's own environment, as the framework's processes get it.
    static QProcessEnvironment pythonEnvironment();

    static PluginVersion readPluginVersion(const Path &filePath);
    static PluginVersion readPluginVersion(QIODevice &device, const QString &fileName);
    // The plug-ins of a capabilities document, or the warning it deserves.
    static nonstd::expected<QList<Capability>, QString> parseCapabilities(const QString &document);
    // The plug-ins that the update list "versions.txt" offers newer
    // versions of, or the reason why the list is refused.
    static nonstd::expected<QHash<QString, PluginVersion>, QString> parseUpdateInfo(const QByteArray &data
        , const QHash<QString, PluginVersion> &installed);

signals:
    void pluginEnabled(const QString &name, bool enabled);
    void pluginInstalled(const QString &name);
    void pluginInstallationFailed(const QString &name, const QString &reason);
    void pluginUninstalled(const QString &name);
    void pluginUpdated(const QString &name);
    void pluginUpdateFailed(const QString &name, const QString &reason);

    void checkForUpdatesFinished(const QHash<QString, PluginVersion> &updateInfo);
    void checkForUpdatesFailed(const QString &reason);

private:
    using ListingCallback = std::function<void (bool listed)>;

    // Runs the capabilities; done is called once the run has ended, with
    // whether it gave a capabilities document.
    void update(const ListingCallback &done = {});
    void startListing();
    void listingFinished();
    bool applyCapabilities(const QString &output, const QString &errors);
    void installPluginFile(const QString &name, const Path &path);
    void finishInstallation(const QString &name, bool isUpdate, bool listed);
    void pluginDownloadFinished(const Net::DownloadResult &result);
    void versionInfoDownloadFinished(const Net::DownloadResult &result);
    void applyUpdateInfo(const QByteArray &data);
    void failInstallation(const QString &name, const QString &reason);

    static void updateSiftFiles();
    static void clearPythonCache(const Path &path);
    static Path updateIconPath(const QString &name);

    static QPointer<SearchPluginManager> m_instance;

    const QString m_updateUrl;
    QHash<QString, SearchPluginEntry *> m_plugins;
    // The plug-ins that the latest capabilities run reported.
    QSet<QString> m_lastReported;

    FrameworkProcess *m_listing = nullptr;
    QTimer *m_listingTimer = nullptr;
    int m_capabilitiesTimeout;
    QByteArray m_listingOutput;
    QByteArray m_listingErrors;
    // Those of the running listing, and those that wait for the next one:
    // a file changed during a run may not have been seen by it.
    QList<ListingCallback> m_runningCallbacks;
    QList<ListingCallback> m_queuedCallbacks;
    bool m_listingQueued = false;
};
