#include "torrentscontroller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantList>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/text.h"
#include "netservices/downloadmanager.h"
#include "session/session.h"
#include "torrent/torrent.h"
#include "webserver/apierror.h"
#include "addtorrentparamsparser.h"
#include "torrentlistfilter.h"
#include "torrentserialization.h"

namespace
{
    std::optional<QString> optionalParam(const APIController::StringMap &params, const QString &name)
    {
        const auto iter = params.constFind(name);
        if (iter == params.cend())
            return std::nullopt;
        return *iter;
    }

    // both values are of one field, hence of one type
    bool isLess(const QVariant &left, const QVariant &right)
    {
        switch (left.userType())
        {
        case QMetaType::Bool:
            return !left.toBool() && right.toBool();
        case QMetaType::Int:
            return left.toInt() < right.toInt();
        case QMetaType::LongLong:
            return left.toLongLong() < right.toLongLong();
        case QMetaType::Double:
            return left.toDouble() < right.toDouble();
        case QMetaType::QString:
            return left.toString() < right.toString();
        default:
            return false;
        }
    }
}

void TorrentsController::infoAction()
{
    const QString filter = params().value(u"filter"_qs);
    const std::optional<QString> category = optionalParam(params(), u"category"_qs);
    const std::optional<QString> tag = optionalParam(params(), u"tag"_qs);
    const QString sortedColumn = params().value(u"sort"_qs);
    const bool reverse = Utils::Text::boolFromText(params().value(u"reverse"_qs)).value_or(false);
    const int limit = Utils::Text::intFromText(params().value(u"limit"_qs)).value_or(0);
    int offset = Utils::Text::intFromText(params().value(u"offset"_qs)).value_or(0);
    const QStringList hashes = params().value(u"hashes"_qs).split(u'|', Qt::SkipEmptyParts);

    std::optional<TorrentIDSet> idSet;
    if (!hashes.isEmpty())
    {
        idSet = TorrentIDSet();
        for (const QString &hash : hashes)
            idSet->insert(BitTorrent::TorrentID::fromString(hash));
    }

    const TorrentListFilter torrentFilter {filter, idSet, category, tag};
    QVariantList records;
    for (const BitTorrent::Torrent *torrent : BitTorrent::Session::instance()->torrents())
    {
        if (torrentFilter.match(torrent))
            records.append(torrentToVariantMap(*torrent));
    }

    if (records.isEmpty())
    {
        setResult(QJsonArray {});
        return;
    }

    if (!sortedColumn.isEmpty())
    {
        if (!records.first().toMap().contains(sortedColumn))
            throw APIError(APIErrorKind::BadRequest, tr("'sort' parameter is invalid"));

        // stable, so that equal keys keep the session's order from page to page
        std::stable_sort(records.begin(), records.end()
            , [&sortedColumn, reverse](const QVariant &left, const QVariant &right)
        {
            const QVariant leftValue = left.toMap().value(sortedColumn);
            const QVariant rightValue = right.toMap().value(sortedColumn);
            return reverse ? isLess(rightValue, leftValue) : isLess(leftValue, rightValue);
        });
    }

    const int size = static_cast<int>(records.size());
    if (offset < 0)
        offset += size;
    if (offset < 0)
        offset = 0;
    if (offset >= size)
    {
        setResult(QJsonArray {});
        return;
    }

    const int count = ((limit <= 0) || (limit > (size - offset))) ? (size - offset) : limit;
    QJsonArray page;
    for (int i = offset; i < (offset + count); ++i)
        page.append(QJsonObject::fromVariantMap(records.at(i).toMap()));
    setResult(page);
}

