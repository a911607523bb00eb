/*
 * Checks how a sync answer is reduced to what changed since the snapshot a client last confirmed.
 * Table-driven tests feed pairs of old and new values to the list, hash and map diffs, and the
 * later tests drive buildSyncResponse with chosen response ids. That function keeps its state in
 * two maps owned by the caller, lastAccepted and lastSent, so a test simulates one client by
 * passing the same pair through successive calls. The id a client sends back decides whether it
 * gets a difference or a full update.
 */
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include "foundation/global.h"
#include "webapi/synccontroller.h"

Q_DECLARE_METATYPE(QVariantHash)

namespace
{
    QVariant null()
    {
        // A valid variant of the nullptr type, which turns into JSON null. An invalid QVariant has
        // another type id, so the type check in diffMap() tells the two apart.
        return QVariant::fromValue(nullptr);
    }

    QByteArray json(const QVariantMap &map)
    {
        // QJsonObject keeps its keys sorted, so equal content gives equal text whether a nested
        // value is a hash or a map. The text does not show whether a number was an int or a
        // qlonglong.
        return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    }
}

class TestSyncResponse final : public QObject
{
    Q_OBJECT

private slots:
    void diffList_data();
    void diffList();
    void diffHash_data();
    void diffHash();
    void diffMap_data();
    void diffMap();
    void responseIds();
    void lostResponse();
    void wrapsAtOneMillion();
    void partialAnswerIsJustTheId();
};

void TestSyncResponse::diffList_data()
{
    QTest::addColumn<QVariantList>("previous");
    QTest::addColumn<QVariantList>("current");
    QTest::addColumn<QVariantList>("added");
    QTest::addColumn<QVariantList>("removed");

    const QVariant a {u"a"_qs};
    const QVariant b {u"b"_qs};
    const QVariant c {u"c"_qs};
    // Counts matter: one b of the old two pairs with the new b, which leaves a and the other b as
    // removed and c as added.
    QTest::newRow("multiset") << QVariantList {a, b, b} << QVariantList {b, c} << QVariantList {c} << QVariantList {a, b};
    // Position does not count, so a pure reordering is no change.
    QTest::newRow("reordered") << QVariantList {a, b} << QVariantList {b, a} << QVariantList {} << QVariantList {};
    // With nothing to compare against, the list goes out as it is, both copies of a included.
    QTest::newRow("empty previous keeps duplicates") << QVariantList {} << QVariantList {a, a} << QVariantList {a, a} << QVariantList {};
    QTest::newRow("all gone") << QVariantList {a, b} << QVariantList {} << QVariantList {} << QVariantList {a, b};
    // The text "5" and the number 5 are different elements, so one is removed and the other added.
    QTest::newRow("text is not a number") << QVariantList {u"5"_qs} << QVariantList {5} << QVariantList {5} << QVariantList {u"5"_qs};
    QTest::newRow("int32 equals int64") << QVariantList {5} << QVariantList {qlonglong {5}} << QVariantList {} << QVariantList {};
}

void TestSyncResponse::diffList()
{
    QFETCH(QVariantList, previous);
    QFETCH(QVariantList, current);
    QFETCH(QVariantList, added);
    QFETCH(QVariantList, removed);

    // Both outputs start filled, so the test fails if diffList appends to them instead of
    // replacing their content.
    QVariantList outAdded {u"stale"_qs};
    QVariantList outRemoved {u"stale"_qs};
    SyncController::diffList(previous, current, outAdded, outRemoved);
    // List comparison depends on order, so the rows also fix the order in which the differences
    // are reported.
    QCOMPARE(outAdded, added);
    QCOMPARE(outRemoved, removed);
}

