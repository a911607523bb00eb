/*
 * Keeps a table of search plug-ins in step with the scripts in the profile, and installs, updates,
 * enables and removes them. Which scripts load is learned by running the framework with
 * --capabilities: update() starts or queues such a run, listingFinished() turns its XML into table
 * entries, and the waiting callbacks are then told whether a document was read. An installation
 * copies the script into place first and lets the next run decide, in finishInstallation(),
 * whether it stays. The constructor must put the framework's files in place before the first run,
 * which executes them.
 */
#include "searchpluginmanager.h"

#include <utility>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <csignal>

#include <sys/types.h>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "netservices/downloadmanager.h"
#include "frameworkprocess.h"
#include "searchhandler.h"

namespace
{
    const int CAPABILITIES_TIMEOUT_MS = 30000;
    // More than any set of plug-ins describes; beyond it the run is stopped.
    const qsizetype MAX_CAPABILITIES_OUTPUT = 4 * 1024 * 1024;
    // Error text beyond this is read and dropped, without stopping the run.
    const qsizetype MAX_CAPABILITIES_ERRORS = 64 * 1024;
    // A plug-in is a script of some KiB and the update list a line per
    // plug-in; a server that stalls gets a minute.
    const qint64 DOWNLOAD_SIZE_LIMIT = 1024 * 1024;
    const std::chrono::seconds DOWNLOAD_TIME_LIMIT {60};
    // Written without blanks, because readPluginVersion() strips them from a line before it
    // compares.
    const QString VERSION_MARKER = u"#VERSION:"_qs;
    // applyCapabilities() looks for this prefix to tell output that is not XML from XML of the
    // wrong kind.
    const QString PARSE_FAILURE_PREFIX = u"Could not parse Sift search engine capabilities, msg: "_qs;

    // Opening for writing truncates, so a file that already has content is emptied as well.
    void createEmptyFile(const Path &path)
    {
        QFile file {path.data()};
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }

