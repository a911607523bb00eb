// The shared torrent records over a real session on loopback: nothing built
// before a client asks, an idle incremental poll that looks at no record,
// a change that costs one, JSON written from the records that is byte for
// byte what a document of their variant maps writes, and the buffer of a
// long list lent again but never held for long.

#include <cmath>
#include <limits>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "foundation/global.h"
#include "session/session.h"
#include "session/sessionimpl.h"
#include "torrent/torrent.h"
#include "webapi/synccontroller.h"
#include "webapi/torrentrecordcache.h"
#include "webapi/torrentscontroller.h"
#include "webapi/torrentserialization.h"
#include "webserver/apicontroller.h"
#include "support/sessionfixture.h"
#include "support/sessiontestservices.h"

using namespace SessionFixture;

namespace
{
    const int TORRENT_COUNT = 1000;

    QByteArray textOf(const QVariant &result)
    {
        if (result.canConvert<APIController::JsonText>())
            return result.value<APIController::JsonText>().text;
        if (result.userType() == QMetaType::QJsonDocument)
            return result.toJsonDocument().toJson(QJsonDocument::Compact);
        return {};
    }

    // What a document makes of the text: the same bytes when the text was
    // written as a document writes it.
    QByteArray rewritten(const QByteArray &text)
    {
        return QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact);
    }

    QString loneSurrogates()
    {
        QString text = u"a"_qs;
        text.append(QChar(0xD800));
        text.append(u'b');
        text.append(QChar(0xDC00));
        return text;
    }
}

class TestTorrentRecordCache final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nothingBuiltBeforeFirstRequest();
    void idlePollVisitsNoRecord();
    void answersAsDocumentsWriteThem();
    void listBufferLentAgainThenLetGo();
    void listBufferLetGoWhileShortListsArePolled();
    void recordJsonAsDocument_data();
    void recordJsonAsDocument();

private:
    QJsonObject maindata(SyncController &controller, int rid, quint64 *visits = nullptr);

    QTemporaryDir m_root;
    QString m_downloads;
    std::shared_ptr<TorrentRecordCache> m_records;
};

void TestTorrentRecordCache::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_downloads = startServices(m_root.path());
    applyLoopbackSettings(m_downloads);
    QVERIFY(startSession());
    m_records = std::make_shared<TorrentRecordCache>();

    // small files of their own, added paused and unchecked
    const QString content = m_root.path() + u"/content"_qs;
    QVERIFY(QDir().mkpath(content));
    BitTorrent::AddTorrentParams params;
    params.skipChecking = true;
    params.addPaused = true;
    params.savePath = Path(content);
    for (int i = 0; i < TORRENT_COUNT; ++i)
    {
        const QByteArray data = makeTorrent(content, u"t%1"_qs.arg(i), {{u"f.bin"_qs, 100 + i}});
        QVERIFY(session()->addTorrent(torrentInfo(data), params));
    }
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(session()->torrentsCount()), TORRENT_COUNT, 120000);
}

void TestTorrentRecordCache::cleanupTestCase()
{
    m_records.reset();
    endSession(m_downloads);
    SessionTestServices::stop();
}

QJsonObject TestTorrentRecordCache::maindata(SyncController &controller, const int rid, quint64 *visits)
{
    const quint64 before = m_records->visitsForTesting();
    APIController::StringMap params;
    if (rid > 0)
        params.insert(u"rid"_qs, QString::number(rid));
    const QByteArray text = textOf(controller.execute(u"maindata"_qs, params));
    if (visits)
        *visits = m_records->visitsForTesting() - before;
    return QJsonDocument::fromJson(text).object();
}

void TestTorrentRecordCache::nothingBuiltBeforeFirstRequest()
{
    // the session runs and its torrents changed, but no client asked
    QCOMPARE(static_cast<int>(m_records->recordCountForTesting()), 0);
    QCOMPARE(m_records->visitsForTesting(), quint64 {0});
}

