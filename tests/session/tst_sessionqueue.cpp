// Queue order on the real engine: the four queue operations keep the
// selection's relative order, the order is stored after each and restored
// by the next session.

#include <libtorrent/torrent_handle.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "support/sessionloopback.h"
#include "support/sessiontestservices.h"
#include "support/torrentfixtures.h"
#include "torrent/torrentimpl.h"

using namespace BitTorrent;

namespace
{
    // Number of torrents with a queue position. One more is made at index COUNT to serve as the
    // seed. The rows of operations_data() and the file name "queued10.bin" in operations() are
    // written for 10, so they change with it.
    const int COUNT = 10;
    // These two markers stand in a selection where an index would. They are negative so that they
    // cannot clash with the indexes 0 to 9.
    const int UNKNOWN = -1;
    const int SEED = -2;

    enum class Operation
    {
        Raise,
        Lower,
        Top,
        Bottom
    };

    // The file holds one torrent ID per line in queue order. Turning queueing off leaves it in
    // place but empty.
    QString queueFilePath()
    {
        return (profileFolderPath(ProfileFolder::Data) / Path(u"BT_backup/queue"_qs)).data();
    }
}

// Lets the enum travel through a test data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(Operation)

class TestSessionQueue final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    // A pointer, so that init() can give each test a new folder and cleanup() can delete it once
    // the session is gone.
    std::unique_ptr<QTemporaryDir> m_work;
    // Torrent files in memory: indexes 0 to 9 are queued, index COUNT is the seed.
    QList<QByteArray> m_torrents;
    QByteArray m_seedContent;

    // The ids of the session's queued torrents by engine position.
    static QList<TorrentID> engineOrder()
    {
        // Filled with default IDs first, because the session may list its torrents in another
        // order than the queue. A position nobody holds keeps its default ID, and the comparison
        // with the expected order fails.
        QList<TorrentID> order;
        for (int i = 0; i < COUNT; ++i)
            order.append(TorrentID());
        for (Torrent *torrent : SessionLoopback::session()->torrents())
        {
            const int position = static_cast<int>(static_cast<TorrentImpl *>(torrent)->nativeHandle().queue_position());
            // A seed reports -1 and is left out here, as it would otherwise index before the start
            // of the list.
            if ((position >= 0) && (position < COUNT))
                order[position] = torrent->id();
        }
        return order;
    }

    // Skips empty lines, such as the piece split() yields after a final newline. An empty file
    // therefore gives an empty list.
    static QList<TorrentID> storedOrder()
    {
        QList<TorrentID> order;
        const QList<QByteArray> lines = SessionLoopback::readFile(queueFilePath()).split('\n');
        for (const QByteArray &line : lines)
        {
            if (!line.isEmpty())
                order.append(TorrentID::fromString(QString::fromLatin1(line)));
        }
        return order;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        SessionTestServices::start(m_root.path());

        // The folder is deleted when this method returns. The torrents then find no content and
        // stay downloading, which is what gives them queue positions; the seed's bytes are kept in
        // m_seedContent.
        QTemporaryDir content;
        for (int i = 0; i <= COUNT; ++i)
        {
            const QString path = content.path() + u"/queued%1.bin"_qs.arg(i);
            const QByteArray bytes = TorrentFixtures::contentBytes(40000, 40 + i);
            QVERIFY(SessionLoopback::writeFile(path, bytes));
            m_torrents.append(TorrentFixtures::createTorrent(path));
            if (i == COUNT)
                m_seedContent = bytes;
        }
    }

    void cleanupTestCase()
    {
        SessionTestServices::stop();
    }

    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        SessionLoopback::applySettings(m_work->path());
        // Written before the test starts its session, so that the session comes up with queueing
        // on.
        SettingsStorage::instance()->setValue(u"BitTorrent/Session/QueueingSystemEnabled"_qs, true);
    }

    void cleanup()
    {
        // The session has to end before m_work is reset, because its torrents have their save
        // paths in that folder.
        Session::destroyInstance();
        SessionLoopback::forgetTorrents();
        m_work.reset();
    }

    // The numbers in both lists are positions before the operation. In "top", {5, 2, 7} yields 2,
    // 5, 7 at the front: the queue's order counts, not the order of the selection.
    void operations_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("top") << Operation::Top << QList<int> {5, 2, 7} << QList<int> {2, 5, 7, 0, 1, 3, 4, 6, 8, 9};
        QTest::newRow("bottom") << Operation::Bottom << QList<int> {1, 3} << QList<int> {0, 2, 4, 5, 6, 7, 8, 9, 1, 3};
        QTest::newRow("raise") << Operation::Raise << QList<int> {3, 4} << QList<int> {0, 1, 3, 4, 2, 5, 6, 7, 8, 9};
        QTest::newRow("raise the first") << Operation::Raise << QList<int> {0} << QList<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The result equals lowering 4 first and then 3: 3 4 5 becomes 3 5 4, then 5 3 4. Lowering
        // 3 first would swap the two and swap them back, leaving the queue unchanged.
        QTest::newRow("lower") << Operation::Lower << QList<int> {4, 3} << QList<int> {0, 1, 2, 5, 3, 4, 6, 7, 8, 9};
        QTest::newRow("lower the last") << Operation::Lower << QList<int> {9} << QList<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("unknown and seed skipped") << Operation::Top << QList<int> {UNKNOWN, SEED, 6}
                << QList<int> {6, 0, 1, 2, 3, 4, 5, 7, 8, 9};
    }

    void operations()
    {
        QFETCH(Operation, operation);
        QFETCH(QList<int>, selection);
        QFETCH(QList<int>, expected);

        QVERIFY(SessionLoopback::startSession());
        QVERIFY(SessionLoopback::session()->isQueueingSystemEnabled());

        // downloading with no peer, one after the other: positions 0 to 9
        QList<TorrentID> ids;
        AddTorrentParams params;
        params.useAutoTMM = false;
        params.savePath = Path(m_work->path() + u"/empty"_qs);
        for (int i = 0; i < COUNT; ++i)
        {
            const TorrentImpl *torrent = SessionLoopback::addTorrent(m_torrents.at(i), params);
            QVERIFY(torrent);
            ids.append(torrent->id());
        }
        // ids is the starting order that the selection and expected indexes refer to, so the
        // engine must have taken it over before anything is moved.
        QTRY_COMPARE_WITH_TIMEOUT(engineOrder(), ids, 10000);

        // a seed holds no queue position
        const QString seedPath = m_work->path() + u"/seed"_qs;
        // The name has to match the file the last torrent was made from. With the full content on
        // disk the torrent becomes a seed without a download.
        QVERIFY(SessionLoopback::writeFile(seedPath + u"/queued10.bin"_qs, m_seedContent));
        params.savePath = Path(seedPath);
        const TorrentImpl *seed = SessionLoopback::addTorrent(m_torrents.at(COUNT), params);
        QVERIFY(seed);
        QTRY_VERIFY_WITH_TIMEOUT(seed->nativeHandle().status().is_seeding, 10000);
        QCOMPARE(static_cast<int>(seed->nativeHandle().queue_position()), -1);

        QList<TorrentID> selected;
        for (const int index : selection)
        {
            // A well-formed ID that belongs to none of the added torrents.
            if (index == UNKNOWN)
                selected.append(TorrentID::fromString(u"00112233445566778899aabbccddeeff00112233"_qs));
            else if (index == SEED)
                selected.append(seed->id());
            else
                selected.append(ids.at(index));
        }

        switch (operation)
        {
        case Operation::Raise:
            SessionLoopback::session()->raiseQueuePositions(selected);
            break;
        case Operation::Lower:
            SessionLoopback::session()->lowerQueuePositions(selected);
            break;
        case Operation::Top:
            SessionLoopback::session()->moveToQueueTop(selected);
            break;
        case Operation::Bottom:
            SessionLoopback::session()->moveToQueueBottom(selected);
            break;
        }

        QList<TorrentID> expectedOrder;
        for (const int index : expected)
            expectedOrder.append(ids.at(index));
        // Compared at once, since the engine has the new order when the operation returns. The
        // file is written later, so the next line polls for it.
        QCOMPARE(engineOrder(), expectedOrder);
        QTRY_COMPARE_WITH_TIMEOUT(storedOrder(), expectedOrder, 10000);

        Session::destroyInstance();
        QVERIFY(SessionLoopback::startSession());
        // The seed is restored as well, which makes 11 torrents, though engineOrder() leaves it
        // out.
        QCOMPARE(SessionLoopback::session()->torrentsCount(), COUNT + 1);
        QTRY_COMPARE_WITH_TIMEOUT(engineOrder(), expectedOrder, 10000);
    }

    void queueingOffClearsTheStoredOrder()
    {
        QVERIFY(SessionLoopback::startSession());
        AddTorrentParams params;
        params.useAutoTMM = false;
        params.savePath = Path(m_work->path() + u"/empty"_qs);
        for (int i = 0; i < 2; ++i)
            QVERIFY(SessionLoopback::addTorrent(m_torrents.at(i), params));
        // An empty selection moves nothing; the call is there to have the current order stored.
        SessionLoopback::session()->moveToQueueBottom({});
        QTRY_COMPARE_WITH_TIMEOUT(storedOrder().size(), 2, 10000);

        SessionLoopback::session()->setQueueingSystemEnabled(false);
        // The existence check is needed because QFileInfo also reports size 0 for a missing file.
        // The order has to be cleared by emptying the file, not by removing it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(queueFilePath()) && (QFileInfo(queueFilePath()).size() == 0), 10000);

        // Turning queueing on must store the order again without any move.
        SessionLoopback::session()->setQueueingSystemEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(storedOrder().size(), 2, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSessionQueue)
#include "tst_sessionqueue.moc"
