// IP filter files: whatever the user points the filter setting at, in any
// of the three formats.
//
// Input: the first byte picks the format (.dat, .p2p, .p2b), the rest is
// the file. The parser's line buffer is small, so that over-long lines are
// reached.

#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/logger.h"
#include "session/filterparserthread.h"

#include "fuzzsupport.h"

namespace
{
    const qsizetype BUFFER_SIZE = 64;
    const char *const EXTENSIONS[] = {".dat", ".p2p", ".p2b"};

    QTemporaryDir *folder = nullptr;
    // One parser for every input: a parser each would be a thread object
    // each, whose set-up outweighs the parse.
    FilterParserThread *parser = nullptr;
    int ruleCount = -1;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    FuzzSupport::startApplication("fuzz_ipfilter");
    Logger::createInstance();
    static QTemporaryDir theFolder;
    folder = &theFolder;
    static FilterParserThread theParser {nullptr, BUFFER_SIZE};
    parser = &theParser;
    QObject::connect(parser, &FilterParserThread::IPFilterParsed, [](const int count) { ruleCount = count; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    if (size < 1)
        return 0;

    const int format = data[0] % 3;
    const QByteArray contents = FuzzSupport::bytes((data + 1), (size - 1));
    const QString path = folder->filePath(QStringLiteral("filter") + QString::fromLatin1(EXTENSIONS[format]));
    {
        QFile file {path};
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(contents) == contents.size());
    }

    // a fresh log each time: kept messages would look like leaks to the
    // fuzzer and make it scan the heap after every input
    Logger::destroyInstance();
    Logger::createInstance();

    ruleCount = -1;
    parser->startParsing(Path(path));
    parser->wait();
    QCoreApplication::processEvents();
    FUZZ_CHECK(ruleCount >= 0);

    // At most one rule per line, or per 9-byte record (a NUL-terminated
    // name and two addresses).
    const qsizetype limit = (format == 2) ? (contents.size() / 9) : (contents.count('\n') + 1);
    FUZZ_CHECK(ruleCount <= limit);
    const lt::ip_filter filter = parser->parsedFilter();
    FUZZ_CHECK((ruleCount > 0) || (std::get<0>(filter.export_filter()).size() == 1));
    return 0;
}
