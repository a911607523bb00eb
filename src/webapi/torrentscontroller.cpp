/*
 * Answers the torrent requests of the web API: listing, adding, changing, inspecting and removing
 * torrents, and managing categories and tags. An action typically names its required parameters,
 * reads them from params(), converts and checks them, then works on torrents found through the
 * shared BitTorrent::Session. Actions on several torrents mostly pass a lambda to
 * forEachListedTorrent, while the queue moves hand the session a whole list of ids. Queries end in
 * setResult(), and a refused request leaves by throwing APIError, so input is checked ahead of the
 * first change. The torrent list goes through m_records, which must be prepared before entries are
 * looked up, sorted and written out.
 */
#include "torrentscontroller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <QBitArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantList>

#include "foundation/exceptions.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "netservices/downloadmanager.h"
#include "session/session.h"
#include "torrent/torrent.h"
#include "webserver/apierror.h"
#include "addtorrentparamsparser.h"
#include "torrentlistfilter.h"
#include "torrentrecordcache.h"
#include "torrentserialization.h"

namespace
{
    // Tells a parameter that was not sent from one sent with an empty value. params.value() would
    // give an empty string for both, but the list filter and the file index list treat the two
    // cases differently.
    std::optional<QString> optionalParam(const APIController::StringMap &params, const QString &name)
    {
        const auto iter = params.constFind(name);
        if (iter == params.cend())
            return std::nullopt;
        return *iter;
    }
}

TorrentsController::TorrentsController(IApplication *app, std::shared_ptr<TorrentRecordCache> records, QObject *parent)
    : APIController(app, parent)
    , m_records(std::move(records))
{
}

void TorrentsController::infoAction()
{
    const QString filter = params().value(u"filter"_qs);
    const std::optional<QString> category = optionalParam(params(), u"category"_qs);
    const std::optional<QString> tag = optionalParam(params(), u"tag"_qs);
    const QString sortedColumn = params().value(u"sort"_qs);
    const bool reverse = Utils::Text::boolFromText(params().value(u"reverse"_qs)).value_or(false);
    // Text that is absent or not a number falls back to 0, which further down means no limit; a
    // bad limit or offset therefore never refuses the request.
    const int limit = Utils::Text::intFromText(params().value(u"limit"_qs)).value_or(0);
    int offset = Utils::Text::intFromText(params().value(u"offset"_qs)).value_or(0);
    const QStringList hashes = params().value(u"hashes"_qs).split(u'|', Qt::SkipEmptyParts);

    // Stays unset when no hash was given, so that the filter can tell "no restriction by hash"
    // from a set of wanted ids. An empty "hashes" value counts as not given, since empty pieces
    // are skipped.
    std::optional<TorrentIDSet> idSet;
    if (!hashes.isEmpty())
    {
        idSet = TorrentIDSet();
        for (const QString &hash : hashes)
            idSet->insert(BitTorrent::TorrentID::fromString(hash));
    }

    const TorrentListFilter torrentFilter {filter, idSet, category, tag};
    // Runs once per request, ahead of the first find(), because every entry used below comes out
    // of this cache.
    m_records->prepare();
    QList<TorrentRecordCache::Entry *> records;
    for (const BitTorrent::Torrent *torrent : BitTorrent::Session::instance()->torrents())
    {
        if (!torrentFilter.match(torrent))
            continue;
        // A torrent that matches but has no entry is left out, so the pointers in the list are
        // never null and can be dereferenced freely below.
        if (TorrentRecordCache::Entry *entry = m_records->find(torrent))
            records.append(entry);
    }

    // Returns before the sort column is looked at, so an unknown column is reported only when
    // there is something to sort.
    if (records.isEmpty())
    {
        setResult(QJsonArray {});
        return;
    }

    if (!sortedColumn.isEmpty())
    {
        const TorrentField *field = torrentField(sortedColumn);
        if (!field)
            throw APIError(APIErrorKind::BadRequest, tr("'sort' parameter is invalid"));

        // the entries are sorted, not the records; stable, so that equal
        // keys keep the session's order from page to page
        for (TorrentRecordCache::Entry *entry : std::as_const(records))
            m_records->record(*entry);
        // The comparison dereferences the record of both entries, so the loop above has to fill
        // them all first. Without a sort column that work is skipped here.
        std::stable_sort(records.begin(), records.end()
            , [field, reverse](const TorrentRecordCache::Entry *left, const TorrentRecordCache::Entry *right)
        {
            // Reversing swaps the operands instead of negating the result. A negated isLess would
            // be true for equal keys, which breaks the strict ordering std::stable_sort requires
            // and would upset the order among ties.
            return reverse ? field->isLess(*right->record, *left->record) : field->isLess(*left->record, *right->record);
        });
    }

    const int size = static_cast<int>(records.size());
    // A negative offset counts from the end: with 10 records, -3 becomes 7. One that reaches past
    // the start, such as -15, is still negative after the addition and is then set to 0.
    if (offset < 0)
        offset += size;
    if (offset < 0)
        offset = 0;
    // A page beyond the end is an empty list, not an error. Past this point size - offset is at
    // least 1.
    if (offset >= size)
    {
        setResult(QJsonArray {});
        return;
    }

    // The limit is compared with what remains instead of adding it to the offset, as that sum
    // could overflow for a huge limit. With 10 records, offset 7 and limit 5, 3 remain and count
    // is 3; a limit of 0 or less takes the whole rest.
    const int count = ((limit <= 0) || (limit > (size - offset))) ? (size - offset) : limit;
    // straight into one buffer, made large enough at once
    QByteArray page = "[";
    m_records->reserveFor(page, count);
    for (int i = offset; i < (offset + count); ++i)
    {
        // The separator goes in front of each record but the first, which leaves no trailing comma
        // before the closing bracket.
        if (i > offset)
            page += ',';
        TorrentRecordCache::prefetchAhead(records, i);
        m_records->writeJson(*records.at(i), page, true);
    }
    page += ']';
    m_records->keepListBuffer(page);
    setResult(JsonText {page});
}

namespace
{
    // Free functions and lambdas here have no tr() of their own. Naming the class as context makes
    // their texts share the translations of the tr() calls in the member functions.
    QString translated(const char *text)
    {
        return QCoreApplication::translate("TorrentsController", text);
    }

    // as sent: "|" separated, empty pieces kept
    QStringList torrentList(const QString &text)
    {
        return text.split(u'|');
    }

    // "," separated, empty pieces dropped, each trimmed; what is empty
    // once trimmed is no tag either
    QStringList tagList(const QString &text)
    {
        QStringList tags;
        // For example, " a ,, b, " gives "a" and "b": the empty middle piece is skipped by the
        // split, the blank last one by the test after trimming.
        for (const QString &piece : text.split(u',', Qt::SkipEmptyParts))
        {
            const QString tag = piece.trimmed();
            if (!tag.isEmpty())
                tags.append(tag);
        }
        return tags;
    }

    // A relative folder is taken where the torrent would take it, never
    // under the daemon's working folder.
    Path resolvedPath(const Path &path, const Path &basePath)
    {
        // With the base /data, "films" becomes /data/films while /films stays as it is. An empty
        // path is not absolute either, so callers for which empty has a meaning must sort it out
        // beforehand.
        return path.isAbsolute() ? path : (basePath / path);
    }

