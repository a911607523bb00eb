/*
 * Matches unread feed articles against the download rules and hands the torrent of an accepted one
 * to the BitTorrent session. Articles are copied into jobs in m_processingQueue, and a zero-delay
 * timer takes one per turn of the event loop. Torrents fetched by address wait in m_waitingJobs
 * until the session reports the result; magnet links are settled at once. Only success records the
 * match in the rule and marks the article read. Rule edits set m_dirty, and the file is written
 * through a storage object living in its own thread, which the destructor drains before stopping
 * it.
 */
#include "rssautodownloader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QVariant>

#include "foundation/asyncfilestorage.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/addtorrentparams.h"
#include "session/session.h"
#include "torrent/magneturi.h"
#include "rssarticle.h"
#include "rssfeed.h"
#include "rssfolder.h"
#include "rsssession.h"

using namespace RSS;

// A QPointer turns null by itself when the object is destroyed, so instance() then returns null
// rather than a dangling pointer.
QPointer<AutoDownloader> AutoDownloader::m_instance;

namespace
{
    const QString RULES_FILE_NAME = u"download_rules.json"_qs;
    const QString CONF_FOLDER_NAME = u"rss"_qs;

    const QString SETTINGS_KEY_PROCESSING = u"RSS/AutoDownloader/EnableProcessing"_qs;
    const QString SETTINGS_KEY_SMART_FILTERS = u"RSS/AutoDownloader/SmartEpisodeFilter"_qs;
    const QString SETTINGS_KEY_REPACKS = u"RSS/AutoDownloader/DownloadRepacks"_qs;

    // Milliseconds from the first scheduled change to its save.
    const int STORE_DELAY = 5000;

    // They match forms such as "s02e05", "2x05", "2024-05-17" and "17.05.2024". Joined in this
    // order they give capture groups 1 and 2, 3 and 4, 5, and 6.
    const QStringList DEFAULT_SMART_FILTERS {
        u"s(\\d+)e(\\d+)"_qs
        , u"(\\d+)x(\\d+)"_qs
        , u"(\\d{4}[.\\-]\\d{1,2}[.\\-]\\d{1,2})"_qs
        , u"(\\d{1,2}[.\\-]\\d{1,2}[.\\-]\\d{4})"_qs};

    // The feed is looked up by URL each time, as it may have been removed since the job was
    // queued. Callers must expect null.
    Feed *feedOfJob(const ProcessingJob &job)
    {
        const Session *session = Session::instance();
        return session ? session->feedByURL(job.feedURL) : nullptr;
    }
}

AutoDownloader::AutoDownloader()
    : m_storeProcessingEnabled {SETTINGS_KEY_PROCESSING, false}
    , m_processingTimer {new QTimer(this)}
    , m_ioThread {new QThread}
{
    Q_ASSERT(!m_instance);
    m_instance = this;

    try
    {
        m_fileStorage = new AsyncFileStorage(profileFolderPath(ProfileFolder::Config) / Path(CONF_FOLDER_NAME));
    }
    catch (...)
    {
        // When a constructor throws, its destructor does not run. The thread has no parent, so it
        // is freed here; the timer is a child and goes with the QObject base.
        delete m_ioThread;
        throw;
    }

    // Qt moves only objects without a parent to another thread, hence the storage is created with
    // none and deleted through the finished signal instead.
    m_fileStorage->moveToThread(m_ioThread);
    connect(m_ioThread, &QThread::finished, m_fileStorage, &QObject::deleteLater);
    connect(m_fileStorage, &AsyncFileStorage::failed, m_fileStorage, [](const Path &fileName, const QString &errorString)
    {
        logMessage(tr("Couldn't save RSS AutoDownloader data in %1. Error: %2")
            .arg(fileName.toString(), errorString), Log::CRITICAL);
    }, Qt::DirectConnection);
    m_ioThread->start();

    const auto *btSession = BitTorrent::Session::instance();
    connect(btSession, &BitTorrent::Session::downloadFromUrlFinished, this, &AutoDownloader::handleTorrentDownloadFinished);
    connect(btSession, &BitTorrent::Session::downloadFromUrlFailed, this, &AutoDownloader::handleTorrentDownloadFailed);

    m_smartEpisodeRegex = QRegularExpression(usableSmartEpisodeRegex(smartEpisodeFilters())
        , (QRegularExpression::CaseInsensitiveOption | QRegularExpression::ExtendedPatternSyntaxOption
            | QRegularExpression::UseUnicodePropertiesOption));

    // Loading needs the storage object made above, and importing rules also calls store.
    load();

    m_processingTimer->setSingleShot(true);
    connect(m_processingTimer, &QTimer::timeout, this, &AutoDownloader::process);

    // Before the session is restored, the start waits for its signal. The setting is read again at
    // that moment, because it may have been switched meanwhile.
    if (btSession->isRestored())
    {
        if (isProcessingEnabled())
            startProcessing();
    }
    else
    {
        connect(btSession, &BitTorrent::Session::restored, this, [this]()
        {
            if (isProcessingEnabled())
                startProcessing();
        });
    }
}

