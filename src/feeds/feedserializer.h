#pragma once

#include <QList>
#include <QObject>
#include <QVariantHash>

class Path;
class QByteArray;
class QString;

namespace RSS::Private
{
    // Reads and writes one feed's article file, in the RSS worker thread,
    // reached by queued calls only.
    class FeedSerializer final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(FeedSerializer)

    public:
        FeedSerializer();

        void load(const Path &dataFileName, const QString &url);
        void store(const Path &dataFileName, const QList<QVariantHash> &articlesData);

        // The records of an article file's content, newest first; empty on
        // bad content, with `ok` false to tell a damaged file from an empty one.
        static QList<QVariantHash> loadArticles(const QByteArray &data, const QString &url, bool *ok);

    signals:
        void loadingFinished(const QList<QVariantHash> &articles);
    };
}
