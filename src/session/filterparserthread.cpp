/*
 * Reads an IP filter file on a worker thread and turns its ranges into blocking rules of an engine
 * filter. startParsing stops the current parse, clears the result and starts run(), which picks a
 * parser by extension; the two text formats share one line reader and differ only in how a line is
 * split. The owner and the worker use m_filter without a lock, so startParsing and deliverResult
 * wait for the worker to end before going on. The abort flag ends a parse early, and the
 * generation number rejects a result queued before a newer parse began.
 */
#include "filterparserthread.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include <libtorrent/error_code.hpp>

#include <QFile>
#include <QMetaObject>
#include <QScopeGuard>
#include <QtEndian>

#include "foundation/global.h"
#include "foundation/logger.h"

namespace
{
    // Errors beyond this many are only counted.
    const int MAX_LOGGED_ERRORS = 5;

    bool isWhiteSpace(const char c)
    {
        return (c == ' ') || (c == '\t') || (c == '\n') || (c == '\v') || (c == '\f') || (c == '\r');
    }

    char *findChar(char *begin, char *end, const char c)
    {
        return static_cast<char *>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
    }

    char *findLastChar(char *begin, char *end, const char c)
    {
        while (end > begin)
        {
            --end;
            if (*end == c)
                return end;
        }
        return nullptr;
    }

    // Overwrites the white space at both ends of [begin, end) with NUL
    // bytes and narrows the range to what is left.
    void trim(char *&begin, char *&end)
    {
        // The NUL written at the new end matters: the general address parser reads up to a NUL,
        // not up to end. A range of nothing but white space is emptied here, and the second loop
        // then has nothing to do.
        while ((end > begin) && isWhiteSpace(end[-1]))
            *--end = '\0';
        while ((begin < end) && isWhiteSpace(*begin))
            *begin++ = '\0';
    }

    // A signed decimal number as the filter formats write them: leading
    // white space and one sign allowed, reading stops at the first
    // character that is not a digit, no digits read as 0. Returns where
    // reading stopped (begin when there were no digits). Large values
    // saturate: every caller only compares with small bounds.
    const char *readNumber(const char *begin, const char *end, long long &value)
    {
        const char *pos = begin;
        while ((pos < end) && isWhiteSpace(*pos))
            ++pos;
        bool negative = false;
        if ((pos < end) && ((*pos == '+') || (*pos == '-')))
        {
            negative = (*pos == '-');
            ++pos;
        }
        const char *digits = pos;
        long long number = 0;
        while ((pos < end) && (*pos >= '0') && (*pos <= '9'))
        {
            // Stops growing at seven digits but keeps consuming them, so the returned position is
            // right and nothing overflows: 12345678 yields 1234567, still far above the bounds of
            // 127 and 255.
            if (number < 1000000)
                number = (number * 10) + (*pos - '0');
            ++pos;
        }
        if (pos == digits)
        {
            value = 0;
            return begin;
        }
        value = negative ? -number : number;
        return pos;
    }

    // The number has to fill the whole part, so "12a" fails because reading stops before the end.
    // On success the earlier octets move up by 8 bits: 1, 2, 3 and 4 build 0x01020304. On failure
    // address is left alone.
    bool readOctet(const char *begin, const char *end, std::uint32_t &address)
    {
        long long value = 0;
        if ((readNumber(begin, end, value) != end) || (value < 0) || (value > 255))
            return false;
        address = (address << 8) | static_cast<std::uint32_t>(value);
        return true;
    }

    // [begin, end) is NUL-terminated at end. Dotted quads are read leniently
    // (leading zeros, text after a fourth '.'); anything else goes to the
    // general parser, which also takes IPv6.
    bool parseIPAddress(const char *begin, const char *end, lt::address &address)
    {
        std::uint32_t v4 = 0;
        int octets = 0;
        const char *part = begin;
        bool dotted = true;
        for (const char *pos = begin; pos < end; ++pos)
        {
            if (*pos != '.')
                continue;
            if (!readOctet(part, pos, v4))
            {
                dotted = false;
                break;
            }
            part = pos + 1;
            if (++octets == 4)
            {
                address = lt::address_v4(v4);
                return true;
            }
        }
        if (dotted && (octets == 3) && (part < end) && readOctet(part, end, v4))
        {
            address = lt::address_v4(v4);
            return true;
        }

        lt::error_code ec;
        address = lt::make_address(begin, ec);
        return !ec;
    }