    // 0 means no limit; so does a rate beyond the 32-bit range, which must
    // not wrap into some other limit.
    int rateLimitFrom(const qlonglong limit)
    {
        // The range is tested on the 64-bit value, before the cast: 4294967297 would otherwise
        // turn into a limit of 1. Negative values within the range are passed on unchanged.
        if ((limit == 0) || (limit < std::numeric_limits<int>::min()) || (limit > std::numeric_limits<int>::max()))
            return -1;
        return static_cast<int>(limit);
    }

    // Reads a whole decimal number and pulls it into the int range instead of refusing it:
    // "99999999999" gives 2147483647. Only text that is no number at all, such as "5x" or an empty
    // string, gives nullopt. parseInt below differs in that it refuses what is out of range.
    std::optional<int> clampedIntFromText(const QString &text)
    {
        static const QRegularExpression decimal {u"^[+-]?[0-9]+$"_qs};
        const QString trimmed = text.trimmed();
        // Once the pattern has matched, the conversion below can fail for one reason only, a
        // number too long for 64 bits. That is what allows the failure to be read as overflow and
        // not as bad text.
        if (!decimal.match(trimmed).hasMatch())
            return std::nullopt;

        bool ok = false;
        qlonglong value = trimmed.toLongLong(&ok);
        // The sign is all that is still needed here, since the clamp brings either 64-bit extreme
        // down to the matching int extreme.
        if (!ok)  // beyond 64 bits
            value = trimmed.startsWith(u'-') ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
        return static_cast<int>(std::clamp<qlonglong>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    CategoryOptions categoryOptionsFromParams(const APIController::StringMap &params, const std::optional<bool> downloadPathEnabled)
    {
        CategoryOptions options;
        options.savePath = Path(params.value(u"savePath"_qs));
        // An absent flag leaves the download path setting unset, which is distinct from a flag
        // sent as false: that one stores an explicit "disabled" together with the path. A missing
        // savePath becomes an empty path.
        if (downloadPathEnabled)
            options.downloadPath = CategoryOptions::DownloadPathSetting {*downloadPathEnabled, Path(params.value(u"downloadPath"_qs))};
        return options;
    }

    // removeCategories splits its list at line feeds: a name with one could
    // never be removed again.
    void checkCategoryNameAddressable(const QString &category)
    {
        if (category.contains(u'\n') || category.contains(u'\r'))
            throw APIError(APIErrorKind::BadRequest, translated("Category name cannot contain a line break"));
    }

    // Unlike the torrent lists of the other actions, "all" means nothing here.
    QList<BitTorrent::TorrentID> torrentIdsFromHashes(const QStringList &hashes)
    {
        // Nothing is looked up here: ids of unknown torrents stay in the list, and order and
        // duplicates are kept as sent.
        QList<BitTorrent::TorrentID> ids;
        ids.reserve(hashes.size());
        for (const QString &hash : hashes)
            ids.append(BitTorrent::TorrentID::fromString(hash));
        return ids;
    }

    // The queue actions call this before they pass any ids on, so that a move without queueing is
    // answered with a conflict and not silently dropped.
    void requireQueueing()
    {
        if (!BitTorrent::Session::instance()->isQueueingSystemEnabled())
            throw APIError(APIErrorKind::Conflict, translated("Torrent queueing must be enabled"));
    }

    // The folder checks of setSavePath and setDownloadPath.
    void checkTargetFolder(const Path &path)
    {
        // The folder is made first because the write test needs one that exists. It remains in
        // place when that test then refuses the request.
        if (!Utils::FileSystem::makeFolderPath(path))
            throw APIError(APIErrorKind::Conflict, translated("Cannot create target directory"));
        if (!Utils::FileSystem::canWrite(path))
            throw APIError(APIErrorKind::Forbidden, translated("Cannot write to directory"));
    }
}

void TorrentsController::resumeAction()
{
    requireParameters({u"hashes"_qs});
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [](BitTorrent::Torrent *torrent)
    {
        // AutoManaged is also the mode setForceStartAction uses to end a forced start, so a plain
        // resume asks for the same state.
        torrent->resume(BitTorrent::TorrentOperatingMode::AutoManaged);
    });
}

void TorrentsController::pauseAction()
{
    requireParameters({u"hashes"_qs});
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [](BitTorrent::Torrent *torrent) { torrent->pause(); });
}

void TorrentsController::recheckAction()
{
    requireParameters({u"hashes"_qs});
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [](BitTorrent::Torrent *torrent) { torrent->forceRecheck(); });
}

void TorrentsController::reannounceAction()
{
    requireParameters({u"hashes"_qs});
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [](BitTorrent::Torrent *torrent)
    {
        torrent->forceReannounce(-1);
    });
}

void TorrentsController::renameAction()
{
    requireParameters({u"hash"_qs, u"name"_qs});

    const auto id = BitTorrent::TorrentID::fromString(params()[u"hash"_qs]);
    QString name = params()[u"name"_qs].trimmed();
    // Tested after trimming, so a name of blanks or line breaks alone is refused too. It also
    // comes before the lookup: an empty name for an unknown torrent is a conflict, not "not
    // found".
    if (name.isEmpty())
        throw APIError(APIErrorKind::Conflict, tr("Incorrect torrent name"));

    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->findTorrent(id);
    if (!torrent)
        throw APIError(APIErrorKind::NotFound);

    // The pair \r\n is matched as one break, so "a\r\nb" becomes "a b" with a single space. Breaks
    // at either end are already gone through the trimming above.
    static const QRegularExpression lineBreak {u"\r?\n|\r"_qs};
    name.replace(lineBreak, u" "_qs);
    torrent->setName(name);
}

void TorrentsController::setCategoryAction()
{
    requireParameters({u"hashes"_qs, u"category"_qs});

    const QString category = params()[u"category"_qs];
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [&category](BitTorrent::Torrent *torrent)
    {
        // The name is judged by the torrent itself, one at a time. The throw ends the loop at the
        // first refusal, and torrents visited before it keep the new category.
        if (!torrent->setCategory(category))
            throw APIError(APIErrorKind::Conflict, translated("Incorrect category name"));
    });
}

