/*
 * Builds resume records for a daemon under test, runs the daemon and an opentracker process, and
 * offers helpers for form uploads and for hashing a torrent outside the program. Daemon::store
 * writes records into the profile that start then launches the program on, and start also creates
 * the logged-in client. OpenTracker works alone: it gets its whitelist when it starts and ends
 * with its object. Some paths need root, because they run the child as nobody.
 */
#include "webapifixtures.h"

#include <csignal>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <libtorrent/torrent_info.hpp>

#include "foundation/global.h"
#include "foundation/path.h"
#include "resumestore/bencoderesumedatastorage.h"
#include "torrent/storedtorrentparams.h"
#include "torrent/infohash.h"
#include "torrent/torrentid.h"
#include "parentbound.h"

using namespace WebApiTest;

Daemon::Daemon(const QString &program, const QVariantHash &settings)
    : m_fixture {program}
    , m_program {program}
{
    QVariantHash all {{u"BitTorrent/Session/DefaultSavePath"_qs, savePath()}
        , {u"BitTorrent/Session/BTProtocol"_qs, 1}  // TCP: the seeds do not speak uTP
        , {u"BitTorrent/Session/RefreshInterval"_qs, 200}};
    // Inserted after the defaults, so a caller's value replaces any of the three, the save path
    // included.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        all.insert(it.key(), it.value());
    if (!QDir().mkpath(savePath()) || !m_fixture.putLoopbackSettings(all))
        qFatal("cannot write the daemon's settings");
}

Daemon::~Daemon()
{
    m_client.reset();
    stop();
}

// A positive size gives a real one-file torrent; any other size gives a record with just a hash
// and a name, like a magnet link without metadata. Either way the record is stored as stopped.
QString Daemon::store(const StoredTorrent &torrent)
{
    BitTorrent::BencodeResumeDataStorage storage {Path(m_fixture.profileRoot() + u"/Fernwhistle/data/BT_backup"_qs)};

    StoredTorrentParams params;
    lt::add_torrent_params &ltParams = params.ltAddTorrentParams;
    if (torrent.size > 0)
    {
        // written beside, hashed, and left in place only when asked for
        const QString contentRoot = torrent.writeContent ? savePath() : (m_fixture.root() + u"/unwritten"_qs);
        // The only file has index 0, which is also its content seed, so its bytes depend on the
        // size alone.
        TorrentFixtures::writeFiles(contentRoot, {{torrent.name, torrent.size}});
        TorrentFixtures::TorrentOptions options;
        // With v1 only, the identifier comes from the same SHA-1 hash that infoHashByPython
        // prints.
        options.flags = lt::create_torrent::v1_only;
        const QByteArray bytes = TorrentFixtures::createTorrent(contentRoot + u'/' + torrent.name, options);
        ltParams.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.constData(), bytes.size()), lt::from_span);
        ltParams.info_hashes = ltParams.ti->info_hashes();
    }
    else
    {
        // a made-up hash that no peer will ever have
        const QByteArray hash = QByteArray("magnet-only-").append(QByteArray::number(++m_stored).rightJustified(8, '0'));
        ltParams.info_hashes.v1.assign(hash.constData());
        ltParams.name = torrent.name.toStdString();
    }
    for (const QString &url : torrent.trackers)
    {
        ltParams.trackers.push_back(url.toStdString());
        // The two lists run in parallel, so each URL needs its tier; all trackers share tier 0.
        ltParams.tracker_tiers.push_back(0);
    }
    ltParams.save_path = savePath().toStdString();
    params.savePath = Path(savePath());
    params.category = torrent.category;
    params.tags = torrent.tags;
    params.useAutoTMM = torrent.autoTMM;
    params.stopped = true;

    const auto id = BitTorrent::TorrentID::fromInfoHash(BitTorrent::InfoHash(ltParams.info_hashes));
    storage.store(id, params);
    return id.toString();
}

bool Daemon::start(const bool unprivileged)
{
    if (!unprivileged)
    {
        m_fixture.start(m_process);
    }
    else
    {
        // Only root can give files away. The whole tree changes owner, because the child must
        // write its profile and its downloads as nobody.
        if (!isRoot() || (QProcess::execute(u"chown"_qs, {u"-R"_qs, u"nobody:nogroup"_qs, root()}) != 0))
            return false;
        // This path bypasses the fixture's own start, so the environment and standard input are
        // set here.
        m_process.setProcessEnvironment(m_fixture.env());
        m_process.setStandardInputFile(QProcess::nullDevice());
        ParentBound::start(m_process, m_program, {m_fixture.profileOption()}, ParentBound::asNobody());
    }
    if (!m_fixture.waitUntilWebUI(m_process))
        return false;

    m_client = std::make_unique<WebAppTest::Client>(baseUrl());
    return m_client->login().status == 200;
}