void TestTorrentRecordCache::idlePollVisitsNoRecord()
{
    SyncController controller {nullptr, m_records};
    const QJsonObject full = maindata(controller, 0);
    QVERIFY(full.value(u"full_update"_qs).toBool());
    QCOMPARE(full.value(u"torrents"_qs).toObject().size(), TORRENT_COUNT);
    QCOMPARE(static_cast<int>(m_records->recordCountForTesting()), TORRENT_COUNT);
    int rid = full.value(u"rid"_qs).toInt();

    // The engine reports the new torrents for a moment and their resume
    // data is saved: idle is when the session has said nothing for a while.
    QElapsedTimer quiet;
    quiet.start();
    const auto heard = [&quiet] { quiet.start(); };
    const QList<QMetaObject::Connection> connections {
        connect(session(), &BitTorrent::Session::torrentsUpdated, this, heard),
        connect(session(), &BitTorrent::Session::torrentChanged, this, heard),
        connect(session(), &BitTorrent::Session::trackersChanged, this, heard)};
    quint64 visits = 0;
    QTRY_VERIFY_WITH_TIMEOUT([&]
    {
        const QJsonObject answer = maindata(controller, rid, &visits);
        rid = answer.value(u"rid"_qs).toInt();
        return (visits == 0) && (quiet.elapsed() > 3000);
    }(), 120000);

    // idle: every further poll looks at no record and says nothing
    for (int i = 0; i < 3; ++i)
    {
        QCoreApplication::processEvents();
        const QJsonObject partial = maindata(controller, rid, &visits);
        QVERIFY2(visits == 0, qPrintable(u"%1 visits, %2 ms after the last change: "_qs.arg(visits).arg(quiet.elapsed())
            + QString::fromUtf8(QJsonDocument(partial).toJson(QJsonDocument::Compact).left(300))));
        QVERIFY(!partial.contains(u"torrents"_qs));
        QVERIFY(!partial.contains(u"torrents_removed"_qs));
        rid = partial.value(u"rid"_qs).toInt();
    }

    // one change: one record, sent alone
    BitTorrent::Torrent *renamed = session()->torrents().at(TORRENT_COUNT / 2);
    renamed->setName(u"renamed"_qs);
    const QJsonObject partial = maindata(controller, rid, &visits);
    QCOMPARE(visits, quint64 {1});
    const QJsonObject torrents = partial.value(u"torrents"_qs).toObject();
    QCOMPARE(torrents.keys(), QStringList {renamed->id().toString()});
    QCOMPARE(torrents.value(renamed->id().toString()).toObject(), (QJsonObject {{u"name"_qs, u"renamed"_qs}}));
    rid = partial.value(u"rid"_qs).toInt();
    maindata(controller, rid, &visits);
    QCOMPARE(visits, quint64 {0});
    for (const QMetaObject::Connection &connection : connections)
        disconnect(connection);

    // another web session starts from the same records and sees the change
    SyncController other {nullptr, m_records};
    const QJsonObject otherFull = maindata(other, 0);
    QCOMPARE(otherFull.value(u"torrents"_qs).toObject().value(renamed->id().toString()).toObject()
        .value(u"name"_qs).toString(), u"renamed"_qs);
}