AutoDownloader::~AutoDownloader()
{
    // Writes pending changes now instead of waiting for the timer, which could no longer fire.
    store();
    m_savingTimer.stop();

    // The queued write runs before this returns: quitting alone would drop it.
    QMetaObject::invokeMethod(m_fileStorage, [] {}, Qt::BlockingQueuedConnection);
    m_ioThread->quit();
    // The thread must have ended before it is deleted: destroying a running QThread aborts the
    // program.
    m_ioThread->wait();
    delete m_ioThread;
}

AutoDownloader *AutoDownloader::instance()
{
    return m_instance;
}

bool AutoDownloader::isProcessingEnabled() const
{
    return m_storeProcessingEnabled;
}

void AutoDownloader::setProcessingEnabled(const bool enabled)
{
    if (enabled == isProcessingEnabled())
        return;

    m_storeProcessingEnabled = enabled;
    if (enabled)
    {
        // When the session is not restored yet, the handler connected in the constructor starts
        // processing later.
        if (BitTorrent::Session::instance()->isRestored())
            startProcessing();
    }
    else
    {
        // Only queued jobs are dropped. Those in m_waitingJobs stay, so a download already under
        // way is still recorded when it finishes.
        m_processingQueue.clear();
        if (const Session *session = Session::instance())
            disconnect(session->rootFolder(), &Folder::newArticle, this, &AutoDownloader::handleNewArticle);
    }

    emit processingStateChanged(enabled);
}

QStringList AutoDownloader::smartEpisodeFilters()
{
    // Defaults apply only when nothing was saved, so a stored list is returned as it is.
    const QVariant filters = SettingsStorage::instance()->value(SETTINGS_KEY_SMART_FILTERS);
    if (filters.isNull())
        return DEFAULT_SMART_FILTERS;
    return filters.toStringList();
}

void AutoDownloader::setSmartEpisodeFilters(const QStringList &filters)
{
    // The filters are saved as given, even unusable ones; only the active pattern leaves those
    // out. setPattern keeps the options set in the constructor.
    SettingsStorage::instance()->setValue(SETTINGS_KEY_SMART_FILTERS, filters);
    m_smartEpisodeRegex.setPattern(usableSmartEpisodeRegex(filters));
}

QRegularExpression AutoDownloader::smartEpisodeRegex() const
{
    return m_smartEpisodeRegex;
}

bool AutoDownloader::downloadRepacks()
{
    const QVariant value = SettingsStorage::instance()->value(SETTINGS_KEY_REPACKS, true);
    // A stored value that cannot be read as a boolean counts as enabled.
    return value.canConvert<bool>() ? value.toBool() : true;
}

