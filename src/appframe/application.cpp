/*
 * Runs the program as a console application controlled through a web UI, from command line to
 * teardown. The constructor prepares the logger, profile, instance check and settings; run()
 * creates the network services and the session and enters the event loop; onSessionRestored() then
 * starts RSS, folder watching and the web UI. Torrents named on a command line, here or in a
 * second start, become an AddTorrentRequest and wait in m_pendingRequests until the session has
 * restored its own. A second instance stops early in the constructor and has no settings, so the
 * setting accessors cope with missing storage. cleanup() ends everything once, with users going
 * before the services they use.
 */
#include "application.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/resource.h>

#include <QLibraryInfo>
#include <QMetaType>
#include <QRegularExpression>

#include "feeds/rssautodownloader.h"
#include "feeds/rsssession.h"
#include "foundation/asyncfilestorage.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/iconprovider.h"
#include "foundation/logger.h"
#include "foundation/misc.h"
#include "foundation/preferences.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "foundation/text.h"
#include "netservices/downloadmanager.h"
#include "netservices/geoipmanager.h"
#include "netservices/proxyconfigurationmanager.h"
#include "searchplugins/searchpluginmanager.h"
#include "netservices/smtp.h"
#include "session/embeddedtrackerfactory.h"
#include "session/session.h"
#include "session/settingrange.h"
#include "torrent/torrent.h"
#include "watchedfolders/torrentfileswatcher.h"
#include "webapi/appcontroller.h"
#include "webapi/rsscontroller.h"
#include "webapi/searchcontroller.h"
#include "webapi/synccontroller.h"
#include "webapi/torrentrecordcache.h"
#include "webapi/torrentscontroller.h"
#include "webapi/transfercontroller.h"
#include "webserver/tracker.h"
#include "webserver/webapplication.h"
#include "webserver/webui.h"
#include "applicationinstancemanager.h"
#include "filelogger.h"
#include "settingsmigration.h"

namespace
{
    const QString PROGRAM_VERSION = u"v"_qs + QStringLiteral(FWH_VERSION_STR);
    const QString PORTABLE_PROFILE_FOLDER = u"profile"_qs;
    const QString DEFAULT_LOG_FOLDER = u"logs"_qs;

    const int MIN_FILELOG_SIZE = 1024; // 1 KiB
    // 1048576000 bytes, which still fits a 32-bit int, so the clamps on the file size can work in
    // int.
    const int MAX_FILELOG_SIZE = 1000 * 1024 * 1024; // 1000 MiB
    const int DEFAULT_FILELOG_SIZE = 65 * 1024; // 65 KiB
    const int MIN_FILELOG_AGE = 1;
    const int MAX_FILELOG_AGE = 365;
    const int DEFAULT_FILELOG_AGE = 1;
    const int DEFAULT_FILELOG_AGE_UNIT = 1; // months
    const int DEFAULT_MEMORY_WORKING_SET_LIMIT = 512; // MiB

    QString translationsFolder()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
        return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    }

    // The locale ends up in file names: only a plain locale name may.
    bool isValidLocaleName(const QString &locale)
    {
        // Accepts for example "de", "pt_BR", "es_419" and "sr@latin"; refuses "C", "en-US" and
        // whatever contains a '/' or a '.', so a setting cannot lead the load to another folder.
        // Static, so the pattern is built once.
        static const QRegularExpression pattern {
            uR"(^[a-z]{2,3}(_[A-Z][a-z]{3})?(_([A-Z]{2}|[0-9]{3}))?(@[A-Za-z]{2,8})?$)"_qs};
        return pattern.match(locale).hasMatch();
    }

    int validAgeUnit(const int value)
    {
        // The units are numbered 0 to 2; a value outside them, such as 7 or -1, becomes 1.
        return ((value >= 0) && (value <= 2)) ? value : DEFAULT_FILELOG_AGE_UNIT;
    }

    void printToTerminal(const QString &text)
    {
        std::fputs(text.toLocal8Bit().constData(), stdout);
        // Without the flush the text would sit in the buffer when stdout is a pipe or a file,
        // because the process goes on running for a long time.
        std::fflush(stdout);
    }

    // "@addPaused=" and "@skipDialog=" carry a number; anything else counts as 0.
    int markerNumber(const QString &arg, const QString &marker)
    {
        // The text after the marker is converted: "@addPaused=1" gives 1, while "@addPaused=true"
        // fails to convert and gives 0.
        return QStringView(arg).mid(marker.size()).toString().toInt();
    }
}

