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

private:
    QByteArray m_pendingOutput;
};