// The answers are written without documents: a document reading them must
// write the same bytes back.
void TestTorrentRecordCache::answersAsDocumentsWriteThem()
{
    SyncController controller {nullptr, m_records};
    const QByteArray full = textOf(controller.execute(u"maindata"_qs, {}));
    QVERIFY(full.size() > (TORRENT_COUNT * 500));
    QCOMPARE(rewritten(full), full);

    TorrentsController torrents {nullptr, m_records};
    for (const APIController::StringMap &params : {APIController::StringMap {}
        , APIController::StringMap {{u"sort"_qs, u"size"_qs}, {u"reverse"_qs, u"true"_qs}, {u"limit"_qs, u"7"_qs}}
        , APIController::StringMap {{u"sort"_qs, u"hash"_qs}, {u"offset"_qs, u"-3"_qs}}})
    {
        const QByteArray list = textOf(torrents.execute(u"info"_qs, params));
        QCOMPARE(rewritten(list), list);
        // each record as the variant map of the torrent
        const QJsonArray records = QJsonDocument::fromJson(list).array();
        QVERIFY(!records.isEmpty());
        for (const QJsonValue &record : records)
        {
            const BitTorrent::TorrentID id = BitTorrent::TorrentID::fromString(record.toObject().value(u"hash"_qs).toString());
            const BitTorrent::Torrent *torrent = session()->findTorrent(id);
            QVERIFY(torrent);
            QJsonObject expected = QJsonObject::fromVariantMap(torrentToVariantMap(*torrent));
            QJsonObject listed = record.toObject();
            // the clock moves between the two
            QVERIFY(std::abs(expected.take(u"last_activity"_qs).toDouble() - listed.take(u"last_activity"_qs).toDouble()) < 15);
            QCOMPARE(listed, expected);
        }
    }
    const QJsonArray bySize = QJsonDocument::fromJson(textOf(torrents.execute(u"info"_qs
        , {{u"sort"_qs, u"size"_qs}, {u"reverse"_qs, u"true"_qs}, {u"limit"_qs, u"3"_qs}}))).array();
    QCOMPARE(static_cast<int>(bySize.size()), 3);
    QCOMPARE(bySize.at(0).toObject().value(u"size"_qs).toDouble(), 100. + TORRENT_COUNT - 1);
    QCOMPARE(bySize.at(2).toObject().value(u"size"_qs).toDouble(), 100. + TORRENT_COUNT - 3);
}

// A list of 100,000 torrents is 100 MiB: its buffer is lent to the next
// list, but never while an answer still holds it, and not for long.
void TestTorrentRecordCache::listBufferLentAgainThenLetGo()
{
    TorrentsController torrents {nullptr, m_records};
    SyncController controller {nullptr, m_records};
    m_records->setListKeepTimeForTesting(200);

    // Once its answer is out, the next list is written into the same buffer,
    // whichever scope asks. The cache still holds it: no other can be there.
    QByteArray out = textOf(torrents.execute(u"info"_qs, {}));
    const char *buffer = out.constData();
    out = {};
    const QByteArray next = textOf(controller.execute(u"maindata"_qs, {}));
    QVERIFY(next.constData() == buffer);
    QCOMPARE(rewritten(next), next);

    // held, as by a socket writing it out, while other lists are written
    const QByteArray first = textOf(torrents.execute(u"info"_qs, {}));
    const QByteArray firstCopy {first.constData(), first.size()};
    const QByteArray full = textOf(controller.execute(u"maindata"_qs, {}));
    const QByteArray fullCopy {full.constData(), full.size()};
    const QByteArray sorted = textOf(torrents.execute(u"info"_qs, {{u"sort"_qs, u"size"_qs}}));
    QCOMPARE(first, firstCopy);
    QCOMPARE(full, fullCopy);
    QCOMPARE(QJsonDocument::fromJson(first).array().size(), TORRENT_COUNT);
    QCOMPARE(QJsonDocument::fromJson(sorted).array().size(), TORRENT_COUNT);

    // neither the scopes nor the cache hold a list once the time is over
    QTRY_VERIFY_WITH_TIMEOUT(next.isDetached() && first.isDetached() && full.isDetached() && sorted.isDetached(), 5000);
    m_records->setListKeepTimeForTesting(5000);
}