// The base class comes first because QCoreApplication::arguments() needs the application object.
// There are two ways out: a second instance returns halfway, with a logger and a profile but
// without settings storage, preferences or a file logger.
Application::Application(int &argc, char **argv)
    : QCoreApplication(argc, argv)
    , m_isCleanupRun {0}
    , m_commandLineArgs {parseArguments(QCoreApplication::arguments())}
    , m_fileLogEnabledKey {u"Application/FileLogger/Enabled"_qs}
    , m_fileLogBackupKey {u"Application/FileLogger/Backup"_qs}
    , m_fileLogDeleteOldKey {u"Application/FileLogger/DeleteOld"_qs}
    , m_fileLogMaxSizeKey {u"Application/FileLogger/MaxSizeBytes"_qs}
    , m_fileLogAgeKey {u"Application/FileLogger/Age"_qs}
    , m_fileLogAgeTypeKey {u"Application/FileLogger/AgeType"_qs}
    , m_fileLogPathKey {u"Application/FileLogger/Path"_qs}
    , m_memoryWorkingSetLimitKey {u"Application/MemoryWorkingSetLimit"_qs}
{
    // Registered so that both types can be carried as arguments of queued signals.
    qRegisterMetaType<Log::Msg>("Log::Msg");
    qRegisterMetaType<Log::Peer>("Log::Peer");

    setApplicationName(u"Fernwhistle"_qs);
    setOrganizationDomain(u"fernwhistle.org"_qs);

    Logger::createInstance();

    const Path portableProfilePath = Path(QCoreApplication::applicationDirPath()) / Path(PORTABLE_PROFILE_FOLDER);
    // A "profile" folder beside the executable turns portable mode on, but a profile given on the
    // command line wins over it. An executable in /opt/app with an existing /opt/app/profile uses
    // that folder.
    const bool portableMode = m_commandLineArgs.profile.isEmpty() && portableProfilePath.exists();
    const Path profileRoot = portableMode ? portableProfilePath : m_commandLineArgs.profile;
    Profile::createInstance(profileRoot, m_commandLineArgs.configuration
        , (m_commandLineArgs.relativeFastresume || portableMode));

    // Needs the profile, since the configuration folder is what the manager is given. Starts with
    // different configuration folders therefore hand it different paths.
    m_instanceManager = new ApplicationInstanceManager(Profile::instance()->folderPath(ProfileFolder::Config), this);

    // A second start must leave the running instance's profile alone: it
    // neither loads nor saves settings, logs to no file and stores no port.
    if (anotherInstanceRunning())
    {
        // The preferred locale is in the settings, which are not loaded on this path, so the
        // system's locale is used.
        installTranslators(QLocale::system().name());
        connect(this, &QCoreApplication::aboutToQuit, this, &Application::cleanup);
        logStartup(portableMode, profileRoot);
        return;
    }

    // The order matters: the locale on the next line comes from the preferences created here.
    setUpSettings();
    installTranslators(Preferences::instance()->locale());

    connect(this, &QCoreApplication::aboutToQuit, this, &Application::cleanup);
    // Connected before run(), so messages may arrive while the session is still loading;
    // processMessage() queues those.
    connect(m_instanceManager, &ApplicationInstanceManager::messageReceived, this, &Application::processMessage);

    logStartup(portableMode, profileRoot);

    if (isFileLogEnabled())
    {
        // the file would land in whatever the working folder is
        if (SettingsStorage::instance()->value<QString>(m_fileLogPathKey, u"-"_qs).isEmpty())
        {
            // A missing key reads as "-" in the test above, so this warning appears only for a key
            // that is stored with an empty value.
            logMessage(tr("The setting \"%1\" is empty; the log file goes to the default folder \"%2\" instead.")
                .arg(m_fileLogPathKey, fileLogFolder().toString()), Log::WARNING);
        }
        m_fileLogger = new FileLogger(fileLogFolder(), isFileLogBackupEnabled(), fileLogMaxBytes()
            , isFileLogPurgeEnabled(), fileLogMaxAge(), fileLogAgeUnit());
    }

    if (m_commandLineArgs.webuiPort > 0)
        Preferences::instance()->setWebUIPort(static_cast<quint16>(m_commandLineArgs.webuiPort));
    // The session is created later, in run(), so its port is put into the settings store ahead of
    // it. A port of 0 or less leaves the stored one alone.
    if (m_commandLineArgs.torrentingPort > 0)
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/Port"_qs, m_commandLineArgs.torrentingPort);
}

