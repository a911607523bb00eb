/*
 * Exercises the address, subnet and PEM helpers of Utils::Network with tables of text and with
 * real material. Qt Test runs a slot ending in _data first, then calls the slot of the same name
 * once per row, so a table must declare its columns with the names and types that its partner
 * fetches. The last two slots draw on the machine instead: one needs a loopback interface, the
 * other makes keys and certificates with the openssl command, and both skip when that is not
 * there.
 */
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/network.h"

namespace
{
    // True only for a run that started, ended by itself within 30 seconds and returned 0. A
    // command that is not installed also gives false, which lets pemMaterial use a harmless call
    // as a probe. Relative file names in args resolve against workDir.
    bool runOpenssl(const QStringList &args, const QString &workDir)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(workDir);
        openssl.start(u"openssl"_qs, args);
        return openssl.waitForFinished(30000) && (openssl.exitStatus() == QProcess::NormalExit)
            && (openssl.exitCode() == 0);
    }

    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Picks the first loopback interface whose index is known. Index 0 means unknown in Qt and
    // would be no use as a scope, so such interfaces are passed over; an empty name tells the
    // caller to skip.
    QString loopbackInterfaceName()
    {
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        {
            if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) && (iface.index() > 0))
                return iface.name();
        }
        return {};
    }
}