// A client polling a filtered list more often than the keep time: the long
// list's buffer is not lent to the short lists, and it goes on its time.
void TestTorrentRecordCache::listBufferLetGoWhileShortListsArePolled()
{
    TorrentsController torrents {nullptr, m_records};
    m_records->setListKeepTimeForTesting(300);
    QTRY_COMPARE(m_records->keptListCapacityForTesting(), 0);
    const QList<BitTorrent::Torrent *> all = session()->torrents();
    const QString few = QStringList {all.at(1)->id().toString(), all.at(2)->id().toString()}.join(u'|');

    qsizetype longList = 0;
    {
        const QByteArray full = textOf(torrents.execute(u"info"_qs, {}));
        longList = full.capacity();
    }
    QCOMPARE(m_records->keptListCapacityForTesting(), longList);

    // a client polling every 50 ms, six times as often as the keep time,
    // until the long buffer is gone or it plainly stays
    bool shortListsFit = true;
    QTimer client;
    client.setInterval(50);
    connect(&client, &QTimer::timeout, this, [&]
    {
        const QByteArray filtered = textOf(torrents.execute(u"info"_qs, {{u"hashes"_qs, few}}));
        if ((QJsonDocument::fromJson(filtered).array().size() != 2) || (filtered.capacity() >= (longList / 10)))
        {
            qWarning("%lld bytes of room for %lld", qlonglong(filtered.capacity()), qlonglong(filtered.size()));
            shortListsFit = false;
        }
    });
    client.start();
    QTRY_VERIFY_WITH_TIMEOUT(!shortListsFit || (m_records->keptListCapacityForTesting() < (longList / 10)), 5000);
    client.stop();
    QVERIFY(shortListsFit);
    m_records->setListKeepTimeForTesting(5000);
}

void TestTorrentRecordCache::recordJsonAsDocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::addColumn<qint64>("integer");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("plain") << u"name"_qs << 0.5 << qint64 {0};
    QTest::newRow("escapes") << u"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"_qs << (1.0 / 3) << qint64 {-1};
    QTest::newRow("non-ASCII") << u"é € 😀 \u2028\uFEFF"_qs << 1e-4 << qint64 {8640000};
    QTest::newRow("lone surrogates") << loneSurrogates() << 1e16 << qint64 {9007199254740993LL};
    QTest::newRow("large numbers") << QString() << 1e21 << qint64 {123456789012345678LL};
    QTest::newRow("negative zero") << u" "_qs << -0.0 << std::numeric_limits<qint64>::min();
    QTest::newRow("not a number") << u"x"_qs << nan << std::numeric_limits<qint64>::max();
    QTest::newRow("fractions") << u"y"_qs << 123456789.123 << qint64 {1700000000};
    // plain runs longer and shorter than eight units between the others
    QTest::newRow("mixed runs") << u"abcdefghi\"jklmnopq\\rstuvwxyzé0123456789\x7f\x1f€ABCDEFGH😀12345678"_qs
        << 0.25 << qint64 {3};
    // the most room a text can take, past the buffer's first sizes
    QTest::newRow("long, all escaped") << QString(5000, QChar(u'\x01')) << 2.5 << qint64 {7};
}

void TestTorrentRecordCache::recordJsonAsDocument()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(qint64, integer);

    TorrentRecord record;
    record.id = u"0123456789abcdef0123456789abcdef01234567"_qs;
    record.infohashV1 = record.id;
    record.name = text;
    record.savePath = text + u"/x,\"infohash_v1\":\"y"_qs;
    record.tags = text;
    record.progress = number;
    record.ratio = -number;
    record.availability = number * 3;
    record.size = integer;
    record.eta = integer;
    record.dlspeed = static_cast<qint32>(integer);
    record.state = BitTorrent::TorrentState::stalledUP;
    record.autoTmm = true;

    for (const bool withId : {true, false})
    {
        // written after other text, as into a list: the record only appends
        QByteArray written = "[";
        writeTorrentJson(written, record, withId, integer);
        const QByteArray expected = QJsonDocument(QJsonObject::fromVariantMap(
            torrentRecordToVariantMap(record, withId, integer))).toJson(QJsonDocument::Compact);
        QCOMPARE(written, '[' + expected);
    }
}

QTEST_GUILESS_MAIN(TestTorrentRecordCache)
#include "tst_torrentrecordcache.moc"
