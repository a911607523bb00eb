#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QStringView>

#include "searchresult.h"

// Turns the standard output of a search, as it arrives in pieces, into
// results: one result line of '|'-separated fields per line. The framework
// adds a line "#plugin-failed|<name>|<reason>" for each plug-in that failed.
class SearchOutputReader
{
public:
    struct PluginFailure
    {
        QString name;
        QString reason;
    };

    // The results of the lines that the bytes complete.
    QList<SearchResult> read(const QByteArray &bytes);
    // The result of a last line that came without a line end.
    QList<SearchResult> finish();
    // The failures reported since the last call.
    QList<PluginFailure> takeFailures();

    static std::optional<SearchResult> parseSearchResult(QStringView line);
    static std::optional<PluginFailure> parseFailure(QStringView line);

    // A longer line is no result: it is dropped as it arrives instead of
    // being gathered whole.
    static constexpr qsizetype MAX_LINE_LENGTH = 65536;
    // Longer texts of a result are cut to this many characters: no torrent
    // name or link is that long, and a plug-in's output must not take the
    // memory of the daemon.
    static constexpr qsizetype MAX_NAME_LENGTH = 1024;
    static constexpr qsizetype MAX_LINK_LENGTH = 8192;

private:
    void parseLine(const QByteArray &line, QList<SearchResult> &results);

    QByteArray m_pendingOutput;
    bool m_skippingLine = false;
    QList<PluginFailure> m_failures;
};