void TestSyncResponse::diffHash_data()
{
    QTest::addColumn<QVariantHash>("previous");
    QTest::addColumn<QVariantHash>("current");
    QTest::addColumn<QVariantMap>("changed");
    QTest::addColumn<QStringList>("removed");

    // The two records differ in n and share s, so a row can tell a member-wise difference from a
    // whole record: rec1 to rec2 is just n = 2.
    const QVariantMap rec1 {{u"n"_qs, 1}, {u"s"_qs, u"x"_qs}};
    const QVariantMap rec2 {{u"n"_qs, 2}, {u"s"_qs, u"x"_qs}};
    const QStringList xy {u"x"_qs, u"y"_qs};
    const QStringList yx {u"y"_qs, u"x"_qs};
    const QStringList x {u"x"_qs};
    const QStringList xz {u"x"_qs, u"z"_qs};

    QTest::newRow("empty previous sent whole")
        << QVariantHash {} << QVariantHash {{u"k"_qs, rec1}, {u"l"_qs, xy}}
        << QVariantMap {{u"k"_qs, rec1}, {u"l"_qs, xy}} << QStringList {};
    QTest::newRow("changed member only")
        << QVariantHash {{u"k"_qs, rec1}} << QVariantHash {{u"k"_qs, rec2}}
        << QVariantMap {{u"k"_qs, QVariantMap {{u"n"_qs, 2}}}} << QStringList {};
    // The key itself is absent; an empty object under k would fail the comparison.
    QTest::newRow("unchanged record left out")
        << QVariantHash {{u"k"_qs, rec1}} << QVariantHash {{u"k"_qs, rec1}}
        << QVariantMap {} << QStringList {};
    QTest::newRow("new key sent whole")
        << QVariantHash {{u"k"_qs, rec1}} << QVariantHash {{u"k"_qs, rec1}, {u"m"_qs, rec2}}
        << QVariantMap {{u"m"_qs, rec2}} << QStringList {};
    QTest::newRow("vanished key removed")
        << QVariantHash {{u"k"_qs, rec1}, {u"m"_qs, rec2}} << QVariantHash {{u"k"_qs, rec1}}
        << QVariantMap {} << QStringList {u"m"_qs};
    QTest::newRow("string list reordered unsent")
        << QVariantHash {{u"t"_qs, xy}} << QVariantHash {{u"t"_qs, yx}}
        << QVariantMap {} << QStringList {};
    // Unlike a record, a string list is not broken down: growing from x to x, z sends both
    // entries, not just z.
    QTest::newRow("string list grown sent whole")
        << QVariantHash {{u"t"_qs, x}} << QVariantHash {{u"t"_qs, xz}}
        << QVariantMap {{u"t"_qs, xz}} << QStringList {};
    // The record still exists, so its key is not in the removed list; the lost member is reported
    // inside it as null. The old value false must not be mistaken for an absent one.
    QTest::newRow("vanished member as null")
        << QVariantHash {{u"c"_qs, QVariantMap {{u"name"_qs, u"c"_qs}, {u"download_path"_qs, false}}}}
        << QVariantHash {{u"c"_qs, QVariantMap {{u"name"_qs, u"c"_qs}}}}
        << QVariantMap {{u"c"_qs, QVariantMap {{u"download_path"_qs, null()}}}} << QStringList {};
}

void TestSyncResponse::diffHash()
{
    QFETCH(QVariantHash, previous);
    QFETCH(QVariantHash, current);
    QFETCH(QVariantMap, changed);
    QFETCH(QStringList, removed);

    // Leftovers that diffHash has to clear, as the "unchanged record left out" row expects nothing
    // at all.
    QVariantMap outChanged {{u"stale"_qs, 1}};
    QVariantList outRemoved {u"stale"_qs};
    SyncController::diffHash(previous, current, outChanged, outRemoved);
    QCOMPARE(json(outChanged), json(changed));
    QStringList removedKeys;
    for (const QVariant &key : std::as_const(outRemoved))
    {
        QCOMPARE(key.userType(), int(QMetaType::QString));
        removedKeys << key.toString();
    }
    // The iteration order of a QHash is unspecified, so the keys are sorted before they are
    // compared.
    removedKeys.sort();
    QCOMPARE(removedKeys, removed);
}

