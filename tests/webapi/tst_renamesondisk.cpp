// File and folder renames of the real program over HTTP on 127.0.0.1,
// against what lies on disk: the user's files and another torrent's file in
// the same save folder are never replaced, impossible targets are refused up
// front, and a name that ends in the incomplete-file suffix is kept.

#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/torrentfixtures.h"
#include "support/webapidaemon.h"

using WebAPITest::Daemon;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    bool writeBytes(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(path.section(u'/', 0, -2));
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(data) == data.size());
    }

    // Every file below root with its bytes, and every folder.
    QMap<QString, QByteArray> tree(const QString &root)
    {
        QMap<QString, QByteArray> result;
        const QDir base {root};
        QDirIterator iter {root, (QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QDirIterator::Subdirectories};
        while (iter.hasNext())
        {
            const QString path = iter.next();
            const QString relative = base.relativeFilePath(path);
            if (iter.fileInfo().isDir())
            {
                result.insert(relative + u'/', {});
                continue;
            }
            QFile file {path};
            result.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        return result;
    }
}

class TestRenamesOnDisk final : public QObject
{
    Q_OBJECT

private:
    WebAppTest::Reply rename(const QString &action, const QString &oldPath, const QString &newPath)
    {
        return m_daemon->post(u"torrents/"_qs + action, {{u"hash"_qs, m_a}, {u"oldPath"_qs, oldPath}, {u"newPath"_qs, newPath}});
    }

    std::unique_ptr<Daemon> m_daemon;
    QString m_a;
    QString m_b;
    // what is not the renamed torrent's, as it was at the start
    QMap<QString, QByteArray> m_others;

private slots:
    void initTestCase()
    {
        Logger::createInstance();
        m_daemon = std::make_unique<Daemon>(PROGRAM);
        const QString save = m_daemon->savePath();

        // two complete torrents in one save folder: A with a top folder, B a
        // single file beside it; and the user's own files among them
        TorrentFixtures::writeFiles(save + u"/A"_qs, {{u"one.bin"_qs, 40000}, {u"sub/two.bin"_qs, 30000}});
        TorrentFixtures::writeFiles(save, {{u"B.bin"_qs, 20000}});
        WebAPITest::StoreOptions running;
        running.stopped = false;
        m_a = m_daemon->storeTorrent(TorrentFixtures::createTorrent(save + u"/A"_qs), running);
        m_b = m_daemon->storeTorrent(TorrentFixtures::createTorrent(save + u"/B.bin"_qs), running);
        QVERIFY(writeBytes(save + u"/A/user.txt"_qs, "the user's notes\n"));
        QVERIFY(writeBytes(save + u"/A/userdir/mine.txt"_qs, "the user's other notes\n"));
        QVERIFY(writeBytes(save + u"/user-top.txt"_qs, "top notes\n"));
        QVERIFY(m_daemon->start(2));

        // both checked and seeding, so that nothing else touches the files
        QTRY_VERIFY_WITH_TIMEOUT([this]
        {
            for (const QJsonValue &value : m_daemon->getArray(u"torrents/info"_qs))
            {
                const QString state = value.toObject().value(u"state"_qs).toString();
                if ((state != u"uploading") && (state != u"stalledUP"))
                    return false;
            }
            return true;
        }(), 30000);
        QCOMPARE(m_daemon->fileNames(m_a), QStringList({u"A/one.bin"_qs, u"A/sub/two.bin"_qs}));
        const QMap<QString, QByteArray> all = tree(save);
        for (const QString &name : {u"B.bin"_qs, u"user-top.txt"_qs, u"A/user.txt"_qs, u"A/userdir/mine.txt"_qs})
            m_others.insert(name, all.value(name));
    }

    void cleanupTestCase()
    {
        if (m_daemon)
            QVERIFY(m_daemon->stop());
        m_daemon.reset();
    }

    // Each is answered 409 with its message, and nothing on disk changes:
    // the rename never reaches the engine.
    void refusedRenames_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QByteArray>("error");

        QTest::newRow("file onto the user's file") << u"renameFile"_qs << u"A/one.bin"_qs << u"A/user.txt"_qs
            << QByteArray("The file already exists: 'A/user.txt'.");
        QTest::newRow("file onto another torrent's file") << u"renameFile"_qs << u"A/one.bin"_qs << u"B.bin"_qs
            << QByteArray("The file already exists: 'B.bin'.");
        QTest::newRow("file onto the user's folder") << u"renameFile"_qs << u"A/one.bin"_qs << u"A/userdir"_qs
            << QByteArray("The folder already exists: 'A/userdir'.");
        QTest::newRow("file onto <top>/.") << u"renameFile"_qs << u"A/one.bin"_qs << u"A/."_qs
            << QByteArray("The folder already exists: 'A'.");
        QTest::newRow("file onto its own folder") << u"renameFile"_qs << u"A/sub/two.bin"_qs << u"A/sub"_qs
            << QByteArray("The folder already exists: 'A/sub'.");
        QTest::newRow("file below a file") << u"renameFile"_qs << u"A/sub/two.bin"_qs << u"A/one.bin/two.bin"_qs
            << QByteArray("The file already exists: 'A/one.bin'.");
        QTest::newRow("file below the user's file") << u"renameFile"_qs << u"A/one.bin"_qs << u"user-top.txt/one.bin"_qs
            << QByteArray("The file already exists: 'user-top.txt'.");
        QTest::newRow("folder onto the user's folder") << u"renameFolder"_qs << u"A/sub"_qs << u"A/userdir"_qs
            << QByteArray("The folder already exists: 'A/userdir'.");
        QTest::newRow("folder onto the user's file") << u"renameFolder"_qs << u"A/sub"_qs << u"A/user.txt"_qs
            << QByteArray("The file already exists: 'A/user.txt'.");
        QTest::newRow("folder onto another torrent's file") << u"renameFolder"_qs << u"A/sub"_qs << u"B.bin"_qs
            << QByteArray("The file already exists: 'B.bin'.");
        QTest::newRow("folder onto its torrent's file") << u"renameFolder"_qs << u"A/sub"_qs << u"A/one.bin"_qs
            << QByteArray("The file already exists: 'A/one.bin'.");
        QTest::newRow("top folder onto a folder of the user's") << u"renameFolder"_qs << u"A"_qs << u"A/userdir"_qs
            << QByteArray("The folder already exists: 'A/userdir'.");
    }

    void refusedRenames()
    {
        QFETCH(QString, action);
        QFETCH(QString, oldPath);
        QFETCH(QString, newPath);
        QFETCH(QByteArray, error);

        const QMap<QString, QByteArray> before = tree(m_daemon->savePath());
        const WebAppTest::Reply reply = rename(action, oldPath, newPath);
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.body, error);

        QCOMPARE(tree(m_daemon->savePath()), before);
        QCOMPARE(m_daemon->fileNames(m_a), QStringList({u"A/one.bin"_qs, u"A/sub/two.bin"_qs}));
        QCOMPARE(m_daemon->fileNames(m_b), QStringList({u"B.bin"_qs}));
    }

    // A name the user gives may end in the suffix the program adds to
    // incomplete files: the list keeps it, and the file goes back.
    void nameEndingInTheSuffix()
    {
        const QString save = m_daemon->savePath();
        const QByteArray content = tree(save).value(u"A/one.bin"_qs);
        QVERIFY(!content.isEmpty());

        QCOMPARE(rename(u"renameFile"_qs, u"A/one.bin"_qs, u"A/one.bin.!fW"_qs).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon->fileNames(m_a), QStringList({u"A/one.bin.!fW"_qs, u"A/sub/two.bin"_qs}), 10000);
        QCOMPARE(tree(save).value(u"A/one.bin.!fW"_qs), content);
        QVERIFY(!QFile::exists(save + u"/A/one.bin"_qs));

        QCOMPARE(rename(u"renameFile"_qs, u"A/one.bin.!fW"_qs, u"A/one.bin"_qs).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon->fileNames(m_a), QStringList({u"A/one.bin"_qs, u"A/sub/two.bin"_qs}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(tree(save).value(u"A/one.bin"_qs), content, 10000);
        QVERIFY(!QFile::exists(save + u"/A/one.bin.!fW"_qs));
    }

    // Renames onto free names and onto the file's own name still work.
    void freeTargets()
    {
        const QString save = m_daemon->savePath();
        QCOMPARE(rename(u"renameFile"_qs, u"A/one.bin"_qs, u"A/one.bin"_qs).status, 200);
        QCOMPARE(rename(u"renameFolder"_qs, u"A/sub"_qs, u"A/moved"_qs).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon->fileNames(m_a), QStringList({u"A/one.bin"_qs, u"A/moved/two.bin"_qs}), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(save + u"/A/moved/two.bin"_qs), 10000);

        // after every rename above has been carried out, what is not the
        // torrent's is as it was, byte for byte
        const QMap<QString, QByteArray> now = tree(save);
        for (auto it = m_others.cbegin(); it != m_others.cend(); ++it)
            QCOMPARE(now.value(it.key()), it.value());
    }
};

QTEST_GUILESS_MAIN(TestRenamesOnDisk)
#include "tst_renamesondisk.moc"
