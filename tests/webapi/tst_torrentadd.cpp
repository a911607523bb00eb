// Adding torrents through the real program over HTTP, and commands on a
// download that runs: the torrent comes from a seeding engine session that
// the program finds through opentracker, all on 127.0.0.1.

#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"
#include "support/appframeprogram.h"
#include "support/sessionloopback.h"
#include "support/torrentfixtures.h"
#include "support/webapifixtures.h"

using WebApiTest::Daemon;
using WebApiTest::FormPart;
using WebAppTest::Reply;

namespace
{
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString REFUSED = u"Reason: \"Only HTTP, HTTPS and magnet links are accepted\""_qs;
    // Forty hex digits, the length of a v1 info hash in a magnet link.
    const QString H1 = u"1111111111111111111111111111111111111111"_qs;
    const QString H2 = u"2222222222222222222222222222222222222222"_qs;
    const QString H3 = u"3333333333333333333333333333333333333333"_qs;

    // The id under which the program lists a torrent, worked out from the file's bytes. This
    // torrent_info constructor throws on malformed data, so it is meant for the fixtures' own
    // torrents.
    QString hexInfoHash(const QByteArray &torrentData)
    {
        const lt::torrent_info info {lt::span<const char>(torrentData.constData(), torrentData.size()), lt::from_span};
        return BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(info.info_hashes())).toString();
    }

    // Serves /t.torrent, 404 for /missing and an endless body for /big, and
    // keeps the Cookie header of every request.
    class TorrentServer final : public QObject
    {
    public:
        explicit TorrentServer(const QByteArray &torrent)
            : m_torrent {torrent}
        {
            QObject::connect(&m_server, &QTcpServer::newConnection, this, [this]
            {
                // One newConnection signal may stand for several waiting sockets, so the queue is
                // emptied each time.
                while (QTcpSocket *socket = m_server.nextPendingConnection())
                {
                    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
            // Port 0 lets the system choose a free port; url() reads the chosen one back.
            m_server.listen(QHostAddress::LocalHost, 0);
        }

        QString url(const QString &path) const
        {
            return u"http://127.0.0.1:%1%2"_qs.arg(m_server.serverPort()).arg(path);
        }

        // Gets an entry per Cookie header, so a request without one leaves no trace here, while
        // paths records it all the same.
        QList<QByteArray> cookies;
        QList<QByteArray> paths;
        // The server does not hang up on /big by itself, so this turns true when the client ends
        // the connection.
        bool bigClosed = false;

    private:
        // Runs on each readyRead. A request may arrive in pieces, so the bytes are gathered per
        // socket until the blank line that ends the headers.
        void serve(QTcpSocket *socket)
        {
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            if (!buffer.contains("\r\n\r\n"))
                return;

            // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
            // later takes off the cookie value. The lines are copies, so they outlive the buffer
            // entry that is removed next.
            const QList<QByteArray> lines = buffer.left(buffer.indexOf("\r\n\r\n")).split('\n');
            // one request a connection; a later socket may get this address
            m_buffers.remove(socket);
            // The second word of the request line: "GET /t.torrent HTTP/1.1" gives /t.torrent. A
            // line with no second word gives an empty path, which ends in the 404 branch.
            const QByteArray path = lines.first().split(' ').value(1);
            paths.append(path);
            for (const QByteArray &line : lines)
            {
                if (line.toLower().startsWith("cookie:"))
                    cookies.append(line.mid(7).trimmed());
            }

            if (path == "/t.torrent")
            {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-bittorrent\r\nContent-Length: "
                    + QByteArray::number(m_torrent.size()) + "\r\nConnection: close\r\n\r\n" + m_torrent);
                // Closes after the queued bytes are written, so the body is not cut short.
                socket->disconnectFromHost();
            }
            else if (path == "/big")
            {
                // 150 MiB announced, sent while the client keeps reading
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-bittorrent\r\nContent-Length: 157286400\r\n\r\n");
                // The lambda is copied into the connection below, and the shared counter keeps
                // that copy and the direct call on the same total.
                auto sent = std::make_shared<qint64>(0);
                const auto more = [socket, sent]
                {
                    static const QByteArray chunk(1 << 20, 'd');
                    // Queues 1 MiB chunks until 4 MiB are waiting, then returns; bytesWritten
                    // calls it again as the client reads. A client that stops reading thus stops
                    // the sending, and the 150 MiB never sit in memory at once.
                    while ((socket->bytesToWrite() < (4 << 20)) && (*sent < 157286400))
                    {
                        socket->write(chunk);
                        *sent += chunk.size();
                    }
                };
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { bigClosed = true; });
                more();
            }
            else
            {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        }

        QTcpServer m_server;
        QByteArray m_torrent;
        QHash<QTcpSocket *, QByteArray> m_buffers;
    };
}

// The tests share one daemon and run in the order they are declared. addAndDownload leaves its
// torrent behind, so the later tests compare against a count taken at their start. urlWithCookies
// leaves m_other in the list and has to stay behind the tests that need it absent.
class TestTorrentAdd final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addAndDownload();
    void refusalsAddNothing();
    void thirdPartyClientAdd_data();
    void thirdPartyClientAdd();
    void urlWithCookies();

private:
    QJsonArray info(const QString &query = {});
    QJsonObject record(const QString &id);
    Reply post(const QString &action, const QList<QPair<QString, QString>> &fields);

    QTemporaryDir m_seedDir;
    QList<TorrentFixtures::FileSpec> m_files;
    QByteArray m_good;
    QString m_goodId;
    // Valid but not seeded: it serves the tests that need a torrent to be added or refused, not
    // downloaded.
    QByteArray m_other;
    std::unique_ptr<WebApiTest::OpenTracker> m_tracker;
    std::unique_ptr<lt::session> m_seed;
    lt::torrent_handle m_seedHandle;
    std::unique_ptr<Daemon> m_daemon;
};