void TorrentsController::createCategoryAction()
{
    requireParameters({u"category"_qs});

    const QString category = params()[u"category"_qs];
    if (category.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Category cannot be empty"));
    checkCategoryNameAddressable(category);
    // Comes after the two checks for an empty name and for line breaks, which answer with a bad
    // request, whereas a name the session rejects is a conflict.
    if (!BitTorrent::Session::isValidCategoryName(category))
        throw APIError(APIErrorKind::Conflict, tr("Incorrect category name"));
    // The flag is optional for categories, so the result of boolParameter is passed on as it is
    // instead of being dereferenced as in the torrent actions.
    const CategoryOptions options = categoryOptionsFromParams(params(), boolParameter(u"downloadPathEnabled"_qs));
    if (!BitTorrent::Session::instance()->addCategory(category, options))
        throw APIError(APIErrorKind::Conflict, tr("Unable to create category"));
}

void TorrentsController::editCategoryAction()
{
    // Editing requires savePath although creating does not: the session receives a complete set of
    // options, in which a forgotten path would look like a request for an empty one.
    requireParameters({u"category"_qs, u"savePath"_qs});

    const QString category = params()[u"category"_qs];
    if (category.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Category cannot be empty"));
    checkCategoryNameAddressable(category);
    const CategoryOptions options = categoryOptionsFromParams(params(), boolParameter(u"downloadPathEnabled"_qs));
    if (!BitTorrent::Session::instance()->editCategory(category, options))
        throw APIError(APIErrorKind::Conflict, tr("Unable to edit category"));
}

void TorrentsController::removeCategoriesAction()
{
    requireParameters({u"categories"_qs});

    auto *session = BitTorrent::Session::instance();
    // Each line is one name, so "a\nb" removes two categories. No outcome is examined, and a name
    // the session does not know raises no error here.
    for (const QString &category : params()[u"categories"_qs].split(u'\n'))
        session->removeCategory(category);
}

void TorrentsController::categoriesAction()
{
    const auto *session = BitTorrent::Session::instance();
    QJsonObject categories;
    for (const QString &category : session->categories())
    {
        QJsonObject record = session->categoryOptions(category).toJSON();
        // Renames the key in the serialized options to the spelling used by the API. take()
        // removes the old entry and returns its value in one step; if there were none, inserting
        // the undefined value would leave the key out altogether.
        record.insert(u"savePath"_qs, record.take(CategoryOptions::Option_SavePath));
        record.insert(u"name"_qs, category);
        // The name is both the key and a field of the record, so a client can pass the record
        // around without its key.
        categories.insert(category, record);
    }
    setResult(categories);
}

void TorrentsController::addTagsAction()
{
    requireParameters({u"hashes"_qs, u"tags"_qs});

    // Split once and reused, since the loop below walks the complete torrent list again for every
    // tag.
    const QStringList hashes = torrentList(params()[u"hashes"_qs]);
    for (const QString &tag : tagList(params()[u"tags"_qs]))
        forEachListedTorrent(hashes, [&tag](BitTorrent::Torrent *torrent) { torrent->addTag(tag); });
}

void TorrentsController::removeTagsAction()
{
    requireParameters({u"hashes"_qs});

    const QStringList hashes = torrentList(params()[u"hashes"_qs]);
    const QStringList tags = tagList(params()[u"tags"_qs]);
    // The tags are not a required parameter here. When they are absent, or consist of commas and
    // blanks only, the list is empty, and that asks for the removal of all tags from the listed
    // torrents.
    if (tags.isEmpty())
    {
        forEachListedTorrent(hashes, [](BitTorrent::Torrent *torrent) { torrent->removeAllTags(); });
        return;
    }
    for (const QString &tag : tags)
        forEachListedTorrent(hashes, [&tag](BitTorrent::Torrent *torrent) { torrent->removeTag(tag); });
}

void TorrentsController::createTagsAction()
{
    requireParameters({u"tags"_qs});

    auto *session = BitTorrent::Session::instance();
    // Works on the session's own list of tags, so no torrent hashes are involved; deleteTagsAction
    // is its counterpart.
    for (const QString &tag : tagList(params()[u"tags"_qs]))
        session->addTag(tag);
}

void TorrentsController::deleteTagsAction()
{
    requireParameters({u"tags"_qs});

    auto *session = BitTorrent::Session::instance();
    for (const QString &tag : tagList(params()[u"tags"_qs]))
        session->removeTag(tag);
}

void TorrentsController::tagsAction()
{
    QJsonArray tags;
    for (const QString &tag : BitTorrent::Session::instance()->tags())
        tags.append(tag);
    setResult(tags);
}

void TorrentsController::addAction()
{
    const AddTorrentParamsParser::Request request = AddTorrentParamsParser::parse(params());

    // One bad upload adds nothing, so every file is read before any source
    // is handed over.
    QList<BitTorrent::TorrentInfo> uploads;
    // Each item maps the name of an upload to its bytes. The name is needed only to tell the
    // client which file was unreadable.
    for (auto it = data().cbegin(); it != data().cend(); ++it)
    {
        const auto loaded = BitTorrent::TorrentInfo::load(it.value());
        if (!loaded)
            throw APIError(APIErrorKind::UnsupportedMediaType, tr("Error: '%1' is not a valid torrent file.").arg(it.key()));
        uploads.append(loaded.value());
    }

    // Refused sources are logged and otherwise ignored: they neither stop the accepted ones nor
    // count as a success in the final answer.
    for (const QString &source : request.refusedSources)
    {
        logMessage(tr("Failed to load torrent. Source: \"%1\". Reason: \"%2\"")
            .arg(source, tr("Only HTTP, HTTPS and magnet links are accepted")), Log::WARNING);
    }

    auto *session = BitTorrent::Session::instance();
    bool partialSuccess = false;
    for (const QString &source : request.sources)
    {
        // the session's download of this URL sends them; a magnet link
        // has no host to keep them for
        if (Net::DownloadManager::hasSupportedScheme(source) && !request.cookies.isEmpty())
        {
            // The cookies have to be stored before addTorrent, which starts the download that
            // sends them. The manager may not exist, in which case the source is still added
            // without them.
            if (Net::DownloadManager *downloadManager = Net::DownloadManager::instance())
                downloadManager->setCookiesFromUrl(request.cookies, QUrl(source, QUrl::TolerantMode));
        }
        // The |= always evaluates its right side. A short-circuiting || would stop handing over
        // sources after the first success.
        partialSuccess |= session->addTorrent(source, request.params);
    }

    for (const BitTorrent::TorrentInfo &info : std::as_const(uploads))
        partialSuccess |= session->addTorrent(info, request.params);

    // One accepted source or file is enough for "Ok.": with three sent and one added the answer is
    // still "Ok.", and "Fails." means that none was taken.
    setResult(partialSuccess ? u"Ok."_qs : u"Fails."_qs);
}

void TorrentsController::deleteAction()
{
    requireParameters({u"hashes"_qs, u"deleteFiles"_qs});

    // The optional is dereferenced without a test, which relies on the requireParameters call
    // above having turned away a request without the flag.
    const BitTorrent::DeleteOption deleteOption = *boolParameter(u"deleteFiles"_qs)
        ? BitTorrent::DeleteContent : BitTorrent::KeepContent;
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [deleteOption](const BitTorrent::Torrent *torrent)
    {
        BitTorrent::Session::instance()->removeTorrent(torrent->id(), deleteOption);
    });
}

void TorrentsController::setUploadLimitAction()
{
    requireParameters({u"hashes"_qs, u"limit"_qs});

    // Converted once for all torrents, ahead of the loop, so a value that cannot be read changes
    // none of them. A request for 0 reaches the torrents as -1.
    const int limit = rateLimitFrom(*integerParameter(u"limit"_qs));
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [limit](BitTorrent::Torrent *torrent)
    {
        torrent->setUploadLimit(limit);
    });
}

void TorrentsController::setDownloadLimitAction()
{
    requireParameters({u"hashes"_qs, u"limit"_qs});

    // Follows the same conversion as the upload limit, including the change of 0 to -1.
    const int limit = rateLimitFrom(*integerParameter(u"limit"_qs));
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [limit](BitTorrent::Torrent *torrent)
    {
        torrent->setDownloadLimit(limit);
    });
}