void AutoDownloader::setDownloadRepacks(const bool enabled)
{
    SettingsStorage::instance()->setValue(SETTINGS_KEY_REPACKS, enabled);
}

// Filters "a" and "b" give (?:_|\b)(?:(?:a)|(?:b))(?:_|\b). The underscore is named separately
// because it is a word character, so \b finds no boundary between it and a letter or digit. An
// empty list gives an empty pattern.
QString AutoDownloader::computeSmartEpisodeRegex(const QStringList &filters)
{
    if (filters.isEmpty())
        return {};

    // The boundaries go around every filter: put around the alternation as
    // a whole they would bind to the first and last filter only.
    QStringList groups;
    groups.reserve(filters.size());
    for (const QString &filter : filters)
        groups.append(u"(?:" + filter + u')');
    return u"(?:_|\\b)(?:%1)(?:_|\\b)"_qs.arg(groups.join(u'|'));
}

namespace
{
    // These must equal the options used in the constructor, or a filter could pass the check and
    // still fail in use.
    const QRegularExpression::PatternOptions SMART_EPISODE_OPTIONS = QRegularExpression::CaseInsensitiveOption
        | QRegularExpression::ExtendedPatternSyntaxOption | QRegularExpression::UseUnicodePropertiesOption;
}

// Returns the first problem found as text for the user, or an empty string when the filters work
// both singly and together.
QString AutoDownloader::smartEpisodeFiltersError(const QStringList &filters)
{
    for (const QString &filter : filters)
    {
        const QRegularExpression single {computeSmartEpisodeRegex({filter}), SMART_EPISODE_OPTIONS};
        if (!single.isValid())
        {
            return tr("The smart episode filter \"%1\" is no valid regular expression: %2")
                .arg(filter, single.errorString());
        }
    }

    // each may compile alone and still clash with another (a group name used twice)
    const QRegularExpression combined {computeSmartEpisodeRegex(filters), SMART_EPISODE_OPTIONS};
    if (!combined.isValid())
        return tr("The smart episode filters cannot be used together: %1").arg(combined.errorString());
    return {};
}

// A pattern that does not compile matches nothing, and a rule's smart filter
// then takes every episode again and again: such filters are left out, and
// when none is left the defaults stand in.
QString AutoDownloader::usableSmartEpisodeRegex(const QStringList &filters)
{
    QStringList usable;
    for (const QString &filter : filters)
    {
        const QRegularExpression single {computeSmartEpisodeRegex({filter}), SMART_EPISODE_OPTIONS};
        // Each filter is tested with those already accepted, so of two clashing filters the
        // earlier one stays and the later one is logged and dropped.
        if (single.isValid() && smartEpisodeFiltersError(usable + QStringList {filter}).isEmpty())
        {
            usable.append(filter);
            continue;
        }
        logMessage(tr("RSS: smart episode filter \"%1\" is left out: %2").arg(filter
            , (single.isValid() ? tr("it clashes with another filter") : single.errorString())), Log::WARNING);
    }

    if (usable.isEmpty() && !filters.isEmpty())
    {
        logMessage(tr("RSS: no smart episode filter can be used, the default filters are used instead"), Log::WARNING);
        usable = DEFAULT_SMART_FILTERS;
    }
    return computeSmartEpisodeRegex(usable);
}

bool AutoDownloader::isSupportedTorrentAddress(const QString &address)
{
    if (BitTorrent::MagnetUri(address).isValid())
        return true;

    // QUrl gives an empty scheme for text without one, so a relative address is refused.
    const QString scheme = QUrl(address).scheme().toLower();
    return (scheme == u"http") || (scheme == u"https");
}

bool AutoDownloader::hasRule(const QString &ruleName) const
{
    return m_rules.contains(ruleName);
}

AutoDownloadRule AutoDownloader::ruleByName(const QString &ruleName) const
{
    // An unknown name yields a placeholder rule; call hasRule first to tell the two apart.
    return m_rules.value(ruleName, AutoDownloadRule(u"Unknown Rule"_qs));
}