void TestTorrentAdd::initTestCase()
{
    Logger::createInstance();
    // Created before the torrents, since its announce URL is written into them, but started after
    // them, since it is given the id of the good one.
    m_tracker = std::make_unique<WebApiTest::OpenTracker>();

    // slow enough to be seen running
    m_files = {{u"one.bin"_qs, 3 << 20}, {u"sub/two.bin"_qs, (1 << 20) + 17}};
    TorrentFixtures::writeFiles(m_seedDir.path() + u"/good"_qs, m_files);
    TorrentFixtures::TorrentOptions options;
    options.flags = lt::create_torrent::v1_only;
    options.trackers = QStringList {m_tracker->announceUrl()};
    m_good = TorrentFixtures::createTorrent(m_seedDir.path() + u"/good"_qs, options);
    m_goodId = hexInfoHash(m_good);
    TorrentFixtures::writeFiles(m_seedDir.path() + u"/other"_qs, {{u"other.bin"_qs, 5000}});
    m_other = TorrentFixtures::createTorrent(m_seedDir.path() + u"/other"_qs, options);
    QVERIFY(m_tracker->start({m_goodId}));

    m_seed = TorrentFixtures::startLoopbackSession();
    lt::settings_pack pack;
    // 1 MiB a second for about 4 MiB of content makes the download last roughly four seconds, the
    // time addAndDownload has to try commands on a running torrent.
    pack.set_int(lt::settings_pack::upload_rate_limit, 1 << 20);
    m_seed->apply_settings(pack);
    // loopback peers are in the unlimited local class unless told otherwise
    lt::ip_filter classes;
    // The filter's value is a bit mask of peer classes, hence the shift by the class id. The range
    // covers every IPv4 address, so loopback peers fall under the session's upload limit too.
    classes.add_rule(lt::make_address_v4("0.0.0.0"), lt::make_address_v4("255.255.255.255")
        , 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
    m_seed->set_peer_class_filter(classes);
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(m_good.constData(), m_good.size()), lt::from_span);
    // The parent of the content folder: the torrent is named after "good", and the engine looks
    // for that name below the save path.
    params.save_path = m_seedDir.path().toStdString();
    m_seedHandle = m_seed->add_torrent(params);
    // seeding, and known to the tracker
    QVERIFY(QTest::qWaitFor([this]
    {
        // current_tracker stays empty until an announce has succeeded. Waiting for it means the
        // tracker can already name this peer when the daemon asks.
        const lt::torrent_status status = m_seedHandle.status();
        return status.is_seeding && !status.current_tracker.empty();
    }, 30000));

    m_daemon = std::make_unique<Daemon>(PROGRAM);
    QVERIFY(m_daemon->start());
}

void TestTorrentAdd::cleanupTestCase()
{
    // The daemon goes first, while the seed and the tracker it talks to still exist; the logger
    // goes last.
    m_daemon.reset();
    m_seed.reset();
    m_tracker.reset();
    Logger::destroyInstance();
}

