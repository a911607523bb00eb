// Renames of the real program over HTTP on 127.0.0.1 that would meet on one
// name before the engine has moved anything: two renames onto one name sent
// at once, of one torrent or of two torrents in one folder, and a rename onto
// a file that another torrent is yet to download. Nothing may be replaced.

#include <memory>
#include <vector>

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTcpSocket>
#include <QTest>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "support/loopbackseed.h"
#include "support/torrentfixtures.h"
#include "support/webapidaemon.h"

using TorrentFixtures::FileSpec;
using WebAPITest::Daemon;

namespace
{
    // The build must define FWH_TEST_PROGRAM as a quoted string, since QStringLiteral takes a
    // literal and nothing else.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);

    // A reply that could not be read in full stays default-constructed. Its status 0 matches none
    // of the codes the tests compare with, so a timeout shows up as a failed comparison.
    struct RawReply
    {
        int status = 0;
        QByteArray head;
        QByteArray body;
    };

    // Filled by position in rawRequest's callers, so the order of the fields matters: three of
    // them are paths or names of the same type and a swap would still compile. The action becomes
    // the last segment of the request path.
    struct Request
    {
        QString hash;
        QString action;
        QString oldPath;
        QString newPath;
    };

    // Every size differs, so that a file replaced by another fails its check.
    QList<FileSpec> filesOf(const QStringList &names, const int firstSize)
    {
        QList<FileSpec> files;
        // With firstSize 20000 the sizes run 20000, 21111, 22222 and so on. P's eleven files end
        // at 31110, Q's four run from 41000 to 44333 and R's from 52000 to 55333, so the ranges do
        // not overlap between torrents either.
        for (int i = 0; i < names.size(); ++i)
            files.append({names.at(i), (firstSize + (i * 1111))});
        return files;
    }

    // the bytes writeFiles puts into each file, by its path below the save folder
    void addExpected(QMap<QString, QByteArray> &expected, const QString &top, const QList<FileSpec> &files)
    {
        // The position i goes into the content as well as the size, so the list must be the very
        // one given to writeFiles, in the same order. Q and R share the top folder but no relative
        // path, so neither overwrites the other's entries.
        for (int i = 0; i < files.size(); ++i)
            expected.insert(top + u'/' + files.at(i).relativePath, TorrentFixtures::contentBytes(files.at(i).size, i));
    }