Application::~Application()
{
    // Covers a program that ends without its event loop having run, where aboutToQuit is not
    // emitted. After a normal exit this second call returns at once.
    cleanup();
}

const CommandLineOptions &Application::options() const
{
    return m_commandLineArgs;
}

bool Application::anotherInstanceRunning() const
{
    return !m_instanceManager->isPrimaryInstance();
}

int Application::run(const QStringList &forwardedArguments)
{
    printToTerminal(tr("WebUI will be started shortly after internal preparations. Please wait...") + u'\n');

    applyMemoryWorkingSetLimit();

    // before the proxy settings and the session's are read
    BitTorrent::SettingRange::resetStoredValues();
    // Proxy configuration, downloads and session come up in this order, and cleanup() takes these
    // three down in the reverse one.
    Net::ProxyConfigurationManager::createInstance();
    Net::DownloadManager::createInstance();
    IconProvider::createInstance();
    BitTorrent::EmbeddedTrackerFactory::set(BitTorrent::Tracker::factory());
    BitTorrent::Session::createInstance();
    // The connection is made before exec(), so a signal sent from the event loop is not missed.
    // Without it neither the web UI nor the pending torrents would ever start.
    connect(BitTorrent::Session::instance(), &BitTorrent::Session::restored, this, &Application::onSessionRestored);

    // Nothing can be added before the session has loaded its own torrents.
    if (!forwardedArguments.isEmpty())
        m_pendingRequests.append(readForwardedArguments(forwardedArguments));

    return exec();
}

void Application::setTemporaryWebUIPassword(const QString &password)
{
    // Kept only until onSessionRestored() passes it to the web UI and clears it; a password set
    // after that has no effect.
    m_temporaryWebUIPassword = password;
}

bool Application::forwardToRunningInstance(const QStringList &forwardedArguments)
{
    // The receiving instance undoes this encoding in processMessage(), so both ends must agree on
    // the format.
    return m_instanceManager->sendMessage(encodeForwardedArguments(forwardedArguments), 5000);
}

// Options and sources may come in any order, and the options apply to all sources.
// {"@addPaused=1", "a.torrent", "@category=tv"} gives one source, "a.torrent", with addPaused true
// and category "tv". A repeated option keeps its last value, and an unknown word, even one
// starting with '@', counts as a source.
AddTorrentRequest Application::readForwardedArguments(const QStringList &forwardedArguments)
{
    const QString savePathMarker = u"@savePath="_qs;
    const QString addPausedMarker = u"@addPaused="_qs;
    const QString categoryMarker = u"@category="_qs;
    // Recognised only to keep it out of the sources; its value is not used.
    const QString skipDialogMarker = u"@skipDialog="_qs;

    AddTorrentRequest request;
    BitTorrent::AddTorrentParams &params = request.torrentParams;
    for (const QString &arg : forwardedArguments)
    {
        if (arg.startsWith(savePathMarker))
            params.savePath = Path(arg.mid(savePathMarker.size()));
        else if (arg.startsWith(addPausedMarker))
            params.addPaused = (markerNumber(arg, addPausedMarker) != 0);
        else if (arg == u"@skipChecking")
            params.skipChecking = true;
        else if (arg.startsWith(categoryMarker))
            params.category = arg.mid(categoryMarker.size());
        else if (arg == u"@sequential")
            params.sequential = true;
        else if (arg == u"@firstLastPiecePriority")
            params.firstLastPiecePriority = true;
        else if (!arg.startsWith(skipDialogMarker))
            request.torrentSources.append(arg);
    }
    return request;
}

void Application::processMessage(const QString &message)
{
    const AddTorrentRequest request = readForwardedArguments(decodeForwardedArguments(message));
    if (!request.torrentSources.isEmpty())
    {
        logMessage(tr("Received torrents from another instance. Number of torrents: %1")
            .arg(QString::number(request.torrentSources.size())));
    }

    // Before onSessionRestored() has set the flag, the request waits in the queue. A request
    // without sources takes the same path and adds nothing.
    if (m_isProcessingAllowed)
        addTorrentsFromRequest(request);
    else
        m_pendingRequests.append(request);
}

void Application::addTorrentsFromRequest(const AddTorrentRequest &request)
{
    // The session reports the sources it cannot use.
    for (const QString &source : request.torrentSources)
        BitTorrent::Session::instance()->addTorrent(source, request.torrentParams);
}

