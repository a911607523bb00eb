/*
 * Checks RSS folders as a tree: the path rules, the signals that climb to the root, the merged
 * article list and the order of destruction. Fake feeds with fixed articles serve as leaves. A
 * test fills its feeds, hangs them into folders and then reads counts, lists or recorded signals,
 * mostly at the root. A read article reports to its feed, which passes it on to the folder above,
 * and so on upwards. An added item is destroyed with its folder; after removeItem() the test
 * deletes it itself.
 */
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "feeds/rssarticle.h"
#include "feeds/rssfolder.h"
#include "foundation/global.h"

using RSS::Article;
using RSS::Folder;
using RSS::Item;

namespace
{
    // Fixed UTC times in one month, so the day number alone decides the order of articles.
    QDateTime day(const int d)
    {
        return {QDate(2003, 6, d), QTime(4, 0), Qt::UTC};
    }

    // A feed stand-in: a fixed, newest-first list of articles.
    class FakeFeed final : public Item
    {
    public:
        explicit FakeFeed(const QString &path)
            : Item(path)
        {
        }

        // Emitted here, while the object is still a whole FakeFeed, so a slot can still call
        // path() on it, as the last test does.
        ~FakeFeed() override
        {
            emit aboutToBeDestroyed(this);
        }

        // Emits no newArticle, so tests fill a feed before adding it to a folder and leave the
        // announcements to the folder.
        Article *add(const QString &id, const QDateTime &date, const bool isRead = false)
        {
            auto *article = new Article(this, {{Article::KeyId, id}, {Article::KeyDate, date}
                    , {Article::KeyIsRead, isRead}});
            m_articles.append(article);
            // The stable sort keeps articles of equal date in the order they were added, which
            // makes the expected lists predictable.
            std::stable_sort(m_articles.begin(), m_articles.end(), [](const Article *a, const Article *b)
            {
                return Article::dateIsAfter(a, b->date());
            });
            // One read article causes both signals, articleRead first. The count is computed on
            // demand, so it is already lower when they go out.
            connect(article, &Article::read, this, [this](Article *a)
            {
                emit articleRead(a);
                emit unreadCountChanged(this);
            });
            return article;
        }

        QList<Article *> articles() const override { return m_articles; }

        int unreadCount() const override
        {
            return static_cast<int>(std::count_if(m_articles.cbegin(), m_articles.cend()
                    , [](const Article *a) { return !a->isRead(); }));
        }

        void markAsRead() override
        {
            // Goes through each article so that its own read signal fires. The const view keeps
            // the loop from detaching the shared list.
            for (Article *article : std::as_const(m_articles))
                article->markAsRead();
        }

        void refresh() override { ++refreshes; }
        QJsonValue toJsonValue(const bool withData) const override
        {
            // Echoes the path and the flag, so a test can see what a folder handed down to its
            // children.
            return QJsonObject {{u"url"_qs, path()}, {u"withData"_qs, withData}};
        }
        void cleanup() override { ++cleanups; }

        int refreshes = 0;
        int cleanups = 0;

    private:
        QList<Article *> m_articles;
    };

    QStringList guids(const QList<Article *> &articles)
    {
        QStringList list;
        for (const Article *article : articles)
            list.append(article->guid());
        return list;
    }

    // The spy stores bare pointers, so the articles must still exist when this is called.
    QStringList spiedGuids(const QSignalSpy &spy)
    {
        QStringList list;
        for (const QList<QVariant> &args : spy)
            list.append(args.at(0).value<Article *>()->guid());
        return list;
    }
}

class TestRssFolder final : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void pathFunctions();
    void setPath();
    void addAndRemoveRelaySignals();
    void articlesMergeChildren();
    void readAndUnreadCountClimb();
    void operationsReachEveryChild();
    void destroyingFolderDestroysSubtree();
};

void TestRssFolder::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");

    QTest::newRow("name") << u"a"_qs << true;
    // The separator is one backslash, doubled in the C++ literal. The "doubled separator" row thus
    // holds two of them, with an empty name in between.
    QTest::newRow("nested") << u"a\\b"_qs << true;
    QTest::newRow("blanks") << u"   "_qs << true;
    // Slashes, colons and question marks are ordinary characters, so a feed's URL can serve as its
    // name.
    QTest::newRow("url as name") << u"http://127.0.0.1/a.xml?x=1"_qs << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("leading separator") << u"\\a"_qs << false;
    QTest::newRow("trailing separator") << u"a\\"_qs << false;
    QTest::newRow("doubled separator") << u"a\\\\b"_qs << false;
    QTest::newRow("separator only") << u"\\"_qs << false;
    QTest::newRow("trailing newline") << u"a\n"_qs << true;
}

void TestRssFolder::paths()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QCOMPARE(Item::isValidPath(path), valid);
}

