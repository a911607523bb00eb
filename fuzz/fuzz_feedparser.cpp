// Downloaded RSS and Atom documents. Each input goes twice through one
// parser, so that the second run meets the first run's build date.

#include <algorithm>

#include <QSet>

#include "feeds/rssarticle.h"
#include "feeds/rssparser.h"

#include "fuzzsupport.h"

namespace
{
    void checkResult(const RSS::Private::ParsingResult &result)
    {
        FUZZ_CHECK(result.error.isEmpty() || result.error.endsWith(u'.'));

        QSet<QString> ids;
        for (const QVariantHash &article : result.articles)
        {
            const QString id = article.value(RSS::Article::KeyId).toString();
            FUZZ_CHECK(!id.isEmpty());
            FUZZ_CHECK(!ids.contains(id));
            ids.insert(id);
            FUZZ_CHECK(article.contains(RSS::Article::KeyTorrentURL));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    static const bool silenced = (FuzzSupport::silenceMessages(), true);
    (void)silenced;

    const QByteArray document = FuzzSupport::bytes(data, size);
    RSS::Private::Parser parser {{}};

    QList<RSS::Private::ParsingResult> results;
    QObject::connect(&parser, &RSS::Private::Parser::finished, &parser
            , [&results](const RSS::Private::ParsingResult &result)
    {
        checkResult(result);
        results.append(result);
    });

    parser.parse(document);
    parser.parse(document);
    FUZZ_CHECK(results.size() == 2);

    // The second run stops at an unchanged build date or reads the same;
    // after an error nothing was stored that could stop it.
    FUZZ_CHECK(results[1].articles.size() <= results[0].articles.size());
    if (!results[0].error.isEmpty())
    {
        FUZZ_CHECK(results[1].error == results[0].error);
        FUZZ_CHECK(results[1].articles.size() == results[0].articles.size());
    }

    // With a limit, a fresh parser keeps that many of the same articles.
    RSS::Private::Parser limited {{}};
    limited.setMaxArticles(3);
    QObject::connect(&limited, &RSS::Private::Parser::finished, &limited
            , [&results](const RSS::Private::ParsingResult &result)
    {
        checkResult(result);
        FUZZ_CHECK(result.articles.size() == std::min<qsizetype>(3, results[0].articles.size()));
        QSet<QString> all;
        for (const QVariantHash &article : results[0].articles)
            all.insert(article.value(RSS::Article::KeyId).toString());
        for (const QVariantHash &article : result.articles)
            FUZZ_CHECK(all.contains(article.value(RSS::Article::KeyId).toString()));
    });
    limited.parse(document);
    return 0;
}
