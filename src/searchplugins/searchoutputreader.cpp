/*
 * Gathers output bytes into whole lines and makes of each line a result, a reported plug-in
 * failure, or nothing. read() must get the pieces in the order they arrive, as it carries the
 * unfinished tail over to the next call, and finish() parses that tail once the output has ended.
 * Results are returned at once, while failures gather until takeFailures() empties their list.
 */
#include "searchoutputreader.h"

#include <utility>

#include <QString>

namespace
{
    // The values index the split line, so their order must stay that of the fields in the output.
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

    const QStringView FAILURE_MARKER = u"#plugin-failed";

    // Gives -1 for a count that is not known: "12" is 12, but "-5" and "n/a" are both -1.
    qint64 readCount(const QStringView text)
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        return (ok && (value >= 0)) ? value : -1;
    }

    // Never between the two halves of a surrogate pair, and trimmed again.
    QString cut(QStringView text, const qsizetype length)
    {
        if (text.size() > length)
            text = text.left(text.at(length - 1).isHighSurrogate() ? (length - 1) : length).trimmed();
        return text.toString();
    }
}

QList<SearchResult> SearchOutputReader::read(const QByteArray &bytes)
{
    QByteArray output = bytes;
    output.replace('\r', QByteArray());

    // split() gives at least one part, even for no bytes, so first() and takeLast() have something
    // to take.
    QList<QByteArray> lines = output.split('\n');
    if (m_skippingLine)
    {
        // Without a line end in this piece, the overlong line still goes on.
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
        parseLine(line, results);
    return results;
}

QList<SearchResult> SearchOutputReader::finish()
{
    m_skippingLine = false;
    QList<SearchResult> results;
    parseLine(std::exchange(m_pendingOutput, {}), results);
    return results;
}

QList<SearchOutputReader::PluginFailure> SearchOutputReader::takeFailures()
{
    return std::exchange(m_failures, {});
}

void SearchOutputReader::parseLine(const QByteArray &line, QList<SearchResult> &results)
{
    const QString text = QString::fromUtf8(line);
    // No line fits both: a failure has exactly three fields, a result at least six.
    if (const std::optional<SearchResult> result = parseSearchResult(text))
        results.append(*result);
    else if (const std::optional<PluginFailure> failure = parseFailure(text))
        m_failures.append(*failure);
}

std::optional<SearchOutputReader::PluginFailure> SearchOutputReader::parseFailure(const QStringView line)
{
    const QList<QStringView> parts = line.split(u'|');
    if ((parts.size() != 3) || (parts[0] != FAILURE_MARKER))
        return std::nullopt;

    const QStringView name = parts[1].trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return PluginFailure {cut(name, MAX_NAME_LENGTH), cut(parts[2].trimmed(), MAX_NAME_LENGTH)};
}

std::optional<SearchResult> SearchOutputReader::parseSearchResult(const QStringView line)
{
    const QList<QStringView> parts = line.split(u'|');
    const qsizetype count = parts.size();
    if (count < PL_DESC_LINK)
        return std::nullopt;

    SearchResult result;
    result.fileUrl = cut(parts[PL_DL_LINK].trimmed(), MAX_LINK_LENGTH);
    result.fileName = cut(parts[PL_NAME].trimmed(), MAX_NAME_LENGTH);

    bool ok = false;
    result.fileSize = parts[PL_SIZE].trimmed().toLongLong(&ok, 10);
    // Only unreadable text becomes 0; a readable "-1" stays -1.
    if (!ok)
        result.fileSize = 0;

    result.nbSeeders = readCount(parts[PL_SEEDS].trimmed());
    result.nbLeechers = readCount(parts[PL_LEECHS].trimmed());
    result.siteUrl = cut(parts[PL_ENGINE_URL].trimmed(), MAX_LINK_LENGTH);
    // With six fields, or more than seven, the link stays empty.
    if (count == NB_PLUGIN_COLUMNS)
        result.descrLink = cut(parts[PL_DESC_LINK].trimmed(), MAX_LINK_LENGTH);
    return result;
}
