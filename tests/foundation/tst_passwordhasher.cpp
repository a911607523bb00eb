/*
 * Checks the PasswordHasher digests by their shape, by round trips and against PBKDF2 from
 * Python's hashlib. A digest is a Base64 salt, a colon and a Base64 key; several tests take it
 * apart at the colon to recompute or rearrange it, then hand the result to checkPassword.
 * Malformed digests and the byte comparison are driven by tables. The comparison with Python is
 * skipped where the interpreter is missing.
 */
#include <QProcess>
#include <QTest>

#include "foundation/global.h"
#include "foundation/passwordhasher.h"

namespace
{
    // An absolute path, so the existence test and the process start refer to the same file without
    // a PATH search.
    const QString SYSTEM_PYTHON = u"/usr/bin/python3"_qs;

    // PBKDF2-HMAC-SHA512 from Python's hashlib, as an independent reference.
    QByteArray referenceKey(const QByteArray &password, const QByteArray &salt)
    {
        // The bytes travel as Base64 both ways: a process argument cannot carry a NUL, and the
        // fixed salt used below begins with one. The round count 100000 and key length 64 must
        // match PasswordHasher, or the comparison fails.
        QProcess python;
        python.start(SYSTEM_PYTHON, {u"-c"_qs, u"import base64, hashlib, sys; "
            "pw = base64.b64decode(sys.argv[1]); salt = base64.b64decode(sys.argv[2]); "
            "print(base64.b64encode(hashlib.pbkdf2_hmac('sha512', pw, salt, 100000, 64)).decode())"_qs
            , QString::fromLatin1(password.toBase64()), QString::fromLatin1(salt.toBase64())});
        // An empty result stands for a failed run; the caller checks for 64 bytes before it uses
        // the key.
        if (!python.waitForFinished(30000) || (python.exitCode() != 0))
            return {};
        return QByteArray::fromBase64(python.readAllStandardOutput().trimmed());
    }
}

