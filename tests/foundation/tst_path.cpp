/*
 * Pins down how Path cleans, splits, joins, compares and stores file paths. The tables hold plain
 * text; the paired slot builds Path objects from it and compares what comes out with the expected
 * column, so the cleaning done on construction is part of many results. An empty expected text
 * stands for an empty path or name, which is how Path says that there is no answer. The check of
 * exists() touches the disk, in a temporary folder, while the others work in memory.
 */
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/path.h"

class TestPath final : public QObject
{
    Q_OBJECT

private slots:
    void emptyPath();
    void cleaning_data();
    void cleaning();
    void nulCharacterIsInvalid();
    void absoluteAndRelative_data();
    void absoluteAndRelative();
    void exists();
    void parentFolder_data();
    void parentFolder();
    void fileName_data();
    void fileName();
    void extension_data();
    void extension();
    void hasAndRemoveExtension();
    void join_data();
    void join();
    void appendText();
    void isInside_data();
    void isInside();
    void caseSensitive();
    void relativeChildPath_data();
    void relativeChildPath();
    void sharedPrefix_data();
    void sharedPrefix();
    void commonTopFolder_data();
    void commonTopFolder();
    void listOperations();
    void dataStream();
    void stdFilesystemPath();
};

// An empty path is relative yet not valid, so isRelative() alone does not show that a path can be
// used.
void TestPath::emptyPath()
{
    const Path empty;
    QVERIFY(empty.isEmpty());
    QVERIFY(!empty.isValid());
    QVERIFY(empty.isRelative());
    QVERIFY(!empty.isAbsolute());
    QVERIFY(!empty.exists());
    QCOMPARE(Path(QString()), empty);
    QCOMPARE(empty.toString(), QString());
}

void TestPath::cleaning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name") << u"name"_qs << u"name"_qs;
    QTest::newRow("dot") << u"."_qs << u"."_qs;
    QTest::newRow("dot dot") << u".."_qs << u".."_qs;
    // Three changes at once: the double slash collapses, the dot segment goes and the trailing
    // slash is dropped.
    QTest::newRow("runs and dots") << u"a//b/./c/"_qs << u"a/b/c"_qs;
    QTest::newRow("parent segment") << u"/local/usr/../bin"_qs << u"/local/bin"_qs;
    QTest::newRow("leading dot") << u"./local"_qs << u"local"_qs;
    QTest::newRow("root") << u"/"_qs << u"/"_qs;
    // A backslash is an ordinary character of a name here, not a separator.
    QTest::newRow("backslash kept") << u"a\\b"_qs << u"a\\b"_qs;
    // Parents at the front have no earlier segment to cancel and must survive; the inner dot does
    // not.
    QTest::newRow("leading parents kept") << u"../../a/./b"_qs << u"../../a/b"_qs;
    // A folder and its parent cancel out to a dot, not to an empty path, which would be invalid.
    QTest::newRow("resolves to nothing") << u"a/.."_qs << u"."_qs;
}

void TestPath::cleaning()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Path(text).data(), expected);
    QCOMPARE(Path(text.toStdString()).data(), expected);
}

void TestPath::nulCharacterIsInvalid()
{
    const QString withNul = u"a"_qs + QChar(u'\0') + u"b"_qs;
    QVERIFY(!Path(withNul).isValid());
    QVERIFY(!Path(u"/x/"_qs + withNul).isValid());
    QVERIFY(Path(u"a/b"_qs).isValid());
}

void TestPath::absoluteAndRelative_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("absolute");

    QTest::newRow("absolute") << u"/a/b"_qs << true;
    QTest::newRow("relative") << u"a/b"_qs << false;
    QTest::newRow("resource") << u":/www/index.html"_qs << false;
    QTest::newRow("empty") << QString() << false;
}

void TestPath::absoluteAndRelative()
{
    QFETCH(QString, text);
    QFETCH(bool, absolute);
    QCOMPARE(Path(text).isAbsolute(), absolute);
    QCOMPARE(Path(text).isRelative(), !absolute);
}

void TestPath::exists()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(Path(tmp.path()).exists());
    QVERIFY(!Path(tmp.filePath(u"missing"_qs)).exists());
    // A link to a missing target is there on disk, but exists() follows it and must say no. Its
    // creation is verified, or the next check would pass for the wrong reason.
    QVERIFY(QFile::link(tmp.filePath(u"missing"_qs), tmp.filePath(u"dangling"_qs)));
    QVERIFY(!Path(tmp.filePath(u"dangling"_qs)).exists());
}

void TestPath::parentFolder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two levels") << u"/a/b"_qs << u"/a"_qs;
    // Going up ends in an empty path: /a/b, /a, /, then nothing. A loop over parents can stop on
    // isEmpty().
    QTest::newRow("top level") << u"/a"_qs << u"/"_qs;
    QTest::newRow("root") << u"/"_qs << QString();
    QTest::newRow("bare name") << u"a"_qs << QString();
    QTest::newRow("relative") << u"a/b/c"_qs << u"a/b"_qs;
}

