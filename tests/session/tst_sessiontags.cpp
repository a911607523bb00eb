// The session's tags over a real session on loopback: validity, the stored
// list read back by a second process, and removal from every torrent.

#include <cstdio>

#include <libtorrent/bdecode.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"

using namespace BitTorrent;
using namespace SessionFixture;

namespace
{
    const QString CHILD_ARG = u"--list-tags"_qs;

    QStringList storedTags(const Path &resumePath)
    {
        const QByteArray data = readFile(resumePath);
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({data.constData(), data.size()}, ec);
        if (ec || (root.type() != lt::bdecode_node::dict_t))
            return {u"<unreadable>"_qs};

        QStringList tags;
        const lt::bdecode_node list = root.dict_find_list("fWh-tags");
        for (int i = 0; i < list.list_size(); ++i)
            tags.append(QString::fromStdString(std::string(list.list_string_value_at(i))));
        tags.sort();
        return tags;
    }

    // The second process: starts a session on the same profile and prints
    // its tags, one a line, each between brackets.
    int listTags(const QString &root)
    {
        SessionTestServices::start(root);
        if (!startSession())
            return 2;
        QStringList tags = session()->tags().values();
        tags.sort();
        for (const QString &tag : std::as_const(tags))
            std::printf("[%s]\n", tag.toUtf8().constData());
        SessionTestServices::stop();
        return 0;
    }
}

class TestSessionTags final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QTemporaryDir m_content;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());
        applyLoopbackSettings(m_root.path() + u"/downloads"_qs);
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void validity_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("valid");

        QTest::newRow("plain") << u"music"_qs << true;
        QTest::newRow("surrounding spaces") << u"  x "_qs << true;
        QTest::newRow("inner space") << u"two words"_qs << true;
        QTest::newRow("comma") << u"a,b"_qs << false;
        QTest::newRow("trailing comma") << u"a,"_qs << false;
        QTest::newRow("spaces only") << u"   "_qs << false;
        QTest::newRow("empty") << QString() << false;
    }

    void validity()
    {
        QFETCH(QString, tag);
        QFETCH(bool, valid);
        QCOMPARE(Session::isValidTag(tag), valid);
    }

    void storedListTakenAsIs()
    {
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/Tags"_qs, QStringList({u"a,b"_qs, u"x"_qs, u"x"_qs}));
        QVERIFY(startSession());
        QCOMPARE(session()->tags(), QSet<QString>({u"a,b"_qs, u"x"_qs}));
        // an invalid stored tag stays until it is removed
        QVERIFY(session()->removeTag(u"a,b"_qs));
        QCOMPARE(SettingsStorage::instance()->value(u"BitTorrent/Session/Tags"_qs).toStringList(), QStringList({u"x"_qs}));
        QVERIFY(session()->removeTag(u"x"_qs));
        Session::destroyInstance();
    }

    void storedAndReadBack()
    {
        QVERIFY(startSession());
        QSignalSpy addedSpy {session(), &Session::tagAdded};
        QVERIFY(session()->addTag(u"  x "_qs));
        QVERIFY(!session()->addTag(u"a,b"_qs));
        QVERIFY(!session()->addTag(u"   "_qs));
        QVERIFY(session()->addTag(u"Tag"_qs));
        QVERIFY(session()->addTag(u"tag"_qs));
        QCOMPARE(addedSpy.count(), 3);

        addedSpy.clear();
        QVERIFY(!session()->addTag(u"Tag"_qs));
        QVERIFY(addedSpy.isEmpty());
        QCOMPARE(session()->tags(), QSet<QString>({u"  x "_qs, u"Tag"_qs, u"tag"_qs}));
        QVERIFY(session()->hasTag(u"  x "_qs));
        QVERIFY(!session()->hasTag(u"x"_qs));

        Session::destroyInstance();
        QVERIFY(SettingsStorage::instance()->save());

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {CHILD_ARG, m_root.path()});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("[  x ]\n[Tag]\n[tag]\n"));
    }

    void removedFromEveryTorrent()
    {
        QVERIFY(startSession());
        QVERIFY(m_content.isValid());

        QList<Torrent *> torrents;
        for (int i = 0; i < 3; ++i)
        {
            const QByteArray data = makeTorrent(m_content.path(), u"tagged%1"_qs.arg(i), {{u"f.bin"_qs, 30000}});
            AddTorrentParams params;
            params.addPaused = true;
            params.tags.insert(u"keep"_qs);
            if (i < 2)
                params.tags.insert(u"shared"_qs);
            torrents.append(addAndWait(torrentInfo(data), params));
            QVERIFY(torrents.last());
        }

        const auto resumePath = [](const Torrent *torrent)
        {
            return backupFolder() / Path(torrent->id().toString() + u".fastresume"_qs);
        };
        for (int i = 0; i < 2; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(storedTags(resumePath(torrents[i])), QStringList({u"keep"_qs, u"shared"_qs}), 10000);

        QVERIFY(!session()->removeTag(u"unknown"_qs));

        // every torrent has lost the tag by the time its removal is announced
        QStringList order;
        connect(session(), &Session::torrentTagRemoved, this, [&order](Torrent *torrent, const QString &tag)
        {
            order.append(torrent->name() + u':' + tag);
        });
        connect(session(), &Session::tagRemoved, this, [&order, &torrents](const QString &tag)
        {
            const bool anyCarries = std::any_of(torrents.cbegin(), torrents.cend(), [&tag](const Torrent *torrent)
            {
                return torrent->hasTag(tag);
            });
            order.append(u"removed:"_qs + tag + (anyCarries ? u" (still carried)"_qs : QString()));
        });

        QVERIFY(session()->removeTag(u"shared"_qs));
        QCOMPARE(order.size(), 3);
        QCOMPARE(order.last(), u"removed:shared"_qs);
        QVERIFY(order.contains(u"tagged0:shared"_qs));
        QVERIFY(order.contains(u"tagged1:shared"_qs));
        QVERIFY(!session()->hasTag(u"shared"_qs));
        QVERIFY(!SettingsStorage::instance()->value(u"BitTorrent/Session/Tags"_qs).toStringList().contains(u"shared"_qs));

        for (int i = 0; i < 2; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(storedTags(resumePath(torrents[i])), QStringList({u"keep"_qs}), 10000);
        QCOMPARE(storedTags(resumePath(torrents[2])), QStringList({u"keep"_qs}));
        disconnect(session(), nullptr, this, nullptr);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app {argc, argv};
    const QStringList args = app.arguments();
    if (args.value(1) == CHILD_ARG)
        return listTags(args.value(2));

    TestSessionTags test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessiontags.moc"