    // A file that cannot be opened reads as empty. As the fixtures all have a size above zero, a
    // missing file then differs from the bytes expected of it.
    QByteArray readAll(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Reads one HTTP reply by blocking on the socket, without an event loop. Bytes are gathered
    // until the blank line after the headers is found, then until the announced body length is
    // there. A timeout, or a connection that closes too early, gives an empty RawReply.
    RawReply readReply(QTcpSocket &socket)
    {
        QByteArray data;
        qsizetype headerEnd = -1;
        // Stays -1 when the reply has no Content-Length header. The std::max calls below then
        // count the body as empty, so the reply is complete as soon as its headers are.
        qsizetype length = -1;
        while (true)
        {
            if (headerEnd < 0)
            {
                // The search covers everything received so far, because the four bytes of the
                // separator can be split between two reads.
                headerEnd = data.indexOf("\r\n\r\n");
                if (headerEnd >= 0)
                {
                    for (const QByteArray &line : data.left(headerEnd).split('\n'))
                    {
                        // Header names are case-insensitive, hence toLower. "content-length:" is
                        // 15 characters long, so mid(15) is the value, and trimmed also removes
                        // the '\r' that splitting at '\n' leaves behind.
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                }
            }
            // The 4 is the length of the separator. With headers of 120 bytes and a body of 30,
            // the loop ends once 154 bytes have come in.
            if ((headerEnd >= 0) && (data.size() >= (headerEnd + 4 + std::max<qsizetype>(length, 0))))
                break;
            if (!socket.waitForReadyRead(20000))
                return {};
            data += socket.readAll();
        }

        RawReply reply;
        reply.head = data.left(headerEnd);
        // "HTTP/1.1 409 Conflict" split at blanks has the code at position 1. A malformed first
        // line gives 0 here, because value() returns an empty array when there is no such element.
        reply.status = reply.head.split(' ').value(1).toInt();
        reply.body = data.mid(headerEnd + 4, std::max<qsizetype>(length, 0));
        return reply;
    }

    // Each request on a socket of its own: all but the last byte of every
    // request first, then the last bytes one right after the other, so that
    // the server finds them waiting together and answers neither before it
    // has read both.
    QList<RawReply> sendAtOnce(const quint16 port, const QList<QByteArray> &requests)
    {
        // QTcpSocket can be neither copied nor moved, so the vector holds pointers. All the
        // sockets have to stay open together until the replies have been read.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (const QByteArray &request : requests)
        {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            if (!socket->waitForConnected(5000))
                return {};
            // The byte held back belongs to the body that Content-Length announces, so the server
            // has to keep waiting for it and cannot act on the request yet.
            socket->write(request.chopped(1));
            // No event loop runs here, so this wait is what pushes the buffered bytes out. A
            // failure returns an empty list, which callers notice by checking the number of
            // replies.
            if (!socket->waitForBytesWritten(5000))
                return {};
            sockets.push_back(std::move(socket));
        }
        for (std::size_t i = 0; i < sockets.size(); ++i)
        {
            sockets[i]->write(requests.at(static_cast<qsizetype>(i)).right(1));
            // Without flush the byte would stay in Qt's write buffer until something waits on this
            // socket. The first request would then be completed well before the second.
            sockets[i]->flush();
        }

        QList<RawReply> replies;
        // Replies are read in the order of the requests, not of their arrival, so reply i answers
        // request i. renamesAtOnce depends on this to tell which rename was refused.
        for (const std::unique_ptr<QTcpSocket> &socket : sockets)
            replies.append(readReply(*socket));
        return replies;
    }
}

// Qt Test runs the private slots in the order they are declared, and they share one running
// program. Renames in renamesAtOnce are not undone, so later tests take other files of P: p9 and
// pdir, then p6, then p7 and p8. The refused renames onto D's files must come before D is
// downloaded, because they check that its folder does not exist.
class TestRenameCollisions final : public QObject
{
    Q_OBJECT

private:
    // the names of every torrent's files in the save folder, in one list
    QStringList allFileNames()
    {
        // The order is part of the result: P's files, then Q's, then R's. renamesAtOnce replaces
        // one name at its position and compares the whole list. D and E are left out.
        QStringList names;
        for (const QString &hash : {m_p, m_q, m_r})
            names += m_daemon->fileNames(hash);
        return names;
    }

    QJsonObject record(const QString &hash)
    {
        // A hash that is not in the session gives an empty object. Callers rely on it: the state
        // then reads as an empty string while they wait, and namesFollowMovesAndRemovals takes it
        // as the sign that a torrent has gone.
        const QJsonArray list = m_daemon->getArray(u"torrents/info"_qs, u"hashes="_qs + hash);
        return list.isEmpty() ? QJsonObject() : list.first().toObject();
    }

    // Builds the whole request as bytes so that sendAtOnce can cut it where it needs to. It needs
    // the cookie that initTestCase obtains.
    QByteArray rawRequest(const Request &request) const
    {
        // The body is encoded first because Content-Length must give its size in bytes after
        // encoding, and the server waits for exactly that many.
        const QByteArray body = WebAppTest::formEncode({{u"hash"_qs, request.hash}, {u"oldPath"_qs, request.oldPath}
            , {u"newPath"_qs, request.newPath}});
        return "POST /api/v2/torrents/" + request.action.toUtf8() + " HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + QByteArray::number(m_daemon->fixture().webUIPort()) + "\r\n"
            "Cookie: " + m_cookie + "\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
            "\r\n" + body;
    }

    // what every file of the three seeding torrents holds on disk is what it
    // held at the start, wherever it has gone
    void verifyContent()
    {
        const QString save = m_daemon->savePath();
        for (const QString &hash : {m_p, m_q, m_r})
        {
            // Files are matched by index, which a rename does not change. After P/p0.bin has
            // become P/same.bin, the entry still leads to P/p0.bin in m_originalNames, and from
            // there to the 20000 bytes that P/same.bin must now hold.
            const QJsonArray files = m_daemon->getArray(u"torrents/files"_qs, u"hash="_qs + hash);
            for (const QJsonValue &value : files)
            {
                const int index = value.toObject().value(u"index"_qs).toInt();
                const QString name = value.toObject().value(u"name"_qs).toString();
                // A failed comparison returns from this helper and not from its caller, but Qt
                // Test has by then recorded the failure for the running test.
                QCOMPARE(readAll(save + u'/' + name), m_expected.value(m_originalNames.value(hash).at(index)));
            }
        }
    }

    std::unique_ptr<Daemon> m_daemon;
    // The "SID=value" pair alone, without the cookie's attributes, ready for a Cookie header.
    QByteArray m_cookie;
    QString m_p;
    QString m_q;
    QString m_r;
    QString m_d;
    QString m_e;
    // The torrent file's bytes are kept because the loopback seed needs the same torrent that the
    // program was given.
    QByteArray m_dData;
    QString m_dSeedFolder;
    // Keyed by the path each file had at the start, and not updated when files are renamed. Look
    // entries up through m_originalNames.
    QMap<QString, QByteArray> m_expected;
    // For each hash, the names in file index order, taken before the first rename.
    QHash<QString, QStringList> m_originalNames;

private slots:
    // Everything on disk and every stored torrent has to be ready before the program starts. The
    // login and the wait for the seeding state come after that, and the original names are
    // recorded last.
    void initTestCase()
    {
        Logger::createInstance();
        m_daemon = std::make_unique<Daemon>(PROGRAM);
        const QString save = m_daemon->savePath();
        const QString stage = m_daemon->fixture().root() + u"/stage"_qs;

        // P alone in its folder; Q and R both with the top folder "shared",
        // so that their files lie side by side
        const QList<FileSpec> pFiles = filesOf({u"p0.bin"_qs, u"p1.bin"_qs, u"p2.bin"_qs, u"p3.bin"_qs
            , u"p4.bin"_qs, u"p5.bin"_qs, u"p6.bin"_qs, u"p7.bin"_qs, u"p8.bin"_qs, u"p9.bin"_qs
            , u"pdir/deep/part.bin"_qs}, 20000);
        const QList<FileSpec> qFiles = filesOf({u"q0.bin"_qs, u"q1.bin"_qs, u"q2.bin"_qs, u"qdir/x.bin"_qs}, 41000);
        const QList<FileSpec> rFiles = filesOf({u"r0.bin"_qs, u"r1.bin"_qs, u"r2.bin"_qs, u"rdir/x.bin"_qs}, 52000);
        TorrentFixtures::writeFiles(save + u"/P"_qs, pFiles);
        // Both torrents are called "shared", and a torrent is made from a folder, so each needs a
        // folder of its own to be made from. The same lists are then written side by side into the
        // save folder, where the two torrents find their data.
        TorrentFixtures::writeFiles(stage + u"/q/shared"_qs, qFiles);
        TorrentFixtures::writeFiles(stage + u"/r/shared"_qs, rFiles);
        TorrentFixtures::writeFiles(save + u"/shared"_qs, qFiles);
        TorrentFixtures::writeFiles(save + u"/shared"_qs, rFiles);
        addExpected(m_expected, u"P"_qs, pFiles);
        addExpected(m_expected, u"shared"_qs, qFiles);
        addExpected(m_expected, u"shared"_qs, rFiles);

        // D is to download into the same folder and has nothing there yet
        m_dSeedFolder = m_daemon->fixture().root() + u"/seed"_qs;
        // Written below the seed folder and not the save folder, so that the program knows D's
        // file names while none of the files exist where it would put them.
        TorrentFixtures::writeFiles(m_dSeedFolder + u"/incoming"_qs, {{u"later.bin"_qs, 70000}, {u"deep/part.bin"_qs, 30000}});
        m_dData = TorrentFixtures::createTorrent(m_dSeedFolder + u"/incoming"_qs);

        WebAPITest::StoreOptions running;
        // P, Q and R are to check their files and seed straight away. D and E are stored with the
        // default options, and D is resumed later by theOtherTorrentDownloadsIntact.
        running.stopped = false;
        m_p = m_daemon->storeTorrent(TorrentFixtures::createTorrent(save + u"/P"_qs), running);
        m_q = m_daemon->storeTorrent(TorrentFixtures::createTorrent(stage + u"/q/shared"_qs), running);
        m_r = m_daemon->storeTorrent(TorrentFixtures::createTorrent(stage + u"/r/shared"_qs), running);
        m_d = m_daemon->storeTorrent(m_dData);
        // E, never downloaded, moves away and goes
        TorrentFixtures::writeFiles(m_dSeedFolder, {{u"lonely.bin"_qs, 10000}});
        // A torrent of a single file has no top folder, so its name lies directly in the save
        // folder as "lonely.bin".
        m_e = m_daemon->storeTorrent(TorrentFixtures::createTorrent(m_dSeedFolder + u"/lonely.bin"_qs));
        // Five is the number of torrents stored above: P, Q, R, D and E.
        QVERIFY(m_daemon->start(5));

        // a web session of its own for the raw sockets
        const QByteArray credentials = WebAppTest::formEncode({{u"username"_qs, WebAppTest::USERNAME}
            , {u"password"_qs, WebAppTest::PASSWORD}});
        // A list of one request works as well: its last byte is simply sent after the rest.
        const QList<RawReply> login = sendAtOnce(m_daemon->fixture().webUIPort(), {"POST /api/v2/auth/login HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + QByteArray::number(m_daemon->fixture().webUIPort()) + "\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " + QByteArray::number(credentials.size()) + "\r\n\r\n" + credentials});
        QCOMPARE(login.size(), 1);
        QCOMPARE(login.first().status, 200);
        for (const QByteArray &line : login.first().head.split('\n'))
        {
            if (line.toLower().startsWith("set-cookie:"))
                m_cookie = line.mid(11).trimmed().split(';').first();
        }
        QVERIFY(m_cookie.startsWith("SID="));

        // The lambda is called inside the macro, so every attempt asks the program again. Both
        // accepted states belong to a complete torrent, with or without peers to upload to. A
        // rename during the first check would mix two causes of failure.
        QTRY_VERIFY_WITH_TIMEOUT([this]
        {
            for (const QString &hash : {m_p, m_q, m_r})
            {
                const QString state = record(hash).value(u"state"_qs).toString();
                if ((state != u"uploading") && (state != u"stalledUP"))
                    return false;
            }
            return true;
        }(), 30000);
        for (const QString &hash : {m_p, m_q, m_r})
            m_originalNames.insert(hash, m_daemon->fileNames(hash));
        QCOMPARE(m_originalNames.value(m_q).size(), 4);
        // The tests of D's files mean something only if the names are taken by the torrent alone
        // and not by files on disk.
        QVERIFY(!QFile::exists(save + u"/incoming"_qs));
    }

    void cleanupTestCase()
    {
        // The pointer is still null if initTestCase failed before creating the daemon, and Qt Test
        // calls this function even then.
        if (m_daemon)
            QVERIFY(m_daemon->stop());
        m_daemon.reset();
    }

    // Two renames onto one name, sent together: one is carried out, the
    // other answered 409, and the file list never holds the name twice.
    void renamesAtOnce_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("firstOld");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("secondOld");
        QTest::addColumn<QString>("newPath");
        // The path named in the 409 message. It differs from newPath for folders, where the clash
        // is reported for the file inside.
        QTest::addColumn<QString>("refusedTarget");

        // Each row uses up its own source files and target name, because an accepted rename stays
        // in place for the rows after it.
        QTest::newRow("files of one torrent") << u"renameFile"_qs << u"p"_qs << u"P/p0.bin"_qs
            << u"p"_qs << u"P/p1.bin"_qs << u"P/same.bin"_qs << u"P/same.bin"_qs;
        QTest::newRow("files of one torrent, in a new folder") << u"renameFile"_qs << u"p"_qs << u"P/p2.bin"_qs
            << u"p"_qs << u"P/p3.bin"_qs << u"P/new/same.bin"_qs << u"P/new/same.bin"_qs;
        QTest::newRow("files of two torrents in one folder") << u"renameFile"_qs << u"q"_qs << u"shared/q0.bin"_qs
            << u"r"_qs << u"shared/r0.bin"_qs << u"shared/both.bin"_qs << u"shared/both.bin"_qs;
        // Here R's request goes out first, so the outcome cannot depend on which of the two
        // torrents comes first in the program's own order.
        QTest::newRow("files of two torrents, the other way round") << u"renameFile"_qs << u"r"_qs << u"shared/r1.bin"_qs
            << u"q"_qs << u"shared/q1.bin"_qs << u"shared/both-again.bin"_qs << u"shared/both-again.bin"_qs;
        // Both folders hold a file called x.bin, so qdir/x.bin and rdir/x.bin would meet at
        // shared/bothdir/x.bin.
        QTest::newRow("folders of two torrents in one folder") << u"renameFolder"_qs << u"q"_qs << u"shared/qdir"_qs
            << u"r"_qs << u"shared/rdir"_qs << u"shared/bothdir"_qs << u"shared/bothdir/x.bin"_qs;
    }

    void renamesAtOnce()
    {
        QFETCH(QString, action);
        QFETCH(QString, first);
        QFETCH(QString, firstOld);
        QFETCH(QString, second);
        QFETCH(QString, secondOld);
        QFETCH(QString, newPath);
        QFETCH(QString, refusedTarget);

        const QHash<QString, QString> hashes {{u"p"_qs, m_p}, {u"q"_qs, m_q}, {u"r"_qs, m_r}};
        // Taken before anything is sent, because the accepted rename may already show in the list
        // by the time the replies have been read.
        const QStringList before = allFileNames();
        const QList<RawReply> replies = sendAtOnce(m_daemon->fixture().webUIPort()
            , {rawRequest({hashes.value(first), action, firstOld, newPath})
                , rawRequest({hashes.value(second), action, secondOld, newPath})});
        QCOMPARE(replies.size(), 2);

        const QList<int> statuses {replies.at(0).status, replies.at(1).status};
        // Either request may win. What counts is that there is one of each answer; two times 200
        // would mean that both were let through to the same name.
        QVERIFY2(statuses.contains(200) && statuses.contains(409), qPrintable(u"answers %1 and %2"_qs
            .arg(QString::number(statuses.at(0)), QString::number(statuses.at(1)))));
        const int refused = statuses.indexOf(409);
        QCOMPARE(replies.at(refused).body, (u"The file already exists: '%1'."_qs.arg(refusedTarget)).toUtf8());

        // the accepted one is carried out; the other file stays where it was
        const QString acceptedOld = (refused == 1) ? firstOld : secondOld;
        const QString refusedOld = (refused == 1) ? secondOld : firstOld;
        // File lists hold files and not folders, so a folder rename shows up as its x.bin under
        // the new folder: shared/qdir/x.bin turns into shared/bothdir/x.bin.
        const QString acceptedNew = (action == u"renameFile") ? newPath : (newPath + u"/x.bin"_qs);
        QStringList expected = before;
        const QString acceptedOldFile = (action == u"renameFile") ? acceptedOld : (acceptedOld + u"/x.bin"_qs);
        // The new name takes the old one's position, since a renamed file keeps its index. The old
        // name must be in the list, or indexOf gives -1.
        expected[expected.indexOf(acceptedOldFile)] = acceptedNew;
        // The answer 200 means the rename was accepted, not that the engine has finished it, so
        // the list is polled.
        QTRY_COMPARE_WITH_TIMEOUT(allFileNames(), expected, 10000);
        QCOMPARE(QSet<QString>(expected.cbegin(), expected.cend()).size(), expected.size());
        QVERIFY(QFile::exists(m_daemon->savePath() + u'/' + ((action == u"renameFile") ? refusedOld : (refusedOld + u"/x.bin"_qs))));
        verifyContent();
    }

    // The engine's own check finds every piece of the three torrents.
    void recheckKeepsEverything()
    {
        QCOMPARE(m_daemon->post(u"torrents/recheck"_qs, {{u"hashes"_qs, m_p + u'|' + m_q + u'|' + m_r}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT([this]
        {
            for (const QString &hash : {m_p, m_q, m_r})
            {
                const QString state = record(hash).value(u"state"_qs).toString();
                // A torrent that is not listed has an empty state and counts as unfinished, so the
                // wait cannot end on a missing record.
                if (state.startsWith(u"checking"_qs) || state.isEmpty())
                    return false;
            }
            return true;
        }(), 30000);
        for (const QString &hash : {m_p, m_q, m_r})
            QCOMPARE(record(hash).value(u"progress"_qs).toDouble(), 1.0);
        verifyContent();
    }

    // D's files are not on disk yet, but they are D's: a rename onto one, or
    // a folder rename that would put a file onto one, is refused, and D then
    // downloads into its own files.
    void ontoTheFileOfATorrentNotOnDiskYet_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QByteArray>("error");

        QTest::newRow("file") << u"renameFile"_qs << u"P/p9.bin"_qs << u"incoming/later.bin"_qs
            << QByteArray("The file already exists: 'incoming/later.bin'.");
        // No torrent lists this name, but later.bin would carry it while incomplete, so it is
        // taken as well. The message repeats the name as it was asked for.
        QTest::newRow("file with the incomplete-file suffix") << u"renameFile"_qs << u"P/p9.bin"_qs
            << u"incoming/later.bin.!fW"_qs << QByteArray("The file already exists: 'incoming/later.bin.!fW'.");
        // The folder "incoming" does not exist on disk, so the clash is found file by file:
        // P/pdir/deep/part.bin would become incoming/deep/part.bin, which is D's.
        QTest::newRow("folder") << u"renameFolder"_qs << u"P/pdir"_qs << u"incoming"_qs
            << QByteArray("The file already exists: 'incoming/deep/part.bin'.");
    }

    void ontoTheFileOfATorrentNotOnDiskYet()
    {
        QFETCH(QString, action);
        QFETCH(QString, oldPath);
        QFETCH(QString, newPath);
        QFETCH(QByteArray, error);

        const QStringList before = m_daemon->fileNames(m_p);
        const WebAppTest::Reply reply = m_daemon->post(u"torrents/"_qs + action
            , {{u"hash"_qs, m_p}, {u"oldPath"_qs, oldPath}, {u"newPath"_qs, newPath}});
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.body, error);
        QCOMPARE(m_daemon->fileNames(m_p), before);
        // A refusal must leave no trace, not even an empty target folder.
        QVERIFY(!QFile::exists(m_daemon->savePath() + u"/incoming"_qs));
    }

    void theOtherTorrentDownloadsIntact()
    {
        QCOMPARE(m_daemon->post(u"torrents/resume"_qs, {{u"hashes"_qs, m_d}}).status, 200);
        // The seed serves D's data from the folder the torrent was made from, which is also what
        // the downloaded files are compared with below.
        AppFrameTest::LoopbackSeed seed {m_dData, m_dSeedFolder};
        QVERIFY(seed.offerUntilLogged(m_daemon->fixture(), u"(N) Torrent download finished. Torrent: \"incoming\""_qs));

        const QString save = m_daemon->savePath();
        for (const QString &name : {u"incoming/later.bin"_qs, u"incoming/deep/part.bin"_qs})
            QCOMPARE(readAll(save + u'/' + name), readAll(m_dSeedFolder + u'/' + name));
        QCOMPARE(record(m_d).value(u"progress"_qs).toDouble(), 1.0);
        verifyContent();
    }

    // The session follows a torrent's files when they move and when the
    // torrent goes, and a file's own renames.
    void namesFollowMovesAndRemovals()
    {
        const QString save = m_daemon->savePath();
        const auto rename = [this](const QString &oldPath, const QString &newPath)
        {
            return m_daemon->post(u"torrents/renameFile"_qs, {{u"hash"_qs, m_p}, {u"oldPath"_qs, oldPath}, {u"newPath"_qs, newPath}});
        };
        // True once the new name shows in P's file list. A refusal returns false at once, without
        // waiting out the ten seconds.
        const auto renameAndWait = [this, &rename](const QString &oldPath, const QString &newPath)
        {
            if (rename(oldPath, newPath).status != 200)
                return false;
            return QTest::qWaitFor([this, &newPath] { return m_daemon->fileNames(m_p).contains(newPath); }, 10000);
        };

        // E has no file on disk, so this name can be refused only because the torrent holds it.
        QCOMPARE(rename(u"P/p6.bin"_qs, u"lonely.bin"_qs).status, 409);

        QCOMPARE(m_daemon->post(u"torrents/setLocation"_qs, {{u"hashes"_qs, m_e}, {u"location"_qs, save + u"/away"_qs}}).status, 200);
        // Both paths are awaited before the next rename, because the move is carried out after the
        // request has been answered. Then the new place must be taken and the old one free, as the
        // next two renames check.
        QTRY_COMPARE_WITH_TIMEOUT(record(m_e).value(u"save_path"_qs).toString(), (save + u"/away"_qs), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(record(m_e).value(u"content_path"_qs).toString(), (save + u"/away/lonely.bin"_qs), 10000);
        QCOMPARE(rename(u"P/p6.bin"_qs, u"away/lonely.bin"_qs).status, 409);
        QVERIFY(renameAndWait(u"P/p6.bin"_qs, u"lonely.bin"_qs));
        // Back to the first name, so that the same file can be used again below.
        QVERIFY(renameAndWait(u"lonely.bin"_qs, u"P/p6.bin"_qs));

        // E's name has to come free through the removal of the torrent itself, and the files are
        // left alone. The record must be gone before the name is tried again.
        QCOMPARE(m_daemon->post(u"torrents/delete"_qs, {{u"hashes"_qs, m_e}, {u"deleteFiles"_qs, u"false"_qs}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(record(m_e).isEmpty(), 10000);
        QVERIFY(renameAndWait(u"P/p6.bin"_qs, u"away/lonely.bin"_qs));
        QVERIFY(renameAndWait(u"away/lonely.bin"_qs, u"P/p6.bin"_qs));
        verifyContent();
    }

    // A rename the engine cannot carry out (a name too long for the file
    // system) gives its name back and leaves the list as it was.
    void failedRenameReleasesItsName()
    {
        const QString save = m_daemon->savePath();
        // The last component has 304 characters, more than the 255 bytes that common file systems
        // allow for one name.
        const QString tooLong = u"P/"_qs + QString(300, u'n') + u".bin"_qs;
        const QStringList before = m_daemon->fileNames(m_p);
        const auto failures = [this]
        {
            return AppFrameTest::countLines(AppFrameTest::readFile(m_daemon->fixture().logFile()), u"File rename failed."_qs);
        };
        // The log may already hold such lines, so the test counts from here on.
        const int failedBefore = failures();

        const auto renameOntoTooLong = [this, &tooLong](const QString &oldPath)
        {
            return m_daemon->post(u"torrents/renameFile"_qs, {{u"hash"_qs, m_p}, {u"oldPath"_qs, oldPath}, {u"newPath"_qs, tooLong}});
        };
        // The request is accepted with 200 because the engine fails only later. The log line is
        // what tells that it has.
        QCOMPARE(renameOntoTooLong(u"P/p8.bin"_qs).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(failures(), (failedBefore + 1), 10000);
        QCOMPARE(m_daemon->fileNames(m_p), before);

        // the name is free again, and the engine fails once more
        QCOMPARE(renameOntoTooLong(u"P/p7.bin"_qs).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(failures(), (failedBefore + 2), 10000);
        QCOMPARE(m_daemon->fileNames(m_p), before);
        QVERIFY(QFile::exists(save + u"/P/p7.bin"_qs));
        QVERIFY(QFile::exists(save + u"/P/p8.bin"_qs));
        verifyContent();
    }
};

QTEST_GUILESS_MAIN(TestRenameCollisions)
#include "tst_renamecollisions.moc"
