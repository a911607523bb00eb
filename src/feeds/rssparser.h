#pragma once

#include <vector>

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantHash>

class QByteArray;
class QXmlStreamReader;

namespace RSS::Private
{
    struct ParsingResult
    {
        QString error;
        QString lastBuildDate;
        QString title;
        QList<QVariantHash> articles;
    };

    // Turns one RSS 2.0 or Atom document into article records. Lives in the
    // RSS worker thread and is reached by queued calls only; it remembers
    // the feed title and last build date between runs.
    class Parser final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Parser)

    public:
        explicit Parser(const QString &lastBuildDate);

        // At most this many articles, the newest, are kept while a document
        // is read (0 or less: all); a feed keeps no more than that anyway.
        void setMaxArticles(int max);
        void parse(const QByteArray &feedData);

    signals:
        void finished(const RSS::Private::ParsingResult &result);

    private:
        void parseRSSChannel(QXmlStreamReader &xml);
        void parseRssArticle(QXmlStreamReader &xml);
        void parseAtomChannel(QXmlStreamReader &xml);
        void parseAtomArticle(QXmlStreamReader &xml);
        // The channel loop both formats share: the feed's own title, its
        // build date (the run stops when that is unchanged) and its items.
        void parseChannel(QXmlStreamReader &xml, QLatin1String dateName, QLatin1String itemName
                , void (Parser::*parseArticle)(QXmlStreamReader &));
        void addArticle(QVariantHash article);
        QString atomLinkAddress(const QString &href) const;
        void takeKeptArticles();

        struct KeptArticle
        {
            QDateTime date;  // invalid: counts as the newest
            qint64 order = 0;
            QVariantHash data;
        };

        QString m_baseUrl;
        ParsingResult m_result;
        QSet<QString> m_articleIDs;
        int m_maxArticles = 0;
        qint64 m_articleCount = 0;
        // A heap of the articles kept so far, the one to drop first on top.
        std::vector<KeptArticle> m_keptArticles;
    };
}

Q_DECLARE_METATYPE(RSS::Private::ParsingResult)
