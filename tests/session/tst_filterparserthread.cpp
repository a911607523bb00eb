/*
 * Feeds hand-made IP filter files to the filter parser and checks three results together: the rule
 * count in its signal, the addresses the filter blocks, and the CRITICAL log messages. The parse
 * helpers write a file into a shared temporary folder, wait for the signal and collect all three
 * in a ParseResult, which the tests compare with their expectations. The logger has to exist
 * before the first parse, since messages are picked out by log id. For the permission test the
 * program starts itself as a child, which parses one file and prints the outcome.
 */
#include <cstdio>

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "session/filterparserthread.h"
#include "support/fcorechild.h"

namespace
{
    const char PARSE_CHILD_MARKER[] = "--parse-as-child";

    struct ParseResult
    {
        // Stays -1 if the file could not be written or no signal came in time. A parser that
        // answers but found nothing gives 0, so the two cases stay apart.
        int ruleCount = -1;
        lt::ip_filter filter;
        QStringList critical;  // CRITICAL messages in order
    };

    int lastLogId()
    {
        // A starting id of -1 asks for the whole log. It is also returned for an empty log, so
        // that a later query from it misses nothing.
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(-1);
        return messages.isEmpty() ? -1 : messages.last().id;
    }

    QStringList criticalMessagesAfter(const int id)
    {
        QStringList texts;
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(id);
        for (const Log::Msg &msg : messages)
        {
            if (msg.type == Log::CRITICAL)
                texts << msg.message;
        }
        return texts;
    }

    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && (file.write(data) == data.size());
    }

    bool isBlocked(const lt::ip_filter &filter, const char *address)
    {
        // The access value is a bit mask, 0 for addresses no rule covers. make_address takes IPv4
        // and IPv6 text and throws on anything else, so a mistyped probe cannot pass as allowed.
        return (filter.access(lt::make_address(address)) & lt::ip_filter::blocked) != 0;
    }

    QByteArray be32(const quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }

    quint32 v4(const char *text)
    {
        return lt::make_address_v4(text).to_uint();
    }

    QByteArray p2bHeader(const char version)
    {
        // The version is added as a byte of its own, so version 0 is kept as a NUL instead of
        // ending the string: 7 bytes of magic and 1 of version, 8 in all.
        return QByteArray("\xFF\xFF\xFF\xFFP2B", 7) + QByteArray(1, version);
    }

    QByteArray p2bRecord(const QByteArray &name, const char *first, const char *last)
    {
        // Layout of a version 1 or 2 record: name, NUL, then both addresses in big-endian order.
        // The name "first" makes 5 + 1 + 8 = 14 bytes, an empty name 9.
        return name + QByteArray(1, '\0') + be32(v4(first)) + be32(v4(last));
    }

    // Blocked probes and allowed probes of a filter.
    using Probes = QList<QPair<QByteArray, bool>>;
}

// The alias is needed because the comma in QPair<QByteArray, bool> would split the arguments of
// this macro and of QFETCH. The declaration lets a QVariant carry the type from the data rows, and
// it must stand outside any namespace.
Q_DECLARE_METATYPE(Probes)

class TestFilterParserThread final : public QObject
{
    Q_OBJECT

private:
    ParseResult parse(const QString &fileName, const QByteArray &contents
        , const qsizetype bufferSize = FilterParserThread::DEFAULT_BUFFER_SIZE)
    {
        const QString path = m_dir.filePath(fileName);
        if (!writeFile(path, contents))
            return {};
        return parsePath(path, bufferSize);
    }

    ParseResult parsePath(const QString &path, const qsizetype bufferSize = FilterParserThread::DEFAULT_BUFFER_SIZE)
    {
        ParseResult result;
        // Taken before the parser starts, so that messages of earlier parses are left out and none
        // of this one's is missed.
        const int logStart = lastLogId();
        FilterParserThread parser {nullptr, bufferSize};
        QSignalSpy parsedSpy {&parser, &FilterParserThread::IPFilterParsed};
        parser.startParsing(Path(path));
        // The spy's wait runs the event loop, which the parser needs to deliver its signal. On a
        // timeout the result keeps ruleCount -1, which no test expects.
        if (!parsedSpy.wait(60000))
            return result;
        result.ruleCount = parsedSpy.first().first().toInt();
        result.filter = parser.parsedFilter();
        result.critical = criticalMessagesAfter(logStart);
        return result;
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Logger::createInstance();
    }