    // Copies one framework file from the resources into the folder. With compareVersions, an
    // installed file of the same or a higher version stays: 1.4 is kept over a bundled 1.4 and
    // replaced by a bundled 1.5. Without it, the file is replaced on each call.
    void updateSiftFile(const Path &folder, const QString &fileName, const bool compareVersions)
    {
        const Path source = Path(u":/searchengine/sift3"_qs) / Path(fileName);
        const Path destination = folder / Path(fileName);
        if (compareVersions)
        {
            const PluginVersion sourceVersion = SearchPluginManager::readPluginVersion(source);
            const PluginVersion destinationVersion = SearchPluginManager::readPluginVersion(destination);
            if (destinationVersion >= sourceVersion)
                return;
        }

        Utils::FileSystem::deleteFile(destination);
        if (Utils::FileSystem::copyFileTo(source, destination))
        {
            // Resources are read-only; an installed script is the user's.
            QFile::setPermissions(destination.data()
                , QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
        }
    }

    // The text after the last '/', without any ".py".
    QString pluginNameFromUrlText(const QString &url)
    {
        // Without a '/', lastIndexOf() gives -1 and mid(0) keeps the whole text.
        QString name = url.mid(url.lastIndexOf(u'/') + 1);
        name.remove(u".py"_qs, Qt::CaseInsensitive);
        return name;
    }

    // Gives 64 lower-case hex digits, or an empty string when the file cannot be opened.
    QString sha256Hex(const Path &path)
    {
        QFile file {path.data()};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash hash {QCryptographicHash::Sha256};
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }
}

// The pointer clears itself when the manager is deleted, so a later instance() call creates a new
// one.
QPointer<SearchPluginManager> SearchPluginManager::m_instance;

SearchPluginManager::SearchPluginManager(const QString &updateUrl)
    : m_updateUrl {updateUrl}
    , m_capabilitiesTimeout {CAPABILITIES_TIMEOUT_MS}
{
    // Registers the resources when they are linked in from a static library; updateSiftFiles()
    // copies from them, so this comes first.
    Q_INIT_RESOURCE(searchengine);

    // A manager that was constructed directly, with its own update URL, is thereby also the one
    // that instance() returns.
    m_instance = this;
    updateSiftFiles();
    update();
}

SearchPluginManager::~SearchPluginManager()
{
    if (m_listing)
    {
        // Otherwise the end of the process, noticed in waitForFinished(), would call
        // listingFinished() on a manager that is being destroyed.
        m_listing->disconnect(this);
        // A negative id addresses the whole process group, and so the processes started by
        // plug-ins too. The check matters: an id of 0 would make kill() signal this program's own
        // group.
        if (m_listing->processId() > 0)
            ::kill(-static_cast<pid_t>(m_listing->processId()), SIGKILL);
        m_listing->waitForFinished();
    }
    qDeleteAll(m_plugins);
}

bool SearchPluginManager::isListing() const
{
    // The second flag covers a run waiting behind the current one, and also the answer still to
    // come when no Python was found.
    return m_listing || m_listingQueued;
}

void SearchPluginManager::setCapabilitiesTimeoutForTesting(const int msecs)
{
    m_capabilitiesTimeout = msecs;
}

SearchPluginManager *SearchPluginManager::instance()
{
    if (!m_instance)
        m_instance = new SearchPluginManager;
    return m_instance;
}

void SearchPluginManager::destroyInstance()
{
    // Deleting a null pointer does nothing, so this may be called when no manager exists.
    delete m_instance.data();
}

QStringList SearchPluginManager::allPlugins() const
{
    return m_plugins.keys();
}

QStringList SearchPluginManager::enabledPlugins() const
{
    QStringList plugins;
    for (const SearchPluginEntry *plugin : m_plugins)
    {
        if (plugin->enabled)
            plugins.append(plugin->name);
    }
    return plugins;
}

const SearchPluginEntry *SearchPluginManager::pluginInfo(const QString &name) const
{
    return m_plugins.value(name);
}

// Changes the entry and the stored list of disabled names together; applyCapabilities() reads that
// list when it builds new entries. An unknown name changes nothing and sends no signal.
void SearchPluginManager::enablePlugin(const QString &name, const bool enabled)
{
    SearchPluginEntry *plugin = m_plugins.value(name);
    if (!plugin)
        return;

    plugin->enabled = enabled;
    Preferences *preferences = Preferences::instance();
    QStringList disabledPlugins = preferences->disabledSearchEngines();
    if (enabled)
        disabledPlugins.removeAll(name);
    else if (!disabledPlugins.contains(name))
        disabledPlugins.append(name);
    preferences->setDisabledSearchEngines(disabledPlugins);

    emit pluginEnabled(name, enabled);
}

// Takes a local path, a file: URL or an https: URL. A local script is installed from here; a
// download only starts here and continues in pluginDownloadFinished(). Whether the plug-in loads
// is known later still, after the listing run.
void SearchPluginManager::installPlugin(const QString &source)
{
    clearPythonCache(pluginsFolder());

    // At least two characters must stand before the colon, so "C:/foo.py" is a path and not a
    // scheme "c".
    static const QRegularExpression schemePattern {u"^([A-Za-z][A-Za-z0-9+.-]+):"_qs};
    const QRegularExpressionMatch schemeMatch = schemePattern.match(source);
    const QString scheme = schemeMatch.hasMatch() ? schemeMatch.captured(1).toLower() : QString();
    if (!scheme.isEmpty() && (scheme != u"file"))
    {
        // Plug-ins are code that runs here: never over a plain connection.
        if (scheme != u"https")
        {
            failInstallation(pluginNameFromUrlText(source), tr("Plugins can only be downloaded over HTTPS."));
            return;
        }

        Net::DownloadManager *downloadManager = Net::DownloadManager::instance();
        if (!downloadManager)
        {
            failInstallation(pluginNameFromUrlText(source)
                , tr("Failed to download the plugin file. %1").arg(tr("The download service is not running.")));
            return;
        }

        // The script goes to a file because installPluginFile() copies from a path.
        const Net::DownloadRequest request = Net::DownloadRequest(source).setDownloadToFile(true).setHttpsOnly(true)
            .setLimit(DOWNLOAD_SIZE_LIMIT).setTransferTimeout(DOWNLOAD_TIME_LIMIT);
        connect(downloadManager->download(request), &Net::DownloadHandler::finished
            , this, &SearchPluginManager::pluginDownloadFinished);
        return;
    }

    // Only a URL is decoded: "a%20b.py" becomes "a b.py" there, while a plain path keeps its
    // "%20".
    const Path path {source.startsWith(u"file:", Qt::CaseInsensitive) ? QUrl(source).toLocalFile() : source};
    const QString fileName = path.fileName();
    if (fileName.endsWith(u".py", Qt::CaseInsensitive))
    {
        // Only the last suffix goes: "foo.bar.py" is installed as "foo.bar".
        const QString name = fileName.left(fileName.lastIndexOf(u'.'));
        installPluginFile(name, path);
    }
    else
    {
        emit pluginInstallationFailed(fileName, tr("Unknown search engine plugin file format."));
    }
}

// Removes the plug-in's files and its table entry, without a new listing run. An unknown name also
// gives true and the signal.
bool SearchPluginManager::uninstallPlugin(const QString &name)
{
    clearPythonCache(pluginsFolder());

    const QDir engines {engineFolder().data()};
    // The dot keeps other plug-ins out: "foo." matches "foo.py" and "foo.png", but not
    // "foobar.py".
    const QString prefix = name + u'.';
    const QStringList files = engines.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &fileName : files)
    {
        if (fileName.startsWith(prefix))
            Utils::FileSystem::deleteFile(engineFolder() / Path(fileName));
    }