void TestSyncResponse::diffMap_data()
{
    QTest::addColumn<QVariantMap>("previous");
    QTest::addColumn<QVariantMap>("current");
    QTest::addColumn<QVariantMap>("expected");

    const QDateTime time = QDateTime::fromSecsSinceEpoch(1000);
    // Numbers are compared by value across integer widths, so a counter that merely changes its
    // type is not sent again.
    QTest::newRow("int32 to equal int64 unsent")
        << QVariantMap {{u"v"_qs, 5}} << QVariantMap {{u"v"_qs, qlonglong {5}}} << QVariantMap {};
    QTest::newRow("int64 changed")
        << QVariantMap {{u"v"_qs, qlonglong {5}}} << QVariantMap {{u"v"_qs, qlonglong {6}}}
        << QVariantMap {{u"v"_qs, qlonglong {6}}};
    QTest::newRow("text differs only in case")
        << QVariantMap {{u"s"_qs, u"a"_qs}} << QVariantMap {{u"s"_qs, u"A"_qs}} << QVariantMap {{u"s"_qs, u"A"_qs}};
    QTest::newRow("text and number of one look differ")
        << QVariantMap {{u"s"_qs, u"5"_qs}} << QVariantMap {{u"s"_qs, 5}} << QVariantMap {{u"s"_qs, 5}};
    QTest::newRow("bool flipped")
        << QVariantMap {{u"b"_qs, false}} << QVariantMap {{u"b"_qs, true}} << QVariantMap {{u"b"_qs, true}};
    QTest::newRow("date unchanged")
        << QVariantMap {{u"d"_qs, time}} << QVariantMap {{u"d"_qs, time}} << QVariantMap {};
    // A new member is sent even when its value is 0; absence in the old map must not be read as
    // zero.
    QTest::newRow("new scalar")
        << QVariantMap {} << QVariantMap {{u"v"_qs, 0}} << QVariantMap {{u"v"_qs, 0}};
    // A stored snapshot carries its own rid while fresh data has none. Treated like other members,
    // rid would be reported as vanished in each difference.
    QTest::newRow("vanished member as null, rid never")
        << QVariantMap {{u"gone"_qs, 1}, {u"rid"_qs, 3}} << QVariantMap {} << QVariantMap {{u"gone"_qs, null()}};
    QTest::newRow("nested unchanged left out")
        << QVariantMap {{u"r"_qs, QVariantMap {{u"a"_qs, 1}}}} << QVariantMap {{u"r"_qs, QVariantMap {{u"a"_qs, 1}}}}
        << QVariantMap {};
    QTest::newRow("nested changed member only")
        << QVariantMap {{u"r"_qs, QVariantMap {{u"a"_qs, 1}, {u"b"_qs, 1}}}}
        << QVariantMap {{u"r"_qs, QVariantMap {{u"a"_qs, 1}, {u"b"_qs, 2}}}}
        << QVariantMap {{u"r"_qs, QVariantMap {{u"b"_qs, 2}}}};
    // One list gives two entries: c, which is new, under tags, and a, which is gone, under
    // tags_removed. The shared b is in neither.
    QTest::newRow("list under key and key_removed")
        << QVariantMap {{u"tags"_qs, QVariantList {u"a"_qs, u"b"_qs}}}
        << QVariantMap {{u"tags"_qs, QVariantList {u"b"_qs, u"c"_qs}}}
        << QVariantMap {{u"tags"_qs, QVariantList {u"c"_qs}}, {u"tags_removed"_qs, QVariantList {u"a"_qs}}};
    // Same split for a hash: y arrives whole under t, and the key x is listed under t_removed.
    QTest::newRow("hash under key and key_removed")
        << QVariantMap {{u"t"_qs, QVariantHash {{u"x"_qs, QVariantMap {{u"a"_qs, 1}}}}}}
        << QVariantMap {{u"t"_qs, QVariantHash {{u"y"_qs, QVariantMap {{u"a"_qs, 1}}}}}}
        << QVariantMap {{u"t"_qs, QVariantMap {{u"y"_qs, QVariantMap {{u"a"_qs, 1}}}}}
            , {u"t_removed"_qs, QVariantList {u"x"_qs}}};
    // An empty old hash has its content sent whole, but here that content is empty too, so no
    // entry is made for the key.
    QTest::newRow("empty hash stays unsent")
        << QVariantMap {{u"t"_qs, QVariantHash {}}} << QVariantMap {{u"t"_qs, QVariantHash {}}} << QVariantMap {};
}

void TestSyncResponse::diffMap()
{
    QFETCH(QVariantMap, previous);
    QFETCH(QVariantMap, current);
    QFETCH(QVariantMap, expected);

    QVariantMap out {{u"stale"_qs, 1}};
    SyncController::diffMap(previous, current, out);
    QCOMPARE(json(out), json(expected));
    // scalars keep their type: the new value, not a converted one
    for (auto iter = expected.cbegin(); iter != expected.cend(); ++iter)
    {
        // The JSON comparison above cannot see number types: 6 as int and 6 as qlonglong print
        // alike. Nested maps are left to that comparison.
        if (iter.value().userType() != QMetaType::QVariantMap)
            QCOMPARE(out.value(iter.key()).userType(), iter.value().userType());
    }
}

