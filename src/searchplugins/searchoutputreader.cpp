#include "searchoutputreader.h"

#include <utility>

#include <QString>

namespace
{
    enum SearchResultColumn
    {
        PL_DL_LINK,
        PL_NAME,
        PL_SIZE,
        PL_SEEDS,
        PL_LEECHS,
        PL_ENGINE_URL,
        PL_DESC_LINK,
        NB_PLUGIN_COLUMNS
    };

    qint64 readCount(const QStringView text)
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        return (ok && (value >= 0)) ? value : -1;
    }
}

QList<SearchResult> SearchOutputReader::read(const QByteArray &bytes)
{
    QByteArray output = bytes;
    output.replace('\r', QByteArray());

    QList<QByteArray> lines = output.split('\n');
    if (m_skippingLine)
    {
        if (lines.size() == 1)
            return {};
        lines.removeFirst();
        m_skippingLine = false;
    }
    else
    {
        lines.first().prepend(m_pendingOutput);
    }
    // Kept as it is: a blank at the end of a read may belong to a name.
    m_pendingOutput = lines.takeLast();
    if (m_pendingOutput.size() > MAX_LINE_LENGTH)
    {
        m_pendingOutput.clear();
        m_skippingLine = true;
    }

    QList<SearchResult> results;
    for (const QByteArray &line : std::as_const(lines))
    {
        if (const std::optional<SearchResult> result = parseSearchResult(QString::fromUtf8(line)))
            results.append(*result);
    }
    return results;
}

QList<SearchResult> SearchOutputReader::finish()
{
    m_skippingLine = false;
    const QByteArray rest = std::exchange(m_pendingOutput, {});
    if (const std::optional<SearchResult> result = parseSearchResult(QString::fromUtf8(rest)))
        return {*result};
    return {};
}

std::optional<SearchResult> SearchOutputReader::parseSearchResult(const QStringView line)
{
    const QList<QStringView> parts = line.split(u'|');
    const qsizetype count = parts.size();
    if (count < PL_DESC_LINK)
        return std::nullopt;

    SearchResult result;
    result.fileUrl = parts[PL_DL_LINK].trimmed().toString();
    result.fileName = parts[PL_NAME].trimmed().toString();

    bool ok = false;
    result.fileSize = parts[PL_SIZE].trimmed().toLongLong(&ok, 10);
    if (!ok)
        result.fileSize = 0;

    result.nbSeeders = readCount(parts[PL_SEEDS].trimmed());
    result.nbLeechers = readCount(parts[PL_LEECHS].trimmed());
    result.siteUrl = parts[PL_ENGINE_URL].trimmed().toString();
    if (count == NB_PLUGIN_COLUMNS)
        result.descrLink = parts[PL_DESC_LINK].trimmed().toString();
    return result;
}