bool Daemon::stop()
{
    // A process that has already ended counts as stopped, so the destructor may call this again
    // after a test did. The exit code is not looked at.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_fixture.stop(m_process, SIGTERM) == QProcess::NotRunning;
}

QString Daemon::baseUrl() const
{
    return u"http://127.0.0.1:%1"_qs.arg(m_fixture.webUIPort());
}

QByteArray Daemon::log() const
{
    return AppFrameTest::readFile(m_fixture.logFile());
}

// Each part is a delimiter line, its headers, a blank line and the raw value. Parts with a file
// name are sent as torrent files, the others as plain fields. The boundary is fixed and names go
// between quotes unescaped, so values must not contain the boundary, nor names a quote or line
// break.
WebAppTest::Reply WebApiTest::postMultipart(WebAppTest::Client &client, const QString &path, const QList<FormPart> &parts)
{
    const QByteArray boundary = "fwh-test-boundary-7d1e";
    QByteArray body;
    for (const FormPart &part : parts)
    {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name.toUtf8() + '"';
        if (!part.fileName.isEmpty())
            body += "; filename=\"" + part.fileName.toUtf8() + "\"\r\nContent-Type: application/x-bittorrent";
        body += "\r\n\r\n" + part.value + "\r\n";
    }
    // The two extra dashes after the boundary mark the end of the body.
    body += "--" + boundary + "--\r\n";
    return client.send("POST", path, body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
}

bool WebApiTest::isRoot()
{
    return ::geteuid() == 0;
}

// Asks the Python binding of libtorrent for the v1 hash, so an expected value does not come from
// the program under test. Empty when Python cannot start, fails or takes too long.
QString WebApiTest::infoHashByPython(const QByteArray &torrentData)
{
    QProcess python;
    python.start(u"/usr/bin/python3"_qs, {u"-c"_qs
        , u"import sys, libtorrent as lt\n"
          "info = lt.torrent_info(lt.bdecode(sys.stdin.buffer.read()))\n"
          "print(str(info.info_hashes().v1))\n"_qs});
    if (!python.waitForStarted(10000))
        return {};
    python.write(torrentData);
    // The script reads to the end of its input, so it would wait forever if the channel stayed
    // open.
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || (python.exitCode() != 0))
        return {};
    return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
}

OpenTracker::OpenTracker() = default;

OpenTracker::~OpenTracker()
{
    if (m_process.state() != QProcess::NotRunning)
    {
        // Asks politely and kills only after 10 seconds; the last wait collects the killed process
        // before m_process is destroyed.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool OpenTracker::start(const QStringList &hexInfoHashes)
{
    // it runs as nobody, who must still read the whitelist
    if (!m_dir.isValid() || !QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        return false;
    QFile whitelist {m_dir.path() + u"/whitelist"_qs};
    if (!whitelist.open(QIODevice::WriteOnly))
        return false;
    // One hash per line, with a newline after the last one too.
    whitelist.write(hexInfoHashes.join(u'\n').toLatin1() + '\n');
    whitelist.close();
    whitelist.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // opentracker binds without SO_REUSEADDR: the port is given up just before
    const QString port = QString::number(m_port.port());
    m_port.release();
    m_process.setWorkingDirectory(m_dir.path());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started as nobody: dropping privileges itself would clear the signal
    // that ends it with this process.
    ParentBound::start(m_process, u"opentracker"_qs, {u"-i"_qs, u"127.0.0.1"_qs, u"-p"_qs, port, u"-P"_qs, port
        , u"-w"_qs, m_dir.path() + u"/whitelist"_qs}, ParentBound::asNobody());
    if (!m_process.waitForStarted(10000))
        return false;

    // A started process may not be listening yet. Each round tries a fresh connection for up to
    // 200 ms, and start succeeds at the first one accepted, or fails after about 10 seconds.
    return QTest::qWaitFor([&]
    {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_qs, port.toUShort());
        return socket.waitForConnected(200);
    }, 10000);
}

QString OpenTracker::announceUrl() const
{
    return u"http://127.0.0.1:%1/announce"_qs.arg(m_port.port());
}