void TestSyncResponse::responseIds()
{
    QVariantMap lastAccepted;
    QVariantMap lastSent;
    const QVariantMap data {{u"v"_qs, 1}};

    // No answer was sent yet, so id 5 matches nothing and the client gets everything, numbered
    // from 1.
    QVariantMap response = SyncController::buildSyncResponse(5, data, lastAccepted, lastSent);
    QCOMPARE(response.value(u"rid"_qs).toInt(), 1);
    QCOMPARE(response.value(u"full_update"_qs), QVariant(true));
    QCOMPARE(response.value(u"v"_qs).toInt(), 1);

    // Each round confirms the answer before it, 1 then 2, and gets the next id. The data is the
    // same, so neither v nor full_update appears.
    for (int rid = 1; rid <= 2; ++rid)
    {
        response = SyncController::buildSyncResponse(rid, data, lastAccepted, lastSent);
        QCOMPARE(response, (QVariantMap {{u"rid"_qs, rid + 1}}));
    }

    // The last id sent is 3 by now, yet the answer is 1 and not 4: an id of zero or below starts
    // the numbering over and drops the accepted snapshot.
    for (const int rid : {0, -3})
    {
        response = SyncController::buildSyncResponse(rid, data, lastAccepted, lastSent);
        QCOMPARE(response.value(u"rid"_qs).toInt(), 1);
        QVERIFY(response.value(u"full_update"_qs).toBool());
        QVERIFY(lastAccepted.isEmpty());
    }
}

void TestSyncResponse::lostResponse()
{
    QVariantMap lastAccepted;
    QVariantMap lastSent;
    int rid = 0;
    // Each answer is confirmed by the next call, so answer 6 carries v = 5.
    for (int i = 0; i < 6; ++i)
        rid = SyncController::buildSyncResponse(rid, {{u"v"_qs, i}}, lastAccepted, lastSent).value(u"rid"_qs).toInt();
    QCOMPARE(rid, 6);

    // answer 7 is lost; 6 again is a partial update against snapshot 6
    QCOMPARE(SyncController::buildSyncResponse(6, {{u"v"_qs, 6}}, lastAccepted, lastSent).value(u"rid"_qs).toInt(), 7);
    // The last sent id is 7, but the client repeats 6, so the difference is taken against the
    // accepted snapshot with v = 5 and not the lost one with v = 6. The new answer is 8, since id
    // 7 is already used.
    QVariantMap response = SyncController::buildSyncResponse(6, {{u"v"_qs, 7}}, lastAccepted, lastSent);
    QCOMPARE(response, (QVariantMap {{u"rid"_qs, 8}, {u"v"_qs, 7}}));

    // 7 is neither the last sent (8) nor the last accepted (6) id
    response = SyncController::buildSyncResponse(7, {{u"v"_qs, 7}}, lastAccepted, lastSent);
    QCOMPARE(response.value(u"rid"_qs).toInt(), 9);
    // Unlike an id of zero, an unknown positive id does not restart the numbering: the full update
    // follows 8 as 9.
    QVERIFY(response.value(u"full_update"_qs).toBool());
}

void TestSyncResponse::wrapsAtOneMillion()
{
    QVariantMap lastAccepted;
    // Planted state saves a million calls. The client confirms 1000000, the next id is 1 instead
    // of 1000001, and the answer is still a partial one without full_update.
    QVariantMap lastSent {{u"rid"_qs, 1000000}};
    const QVariantMap response = SyncController::buildSyncResponse(1000000, {}, lastAccepted, lastSent);
    QCOMPARE(response, (QVariantMap {{u"rid"_qs, 1}}));
    QCOMPARE(lastSent.value(u"rid"_qs).toInt(), 1);
}

void TestSyncResponse::partialAnswerIsJustTheId()
{
    // One hash, one list and one nested map, the three kinds of container that could leave an
    // empty entry behind when nothing in them changed.
    const QVariantMap data {
        {u"torrents"_qs, QVariantHash {{u"abc"_qs, QVariantMap {{u"name"_qs, u"n"_qs}}}}},
        {u"tags"_qs, QVariantList {u"a"_qs}},
        {u"server_state"_qs, QVariantMap {{u"dl_info_speed"_qs, qlonglong {0}}}}
    };
    QVariantMap lastAccepted;
    QVariantMap lastSent;
    SyncController::buildSyncResponse(0, data, lastAccepted, lastSent);
    const QVariantMap response = SyncController::buildSyncResponse(1, data, lastAccepted, lastSent);
    // Compared as exact text, so even an entry such as an empty "torrents" object would fail.
    QCOMPARE(json(response), QByteArray(R"({"rid":2})"));
}

QTEST_GUILESS_MAIN(TestSyncResponse)
#include "tst_syncresponse.moc"
