/*
 * Checks that whole-file writes either replace the target completely or leave it as it was, for
 * raw bytes and for bencoded entries. The tests work in temporary folders and read the results
 * back with plain QFile helpers, independent of the code under test. To make a write fail
 * half-way, the program starts itself again with a special argument; main() sees it and runs the
 * limited write instead of the tests. The child's exit code and printed error text carry the
 * outcome back.
 */
#include <csignal>
#include <cstdio>
#include <iterator>
#include <vector>

#include <sys/resource.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/io.h"

namespace
{
    // main() and failedWriteKeepsOldContent() must agree on this word, since it alone separates
    // the child's role from a normal test run with the same number of arguments.
    const char WRITE_CHILD_ARG[] = "--write-with-file-size-limit";

    // A file that cannot be opened reads as empty, so emptyContentMakesEmptyFile() checks
    // existence and size instead of using this.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    bool createFile(const QString &path, const QByteArray &content)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(content) == content.size());
    }

    // Encodes to nearly 24 kB, mostly from the 2000 list strings: "piece-1999" alone takes 13
    // bytes as "10:piece-1999". That is enough to pass both the child's 4096-byte limit and
    // several writer buffers.
    lt::entry bigEntry()
    {
        lt::entry::dictionary_type dict;
        dict["name"] = "sample";
        lt::entry::list_type list;
        for (int i = 0; i < 2000; ++i)
            list.emplace_back(std::string("piece-") + std::to_string(i));
        dict["pieces"] = std::move(list);
        dict["length"] = std::int64_t {123456789};
        return dict;
    }

    QByteArray bencoded(const lt::entry &entry)
    {
        std::vector<char> out;
        lt::bencode(std::back_inserter(out), entry);
        return {out.data(), static_cast<int>(out.size())};
    }

    // Writes over an existing file with the file-size limit set below the
    // content's size, so the write itself fails half-way.
    int runWriteChild(const QString &target, const bool asEntry)
    {
        // By default this signal ends the process when a write passes the limit. Once it is
        // ignored, the write call returns an error that the code under test can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered too, and an unprivileged process cannot raise it again. The
        // limit also covers every file the process writes, which is why this runs in a child.
        const rlimit limit {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;

        const nonstd::expected<void, QString> result = asEntry
            ? Utils::FileSystem::writeWholeFile(Path(target), bigEntry())
            : Utils::FileSystem::writeWholeFile(Path(target), QByteArray(100000, 'n'));
        // Exit codes: 2 means the limit could not be set, 3 that the write succeeded against
        // expectation, and 0 that it failed as wanted, with the error text on standard output.
        if (result)
            return 3;
        std::fputs(qPrintable(result.error()), stdout);
        return 0;
    }
}