    // The entry is freed here, so pointers from pluginInfo() for this name end with it. take()
    // gives null for an unknown name, and deleting null does nothing.
    delete m_plugins.take(name);
    // Otherwise finishInstallation() could still take the name for one that the last run loaded.
    m_lastReported.remove(name);

    emit pluginUninstalled(name);
    return true;
}

void SearchPluginManager::updatePlugin(const QString &name)
{
    if (m_updateUrl.isEmpty())
    {
        emit pluginUpdateFailed(name, tr("Update server is temporarily unavailable. %1")
            .arg(tr("no update server is configured")));
        return;
    }

    // The name follows the URL directly, so the URL must bring its own final '/'. Both texts go in
    // with one arg() call, so that a "%2" within the URL is not taken for a placeholder.
    installPlugin(u"%1%2.py"_qs.arg(m_updateUrl, name));
}

void SearchPluginManager::checkForUpdates()
{
    if (m_updateUrl.isEmpty())
    {
        emit checkForUpdatesFailed(tr("Update server is temporarily unavailable. %1")
            .arg(tr("no update server is configured")));
        return;
    }

    Net::DownloadManager *downloadManager = Net::DownloadManager::instance();
    if (!downloadManager)
    {
        emit checkForUpdatesFailed(tr("Update server is temporarily unavailable. %1")
            .arg(tr("The download service is not running.")));
        return;
    }

    // This answer is kept in memory, unlike a plug-in's, and parsed from result.data.
    const Net::DownloadRequest request = Net::DownloadRequest(m_updateUrl + u"versions.txt").setHttpsOnly(true)
        .setLimit(DOWNLOAD_SIZE_LIMIT).setTransferTimeout(DOWNLOAD_TIME_LIMIT);
    connect(downloadManager->download(request), &Net::DownloadHandler::finished
        , this, &SearchPluginManager::versionInfoDownloadFinished);
}

// A plug-in that is not in the table counts as needing the update; an equal version does not.
bool SearchPluginManager::isUpdateNeeded(const QString &name, const PluginVersion &newVersion) const
{
    const SearchPluginEntry *plugin = m_plugins.value(name);
    return !plugin || (newVersion > plugin->version);
}

SearchHandler *SearchPluginManager::startSearch(const QString &pattern, const QString &category, const QStringList &usedPlugins)
{
    return new SearchHandler(pattern, category, usedPlugins, this);
}

// The table holds the untranslated texts and tr() runs on each call, so a change of language shows
// without rebuilding it. An unknown category gives an empty string.
QString SearchPluginManager::categoryDisplayName(const QString &categoryName)
{
    static const QHash<QString, const char *> categories {
        {u"all"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "All categories")},
        {u"movies"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "Movies")},
        {u"tv"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "TV shows")},
        {u"music"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "Music")},
        {u"games"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "Games")},
        {u"anime"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "Anime")},
        {u"software"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "Software")},
        {u"pictures"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "Pictures")},
        {u"books"_qs, QT_TRANSLATE_NOOP("SearchPluginManager", "Books")}
    };

    const auto it = categories.constFind(categoryName);
    return (it != categories.constEnd()) ? tr(it.value()) : QString();
}