    void cleanupTestCase()
    {
        Logger::destroyInstance();
    }

    void textLines_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("ruleCount");
        QTest::addColumn<Probes>("probes");
        QTest::addColumn<QStringList>("errors");

        const Probes eMuleRange {{"1.9.95.255", false}, {"1.9.96.0", true}, {"1.9.96.87", true}
            , {"1.9.96.255", true}, {"1.9.97.0", false}};
        QTest::newRow("dat line")
            << u"a.dat"_qs << QByteArray("001.009.096.000 - 001.009.096.255 , 000 , Some organization\n")
            << 1 << eMuleRange << QStringList();
        // The limit lies between this row and the next: 127 still blocks, while at 128 the line is
        // valid but allows, so it counts as no rule and logs no error.
        QTest::newRow("dat access 128 allows")
            << u"a.dat"_qs << QByteArray("001.009.096.000 - 001.009.096.255 , 128 , Some organization\n")
            << 0 << Probes {{"1.9.96.0", false}} << QStringList();
        QTest::newRow("dat access 127 blocks")
            << u"a.dat"_qs << QByteArray("001.009.096.000 - 001.009.096.255 , 127 , Some organization\n")
            << 1 << eMuleRange << QStringList();
        QTest::newRow("dat without access field")
            << u"a.dat"_qs << QByteArray("001.009.096.000 - 001.009.096.255\n")
            << 1 << eMuleRange << QStringList();
        QTest::newRow("dat last line without line feed, CRLF before it")
            << u"a.dat"_qs << QByteArray("10.0.0.0 - 10.0.0.9 , 0 , x\r\n001.009.096.000 - 001.009.096.255 , 0 , y")
            << 2 << (eMuleRange + Probes {{"10.0.0.9", true}, {"10.0.0.10", false}}) << QStringList();
        QTest::newRow("dat comments counted, blank line malformed")
            << u"a.dat"_qs << QByteArray("# comment\n// comment\n\n1.2.3.4 - 1.2.3.5\n")
            << 1 << Probes {{"1.2.3.5", true}} << QStringList {u"IP filter line 3 is malformed."_qs};
        QTest::newRow("dat text after a fourth dot")
            << u"a.dat"_qs << QByteArray("1.2.3.4.junk - 1.2.3.8\n")
            << 1 << Probes {{"1.2.3.3", false}, {"1.2.3.4", true}, {"1.2.3.8", true}} << QStringList();
        // Each line fails at a different stage: three octets in the start address, 256 above the
        // octet limit of 255 in the end address, and no dash to split the range at. The message
        // names the address only once the line could be split.
        QTest::newRow("dat short and large octets")
            << u"a.dat"_qs << QByteArray("1.2.3 - 1.2.3.9\n1.2.3.0 - 1.2.3.256\n1.2.3.0 1.2.3.9\n")
            << 0 << Probes {{"1.2.3.0", false}}
            << QStringList {u"IP filter line 1 is malformed. Start IP of the range is malformed."_qs
                , u"IP filter line 2 is malformed. End IP of the range is malformed."_qs
                , u"IP filter line 3 is malformed."_qs};
        QTest::newRow("dat mixed families")
            << u"a.dat"_qs << QByteArray("::1 - 1.2.3.4\n")
            << 0 << Probes {} << QStringList {u"IP filter line 1 is malformed. One IP is IPv4 and the other is IPv6!"_qs};
        // A reversed range in a text file is logged as an error, unlike in P2B, where it is left
        // out silently. A range of one address is valid.
        QTest::newRow("dat start above end")
            << u"a.dat"_qs << QByteArray("1.2.3.9 - 1.2.3.1 , 0 , reversed\n1.2.3.20 - 1.2.3.20\n")
            << 1 << Probes {{"1.2.3.5", false}, {"1.2.3.20", true}} << QStringList {u"IP filter line 1 is malformed."_qs};
        QTest::newRow("dat IPv6 range")
            << u"a.dat"_qs << QByteArray("2001:db8:: - 2001:db8::ffff , 10 , v6\n")
            << 1 << Probes {{"2001:db8::1", true}, {"2001:db8::1:0", false}} << QStringList();
        QTest::newRow("dat upper-case extension")
            << u"A.DAT"_qs << QByteArray("1.2.3.4 - 1.2.3.5\n")
            << 1 << Probes {{"1.2.3.4", true}} << QStringList();
        QTest::newRow("p2p line cut at the last colon")
            << u"a.p2p"_qs << QByteArray("Some: name:1.2.3.4-1.2.3.10\n")
            << 1 << Probes {{"1.2.3.3", false}, {"1.2.3.4", true}, {"1.2.3.10", true}, {"1.2.3.11", false}} << QStringList();
        QTest::newRow("p2p malformed lines")
            << u"b.P2P"_qs << QByteArray("no colon 1.2.3.4-1.2.3.5\nname:1.2.3.4\n\n# c\nname: 1.2.3.x - 1.2.3.9\nok:5.6.7.8 - 5.6.7.9")
            << 1 << Probes {{"5.6.7.9", true}, {"1.2.3.4", false}}
            << QStringList {u"IP filter line 1 is malformed."_qs, u"IP filter line 2 is malformed."_qs
                , u"IP filter line 3 is malformed."_qs
                , u"IP filter line 5 is malformed. Start IP of the range is malformed."_qs};
        QTest::newRow("unknown extension")
            << u"a.txt"_qs << QByteArray("1.2.3.4 - 1.2.3.5\n") << 0 << Probes {{"1.2.3.4", false}} << QStringList();
    }

    void textLines()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, contents);
        QFETCH(int, ruleCount);
        QFETCH(Probes, probes);
        QFETCH(QStringList, errors);

        const ParseResult result = parse(fileName, contents);
        QCOMPARE(result.ruleCount, ruleCount);
        QCOMPARE(result.critical, errors);
        for (const auto &[address, blocked] : probes)
            QVERIFY2((isBlocked(result.filter, address.constData()) == blocked), address.constData());
    }

    void manyErrorsAreSummed()
    {
        QByteArray contents;
        for (int i = 0; i < 7; ++i)
            contents += "bad line\n";
        contents += "1.2.3.4 - 1.2.3.4\n";

        const ParseResult result = parse(u"many.dat"_qs, contents);
        QCOMPARE(result.ruleCount, 1);
        // Five messages are logged one by one and the rest only counted: 7 - 5 = 2. The outer
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(result.critical, (QStringList {u"IP filter line 1 is malformed."_qs, u"IP filter line 2 is malformed."_qs
            , u"IP filter line 3 is malformed."_qs, u"IP filter line 4 is malformed."_qs, u"IP filter line 5 is malformed."_qs
            , u"2 extra IP filter parsing errors occurred."_qs}));
    }

    // A line longer than the buffer is one malformed line; the next line
    // is read as usual.
    void overlongLine()
    {
        const QByteArray longLine = "1.2.3.4 - 1.2.3.5 , 0 , " + QByteArray((3 * 1024 * 1024), 'x') + "\n";
        const ParseResult result = parse(u"long.dat"_qs, (longLine + "5.6.7.8 - 5.6.7.9\n"));
        QCOMPARE(result.ruleCount, 1);
        QCOMPARE(result.critical, QStringList {u"IP filter line 1 is malformed."_qs});
        QVERIFY(isBlocked(result.filter, "5.6.7.8"));
        QVERIFY(!isBlocked(result.filter, "1.2.3.4"));
    }

    void lineLengthAtTheBufferSize_data()
    {
        QTest::addColumn<QByteArray>("firstLine");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<bool>("lastLine");

        // a buffer of 32 holds lines of up to 31 bytes
        const QByteArray exact = "1.2.3.4 - 1.2.3.5 , 0 , abcdefg";
        // Guards the literal: 24 characters up to and including the last space, plus 7 letters.
        // The rows below are built from this length: 32 bytes with one h added, 231 with 200.
        QCOMPARE(exact.size(), 31);
        QTest::newRow("exactly the buffer") << exact << true << false;
        QTest::newRow("exactly the buffer, last line") << exact << true << true;
        QTest::newRow("one byte more") << QByteArray(exact + "h") << false << false;
        QTest::newRow("one byte more, last line") << QByteArray(exact + "h") << false << true;
        QTest::newRow("many buffers more") << QByteArray(exact + QByteArray(200, 'h')) << false << false;
    }

    void lineLengthAtTheBufferSize()
    {
        QFETCH(QByteArray, firstLine);
        QFETCH(bool, fits);
        QFETCH(bool, lastLine);

        const QByteArray contents = lastLine ? firstLine : (firstLine + "\n9.9.9.9 - 9.9.9.9\n");
        const ParseResult result = parse(u"short.dat"_qs, contents, 32);
        QCOMPARE(isBlocked(result.filter, "1.2.3.4"), fits);
        QCOMPARE(isBlocked(result.filter, "9.9.9.9"), !lastLine);
        // One rule for the first line if it fits and one for the second if there is one: the exact
        // line followed by another gives 2, one byte more as the last line gives 0.
        QCOMPARE(result.ruleCount, (fits ? 1 : 0) + (lastLine ? 0 : 1));
        QCOMPARE(result.critical, (fits ? QStringList() : QStringList {u"IP filter line 1 is malformed."_qs}));
    }

    void p2b_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("ruleCount");
        QTest::addColumn<Probes>("probes");
        QTest::addColumn<bool>("parsingError");

        const QByteArray twoRecords = p2bRecord("first", "1.2.3.4", "1.2.3.10") + p2bRecord("", "10.0.0.0", "10.0.0.255");
        const Probes twoRanges {{"1.2.3.3", false}, {"1.2.3.4", true}, {"1.2.3.10", true}, {"1.2.3.11", false}
            , {"10.0.0.128", true}, {"10.0.1.0", false}};
        QTest::newRow("version 1") << (p2bHeader(1) + twoRecords) << 2 << twoRanges << false;
        QTest::newRow("version 2") << (p2bHeader(2) + twoRecords) << 2 << twoRanges << false;
        QTest::newRow("version 1 without records") << p2bHeader(1) << 0 << Probes {} << false;
        // The third record is 14 bytes long and loses the last 3, so its end address is
        // incomplete. The two rules read before it are kept, and the error is logged as well.
        QTest::newRow("version 1 cut in a record")
            << (p2bHeader(1) + twoRecords + p2bRecord("third", "20.0.0.0", "20.0.0.9").chopped(3))
            << 2 << (twoRanges + Probes {{"20.0.0.0", false}}) << true;
        QTest::newRow("version 1 cut in a name")
            << (p2bHeader(1) + twoRecords + "unterminated") << 2 << twoRanges << true;
        QTest::newRow("version 1 reversed range left out")
            << (p2bHeader(1) + p2bRecord("r", "1.2.3.10", "1.2.3.4") + twoRecords) << 2 << twoRanges << false;

        // Version 3 stores a count and a list of names first, then a count of ranges, each with a
        // name index and two addresses. The explicit 13 counts 6 + 7 bytes with the NULs inside,
        // at the first of which a plain literal would be cut.
        const QByteArray v3 = p2bHeader(3) + be32(2) + QByteArray("first\0second\0", 13) + be32(2)
            + be32(0) + be32(v4("1.2.3.4")) + be32(v4("1.2.3.10"))
            + be32(1) + be32(v4("10.0.0.0")) + be32(v4("10.0.0.255"));
        QTest::newRow("version 3") << v3 << 2 << twoRanges << false;
        QTest::newRow("version 3 cut in a range") << v3.chopped(1) << 1 << Probes {{"1.2.3.4", true}, {"10.0.0.0", false}} << true;
        QTest::newRow("version 3 missing names") << (p2bHeader(3) + be32(3) + QByteArray("a\0", 2)) << 0 << Probes {} << true;
        QTest::newRow("version 3 missing range count") << (p2bHeader(3) + be32(0)) << 0 << Probes {} << true;
        QTest::newRow("version 3 missing name count") << (p2bHeader(3) + "\0\0") << 0 << Probes {} << true;

        QTest::newRow("version 4") << (p2bHeader(4) + twoRecords) << 0 << Probes {{"1.2.3.4", false}} << true;
        QTest::newRow("version 0") << (p2bHeader(0) + twoRecords) << 0 << Probes {{"1.2.3.4", false}} << true;
        QTest::newRow("bad magic") << (QByteArray("\xFF\xFF\xFF\xFEP2B\x01", 8) + twoRecords) << 0 << Probes {{"1.2.3.4", false}} << true;
        QTest::newRow("no version byte") << p2bHeader(1).left(7) << 0 << Probes {} << true;
        QTest::newRow("shorter than the magic") << QByteArray("\xFF\xFF", 2) << 0 << Probes {} << true;
        QTest::newRow("empty") << QByteArray() << 0 << Probes {} << true;
    }

    void p2b()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, ruleCount);
        QFETCH(Probes, probes);
        QFETCH(bool, parsingError);

        const ParseResult result = parse(u"list.p2b"_qs, contents);
        QCOMPARE(result.ruleCount, ruleCount);
        QCOMPARE(result.critical, (parsingError
            ? QStringList {u"Parsing Error: The filter file is not a valid PeerGuardian P2B file."_qs} : QStringList()));
        for (const auto &[address, blocked] : probes)
            QVERIFY2((isBlocked(result.filter, address.constData()) == blocked), address.constData());
    }

    void missingAndUnreadableFiles()
    {
        // A missing file still gets an answer, with 0 rules and no CRITICAL message; the folder
        // below exists but cannot be opened, and that does log an error.
        ParseResult result = parsePath(m_dir.filePath(u"missing.dat"_qs));
        QCOMPARE(result.ruleCount, 0);
        QCOMPARE(result.critical, QStringList());

        // a folder exists but cannot be read as a file, even by root
        QVERIFY(QDir(m_dir.path()).mkpath(u"folder.p2b"_qs));
        result = parsePath(m_dir.filePath(u"folder.p2b"_qs));
        QCOMPARE(result.ruleCount, 0);
        QCOMPARE(result.critical, QStringList {u"I/O Error: Could not open IP filter file in read mode."_qs});
    }

    // The daemon running as a user who may not read the file.
    void fileWithoutReadPermission()
    {
        if (!FcoreTest::isRoot())
            QSKIP("needs root to parse as an unprivileged user");

        QTemporaryDir dir;
        // QTemporaryDir makes the folder accessible to its owner only. 0x7755 gives the others
        // read and execute, without which the child could not reach the file at all and the test
        // would prove nothing about the file's own permissions.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(0x7755)));
        const QString path = dir.filePath(u"private.dat"_qs);
        QVERIFY(writeFile(path, "1.2.3.4 - 1.2.3.5\n"));
        QVERIFY(QFile::setPermissions(path, (QFile::ReadOwner | QFile::WriteOwner)));

        const FcoreTest::ChildResult child = FcoreTest::runSelf({QString::fromLatin1(PARSE_CHILD_MARKER), path}
            , QProcessEnvironment::systemEnvironment(), FcoreTest::unprivilegedWrapper());
        QVERIFY2(child.finished && (child.exitCode == 0), child.err.constData());
        QCOMPARE(child.out, QByteArray("rules 0\nI/O Error: Could not open IP filter file in read mode.\n"));

        // readable again: the same child reads the rule
        QVERIFY(QFile::setPermissions(path, (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)));
        const FcoreTest::ChildResult reader = FcoreTest::runSelf({QString::fromLatin1(PARSE_CHILD_MARKER), path}
            , QProcessEnvironment::systemEnvironment(), FcoreTest::unprivilegedWrapper());
        QVERIFY2(reader.finished && (reader.exitCode == 0), reader.err.constData());
        QCOMPARE(reader.out, QByteArray("rules 1\n"));
    }

    // A parse replaced by a later one, or stopped by deleting the parser,
    // reports nothing.
    void replacedParseIsDropped()
    {
        // long enough that the first parse is still running when replaced
        QByteArray big = p2bHeader(1);
        for (int i = 0; i < 200000; ++i)
            big += p2bRecord("n", "1.1.1.1", "1.1.1.2");
        QVERIFY(writeFile(m_dir.filePath(u"big.p2b"_qs), big));
        QVERIFY(writeFile(m_dir.filePath(u"small.dat"_qs), "5.6.7.8 - 5.6.7.9\n"));

        FilterParserThread parser;
        QSignalSpy parsedSpy {&parser, &FilterParserThread::IPFilterParsed};
        parser.startParsing(Path(m_dir.filePath(u"big.p2b"_qs)));
        parser.startParsing(Path(m_dir.filePath(u"small.dat"_qs)));
        QVERIFY(parsedSpy.wait(30000));
        // anything of the first parse would have been queued before
        QCoreApplication::processEvents();
        QCOMPARE(parsedSpy.count(), 1);
        QCOMPARE(parsedSpy.first().first().toInt(), 1);
        QVERIFY(isBlocked(parser.parsedFilter(), "5.6.7.8"));
        QVERIFY(!isBlocked(parser.parsedFilter(), "1.1.1.1"));

        // a parse that had finished, its result not yet delivered
        QVERIFY(writeFile(m_dir.filePath(u"two.dat"_qs), "1.1.1.1 - 1.1.1.1\n2.2.2.2 - 2.2.2.2\n"));
        parsedSpy.clear();
        parser.startParsing(Path(m_dir.filePath(u"two.dat"_qs)));
        // This joins the thread without running the event loop, so the result of two.dat is still
        // undelivered when the next parse starts. Its 2 rules tell it from the 1 rule of
        // small.dat.
        parser.wait();
        parser.startParsing(Path(m_dir.filePath(u"small.dat"_qs)));
        QVERIFY(parsedSpy.wait(30000));
        QCoreApplication::processEvents();
        QCOMPARE(parsedSpy.count(), 1);
        QCOMPARE(parsedSpy.first().first().toInt(), 1);
        QVERIFY(!isBlocked(parser.parsedFilter(), "2.2.2.2"));

        // the result of a parse that finished before its parser was deleted
        auto *doomed = new FilterParserThread;
        QSignalSpy doomedSpy {doomed, &FilterParserThread::IPFilterParsed};
        doomed->startParsing(Path(m_dir.filePath(u"small.dat"_qs)));
        // Again only the thread is joined; processEvents after the delete would deliver a result
        // that had outlived its parser. The spy keeps its list after the sender is gone.
        doomed->wait();
        delete doomed;
        QCoreApplication::processEvents();
        QCOMPARE(doomedSpy.count(), 0);
    }
};