// Called before the web UI is created, so the factories are known when the first web session needs
// its controllers.
void Application::registerWebAPIControllers()
{
    // one copy of the torrent records for every web session
    const auto records = std::make_shared<TorrentRecordCache>();
    // The lambda holds the shared pointer by value, so the records outlive this function. The
    // "sync" factory captures the same pointer, which makes both kinds of controller work on one
    // cache.
    WebApplication::registerControllerFactory(u"torrents"_qs, [records](IApplication *app, QObject *parent)
    {
        return new TorrentsController(app, records, parent);
    });
    WebApplication::registerControllerFactory(u"app"_qs, [](IApplication *app, QObject *parent)
    {
        return new AppController(app, parent);
    });
    WebApplication::registerControllerFactory(u"sync"_qs, [records](IApplication *app, QObject *parent)
    {
        return new SyncController(app, records, parent);
    });
    WebApplication::registerControllerFactory(u"transfer"_qs, [](IApplication *app, QObject *parent)
    {
        return new TransferController(app, parent);
    });
    WebApplication::registerControllerFactory(u"rss"_qs, [](IApplication *app, QObject *parent)
    {
        return new RSSController(app, parent);
    });
    WebApplication::registerControllerFactory(u"search"_qs, [](IApplication *app, QObject *parent)
    {
        return new SearchController(app, parent);
    });
}

void Application::onSessionRestored()
{
    const BitTorrent::Session *session = BitTorrent::Session::instance();
    // Connected only now, so signals sent while the session was loading its stored torrents start
    // no program and send no mail. The direct connection runs the slot inside the emission, while
    // the session's torrent pointer is still good to use.
    connect(session, &BitTorrent::Session::torrentAdded, this, &Application::torrentAdded, Qt::DirectConnection);
    connect(session, &BitTorrent::Session::torrentFinished, this, &Application::torrentFinished, Qt::DirectConnection);
    // The exit waits until the session's own handling has returned.
    connect(session, &BitTorrent::Session::allTorrentsFinished, this, &Application::allTorrentsFinished, Qt::QueuedConnection);

    Net::GeoIPManager::createInstance();
    // Must come before the web UI below, which serves requests through these controllers.
    registerWebAPIControllers();
    TorrentFilesWatcher::createInstance();
    startRSS();

    m_webUI = new WebUI(this, m_temporaryWebUIPassword);
    m_temporaryWebUIPassword.clear();
    // The web UI is the program's only interface: without it the program must end.
    if (m_webUI->isErrored())
        QCoreApplication::exit(1);
    // This catches errors that come later. exit() only asks the event loop to stop and then
    // returns, so the code here runs on, and the error state has to be tested again before
    // torrents are added.
    connect(m_webUI, &WebUI::fatalError, this, [] { QCoreApplication::exit(1); });

    printWebUIAccessInfo();

    // Torrents added now would be loaded by a program that is about to end.
    if (m_webUI->isErrored())
        return;

    // From here on processMessage() adds torrents directly. Requests queued until now follow in
    // the order they arrived.
    m_isProcessingAllowed = true;
    for (const AddTorrentRequest &request : std::as_const(m_pendingRequests))
        addTorrentsFromRequest(request);
    m_pendingRequests.clear();
}

void Application::torrentAdded(const BitTorrent::Torrent *torrent)
{
    const Preferences *pref = Preferences::instance();
    if (pref->isAutoRunOnTorrentAddedEnabled())
        launchTorrentProgram(pref->autoRunOnTorrentAddedProgram().trimmed(), torrent);
}

void Application::torrentFinished(const BitTorrent::Torrent *torrent)
{
    const Preferences *pref = Preferences::instance();
    if (pref->isAutoRunEnabled())
        launchTorrentProgram(pref->autoRunProgram().trimmed(), torrent);

    if (pref->isMailNotificationEnabled())
    {
        logMessage(tr("Torrent: %1, sending mail notification").arg(torrent->name()));
        mailCompletionNotice(torrent);
    }
}

// The quit flag stays set, so it ends the program each time all torrents finish; the power flags
// are cleared before the exit and count for one time.
void Application::allTorrentsFinished()
{
    Preferences *pref = Preferences::instance();
    const bool powerAction = pref->shutDownOnCompletion() || pref->suspendOnCompletion() || pref->hibernateOnCompletion();
    if (!powerAction && !pref->quitOnCompletion())
        return;

    // There is no power management here: a power flag only ends the
    // program, and only once.
    if (powerAction)
    {
        pref->setShutDownOnCompletion(false);
        pref->setSuspendOnCompletion(false);
        pref->setHibernateOnCompletion(false);
    }

    QCoreApplication::exit(0);
}