Path SearchPluginManager::pluginsFolder()
{
    // Runs once, on the first call: the folder is created then, and later calls return the same
    // path even if the profile has changed.
    static const Path folder = []()
    {
        const Path path = profileFolderPath(ProfileFolder::Data) / Path(u"sift3"_qs);
        Utils::FileSystem::makeFolderPath(path);
        return path;
    }();
    return folder;
}

Path SearchPluginManager::engineFolder()
{
    return pluginsFolder() / Path(u"engines"_qs);
}

Path SearchPluginManager::pluginPath(const QString &name)
{
    return engineFolder() / Path(name + u".py");
}

// An interpreter older than Python 3 is passed over, and an empty runtime is returned in its
// place.
Utils::ForeignApps::PythonRuntime SearchPluginManager::findPython()
{
    const Utils::ForeignApps::PythonRuntime python = Utils::ForeignApps::findPython();
    if (python.isValid() && (python.version[0] >= 3))
        return python;
    return {};
}

QProcessEnvironment SearchPluginManager::pythonEnvironment()
{
    // No bytecode is written into the profile, so that the plug-in folders
    // hold only what was installed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PYTHONDONTWRITEBYTECODE"_qs, u"1"_qs);
    // Each runs as a FrameworkProcess, in a process group of its own, which
    // the framework may then end as a whole.
    environment.insert(u"SIFT_OWN_GROUP"_qs, u"1"_qs);
    return environment;
}

PluginVersion SearchPluginManager::readPluginVersion(const Path &filePath)
{
    QFile file {filePath.data()};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return readPluginVersion(file, filePath.toString());
}

// Only the first marker line counts. If its version is invalid, the search ends there with a
// warning instead of trying later lines. The file name serves only that message.
PluginVersion SearchPluginManager::readPluginVersion(QIODevice &device, const QString &fileName)
{
    while (!device.atEnd())
    {
        QString line = QString::fromUtf8(device.readLine());
        // "# VERSION: 1.20" becomes "#VERSION:1.20", from which "1.20" is read.
        line.remove(u' ');
        if (!line.startsWith(VERSION_MARKER, Qt::CaseInsensitive))
            continue;

        const QString versionText = line.mid(VERSION_MARKER.size()).trimmed();
        const PluginVersion version = PluginVersion::fromString(versionText, {});
        if (version.isValid())
            return version;

        logMessage(tr("Search plugin '%1' contains invalid version string ('%2')").arg(fileName, versionText), Log::WARNING);
        return {};
    }
    return {};
}

// Expects a root element "capabilities" with one child element per plug-in, whose tag is the
// plug-in's name. Either the whole list comes back or an error text that ends with the document.
nonstd::expected<QList<SearchPluginManager::Capability>, QString> SearchPluginManager::parseCapabilities(const QString &document)
{
    QDomDocument xmlDoc;
    // Empty output is no document either, so a run that printed nothing ends here.
    if (!xmlDoc.setContent(document, false))
        return nonstd::make_unexpected(PARSE_FAILURE_PREFIX + document);

    const QDomElement root = xmlDoc.documentElement();
    if (root.tagName() != u"capabilities")
        return nonstd::make_unexpected(u"Invalid XML file for Sift search engine capabilities, msg: "_qs + document);

    QList<Capability> capabilities;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling())
    {
        const QDomElement element = node.toElement();
        // Text and comments between the elements are nodes too, but convert to null elements.
        if (element.isNull())
            continue;

        Capability capability;
        capability.name = element.tagName();
        // For a missing child, at(0) gives a null node whose text is empty, so the field stays
        // empty and the plug-in is still listed.
        capability.fullName = element.elementsByTagName(u"name"_qs).at(0).toElement().text();
        capability.url = element.elementsByTagName(u"url"_qs).at(0).toElement().text();
        const QString categories = element.elementsByTagName(u"categories"_qs).at(0).toElement().text();
        for (const QString &category : categories.split(u' '))
        {
            // Two blanks in a row give an empty part, and line breaks may cling to a name; neither
            // gets into the list.
            const QString id = category.trimmed();
            if (!id.isEmpty())
                capability.categories.append(id);
        }
        capabilities.append(capability);
    }
    return capabilities;
}