// Parses one file and prints the rule count and the CRITICAL messages.
static int runParseChild(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    Logger::createInstance();
    FilterParserThread parser;
    QSignalSpy parsedSpy {&parser, &FilterParserThread::IPFilterParsed};
    parser.startParsing(Path(QString::fromLocal8Bit(argv[2])));
    if (!parsedSpy.wait(30000))
        return 1;
    QByteArray out = "rules " + QByteArray::number(parsedSpy.first().first().toInt()) + '\n';
    // The logger is new in this process, so -1 takes all its messages. The parent compares the
    // output byte by byte, so nothing else may go to stdout.
    const QStringList messages = criticalMessagesAfter(-1);
    for (const QString &message : messages)
        out += message.toUtf8() + '\n';
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    Logger::destroyInstance();
    return 0;
}

int main(int argc, char *argv[])
{
    // Has to be decided before the QCoreApplication below, because runParseChild creates its own
    // and a process may have only one. The argc test makes sure argv[2] exists, and qExec would
    // take the marker for an unknown option.
    if ((argc == 3) && (qstrcmp(argv[1], PARSE_CHILD_MARKER) == 0))
        return runParseChild(argc, argv);

    QCoreApplication app {argc, argv};
    TestFilterParserThread test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_filterparserthread.moc"