    // Two pointer pairs into the line buffer, begin inclusive and end exclusive. They own nothing
    // and hold only until the buffer is refilled.
    struct RangeText
    {
        char *startBegin = nullptr;
        char *startEnd = nullptr;
        char *endBegin = nullptr;
        char *endEnd = nullptr;
    };

    enum class LineSplit
    {
        Range,
        Skip,
        Malformed
    };

    // eMule: "start - end , access , description"
    LineSplit splitDATLine(char *line, char *lineEnd, RangeText &range)
    {
        char *rangeEnd = lineEnd;
        if (char *firstComma = findChar(line, lineEnd, ','))
        {
            char *accessEnd = lineEnd;
            if (char *secondComma = findChar((firstComma + 1), lineEnd, ','))
            {
                *secondComma = '\0';
                accessEnd = secondComma;
            }
            long long access = 0;
            readNumber((firstComma + 1), accessEnd, access);
            // above 127 the range is allowed, not blocked
            if (access > 127)
                return LineSplit::Skip;
            *firstComma = '\0';
            rangeEnd = firstComma;
        }

        // Searches only before the first comma, so a dash in the description cannot be taken for
        // the one in the range. Without a comma the whole line is the range, and it counts as
        // blocked.
        char *dash = findChar(line, rangeEnd, '-');
        if (!dash)
            return LineSplit::Malformed;
        *dash = '\0';
        range = {line, dash, (dash + 1), rangeEnd};
        return LineSplit::Range;
    }

    // PeerGuardian text: "name:start-end", the name may hold ':'
    LineSplit splitP2PLine(char *line, char *lineEnd, RangeText &range)
    {
        char *colon = findLastChar(line, lineEnd, ':');
        if (!colon)
            return LineSplit::Malformed;
        char *dash = findChar((colon + 1), lineEnd, '-');
        if (!dash)
            return LineSplit::Malformed;
        *colon = '\0';
        *dash = '\0';
        range = {(colon + 1), dash, (dash + 1), lineEnd};
        return LineSplit::Range;
    }

    // The parse errors of a text file: the first few logged as they occur.
    class TextErrors
    {
    public:
        void report(const QString &message)
        {
            ++m_count;
            if (m_count <= MAX_LOGGED_ERRORS)
                logMessage(message, Log::CRITICAL);
        }

        void reportSummary() const
        {
            // With 8 errors, 5 were logged as they came and this line reports the other 3.
            if (m_count > MAX_LOGGED_ERRORS)
            {
                logMessage(FilterParserThread::tr("%1 extra IP filter parsing errors occurred.")
                    .arg(m_count - MAX_LOGGED_ERRORS), Log::CRITICAL);
            }
        }

    private:
        int m_count = 0;
    };

    enum class LineError
    {
        Malformed,
        StartMalformed,
        EndMalformed,
        MixedFamilies
    };

    QString lineErrorMessage(const LineError error, const int lineNumber)
    {
        switch (error)
        {
        case LineError::StartMalformed:
            return FilterParserThread::tr("IP filter line %1 is malformed. Start IP of the range is malformed.").arg(lineNumber);
        case LineError::EndMalformed:
            return FilterParserThread::tr("IP filter line %1 is malformed. End IP of the range is malformed.").arg(lineNumber);
        case LineError::MixedFamilies:
            return FilterParserThread::tr("IP filter line %1 is malformed. One IP is IPv4 and the other is IPv6!").arg(lineNumber);
        case LineError::Malformed:
            break;
        }
        return FilterParserThread::tr("IP filter line %1 is malformed.").arg(lineNumber);
    }