// Reads lines of the form "name: version" and returns those that are newer than the installed
// plug-in. Blank lines and lines that begin with '#' are not counted.
nonstd::expected<QHash<QString, PluginVersion>, QString> SearchPluginManager::parseUpdateInfo(const QByteArray &data
    , const QHash<QString, PluginVersion> &installed)
{
    QHash<QString, PluginVersion> updateInfo;
    int lineCount = 0;
    int correctCount = 0;
    for (const QByteArray &rawLine : data.split('\n'))
    {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;

        ++lineCount;
        QList<QByteArray> parts = line.split(':');
        // Empty parts are dropped before counting, so "foo::1.2" reads like "foo:1.2", while
        // "foo:" has one part and counts as incorrect.
        parts.removeAll(QByteArray());
        if (parts.size() != 2)
            continue;

        const QString name = QString::fromUtf8(parts[0].trimmed());
        const PluginVersion version = PluginVersion::fromString(QString::fromLatin1(parts[1].trimmed()), {});
        if (!version.isValid())
            continue;

        // Counted before the look at the installed plug-ins: a good line for one that is not
        // installed is no error.
        ++correctCount;
        // Only installed plug-ins are updated.
        const auto it = installed.constFind(name);
        if ((it != installed.constEnd()) && (version > it.value()))
            updateInfo[name] = version;
    }

    // One bad line rejects the whole list: with 10 lines of which 9 are good, the error names 1
    // out of 10 and no update is reported. Data without any counted line gives an empty result,
    // not an error.
    if (correctCount < lineCount)
    {
        return nonstd::make_unexpected(tr("Incorrect update info received for %1 out of %2 plugins.")
            .arg(QString::number(lineCount - correctCount), QString::number(lineCount)));
    }
    return updateInfo;
}

// Asks for a fresh listing; the callback gets true when a document was read, whatever it says of a
// single plug-in. The current run may have looked at the folder before the caller changed it, so a
// request made meanwhile waits for the next one. One further run serves all that wait.
void SearchPluginManager::update(const ListingCallback &done)
{
    if (m_listing)
    {
        m_listingQueued = true;
        if (done)
            m_queuedCallbacks.append(done);
        return;
    }

    if (done)
        m_runningCallbacks.append(done);
    startListing();
}

void SearchPluginManager::startListing()
{
    const Utils::ForeignApps::PythonRuntime python = findPython();
    if (!python.isValid())
    {
        // Answered from the event loop all the same, as a run would be.
        m_listingQueued = true;
        // With this as the context, the call is dropped if the manager is destroyed first.
        QMetaObject::invokeMethod(this, [this]()
        {
            m_listingQueued = false;
            m_lastReported.clear();
            // The lists are emptied before the calls, because a callback may call update() and add
            // to them.
            const QList<ListingCallback> callbacks = std::exchange(m_runningCallbacks, {}) + std::exchange(m_queuedCallbacks, {});
            for (const ListingCallback &callback : callbacks)
                callback(false);
        }, Qt::QueuedConnection);
        return;
    }

    m_listingOutput.clear();
    m_listingErrors.clear();
    m_listing = new FrameworkProcess(this);
    m_listing->setProcessEnvironment(pythonEnvironment());
    connect(m_listing, &QProcess::readyReadStandardOutput, this, [this]()
    {
        m_listingOutput += m_listing->readAllStandardOutput();
        // The end of the killed process leads to listingFinished() as usual, where a document cut
        // short fails to parse.
        if (m_listingOutput.size() > MAX_CAPABILITIES_OUTPUT)
            m_listing->kill();
    });
    connect(m_listing, &QProcess::readyReadStandardError, this, [this]()
    {
        // Read even when the limit is reached, as the text would otherwise pile up inside
        // QProcess. With 60 KiB kept and 10 KiB arriving, the first 4 KiB are added.
        const QByteArray errors = m_listing->readAllStandardError();
        if (m_listingErrors.size() < MAX_CAPABILITIES_ERRORS)
            m_listingErrors += errors.left(MAX_CAPABILITIES_ERRORS - m_listingErrors.size());
    });
    connect(m_listing, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &SearchPluginManager::listingFinished);
    connect(m_listing, &QProcess::errorOccurred, this, [this](const QProcess::ProcessError error)
    {
        // QProcess sends no finished() for a process that never started, so the waiting callbacks
        // would get no answer. A crash does send it and needs nothing here.
        if (error == QProcess::FailedToStart)
            listingFinished();
    });

    // Set up before start(), because a failed start can lead to listingFinished(), which stops
    // this timer.
    m_listingTimer = new QTimer(m_listing);
    m_listingTimer->setSingleShot(true);
    // The timer goes with its process, so it only ever stops that one.
    connect(m_listingTimer, &QTimer::timeout, m_listing, [process = m_listing]()
    {
        // The plug-ins' own processes go with it.
        if (process->processId() > 0)
            ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
        process->kill();
    });
    m_listingTimer->start(m_capabilitiesTimeout);

    m_listing->start(python.executableName
        , {(pluginsFolder() / Path(u"sift2.py"_qs)).toString(), u"--capabilities"_qs}, QIODevice::ReadOnly);
}

