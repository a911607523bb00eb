// The standard output of a search, cut into reads at points the input
// chooses: the first byte gives the number of cuts, each following byte the
// length of one read; the rest is the output, results and the framework's
// reports of failed plug-ins.

#include <algorithm>

#include <QList>

#include "searchplugins/searchoutputreader.h"

#include "fuzzsupport.h"

namespace
{
    // Two results count as equal when each of these fields matches; a field missing from this list
    // could differ between the two readers unnoticed.
    bool same(const SearchResult &left, const SearchResult &right)
    {
        return (left.fileName == right.fileName) && (left.fileUrl == right.fileUrl) && (left.fileSize == right.fileSize)
            && (left.nbSeeders == right.nbSeeders) && (left.nbLeechers == right.nbLeechers)
            && (left.siteUrl == right.siteUrl) && (left.descrLink == right.descrLink);
    }
}

// Sends the same bytes through two readers, one fed in pieces and one fed in a single read, and
// demands the same results and failures in the same order. The single read is the reference for
// both lists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    if (size == 0)
        return 0;

    // The cap keeps the length bytes inside the input: a first byte of 18 asks for 18 % 16 = 2
    // cuts, but an input of 2 bytes has room for just one. The empty input has returned already,
    // so size - 1 cannot wrap around.
    const size_t cutCount = std::min<size_t>(data[0] % 16, size - 1);
    QList<size_t> lengths;
    for (size_t i = 0; i < cutCount; ++i)
        lengths.append(data[1 + i]);
    // With 2 cuts in a 10-byte input, the output starts at byte 3 and is 7 bytes long. It is empty
    // when the lengths use up the input.
    const QByteArray output = FuzzSupport::bytes(data + 1 + cutCount, size - 1 - cutCount);

    SearchOutputReader pieces;
    QList<SearchResult> piecewise;
    qsizetype offset = 0;
    for (const size_t length : lengths)
    {
        // mid() gives fewer bytes than asked near the end, so the offset moves by what was really
        // taken and never passes the end of the output. A length of 0 makes an empty read, which
        // the reader has to accept as well.
        const QByteArray read = output.mid(offset, static_cast<qsizetype>(length));
        offset += read.size();
        piecewise.append(pieces.read(read));
    }
    piecewise.append(pieces.read(output.mid(offset)));
    // finish() comes after the last read, and its results belong to the list too; the failures are
    // taken only after it.
    piecewise.append(pieces.finish());

    // Where the reads were cut never changes the results or the failures.
    SearchOutputReader whole;
    QList<SearchResult> atOnce = whole.read(output);
    atOnce.append(whole.finish());
    // The loops below index both lists by the length of one, so the lengths have to agree first.
    FUZZ_CHECK(piecewise.size() == atOnce.size());
    const QList<SearchOutputReader::PluginFailure> failures = whole.takeFailures();
    const QList<SearchOutputReader::PluginFailure> piecewiseFailures = pieces.takeFailures();
    FUZZ_CHECK(failures.size() == piecewiseFailures.size());
    for (qsizetype i = 0; i < failures.size(); ++i)
    {
        FUZZ_CHECK((failures[i].name == piecewiseFailures[i].name) && (failures[i].reason == piecewiseFailures[i].reason));
        FUZZ_CHECK(!failures[i].name.isEmpty() && (failures[i].name.size() <= SearchOutputReader::MAX_NAME_LENGTH));
        FUZZ_CHECK(failures[i].reason.size() <= SearchOutputReader::MAX_NAME_LENGTH);
    }
    for (qsizetype i = 0; i < atOnce.size(); ++i)
    {
        FUZZ_CHECK(same(piecewise[i], atOnce[i]));
        // -1 is the lowest count let through, for seeders and leechers alike.
        FUZZ_CHECK(atOnce[i].nbSeeders >= -1);
        FUZZ_CHECK(atOnce[i].nbLeechers >= -1);
        FUZZ_CHECK(atOnce[i].fileName == atOnce[i].fileName.trimmed());
        FUZZ_CHECK(!atOnce[i].fileUrl.contains(u'|') && !atOnce[i].fileUrl.contains(u'\n'));
        FUZZ_CHECK(atOnce[i].fileName.size() <= SearchOutputReader::MAX_NAME_LENGTH);
        FUZZ_CHECK((atOnce[i].fileUrl.size() <= SearchOutputReader::MAX_LINK_LENGTH)
            && (atOnce[i].siteUrl.size() <= SearchOutputReader::MAX_LINK_LENGTH)
            && (atOnce[i].descrLink.size() <= SearchOutputReader::MAX_LINK_LENGTH));
    }
    return 0;
}