void Application::launchTorrentProgram(const QString &program, const BitTorrent::Torrent *torrent)
{
    // The command is split before the placeholders are filled in, so a torrent's name cannot add
    // words. An empty command gives no words and starts nothing.
    QStringList args = Utils::Text::splitCommandLine(program);
    if (args.isEmpty())
        return;

    // Placeholders are replaced per word, so a name with blanks or a ';'
    // stays one argument; no shell ever sees it.
    for (QString &arg : args)
    {
        // One outer pair of quotes is removed before the expansion, so quotes that belong to a
        // torrent's name survive. The word "%N" in quotes becomes %N and then the whole name,
        // blanks included. The size test keeps a word that is a single quote from matching as both
        // ends.
        if ((arg.size() >= 2) && arg.startsWith(u'"') && arg.endsWith(u'"'))
            arg = arg.mid(1, (arg.size() - 2));
        arg = expandProgramPlaceholders(arg, torrent);
    }

    // For the log only: the whole line expanded in one go, without the word boundaries that the
    // started program gets.
    const QString command = expandProgramPlaceholders(program, torrent);
    // The list is not empty, as tested above. The first word has been expanded too, so a
    // placeholder may also name the executable.
    const QString executable = args.takeFirst();
    if (m_programStarter.start(executable, args))
        logMessage(tr("Running external program. Torrent: \"%1\". Command: `%2`").arg(torrent->name(), command));
    else
        logMessage(tr("Failed to run external program. Torrent: \"%1\". Command: `%2`").arg(torrent->name(), command));
}

QString Application::expandProgramPlaceholders(const QString &text, const BitTorrent::Torrent *torrent)
{
    // The scan starts at the last but one character, so the letter at i + 1 always exists. A '%'
    // at the very end stays as it is, and a text shorter than two characters is returned
    // unchanged.
    QString result = text;
    // Backwards, so that a replacement is never scanned again; the character
    // before a '%' never starts a placeholder, which makes "%%N" a '%' and
    // the name.
    for (qsizetype i = (result.size() - 2); i >= 0; --i)
    {
        if (result.at(i) != u'%')
            continue;

        const QChar letter = result.at(i + 1);
        QString replacement;
        bool known = true;
        switch (letter.unicode())
        {
        case u'N':
            replacement = torrent->name();
            break;
        case u'L':
            replacement = torrent->category();
            break;
        case u'G':
            {
                QStringList tags;
                for (const QString &tag : torrent->tags())
                    tags.append(tag);
                replacement = tags.join(u',');
            }
            break;
        case u'F':
            replacement = torrent->contentPath().toString();
            break;
        case u'R':
            replacement = torrent->rootPath().toString();
            break;
        case u'D':
            replacement = torrent->savePath().toString();
            break;
        case u'C':
            replacement = QString::number(torrent->filesCount());
            break;
        case u'Z':
            replacement = QString::number(torrent->totalSize());
            break;
        case u'T':
            replacement = torrent->currentTracker();
            break;
        // Torrents may have only one of the two hash versions. The "-" keeps the argument from
        // being empty, so the later arguments keep their meaning for the program.
        case u'I':
            replacement = torrent->infoHash().v1().isValid() ? torrent->infoHash().v1().toString() : u"-"_qs;
            break;
        case u'J':
            replacement = torrent->infoHash().v2().isValid() ? torrent->infoHash().v2().toString() : u"-"_qs;
            break;
        case u'K':
            replacement = torrent->id().toString();
            break;
        default:
            known = false;
            break;
        }

        // Only text to the right of i moves, and that part is already scanned, so i stays valid
        // however long the replacement is. An unknown letter leaves both characters in place.
        if (known)
            result.replace(i, 2, replacement);
        // Steps over the character before the '%', in addition to the loop's own step. In "%%N"
        // the match is at 1; i becomes 0 here and -1 in the loop, so the first '%' is never looked
        // at. In "%N%L" the match at 2 skips the 'N', and 0 is examined next.
        --i;
    }
    return result;
}