// Ends one run: takes the process out of the members, applies its output, starts the queued run if
// there is one, and then answers the callbacks of the run that ended.
void SearchPluginManager::listingFinished()
{
    // Both finished() and a failed start lead here; once the process has been taken out, a second
    // call finds nothing to do.
    if (!m_listing)
        return;

    FrameworkProcess *process = std::exchange(m_listing, nullptr);
    // The process, and the timer as its child, live on until the event loop deletes them, so the
    // timer must not fire in between.
    std::exchange(m_listingTimer, nullptr)->stop();
    process->disconnect(this);
    // Fetches what the ready signals had not yet delivered; without it the end of the document
    // could be lost.
    m_listingOutput += process->readAllStandardOutput();
    m_listingErrors += process->readAllStandardError();
    if (process->processId() > 0)
        ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
    // This may run within a signal of the process itself, so it cannot be deleted directly.
    process->deleteLater();

    const bool listed = applyCapabilities(QString::fromUtf8(std::exchange(m_listingOutput, {}))
        , QString::fromUtf8(std::exchange(m_listingErrors, {})));

    // Callbacks of the finished run are set aside before the queued ones take their place. If A
    // asked before the run and B during it, A is answered now and B after the next run.
    const QList<ListingCallback> callbacks = std::exchange(m_runningCallbacks, {});
    if (m_listingQueued)
    {
        m_listingQueued = false;
        m_runningCallbacks = std::exchange(m_queuedCallbacks, {});
        startListing();
    }

    // Called last, on a local list: a callback such as finishInstallation() may call update()
    // again, which then joins the queue or starts a run.
    for (const ListingCallback &callback : callbacks)
        callback(listed);
}

// Brings the table in line with a run's document: new names are added, and changed versions
// replace their entries. Names missing from the document keep their entries, so m_lastReported is
// what tells which ones this run saw. Returns whether the document could be read.
bool SearchPluginManager::applyCapabilities(const QString &output, const QString &errors)
{
    const nonstd::expected<QList<Capability>, QString> capabilities = parseCapabilities(output);
    if (!capabilities)
    {
        // Without a document, no name may count as loaded by this run.
        m_lastReported.clear();
        qWarning().noquote() << capabilities.error();
        if (capabilities.error().startsWith(PARSE_FAILURE_PREFIX))
            qWarning().noquote() << u"Error: "_qs + errors;
        return false;
    }
    if (!errors.isEmpty())
        qWarning().noquote() << errors;

    const QStringList disabledPlugins = Preferences::instance()->disabledSearchEngines();
    m_lastReported.clear();
    for (const Capability &capability : capabilities.value())
    {
        const QString &name = capability.name;
        m_lastReported.insert(name);

        auto *plugin = new SearchPluginEntry;
        plugin->name = name;
        // The version comes from the script on disk, as the document does not carry it.
        plugin->version = readPluginVersion(pluginPath(name));
        plugin->fullName = capability.fullName;
        plugin->url = capability.url;
        plugin->supportedCategories = capability.categories;
        plugin->iconPath = updateIconPath(name);
        plugin->enabled = !disabledPlugins.contains(name);

        SearchPluginEntry *known = m_plugins.value(name);
        if (!known)
        {
            m_plugins.insert(name, plugin);
            emit pluginInstalled(name);
        }
        else if (known->version != plugin->version)
        {
            // Any difference replaces the entry, a lower version included. The old one is freed,
            // so a pointer from pluginInfo() must not be kept across a listing.
            delete known;
            m_plugins.insert(name, plugin);
            emit pluginUpdated(name);
        }
        else
        {
            // With the same version the known entry stays as it is, and a changed name, URL or
            // icon is not taken over. A name listed twice ends here the second time.
            delete plugin;
        }
    }
    return true;
}

