#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QStringView>

#include "searchresult.h"

// Turns the standard output of a search, as it arrives in pieces, into
// results: one result line of '|'-separated fields per line.
class SearchOutputReader
{
public:
    // The results of the lines that the bytes complete.
    QList<SearchResult> read(const QByteArray &bytes);
    // The result of a last line that came without a line end.
    QList<SearchResult> finish();

    static std::optional<SearchResult> parseSearchResult(QStringView line);

    // A longer line is no result: it is dropped as it arrives instead of
    // being gathered whole.
    static constexpr qsizetype MAX_LINE_LENGTH = 65536;

private:
    QByteArray m_pendingOutput;
    bool m_skippingLine = false;
};