class TestNetwork final : public QObject
{
    Q_OBJECT

private slots:
    void isIPAddressText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        QTest::newRow("IPv4") << u"10.0.0.1"_qs << true;
        QTest::newRow("IPv6") << u"fe80::1"_qs << true;
        QTest::newRow("mapped") << u"::ffff:1.2.3.4"_qs << true;
        QTest::newRow("host name") << u"localhost"_qs << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("out of range") << u"256.1.1.1"_qs << false;
    }

    void isIPAddressText()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(Utils::Network::isIPAddressText(text), expected);
    }

    void subnetText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("IPv4 /16") << u"192.168.0.0/16"_qs << u"192.168.0.0/16"_qs;
        QTest::newRow("netmask") << u"10.0.0.0/255.0.0.0"_qs << u"10.0.0.0/8"_qs;
        QTest::newRow("IPv6") << u"fd00::/8"_qs << u"fd00::/8"_qs;
        // An IPv4 prefix ends at 32. The empty expected text stands for a subnet that must not
        // parse.
        QTest::newRow("prefix too long") << u"10.0.0.1/33"_qs << QString();
        QTest::newRow("word") << u"subnet"_qs << QString();
        // the toolkit reads this as 0.0.0.1 with a prefix of 128
        QTest::newRow("NUL before a colon") << QString::fromUtf8("1\0\0:::fff", 9) << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void subnetText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);

        const std::optional<IPSubnet> subnet = Utils::Network::subnetFromText(text);
        QCOMPARE(subnet.has_value(), !expected.isEmpty());
        if (subnet)
            QCOMPARE(Utils::Network::subnetText(*subnet), expected);
    }

    void addressInSubnets_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("subnets");
        QTest::addColumn<bool>("expected");

        QTest::newRow("plain IPv4") << u"192.168.1.5"_qs << QStringList {u"192.168.0.0/16"_qs} << true;
        QTest::newRow("mapped client, IPv4 list") << u"::ffff:192.168.1.5"_qs << QStringList {u"192.168.0.0/16"_qs} << true;
        QTest::newRow("IPv4 client, mapped list") << u"192.168.1.5"_qs << QStringList {u"::ffff:192.168.0.0/112"_qs} << true;
        QTest::newRow("outside") << u"10.1.1.1"_qs << QStringList {u"192.168.0.0/16"_qs} << false;
        QTest::newRow("mapped outside") << u"::ffff:10.1.1.1"_qs << QStringList {u"192.168.0.0/16"_qs} << false;
        QTest::newRow("second entry") << u"fd00::5"_qs << QStringList {u"10.0.0.0/8"_qs, u"fd00::/8"_qs} << true;
        QTest::newRow("native IPv6 not mapped") << u"2001:db8::c0a8:105"_qs << QStringList {u"192.168.0.0/16"_qs} << false;
        QTest::newRow("empty list") << u"127.0.0.1"_qs << QStringList {} << false;
    }

    void addressInSubnets()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, subnets);
        QFETCH(bool, expected);

        QList<IPSubnet> list;
        for (const QString &text : subnets)
        {
            const std::optional<IPSubnet> subnet = Utils::Network::subnetFromText(text);
            // QVERIFY leaves the slot on failure, so an empty optional is not dereferenced below.
            QVERIFY(subnet);
            list.append(*subnet);
        }
        QCOMPARE(Utils::Network::addressInSubnets(QHostAddress(address), list), expected);
    }

    void isLocalHostAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("expected");

        QTest::newRow("127.0.0.1") << u"127.0.0.1"_qs << true;
        QTest::newRow("::1") << u"::1"_qs << true;
        QTest::newRow("mapped loopback") << u"::ffff:127.0.0.1"_qs << true;
        QTest::newRow("127.0.0.2") << u"127.0.0.2"_qs << false;
        QTest::newRow("LAN") << u"192.168.1.1"_qs << false;
        QTest::newRow("any") << u"0.0.0.0"_qs << false;
    }

    void isLocalHostAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, expected);
        QCOMPARE(Utils::Network::isLocalHostAddress(QHostAddress(address)), expected);
    }

    void toCanonicalIPv6_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");

        QTest::newRow("IPv4") << u"1.2.3.4"_qs << u"::ffff:1.2.3.4"_qs;
        QTest::newRow("mapped stays") << u"::ffff:1.2.3.4"_qs << u"::ffff:1.2.3.4"_qs;
        QTest::newRow("no scope") << u"fe80::1"_qs << u"fe80::1"_qs;
        QTest::newRow("numeric scope") << u"fe80::1%7"_qs << u"fe80::1%7"_qs;
        // A name that matches no interface has no index to replace it, so the text is kept.
        QTest::newRow("unknown interface") << u"fe80::1%nosuchif0"_qs << u"fe80::1%nosuchif0"_qs;
        QTest::newRow("zero scope") << u"fe80::1%0"_qs << u"fe80::1%0"_qs;
    }

    void toCanonicalIPv6()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);

        const QHostAddress canonical = Utils::Network::toCanonicalIPv6(QHostAddress(address));
        QCOMPARE(canonical.protocol(), QAbstractSocket::IPv6Protocol);
        QCOMPARE(canonical.toString(), expected);
    }

    // Uses a real interface because names and indexes differ between machines. If lo has index 1,
    // fe80::1%lo must come out as fe80::1%1.
    void scopeNameBecomesIndex()
    {
        const QString name = loopbackInterfaceName();
        if (name.isEmpty())
            QSKIP("no loopback interface with an index");
        const int index = QNetworkInterface::interfaceIndexFromName(name);

        const QHostAddress canonical = Utils::Network::toCanonicalIPv6(QHostAddress(u"fe80::1%" + name));
        QCOMPARE(canonical.scopeId(), QString::number(index));
        QCOMPARE(canonical.toString(), u"fe80::1%" + QString::number(index));
        // Addresses that differ only in how the scope was written compare equal afterwards.
        QCOMPARE(canonical, Utils::Network::toCanonicalIPv6(QHostAddress(u"fe80::1%" + QString::number(index))));
    }

    void pemMaterial()
    {
        // Removed with its keys when the slot returns, including the early return of a failed
        // check.
        QTemporaryDir dir;
        const QString path = dir.path();
        // A probe first, so that a missing tool skips the test while a failed generation later on
        // fails it.
        if (!runOpenssl({u"version"_qs}, path))
            QSKIP("the openssl command is not available");

        // -nodes leaves the key unencrypted, so it can be read back without a passphrase.
        QVERIFY(runOpenssl({u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-keyout"_qs, u"rsa.pem"_qs
            , u"-out"_qs, u"cert1.pem"_qs, u"-days"_qs, u"2"_qs, u"-subj"_qs, u"/CN=one"_qs}, path));
        QVERIFY(runOpenssl({u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"ec"_qs, u"-pkeyopt"_qs, u"ec_paramgen_curve:prime256v1"_qs
            , u"-nodes"_qs, u"-keyout"_qs, u"ec.pem"_qs, u"-out"_qs, u"cert2.pem"_qs, u"-days"_qs, u"2"_qs
            , u"-subj"_qs, u"/CN=two"_qs}, path));

        const QByteArray cert1 = readFile(dir.filePath(u"cert1.pem"_qs));
        const QByteArray cert2 = readFile(dir.filePath(u"cert2.pem"_qs));
        const QList<QSslCertificate> chain = Utils::Network::certificatesFromPEM(cert1 + cert2);
        QCOMPARE(chain.size(), 2);
        QCOMPARE(chain[0].subjectInfo(QSslCertificate::CommonName), QStringList {u"one"_qs});
        QCOMPARE(chain[1].subjectInfo(QSslCertificate::CommonName), QStringList {u"two"_qs});

        // One damaged certificate spoils the chain.
        QByteArray damaged = cert2;
        // The first newline ends the BEGIN line, so the offset falls 20 characters into the first
        // body line. The marker lines stay intact and the new characters are valid Base64, which
        // leaves the decoded bytes as the sole damage.
        const int bodyPos = damaged.indexOf('\n') + 20;
        damaged.replace(bodyPos, 8, "AAAAAAAA");
        QVERIFY(Utils::Network::certificatesFromPEM(cert1 + damaged).isEmpty());
        QVERIFY(Utils::Network::certificatesFromPEM("no certificate here").isEmpty());

        const QSslKey rsaKey = Utils::Network::privateKeyFromPEM(readFile(dir.filePath(u"rsa.pem"_qs)));
        QVERIFY(!rsaKey.isNull());
        QCOMPARE(rsaKey.algorithm(), QSsl::Rsa);
        QCOMPARE(rsaKey.type(), QSsl::PrivateKey);

        const QSslKey ecKey = Utils::Network::privateKeyFromPEM(readFile(dir.filePath(u"ec.pem"_qs)));
        QVERIFY(!ecKey.isNull());
        QCOMPARE(ecKey.algorithm(), QSsl::Ec);

        QVERIFY(Utils::Network::privateKeyFromPEM("garbage").isNull());
    }
};

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