// Copies the script into the engine folder, keeping an old one as a ".bak" file, and then asks for
// a listing. The source file is only read, and is no longer needed when this returns.
void SearchPluginManager::installPluginFile(const QString &name, const Path &path)
{
    // The framework never loads such names, and "__init__" is the package.
    if (name.isEmpty() || name.startsWith(u'_'))
    {
        logMessage(tr("Plugin %1 is not supported.").arg(name), Log::INFO);
        failInstallation(name, tr("Plugin is not supported."));
        return;
    }

    const PluginVersion newVersion = readPluginVersion(path);
    // An equal version is refused too: 1.2 does not replace 1.2.
    if (const SearchPluginEntry *plugin = m_plugins.value(name); plugin && (plugin->version >= newVersion))
    {
        logMessage(tr("Plugin already at version %1, which is greater than %2")
            .arg(plugin->version.toString(), newVersion.toString()), Log::INFO);
        emit pluginUpdateFailed(name, tr("A more recent version of this plugin is already installed."));
        return;
    }

    const Path destination = pluginPath(name);
    const Path backup = destination + u".bak";
    // Decided by the file and not by the table, so a script that is present but was never listed
    // is backed up as well.
    const bool isUpdate = destination.exists();
    if (isUpdate)
    {
        // A backup left by an earlier attempt must never be restored.
        if (!Utils::FileSystem::deleteFile(backup) || !Utils::FileSystem::copyFileTo(destination, backup))
        {
            emit pluginUpdateFailed(name, tr("Could not back up the installed plugin."));
            return;
        }
        Utils::FileSystem::deleteFile(destination);
    }

    if (!Utils::FileSystem::copyFileTo(path, destination))
    {
        // The old script goes back before the failure is reported; no listing is needed, as none
        // has seen the change.
        if (isUpdate)
        {
            Utils::FileSystem::copyFileTo(backup, destination);
            Utils::FileSystem::deleteFile(backup);
        }
        failInstallation(name, tr("Could not copy the plugin file into place."));
        return;
    }

    // The callback runs after this method has returned, so it holds its own copies of the name and
    // the flag.
    update([this, name, isUpdate](const bool listed) { finishInstallation(name, isUpdate, listed); });
}

// Settles an installation once its listing has ended: a script that loaded stays and its backup
// goes, while one that did not is removed and the old one restored. Success sends no signal here,
// as applyCapabilities() has already sent pluginInstalled or pluginUpdated where the table
// changed.
void SearchPluginManager::finishInstallation(const QString &name, const bool isUpdate, const bool listed)
{
    const Path destination = pluginPath(name);
    const Path backup = destination + u".bak";

    // Entries stay in the table when the framework no longer reports them:
    // only this run tells whether the new script loads. A run that gave no
    // document says nothing about it, and changes nothing else either.
    if (!listed || !m_lastReported.contains(name) || !m_plugins.contains(name))
    {
        Utils::FileSystem::deleteFile(destination);
        const QString reason = listed ? tr("Plugin is not supported.")
            : tr("The capabilities of the search plugins could not be read.");
        if (listed)
            logMessage(tr("Plugin %1 is not supported.").arg(name), Log::INFO);
        else
            logMessage(tr("Plugin %1 was not installed: %2").arg(name, reason), Log::WARNING);
        if (isUpdate)
        {
            Utils::FileSystem::copyFileTo(backup, destination);
            Utils::FileSystem::deleteFile(backup);
            // The run that just ended looked at the rejected script, so another one must read the
            // restored script.
            update();
            emit pluginUpdateFailed(name, reason);
        }
        else
        {
            emit pluginInstallationFailed(name, reason);
        }
        return;
    }

    if (isUpdate)
    {
        logMessage(tr("Plugin %1 has been successfully updated.").arg(name), Log::INFO);
        // The backup is given up only now, when the new script is known to load.
        Utils::FileSystem::deleteFile(backup);
    }
    logMessage(tr("Search plugin '%1' installed, SHA-256: %2").arg(name, sha256Hex(destination)), Log::INFO);
}