class TestPasswordHasher final : public QObject
{
    Q_OBJECT

private slots:
    void digestForm()
    {
        const QByteArray digest = PasswordHasher::hashPassword("secret");
        // 24 characters for the 16-byte salt, 1 colon and 88 for the 64-byte key make 113.
        QCOMPARE(digest.size(), 113);
        const QList<QByteArray> parts = digest.split(':');
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].size(), 24);
        QCOMPARE(QByteArray::fromBase64(parts[0]).size(), 16);
        QCOMPARE(QByteArray::fromBase64(parts[1]).size(), 64);
    }

    void saltDiffersAndBothCheck()
    {
        const QByteArray first = PasswordHasher::hashPassword("correct horse");
        const QByteArray second = PasswordHasher::hashPassword("correct horse");
        QVERIFY(first != second);
        QVERIFY(PasswordHasher::checkPassword(first, QByteArray("correct horse")));
        QVERIFY(PasswordHasher::checkPassword(second, u"correct horse"_qs));
        QVERIFY(!PasswordHasher::checkPassword(first, QByteArray("correct horsE")));
        QVERIFY(!PasswordHasher::checkPassword(first, QByteArray()));
        QVERIFY(!PasswordHasher::checkPassword(first, QString()));
    }

    void textFormHashesUtf8()
    {
        // Eight bytes in UTF-8 but five in Latin-1, where the euro sign has no code and is lost.
        // The last check therefore fails on different bytes.
        const QString password = u"p\u00E4ss\u20AC"_qs;
        const QByteArray digest = PasswordHasher::hashPassword(password.toUtf8());
        QVERIFY(PasswordHasher::checkPassword(digest, password));
        QVERIFY(PasswordHasher::checkPassword(digest, password.toUtf8()));
        QVERIFY(!PasswordHasher::checkPassword(digest, password.toLatin1()));
    }

    void emptyPasswordHashes()
    {
        const QByteArray digest = PasswordHasher::hashPassword({});
        QCOMPARE(digest.size(), 113);
        QVERIFY(PasswordHasher::checkPassword(digest, QByteArray()));
        QVERIFY(!PasswordHasher::checkPassword(digest, QByteArray(" ")));
    }

    void matchesIndependentImplementation()
    {
        if (!QFile::exists(SYSTEM_PYTHON))
            QSKIP("the system Python is not installed");

        // Our digest, recomputed by hashlib from its own salt.
        const QByteArray password = "web UI \xC3\xA9 password";
        const QByteArray digest = PasswordHasher::hashPassword(password);
        const QList<QByteArray> parts = digest.split(':');
        // The salt differs from call to call, so it is read back from the digest for hashlib to
        // repeat the calculation.
        const QByteArray salt = QByteArray::fromBase64(parts[0]);
        const QByteArray expected = referenceKey(password, salt);
        QCOMPARE(expected.size(), 64);
        QCOMPARE(QByteArray::fromBase64(parts[1]), expected);

        // And a digest made by hashlib checks here.
        const QByteArray foreignSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray foreignKey = referenceKey("adminadmin", foreignSalt);
        QCOMPARE(foreignKey.size(), 64);
        const QByteArray foreignDigest = foreignSalt.toBase64() + ':' + foreignKey.toBase64();
        QVERIFY(PasswordHasher::checkPassword(foreignDigest, QByteArray("adminadmin")));
        QVERIFY(!PasswordHasher::checkPassword(foreignDigest, QByteArray("adminadmin ")));
    }

    void malformedDigestsNeverMatch_data()
    {
        QTest::addColumn<QByteArray>("digest");

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no colon") << QByteArray("abc");
        QTest::newRow("only salt") << QByteArray("abc:");
        QTest::newRow("only key") << QByteArray(":abc");
        QTest::newRow("three parts") << QByteArray("a:b:c");
        // Splits into two parts, but the key decodes to 3 bytes instead of 64.
        QTest::newRow("short key") << QByteArray("AAAAAAAAAAAAAAAAAAAAAA==:AAAA");
    }

    void malformedDigestsNeverMatch()
    {
        QFETCH(QByteArray, digest);
        // An empty password is tried as well, so that a part that decodes to nothing cannot pass
        // for a match.
        QVERIFY(!PasswordHasher::checkPassword(digest, QByteArray()));
        QVERIFY(!PasswordHasher::checkPassword(digest, QByteArray("abc")));
    }

    void emptyPartsAreDropped()
    {
        const QByteArray digest = PasswordHasher::hashPassword("pw");
        const QList<QByteArray> parts = digest.split(':');
        // "salt::key" still splits into salt and key.
        QVERIFY(PasswordHasher::checkPassword(parts[0] + "::" + parts[1], QByteArray("pw")));
        // The split yields four pieces, two of them empty; what remains is salt and key, in that
        // order.
        QVERIFY(PasswordHasher::checkPassword(":" + parts[0] + ":" + parts[1] + ":", QByteArray("pw")));
        // Characters outside the Base64 alphabet are skipped when decoding.
        QVERIFY(PasswordHasher::checkPassword(parts[0] + ":\n" + parts[1] + "\n", QByteArray("pw")));
    }

    void constantTimeEquals_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("right");
        QTest::addColumn<bool>("equal");

        QTest::newRow("equal") << QByteArray("abcdef") << QByteArray("abcdef") << true;
        // A null array and an empty one both hold zero bytes and must be equal.
        QTest::newRow("both empty") << QByteArray() << QByteArray("") << true;
        QTest::newRow("prefix") << QByteArray("abc") << QByteArray("abcd") << false;
        QTest::newRow("one empty") << QByteArray() << QByteArray("a") << false;
        QTest::newRow("last byte") << QByteArray("abcdef") << QByteArray("abcdeg") << false;
        QTest::newRow("first byte") << QByteArray("xbcdef") << QByteArray("abcdef") << false;
        // The length is given because a C string of one NUL would become an empty array, and the
        // row would then test lengths instead of the top bit.
        QTest::newRow("high bit") << QByteArray("\x80") << QByteArray("\x00", 1) << false;
        // Lengths that differ only above the low byte must not compare equal.
        QTest::newRow("length 256 apart") << QByteArray(256, 'a') << QByteArray(512, 'a') << false;
    }

    void constantTimeEquals()
    {
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, right);
        QFETCH(bool, equal);
        QCOMPARE(PasswordHasher::constantTimeEquals(left, right), equal);
        // Swapped as well, so the shorter value is tried on both sides.
        QCOMPARE(PasswordHasher::constantTimeEquals(right, left), equal);
    }
};

QTEST_GUILESS_MAIN(TestPasswordHasher)
#include "tst_passwordhasher.moc"
