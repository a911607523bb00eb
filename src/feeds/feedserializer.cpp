/*
 * Turns a feed's article records into an indented JSON array on disk and back. Loading reads the
 * whole file, lets loadArticles parse and sort it, and answers with one loadingFinished on each
 * path, with an empty list when nothing could be read. Before that, keepBadFile tries to keep an
 * unusable file under another name, because a later store writes to the same path. A failed store
 * is reported in the log only.
 */
#include "feedserializer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QMetaType>

#include <algorithm>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/io.h"
#include "foundation/logger.h"
#include "foundation/path.h"
#include "parsedate.h"
#include "rssarticle.h"

using namespace RSS::Private;

namespace
{
    // A file the reader cannot use is set aside rather than overwritten by
    // the next save: a copy when it can be read, else the file itself.
    void keepBadFile(const Path &path)
    {
        // Names are tried in order: "x.json.bad", then "x.json.bad.1" up to "x.json.bad.9999", so
        // files kept earlier are not replaced.
        Path target = path + u".bad";
        for (int i = 1; target.exists() && (i < 10000); ++i)
        {
            const QString suffix = u".bad." + QString::number(i);
            target = path + suffix;
        }
        // With all 10,000 names taken, the file is left in place.
        if (target.exists())
            return;

        // The move is tried only if the copy fails, for example on a file without read permission,
        // since a rename needs no access to the content.
        if (Utils::FileSystem::copyFileTo(path, target) || Utils::FileSystem::moveFile(path, target))
        {
            logMessage(QObject::tr("Kept the unreadable RSS article file '%1' as '%2'.")
                    .arg(path.toString(), target.toString()), Log::WARNING);
        }
        else
        {
            logMessage(QObject::tr("Couldn't keep the unreadable RSS article file '%1' as '%2'.")
                    .arg(path.toString(), target.toString()), Log::WARNING);
        }
    }
}

FeedSerializer::FeedSerializer()
{
    // A queued signal or call copies its arguments through the meta-type system, which looks the
    // type up by this exact spelling.
    qRegisterMetaType<QList<QVariantHash>>("QList<QVariantHash>");
}

void FeedSerializer::load(const Path &dataFileName, const QString &url)
{
    QFile file {dataFileName.data()};

    // A feed that was never saved has no file, so this is no error and is not logged.
    if (!file.exists())
    {
        emit loadingFinished({});
        return;
    }

    if (!file.open(QIODevice::ReadOnly))
    {
        logMessage(tr("Couldn't read RSS Session data from %1. Error: %2")
                .arg(dataFileName.toString(), file.errorString()), Log::WARNING);
        keepBadFile(dataFileName);
        emit loadingFinished({});
        return;
    }

    const QByteArray data = file.readAll();
    // Closed before keepBadFile may move it: some platforms refuse to rename an open file.
    file.close();

    bool ok = true;
    const QList<QVariantHash> articles = loadArticles(data, url, &ok);
    if (!ok)
        keepBadFile(dataFileName);
    emit loadingFinished(articles);
}

// Records are written in the order given; sorting happens on loading. An invalid date becomes
// empty text and is read back as invalid.
void FeedSerializer::store(const Path &dataFileName, const QList<QVariantHash> &articlesData)
{
    QJsonArray arr;
    for (const QVariantHash &data : articlesData)
    {
        QJsonObject jsonObj = QJsonObject::fromVariantHash(data);
        // JSON has no date type: RFC 2822 text keeps the offset.
        jsonObj[Article::KeyDate] = formatDate(data.value(Article::KeyDate).toDateTime());
        arr.append(jsonObj);
    }

    const nonstd::expected<void, QString> result = Utils::FileSystem::writeWholeFile(dataFileName
            , QJsonDocument(arr).toJson(QJsonDocument::Indented));
    if (!result)
    {
        logMessage(tr("Failed to save RSS feed in '%1', Reason: %2")
                .arg(dataFileName.toString(), result.error()), Log::WARNING);
    }
}

// The url serves the log messages only. A parse error or a top level that is no array clears ok.
QList<QVariantHash> FeedSerializer::loadArticles(const QByteArray &data, const QString &url, bool *ok)
{
    *ok = true;

    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
    {
        logMessage(tr("Couldn't parse RSS Session data. Error: %1").arg(jsonError.errorString())
                , Log::WARNING);
        *ok = false;
        return {};
    }

    if (!jsonDoc.isArray())
    {
        logMessage(tr("Couldn't load RSS Session data. Invalid data format."), Log::WARNING);
        *ok = false;
        return {};
    }

    const QJsonArray jsonArr = jsonDoc.array();
    QList<QVariantHash> result;
    result.reserve(jsonArr.size());
    for (int i = 0; i < jsonArr.size(); ++i)
    {
        const QJsonValue jsonVal = jsonArr[i];
        if (!jsonVal.isObject())
        {
            logMessage(tr("Couldn't load RSS article '%1#%2'. Invalid data format.").arg(url).arg(i)
                    , Log::WARNING);
            // One bad entry is skipped and ok stays true, so the remaining articles still load.
            continue;
        }

        const QJsonObject jsonObj = jsonVal.toObject();
        QVariantHash varHash = jsonObj.toVariantHash();
        // Reads back what store wrote, such as "05 Mar 2024 10:00:00 +0100". Missing or other text
        // gives an invalid date, and the article is kept.
        varHash[Article::KeyDate] = QDateTime::fromString(jsonObj.value(Article::KeyDate).toString(), Qt::RFC2822Date);
        result.append(varHash);
    }

    // Being stable, the sort leaves articles of equal date in file order.
    std::stable_sort(result.begin(), result.end(), [](const QVariantHash &left, const QVariantHash &right)
    {
        const QDateTime leftDate = left.value(Article::KeyDate).toDateTime();
        const QDateTime rightDate = right.value(Article::KeyDate).toDateTime();
        // Undated articles go last. Two undated ones compare false both ways, as the strict
        // ordering of the sort requires.
        if (!rightDate.isValid())
            return leftDate.isValid();
        return leftDate.isValid() && (leftDate > rightDate);
    });

    return result;
}
