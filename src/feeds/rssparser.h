#pragma once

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

        QString m_baseUrl;
        ParsingResult m_result;
        QSet<QString> m_articleIDs;
    };
}

Q_DECLARE_METATYPE(RSS::Private::ParsingResult)