QList<AutoDownloadRule> AutoDownloader::rules() const
{
    return m_rules.values();
}

// A new rule is saved at once, a changed one after the delay so that a run of edits gives one
// write. An equal rule does nothing. Both kinds of change queue the unread articles again, as they
// may match now.
void AutoDownloader::setRule(const AutoDownloadRule &rule)
{
    const QString ruleName = rule.name();
    const auto it = m_rules.constFind(ruleName);
    if (it == m_rules.cend())
    {
        insertRule(rule);
        m_dirty = true;
        store();
        emit ruleAdded(ruleName);
        requeueUnreadArticles();
    }
    else if (it.value() != rule)
    {
        insertRule(rule);
        m_dirty = true;
        scheduleStore();
        emit ruleChanged(ruleName);
        requeueUnreadArticles();
    }
}

bool AutoDownloader::renameRule(const QString &ruleName, const QString &newRuleName)
{
    // The new name must be free, because inserting under an existing key would replace that other
    // rule.
    if (!hasRule(ruleName) || hasRule(newRuleName))
        return false;

    // The name is also the key in m_rules, so the rule is taken out and inserted again rather than
    // edited in place.
    AutoDownloadRule rule = m_rules.take(ruleName);
    rule.setName(newRuleName);
    insertRule(rule);
    m_dirty = true;
    store();
    emit ruleRenamed(newRuleName, ruleName);
    return true;
}

void AutoDownloader::removeRule(const QString &ruleName)
{
    if (!m_rules.contains(ruleName))
        return;

    // Emitted before the removal, so that receivers can still look the rule up by name.
    emit ruleAboutToBeRemoved(ruleName);
    m_rules.remove(ruleName);
    m_dirty = true;
    store();
}

// Replaces a rule of the same name. It neither marks the rules as changed nor saves, so callers
// that edit must do both.
void AutoDownloader::insertRule(const AutoDownloadRule &rule)
{
    m_rules.insert(rule.name(), rule);
}

void AutoDownloader::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
    store();
}

// Runs before any rule exists. A file that cannot be read leaves the rules empty, and a copy is
// attempted because the next save writes to the same path.
void AutoDownloader::load()
{
    const Path filePath = m_fileStorage->folder() / Path(RULES_FILE_NAME);
    QFile rulesFile {filePath.data()};

    if (!rulesFile.exists())
    {
        importOldRules();
        return;
    }

    if (!rulesFile.open(QIODevice::ReadOnly))
    {
        logMessage(tr("Couldn't read RSS AutoDownloader rules from %1. Error: %2")
            .arg(rulesFile.fileName(), rulesFile.errorString()), Log::CRITICAL);
        // Null tells the function below that no content could be read; after a parse error it
        // receives the bytes instead.
        keepDamagedFile(nullptr);
        return;
    }

    const QByteArray data = rulesFile.readAll();
    if (rulesFile.error() != QFileDevice::NoError)
    {
        logMessage(tr("Couldn't read RSS AutoDownloader rules from %1. Error: %2")
            .arg(rulesFile.fileName(), rulesFile.errorString()), Log::CRITICAL);
        keepDamagedFile(nullptr);
        return;
    }

    loadRulesSafely(data);
}

void AutoDownloader::loadRulesSafely(const QByteArray &data)
{
    try
    {
        // The whole list is parsed before the first insert, so a faulty entry leaves no partial
        // set. Rules inserted here match the file and do not set m_dirty.
        const QList<AutoDownloadRule> rules = loadRules(data);
        for (const AutoDownloadRule &rule : rules)
            insertRule(rule);
    }
    catch (const ParsingError &error)
    {
        logMessage(tr("Couldn't load RSS AutoDownloader rules. Reason: %1").arg(error.message()), Log::CRITICAL);
        keepDamagedFile(&data);
    }
}