void TorrentsController::setShareLimitsAction()
{
    requireParameters({u"hashes"_qs, u"ratioLimit"_qs, u"seedingTimeLimit"_qs});

    // A limit read as 0 would remove finished torrents: a typing error
    // must not come this far.
    bool ok = false;
    const qreal ratioLimit = params()[u"ratioLimit"_qs].toDouble(&ok);
    if (!ok || !std::isfinite(ratioLimit))
        throw APIError(APIErrorKind::BadRequest, tr("'ratioLimit': invalid argument"));
    // A number that is too large is capped, not refused: 99999999999 becomes 2147483647. Both
    // limits are read before the loop, so an error in the second leaves the first unapplied as
    // well.
    const std::optional<int> seedingTimeLimit = clampedIntFromText(params()[u"seedingTimeLimit"_qs]);
    if (!seedingTimeLimit)
        throw APIError(APIErrorKind::BadRequest, tr("'seedingTimeLimit': invalid argument"));

    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [ratioLimit, seedingTimeLimit](BitTorrent::Torrent *torrent)
    {
        torrent->setRatioLimit(ratioLimit);
        torrent->setSeedingTimeLimit(*seedingTimeLimit);
    });
}

void TorrentsController::increasePrioAction()
{
    requireParameters({u"hashes"_qs});
    requireQueueing();
    // The list is handed over in one call and not torrent by torrent, because each single move
    // would shift the positions that the next one starts from.
    BitTorrent::Session::instance()->raiseQueuePositions(torrentIdsFromHashes(torrentList(params()[u"hashes"_qs])));
}

void TorrentsController::decreasePrioAction()
{
    requireParameters({u"hashes"_qs});
    requireQueueing();
    BitTorrent::Session::instance()->lowerQueuePositions(torrentIdsFromHashes(torrentList(params()[u"hashes"_qs])));
}

void TorrentsController::topPrioAction()
{
    requireParameters({u"hashes"_qs});
    requireQueueing();
    // Moving a and then b to the top one by one would leave b ahead of a. With the whole list in
    // hand the session can settle their order among themselves.
    BitTorrent::Session::instance()->moveToQueueTop(torrentIdsFromHashes(torrentList(params()[u"hashes"_qs])));
}

void TorrentsController::bottomPrioAction()
{
    requireParameters({u"hashes"_qs});
    requireQueueing();
    BitTorrent::Session::instance()->moveToQueueBottom(torrentIdsFromHashes(torrentList(params()[u"hashes"_qs])));
}

void TorrentsController::setLocationAction()
{
    requireParameters({u"hashes"_qs, u"location"_qs});

    // Trimmed before the test, so a location of blanks counts as empty. The two path actions below
    // take their path as it was sent.
    const Path location {params()[u"location"_qs].trimmed()};
    if (location.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Save path cannot be empty"));

    // by design: the folder is made wherever the daemon may write
    const Path newLocation = resolvedPath(location, BitTorrent::Session::instance()->defaultSavePath());
    if (!Utils::FileSystem::makeFolderPath(newLocation))
        throw APIError(APIErrorKind::Conflict, tr("Cannot make save path"));

    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [&newLocation](BitTorrent::Torrent *torrent)
    {
        // Logged ahead of the change, while savePath() still returns the old folder.
        logMessage(tr("WebUI Set location: moving \"%1\", from \"%2\" to \"%3\"")
            .arg(Utils::Text::forLog(torrent->name()), Utils::Text::forLog(torrent->savePath().toString())
                , Utils::Text::forLog(newLocation.toString())), Log::NORMAL);
        // Automatic management is switched off first because a folder chosen by hand and one
        // derived by the session exclude each other. setSavePathAction takes the other way and
        // passes over managed torrents.
        torrent->setAutoTMMEnabled(false);
        torrent->setSavePath(newLocation);
    });
}

void TorrentsController::setSavePathAction()
{
    requireParameters({u"id"_qs, u"path"_qs});

    const Path path {params()[u"path"_qs]};
    if (path.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Save path cannot be empty"));

    const Path newPath = resolvedPath(path, BitTorrent::Session::instance()->defaultSavePath());
    // Runs once, before any torrent is touched, so an unusable folder leaves all of them where
    // they are.
    checkTargetFolder(newPath);

    forEachListedTorrent(torrentList(params()[u"id"_qs]), [&newPath](BitTorrent::Torrent *torrent)
    {
        // Torrents under automatic management are skipped without an error, and the answer does
        // not tell which ones were left out.
        if (!torrent->isAutoTMMEnabled())
            torrent->setSavePath(newPath);
    });
}

void TorrentsController::setDownloadPathAction()
{
    requireParameters({u"id"_qs, u"path"_qs});

    // an empty path removes the separate download folder
    const Path path {params()[u"path"_qs]};
    // The empty path has to go round resolvedPath, which would take it as relative and join it to
    // the temporary folder, turning a removal into a new setting. Relative paths are based on that
    // folder here, not on the default save path.
    const Path newPath = path.isEmpty() ? path : resolvedPath(path, BitTorrent::Session::instance()->tempPath());
    if (!newPath.isEmpty())
        checkTargetFolder(newPath);

    forEachListedTorrent(torrentList(params()[u"id"_qs]), [&newPath](BitTorrent::Torrent *torrent)
    {
        if (!torrent->isAutoTMMEnabled())
            torrent->setDownloadPath(newPath);
    });
}

void TorrentsController::setAutoManagementAction()
{
    requireParameters({u"hashes"_qs, u"enable"_qs});

    // As in deleteAction, the dereference depends on the parameter having been required on the
    // line before.
    const bool enable = *boolParameter(u"enable"_qs);
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [enable](BitTorrent::Torrent *torrent)
    {
        torrent->setAutoTMMEnabled(enable);
    });
}

void TorrentsController::setSuperSeedingAction()
{
    requireParameters({u"hashes"_qs, u"value"_qs});

    const bool value = *boolParameter(u"value"_qs);
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [value](BitTorrent::Torrent *torrent)
    {
        torrent->setSuperSeeding(value);
    });
}

void TorrentsController::setForceStartAction()
{
    requireParameters({u"hashes"_qs, u"value"_qs});

    const bool value = *boolParameter(u"value"_qs);
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [value](BitTorrent::Torrent *torrent)
    {
        // A value of false does not pause the torrent: it is resumed in either case, only the mode
        // differs.
        torrent->resume(value ? BitTorrent::TorrentOperatingMode::Forced : BitTorrent::TorrentOperatingMode::AutoManaged);
    });
}

void TorrentsController::toggleSequentialDownloadAction()
{
    requireParameters({u"hashes"_qs});
    // Each torrent flips its own state, so a mixed selection stays mixed. A hash listed twice is
    // visited twice and ends up where it began.
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [](BitTorrent::Torrent *torrent)
    {
        torrent->toggleSequentialDownload();
    });
}

void TorrentsController::toggleFirstLastPiecePrioAction()
{
    requireParameters({u"hashes"_qs});
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [](BitTorrent::Torrent *torrent)
    {
        torrent->toggleFirstLastPiecePriority();
    });
}