void Application::startRSS()
{
    // Storage that cannot be used ends RSS, not the program.
    try
    {
        // No pointer is kept: both objects are reached through instance(), and cleanup() deletes
        // them that way.
        new RSS::Session;
        new RSS::AutoDownloader;
    }
    catch (const AsyncFileStorageError &error)
    {
        logMessage(tr("Couldn't start RSS. Error: %1").arg(error.message()), Log::CRITICAL);
        // The downloader goes before the session, as in cleanup(). That function deletes both
        // instance() results again, which relies on instance() returning null once the object is
        // gone.
        delete RSS::AutoDownloader::instance();
        delete RSS::Session::instance();
    }
}

void Application::mailCompletionNotice(const BitTorrent::Torrent *torrent)
{
    //: The torrent was downloaded in 1 hour and 20 seconds
    const QString downloadedIn = tr("The torrent was downloaded in %1.")
        .arg(Utils::Misc::formatDuration(torrent->activeTime()));
    const QString content = tr("Torrent name: %1").arg(torrent->name()) + u'\n'
        + tr("Torrent size: %1").arg(Utils::Misc::formatSize(torrent->wantedSize())) + u'\n'
        + tr("Save path: %1").arg(torrent->savePath().toString()) + u"\n\n"_qs
        + downloadedIn + u"\n\n\n"_qs
        + tr("Thank you for using Fernwhistle.") + u'\n';

    // it sends on its own and removes itself when done; failures are in the log
    const Preferences *pref = Preferences::instance();
    auto *smtp = new Net::Smtp(this);
    smtp->sendMail(pref->mailNotificationSender(), pref->mailNotificationEmail()
        , tr("Torrent \"%1\" has finished downloading").arg(torrent->name()), content);
}

void Application::printWebUIAccessInfo() const
{
    const Preferences *pref = Preferences::instance();
    const QString url = u"%1://localhost:%2\n"_qs
        .arg((pref->isWebUIHttpsEnabled() ? u"https"_qs : u"http"_qs), QString::number(pref->webUIPort()));
    QString text = u"\n******** %1 ********\n"_qs.arg(tr("Information"))
        + tr("To control Fernwhistle, access the WebUI at: %1").arg(url) + u'\n';

    // Without any digest the web UI has shown a temporary password itself.
    const QByteArray defaultDigest {FWH_WEBUI_DEFAULT_PASSWORD_DIGEST};
    if (!defaultDigest.isEmpty() && (pref->webUIPassword() == defaultDigest))
    {
        text += tr("The Web UI administrator username is: %1").arg(pref->webUIUsername()) + u'\n'
            + tr("The Web UI administrator password has not been changed from the default.") + u'\n'
            + tr("This is a security risk, please change your password in program preferences.") + u'\n';
    }
    printToTerminal(text);
}

void Application::setUpSettings()
{
    // The storage comes first because the preferences work on it.
    SettingsStorage::createInstance();
    Preferences::createInstance();

    // A profile is new when it holds no settings at all; the legal notice
    // tells nothing for a profile that has only ever run as a daemon.
    if (SettingsStorage::instance()->isEmpty())
    {
        // Nothing needs migrating in a new profile. Storing the version marks it as current and
        // also makes it non-empty, so the next start takes the other branch.
        applyChangedDefaults(true);
        storeMigrationVersion();
    }
    else
    {
        // Migration runs first, so the changed defaults meet settings that are already in their
        // present form.
        migrateSettings();
        applyChangedDefaults(false);
    }
}

void Application::installTranslators(const QString &locale)
{
    if (isValidLocaleName(locale))
    {
        const QString folder = translationsFolder();
        // A missing translation leaves the texts untranslated, nothing more.
        if (!m_qtTranslator.load((u"qtbase_"_qs + locale), folder))
            [[maybe_unused]] const bool loaded = m_qtTranslator.load((u"qt_"_qs + locale), folder);
        loadProgramTranslation(locale);
    }

    // Both are installed even when nothing was loaded. Qt asks the translator installed last
    // first, so the program's own texts take precedence over Qt's.
    installTranslator(&m_qtTranslator);
    installTranslator(&m_translator);
}

bool Application::loadProgramTranslation(const QString &locale)
{
    const QString prefix = u":/lang/fernwhistle_"_qs;
    if (m_translator.load(prefix + locale))
        return true;
    // For "pt_BR" the full name is tried first and then "pt". For "de" both names are equal, so a
    // failed load is not repeated.
    const QString language = locale.section(u'_', 0, 0);
    return (language != locale) && m_translator.load(prefix + language);
}