// The top level is an object with rule names as keys and rule objects as values. "{}" gives no
// rules, while an empty file is a parse error.
QList<AutoDownloadRule> AutoDownloader::loadRules(const QByteArray &data)
{
    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
        throw ParsingError(jsonError.errorString());

    if (!jsonDoc.isObject())
        throw ParsingError(tr("Invalid data format."));

    const QJsonObject jsonObj = jsonDoc.object();
    QList<AutoDownloadRule> rules;
    rules.reserve(jsonObj.size());
    for (auto it = jsonObj.begin(); it != jsonObj.end(); ++it)
    {
        const QJsonValue jsonValue = it.value();
        if (!jsonValue.isObject())
            throw ParsingError(tr("Invalid data format."));

        rules.append(AutoDownloadRule::fromJsonObject(jsonValue.toObject(), it.key()));
    }
    return rules;
}

void AutoDownloader::keepDamagedFile(const QByteArray *data)
{
    const Path filePath = m_fileStorage->folder() / Path(RULES_FILE_NAME);
    const auto result = Utils::FileSystem::keepDamagedFile(filePath, data);
    if (result)
    {
        logMessage(tr("Kept a copy of the RSS download rules that could not be loaded. File: \"%1\". Copy: \"%2\"")
            .arg(filePath.toString(), result.value().toString()), Log::WARNING);
    }
    else
    {
        logMessage(tr("Couldn't keep a copy of the RSS download rules that could not be loaded. File: \"%1\". Error: \"%2\"")
            .arg(filePath.toString(), result.error()), Log::WARNING);
    }
}

void AutoDownloader::importOldRules()
{
    const std::unique_ptr<QSettings> settings = Profile::instance()->openSettings(u"Fernwhistle-rss"_qs);
    const QVariantHash rules = settings->value(u"download_rules"_qs).toHash();
    for (const QVariant &ruleVar : rules)
    {
        const AutoDownloadRule rule = AutoDownloadRule::fromOldSettingsMap(ruleVar.toHash());
        // Going through setRule marks the rules as changed and saves them, so a later start finds
        // the rules file and does not import again. The name is the key, so a rule without one is
        // skipped.
        if (!rule.name().isEmpty())
            setRule(rule);
    }
}

void AutoDownloader::store()
{
    if (!m_dirty)
        return;

    m_dirty = false;
    // The timer repeats until stopped. Stopping it here also cancels a delayed save when another
    // change was saved directly.
    m_savingTimer.stop();

    QJsonObject jsonObj;
    for (const AutoDownloadRule &rule : std::as_const(m_rules))
        jsonObj.insert(rule.name(), rule.toJsonObject());

    // The storage thread receives finished bytes and never touches m_rules, so the rules need no
    // lock.
    m_fileStorage->store(Path(RULES_FILE_NAME), QJsonDocument(jsonObj).toJson());
}

void AutoDownloader::scheduleStore()
{
    // A running timer is not restarted: with steady changes the save still comes 5 seconds after
    // the first of them.
    if (!m_savingTimer.isActive())
        m_savingTimer.start(STORE_DELAY, this);
}

void AutoDownloader::startProcessing()
{
    requeueUnreadArticles();
    if (const Session *session = Session::instance())
    {
        // Processing can be switched on repeatedly; without the unique connection each new article
        // would be queued several times.
        connect(session->rootFolder(), &Folder::newArticle, this, &AutoDownloader::handleNewArticle
            , Qt::UniqueConnection);
    }
}

void AutoDownloader::requeueUnreadArticles()
{
    // Clearing first avoids queuing an article twice, and it happens even when processing is off.
    // Downloads under way are left alone.
    m_processingQueue.clear();
    if (!isProcessingEnabled())
        return;

    const Session *session = Session::instance();
    if (!session)
        return;

    const QList<Article *> articles = session->rootFolder()->articles();
    for (const Article *article : articles)
    {
        if (!article->isRead() && !article->torrentUrl().isEmpty())
            queueArticle(article);
    }
}

