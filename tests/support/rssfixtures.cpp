/*
 * Builds a feed as text, one item per pair in list order, numbering the items to derive guid and
 * date.
 */
#include "rssfixtures.h"

QByteArray RSSFixtures::feedWithEnclosures(const QList<std::pair<QString, QString>> &items, const QString &channelTitle)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel>";
    if (!channelTitle.isEmpty())
        xml += "<title>" + channelTitle.toHtmlEscaped().toUtf8() + "</title>";
    xml += '\n';
    int n = 0;
    for (const auto &[title, address] : items)
    {
        // The hour is "1" followed by n, so item 3 is dated 13:00 and ten items (10:00 to 19:00)
        // is the limit. Escaping turns "&" in an address into "&amp;", keeping the XML well
        // formed.
        xml += "<item><title>" + title.toHtmlEscaped().toUtf8() + "</title><guid>g" + QByteArray::number(n)
            + "</guid><pubDate>Mon, 01 Jan 2024 1" + QByteArray::number(n) + ":00:00 +0000</pubDate>"
            + "<enclosure type=\"application/x-bittorrent\" url=\"" + address.toHtmlEscaped().toUtf8() + "\"/></item>\n";
        ++n;
    }
    return xml + "</channel></rss>\n";
}