void Application::installProgramTranslation(const QString &locale)
{
    // Only the program's texts change; Qt's own keep the locale from the start. Removing and
    // installing again keeps this translator last, and so first in the lookup.
    removeTranslator(&m_translator);
    // a translator that loads nothing must not keep the old texts
    if (!isValidLocaleName(locale) || !loadProgramTranslation(locale))
        [[maybe_unused]] const bool cleared = m_translator.load(QString());
    installTranslator(&m_translator);
}

// Uses just the profile and the command line, because a second instance calls it without any
// settings.
void Application::logStartup(const bool portableMode, const Path &profileRoot)
{
    logMessage(tr("Fernwhistle %1 started").arg(PROGRAM_VERSION));
    if (portableMode)
    {
        logMessage(tr("Running in portable mode. Auto detected profile folder at: %1").arg(profileRoot.toString()));
        if (m_commandLineArgs.relativeFastresume)
        {
            logMessage(tr("Redundant command line flag detected: \"%1\". Portable mode implies relative fastresume.")
                .arg(u"--relative-fastresume"_qs), Log::WARNING);
        }
    }
    else
    {
        logMessage(tr("Using config directory: %1").arg(Profile::instance()->folderPath(ProfileFolder::Config).toString()));
    }
}

void Application::cleanup()
{
    // The first call changes 0 to 1 and goes on; later ones find 1 and return. Both aboutToQuit
    // and the destructor lead here, and a second pass would destroy everything twice.
    if (!m_isCleanupRun.testAndSetRelaxed(0, 1))
        return;

    logMessage(tr("Fernwhistle termination initiated"));

    // The web UI goes first, since its controllers work with the objects destroyed below. The
    // member is already null while the destructor runs, and deleting null, when no web UI was ever
    // made, does nothing.
    delete std::exchange(m_webUI, nullptr);

    delete RSS::AutoDownloader::instance();
    delete RSS::Session::instance();

    // its worker thread stops before the session it adds to goes
    TorrentFilesWatcher::destroyInstance();

    BitTorrent::Session::destroyInstance();

    // Its searches and downloads end here; it reads the preferences.
    SearchPluginManager::destroyInstance();

    Net::GeoIPManager::destroyInstance();
    Net::DownloadManager::destroyInstance();
    Net::ProxyConfigurationManager::destroyInstance();

    // The preferences go before the storage they work on. From here on the accessors below return
    // their defaults and store() does nothing.
    Preferences::destroyInstance();
    SettingsStorage::destroyInstance();

    IconProvider::destroyInstance();

    Utils::FileSystem::removeFolderTree(Utils::FileSystem::privateTempFolder());

    // Logged while the logger and the file logger both still exist; this is the last message that
    // can be.
    logMessage(tr("Fernwhistle is now ready to exit"));

    Logger::destroyInstance();
    delete m_fileLogger;

    // Goes last because it was there before the settings and the file logger, and the log folder
    // is derived from it.
    Profile::destroyInstance();
}

bool Application::readBool(const QString &key, const bool defaultValue) const
{
    const SettingsStorage *storage = SettingsStorage::instance();
    return storage ? storage->value<bool>(key, defaultValue) : defaultValue;
}

int Application::readInt(const QString &key, const int defaultValue) const
{
    const SettingsStorage *storage = SettingsStorage::instance();
    if (!storage)
        return defaultValue;

    // A missing key or a text such as "abc" does not convert and gives the default. A stored 0
    // does convert and is returned as 0.
    bool ok = false;
    const int value = storage->value(key).toInt(&ok);
    return ok ? value : defaultValue;
}

void Application::store(const QString &key, const QVariant &value)
{
    // Without storage, as in a second instance or after cleanup(), the value is dropped silently.
    if (SettingsStorage *storage = SettingsStorage::instance())
        storage->setValue(key, value);
}

bool Application::isFileLogEnabled() const
{
    return readBool(m_fileLogEnabledKey, true);
}

void Application::setFileLogEnabled(const bool value)
{
    // Enabling while a file logger is running keeps that one; only the setting is written again.
    if (value && !m_fileLogger)
    {
        // What the logger holds was written when the first file logger started.
        m_fileLogger = new FileLogger(fileLogFolder(), isFileLogBackupEnabled(), fileLogMaxBytes()
            , isFileLogPurgeEnabled(), fileLogMaxAge(), fileLogAgeUnit(), false);
    }
    else if (!value)
    {
        delete m_fileLogger;
    }

    store(m_fileLogEnabledKey, value);
}

