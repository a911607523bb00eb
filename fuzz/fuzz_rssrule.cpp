// A rule definition as a web client sends it, matched against a few titles:
// its patterns and episode filter are outside input.

#include <QJsonDocument>
#include <QJsonObject>

#include "feeds/rssarticle.h"
#include "feeds/rssautodownloadrule.h"
#include "foundation/logger.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    static const bool initialized = []
    {
        FuzzSupport::silenceMessages();
        Logger::createInstance();
        return true;
    }();
    (void)initialized;

    const QJsonDocument doc = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    RSS::AutoDownloadRule rule = RSS::AutoDownloadRule::fromJsonObject(doc.object(), QStringLiteral("fuzz"));

    static const QStringList titles {
        QStringLiteral("Show S01E05 720p"), QStringLiteral("show.s2.e10.1080p.REPACK")
        , QStringLiteral("Show 1x02"), QStringLiteral("News 2023-01-05"), QString()};
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (const QString &title : titles)
    {
        const QVariantHash article {{RSS::Article::KeyTitle, title}, {RSS::Article::KeyDate, date}};
        const bool matched = rule.matches(article);
        const QStringList before = rule.previouslyMatchedEpisodes();
        FUZZ_CHECK(rule.accepts(article) == matched);
        FUZZ_CHECK(rule.previouslyMatchedEpisodes().mid(0, before.size()) == before);
    }

    // The web API's check of the filter: never a crash, and no filter is valid.
    FUZZ_CHECK(RSS::AutoDownloadRule::isValidEpisodeFilter(QString()));
    if (!rule.episodeFilter().endsWith(u';'))
        FUZZ_CHECK(rule.episodeFilter().isEmpty() || !RSS::AutoDownloadRule::isValidEpisodeFilter(rule.episodeFilter()));

    // The stored form reads back as an equal rule.
    const RSS::AutoDownloadRule again = RSS::AutoDownloadRule::fromJsonObject(rule.toJsonObject(), rule.name());
    FUZZ_CHECK(again == rule);
    return 0;
}