void TorrentsController::exportAction()
{
    requireParameters({u"hash"_qs});

    const BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->findTorrent(
        BitTorrent::TorrentID::fromString(params()[u"hash"_qs]));
    if (!torrent)
        throw APIError(APIErrorKind::NotFound);

    const nonstd::expected<QByteArray, QString> result = torrent->exportToBuffer();
    // The error text comes from the torrent and is passed to the client inside the message. On
    // success the raw bytes are the result, not JSON.
    if (!result)
        throw APIError(APIErrorKind::Conflict, tr("Unable to export torrent file. Error: %1").arg(result.error()));
    setResult(result.value());
}

// Calls func once for each torrent named in idList, or for all torrents of the session. Duplicates
// are not filtered out, and whatever func throws ends the walk at that torrent, so checks that
// concern the whole request belong before this call.
void TorrentsController::forEachListedTorrent(const QStringList &idList
    , const std::function<void (BitTorrent::Torrent *torrent)> &func)
{
    const auto *session = BitTorrent::Session::instance();
    // The keyword counts only as the sole entry. "all|" splits into two pieces, and both are then
    // looked up as ids.
    if ((idList.size() == 1) && (idList.first() == u"all"))
    {
        for (BitTorrent::Torrent *torrent : session->torrents())
            func(torrent);
        return;
    }

    for (const QString &idText : idList)
    {
        // Unknown ids are skipped, so a request that names nothing but unknown torrents succeeds
        // without doing anything.
        if (BitTorrent::Torrent *torrent = session->findTorrent(BitTorrent::TorrentID::fromString(idText)))
            func(torrent);
    }
}

namespace
{
    // The names from here on are what clients send and read, so changing a string changes the API.
    // They are built once, when the program starts, instead of for every row of an answer.
    const QString PARAM_HASH = u"hash"_qs;
    const QString PARAM_HASHES = u"hashes"_qs;

    const QString KEY_PROP_INFOHASHV1 = u"infohash_v1"_qs;
    const QString KEY_PROP_INFOHASHV2 = u"infohash_v2"_qs;
    const QString KEY_PROP_NAME = u"name"_qs;
    const QString KEY_PROP_HASH = u"hash"_qs;
    const QString KEY_PROP_TIME_ELAPSED = u"time_elapsed"_qs;
    const QString KEY_PROP_SEEDING_TIME = u"seeding_time"_qs;
    const QString KEY_PROP_ETA = u"eta"_qs;
    const QString KEY_PROP_CONNECT_COUNT = u"nb_connections"_qs;
    const QString KEY_PROP_CONNECT_COUNT_LIMIT = u"nb_connections_limit"_qs;
    const QString KEY_PROP_DOWNLOADED = u"total_downloaded"_qs;
    const QString KEY_PROP_DOWNLOADED_SESSION = u"total_downloaded_session"_qs;
    const QString KEY_PROP_UPLOADED = u"total_uploaded"_qs;
    const QString KEY_PROP_UPLOADED_SESSION = u"total_uploaded_session"_qs;
    const QString KEY_PROP_DL_SPEED = u"dl_speed"_qs;
    const QString KEY_PROP_DL_SPEED_AVG = u"dl_speed_avg"_qs;
    const QString KEY_PROP_UP_SPEED = u"up_speed"_qs;
    const QString KEY_PROP_UP_SPEED_AVG = u"up_speed_avg"_qs;
    const QString KEY_PROP_DL_LIMIT = u"dl_limit"_qs;
    const QString KEY_PROP_UP_LIMIT = u"up_limit"_qs;
    const QString KEY_PROP_WASTED = u"total_wasted"_qs;
    const QString KEY_PROP_SEEDS = u"seeds"_qs;
    const QString KEY_PROP_SEEDS_TOTAL = u"seeds_total"_qs;
    const QString KEY_PROP_PEERS = u"peers"_qs;
    const QString KEY_PROP_PEERS_TOTAL = u"peers_total"_qs;
    const QString KEY_PROP_RATIO = u"share_ratio"_qs;
    const QString KEY_PROP_REANNOUNCE = u"reannounce"_qs;
    const QString KEY_PROP_TOTAL_SIZE = u"total_size"_qs;
    const QString KEY_PROP_PIECES_NUM = u"pieces_num"_qs;
    const QString KEY_PROP_PIECE_SIZE = u"piece_size"_qs;
    const QString KEY_PROP_PIECES_HAVE = u"pieces_have"_qs;
    const QString KEY_PROP_CREATED_BY = u"created_by"_qs;
    const QString KEY_PROP_IS_PRIVATE = u"is_private"_qs;
    const QString KEY_PROP_ADDITION_DATE = u"addition_date"_qs;
    const QString KEY_PROP_LAST_SEEN = u"last_seen"_qs;
    const QString KEY_PROP_COMPLETION_DATE = u"completion_date"_qs;
    const QString KEY_PROP_CREATION_DATE = u"creation_date"_qs;
    const QString KEY_PROP_SAVE_PATH = u"save_path"_qs;
    const QString KEY_PROP_DOWNLOAD_PATH = u"download_path"_qs;
    const QString KEY_PROP_COMMENT = u"comment"_qs;

    const QString KEY_TRACKER_URL = u"url"_qs;
    const QString KEY_TRACKER_TIER = u"tier"_qs;
    const QString KEY_TRACKER_STATUS = u"status"_qs;
    const QString KEY_TRACKER_MSG = u"msg"_qs;
    const QString KEY_TRACKER_PEERS_COUNT = u"num_peers"_qs;
    const QString KEY_TRACKER_SEEDS_COUNT = u"num_seeds"_qs;
    const QString KEY_TRACKER_LEECHES_COUNT = u"num_leeches"_qs;
    const QString KEY_TRACKER_DOWNLOADED_COUNT = u"num_downloaded"_qs;

    const QString KEY_WEBSEED_URL = u"url"_qs;

    const QString KEY_FILE_INDEX = u"index"_qs;
    const QString KEY_FILE_NAME = u"name"_qs;
    const QString KEY_FILE_SIZE = u"size"_qs;
    const QString KEY_FILE_PROGRESS = u"progress"_qs;
    const QString KEY_FILE_PRIORITY = u"priority"_qs;
    const QString KEY_FILE_AVAILABILITY = u"availability"_qs;
    const QString KEY_FILE_PIECE_RANGE = u"piece_range"_qs;
    const QString KEY_FILE_IS_SEED = u"is_seed"_qs;

    const QString KEY_PEERS_ADDED = u"added"_qs;
    const QString KEY_PEERS_FAILED = u"failed"_qs;

    // pseudo-rows of the tracker list
    enum
    {
        // These go into the same "status" field as the cast status of the real trackers, so the
        // two values have to keep to the numbering used there.
        TRACKER_DISABLED = 0,
        TRACKER_WORKING = 2
    };