void TestPath::parentFolder()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Path(text).parentFolder().data(), expected);
}

void TestPath::fileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("in folder") << u"a/b.txt"_qs << u"b.txt"_qs;
    QTest::newRow("root") << u"/"_qs << QString();
    QTest::newRow("bare") << u"abc"_qs << u"abc"_qs;
}

void TestPath::fileName()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Path(text).fileName(), expected);
}

void TestPath::extension_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("removed");

    // The double suffix is taken whole, so removal leaves archive and not archive.tar.
    QTest::newRow("known double") << u"x/archive.tar.gz"_qs << u".tar.gz"_qs << u"x/archive"_qs;
    QTest::newRow("unknown") << u"a/file.zzqx"_qs << u".zzqx"_qs << u"a/file"_qs;
    QTest::newRow("trailing dot") << u"a/name."_qs << QString() << u"a/name."_qs;
    QTest::newRow("dot in folder") << u"dir.d/name"_qs << QString() << u"dir.d/name"_qs;
    // The name is all extension. Removal leaves the trailing slash, so the result is not cleaned
    // again.
    QTest::newRow("leading dot counts") << u"d/.hidden"_qs << u".hidden"_qs << u"d/"_qs;
}

void TestPath::extension()
{
    QFETCH(QString, text);
    QFETCH(QString, extension);
    QFETCH(QString, removed);
    QCOMPARE(Path(text).extension(), extension);
    QCOMPARE(Path(text).removedExtension().data(), removed);
}

void TestPath::hasAndRemoveExtension()
{
    // Case is ignored for extensions, unlike in comparisons of whole paths.
    QVERIFY(Path(u"x/A.TORRENT"_qs).hasExtension(u".torrent"));
    QVERIFY(!Path(u"x/A.txt"_qs).hasExtension(u".torrent"));
    QCOMPARE(Path(u"x/A.Torrent"_qs).removedExtension(u".torrent").data(), u"x/A"_qs);
    QCOMPARE(Path(u"x/A.txt"_qs).removedExtension(u".torrent").data(), u"x/A.txt"_qs);
    // The given suffix alone is cut; .mkv stays although it is an extension too.
    QCOMPARE(Path(u"x/f.mkv.!fW"_qs).removedExtension(u".!fW").data(), u"x/f.mkv"_qs);
}

void TestPath::join_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty right") << u"a"_qs << QString() << u"a"_qs;
    QTest::newRow("empty left") << QString() << u"b"_qs << u"b"_qs;
    // An absolute right side does not replace the left one, as it would with
    // std::filesystem::path; the slashes merge.
    QTest::newRow("absolute right merges") << u"a"_qs << u"/b"_qs << u"a/b"_qs;
    // The joined text a/b/../c is cleaned, so the right side can climb out of the left.
    QTest::newRow("parent on right") << u"a/b"_qs << u"../c"_qs << u"a/c"_qs;
    QTest::newRow("plain") << u"/srv"_qs << u"x/y"_qs << u"/srv/x/y"_qs;
}

void TestPath::join()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, expected);
    QCOMPARE((Path(left) / Path(right)).data(), expected);
}

void TestPath::appendText()
{
    // Text is added without a separator, then the whole is cleaned: /a/dir/../x becomes /a/x.
    QCOMPARE((Path(u"/a/file"_qs) + u".bak").data(), u"/a/file.bak"_qs);
    QCOMPARE((Path(u"/a/dir"_qs) + u"/../x").data(), u"/a/x"_qs);
}

void TestPath::isInside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");

    QTest::newRow("child") << u"a/b"_qs << u"a"_qs << true;
    QTest::newRow("prefix only") << u"ab/c"_qs << u"a"_qs << false;
    QTest::newRow("itself") << u"a"_qs << u"a"_qs << false;
    // An empty folder contains nothing, even though its text is a prefix of every path.
    QTest::newRow("empty folder") << u"a/b"_qs << QString() << false;
    QTest::newRow("case differs") << u"A/b"_qs << u"a"_qs << false;
    QTest::newRow("deep absolute") << u"/x/y/z"_qs << u"/x"_qs << true;
}

void TestPath::isInside()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QCOMPARE(Path(path).isInside(Path(folder)), inside);
}

void TestPath::caseSensitive()
{
    QVERIFY(Path(u"A"_qs) != Path(u"a"_qs));
    QVERIFY(Path(u"a//b"_qs) == Path(u"a/b"_qs));
    // Equal paths must hash alike under the same seed, or QSet could keep duplicates. The set
    // below shows it: a/./ cleans to a, which leaves A and a.
    QCOMPARE(qHash(Path(u"a/b"_qs), 7), qHash(Path(u"a//b/"_qs), 7));

    QSet<Path> set {Path(u"A"_qs), Path(u"a"_qs), Path(u"a/./"_qs)};
    QCOMPARE(set.size(), 2);
}