void AutoDownloader::handleNewArticle(const Article *article)
{
    if (!article->isRead() && !article->torrentUrl().isEmpty())
        queueArticle(article);
}

void AutoDownloader::queueArticle(const Article *article)
{
    // The torrent is already being fetched for an earlier job, so another job for the same address
    // would only repeat it.
    if (m_waitingJobs.contains(article->torrentUrl()))
        return;

    const auto *feed = qobject_cast<const Feed *>(article->feed());
    auto job = QSharedPointer<ProcessingJob>::create();
    job->feedURL = feed ? feed->url() : QString();
    // The job owns a copy of the record and no pointer to the article, which may be deleted before
    // its turn.
    job->articleData = article->data();
    m_processingQueue.append(job);
    if (!m_processingTimer->isActive())
        m_processingTimer->start();
}

void AutoDownloader::process()
{
    // The queue may have been cleared between starting the timer and this call.
    if (m_processingQueue.isEmpty())
        return;

    processJob(m_processingQueue.takeFirst());
    // The timer is single-shot, so it is started again for each remaining job. One job per turn
    // lets other events run in between.
    if (!m_processingQueue.isEmpty())
        m_processingTimer->start();
}

// Episodes of jobs whose torrent is still being fetched for this rule; they are not yet in the
// rule itself.
QStringList AutoDownloader::pendingEpisodes(const QString &ruleName) const
{
    QStringList episodes;
    for (const QSharedPointer<ProcessingJob> &job : m_waitingJobs)
    {
        if (job->ruleName == ruleName)
            episodes.append(job->episodes);
    }
    return episodes;
}

QDateTime AutoDownloader::pendingLastMatch(const QString &ruleName) const
{
    QDateTime latest;
    for (const QSharedPointer<ProcessingJob> &job : m_waitingJobs)
    {
        if (job->ruleName != ruleName)
            continue;
        const QDateTime date = job->articleData.value(Article::KeyDate).toDateTime();
        // Undated articles are passed over; the result is invalid when no waiting job of the rule
        // has a valid date.
        if (date.isValid() && (!latest.isValid() || (date > latest)))
            latest = date;
    }
    return latest;
}

