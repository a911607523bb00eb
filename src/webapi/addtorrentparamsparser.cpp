#include "addtorrentparamsparser.h"

#include <optional>

#include <QMetaEnum>
#include <QUrl>

#include "foundation/global.h"
#include "foundation/text.h"
#include "torrent/magneturi.h"
#include "torrent/torrent.h"
#include "torrent/torrentcontentlayout.h"

namespace
{
    // Empty text leaves the choice to the session; a name that is none of
    // the enumerators reads as the one of value 0: clients send whatever
    // their own widget holds (even "undefined") and must not be refused.
    template <typename Enum>
    std::optional<Enum> readEnum(const QString &text)
    {
        if (text.isEmpty())
            return std::nullopt;

        // exact names only: the meta-object's own lookup also takes
        // qualified names and stops at a NUL
        const QMetaEnum metaEnum = QMetaEnum::fromType<Enum>();
        for (int i = 0; i < metaEnum.keyCount(); ++i)
        {
            if (text == QLatin1String(metaEnum.key(i)))
                return static_cast<Enum>(metaEnum.value(i));
        }
        return static_cast<Enum>(0);
    }
}

AddTorrentParamsParser::Request AddTorrentParamsParser::parse(const QHash<QString, QString> &params)
{
    const auto text = [&params](const QString &name) { return params.value(name); };
    const auto flag = [&text](const QString &name) { return Utils::Text::boolFromText(text(name)); };

    Request request;
    BitTorrent::AddTorrentParams &record = request.params;

    // parameters named nowhere here ("root_folder", "stopped", ...) are
    // left alone: other clients send them
    record.stopCondition = readEnum<BitTorrent::Torrent::StopCondition>(text(u"stopCondition"_qs));
    record.contentLayout = readEnum<BitTorrent::TorrentContentLayout>(text(u"contentLayout"_qs));

    record.skipChecking = flag(u"skip_checking"_qs).value_or(false);
    record.sequential = flag(u"sequentialDownload"_qs).value_or(false);
    record.firstLastPiecePriority = flag(u"firstLastPiecePrio"_qs).value_or(false);
    record.addPaused = flag(u"paused"_qs);
    record.savePath = Path(text(u"savepath"_qs).trimmed());
    record.downloadPath = Path(text(u"downloadPath"_qs).trimmed());
    record.useDownloadPath = flag(u"useDownloadPath"_qs);
    record.category = text(u"category"_qs);
    // trimmed as in the tag actions, else a tag with a leading blank could
    // never be removed again
    for (const QString &tag : text(u"tags"_qs).split(u',', Qt::SkipEmptyParts))
    {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty())
            record.tags.insert(trimmed);
    }
    record.name = text(u"rename"_qs).trimmed();
    record.uploadLimit = Utils::Text::intFromText(text(u"upLimit"_qs)).value_or(-1);
    record.downloadLimit = Utils::Text::intFromText(text(u"dlLimit"_qs)).value_or(-1);
    record.seedingTimeLimit = Utils::Text::intFromText(text(u"seedingTimeLimit"_qs))
        .value_or(BitTorrent::Torrent::UseGlobalSeedingTime);
    record.ratioLimit = Utils::Text::doubleFromText(text(u"ratioLimit"_qs)).value_or(BitTorrent::Torrent::UseGlobalRatio);
    record.useAutoTMM = flag(u"autoTMM"_qs);

    request.cookies = parseCookies(text(u"cookie"_qs));

    for (const QString &entry : text(u"urls"_qs).split(u'\n'))
    {
        const QString source = entry.trimmed();
        if (source.isEmpty())
            continue;
        if (isAcceptedSource(source))
            request.sources.append(source);
        else
            request.refusedSources.append(sourceForLog(source));
    }

    return request;
}

bool AddTorrentParamsParser::isAcceptedSource(const QString &source)
{
    // A web client never names a file of the daemon's host: a local path,
    // "file:" or "data:" would read whatever the daemon can read.
    for (const QString &prefix : {u"http://"_qs, u"https://"_qs, u"magnet:"_qs})
    {
        if (source.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    // a bare info-hash is a magnet link without its scheme
    return !source.contains(u':') && BitTorrent::MagnetUri(source).isValid();
}

QList<QNetworkCookie> AddTorrentParamsParser::parseCookies(const QString &text)
{
    QList<QNetworkCookie> cookies;
    if (text.isEmpty())
        return cookies;

    for (const QString &part : text.split(u"; "_qs))
    {
        const QString cookie = part.trimmed();
        const qsizetype index = cookie.indexOf(u'=');
        // names shorter than two characters are dropped
        if (index < 2)
            continue;
        cookies.append(QNetworkCookie(cookie.left(index).toLatin1(), cookie.mid(index + 1).toLatin1()));
    }
    return cookies;
}

QString AddTorrentParamsParser::sourceForLog(const QString &source)
{
    QString text = source.section(u'?', 0, 0);
    const qsizetype schemeEnd = text.indexOf(u"://"_qs);
    if (schemeEnd >= 0)
    {
        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype authorityEnd = text.indexOf(u'/', authorityStart);
        if (authorityEnd < 0)
            authorityEnd = text.size();
        const qsizetype at = text.lastIndexOf(u'@', authorityEnd - 1);
        if (at >= authorityStart)
            text.remove(authorityStart, (at + 1 - authorityStart));
    }
    return Utils::Text::forLog(text);
}
