#include "rssparser.h"

#include <algorithm>
#include <utility>

#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QMetaType>
#include <QUrl>
#include <QXmlStreamReader>

#include "parsedate.h"
#include "rssarticle.h"
#include "xmlstreamentityresolver.h"

using namespace RSS::Private;

namespace
{
    bool isMagnetLink(const QString &address)
    {
        return address.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive);
    }
}

Parser::Parser(const QString &lastBuildDate)
{
    qRegisterMetaType<ParsingResult>("RSS::Private::ParsingResult");
    m_result.lastBuildDate = lastBuildDate;
}

void Parser::setMaxArticles(const int max)
{
    m_maxArticles = max;
}

void Parser::parse(const QByteArray &feedData)
{
    QXmlStreamReader xml {feedData};
    XmlStreamEntityResolver resolver;
    xml.setEntityResolver(&resolver);

    // A document that breaks off is read whole next time: its build date
    // must not stop that run.
    const QString previousLastBuildDate = m_result.lastBuildDate;

    bool foundChannel = false;
    // Not readNextStartElement() here: at the top level it reads past the
    // document's end and reports that as an error.
    while (!xml.atEnd())
    {
        xml.readNext();
        if (!xml.isStartElement())
            continue;

        if (xml.name() == QLatin1String("rss"))
        {
            while (xml.readNextStartElement())
            {
                if (xml.name() == QLatin1String("channel"))
                {
                    foundChannel = true;
                    parseRSSChannel(xml);
                    break;
                }
                xml.skipCurrentElement();
            }
            break;
        }

        if (xml.name() == QLatin1String("feed"))
        {
            foundChannel = true;
            parseAtomChannel(xml);
            break;
        }

        xml.skipCurrentElement();
    }

    if (xml.hasError())
    {
        m_result.error = tr("%1 (line: %2, column: %3, offset: %4).").arg(xml.errorString())
                .arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.characterOffset());
        m_result.lastBuildDate = previousLastBuildDate;
    }
    else if (!foundChannel)
    {
        m_result.error = tr("Invalid RSS feed.");
    }

    takeKeptArticles();
    emit finished(m_result);

    m_result.articles.clear();
    m_result.error.clear();
    m_articleIDs.clear();
    m_articleIDs.squeeze();
    m_articleCount = 0;
}

void Parser::parseRSSChannel(QXmlStreamReader &xml)
{
    parseChannel(xml, QLatin1String("lastBuildDate"), QLatin1String("item"), &Parser::parseRssArticle);
}

void Parser::parseChannel(QXmlStreamReader &xml, const QLatin1String dateName, const QLatin1String itemName
        , void (Parser::*parseArticle)(QXmlStreamReader &))
{
    // Elements below the channel's own children are not consumed here; the
    // depth keeps an image's title from being taken for the feed's.
    int depth = 0;
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isEndElement())
        {
            --depth;
            continue;
        }
        if (!xml.isStartElement())
            continue;

        const auto name = xml.name();
        if (name == QLatin1String("title"))
        {
            const QString title = xml.readElementText();
            if ((depth == 0) && !xml.hasError())
                m_result.title = title;
        }
        else if (name == dateName)
        {
            const QString lastBuildDate = xml.readElementText();
            if (!lastBuildDate.isEmpty())
            {
                if (m_result.lastBuildDate == lastBuildDate)
                    return; // unchanged since the last run
                m_result.lastBuildDate = lastBuildDate;
            }
        }
        else if (name == itemName)
        {
            (this->*parseArticle)(xml);
        }
        else
        {
            ++depth;
        }
    }
}