// The first rule that accepts the article settles it and ends the loop. A rule that matches but
// does not accept, say for a repeated episode, leaves the article to the next one.
void AutoDownloader::processJob(const QSharedPointer<ProcessingJob> &job)
{
    for (auto it = m_rules.cbegin(); it != m_rules.cend(); ++it)
    {
        const AutoDownloadRule &storedRule = it.value();
        if (!storedRule.isEnabled() || !storedRule.affectedFeeds().contains(job->feedURL))
            continue;

        // The stored rule keeps the compiled expressions for the next article.
        if (!storedRule.matches(job->articleData))
            continue;

        // The match is tried on a private copy, so that nothing is recorded
        // before the torrent reached the session; episodes of downloads still
        // waiting count as taken.
        AutoDownloadRule trial = storedRule;
        const QStringList matchedBefore = storedRule.previouslyMatchedEpisodes();
        const QStringList pending = pendingEpisodes(storedRule.name());
        trial.setPreviouslyMatchedEpisodes(matchedBefore + pending);
        // A torrent on its way opens the ignore window as a recorded match
        // would: three episodes of one refresh give one download.
        const QDateTime pendingMatch = pendingLastMatch(storedRule.name());
        // The later of the two dates wins, so a waiting older article does not move the window
        // back.
        if (pendingMatch.isValid() && (!trial.lastMatch().isValid() || (pendingMatch > trial.lastMatch())))
            trial.setLastMatch(pendingMatch);
        if (!trial.accepts(job->articleData))
            continue;

        const QString torrentURL = job->articleData.value(Article::KeyTorrentURL).toString();
        if (!isSupportedTorrentAddress(torrentURL))
        {
            const Feed *feed = feedOfJob(*job);
            logMessage(tr("RSS article \"%1\" of feed \"%2\" skipped: unsupported torrent address.")
                .arg(job->articleData.value(Article::KeyTitle).toString(), (feed ? feed->name() : job->feedURL))
                , Log::WARNING);
            return;
        }

        job->ruleName = storedRule.name();
        // Keeps just what accepts added behind the lists set above: with 3 recorded and 2 pending
        // episodes and 6 afterwards, mid(5) gives the single new one. This relies on additions
        // going to the end.
        job->episodes = trial.previouslyMatchedEpisodes().mid(matchedBefore.size() + pending.size());

        BitTorrent::AddTorrentParams params;
        params.savePath = storedRule.savePath();
        params.category = storedRule.assignedCategory();
        params.addPaused = storedRule.addPaused();
        params.contentLayout = storedRule.torrentContentLayout();
        // A rule with its own save path switches this off; otherwise the value stays as
        // AddTorrentParams sets it.
        if (!storedRule.savePath().isEmpty())
            params.useAutoTMM = false;

        auto *btSession = BitTorrent::Session::instance();
        const BitTorrent::MagnetUri magnetUri {torrentURL};
        if (magnetUri.isValid())
        {
            // A magnet link is in the session once added, or when it was there.
            const bool alreadyThere = btSession->findTorrent(magnetUri.infoHash());
            if (btSession->addTorrent(torrentURL, params) || alreadyThere)
            {
                // A magnet link never enters m_waitingJobs, so the match is recorded here and not
                // in the finished handler.
                recordMatch(*job);
                markArticleRead(*job);
            }
            return;
        }

        // Inserted before the call, so that a result reported while addTorrent runs would still
        // find its job. A refused address is taken out again, else its episodes would count as
        // pending.
        m_waitingJobs.insert(torrentURL, job);
        if (!btSession->addTorrent(torrentURL, params))
            m_waitingJobs.remove(torrentURL);
        return;
    }
}

void AutoDownloader::recordMatch(const ProcessingJob &job)
{
    // The rule is looked up by name because it may have been removed while the torrent was
    // fetched; then there is nothing to record.
    const auto it = m_rules.find(job.ruleName);
    if (it == m_rules.end())
        return;

    // The stored rule is changed in place, not through setRule, so no ruleChanged is emitted and
    // no articles are queued again.
    AutoDownloadRule &rule = it.value();
    // This is the date of the article, not the time of the download.
    rule.setLastMatch(job.articleData.value(Article::KeyDate).toDateTime());
    if (!job.episodes.isEmpty())
        rule.setPreviouslyMatchedEpisodes(rule.previouslyMatchedEpisodes() + job.episodes);

    m_dirty = true;
    scheduleStore();
}

void AutoDownloader::markArticleRead(const ProcessingJob &job) const
{
    const Feed *feed = feedOfJob(job);
    if (!feed)
        return;

    // The article may have gone from the feed by now, which is no error.
    if (Article *article = feed->articleByGUID(job.articleData.value(Article::KeyId).toString()))
        article->markAsRead();
}

void AutoDownloader::handleTorrentDownloadFinished(const QString &url)
{
    // The signal also comes for downloads started elsewhere; take then returns a null job and
    // nothing is recorded.
    const QSharedPointer<ProcessingJob> job = m_waitingJobs.take(url);
    if (!job)
        return;

    recordMatch(*job);
    markArticleRead(*job);
}

// Once the job is removed, its episodes and date no longer count as pending, so another article
// with the same episode can be accepted.
void AutoDownloader::handleTorrentDownloadFailed(const QString &url)
{
    // The article stays unread and the rule as it was: the next requeue
    // tries it again.
    m_waitingJobs.remove(url);
}