    bool readUInt32(QFile &file, std::uint32_t &value)
    {
        uchar bytes[4];
        if (file.read(reinterpret_cast<char *>(bytes), sizeof(bytes)) != sizeof(bytes))
            return false;
        value = qFromBigEndian<quint32>(bytes);
        return true;
    }

    // Reads up to and including a NUL byte; false when nothing was read.
    bool skipName(QFile &file)
    {
        char c = 0;
        // Tells the end of the file from an empty name: a lone NUL counts as read. A name cut off
        // by the end of the file also returns true, and the failure shows at the next read.
        bool readAny = false;
        while (file.getChar(&c))
        {
            readAny = true;
            if (c == '\0')
                break;
        }
        return readAny;
    }

    void logP2BError()
    {
        logMessage(FilterParserThread::tr("Parsing Error: The filter file is not a valid PeerGuardian P2B file."), Log::CRITICAL);
    }
}

// The buffer has at least 2 bytes, one for text and one for the NUL; with no room for text the
// read loop would ask for 0 bytes and stop at once.
FilterParserThread::FilterParserThread(QObject *parent, const qsizetype bufferSize)
    : QThread(parent)
    , m_bufferSize {std::max<qsizetype>(bufferSize, 2)}
{
}

// run() uses the members, so the thread must have ended before they are destroyed. wait() returns
// at once if it is not running.
FilterParserThread::~FilterParserThread()
{
    m_abort = true;
    wait();
}

// Must be called on the thread that owns this object, where deliverResult runs too: both use
// m_generation without a lock. The call blocks until an earlier parse has noticed the abort flag
// and ended.
void FilterParserThread::startParsing(const Path &filePath)
{
    if (isRunning())
    {
        m_abort = true;
        wait();
    }

    // Cleared only after the old thread has ended, or that thread could miss the request and go
    // on. A result it had already queued is caught by the new generation number.
    m_abort = false;
    m_filePath = filePath;
    m_filter = lt::ip_filter();
    ++m_generation;
    start();
}

lt::ip_filter FilterParserThread::parsedFilter() const
{
    return m_filter;
}

void FilterParserThread::run()
{
    const quint64 generation = m_generation;

    int ruleCount = 0;
    // Another extension reads nothing and still delivers a result, with an empty filter and 0
    // rules.
    if (m_filePath.hasExtension(u".p2p"))
        ruleCount = parseP2PFile();
    else if (m_filePath.hasExtension(u".p2b"))
        ruleCount = parseP2BFile();
    else if (m_filePath.hasExtension(u".dat"))
        ruleCount = parseDATFile();

    if (m_abort)
        return;

    // The result goes to this object's own (the owner's) thread: it is
    // dropped with the object, and by deliverResult once replaced.
    try
    {
        QMetaObject::invokeMethod(this, [this, generation, ruleCount] { deliverResult(generation, false, ruleCount); }
            , Qt::QueuedConnection);
    }
    catch (const std::exception &)
    {
        try
        {
            QMetaObject::invokeMethod(this, [this, generation] { deliverResult(generation, true, 0); }, Qt::QueuedConnection);
        }
        catch (const std::exception &exc)
        {
            // nothing reaches the session: the filter it has stays in place
            logMessage(tr("IP filter: the parsed filter could not be handed over. Reason: %1")
                .arg(QString::fromLocal8Bit(exc.what())), Log::CRITICAL);
        }
    }
}

void FilterParserThread::deliverResult(const quint64 generation, const bool failed, const int ruleCount)
{
    if ((generation != m_generation) || m_abort)
        return;

    // run() is returning: after this the filter is read by nobody else
    wait();
    if (failed)
        emit IPFilterError();
    else
        emit IPFilterParsed(ruleCount);
}

// A missing file fails without a log line, one that cannot be opened with it; the parsers return 0
// rules in both cases.
bool FilterParserThread::openFile(QFile &file) const
{
    file.setFileName(m_filePath.data());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
    {
        logMessage(tr("I/O Error: Could not open IP filter file in read mode."), Log::CRITICAL);
        return false;
    }
    return true;
}