void Parser::parseRssArticle(QXmlStreamReader &xml)
{
    QVariantHash article;
    QString altTorrentUrl;

    while (!xml.atEnd())
    {
        xml.readNext();
        const auto name = xml.name();

        if (xml.isEndElement() && (name == QLatin1String("item")))
            break;
        if (!xml.isStartElement())
            continue;

        if (name == QLatin1String("title"))
        {
            article[Article::KeyTitle] = xml.readElementText().trimmed();
        }
        else if (name == QLatin1String("enclosure"))
        {
            // Views into the attributes live as long as this copy.
            const QXmlStreamAttributes attributes = xml.attributes();
            const auto type = attributes.value(QLatin1String("type"));
            if (type == QLatin1String("application/x-bittorrent"))
                article[Article::KeyTorrentURL] = attributes.value(QLatin1String("url")).toString();
            else if (type.isEmpty())
                altTorrentUrl = attributes.value(QLatin1String("url")).toString();
        }
        else if (name == QLatin1String("link"))
        {
            const QString link = xml.readElementText().trimmed();
            if (isMagnetLink(link))
                article[Article::KeyTorrentURL] = link;
            else
                article[Article::KeyLink] = link;
        }
        else if (name == QLatin1String("description"))
        {
            article[Article::KeyDescription] = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
        else if (name == QLatin1String("pubDate"))
        {
            article[Article::KeyDate] = parseDate(xml.readElementText().trimmed());
        }
        else if (name == QLatin1String("author"))
        {
            article[Article::KeyAuthor] = xml.readElementText().trimmed();
        }
        else if (name == QLatin1String("guid"))
        {
            article[Article::KeyId] = xml.readElementText().trimmed();
        }
        else
        {
            const QString key = name.toString();
            article[key] = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }

    // An item cut off by an error is not trusted with half its fields.
    if (xml.hasError())
        return;

    if (article.value(Article::KeyTorrentURL).toString().isEmpty())
        article[Article::KeyTorrentURL] = altTorrentUrl;

    addArticle(article);
}

void Parser::parseAtomChannel(QXmlStreamReader &xml)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    m_baseUrl = attributes.value(QLatin1String("xml:base")).toString();
    parseChannel(xml, QLatin1String("updated"), QLatin1String("entry"), &Parser::parseAtomArticle);
}

void Parser::parseAtomArticle(QXmlStreamReader &xml)
{
    QVariantHash article;
    bool doneDescription = false;

    while (!xml.atEnd())
    {
        xml.readNext();
        const auto name = xml.name();

        if (xml.isEndElement() && (name == QLatin1String("entry")))
            break;
        if (!xml.isStartElement())
            continue;

        if (name == QLatin1String("title"))
        {
            article[Article::KeyTitle] = xml.readElementText().trimmed();
        }
        else if (name == QLatin1String("link"))
        {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString address = attributes.isEmpty()
                    ? xml.readElementText().trimmed()
                    : attributes.value(QLatin1String("href")).toString();
            if (isMagnetLink(address))
                article[Article::KeyTorrentURL] = address;
            else
                article[Article::KeyLink] = atomLinkAddress(address);
        }
        else if ((name == QLatin1String("summary")) || (name == QLatin1String("content")))
        {
            if (doneDescription)
            {
                xml.skipCurrentElement();
                continue;
            }

            const QString description = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            if (!description.isEmpty())
            {
                article[Article::KeyDescription] = description;
                doneDescription = true;
            }
        }
        else if (name == QLatin1String("updated"))
        {
            const QDateTime updated = QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODate);
            article[Article::KeyDate] = updated.isValid() ? updated : QDateTime::currentDateTime();
        }
        else if (name == QLatin1String("author"))
        {
            while (xml.readNextStartElement())
            {
                if (xml.name() == QLatin1String("name"))
                    article[Article::KeyAuthor] = xml.readElementText().trimmed();
                else
                    xml.skipCurrentElement();
            }
        }
        else if (name == QLatin1String("id"))
        {
            article[Article::KeyId] = xml.readElementText().trimmed();
        }
        else
        {
            const QString key = name.toString();
            article[key] = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }

    if (xml.hasError())
        return;

    addArticle(article);
}

QString Parser::atomLinkAddress(const QString &href) const
{
    if (m_baseUrl.isEmpty())
        return href;

    // A reference against the feed's base; an address with its own scheme
    // stands as it is.
    const QUrl url {href};
    if (!url.isRelative())
        return href;
    return QUrl(m_baseUrl).resolved(url).toString();
}

void Parser::addArticle(QVariantHash article)
{
    if (article.value(Article::KeyTorrentURL).toString().isEmpty())
        article[Article::KeyTorrentURL] = article.value(Article::KeyLink);

    QString id = article.value(Article::KeyId).toString();
    if (id.isEmpty())
    {
        article[Article::KeyId] = article.value(Article::KeyTorrentURL);
        id = article.value(Article::KeyId).toString();
        if (id.isEmpty())
        {
            article[Article::KeyId] = article.value(Article::KeyTitle);
            id = article.value(Article::KeyId).toString();
            if (id.isEmpty())
                return;
        }
    }

    if (m_articleIDs.contains(id))
        return;

    m_articleIDs.insert(id);
    if (m_maxArticles <= 0)
    {
        m_result.articles.prepend(article);
        return;
    }

    // The newest articles stay, as the feed would keep them; among equal
    // dates the earlier in the document. The heap's top is the one that
    // every other is kept rather than.
    const auto keptRather = [](const KeptArticle &left, const KeptArticle &right)
    {
        if (left.date.isValid() != right.date.isValid())
            return !left.date.isValid();
        if (left.date != right.date)
            return left.date > right.date;
        return left.order < right.order;
    };

    KeptArticle kept {article.value(Article::KeyDate).toDateTime(), m_articleCount++, std::move(article)};
    if (m_keptArticles.size() >= static_cast<size_t>(m_maxArticles))
    {
        if (!keptRather(kept, m_keptArticles.front()))
            return;
        std::pop_heap(m_keptArticles.begin(), m_keptArticles.end(), keptRather);
        m_keptArticles.pop_back();
    }
    m_keptArticles.push_back(std::move(kept));
    std::push_heap(m_keptArticles.begin(), m_keptArticles.end(), keptRather);
}

void Parser::takeKeptArticles()
{
    if (m_keptArticles.empty())
        return;

    // in reverse document order, as without a limit
    std::sort(m_keptArticles.begin(), m_keptArticles.end()
        , [](const KeptArticle &left, const KeptArticle &right) { return left.order > right.order; });
    m_result.articles.reserve(static_cast<qsizetype>(m_keptArticles.size()));
    for (KeptArticle &kept : m_keptArticles)
        m_result.articles.append(std::move(kept.data));
    m_keptArticles.clear();
    m_keptArticles.shrink_to_fit();
}
