#include "torrentscontroller.h"

#include <algorithm>
#include <optional>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantList>

#include "foundation/global.h"
#include "foundation/text.h"
#include "session/session.h"
#include "torrent/torrent.h"
#include "webserver/apierror.h"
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