// Fills one buffer from the file, parses each finished line in place and moves the unfinished tail
// to the front before reading more. With a capacity of 10, a file of "abc" and "defghijkl", each
// with a line feed, is read as 10 bytes, giving "abc" and a tail of 6, and then as 4 more, which
// complete the second line. Returns the number of lines that became rules.
template <typename LineSplitter>
int FilterParserThread::parseTextFile(LineSplitter splitLine)
{
    QFile file;
    if (!openFile(file))
        return 0;

    // Lines are cut in place in this one buffer; no allocation per line.
    std::vector<char> buffer(static_cast<std::size_t>(m_bufferSize), '\0');
    char *const data = buffer.data();
    const qsizetype capacity = m_bufferSize - 1;  // one byte for a NUL
    TextErrors errors;
    int ruleCount = 0;
    int lineNumber = 0;

    const auto parseLine = [&](char *line, char *lineEnd)
    {
        ++lineNumber;
        // the line is NUL-terminated at lineEnd; an earlier NUL ends it too
        if (char *nul = findChar(line, lineEnd, '\0'))
            lineEnd = nul;
        if ((lineEnd > line) && (lineEnd[-1] == '\r'))
            *--lineEnd = '\0';
        // Looking at line[1] stays inside the buffer even for a line of one character, since a NUL
        // follows it; for an empty line the test already ends at line[0].
        if ((line[0] == '#') || ((line[0] == '/') && (line[1] == '/')))
            return;

        RangeText range;
        const LineSplit split = splitLine(line, lineEnd, range);
        if (split == LineSplit::Skip)
            return;
        if (split == LineSplit::Malformed)
        {
            errors.report(lineErrorMessage(LineError::Malformed, lineNumber));
            return;
        }

        lt::address first;
        lt::address last;
        trim(range.startBegin, range.startEnd);
        if (!parseIPAddress(range.startBegin, range.startEnd, first))
        {
            errors.report(lineErrorMessage(LineError::StartMalformed, lineNumber));
            return;
        }
        trim(range.endBegin, range.endEnd);
        if (!parseIPAddress(range.endBegin, range.endEnd, last))
        {
            errors.report(lineErrorMessage(LineError::EndMalformed, lineNumber));
            return;
        }
        if (first.is_v4() != last.is_v4())
        {
            errors.report(lineErrorMessage(LineError::MixedFamilies, lineNumber));
            return;
        }
        if (last < first)
        {
            errors.report(lineErrorMessage(LineError::Malformed, lineNumber));
            return;
        }

        try
        {
            m_filter.add_rule(first, last, lt::ip_filter::blocked);
            ++ruleCount;
        }
        catch (const std::exception &exc)
        {
            errors.report(tr("IP filter exception thrown for line %1. Exception is: %2")
                .arg(QString::number(lineNumber), QString::fromLocal8Bit(exc.what())));
        }
    };

    qsizetype carried = 0;
    // inside a line longer than the buffer: its rest is dropped up to the next line feed
    bool skippingLongLine = false;
    // The abort flag is looked at once per buffer, so a stopped parse may still finish the lines
    // already read.
    while (!m_abort)
    {
        const qint64 bytesRead = file.read((data + carried), (capacity - carried));
        if (bytesRead < 0)
            break;
        if (bytesRead == 0)
        {
            // A last line without a line feed is still parsed, unless it is the rest of a line
            // that was too long and has been reported already.
            if ((carried > 0) && !skippingLongLine)
            {
                data[carried] = '\0';
                parseLine(data, (data + carried));
            }
            break;
        }

        const qsizetype filled = carried + static_cast<qsizetype>(bytesRead);
        qsizetype lineStart = 0;
        while (char *lineFeed = findChar((data + lineStart), (data + filled), '\n'))
        {
            *lineFeed = '\0';
            if (skippingLongLine)
                skippingLongLine = false;
            else
                parseLine((data + lineStart), lineFeed);
            lineStart = (lineFeed - data) + 1;
        }

        carried = filled - lineStart;
        if (skippingLongLine)
        {
            carried = 0;
        }
        else if (carried == capacity)
        {
            // A full buffer without a line feed: a line of exactly this
            // length still fits when its line feed (or the end) comes next.
            char next = 0;
            // The byte after a full buffer decides, and it is consumed either way: it is the line
            // feed of a line that just fits, or one more character of a line to drop.
            if (!file.getChar(&next) || (next == '\n'))
            {
                data[capacity] = '\0';
                parseLine(data, (data + capacity));
            }
            else
            {
                // Counted here because parseLine never sees this line; when its line feed turns up
                // later, it is not counted again.
                ++lineNumber;
                errors.report(lineErrorMessage(LineError::Malformed, lineNumber));
                skippingLongLine = true;
            }
            carried = 0;
        }
        else if ((carried > 0) && (lineStart > 0))
        {
            std::memmove(data, (data + lineStart), static_cast<std::size_t>(carried));
        }
    }

    errors.reportSummary();
    return ruleCount;
}

