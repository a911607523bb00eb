/*
 * Tests how feed articles are stored as JSON files and read back, and how an Article behaves once
 * built from such a record. The serializer sits on a worker thread, so a test stores or loads
 * through queued calls, then compares the file's bytes, the returned records and the warnings
 * logged since a message id taken beforehand. One case needs a process without root's rights, so
 * main() has two modes: with the environment variable set it loads one file and prints the
 * outcome, otherwise it runs the test class. Both modes need the logger, which is created before
 * them and destroyed after.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

#include "feeds/feedserializer.h"
#include "feeds/rssarticle.h"
#include "feeds/rssfolder.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/path.h"
#include "foundation/quitanddeletethread.h"

using RSS::Article;
using RSS::Private::FeedSerializer;

namespace
{
    const QString FEED_URL = u"http://127.0.0.1/feed"_qs;
    // Holds the path the child process has to load; main() takes an unset or empty value as a
    // normal test run.
    const char CHILD_LOAD_ENV[] = "FWH_TEST_SERIALIZER_LOAD";

    // A file that can't be opened gives the same empty array as an empty file, so the empty-file
    // row of reader() also needs its separate check that the copy exists.
    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    // Keeps log order, so index 0 is the first warning after lastId; reader() uses that to tell
    // the load error from the note about the kept copy.
    QStringList warningsAfter(const int lastId)
    {
        QStringList result;
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter(lastId);
        for (const Log::Msg &msg : messages)
        {
            if (msg.type == Log::WARNING)
                result.append(msg.message);
        }
        return result;
    }

    int lastLogId()
    {
        const QList<Log::Msg> messages = Logger::instance()->messagesAfter();
        return messages.isEmpty() ? -1 : messages.last().id;
    }

    // The serializer on a worker thread, used by queued calls as its feed
    // uses it.
    struct WorkerSerializer
    {
        // The serializer has no parent, since Qt won't move a child object to another thread. It
        // is deleted through the thread's finished signal, which is connected before the thread
        // starts.
        WorkerSerializer()
            : thread {new QThread}
            , serializer {new FeedSerializer}
        {
            serializer->moveToThread(thread.get());
            QObject::connect(thread.get(), &QThread::finished, serializer, &QObject::deleteLater);
            thread->start();
        }

        QList<QVariantHash> load(const QString &path)
        {
            // The spy has to be in place before the call is queued; a quick load could otherwise
            // emit before anyone listens.
            QSignalSpy spy {serializer, &FeedSerializer::loadingFinished};
            FeedSerializer *s = serializer;
            QMetaObject::invokeMethod(serializer, [s, path] { s->load(Path(path), FEED_URL); }, Qt::QueuedConnection);
            // (Not spy.wait(): the worker may emit before it starts waiting.)
            if (!QTest::qWaitFor([&spy] { return !spy.isEmpty(); }, 10000))
                qFatal("no loadingFinished");
            return spy.at(0).at(0).value<QList<QVariantHash>>();
        }

        void store(const QString &path, const QList<QVariantHash> &articles)
        {
            FeedSerializer *s = serializer;
            // Blocks until the worker has run the store, so callers can check the file and the log
            // at once. Called from the worker thread itself, this would deadlock.
            QMetaObject::invokeMethod(serializer, [s, path, articles] { s->store(Path(path), articles); }
                    , Qt::BlockingQueuedConnection);
        }

        std::unique_ptr<QThread, Utils::QuitAndDeleteThread> thread;
        // Not deleted here: the connection made in the constructor does that when the thread
        // finishes.
        FeedSerializer *serializer;
    };

    // Just enough of an RSS::Item to be created, so that an Article can have a parent without a
    // session or a real feed.
    class FakeFeed final : public RSS::Item
    {
    public:
        FakeFeed() : RSS::Item(u"fake"_qs) {}
        QList<Article *> articles() const override { return {}; }
        int unreadCount() const override { return 0; }
        void markAsRead() override {}
        void refresh() override {}
        QJsonValue toJsonValue(bool) const override { return {}; }
        void cleanup() override {}
    };
}

// Qt Test runs the private slots in the order they are declared and feeds a test from the _data
// slot of the same name. Tests that write into m_dir share it, so a new one needs a file name of
// its own.
class TestFeedSerializer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storeAndLoad();
    void reader_data();
    void reader();
    void loadSortsNewestFirst();
    void missingFile();
    void badCopiesNeverReplaced();
    void unreadableFile();
    void failedWrite();
    void article();
    void dateIsAfter_data();
    void dateIsAfter();

private:
    QTemporaryDir m_dir;
};

void TestFeedSerializer::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestFeedSerializer::storeAndLoad()
{
    const QString path = m_dir.filePath(u"roundtrip.json"_qs);
    // 7200 seconds is the +0200 in the expected text; an offset other than zero shows whether it
    // survives the file.
    const QDateTime date {QDate(2003, 6, 10), QTime(4, 0, 0), Qt::OffsetFromUTC, 7200};
    const QVariantHash record {
        {Article::KeyId, u"id-1"_qs},
        {Article::KeyDate, date},
        {Article::KeyTitle, u"T\u00EFtle"_qs},
        {Article::KeyTorrentURL, QVariant()},
        {Article::KeyLink, u"http://127.0.0.1/1"_qs},
        {Article::KeyIsRead, true},
        {u"category"_qs, u"Linux"_qs}};
    const QVariantHash undated {{Article::KeyId, u"id-2"_qs}, {Article::KeyDate, QDateTime()}};

    WorkerSerializer worker;
    const int logId = lastLogId();
    worker.store(path, {record, undated});

    const QByteArray written = readFile(path);
    // Pins the layout down to the indentation: keys in sorted order, and the date in local time
    // followed by its offset.
    QVERIFY2(written.contains("\n    {\n        \"category\": \"Linux\",\n        \"date\": \"10 Jun 2003 04:00:00 +0200\",\n"
            "        \"id\": \"id-1\",\n        \"isRead\": true,\n        \"link\": \"http://127.0.0.1/1\",\n")
            , written.constData());
    QVERIFY(written.contains("\"torrentURL\": null"));
    QVERIFY(written.contains("\"date\": \"\""));

    const QList<QVariantHash> loaded = worker.load(path);
    QCOMPARE(warningsAfter(logId), QStringList());
    QCOMPARE(loaded.size(), 2);
    const QVariantHash back = loaded[0];
    QCOMPARE(back.keys().size(), record.keys().size());
    for (auto it = record.cbegin(); it != record.cend(); ++it)
    {
        // Compared as strings, a null variant and a JSON null match, as both become empty. The
        // date has its own checks below.
        if (it.key() != Article::KeyDate)
            QCOMPARE(back.value(it.key()).toString(), it.value().toString());
    }
    QCOMPARE(back.value(Article::KeyIsRead), QVariant(true));
    QCOMPARE(back.value(Article::KeyDate).toDateTime(), date);
    // QDateTime equality compares instants, so 04:00 +0200 would also equal 02:00 UTC; the offset
    // needs this check of its own.
    QCOMPARE(back.value(Article::KeyDate).toDateTime().offsetFromUtc(), 7200);
    QVERIFY(!loaded[1].value(Article::KeyDate).toDateTime().isValid());
}

void TestFeedSerializer::reader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("warning");
    // True where the file as a whole is unusable and a .bad copy must appear; a single unusable
    // element costs only itself.
    QTest::addColumn<bool>("keptBad");

    QTest::newRow("empty array") << QByteArray("[]") << 0 << QString() << false;
    QTest::newRow("object") << QByteArray("{}") << 0 << u"Couldn't load RSS Session data. Invalid data format."_qs << true;
    // The three empty objects count as records and the 5 is dropped; #3 in the message is its
    // zero-based index.
    QTest::newRow("number at index 3") << QByteArray("[{},{},{},5]") << 3
            << u"Couldn't load RSS article 'http://127.0.0.1/feed#3'. Invalid data format."_qs << false;
    QTest::newRow("not JSON") << QByteArray("[{\"id\": ") << 0 << u"Couldn't parse RSS Session data. Error: "_qs << true;
    QTest::newRow("empty file") << QByteArray() << 0 << u"Couldn't parse RSS Session data. Error: "_qs << true;
}

void TestFeedSerializer::reader()
{
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(QString, warning);
    QFETCH(bool, keptBad);

    // The row name becomes the file name ("not JSON" gives not-JSON.json), so a .bad copy left by
    // one row can't be mistaken for another's.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') + u".json");
    QVERIFY(writeFile(path, content));

    WorkerSerializer worker;
    const int logId = lastLogId();
    QCOMPARE(worker.load(path).size(), count);

    const QStringList warnings = warningsAfter(logId);
    if (warning.isEmpty())
    {
        QCOMPARE(warnings, QStringList());
    }
    else
    {
        QVERIFY2(!warnings.isEmpty() && warnings[0].startsWith(warning), qPrintable(warnings.join(u'|')));
        // A kept copy brings a second warning, which names both the original and the copy.
        QCOMPARE(warnings.size(), (keptBad ? 2 : 1));
    }

    QCOMPARE(QFile::exists(path + u".bad"), keptBad);
    if (keptBad)
    {
        QCOMPARE(readFile(path + u".bad"), content);
        QVERIFY(warnings[1].contains(path) && warnings[1].contains(path + u".bad"));
        QCOMPARE(readFile(path), content); // the original stays where it was
    }
}

void TestFeedSerializer::loadSortsNewestFirst()
{
    const QString path = m_dir.filePath(u"sorted.json"_qs);
    QVERIFY(writeFile(path, R"([
        {"id": "none", "date": ""},
        {"id": "old", "date": "Mon, 09 Jun 2003 04:00:00 +0000"},
        {"id": "text", "date": 5},
        {"id": "new", "date": "11 Jun 2003 04:00:00 +0000"},
        {"id": "mid", "date": "10 Jun 2003 06:00:00 +0200"}])"));

    WorkerSerializer worker;
    const QList<QVariantHash> loaded = worker.load(path);
    QStringList ids;
    for (const QVariantHash &record : loaded)
        ids.append(record.value(Article::KeyId).toString());
    // In UTC, mid is 10 Jun 04:00, between old on 9 Jun and new on 11 Jun. The weekday in front of
    // old's date must not matter.
    QCOMPARE(ids.mid(0, 3), (QStringList {u"new"_qs, u"mid"_qs, u"old"_qs}));
    // Records without a usable date come after the dated ones; their order among themselves is
    // left open, hence the set.
    QCOMPARE(QSet<QString>(ids.cbegin() + 3, ids.cend()), (QSet<QString> {u"none"_qs, u"text"_qs}));
}

void TestFeedSerializer::missingFile()
{
    WorkerSerializer worker;
    const int logId = lastLogId();
    // A file that isn't there is no error: the load still finishes, with an empty list and no
    // warning.
    QVERIFY(worker.load(m_dir.filePath(u"absent.json"_qs)).isEmpty());
    QCOMPARE(warningsAfter(logId), QStringList());
}

void TestFeedSerializer::badCopiesNeverReplaced()
{
    const QString path = m_dir.filePath(u"repeated.json"_qs);
    QVERIFY(writeFile(path, "first"));
    QVERIFY(writeFile(path + u".bad", "older"));
    QVERIFY(writeFile(path + u".bad.1", "oldest"));

    WorkerSerializer worker;
    // "first" is not JSON, so a copy is due; .bad and .bad.1 are taken, which leaves .bad.2.
    QVERIFY(worker.load(path).isEmpty());
    QCOMPARE(readFile(path + u".bad"), QByteArray("older"));
    QCOMPARE(readFile(path + u".bad.1"), QByteArray("oldest"));
    QCOMPARE(readFile(path + u".bad.2"), QByteArray("first"));
}

void TestFeedSerializer::unreadableFile()
{
    // Root reads any file: the unreadable case runs as nobody.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Qt keeps one hex digit for each of owner, user, group and other, so 0x7777 is full access
    // for everyone. The child needs it to rename a file in a folder it doesn't own.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString path = dir.filePath(u"locked.json"_qs);
    QVERIFY(writeFile(path, "[{\"id\": \"kept\"}]"));
    QVERIFY(QFile::setPermissions(path, {}));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_LOAD_ENV), path);
    child.setProcessEnvironment(env);
    // setpriv drops to the other user and then runs this same program, which sees the variable and
    // loads instead of testing. Changing the user needs root, so the test has to run as root.
    child.start(u"setpriv"_qs, {u"--reuid=nobody"_qs, u"--regid=nogroup"_qs, u"--clear-groups"_qs
            , QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);

    // The child prints the record count first and then one warning a line, so the lines can be
    // checked by index.
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'|')));
    QCOMPARE(lines[0], u"records 0"_qs);
    QVERIFY2(lines[1].startsWith(u"Couldn't read RSS Session data from " + path + u". Error: "), qPrintable(lines[1]));

    // The child couldn't read the content, so the copy can only be the renamed original, still
    // without permissions; they are given back before reading.
    QVERIFY(QFile::setPermissions(path + u".bad", QFileDevice::ReadOwner));
    QCOMPARE(readFile(path + u".bad"), QByteArray("[{\"id\": \"kept\"}]"));
}

void TestFeedSerializer::failedWrite()
{
    const QString path = m_dir.filePath(u"no-such-folder/feed.json"_qs);
    WorkerSerializer worker;
    const int logId = lastLogId();
    worker.store(path, {{{Article::KeyId, u"x"_qs}}});
    const QStringList warnings = warningsAfter(logId);
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings[0].startsWith(u"Failed to save RSS feed in '" + path + u"', Reason: "));
}

void TestFeedSerializer::article()
{
    FakeFeed feed;
    // The feed is the article's parent and deletes it, so there is no delete here.
    auto *article = new Article(&feed, {
        {Article::KeyId, u"g"_qs},
        {Article::KeyDate, u"2003-06-10T04:00:00Z"_qs},
        {Article::KeyTorrentURL, QString()},
        {Article::KeyLink, u"http://127.0.0.1/page"_qs}});
    QCOMPARE(article->parent(), &feed);
    QCOMPARE(article->feed(), &feed);
    QCOMPARE(article->guid(), u"g"_qs);
    QCOMPARE(article->date(), QDateTime(QDate(2003, 6, 10), QTime(4, 0), Qt::UTC));
    // An empty torrent URL falls back to the link, while data() below still returns the record as
    // it was given.
    QCOMPARE(article->torrentUrl(), u"http://127.0.0.1/page"_qs);
    QCOMPARE(article->data().value(Article::KeyTorrentURL), QVariant(QString()));
    QVERIFY(!article->isRead());

    QSignalSpy spy {article, &Article::read};
    article->markAsRead();
    article->markAsRead();
    // The second markAsRead() changes nothing and must stay silent.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<Article *>(), article);
    QVERIFY(article->isRead());
    QCOMPARE(article->data().value(Article::KeyIsRead), QVariant(true));
}

void TestFeedSerializer::dateIsAfter_data()
{
    QTest::addColumn<QDateTime>("articleDate");
    QTest::addColumn<QDateTime>("other");
    QTest::addColumn<bool>("after");

    const QDateTime early {QDate(2003, 6, 10), QTime(4, 0), Qt::UTC};
    const QDateTime late = early.addSecs(1);
    QTest::newRow("later") << late << early << true;
    QTest::newRow("earlier") << early << late << false;
    QTest::newRow("equal") << early << early << false;
    QTest::newRow("same instant, other offset") << early << early.toOffsetFromUtc(3600) << false;
    // An invalid date counts as older than any valid one, and two invalid dates are equal, so
    // neither comes after the other.
    QTest::newRow("valid after invalid") << early << QDateTime() << true;
    QTest::newRow("invalid before valid") << QDateTime() << early << false;
    QTest::newRow("both invalid") << QDateTime() << QDateTime() << false;
}

void TestFeedSerializer::dateIsAfter()
{
    QFETCH(QDateTime, articleDate);
    QFETCH(QDateTime, other);
    QFETCH(bool, after);

    FakeFeed feed;
    // Declared after its parent, so it is destroyed first; the other way round the feed would
    // delete an object on the stack.
    const Article article {&feed, {{Article::KeyId, u"x"_qs}, {Article::KeyDate, articleDate}}};
    QCOMPARE(Article::dateIsAfter(&article, other), after);
}

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    Logger::createInstance();

    int rc = 0;
    if (const QString childPath = qEnvironmentVariable(CHILD_LOAD_ENV); !childPath.isEmpty())
    {
        // The unprivileged side of unreadableFile(): load, then report.
        FeedSerializer serializer;
        // Stays -1 if the load never reports, which the parent, waiting for "records 0", sees as a
        // failure.
        int records = -1;
        QObject::connect(&serializer, &FeedSerializer::loadingFinished, &serializer
                , [&records](const QList<QVariantHash> &r) { records = static_cast<int>(r.size()); });
        serializer.load(Path(childPath), FEED_URL);
        std::printf("records %d\n", records);
        for (const QString &warning : warningsAfter(-1))
            std::printf("%s\n", qPrintable(warning));
    }
    else
    {
        TestFeedSerializer test;
        rc = QTest::qExec(&test, argc, argv);
    }

    Logger::destroyInstance();
    return rc;
}

#include "tst_feedserializer.moc"