void TestRssFolder::pathFunctions()
{
    QCOMPARE(Item::joinPath(QString(), u"x"_qs), u"x"_qs);
    QCOMPARE(Item::joinPath(u"a"_qs, u"x"_qs), u"a\\x"_qs);
    // joinPath() does not check its result: an empty name leaves a trailing separator, which
    // paths_data() lists as invalid.
    QCOMPARE(Item::joinPath(u"a"_qs, QString()), u"a\\"_qs);
    QCOMPARE(Item::parentPath(u"a"_qs), QString());
    QCOMPARE(Item::parentPath(u"a\\b\\c"_qs), u"a\\b"_qs);
    QCOMPARE(Item::parentPath(QString()), QString());
    QCOMPARE(Item::relativeName(u"a\\b"_qs), u"b"_qs);
    QCOMPARE(Item::relativeName(u"a"_qs), u"a"_qs);
    // The outermost folder comes first and the path itself is the last entry; an empty path has
    // none.
    QCOMPARE(Item::ancestorPaths(u"a\\b\\c"_qs), (QStringList {u"a"_qs, u"a\\b"_qs, u"a\\b\\c"_qs}));
    QCOMPARE(Item::ancestorPaths(u"a"_qs), QStringList {u"a"_qs});
    QCOMPARE(Item::ancestorPaths(QString()), QStringList());

    const Folder root;
    QCOMPARE(root.name(), QString());
    const Folder sub {u"a\\b"_qs};
    QCOMPARE(sub.name(), u"b"_qs);
}

void TestRssFolder::setPath()
{
    Folder folder {u"a"_qs};
    QSignalSpy spy {&folder, &Item::pathChanged};
    // Setting the path it already has must stay silent, so listeners hear only of real changes.
    folder.setPath(u"a"_qs);
    QCOMPARE(spy.size(), 0);
    folder.setPath(u"b"_qs);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<Item *>(), &folder);
    QCOMPARE(folder.path(), u"b"_qs);
}

void TestRssFolder::addAndRemoveRelaySignals()
{
    Folder root;
    auto *sub = new Folder(u"sub"_qs);
    root.addItem(sub);

    auto *feed = new FakeFeed(u"sub\\feed"_qs);
    // Added out of date order and with one read article, so both the sorting and the unread count
    // are put to the test.
    feed->add(u"old"_qs, day(1));
    feed->add(u"new"_qs, day(3), true);
    feed->add(u"mid"_qs, day(2));

    QSignalSpy subArticles {sub, &Item::newArticle};
    QSignalSpy rootArticles {&root, &Item::newArticle};
    QSignalSpy subUnread {sub, &Item::unreadCountChanged};
    QSignalSpy rootUnread {&root, &Item::unreadCountChanged};
    QStringList events;
    // Both signals write to one list, because separate spies could not show that the articles are
    // announced before the count changes.
    connect(&root, &Item::newArticle, this, [&events](Article *a) { events.append(a->guid()); });
    connect(&root, &Item::unreadCountChanged, this, [&events] { events.append(u"unread"_qs); });

    sub->addItem(feed);
    QCOMPARE(spiedGuids(subArticles), (QStringList {u"new"_qs, u"mid"_qs, u"old"_qs}));
    QCOMPARE(spiedGuids(rootArticles), (QStringList {u"new"_qs, u"mid"_qs, u"old"_qs}));
    // One change is reported for the whole feed, not one per article.
    QCOMPARE(subUnread.size(), 1);
    // Each folder puts itself in the signal: listeners on sub get sub, those on the root get the
    // root.
    QCOMPARE(subUnread.at(0).at(0).value<Item *>(), sub);
    QCOMPARE(rootUnread.size(), 1);
    QCOMPARE(rootUnread.at(0).at(0).value<Item *>(), &root);
    QCOMPARE(events, (QStringList {u"new"_qs, u"mid"_qs, u"old"_qs, u"unread"_qs}));
    // Three articles, of which "new" is already read, leave 2.
    QCOMPARE(root.unreadCount(), 2);

    QSignalSpy rootRemoved {&root, &Item::articleAboutToBeRemoved};
    subUnread.clear();
    rootUnread.clear();
    sub->removeItem(feed);
    // Removal announces the articles one by one, the read one included, in the same newest-first
    // order as adding.
    QCOMPARE(spiedGuids(rootRemoved), (QStringList {u"new"_qs, u"mid"_qs, u"old"_qs}));
    QCOMPARE(subUnread.size(), 1);
    QCOMPARE(rootUnread.size(), 1);
    QVERIFY(sub->items().isEmpty());
    QCOMPARE(root.unreadCount(), 0);

    // Once removed, the feed's signals no longer reach the folder.
    subArticles.clear();
    emit feed->newArticle(feed->articles().first());
    QCOMPARE(subArticles.size(), 0);
    QCOMPARE(feed->articles().size(), 3);
    // After removal the feed still has its three articles and no folder owns it, so the test has
    // to delete it.
    delete feed;
}

