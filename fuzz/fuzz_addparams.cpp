// The form fields of a web API "add" request.

#include <QHash>
#include <QUrlQuery>

#include "torrent/magneturi.h"
#include "webapi/addtorrentparamsparser.h"

#include "fuzzsupport.h"

namespace
{
    bool startsWithAny(const QString &text, const QStringList &prefixes)
    {
        for (const QString &prefix : prefixes)
        {
            if (text.startsWith(prefix, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }
}

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    // the input is a form body, as the request parser hands it over
    const QUrlQuery query {FuzzSupport::text(data, size)};
    QHash<QString, QString> params;
    // A field given twice keeps its last value, since insert() replaces the earlier one.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        params.insert(item.first, item.second);

    const AddTorrentParamsParser::Request request = AddTorrentParamsParser::parse(params);
    // a name that is given always sets its member
    FUZZ_CHECK(params.value(QStringLiteral("contentLayout")).isEmpty() || request.params.contentLayout.has_value());
    FUZZ_CHECK(params.value(QStringLiteral("stopCondition")).isEmpty() || request.params.stopCondition.has_value());

    // Static, so the list is built once and not for every input.
    static const QStringList schemes {QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("magnet:")};
    for (const QString &source : request.sources)
    {
        FUZZ_CHECK(!source.isEmpty() && (source == source.trimmed()));
        // A source without a known scheme must hold no colon and be accepted by MagnetUri as it
        // stands.
        FUZZ_CHECK(startsWithAny(source, schemes)
            || (!source.contains(QLatin1Char(':')) && BitTorrent::MagnetUri(source).isValid()));
    }
    for (const QString &source : request.refusedSources)
    {
        // Refused sources come back as single lines, and without the question mark that would
        // begin a query string.
        FUZZ_CHECK(!source.contains(QLatin1Char('\n')) && !source.contains(QLatin1Char('\r')));
        FUZZ_CHECK(!source.contains(QLatin1Char('?')));
    }
    for (const QNetworkCookie &cookie : request.cookies)
        FUZZ_CHECK(cookie.name().size() >= 2);
    // A comma inside a tag would mean that the list had not been split fully.
    for (const QString &tag : request.params.tags)
        FUZZ_CHECK(!tag.isEmpty() && (tag == tag.trimmed()) && !tag.contains(QLatin1Char(',')));
    // Holds for an absent name as well, since trimming an empty string changes nothing.
    FUZZ_CHECK(request.params.name == request.params.name.trimmed());
    return 0;
}
