#pragma once

#include <atomic>

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>

#include <QtGlobal>
#include <QThread>

#include "foundation/path.h"

class QFile;

// Reads an IP filter file (eMule ".dat", PeerGuardian ".p2p" or ".p2b") on a
// thread of its own into an engine filter that blocks every listed range.
// The result signals are emitted on the owner's thread, and only for the
// parse started last.
class FilterParserThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilterParserThread)

public:
    static constexpr qsizetype DEFAULT_BUFFER_SIZE = 2 * 1024 * 1024;

    // bufferSize bounds the length of a text line (one byte is kept for
    // the terminating NUL); longer lines are malformed.
    explicit FilterParserThread(QObject *parent = nullptr, qsizetype bufferSize = DEFAULT_BUFFER_SIZE);
    ~FilterParserThread() override;

    // Stops a running parse (its result is dropped) and starts a new one.
    void startParsing(const Path &filePath);
    // The filter of the last parse; read it once IPFilterParsed arrived.
    lt::ip_filter parsedFilter() const;

signals:
    void IPFilterParsed(int ruleCount);
    void IPFilterError();

protected:
    void run() override;

private:
    int parseDATFile();
    int parseP2PFile();
    int parseP2BFile();
    template <typename LineParser>
    int parseTextFile(LineParser parseLine);
    bool openFile(QFile &file) const;
    void deliverResult(quint64 generation, bool failed, int ruleCount);

    std::atomic_bool m_abort {false};
    Path m_filePath;
    lt::ip_filter m_filter;
    const qsizetype m_bufferSize;
    // Numbers the parses: a result that arrives after a later
    // startParsing belongs to a replaced parse.
    quint64 m_generation = 0;
};