    // The toolkit's base-10 conversion, within the signed 32-bit range.
    std::optional<int> parseInt(const QString &text)
    {
        // Out of range is treated like bad text: 2147483648 gives nullopt instead of being wrapped
        // or capped. File indexes need this, since a capped index would name another file.
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok, 10);
        if (!ok || (value < std::numeric_limits<int>::min()) || (value > std::numeric_limits<int>::max()))
            return std::nullopt;
        return static_cast<int>(value);
    }

    // unset dates are -1, not the epoch
    qlonglong secsOrUnset(const QDateTime &time)
    {
        return time.isValid() ? time.toSecsSinceEpoch() : -1;
    }

    // A zero divisor gives 0: nothing can be averaged over no time.
    qlonglong average(const qlonglong total, const qlonglong seconds)
    {
        // The division drops the remainder, so 1000 over 3 gives 333. Testing for more than zero
        // also covers a negative span, which the subtraction in propertiesAction could produce.
        return (seconds > 0) ? (total / seconds) : 0;
    }

    // Builds a row shaped like that of a real tracker for a source of peers that has no URL. The
    // private flag outweighs the setting: enabled and private gives status 0 with the message,
    // enabled and public gives 2, and disabled and public gives 0 with no message.
    QJsonObject pseudoTrackerRow(const QString &url, const bool isEnabled, const bool isPrivate
        , const int seeds, const int leeches)
    {
        const QString privateMsg = QCoreApplication::translate("TrackerListWidget", "This torrent is private");
        return {
            {KEY_TRACKER_URL, url},
            {KEY_TRACKER_TIER, -1},
            {KEY_TRACKER_STATUS, (isEnabled && !isPrivate) ? TRACKER_WORKING : TRACKER_DISABLED},
            {KEY_TRACKER_MSG, isPrivate ? privateMsg : QString()},
            {KEY_TRACKER_PEERS_COUNT, 0},
            {KEY_TRACKER_SEEDS_COUNT, seeds},
            {KEY_TRACKER_LEECHES_COUNT, leeches},
            {KEY_TRACKER_DOWNLOADED_COUNT, 0}
        };
    }

    // Trimmed parts that read as addresses, in order, duplicates kept.
    QList<PeerAddress> parsePeers(const QString &text)
    {
        QList<PeerAddress> peers;
        for (const QString &part : text.split(u'|'))
        {
            const PeerAddress address = PeerAddress::parse(QStringView(part).trimmed());
            // A null address is how a failed parse shows. Such parts are dropped without an error,
            // and the caller sees only what is left.
            if (!address.ip.isNull())
                peers.append(address);
        }
        return peers;
    }
}

// Never returns null: an unknown id ends the request with "not found". Callers therefore use the
// result at once, and call this after requireParameters has made sure of the hash.
BitTorrent::Torrent *TorrentsController::requireTorrent(const QString &idText)
{
    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->findTorrent(BitTorrent::TorrentID::fromString(idText));
    if (!torrent)
        throw APIError(APIErrorKind::NotFound);
    return torrent;
}

void TorrentsController::propertiesAction()
{
    requireParameters({PARAM_HASH});
    const BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    const BitTorrent::InfoHash infoHash = torrent->infoHash();
    const bool hasMetadata = torrent->hasMetadata();
    // The two times are read once, because they are reported as they are and also serve as the
    // divisors of the average speeds.
    const qlonglong activeTime = torrent->activeTime();
    const qlonglong finishedTime = torrent->finishedTime();
    const int downloadLimit = torrent->downloadLimit();
    const int uploadLimit = torrent->uploadLimit();

    QJsonObject result;
    result[KEY_PROP_INFOHASHV1] = infoHash.v1().toString();
    result[KEY_PROP_INFOHASHV2] = infoHash.v2().toString();
    result[KEY_PROP_NAME] = torrent->name();
    result[KEY_PROP_HASH] = torrent->id().toString();
    result[KEY_PROP_TIME_ELAPSED] = activeTime;
    result[KEY_PROP_SEEDING_TIME] = finishedTime;
    result[KEY_PROP_ETA] = torrent->eta();
    result[KEY_PROP_CONNECT_COUNT] = torrent->connectionsCount();
    result[KEY_PROP_CONNECT_COUNT_LIMIT] = torrent->connectionsLimit();
    result[KEY_PROP_DOWNLOADED] = torrent->totalDownload();
    result[KEY_PROP_DOWNLOADED_SESSION] = torrent->totalPayloadDownload();
    result[KEY_PROP_UPLOADED] = torrent->totalUpload();
    result[KEY_PROP_UPLOADED_SESSION] = torrent->totalPayloadUpload();
    result[KEY_PROP_DL_SPEED] = torrent->downloadPayloadRate();
    // Downloading is averaged over the time before completion only, uploading over all active
    // time. With 6000 bytes each way, 1000 seconds active and 400 of them finished, this gives 10
    // here and 6 for the upload.
    result[KEY_PROP_DL_SPEED_AVG] = average(torrent->totalDownload(), activeTime - finishedTime);
    result[KEY_PROP_UP_SPEED] = torrent->uploadPayloadRate();
    result[KEY_PROP_UP_SPEED_AVG] = average(torrent->totalUpload(), activeTime);
    // Zero and any negative limit are reported alike as -1, so clients have one value for "no
    // limit". The limit actions further down return the number unchanged.
    result[KEY_PROP_DL_LIMIT] = (downloadLimit <= 0) ? -1 : downloadLimit;
    result[KEY_PROP_UP_LIMIT] = (uploadLimit <= 0) ? -1 : uploadLimit;
    result[KEY_PROP_WASTED] = torrent->wastedSize();
    result[KEY_PROP_SEEDS] = torrent->seedsCount();
    result[KEY_PROP_SEEDS_TOTAL] = torrent->totalSeedsCount();
    result[KEY_PROP_PEERS] = torrent->leechsCount();
    result[KEY_PROP_PEERS_TOTAL] = torrent->totalLeechersCount();
    result[KEY_PROP_RATIO] = torrent->shareRatio();
    result[KEY_PROP_REANNOUNCE] = torrent->nextAnnounce();
    result[KEY_PROP_TOTAL_SIZE] = torrent->totalSize();
    result[KEY_PROP_PIECES_NUM] = torrent->piecesCount();
    result[KEY_PROP_PIECE_SIZE] = torrent->pieceLength();
    result[KEY_PROP_PIECES_HAVE] = torrent->piecesHave();
    result[KEY_PROP_CREATED_BY] = torrent->creator();
    result[KEY_PROP_IS_PRIVATE] = torrent->isPrivate();
    result[KEY_PROP_ADDITION_DATE] = torrent->addedTime().toSecsSinceEpoch();
    // Without metadata this and the next two dates are reported as unset, whatever the torrent
    // would return for them.
    result[KEY_PROP_LAST_SEEN] = hasMetadata ? secsOrUnset(torrent->lastSeenComplete()) : -1;
    result[KEY_PROP_COMPLETION_DATE] = hasMetadata ? secsOrUnset(torrent->completedTime()) : -1;
    result[KEY_PROP_CREATION_DATE] = hasMetadata ? secsOrUnset(torrent->creationDate()) : -1;
    result[KEY_PROP_SAVE_PATH] = torrent->savePath().toString();
    result[KEY_PROP_DOWNLOAD_PATH] = torrent->downloadPath().toString();
    result[KEY_PROP_COMMENT] = torrent->comment();
    setResult(result);
}