int FilterParserThread::parseDATFile()
{
    return parseTextFile(splitDATLine);
}

int FilterParserThread::parseP2PFile()
{
    return parseTextFile(splitP2PLine);
}

int FilterParserThread::parseP2BFile()
{
    QFile file;
    if (!openFile(file))
        return 0;

    static const char MAGIC[] = "\xFF\xFF\xFF\xFFP2B";
    char header[8];
    if ((file.read(header, sizeof(header)) != sizeof(header)) || (std::memcmp(header, MAGIC, 7) != 0))
    {
        logP2BError();
        return 0;
    }
    const int version = static_cast<uchar>(header[7]);
    if ((version < 1) || (version > 3))
    {
        logP2BError();
        return 0;
    }

    int ruleCount = 0;
    // No per-rule errors in this format: a reversed range or a rule the
    // filter refuses is left out, and the ranges left unblocked are counted
    // in one line at the end.
    int leftOut = 0;
    // Runs on every return below, including those after a broken record, so the count is reported
    // once whichever way the parse ends.
    const auto reportLeftOut = qScopeGuard([&leftOut]
    {
        if (leftOut > 0)
            logMessage(tr("%1 ranges of the IP filter file could not be applied.").arg(leftOut), Log::WARNING);
    });
    const auto addRule = [this, &ruleCount, &leftOut](const std::uint32_t first, const std::uint32_t last)
    {
        if (first > last)
        {
            ++leftOut;
            return;
        }
        try
        {
            m_filter.add_rule(lt::address_v4(first), lt::address_v4(last), lt::ip_filter::blocked);
            ++ruleCount;
        }
        catch (const std::exception &)
        {
            ++leftOut;
        }
    };

    if (version < 3)
    {
        // Versions 1 and 2 hold records of a name, a first and a last address up to the end of the
        // file. Ending before a name is the normal finish; ending inside the addresses is an
        // error, though the rules read so far stay.
        while (!m_abort && skipName(file))
        {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            if (!readUInt32(file, first) || !readUInt32(file, last))
            {
                logP2BError();
                return ruleCount;
            }
            addRule(first, last);
        }
        return ruleCount;
    }

    // Version 3 puts a counted table of names before a counted list of ranges. The names are only
    // stepped over to reach the ranges, and the name index in each range is read just to get past
    // it.
    std::uint32_t nameCount = 0;
    if (!readUInt32(file, nameCount))
    {
        logP2BError();
        return ruleCount;
    }
    // The count comes from the file but sizes no allocation; when it is too large, the loop ends
    // at the first read that fails.
    for (std::uint32_t i = 0; i < nameCount; ++i)
    {
        if (!skipName(file))
        {
            logP2BError();
            return ruleCount;
        }
        if (m_abort)
            return ruleCount;
    }

    std::uint32_t rangeCount = 0;
    if (!readUInt32(file, rangeCount))
    {
        logP2BError();
        return ruleCount;
    }
    for (std::uint32_t i = 0; i < rangeCount; ++i)
    {
        std::uint32_t nameIndex = 0;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (!readUInt32(file, nameIndex) || !readUInt32(file, first) || !readUInt32(file, last))
        {
            logP2BError();
            return ruleCount;
        }
        addRule(first, last);
        if (m_abort)
            return ruleCount;
    }
    return ruleCount;
}
