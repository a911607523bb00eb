// RSS figures for bench/run.py:
//
//   fwh-bench-rss ITEMS FEEDS PER_FEED ROUNDS
//       parses a generated RSS document of ITEMS items, and lists the root
//       folder's articles over FEEDS feeds of PER_FEED articles each; prints
//       the median wall time of ROUNDS rounds of each, in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonValue>

#include "feeds/rssarticle.h"
#include "feeds/rssfolder.h"
#include "feeds/rssparser.h"
#include "foundation/global.h"

namespace
{
    // Articles without a feed behind them, newest first as a feed keeps them.
    class StaticFeed final : public RSS::Item
    {
    public:
        // Articles run backwards from the newest in steps of one hour: with i = 2 the date is 7200
        // seconds earlier. The ID is the path followed by the index.
        StaticFeed(const QString &path, const int count, const QDateTime &newest)
            : RSS::Item(path)
        {
            for (int i = 0; i < count; ++i)
            {
                m_articles.append(new RSS::Article(this, {
                    {RSS::Article::KeyId, QString(path + QString::number(i))},
                    {RSS::Article::KeyDate, newest.addSecs(-3600LL * i)}}));
            }
        }

        // QList is implicitly shared, so returning it by value copies no elements and adds little
        // to the listing time.
        QList<RSS::Article *> articles() const override { return m_articles; }
        int unreadCount() const override { return static_cast<int>(m_articles.size()); }
        void markAsRead() override {}
        void refresh() override {}
        QJsonValue toJsonValue(bool) const override { return {}; }
        void cleanup() override {}

    private:
        QList<RSS::Article *> m_articles;
    };

    // Builds the document in memory with a distinct guid, link and enclosure per item. Dates rise
    // by one minute, so item 90 is dated 01:30 on 1 January 2020. The description carries escaped
    // HTML, as real feeds do.
    QByteArray document(const int items)
    {
        QByteArray doc = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Bench</title>\n";
        const QDateTime start {QDate(2020, 1, 1), QTime(0, 0), Qt::UTC};
        for (int i = 0; i < items; ++i)
        {
            const QByteArray n = QByteArray::number(i);
            doc += "<item><title>Some.Show.S01E" + n + ".1080p.WEB.x264</title><guid>guid-" + n + "</guid>"
                "<link>http://127.0.0.1/details/" + n + "</link>"
                "<pubDate>" + start.addSecs(60LL * i).toString(Qt::RFC2822Date).toLatin1() + "</pubDate>"
                "<enclosure url=\"http://127.0.0.1/get/" + n + ".torrent\" type=\"application/x-bittorrent\"/>"
                "<description>&lt;p&gt;Episode " + n + "&nbsp;of the show&lt;/p&gt;</description></item>\n";
        }
        return doc + "</channel></rss>\n";
    }

    // Times each call on its own and sorts the results. At least one round is needed, or the index
    // below would be out of range.
    template <typename F>
    double medianMs(const int rounds, F &&f)
    {
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i)
        {
            const auto begin = std::chrono::steady_clock::now();
            f();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        }
        std::sort(times.begin(), times.end());
        // For an even count this is the upper of the two middle values: four rounds give index 2.
        return times[times.size() / 2];
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4)
    {
        std::fprintf(stderr, "usage: fwh-bench-rss ITEMS FEEDS PER_FEED ROUNDS\n");
        return 2;
    }
    const int items = args[0].toInt();
    const int feeds = args[1].toInt();
    const int perFeed = args[2].toInt();
    // Text that is not a number converts to 0, which is raised to 1 here to meet the precondition
    // of medianMs().
    const int rounds = std::max(1, args[3].toInt());

    // Built once, outside the timed part.
    const QByteArray doc = document(items);
    // Tells a parser that never reported a result from one that found zero items.
    qsizetype parsed = -1;
    const double parseMs = medianMs(rounds, [&doc, &parsed]
    {
        // A fresh parser each round carries nothing over from the last; its construction and the
        // connect are part of the measured time.
        RSS::Private::Parser parser {{}};
        QObject::connect(&parser, &RSS::Private::Parser::finished, &parser
                , [&parsed](const RSS::Private::ParsingResult &result) { parsed = result.articles.size(); });
        parser.parse(doc);
    });
    // A time is worth reporting only if every item came through. The count checked is the one left
    // by the last round.
    if (parsed != items)
    {
        std::fprintf(stderr, "parsed %lld of %d items\n", static_cast<long long>(parsed), items);
        return 1;
    }

    RSS::Folder root;
    const QDateTime newest {QDate(2024, 1, 1), QTime(0, 0), Qt::UTC};
    // Each feed starts one minute before the previous one, so the feeds' dates interleave: feed 0
    // has 00:00 and 23:00, feed 1 has 23:59 and 22:59. Listing them by date cannot just append one
    // feed after another.
    for (int i = 0; i < feeds; ++i)
        root.addItem(new StaticFeed((u"feed " + QString::number(i)), perFeed, newest.addSecs(-60LL * i)));
    qsizetype listed = -1;
    const double listMs = medianMs(rounds, [&root, &listed] { listed = root.articles().size(); });
    // Widened before multiplying, so that a large product does not overflow int.
    if (listed != (static_cast<qsizetype>(feeds) * perFeed))
        return 1;

    std::printf("parse_ms %.3f\nlist_ms %.3f\n", parseMs, listMs);
    return 0;
}