void TorrentsController::trackersAction()
{
    requireParameters({PARAM_HASH});
    const BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    // Counts connected peers by the way they were found, one instance for each pseudo-row.
    struct SourceCount
    {
        int seeds = 0;
        int leeches = 0;

        // The conditional yields the chosen member itself, not a copy, so the increment reaches
        // the counter.
        void add(const bool isSeed) { ++(isSeed ? seeds : leeches); }
    };
    SourceCount dht;
    SourceCount pex;
    SourceCount lsd;
    for (const BitTorrent::PeerInfo &peer : torrent->peers())
    {
        // Peers still connecting are left out of the counts altogether.
        if (peer.isConnecting())
            continue;

        const bool isSeed = peer.isSeed();
        // The three tests are independent, not a chain: a peer known through both DHT and PeX is
        // counted in both rows, so the rows may add up to more than the number of peers.
        if (peer.fromDHT())
            dht.add(isSeed);
        if (peer.fromPeX())
            pex.add(isSeed);
        if (peer.fromLSD())
            lsd.add(isSeed);
    }

    const auto *session = BitTorrent::Session::instance();
    const bool isPrivate = torrent->isPrivate();
    // The pseudo-rows come first and are present for every torrent, even one that has no tracker.
    QJsonArray result {
        pseudoTrackerRow(u"** [DHT] **"_qs, session->isDHTEnabled(), isPrivate, dht.seeds, dht.leeches),
        pseudoTrackerRow(u"** [PeX] **"_qs, session->isPeXEnabled(), isPrivate, pex.seeds, pex.leeches),
        pseudoTrackerRow(u"** [LSD] **"_qs, session->isLSDEnabled(), isPrivate, lsd.seeds, lsd.leeches)
    };

    for (const BitTorrent::TrackerEntry &tracker : torrent->trackers())
    {
        result.append(QJsonObject {
            {KEY_TRACKER_URL, tracker.url},
            {KEY_TRACKER_TIER, tracker.tier},
            {KEY_TRACKER_STATUS, static_cast<int>(tracker.status)},
            {KEY_TRACKER_MSG, tracker.message},
            {KEY_TRACKER_PEERS_COUNT, tracker.numPeers},
            {KEY_TRACKER_SEEDS_COUNT, tracker.numSeeds},
            {KEY_TRACKER_LEECHES_COUNT, tracker.numLeeches},
            {KEY_TRACKER_DOWNLOADED_COUNT, tracker.numDownloaded}
        });
    }
    setResult(result);
}

void TorrentsController::webseedsAction()
{
    requireParameters({PARAM_HASH});
    const BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    QJsonArray result;
    for (const QUrl &url : torrent->urlSeeds())
        result.append(QJsonObject {{KEY_WEBSEED_URL, url.toString()}});
    setResult(result);
}

void TorrentsController::pieceStatesAction()
{
    requireParameters({PARAM_HASH});
    const BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    const QBitArray pieces = torrent->pieces();
    QList<int> states;
    states.reserve(pieces.size());
    // First pass: 2 for a piece that is present, 0 for one that is not. The second pass then
    // overwrites with 1, so the order of the two loops decides which state wins.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        states.append(pieces.testBit(i) ? 2 : 0);

    // a piece being fetched again shows as downloading
    const QBitArray downloading = torrent->downloadingPieces();
    // The two bit arrays may differ in length, and testBit must not go past the end of either.
    // With pieces 1,0,0 and downloading 0,1 the result is 2,1,0: the last piece keeps its first
    // state.
    const qsizetype count = std::min(downloading.size(), states.size());
    for (qsizetype i = 0; i < count; ++i)
    {
        if (downloading.testBit(i))
            states[i] = 1;
    }

    QJsonArray result;
    for (const int state : std::as_const(states))
        result.append(state);
    setResult(result);
}

void TorrentsController::pieceHashesAction()
{
    requireParameters({PARAM_HASH});
    const BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    QJsonArray result;
    // Before the metadata is there the answer is an empty array, not an error.
    if (torrent->hasMetadata())
    {
        for (const QByteArray &hash : torrent->info().pieceHashes())
            result.append(QString::fromLatin1(hash.toHex()));
    }
    setResult(result);
}

// Shared by the two limit queries, which differ only in the getter they pass as a member pointer.
void TorrentsController::setLimitsResult(int (BitTorrent::Torrent::*limit)() const)
{
    requireParameters({PARAM_HASHES});

    // "all" is no keyword here: every part is a key as sent
    const auto *session = BitTorrent::Session::instance();
    QJsonObject result;
    for (const QString &part : params().value(PARAM_HASHES).split(u'|'))
    {
        const BitTorrent::Torrent *torrent = session->findTorrent(BitTorrent::TorrentID::fromString(part));
        // An unknown torrent gets -1 instead of being left out, so each part sent is found again
        // in the answer. A part sent twice gives one key, since the second assignment replaces the
        // first.
        result[part] = torrent ? (torrent->*limit)() : -1;
    }
    setResult(result);
}

void TorrentsController::uploadLimitAction()
{
    setLimitsResult(&BitTorrent::Torrent::uploadLimit);
}

void TorrentsController::downloadLimitAction()
{
    setLimitsResult(&BitTorrent::Torrent::downloadLimit);
}

void TorrentsController::filesAction()
{
    requireParameters({PARAM_HASH});
    const BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    const int filesCount = torrent->filesCount();
    QList<int> indexes;
    // An absent list means all files. One that is present but empty splits into a single empty
    // piece, which is refused as an invalid index.
    if (const std::optional<QString> indexesText = optionalParam(params(), u"indexes"_qs))
    {
        for (const QString &part : indexesText->split(u'|'))
        {
            const std::optional<int> index = parseInt(part);
            if (!index || (*index < 0))
                throw APIError(APIErrorKind::Conflict, tr("\"%1\" is not a valid file index.").arg(part));
            if (*index >= filesCount)
                throw APIError(APIErrorKind::Conflict, tr("Index %1 is out of bounds.").arg(part));
            // Order and duplicates are kept, so "2|0|2" gives three rows. All indexes are checked
            // before the first row is built.
            indexes.append(*index);
        }
    }
    else
    {
        for (int i = 0; i < filesCount; ++i)
            indexes.append(i);
    }

    QJsonArray result;
    if (torrent->hasMetadata())
    {
        const QList<DownloadPriority> priorities = torrent->filePriorities();
        const QList<qreal> progress = torrent->filesProgress();
        const QList<qreal> availability = torrent->fileAvailability();
        const BitTorrent::TorrentInfo info = torrent->info();
        // The lists are read with value(), which yields a default where a list is shorter than the
        // index instead of reading past its end; for availability that default is -1.
        for (const int index : std::as_const(indexes))
        {
            const BitTorrent::TorrentInfo::PieceRange pieces = info.filePieces(index);
            QJsonObject file {
                {KEY_FILE_INDEX, index},
                {KEY_FILE_NAME, torrent->filePath(index).data()},
                {KEY_FILE_SIZE, torrent->fileSize(index)},
                {KEY_FILE_PROGRESS, progress.value(index)},
                {KEY_FILE_PRIORITY, static_cast<int>(priorities.value(index))},
                {KEY_FILE_AVAILABILITY, availability.value(index, -1)},
                {KEY_FILE_PIECE_RANGE, QJsonArray {pieces.first, pieces.last()}}
            };
            // The flag describes the whole torrent, so it is attached to the row of file 0 only. A
            // request for other indexes gets no row with it.
            if (index == 0)
                file[KEY_FILE_IS_SEED] = torrent->isFinished();
            result.append(file);
        }
    }
    setResult(result);
}