QJsonArray TestTorrentAdd::info(const QString &query)
{
    // A body that is not a JSON array, such as an error text, reads as an empty list.
    return QJsonDocument::fromJson(m_daemon->client().get(u"/api/v2/torrents/info"_qs + query).body).array();
}

// An unknown id gives an empty object, whose fields read as "", 0 or false. Wait for the record to
// exist before testing that a state does not apply, because an absent torrent would pass such a
// test as well.
QJsonObject TestTorrentAdd::record(const QString &id)
{
    const QJsonArray records = info(u"?hashes="_qs + id);
    return records.isEmpty() ? QJsonObject() : records.first().toObject();
}

Reply TestTorrentAdd::post(const QString &action, const QList<QPair<QString, QString>> &fields)
{
    return m_daemon->client().post(u"/api/v2/torrents/"_qs + action, WebAppTest::formEncode(fields));
}

void TestTorrentAdd::addAndDownload()
{
    WebAppTest::Client &client = m_daemon->client();
    const QString dir = m_daemon->root() + u"/dl"_qs;
    // The fields are untidy on purpose: the save path has spaces around it, the tags have a
    // leading space and an empty entry, and the flag is in capitals. The checks below expect the
    // path trimmed, the tags as "x, y" and the flag on.
    const auto upload = [&](const QByteArray &bytes)
    {
        return WebApiTest::postMultipart(client, u"/api/v2/torrents/add"_qs, {{u"torrents"_qs, bytes, u"good.torrent"_qs}
            , {u"savepath"_qs, ' ' + dir.toUtf8() + "/s ", {}}, {u"tags"_qs, " x,,y", {}}
            , {u"sequentialDownload"_qs, "TRUE", {}}});
    };
    Reply reply = upload(m_good);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Ok."));
    QTRY_VERIFY_WITH_TIMEOUT(!record(m_goodId).isEmpty(), 10000);
    // "Ok." can come before the torrent is listed, so the record is read after the wait.
    const QJsonObject added = record(m_goodId);
    QCOMPARE(added.value(u"tags"_qs).toString(), u"x, y"_qs);
    QCOMPARE(added.value(u"save_path"_qs).toString(), dir + u"/s"_qs);
    QVERIFY(added.value(u"seq_dl"_qs).toBool());

    // the list rule, while it downloads
    QTRY_VERIFY_WITH_TIMEOUT(record(m_goodId).value(u"dlspeed"_qs).toInt() > 0, 30000);
    // Commands change state and are refused as GET, even with a valid list.
    QCOMPARE(client.get(u"/api/v2/torrents/pause?hashes=all"_qs).status, 405);
    reply = post(u"pause"_qs, {});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.body, QByteArray("Bad Request"));
    // An empty list is allowed and selects nothing, while the missing field above is a bad
    // request.
    reply = post(u"pause"_qs, {{u"hashes"_qs, QString()}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray());
    // The id is given twice, so seq_dl goes from on to off and on again and is still true below.
    // Dropping the duplicate would leave it off.
    QCOMPARE(post(u"toggleSequentialDownload"_qs, {{u"hashes"_qs, m_goodId + u'|' + m_goodId}}).status, 200);
    // Only the exact text "all" selects everything. Capitals, a repeated word or a leading space
    // are taken as ids that match nothing: answered with 200, with no effect on the running
    // torrent.
    QCOMPARE(post(u"pause"_qs, {{u"hashes"_qs, u"ALL"_qs}}).status, 200);
    QCOMPARE(post(u"pause"_qs, {{u"hashes"_qs, u"all|all"_qs}}).status, 200);
    QCOMPARE(post(u"pause"_qs, {{u"hashes"_qs, u" all"_qs}}).status, 200);
    QVERIFY(!record(m_goodId).value(u"state"_qs).toString().startsWith(u"paused"_qs));
    QVERIFY(record(m_goodId).value(u"seq_dl"_qs).toBool());
    // Shows that the checks above were made during the download and not after it had finished.
    QVERIFY(record(m_goodId).value(u"progress"_qs).toDouble() < 1);

    QCOMPARE(post(u"pause"_qs, {{u"hashes"_qs, u"all"_qs}}).status, 200);
    QTRY_VERIFY(record(m_goodId).value(u"state"_qs).toString().startsWith(u"paused"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(record(m_goodId).value(u"dlspeed"_qs).toInt(), 0, 10000);

    // Ids are accepted in upper case, unlike the word "all".
    QCOMPARE(post(u"resume"_qs, {{u"hashes"_qs, m_goodId.toUpper()}}).status, 200);
    // the seed is rate-limited; a loaded machine stretches the download
    QTRY_COMPARE_WITH_TIMEOUT(record(m_goodId).value(u"progress"_qs).toDouble(), 1.0, 150000);
    QTRY_VERIFY_WITH_TIMEOUT(SessionLoopback::contentMatches(dir + u"/s/good"_qs, m_files), 10000);

    // the engine adds up the transfer counters once a second; once it has
    // counted a second of seeding, the download total is final
    QTRY_VERIFY_WITH_TIMEOUT(record(m_goodId).value(u"seeding_time"_qs).toInt() >= 2, 20000);
    // Kept to show that a recheck does not count verified data as downloaded again. Read as a
    // 64-bit number because byte totals can exceed an int.
    const qint64 downloaded = record(m_goodId).value(u"downloaded"_qs).toVariant().toLongLong();
    QCOMPARE(post(u"recheck"_qs, {{u"hashes"_qs, m_goodId}}).status, 200);
    // A recheck of 4 MiB may begin and end between two polls, so a finished torrent is accepted in
    // place of a sighting of the checking state.
    QTRY_VERIFY_WITH_TIMEOUT(record(m_goodId).value(u"state"_qs).toString().startsWith(u"checking"_qs)
        || (record(m_goodId).value(u"progress"_qs).toDouble() == 1.0), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!record(m_goodId).value(u"state"_qs).toString().startsWith(u"checking"_qs), 30000);
    QCOMPARE(record(m_goodId).value(u"progress"_qs).toDouble(), 1.0);
    QCOMPARE(record(m_goodId).value(u"downloaded"_qs).toVariant().toLongLong(), downloaded);
    QCOMPARE(post(u"reannounce"_qs, {{u"hashes"_qs, m_goodId}}).status, 200);

    // forcing with false still starts a paused torrent
    QCOMPARE(post(u"pause"_qs, {{u"hashes"_qs, m_goodId}}).status, 200);
    QTRY_VERIFY(record(m_goodId).value(u"state"_qs).toString().startsWith(u"paused"_qs));
    QCOMPARE(post(u"setForceStart"_qs, {{u"hashes"_qs, m_goodId}, {u"value"_qs, u"false"_qs}}).status, 200);
    QTRY_VERIFY(!record(m_goodId).value(u"state"_qs).toString().startsWith(u"paused"_qs));
    // The torrent runs again, but under the normal rules and not as a forced one.
    QVERIFY(!record(m_goodId).value(u"force_start"_qs).toBool());
    QCOMPARE(post(u"setForceStart"_qs, {{u"hashes"_qs, m_goodId}, {u"value"_qs, u"TRUE"_qs}}).status, 200);
    QTRY_VERIFY(record(m_goodId).value(u"force_start"_qs).toBool());
    QCOMPARE(post(u"setSuperSeeding"_qs, {{u"hashes"_qs, u"all"_qs}, {u"value"_qs, u"TRUE"_qs}}).status, 200);
    QTRY_VERIFY(record(m_goodId).value(u"super_seeding"_qs).toBool());
    // a value that is no boolean changes nothing
    QCOMPARE(post(u"setSuperSeeding"_qs, {{u"hashes"_qs, u"all"_qs}, {u"value"_qs, u"yes"_qs}}).status, 400);
    // Still on from the request before, so a refused value was not read as false.
    QVERIFY(record(m_goodId).value(u"super_seeding"_qs).toBool());
    QCOMPARE(post(u"setSuperSeeding"_qs, {{u"hashes"_qs, u"all"_qs}, {u"value"_qs, u"false"_qs}}).status, 200);
    QTRY_VERIFY(!record(m_goodId).value(u"super_seeding"_qs).toBool());
    QCOMPARE(post(u"toggleFirstLastPiecePrio"_qs, {{u"hashes"_qs, m_goodId}}).status, 200);
    QTRY_VERIFY(record(m_goodId).value(u"f_l_piece_prio"_qs).toBool());

    // the same torrent again, then magnet links, then nothing
    reply = upload(m_good);
    // A torrent already in the list is refused through the body text, not added twice.
    QCOMPARE(reply.body, QByteArray("Fails."));
    // The body is encoded by hand: the two CRLF pairs put a blank line between the links, which
    // has to be skipped without losing the second one.
    reply = client.post(u"/api/v2/torrents/add"_qs, "urls=magnet:?xt=urn:btih:" + H1.toLatin1()
        + "%0D%0A%0D%0Amagnet:?xt=urn:btih:" + H2.toLatin1());
    QCOMPARE(reply.body, QByteArray("Ok."));
    QTRY_VERIFY_WITH_TIMEOUT(!record(H1).isEmpty() && !record(H2).isEmpty(), 10000);
    // An add with neither a link nor a file is answered with 200, and the failure shows in the
    // body alone.
    reply = client.post(u"/api/v2/torrents/add"_qs, "paused=true");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Fails."));
    QCOMPARE(post(u"delete"_qs, {{u"hashes"_qs, H1 + u'|' + H2}, {u"deleteFiles"_qs, u"false"_qs}}).status, 200);
    QTRY_VERIFY(record(H1).isEmpty() && record(H2).isEmpty());
}

void TestTorrentAdd::refusalsAddNothing()
{
    WebAppTest::Client &client = m_daemon->client();
    // The torrent from addAndDownload is still listed, so the test works with a difference and not
    // with zero.
    const qsizetype count = info().size();
    const QString path = m_daemon->root() + u"/real.torrent"_qs;
    // A real, valid torrent at a readable path, so a refusal can come from the kind of link and
    // not from bad content.
    QVERIFY(AppFrameTest::writeFile(path, m_other));
    // The log keeps growing over the run, so earlier refusals are counted first and subtracted.
    const int refusedBefore = QString::fromUtf8(m_daemon->log()).count(REFUSED);

    // Three lines, three sources: a bare path, a file URL with a query and a data URL holding the
    // torrent itself. Each is refused separately, which makes three new log entries.
    const QString urls = path + u"\nfile://"_qs + path + u"?secret=1\ndata:application/x-bittorrent;base64,"_qs
        + QString::fromLatin1(m_other.toBase64());
    Reply reply = post(u"add"_qs, {{u"urls"_qs, urls}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Fails."));
    QTRY_COMPARE(QString::fromUtf8(m_daemon->log()).count(REFUSED), refusedBefore + 3);
    const QString log = QString::fromUtf8(m_daemon->log());
    QVERIFY(log.contains(u"Failed to load torrent. Source: \"%1\". "_qs.arg(path) + REFUSED));
    // The source is logged without its query: the text after the question mark must not reach the
    // log.
    QVERIFY(log.contains(u"Source: \"file://%1\". "_qs.arg(path) + REFUSED));
    QVERIFY(!log.contains(u"secret=1"_qs));

    // The first part is well-formed bencode, but its info is the number 1 and not a dictionary.
    // One bad file refuses the whole request, so the valid torrent and the magnet link sent with
    // it must not be added either.
    reply = WebApiTest::postMultipart(client, u"/api/v2/torrents/add"_qs
        , {{u"torrents"_qs, "d4:infoi1ee", u"bad.torrent"_qs}, {u"torrents"_qs, m_other, u"other.torrent"_qs}
            , {u"urls"_qs, "magnet:?xt=urn:btih:" + H3.toLatin1(), {}}});
    QCOMPARE(reply.status, 415);
    QCOMPARE(reply.body, QByteArray("Error: 'bad.torrent' is not a valid torrent file."));

    // nothing was added, not even later
    QCOMPARE(post(u"add"_qs, {{u"urls"_qs, u"magnet:?xt=urn:btih:"_qs + H3}, {u"paused"_qs, u"true"_qs}}).body
        , QByteArray("Ok."));
    // Adding H3 now doubles as a marker. It would have been a duplicate, answered with "Fails.",
    // had the refused request added it. Once it is listed, the count may have grown by this one
    // entry and no more.
    QTRY_VERIFY(!record(H3).isEmpty());
    QCOMPARE(info().size(), count + 1);
    QVERIFY(record(hexInfoHash(m_other)).isEmpty());
    QCOMPARE(post(u"delete"_qs, {{u"hashes"_qs, H3}, {u"deleteFiles"_qs, u"false"_qs}}).status, 200);
    QTRY_COMPARE(info().size(), count);
}

void TestTorrentAdd::thirdPartyClientAdd_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QString>("filePath");

    // a client whose layout widget was left alone sends the text "undefined"
    QTest::newRow("undefined") << QByteArray("undefined") << u"other/other.bin"_qs;
    // The torrent's own layout puts the file in the folder "other", and this value drops the
    // folder. The text "undefined" is taken as no choice and keeps it.
    QTest::newRow("no subfolder") << QByteArray("NoSubfolder") << u"other.bin"_qs;
}

void TestTorrentAdd::thirdPartyClientAdd()
{
    QFETCH(QByteArray, layout);
    QFETCH(QString, filePath);

    WebAppTest::Client &client = m_daemon->client();
    const QString id = hexInfoHash(m_other);
    const QByteArray dir = (m_daemon->root() + u"/third"_qs).toUtf8();
    // every field such a client sends, the ones this API does not know included
    const Reply reply = WebApiTest::postMultipart(client, u"/api/v2/torrents/add"_qs
        , {{u"torrents"_qs, m_other, u"other.torrent"_qs}, {u"savepath"_qs, dir, {}}, {u"tags"_qs, "tv,hd", {}}
            , {u"paused"_qs, "true", {}}, {u"stopped"_qs, "false", {}}, {u"root_folder"_qs, "true", {}}
            , {u"sequentialDownload"_qs, "false", {}}, {u"skip_checking"_qs, "false", {}}
            , {u"contentLayout"_qs, layout, {}}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Ok."));
    QTRY_VERIFY_WITH_TIMEOUT(!record(id).isEmpty(), 10000);
    const QJsonObject added = record(id);
    // The tags come back as "hd, tv", not in the order they were sent.
    QCOMPARE(added.value(u"tags"_qs).toString(), u"hd, tv"_qs);
    QCOMPARE(added.value(u"save_path"_qs).toString(), QString::fromUtf8(dir));
    // paused=true takes effect although stopped=false was sent along with it.
    QTRY_VERIFY(record(id).value(u"state"_qs).toString().startsWith(u"paused"_qs));

    const QJsonArray files = QJsonDocument::fromJson(client.get(u"/api/v2/torrents/files?hash="_qs + id).body).array();
    QCOMPARE(files.size(), 1);
    // In the second row this also shows that root_folder=true does not bring the folder back
    // against contentLayout.
    QCOMPARE(files.first().toObject().value(u"name"_qs).toString(), filePath);

    // The next row adds the same torrent, which would be answered with "Fails." if this one were
    // still listed.
    QCOMPARE(post(u"delete"_qs, {{u"hashes"_qs, id}, {u"deleteFiles"_qs, u"false"_qs}}).status, 200);
    QTRY_VERIFY(record(id).isEmpty());
}

void TestTorrentAdd::urlWithCookies()
{
    // Served from this thread's event loop, so requests are answered while the waits below process
    // events.
    TorrentServer server {m_other};
    const QString otherId = hexInfoHash(m_other);

    // Of the five entries two are passed on. An empty name, an entry without an equals sign and
    // the one-letter name c are dropped, and cd is split at its first equals sign, so its value is
    // e=f.
    const Reply reply = post(u"add"_qs, {{u"urls"_qs, server.url(u"/t.torrent"_qs)}
        , {u"cookie"_qs, u"ab=1; c=2; =x; noeq; cd=e=f"_qs}, {u"paused"_qs, u"true"_qs}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Ok."));
    QTRY_VERIFY_WITH_TIMEOUT(!record(otherId).isEmpty(), 20000);
    // One Cookie header in total, holding the accepted pairs together.
    QCOMPARE(server.cookies.size(), 1);
    QStringList cookies = QString::fromLatin1(server.cookies.first()).split(u"; "_qs);
    // Sorted because the order of the pairs in the header is not part of the check.
    cookies.sort();
    QCOMPARE(cookies, (QStringList {u"ab=1"_qs, u"cd=e=f"_qs}));

    // Taken after the first torrent was listed, so the two failing links below must leave it
    // unchanged.
    const qsizetype count = info().size();
    // "Ok." means the link was accepted for fetching. The 404 and the oversized body come later
    // and show only in the count staying the same.
    QCOMPARE(post(u"add"_qs, {{u"urls"_qs, server.url(u"/missing"_qs)}}).body, QByteArray("Ok."));
    QCOMPARE(post(u"add"_qs, {{u"urls"_qs, server.url(u"/big"_qs)}}).body, QByteArray("Ok."));
    QTRY_VERIFY_WITH_TIMEOUT(server.paths.contains("/missing") && server.paths.contains("/big"), 20000);
    // the daemon gives up on the body long before its end
    QTRY_VERIFY_WITH_TIMEOUT(server.bigClosed, 60000);
    QCOMPARE(info().size(), count);
}

QTEST_GUILESS_MAIN(TestTorrentAdd)
#include "tst_torrentadd.moc"