void TestPath::relativeChildPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("expected");

    // One step up from /a/b reaches the shared /a, then c/d leads down.
    QTest::newRow("sibling subtree") << u"/a/b"_qs << u"/a/c/d"_qs << u"../c/d"_qs;
    QTest::newRow("same place") << u"/a"_qs << u"/a"_qs << u"."_qs;
    // A relative child has no common base with an absolute folder and comes back as it is.
    QTest::newRow("relative child of absolute") << u"/a"_qs << u"b/c"_qs << u"b/c"_qs;
    QTest::newRow("both relative") << u"x/y"_qs << u"x/z/w"_qs << u"../z/w"_qs;
    QTest::newRow("below") << u"/w"_qs << u"/w/a/b"_qs << u"a/b"_qs;
}

void TestPath::relativeChildPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, child);
    QFETCH(QString, expected);
    QCOMPARE(Path(folder).relativeChildPath(Path(child)).data(), expected);
}

void TestPath::sharedPrefix_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absolute") << u"/a/b"_qs << u"/a/c"_qs << u"/a"_qs;
    QTest::newRow("one inside other") << u"a/b"_qs << u"a/b/c"_qs << u"a/b"_qs;
    // Sharing just the root counts as sharing nothing, so the result is empty and not a slash.
    QTest::newRow("only root shared") << u"/a"_qs << u"/b"_qs << QString();
    QTest::newRow("partial name") << u"ab/c"_qs << u"a/c"_qs << QString();
    QTest::newRow("empty") << u"a/b"_qs << QString() << QString();
}

void TestPath::sharedPrefix()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, expected);
    QCOMPARE(Path::sharedPrefix(Path(left), Path(right)).data(), expected);
}

void TestPath::commonTopFolder_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("expected");

    QTest::newRow("shared") << QStringList {u"a/x"_qs, u"a/y/z"_qs} << u"a"_qs;
    QTest::newRow("different") << QStringList {u"a/x"_qs, u"b/y"_qs} << QString();
    // The bare name a has no folder above it, so the list has no common one even though a is also
    // the first segment of the other entry.
    QTest::newRow("bare file") << QStringList {u"a/x"_qs, u"a"_qs} << QString();
    QTest::newRow("empty list") << QStringList {} << QString();
    QTest::newRow("single") << QStringList {u"top/file"_qs} << u"top"_qs;
}

void TestPath::commonTopFolder()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, expected);
    PathList list;
    for (const QString &text : paths)
        list.append(Path(text));
    QCOMPARE(Path::commonTopFolder(list).data(), expected);
}

void TestPath::listOperations()
{
    PathList shared {Path(u"a/x"_qs), Path(u"a/y/z"_qs)};
    // Changes the list in place. With no common folder, as in the second case, the list must stay
    // as it was.
    Path::removeCommonTopFolder(shared);
    QCOMPARE(shared, (PathList {Path(u"x"_qs), Path(u"y/z"_qs)}));

    PathList different {Path(u"a/x"_qs), Path(u"b/y"_qs)};
    Path::removeCommonTopFolder(different);
    QCOMPARE(different, (PathList {Path(u"a/x"_qs), Path(u"b/y"_qs)}));

    PathList files {Path(u"x"_qs), Path(u"y/z"_qs)};
    Path::prependFolder(files, Path());
    QCOMPARE(files, (PathList {Path(u"x"_qs), Path(u"y/z"_qs)}));
    Path::prependFolder(files, Path(u"/top"_qs));
    QCOMPARE(files, (PathList {Path(u"/top/x"_qs), Path(u"/top/y/z"_qs)}));
}

void TestPath::dataStream()
{
    QByteArray bytes;
    {
        QDataStream out {&bytes, QIODevice::WriteOnly};
        out << Path(u"/a/b c/d"_qs) << Path();
    }
    QDataStream in {bytes};
    Path first;
    // Starts filled, so that reading an empty path has to overwrite it.
    Path second {u"x"_qs};
    in >> first >> second;
    QCOMPARE(first, Path(u"/a/b c/d"_qs));
    QCOMPARE(second, Path());

    // Travels through variants too.
    const QVariant variant = QVariant::fromValue(PathList {Path(u"/v"_qs)});
    // A variant of an unrelated type would yield an empty list here and fail the comparison.
    QCOMPARE(variant.value<PathList>(), (PathList {Path(u"/v"_qs)}));
}

void TestPath::stdFilesystemPath()
{
    // Letters outside ASCII show whether the native path is UTF-8, which is what fromStdString()
    // reads.
    const Path path {u"/srv/ünïcode/x"_qs};
    QCOMPARE(QString::fromStdString(path.toStdFilesystemPath().string()), path.data());
}

QTEST_GUILESS_MAIN(TestPath)
#include "tst_path.moc"