void TorrentsController::filePrioAction()
{
    requireParameters({PARAM_HASH, u"id"_qs, u"priority"_qs});
    const BitTorrent::TorrentID id = BitTorrent::TorrentID::fromString(params().value(PARAM_HASH));

    const std::optional<int> priorityValue = parseInt(params().value(u"priority"_qs));
    if (!priorityValue)
        throw APIError(APIErrorKind::BadRequest, tr("Priority must be an integer"));
    // The cast accepts any integer, so the value must not be used until isValidDownloadPriority
    // has confirmed that it is one of the known priorities.
    const auto priority = static_cast<DownloadPriority>(*priorityValue);
    if (!BitTorrent::isValidDownloadPriority(priority))
        throw APIError(APIErrorKind::BadRequest, tr("Priority is not valid"));

    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->findTorrent(id);
    if (!torrent)
        throw APIError(APIErrorKind::NotFound);
    if (!torrent->hasMetadata())
        throw APIError(APIErrorKind::Conflict, tr("Torrent's metadata has not yet downloaded"));

    // every part is checked before anything is applied
    const int filesCount = torrent->filesCount();
    // The changes are made in this local list, which starts with the current priorities. Files not
    // named thus keep theirs, and a throw in the loop leaves the torrent as it was.
    QList<DownloadPriority> priorities = torrent->filePriorities();
    bool isChanged = false;
    for (const QString &part : params().value(u"id"_qs).split(u'|'))
    {
        const std::optional<int> index = parseInt(part);
        if (!index)
            throw APIError(APIErrorKind::BadRequest, tr("File IDs must be integers"));
        // The index is held against the size of the list as well, because it is used with the
        // unchecked [] just below and the two counts come from separate calls.
        if ((*index < 0) || (*index >= filesCount) || (*index >= priorities.size()))
            throw APIError(APIErrorKind::Conflict, tr("File ID is not valid"));
        if (priorities[*index] != priority)
        {
            priorities[*index] = priority;
            isChanged = true;
        }
    }

    // When each named file already has the priority the request ends in success without bothering
    // the torrent.
    if (!isChanged)
        return;

    const nonstd::expected<void, QString> applied = torrent->prioritizeFiles(priorities);
    if (!applied)
        throw APIError(APIErrorKind::Conflict, applied.error());
}

void TorrentsController::renameFileAction()
{
    renameInTorrent(&BitTorrent::AbstractFileStorage::renameFile);
}

void TorrentsController::renameFolderAction()
{
    renameInTorrent(&BitTorrent::AbstractFileStorage::renameFolder);
}

// Carries out both kinds of renaming. The member pointer selects the operation, so parameters and
// error handling stay the same for files and folders.
void TorrentsController::renameInTorrent(void (BitTorrent::AbstractFileStorage::*rename)(const Path &, const Path &))
{
    requireParameters({PARAM_HASH, u"oldPath"_qs, u"newPath"_qs});
    BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    const Path oldPath {params().value(u"oldPath"_qs)};
    const Path newPath {params().value(u"newPath"_qs)};
    // The storage reports a refused renaming by exception. It is turned into an APIError here so
    // that the client receives a conflict with the original message.
    try
    {
        (torrent->*rename)(oldPath, newPath);
    }
    catch (const RuntimeError &error)
    {
        throw APIError(APIErrorKind::Conflict, error.message());
    }
}

void TorrentsController::addTrackersAction()
{
    requireParameters({PARAM_HASH, u"urls"_qs});
    BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    // the URLs are not checked: any tracker the user names is theirs to use
    torrent->addTrackers(BitTorrent::parseTrackerEntries(params().value(u"urls"_qs)));
}

void TorrentsController::editTrackerAction()
{
    requireParameters({PARAM_HASH, u"origUrl"_qs, u"newUrl"_qs});
    BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    const QUrl origUrl {params().value(u"origUrl"_qs)};
    const QUrl newUrl {params().value(u"newUrl"_qs)};
    // Tested before anything else, so replacing a URL by itself succeeds even if the torrent has
    // no such tracker.
    if (origUrl == newUrl)
        return;
    if (!newUrl.isValid())
        throw APIError(APIErrorKind::BadRequest, u"New tracker URL is invalid"_qs);

    // the whole list is scanned: the new URL may also sit further down
    QList<BitTorrent::TrackerEntry> trackers = torrent->trackers();
    bool isFound = false;
    for (BitTorrent::TrackerEntry &tracker : trackers)
    {
        // Both sides are compared as parsed URLs, not as text, so differences that parsing evens
        // out do not hide a match.
        const QUrl url {tracker.url};
        // The throw may come after an earlier entry was already rewritten. Only the local list is
        // affected then, as the torrent receives it after the loop.
        if (url == newUrl)
            throw APIError(APIErrorKind::Conflict, u"New tracker URL already exists"_qs);
        if (url == origUrl)
        {
            tracker.url = newUrl.toString();
            isFound = true;
        }
    }
    if (!isFound)
        throw APIError(APIErrorKind::Conflict, u"Tracker not found"_qs);

    // The edited list replaces the old one as a whole, which keeps the tier and position of each
    // tracker.
    torrent->replaceTrackers(trackers);
    // A new announce tells the changed trackers about the torrent at once; a paused torrent is
    // left quiet.
    if (!torrent->isPaused())
        torrent->forceReannounce();
}

void TorrentsController::removeTrackersAction()
{
    requireParameters({PARAM_HASH, u"urls"_qs});
    BitTorrent::Torrent *torrent = requireTorrent(params().value(PARAM_HASH));

    // The URLs are passed on as text, exactly as sent, unlike in editTrackerAction, where they are
    // parsed first. One that is not in the list raises no error here.
    torrent->removeTrackers(params().value(u"urls"_qs).split(u'|'));
    if (!torrent->isPaused())
        torrent->forceReannounce();
}

void TorrentsController::addPeersAction()
{
    requireParameters({PARAM_HASHES, u"peers"_qs});

    const QList<PeerAddress> peers = parsePeers(params().value(u"peers"_qs));
    // Unreadable parts are tolerated as long as one address remains; only a list without any is
    // refused, before a torrent is touched.
    if (peers.isEmpty())
        throw APIError(APIErrorKind::BadRequest, u"No valid peers were specified"_qs);

    QJsonObject result;
    // The lambda writes into result by reference, which works because forEachListedTorrent
    // finishes all calls before it returns. Unknown hashes get no entry, so the object can come
    // out empty.
    forEachListedTorrent(params().value(PARAM_HASHES).split(u'|'), [&peers, &result](BitTorrent::Torrent *torrent)
    {
        int added = 0;
        for (const PeerAddress &peer : peers)
        {
            if (torrent->connectPeer(peer))
                ++added;
        }
        // Both numbers refer to the addresses that could be read: with three of them and two
        // accepted, added is 2 and failed is 1. A part that was dropped while parsing appears in
        // neither.
        result[torrent->id().toString()] = QJsonObject {
            {KEY_PEERS_ADDED, added},
            {KEY_PEERS_FAILED, static_cast<int>(peers.size()) - added}
        };
    });
    setResult(result);
}