class TestIO final : public QObject
{
    Q_OBJECT

private slots:
    void writesBytes()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"file.txt"_qs);

        QVERIFY(Utils::FileSystem::writeWholeFile(Path(target), QByteArray("first")).has_value());
        QCOMPARE(readFile(target), QByteArray("first"));
        QVERIFY(Utils::FileSystem::writeWholeFile(Path(target), QByteArray("second, longer")).has_value());
        QCOMPARE(readFile(target), QByteArray("second, longer"));
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {u"file.txt"_qs});
    }

    void emptyContentMakesEmptyFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"empty"_qs);
        QVERIFY(Utils::FileSystem::writeWholeFile(Path(target), QByteArray()).has_value());
        QVERIFY(QFile::exists(target));
        QCOMPARE(QFileInfo(target).size(), 0);
    }

    void missingFolderFails()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"missing/file"_qs);
        const auto result = Utils::FileSystem::writeWholeFile(Path(target), QByteArray("data"));
        QVERIFY(!result);
        QVERIFY(!result.error().isEmpty());
        // The write must not create the parent folder on its own.
        QVERIFY(!QFile::exists(dir.filePath(u"missing"_qs)));

        const auto entryResult = Utils::FileSystem::writeWholeFile(Path(target), bigEntry());
        QVERIFY(!entryResult);
        QVERIFY(!entryResult.error().isEmpty());
    }

    void failedWriteKeepsOldContent_data()
    {
        QTest::addColumn<bool>("asEntry");
        QTest::newRow("bytes") << false;
        QTest::newRow("bencoded entry") << true;
    }

    void failedWriteKeepsOldContent()
    {
        QFETCH(bool, asEntry);

        QTemporaryDir dir;
        const QString target = dir.filePath(u"resume.fastresume"_qs);
        // The old content has to exist first, as the test is about what remains of it after the
        // failure.
        QVERIFY(createFile(target, "old content"));

        QProcess child;
        child.start(QCoreApplication::applicationFilePath()
            , {QString::fromLatin1(WRITE_CHILD_ARG), target, (asEntry ? u"entry"_qs : u"bytes"_qs)});
        QVERIFY(child.waitForFinished(30000));
        // Zero means the write did fail in the child; without this check an untouched target could
        // also come from a child that never got as far as writing.
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!child.readAllStandardOutput().isEmpty()); // the error text

        QCOMPARE(readFile(target), QByteArray("old content"));
        // The discarded temporary file is gone as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {u"resume.fastresume"_qs});
    }

    void bencodesEntryLongerThanBuffer()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"meta.torrent"_qs);
        const lt::entry entry = bigEntry();
        const QByteArray expected = bencoded(entry);
        // The size check keeps the test meaningful: if bigEntry() shrank, the flushes in the
        // middle of the output would no longer be exercised.
        QVERIFY(expected.size() > (3 * 4096)); // several buffer flushes plus the last one

        QVERIFY(Utils::FileSystem::writeWholeFile(Path(target), entry).has_value());
        QVERIFY(readFile(target) == expected);

        // Six bytes never fill a buffer, so they reach the file only through the final flush. They
        // also replace a much longer file, so any old tail left behind would show.
        const lt::entry small = lt::entry("spam");
        QVERIFY(Utils::FileSystem::writeWholeFile(Path(target), small).has_value());
        QCOMPARE(readFile(target), QByteArray("4:spam"));
    }

    void bufferedWriterSharesBufferBetweenCopies()
    {
        QTemporaryDir dir;
        QFile file {dir.filePath(u"out"_qs)};
        QVERIFY(file.open(QIODevice::WriteOnly));
        {
            // With a buffer of 4, ten characters give flushes after "abcd" and "efgh", while "ij"
            // waits. The inner scope ends both writer objects, which writes the last two bytes
            // while the file is still open. Separate buffers per copy would lose or reorder bytes,
            // because output iterators are passed by value.
            Utils::FileSystem::BufferedFileWriter writer {file, 4};
            auto copy = writer;
            for (const char c : QByteArray("abcdefghij"))
                *copy++ = c;
            QCOMPARE(file.size(), 8); // two full buffers written, two bytes pending
        }
        QCOMPARE(file.size(), 10);
        file.close();
        QCOMPARE(readFile(file.fileName()), QByteArray("abcdefghij"));
    }

    void ownerOnlyPermissions()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"key.pem"_qs);
        QVERIFY(createFile(target, "old"));
        // The old file starts out readable by group and others, so the test shows that the
        // requested permissions win over those of the file being replaced.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        QVERIFY(Utils::FileSystem::writeWholeFile(Path(target), QByteArray("secret"), ownerOnly).has_value());
        QCOMPARE(readFile(target), QByteArray("secret"));
        // Qt reports the current user's rights in the User bits besides the Owner bits. They are
        // masked out so that only owner, group and other rights are compared.
        QCOMPARE((QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser)), ownerOnly);

        const QString fresh = dir.filePath(u"cookies"_qs);
        QVERIFY(Utils::FileSystem::writeWholeFile(Path(fresh), bigEntry(), ownerOnly).has_value());
        QCOMPARE((QFileInfo(fresh).permissions() & ~(QFile::ReadUser | QFile::WriteUser)), ownerOnly);
    }
};

int main(int argc, char *argv[])
{
    // This must come before the test library sees the arguments, as it would reject the unknown
    // option. The child needs no application object.
    if ((argc == 4) && (qstrcmp(argv[1], WRITE_CHILD_ARG) == 0))
        return runWriteChild(QString::fromLocal8Bit(argv[2]), (qstrcmp(argv[3], "entry") == 0));

    QCoreApplication app {argc, argv};
    TestIO test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_io.moc"