void TestRssFolder::articlesMergeChildren()
{
    Folder root;
    auto *first = new FakeFeed(u"first"_qs);
    first->add(u"f-undated"_qs, QDateTime());
    first->add(u"f-3"_qs, day(3));
    first->add(u"f-1"_qs, day(1));
    auto *second = new FakeFeed(u"second"_qs);
    second->add(u"s-3"_qs, day(3));
    second->add(u"s-2"_qs, day(2));
    second->add(u"s-undated"_qs, QDateTime());
    auto *folder = new Folder(u"folder"_qs);
    // Its articles reach the root through another folder, so the merge is checked across levels:
    // t-4 comes first overall, and t-1 follows f-1 because its folder was added last.
    auto *third = new FakeFeed(u"folder\\third"_qs);
    third->add(u"t-4"_qs, day(4));
    third->add(u"t-1"_qs, day(1));
    folder->addItem(third);

    root.addItem(first);
    root.addItem(second);
    root.addItem(folder);

    // Equal dates keep the order of the children, the undated go last.
    QCOMPARE(guids(root.articles()), (QStringList {u"t-4"_qs, u"f-3"_qs, u"s-3"_qs, u"s-2"_qs, u"f-1"_qs, u"t-1"_qs
            , u"f-undated"_qs, u"s-undated"_qs}));
    QVERIFY(Folder().articles().isEmpty());
}

void TestRssFolder::readAndUnreadCountClimb()
{
    Folder root;
    auto *sub = new Folder(u"sub"_qs);
    root.addItem(sub);
    auto *feed = new FakeFeed(u"sub\\feed"_qs);
    Article *article = feed->add(u"a"_qs, day(1));
    sub->addItem(feed);

    QSignalSpy rootRead {&root, &Item::articleRead};
    QSignalSpy rootUnread {&root, &Item::unreadCountChanged};
    article->markAsRead();
    QCOMPARE(rootRead.size(), 1);
    // The article arrives unchanged through both folders, while the item in the unread signal is
    // the root, not the feed.
    QCOMPARE(rootRead.at(0).at(0).value<Article *>(), article);
    QCOMPARE(rootUnread.size(), 1);
    QCOMPARE(rootUnread.at(0).at(0).value<Item *>(), &root);
    QCOMPARE(root.unreadCount(), 0);
}

void TestRssFolder::operationsReachEveryChild()
{
    Folder root;
    auto *sub = new Folder(u"sub"_qs);
    root.addItem(sub);
    auto *a = new FakeFeed(u"sub\\a"_qs);
    a->add(u"1"_qs, day(1));
    sub->addItem(a);
    auto *b = new FakeFeed(u"b"_qs);
    root.addItem(b);

    // Called on the root only. Counters of exactly 1 show that the nested feed and the direct one
    // are each reached once.
    root.refresh();
    root.cleanup();
    QCOMPARE(a->refreshes, 1);
    QCOMPARE(b->refreshes, 1);
    QCOMPARE(a->cleanups, 1);
    QCOMPARE(b->cleanups, 1);

    root.markAsRead();
    QCOMPARE(root.unreadCount(), 0);

    // Keys are names relative to the parent folder, while "url" shows the feed's full path,
    // "sub\a" under the key "a".
    const QJsonObject expected {
        {u"sub"_qs, QJsonObject {{u"a"_qs, QJsonObject {{u"url"_qs, u"sub\\a"_qs}, {u"withData"_qs, true}}}}},
        {u"b"_qs, QJsonObject {{u"url"_qs, u"b"_qs}, {u"withData"_qs, true}}}};
    QCOMPARE(root.toJsonValue(true).toObject(), expected);
    QCOMPARE(Folder().toJsonValue(false).toObject(), QJsonObject());
}

void TestRssFolder::destroyingFolderDestroysSubtree()
{
    auto root = std::make_unique<Folder>();
    auto *sub = new Folder(u"sub"_qs);
    root->addItem(sub);
    auto *feed = new FakeFeed(u"sub\\feed"_qs);
    feed->add(u"1"_qs, day(1));
    sub->addItem(feed);
    auto *other = new FakeFeed(u"other"_qs);
    root->addItem(other);

    // The slots below hold a reference to this list, so it has to exist until the tree is gone.
    QStringList destroyed;
    for (Item *item : QList<Item *> {root.get(), sub, feed, other})
    {
        connect(item, &Item::aboutToBeDestroyed, this, [&destroyed](Item *i) { destroyed.append(i->path()); });
    }
    QSignalSpy removed {root.get(), &Item::articleAboutToBeRemoved};

    root.reset();
    // A folder reports before its children, and children follow in the order they were added: the
    // root with its empty path, sub, the feed inside it, then other.
    QCOMPARE(destroyed, (QStringList {QString(), u"sub"_qs, u"sub\\feed"_qs, u"other"_qs}));
    // Unlike removeItem(), destroying the tree announces no article removals.
    QCOMPARE(removed.size(), 0);
}

QTEST_GUILESS_MAIN(TestRssFolder)
#include "tst_rssfolder.moc"