void SearchPluginManager::pluginDownloadFinished(const Net::DownloadResult &result)
{
    if (result.status != Net::DownloadStatus::Success)
    {
        failInstallation(pluginNameFromUrlText(result.url)
            , tr("Failed to download the plugin file. %1").arg(result.errorString));
        return;
    }

    // The name comes from the URL, not from the downloaded file. path() leaves out a query, so
    // "foo.py?x=1" still names "foo".
    const QString name = Path(QUrl(result.url).path(QUrl::FullyDecoded)).removedExtension().fileName();
    installPluginFile(name, result.filePath);
    // Whichever way the installation went, the script was copied or refused by now; the listing
    // reads the copy.
    Utils::FileSystem::deleteFile(result.filePath);
}

void SearchPluginManager::versionInfoDownloadFinished(const Net::DownloadResult &result)
{
    if (result.status == Net::DownloadStatus::Success)
        applyUpdateInfo(result.data);
    else
        emit checkForUpdatesFailed(tr("Update server is temporarily unavailable. %1").arg(result.errorString));
}

// Compares the downloaded list with the table and reports what is newer. Nothing is downloaded or
// installed here, and checkForUpdatesFinished is sent even when there is nothing to update.
void SearchPluginManager::applyUpdateInfo(const QByteArray &data)
{
    QHash<QString, PluginVersion> installed;
    for (const SearchPluginEntry *plugin : std::as_const(m_plugins))
        installed.insert(plugin->name, plugin->version);

    const nonstd::expected<QHash<QString, PluginVersion>, QString> updateInfo = parseUpdateInfo(data, installed);
    if (!updateInfo)
    {
        emit checkForUpdatesFailed(updateInfo.error());
        return;
    }

    for (auto it = updateInfo.value().cbegin(); it != updateInfo.value().cend(); ++it)
    {
        logMessage(tr("Plugin \"%1\" is outdated, updating to version %2").arg(it.key(), it.value().toString())
            , Log::INFO);
    }
    emit checkForUpdatesFinished(updateInfo.value());
}

// Chooses the signal by the table: for a known plug-in an update failed, for any other name an
// installation.
void SearchPluginManager::failInstallation(const QString &name, const QString &reason)
{
    if (m_plugins.contains(name))
        emit pluginUpdateFailed(name, reason);
    else
        emit pluginInstallationFailed(name, reason);
}

// Lays out the folders as Python packages, which the empty "__init__.py" files mark, and refreshes
// the framework's scripts in them. The engine folder must exist before its own marker file can be
// created.
void SearchPluginManager::updateSiftFiles()
{
    const Path folder = pluginsFolder();
    createEmptyFile(folder / Path(u"__init__.py"_qs));
    Utils::FileSystem::makeFolder(engineFolder());
    createEmptyFile(engineFolder() / Path(u"__init__.py"_qs));

    for (const QString &fileName : {u"helpers.py"_qs, u"sift2.py"_qs, u"sift2dl.py"_qs, u"siftprinter.py"_qs})
        updateSiftFile(folder, fileName, true);
    // Replaced on each start without a look at their versions.
    for (const QString &fileName : {u"sgmllib3.py"_qs, u"socks.py"_qs})
        updateSiftFile(folder, fileName, false);
}

// Removes cached bytecode below the folder, so that none is left of a script that is replaced or
// removed.
void SearchPluginManager::clearPythonCache(const Path &path)
{
    // The folders are gathered before anything is deleted, so the iterator does not walk a tree
    // that changes under it. It does not return the starting folder, which is therefore put in
    // first.
    QStringList folders {path.data()};
    QDirIterator it {path.data(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories};
    while (it.hasNext())
        folders.append(it.next());

    for (const QString &folder : std::as_const(folders))
    {
        if (QFileInfo(folder).fileName() == u"__pycache__")
        {
            Utils::FileSystem::removeFolderTree(Path(folder));
            continue;
        }

        const QDir dir {folder};
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
        for (const QString &file : files)
        {
            if (file.endsWith(u".pyc", Qt::CaseInsensitive))
                Utils::FileSystem::deleteFile(Path(dir.filePath(file)));
        }
    }
}

// Prefers the ".png" when both icons exist, and gives an empty path when there is neither.
Path SearchPluginManager::updateIconPath(const QString &name)
{
    for (const QString &extension : {u".png"_qs, u".ico"_qs})
    {
        const Path iconPath = engineFolder() / Path(name + extension);
        if (iconPath.exists())
            return iconPath;
    }
    return {};
}