namespace
{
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
        return path.isAbsolute() ? path : (basePath / path);
    }

    // 0 and text that is no number mean no limit; so does a rate beyond the
    // 32-bit range, which must not wrap into some other limit.
    int rateLimitFromText(const QString &text)
    {
        bool ok = false;
        const qlonglong limit = text.toLongLong(&ok);
        if (!ok || (limit == 0) || (limit < std::numeric_limits<int>::min()) || (limit > std::numeric_limits<int>::max()))
            return -1;
        return static_cast<int>(limit);
    }

    std::optional<int> clampedIntFromText(const QString &text)
    {
        static const QRegularExpression decimal {u"^[+-]?[0-9]+$"_qs};
        const QString trimmed = text.trimmed();
        if (!decimal.match(trimmed).hasMatch())
            return std::nullopt;

        bool ok = false;
        qlonglong value = trimmed.toLongLong(&ok);
        if (!ok)  // beyond 64 bits
            value = trimmed.startsWith(u'-') ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
        return static_cast<int>(std::clamp<qlonglong>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    CategoryOptions categoryOptionsFromParams(const APIController::StringMap &params)
    {
        CategoryOptions options;
        options.savePath = Path(params.value(u"savePath"_qs));
        if (const std::optional<bool> enabled = Utils::Text::boolFromText(params.value(u"downloadPathEnabled"_qs)))
            options.downloadPath = CategoryOptions::DownloadPathSetting {*enabled, Path(params.value(u"downloadPath"_qs))};
        return options;
    }

    // Unlike the torrent lists of the other actions, "all" means nothing here.
    QList<BitTorrent::TorrentID> torrentIdsFromHashes(const QStringList &hashes)
    {
        QList<BitTorrent::TorrentID> ids;
        ids.reserve(hashes.size());
        for (const QString &hash : hashes)
            ids.append(BitTorrent::TorrentID::fromString(hash));
        return ids;
    }

    void requireQueueing()
    {
        if (!BitTorrent::Session::instance()->isQueueingSystemEnabled())
            throw APIError(APIErrorKind::Conflict, translated("Torrent queueing must be enabled"));
    }

    // The folder checks of setSavePath and setDownloadPath.
    void checkTargetFolder(const Path &path)
    {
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
    if (name.isEmpty())
        throw APIError(APIErrorKind::Conflict, tr("Incorrect torrent name"));

    BitTorrent::Torrent *torrent = BitTorrent::Session::instance()->findTorrent(id);
    if (!torrent)
        throw APIError(APIErrorKind::NotFound);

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
    if (!BitTorrent::Session::isValidCategoryName(category))
        throw APIError(APIErrorKind::Conflict, tr("Incorrect category name"));
    if (!BitTorrent::Session::instance()->addCategory(category, categoryOptionsFromParams(params())))
        throw APIError(APIErrorKind::Conflict, tr("Unable to create category"));
}

void TorrentsController::editCategoryAction()
{
    requireParameters({u"category"_qs, u"savePath"_qs});

    const QString category = params()[u"category"_qs];
    if (category.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Category cannot be empty"));
    if (!BitTorrent::Session::instance()->editCategory(category, categoryOptionsFromParams(params())))
        throw APIError(APIErrorKind::Conflict, tr("Unable to edit category"));
}

void TorrentsController::removeCategoriesAction()
{
    requireParameters({u"categories"_qs});

    auto *session = BitTorrent::Session::instance();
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
        record.insert(u"savePath"_qs, record.take(CategoryOptions::Option_SavePath));
        record.insert(u"name"_qs, category);
        categories.insert(category, record);
    }
    setResult(categories);
}

void TorrentsController::addTagsAction()
{
    requireParameters({u"hashes"_qs, u"tags"_qs});

    const QStringList hashes = torrentList(params()[u"hashes"_qs]);
    for (const QString &tag : tagList(params()[u"tags"_qs]))
        forEachListedTorrent(hashes, [&tag](BitTorrent::Torrent *torrent) { torrent->addTag(tag); });
}

void TorrentsController::removeTagsAction()
{
    requireParameters({u"hashes"_qs});

    const QStringList hashes = torrentList(params()[u"hashes"_qs]);
    const QStringList tags = tagList(params()[u"tags"_qs]);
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
    const auto request = AddTorrentParamsParser::parse(params());
    if (!request)
        throw APIError(APIErrorKind::BadRequest, request.error());

    // One bad upload adds nothing, so every file is read before any source
    // is handed over.
    QList<BitTorrent::TorrentInfo> uploads;
    for (auto it = data().cbegin(); it != data().cend(); ++it)
    {
        const auto loaded = BitTorrent::TorrentInfo::load(it.value());
        if (!loaded)
            throw APIError(APIErrorKind::UnsupportedMediaType, tr("Error: '%1' is not a valid torrent file.").arg(it.key()));
        uploads.append(loaded.value());
    }

    for (const QString &source : request->refusedSources)
    {
        logMessage(tr("Failed to load torrent. Source: \"%1\". Reason: \"%2\"")
            .arg(source, tr("Only HTTP, HTTPS and magnet links are accepted")), Log::WARNING);
    }

    auto *session = BitTorrent::Session::instance();
    bool partialSuccess = false;
    for (const QString &source : request->sources)
    {
        // the session's download of this URL sends them; a magnet link
        // has no host to keep them for
        if (Net::DownloadManager::hasSupportedScheme(source) && !request->cookies.isEmpty())
        {
            if (Net::DownloadManager *downloadManager = Net::DownloadManager::instance())
                downloadManager->setCookiesFromUrl(request->cookies, QUrl(source, QUrl::TolerantMode));
        }
        partialSuccess |= session->addTorrent(source, request->params);
    }

    for (const BitTorrent::TorrentInfo &info : std::as_const(uploads))
        partialSuccess |= session->addTorrent(info, request->params);

    setResult(partialSuccess ? u"Ok."_qs : u"Fails."_qs);
}

void TorrentsController::deleteAction()
{
    requireParameters({u"hashes"_qs, u"deleteFiles"_qs});

    const BitTorrent::DeleteOption deleteOption = Utils::Text::boolFromText(params()[u"deleteFiles"_qs]).value_or(false)
        ? BitTorrent::DeleteContent : BitTorrent::KeepContent;
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [deleteOption](const BitTorrent::Torrent *torrent)
    {
        BitTorrent::Session::instance()->removeTorrent(torrent->id(), deleteOption);
    });
}

void TorrentsController::setUploadLimitAction()
{
    requireParameters({u"hashes"_qs, u"limit"_qs});

    const int limit = rateLimitFromText(params()[u"limit"_qs]);
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [limit](BitTorrent::Torrent *torrent)
    {
        torrent->setUploadLimit(limit);
    });
}