Path Application::fileLogFolder() const
{
    const Path defaultFolder = profileFolderPath(ProfileFolder::Data) / Path(DEFAULT_LOG_FOLDER);
    const SettingsStorage *storage = SettingsStorage::instance();
    // The default folder results in three cases: there is no storage, the key is missing, or the
    // stored path is empty.
    const QString stored = storage ? storage->value<QString>(m_fileLogPathKey, defaultFolder.data()) : QString();
    return stored.isEmpty() ? defaultFolder : Path(stored);
}

void Application::setFileLogFolder(const Path &path)
{
    if (m_fileLogger)
        m_fileLogger->changeFolder(path);
    store(m_fileLogPathKey, path.data());
}

bool Application::isFileLogBackupEnabled() const
{
    return readBool(m_fileLogBackupKey, true);
}

void Application::setFileLogBackupEnabled(const bool value)
{
    if (m_fileLogger)
        m_fileLogger->setBackupEnabled(value);
    store(m_fileLogBackupKey, value);
}

bool Application::isFileLogPurgeEnabled() const
{
    return readBool(m_fileLogDeleteOldKey, true);
}

void Application::setFileLogPurgeEnabled(const bool value)
{
    // Turning purging on cleans up at once with the stored age and unit. Turning it off only
    // changes the setting.
    if (value && m_fileLogger)
        m_fileLogger->purgeOldBackups(fileLogMaxAge(), fileLogAgeUnit());
    store(m_fileLogDeleteOldKey, value);
}

int Application::fileLogMaxBytes() const
{
    // Clamped on reading as well, because the stored number may not have come through the setter:
    // 10 is read as 1024, and a missing key gives 66560.
    return std::clamp(readInt(m_fileLogMaxSizeKey, DEFAULT_FILELOG_SIZE), MIN_FILELOG_SIZE, MAX_FILELOG_SIZE);
}

void Application::setFileLogMaxBytes(const int bytes)
{
    // The running logger and the store get the same clamped value, so the limit does not change at
    // the next start.
    const int clampedValue = std::clamp(bytes, MIN_FILELOG_SIZE, MAX_FILELOG_SIZE);
    if (m_fileLogger)
        m_fileLogger->setMaxFileSize(clampedValue);
    store(m_fileLogMaxSizeKey, clampedValue);
}

int Application::fileLogMaxAge() const
{
    return std::clamp(readInt(m_fileLogAgeKey, DEFAULT_FILELOG_AGE), MIN_FILELOG_AGE, MAX_FILELOG_AGE);
}

void Application::setFileLogMaxAge(const int value)
{
    // A running file logger is not told. The new age counts the next time a logger is created or
    // purging is turned on, and the same holds for the unit.
    store(m_fileLogAgeKey, std::clamp(value, MIN_FILELOG_AGE, MAX_FILELOG_AGE));
}

int Application::fileLogAgeUnit() const
{
    return validAgeUnit(readInt(m_fileLogAgeTypeKey, DEFAULT_FILELOG_AGE_UNIT));
}

void Application::setFileLogAgeUnit(const int value)
{
    store(m_fileLogAgeTypeKey, validAgeUnit(value));
}

int Application::memoryWorkingSetLimit() const
{
    // In MiB, returned as stored, without the clamping that the file log settings have.
    return readInt(m_memoryWorkingSetLimitKey, DEFAULT_MEMORY_WORKING_SET_LIMIT);
}

void Application::setMemoryWorkingSetLimit(const int size)
{
    // The comparison is with the value in effect, so setting 512 while nothing is stored returns
    // here and leaves the key absent.
    if (size == memoryWorkingSetLimit())
        return;

    store(m_memoryWorkingSetLimitKey, size);
    applyMemoryWorkingSetLimit();
}

// Linux has not enforced RLIMIT_RSS since 2.6; the limit is still set for
// whoever reads it back.
void Application::applyMemoryWorkingSetLimit() const
{
    // The current limits are read first so that the hard limit goes back unchanged and only the
    // soft one is replaced.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_RSS, &limit) != 0)
        return;

    // Widened to 64 bits before multiplying: 512 gives 536870912, but 4096 gives 4294967296, which
    // would overflow an int.
    limit.rlim_cur = static_cast<rlim_t>(static_cast<qint64>(memoryWorkingSetLimit()) * 1024 * 1024);
    if (::setrlimit(RLIMIT_RSS, &limit) != 0)
    {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        logMessage(tr("Failed to set physical memory (RAM) usage limit. Error code: %1. Error message: \"%2\"")
            .arg(QString::number(error), QString::fromLocal8Bit(std::strerror(error))), Log::WARNING);
    }
}