void TorrentsController::setDownloadLimitAction()
{
    requireParameters({u"hashes"_qs, u"limit"_qs});

    const int limit = rateLimitFromText(params()[u"limit"_qs]);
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

    const Path location {params()[u"location"_qs].trimmed()};
    if (location.isEmpty())
        throw APIError(APIErrorKind::BadRequest, tr("Save path cannot be empty"));

    // by design: the folder is made wherever the daemon may write
    const Path newLocation = resolvedPath(location, BitTorrent::Session::instance()->defaultSavePath());
    if (!Utils::FileSystem::makeFolderPath(newLocation))
        throw APIError(APIErrorKind::Conflict, tr("Cannot make save path"));

    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [&newLocation](BitTorrent::Torrent *torrent)
    {
        logMessage(tr("WebUI Set location: moving \"%1\", from \"%2\" to \"%3\"")
            .arg(Utils::Text::forLog(torrent->name()), Utils::Text::forLog(torrent->savePath().toString())
                , Utils::Text::forLog(newLocation.toString())), Log::NORMAL);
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
    checkTargetFolder(newPath);

    forEachListedTorrent(torrentList(params()[u"id"_qs]), [&newPath](BitTorrent::Torrent *torrent)
    {
        if (!torrent->isAutoTMMEnabled())
            torrent->setSavePath(newPath);
    });
}

void TorrentsController::setDownloadPathAction()
{
    requireParameters({u"id"_qs, u"path"_qs});

    // an empty path removes the separate download folder
    const Path path {params()[u"path"_qs]};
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

    const bool enable = Utils::Text::boolFromText(params()[u"enable"_qs]).value_or(false);
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [enable](BitTorrent::Torrent *torrent)
    {
        torrent->setAutoTMMEnabled(enable);
    });
}

void TorrentsController::setSuperSeedingAction()
{
    requireParameters({u"hashes"_qs, u"value"_qs});

    const bool value = Utils::Text::boolFromText(params()[u"value"_qs]).value_or(false);
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [value](BitTorrent::Torrent *torrent)
    {
        torrent->setSuperSeeding(value);
    });
}

void TorrentsController::setForceStartAction()
{
    requireParameters({u"hashes"_qs, u"value"_qs});

    const bool value = Utils::Text::boolFromText(params()[u"value"_qs]).value_or(false);
    forEachListedTorrent(torrentList(params()[u"hashes"_qs]), [value](BitTorrent::Torrent *torrent)
    {
        torrent->resume(value ? BitTorrent::TorrentOperatingMode::Forced : BitTorrent::TorrentOperatingMode::AutoManaged);
    });
}

void TorrentsController::toggleSequentialDownloadAction()
{
    requireParameters({u"hashes"_qs});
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
    if (!result)
        throw APIError(APIErrorKind::Conflict, tr("Unable to export torrent file. Error: %1").arg(result.error()));
    setResult(result.value());
}

void TorrentsController::forEachListedTorrent(const QStringList &idList
    , const std::function<void (BitTorrent::Torrent *torrent)> &func)
{
    const auto *session = BitTorrent::Session::instance();
    if ((idList.size() == 1) && (idList.first() == u"all"))
    {
        for (BitTorrent::Torrent *torrent : session->torrents())
            func(torrent);
        return;
    }

    for (const QString &idText : idList)
    {
        if (BitTorrent::Torrent *torrent = session->findTorrent(BitTorrent::TorrentID::fromString(idText)))
            func(torrent);
    }
}
