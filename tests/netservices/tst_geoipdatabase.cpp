/*
 * Tests GeoIPDatabase with fixtures written by a Perl script, copies of one fixture re-encoded by
 * a Python script, and byte arrays built by the encoder functions below. initTestCase() puts the
 * scripts and fixtures into a temporary directory, from which the data functions and tests read
 * them, so it has to succeed first. Lookups are compared with two other readers as well as with
 * fixed codes. Bad structure or metadata must make load() fail with an exact text, while a bad
 * data section must load and then give an empty code. The last test damages a fixture byte by byte
 * and accepts either outcome.
 */
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "foundation/path.h"
#include "netservices/geoipdatabase.h"

namespace
{
    // 64 MiB, the largest size load() still parses; one byte more is refused for its size alone.
    const qint64 MAX_SIZE = 67108864;
    // Stands in front of the metadata map. The M after \xEF is no hex digit, so the escape ends
    // there and the text needs no split.
    const QByteArray MARKER = QByteArrayLiteral("\xAB\xCD\xEFMaxMind.com");
    // The writer script sets the same number, and metadataValues() relies on the two being equal.
    const quint64 BUILD_EPOCH = 1733788800; // 2024-12-10T00:00:00Z

    // Writes the fixtures with the format's reference writer: output file,
    // IPv4 alias, IP version, record size.
    const char WRITER_SCRIPT[] = R"PERL(
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my ($out, $alias, $ipVersion, $recordSize) = @ARGV;
my %types = (
    country => 'map', iso_code => 'utf8_string', names => 'map', en => 'utf8_string',
    tag => 'utf8_string', list => ['array', 'uint32'], other => 'utf8_string',
);
my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version => $ipVersion,
    record_size => $recordSize,
    database_type => 'Fixture-Country',
    languages => ['en'],
    description => { en => 'Test fixture' },
    alias_ipv6_to_ipv4 => $alias,
    remove_reserved_networks => 0,
    map_key_type_callback => sub { $types{ $_[0] } },
);
$tree->_set_build_epoch(1733788800);
# one map for both networks: the writer stores it once and points to it
my $germany = { iso_code => 'DE', names => { en => 'Germany' } };
$tree->insert_network('1.2.3.0/24', { country => $germany, tag => 'first' });
$tree->insert_network('5.6.0.0/16', { country => $germany, tag => 'second' });
$tree->insert_network('10.0.0.0/8', { country => { iso_code => 'US' }, list => [1 .. 40] });
$tree->insert_network('127.0.0.0/8', { country => { iso_code => 'FR' } });
$tree->insert_network('172.16.0.0/12', { country => { names => { en => 'Nowhere' } } });
$tree->insert_network('192.168.1.0/24', { other => 'no country' });
$tree->insert_network('203.0.113.7/32', { country => { iso_code => 'NZ' } });
if ($ipVersion == 6) {
    $tree->insert_network('2001:db8::/32', { country => { iso_code => 'JP' } });
    $tree->insert_network('2a00:1450:4000::/37', { country => { iso_code => 'GB' } });
    $tree->insert_network('fe80::1/128', { country => { iso_code => 'IT' } });
}
open my $fh, '>:raw', $out or die "cannot write $out: $!";
$tree->write_tree($fh);
close $fh;
)PERL";

    // "lookup FILE ADDR..." prints "=CODE" per address through the Python
    // reader; "rewrite IN OUT CHANGE" writes IN with its metadata map
    // re-encoded and changed, or one separator byte set.
    const char TOOL_SCRIPT[] = R"PY(
import sys
import maxminddb

MARKER = b'\xab\xcd\xefMaxMind.com'

def control(kind, size):
    first = kind << 5 if kind <= 7 else 0
    if size < 29:
        first |= size
        extra = b''
    elif size < 285:
        first |= 29
        extra = bytes([size - 29])
    elif size < 65821:
        first |= 30
        extra = (size - 285).to_bytes(2, 'big')
    else:
        first |= 31
        extra = (size - 65821).to_bytes(3, 'big')
    out = bytes([first])
    if kind > 7:
        out += bytes([kind - 7])
    return out + extra

def encode(kind, value):
    if kind == 'str':
        raw = value.encode()
        return control(2, len(raw)) + raw
    if kind in ('u16', 'u32', 'u64'):
        raw = value.to_bytes(8, 'big').lstrip(b'\0')
        return control({'u16': 5, 'u32': 6, 'u64': 9}[kind], len(raw)) + raw
    if kind == 'map':
        return control(7, len(value)) + b''.join(encode('str', k) + encode(*v) for k, v in value.items())
    if kind == 'list':
        return control(11, len(value)) + b''.join(encode(*v) for v in value)
    raise ValueError(kind)

if sys.argv[1] == 'lookup':
    db = maxminddb.open_database(sys.argv[2])
    for address in sys.argv[3:]:
        record = db.get(address)
        country = record.get('country', {}) if isinstance(record, dict) else {}
        print('=' + country.get('iso_code', ''))
    sys.exit(0)

source, target, change = sys.argv[2:5]
data = open(source, 'rb').read()
meta = maxminddb.open_database(source).metadata()
fields = {
    'binary_format_major_version': ('u16', meta.binary_format_major_version),
    'binary_format_minor_version': ('u16', meta.binary_format_minor_version),
    'ip_version': ('u16', meta.ip_version),
    'record_size': ('u16', meta.record_size),
    'node_count': ('u32', meta.node_count),
    'database_type': ('str', meta.database_type),
    'build_epoch': ('u64', meta.build_epoch),
    'languages': ('list', [('str', l) for l in meta.languages]),
    'description': ('map', {k: ('str', v) for k, v in meta.description.items()}),
}
body = data[:data.rfind(MARKER)]
if change == 'version3':
    fields['binary_format_major_version'] = ('u16', 3)
    fields['binary_format_minor_version'] = ('u16', 0)
elif change == 'minor7':
    fields['binary_format_minor_version'] = ('u16', 7)
elif change == 'languagesmap':
    fields['languages'] = ('map', {'en': ('str', 'English')})
elif change == 'nodecount16':
    fields['node_count'] = ('u16', meta.node_count)
elif change == 'nooptional':
    del fields['languages']
    del fields['description']
elif change.startswith('missing:'):
    del fields[change[len('missing:'):]]
elif change.startswith('separator:'):
    at = meta.node_count * 6 + int(change[len('separator:'):])
    body = body[:at] + b'\x01' + body[at + 1:]
else:
    raise ValueError(change)
open(target, 'wb').write(body + MARKER + encode('map', fields))
)PY";

    // Encoder for hand-made data sections.
    QByteArray control(const int type, const quint32 size)
    {
        QByteArray out;
        // The type sits in the top three bits and the size in the lower five. A two-character
        // string, control(2, 2), gives 0x42. Types above 7 leave the top bits zero and are named
        // in a second byte.
        quint8 first = (type <= 7) ? static_cast<quint8>(type << 5) : 0;
        QByteArray extra;
        if (size < 29)
        {
            first |= size;
        }
        else if (size < 285)
        {
            // 29 in the size bits means that one more byte holds the size less 29, which covers 29
            // to 284.
            first |= 29;
            extra.append(static_cast<char>(size - 29));
        }
        else
        {
            // 30 means two more bytes, high byte first, holding the size less 285: 300 gives 0x00
            // 0x0F. They reach up to 65820, and callers must stay within that.
            first |= 30;
            extra.append(static_cast<char>((size - 285) >> 8));
            extra.append(static_cast<char>((size - 285) & 0xFF));
        }
        out.append(static_cast<char>(first));
        // The type byte has to come before the size bytes. control(9, 4), the head of the build
        // epoch, gives 0x04 0x02.
        if (type > 7)
            out.append(static_cast<char>(type - 7));
        return out + extra;
    }

    QByteArray str(const QByteArray &text)
    {
        return control(2, static_cast<quint32>(text.size())) + text;
    }

    // Writes only the bytes the number needs, high byte first: uintValue(5, 24) gives 0xA1 0x18.
    // Zero has no bytes at all and is a lone control byte of size 0.
    QByteArray uintValue(const int type, quint64 value)
    {
        QByteArray raw;
        while (value > 0)
        {
            raw.prepend(static_cast<char>(value & 0xFF));
            value >>= 8;
        }
        return control(type, static_cast<quint32>(raw.size())) + raw;
    }

    // The size counts pairs, not bytes, and the values must come already encoded, by str(),
    // pointer() or map() itself. An empty map is the single byte 0xE0.
    QByteArray map(const QList<QPair<QByteArray, QByteArray>> &entries)
    {
        QByteArray out = control(7, static_cast<quint32>(entries.size()));
        for (const auto &entry : entries)
            out += str(entry.first) + entry.second;
        return out;
    }

    // Encodes an offset counted from the start of the data section, not of the file. The result is
    // two bytes long below 2048 and three from there on, which matters to callers that work out
    // offsets from sizes.
    QByteArray pointer(const quint32 value)
    {
        QByteArray out;
        if (value < 2048)
        {
            // The top three of eleven bits go into the first byte: 20 gives 0x20 0x14.
            out.append(static_cast<char>(0x20 | (value >> 8)));
            out.append(static_cast<char>(value & 0xFF));
        }
        else
        {
            // The longer form counts from 2048 and has 19 bits, so values up to 526335 fit.
            // 0x7FFFF becomes 0x7F7FF and is written as 0x2F 0xF7 0xFF.
            const quint32 v = value - 2048;
            out.append(static_cast<char>(0x28 | (v >> 16)));
            out.append(static_cast<char>((v >> 8) & 0xFF));
            out.append(static_cast<char>(v & 0xFF));
        }
        return out;
    }

    // Holds the entries load() insists on, for an IPv6 tree with 24-bit records. languages and
    // description are left out, which the "no optional entries" row shows to be allowed.
    QByteArray metadata(const quint32 nodeCount, const QByteArray &type = "Handmade")
    {
        return MARKER + map({
            {"binary_format_major_version", uintValue(5, 2)},
            {"binary_format_minor_version", uintValue(5, 0)},
            {"ip_version", uintValue(5, 6)},
            {"record_size", uintValue(5, 24)},
            {"node_count", uintValue(6, nodeCount)},
            {"database_type", str(type)},
            {"build_epoch", uintValue(9, BUILD_EPOCH)}});
    }

    // One node whose both records lead to the data record at offset 0 of
    // the data section.
    QByteArray database(const QByteArray &dataSection, const QByteArray &type = "Handmade")
    {
        // A record above the node count leads to data at offset record - node count - 16. With one
        // node, 17 therefore means offset 0.
        const quint32 record = 1 + 16;
        QByteArray node;
        // Both branches get the same record, so whatever an address starts with, the lookup ends
        // at the same data after one bit.
        for (int i = 0; i < 2; ++i)
        {
            node.append(static_cast<char>(record >> 16));
            node.append(static_cast<char>((record >> 8) & 0xFF));
            node.append(static_cast<char>(record & 0xFF));
        }
        // The order is fixed by the format: tree, 16 zero bytes, data section, metadata. load()
        // refuses a file whose separator is not all zero.
        return node + QByteArray(16, '\0') + dataSection + metadata(1, type);
    }

    QByteArray readFile(const QString &path)
    {
        QFile file {path};
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    QString lookupText(const GeoIPDatabase &db, const QString &address)
    {
        return db.lookup(QHostAddress(address));
    }
}

// The helpers stay out of the slots section, because QTest would run a private slot without
// arguments as a test. QTest calls initTestCase() before any data function, which is why those may
// read fixtures.
class TestGeoIPDatabase final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void lookup_data();
    void lookup();
    void metadataValues();
    void sharedCountryMap();
    void loadErrors_data();
    void loadErrors();
    void fileForm();
    void hostile_data();
    void hostile();
    void mutations();

private:
    QString fixture(const QString &name) const;
    QString run(const QString &program, const QStringList &args) const;
    QString mmdblookup(const QString &file, const QString &address) const;
    QString rewrite(const QString &change);

    QTemporaryDir m_dir;
    // Path of the Python script, set in initTestCase() before anything uses it.
    QString m_tool;
};

QString TestGeoIPDatabase::fixture(const QString &name) const
{
    return m_dir.filePath(name + QStringLiteral(".mmdb"));
}

// Returns standard output followed by standard error, so a warning from the program changes the
// text that the callers compare. The exit code is not looked at.
QString TestGeoIPDatabase::run(const QString &program, const QStringList &args) const
{
    QProcess process;
    process.start(program, args);
    // Also false when the program could not be started; the text then differs from anything a test
    // expects, so the caller fails.
    if (!process.waitForFinished(60000))
        return QStringLiteral("<timeout>");
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Asks for country, then iso_code, in the record of the address. No match, whether for want of a
// record, of the entry or of the tool's answer, gives a null string, which compares equal to an
// empty one.
QString TestGeoIPDatabase::mmdblookup(const QString &file, const QString &address) const
{
    const QString output = run(QStringLiteral("mmdblookup")
            , {QStringLiteral("--file"), file, QStringLiteral("--ip"), address, QStringLiteral("country"), QStringLiteral("iso_code")});
    // The value is printed in quotes with its type behind it, such as "DE" <utf8_string>; only the
    // part between the quotes is kept.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\"([^\"]*)\" <utf8_string>")).match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Starts from the "alias" fixture each time and gives each change its own file:
// "missing:ip_version" becomes rewritten-missing-ip_version.mmdb. The path comes back even if the
// script complained. The row still fails then, since no row built this way expects the text that
// empty input produces.
QString TestGeoIPDatabase::rewrite(const QString &change)
{
    const QString target = m_dir.filePath(QStringLiteral("rewritten-%1.mmdb").arg(QString(change).replace(QLatin1Char(':'), QLatin1Char('-'))));
    const QString output = run(QStringLiteral("/usr/bin/python3"), {m_tool, QStringLiteral("rewrite"), fixture(QStringLiteral("alias")), target, change});
    if (!output.isEmpty())
        qWarning("%s", qPrintable(output));
    return target;
}

void TestGeoIPDatabase::initTestCase()
{
    QVERIFY(m_dir.isValid());

    const QString writer = m_dir.filePath(QStringLiteral("writer.pl"));
    m_tool = m_dir.filePath(QStringLiteral("tool.py"));
    QFile writerFile {writer};
    QVERIFY(writerFile.open(QIODevice::WriteOnly));
    writerFile.write(WRITER_SCRIPT);
    // Closing flushes what QFile still buffers; perl must find the whole script when it starts
    // below.
    writerFile.close();
    QFile toolFile {m_tool};
    QVERIFY(toolFile.open(QIODevice::WriteOnly));
    toolFile.write(TOOL_SCRIPT);
    toolFile.close();

    // The strings are the script's arguments in its order. Only the first two fixtures can be
    // loaded; the other three differ in IP version or record size and serve loadErrors().
    const struct
    {
        const char *name;
        const char *alias;
        const char *ipVersion;
        const char *recordSize;
    } fixtures[] = {
        {"alias", "1", "6", "24"},
        {"noalias", "0", "6", "24"},
        {"ipv4", "0", "4", "24"},
        {"record28", "0", "6", "28"},
        {"record32", "0", "6", "32"},
    };
    for (const auto &f : fixtures)
    {
        const QString output = run(QStringLiteral("perl")
                , {writer, fixture(QLatin1String(f.name)), QLatin1String(f.alias), QLatin1String(f.ipVersion), QLatin1String(f.recordSize)});
        // The script prints nothing when all goes well, so any output, even a mere warning, stops
        // the whole test here.
        QVERIFY2(output.isEmpty(), qPrintable(output));
        QVERIFY(QFile::exists(fixture(QLatin1String(f.name))));
    }
}

void TestGeoIPDatabase::lookup_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const struct
    {
        const char *address;
        const char *code;
    } rows[] = {
        {"1.2.3.0", "DE"}, {"1.2.3.4", "DE"}, {"1.2.3.255", "DE"},
        {"1.2.2.255", ""}, {"1.2.4.0", ""},
        {"5.6.0.0", "DE"}, {"5.6.255.255", "DE"}, {"5.7.0.0", ""},
        {"10.0.0.0", "US"}, {"10.255.255.255", "US"}, {"11.0.0.0", ""},
        {"127.0.0.1", "FR"},
        {"172.16.0.1", ""}, {"192.168.1.1", ""},
        {"203.0.113.7", "NZ"}, {"203.0.113.6", ""}, {"203.0.113.8", ""},
        {"0.0.0.0", ""}, {"255.255.255.255", ""}, {"8.8.8.8", ""},
        {"2001:db8::", "JP"}, {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "JP"}, {"2001:db9::", ""},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", ""},
        {"2a00:1450:4000::1", "GB"}, {"2a00:1450:47ff:ffff::", "GB"}, {"2a00:1450:4800::", ""},
        {"fe80::1", "IT"}, {"fe80::2", ""}, {"fe80::", ""},
        {"::", ""}, {"::1", ""}, {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", ""},
        {"::1.2.3.4", "DE"},
    };
    // Both trees must give the same answers to these rows; the alias only matters for the mapped
    // form added after the loop.
    for (const char *name : {"alias", "noalias"})
    {
        for (const auto &row : rows)
        {
            QTest::addRow("%s %s", name, row.address)
                    << QString::fromLatin1(name) << QString::fromLatin1(row.address) << QString::fromLatin1(row.code);
        }
    }
    // The alias tree answers the IPv4-mapped form too; the other has it
    // only through IPv4 addresses.
    QTest::newRow("alias mapped") << QStringLiteral("alias") << QStringLiteral("::ffff:1.2.3.4") << QStringLiteral("DE");
    QTest::newRow("noalias mapped") << QStringLiteral("noalias") << QStringLiteral("::ffff:1.2.3.4") << QString();
}

// Each address is checked four ways: against mmdblookup, the Python reader, the fixed code, and
// then once more on the same object.
void TestGeoIPDatabase::lookup()
{
    QFETCH(QString, fixtureName);
    QFETCH(QString, address);
    QFETCH(QString, expected);

    const QString file = fixture(fixtureName);
    QString error;
    // The result is null on failure, with the reason in error, so it is checked before it is used.
    const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(Path(file), error)};
    QVERIFY2(db, qPrintable(error));

    const QString code = lookupText(*db, address);
    QCOMPARE(code, mmdblookup(file, address));
    // The script puts an equals sign before the code, so an address without one prints "=" and
    // cannot be confused with a script that printed nothing.
    const QString python = run(QStringLiteral("/usr/bin/python3"), {m_tool, QStringLiteral("lookup"), file, address}).trimmed();
    QCOMPARE(QStringLiteral("=") + code, python);
    QCOMPARE(code, expected);
    // again, through the cache
    QCOMPARE(lookupText(*db, address), expected);
}

void TestGeoIPDatabase::metadataValues()
{
    QString error;
    // Uses the form of load() that takes bytes, where lookup() goes through a path.
    const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(readFile(fixture(QStringLiteral("alias"))), error)};
    QVERIFY2(db, qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(db->type(), QStringLiteral("Fixture-Country"));
    // QDateTime compares the moment and not the time zone it is given in, so this holds for a
    // local time as well. The next line therefore checks the form separately.
    QCOMPARE(db->buildEpoch(), QDateTime::fromSecsSinceEpoch(BUILD_EPOCH, Qt::UTC));
    QCOMPARE(db->buildEpoch().timeSpec(), Qt::LocalTime);
}

void TestGeoIPDatabase::sharedCountryMap()
{
    // The fixture holds the map once: the second network reaches it only
    // through a pointer.
    const QByteArray bytes = readFile(fixture(QStringLiteral("alias")));
    // Guards the premise: had the writer stored the map twice, the lookups would pass without
    // following a pointer.
    QCOMPARE(bytes.count("Germany"), 1);

    QString error;
    const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(bytes, error)};
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(lookupText(*db, QStringLiteral("5.6.7.8")), QStringLiteral("DE"));
    QCOMPARE(lookupText(*db, QStringLiteral("1.2.3.4")), QStringLiteral("DE"));
}

void TestGeoIPDatabase::loadErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // empty: loads

    const auto notFound = [](const char *name) { return QStringLiteral("Metadata error: '%1' entry not found.").arg(QLatin1String(name)); };
    const auto invalid = [](const char *name) { return QStringLiteral("Metadata error: '%1' entry has invalid type.").arg(QLatin1String(name)); };
    const QString corrupted = QStringLiteral("Database corrupted: no data section found.");

    // This is the message for any input in which no metadata map is found, as it is the first
    // entry asked for. Several rows below expect it for that reason.
    QTest::newRow("empty") << QByteArray() << notFound("binary_format_major_version");
    QTest::newRow("ip version 4") << readFile(fixture(QStringLiteral("ipv4"))) << QStringLiteral("Unsupported IP version: 4");
    QTest::newRow("record size 28") << readFile(fixture(QStringLiteral("record28"))) << QStringLiteral("Unsupported record size: 28");
    QTest::newRow("record size 32") << readFile(fixture(QStringLiteral("record32"))) << QStringLiteral("Unsupported record size: 32");
    QTest::newRow("version 3.0") << readFile(rewrite(QStringLiteral("version3"))) << QStringLiteral("Unsupported database version: 3.0");
    // Only the major version decides: 2.7 loads, 3.0 does not.
    QTest::newRow("minor 7") << readFile(rewrite(QStringLiteral("minor7"))) << QString();
    QTest::newRow("no optional entries") << readFile(rewrite(QStringLiteral("nooptional"))) << QString();
    QTest::newRow("languages map") << readFile(rewrite(QStringLiteral("languagesmap"))) << invalid("languages");
    // The number is unchanged and only its type differs, uint16 for uint32, so the stored type
    // itself is checked.
    QTest::newRow("node_count uint16") << readFile(rewrite(QStringLiteral("nodecount16"))) << invalid("node_count");
    // The major version is not in this list, since the rows without metadata already expect its
    // message.
    for (const char *key : {"binary_format_minor_version", "ip_version", "record_size", "node_count", "database_type", "build_epoch"})
        QTest::addRow("missing %s", key) << readFile(rewrite(QStringLiteral("missing:") + QLatin1String(key))) << notFound(key);
    // The script sets one byte at node count * 6 + 0, and the next row at + 15, the two ends of
    // the 16 zero bytes. Six is the size of a node with two 24-bit records.
    QTest::newRow("separator first") << readFile(rewrite(QStringLiteral("separator:0"))) << corrupted;
    QTest::newRow("separator last") << readFile(rewrite(QStringLiteral("separator:15"))) << corrupted;

    const QByteArray alias = readFile(fixture(QStringLiteral("alias")));
    QTest::newRow("fixture") << alias << QString();
    // The marker is searched for only in the last 131072 bytes, and this much padding pushes all
    // of it out of them.
    QTest::newRow("marker over 128 KiB before the end") << (alias + QByteArray(131072, 'x')) << notFound("binary_format_major_version");
    // Pads so that the marker starts exactly 131072 bytes before the end. If marker and metadata
    // took 300 bytes, 130772 would be added. It also shows that bytes after the metadata map do no
    // harm.
    QTest::newRow("marker just inside the window")
            << (alias + QByteArray(131072 - (alias.size() - alias.lastIndexOf(MARKER)), 'x')) << QString();
    // The last marker counts even when no map follows it; load() must not go back to the good
    // metadata before it.
    QTest::newRow("metadata not a map") << (alias + MARKER + str("x")) << notFound("binary_format_major_version");
    // A thousand nodes would need 6000 bytes, far more than this file has.
    QTest::newRow("tree beyond the file") << (QByteArray(6, '\0') + metadata(1000)) << corrupted;
    // 0xFFFFFFFF * 6 + 16 comes to 10 in 32-bit arithmetic, which would seem to lie inside the
    // file. The size of the tree has to be worked out in something wider.
    QTest::newRow("node count overflow") << (QByteArray(6, '\0') + metadata(0xFFFFFFFF)) << corrupted;
    // Getting as far as the metadata message shows that the limit itself is still allowed.
    QTest::newRow("exactly 64 MiB") << QByteArray(MAX_SIZE, '\0') << notFound("binary_format_major_version");
    QTest::newRow("64 MiB and one byte") << QByteArray(MAX_SIZE + 1, '\0') << QStringLiteral("Unsupported database file size.");
}

void TestGeoIPDatabase::loadErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    // A text no message uses, so success can be seen to leave error alone and failure to replace
    // it.
    QString error = QStringLiteral("untouched");
    const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(bytes, error)};
    if (expected.isEmpty())
    {
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(error, QStringLiteral("untouched"));
        // Shows that the tree and data of a changed file still work, not just that its metadata
        // was accepted.
        QCOMPARE(lookupText(*db, QStringLiteral("1.2.3.4")), QStringLiteral("DE"));
    }
    else
    {
        QVERIFY(!db);
        QCOMPARE(error, expected);
    }
}

void TestGeoIPDatabase::fileForm()
{
    QString error;
    {
        const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(Path(m_dir.filePath(QStringLiteral("absent.mmdb"))), error)};
        QVERIFY(!db);
        // Only the presence of a text is checked for a missing file, not its wording.
        QVERIFY(!error.isEmpty());
    }

    // Two metadata sections: the later one counts.
    const QByteArray twice = database(map({{"country", map({{"iso_code", str("DE")}})}}), "Earlier") + metadata(1, "Later");
    const QString twicePath = m_dir.filePath(QStringLiteral("twice.mmdb"));
    QFile twiceFile {twicePath};
    QVERIFY(twiceFile.open(QIODevice::WriteOnly));
    twiceFile.write(twice);
    twiceFile.close();
    // Drops the text left by the missing file, so a failure below does not print it.
    error.clear();
    {
        const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(Path(twicePath), error)};
        QVERIFY2(db, qPrintable(error));
        QCOMPARE(db->type(), QStringLiteral("Later"));
    }

    const QString bigPath = m_dir.filePath(QStringLiteral("big.mmdb"));
    QFile big {bigPath};
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize() fills the file with zeros, so it holds the same bytes as the "exactly 64 MiB" row
    // without building them in memory.
    QVERIFY(big.resize(MAX_SIZE));
    big.close();
    {
        const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(Path(bigPath), error)};
        QVERIFY(!db);
        QCOMPARE(error, QStringLiteral("Metadata error: 'binary_format_major_version' entry not found."));
    }
    // Works on the closed file, by its name, and adds the one byte that takes it over the limit.
    QVERIFY(big.resize(MAX_SIZE + 1));
    {
        const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(Path(bigPath), error)};
        QVERIFY(!db);
        QCOMPARE(error, QStringLiteral("Unsupported database file size."));
    }
    // Frees the 64 MiB at once instead of leaving them until the temporary directory is removed.
    QFile::remove(bigPath);
}

// The metadata of these rows is good, so load() must accept them and the trouble only shows in
// lookup(). A record that cannot be decoded as a whole gives an empty code, even where a sound
// country stands before the bad part.
void TestGeoIPDatabase::hostile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QByteArray country = map({{"iso_code", str("DE")}});

    QTest::newRow("plain") << database(map({{"country", country}})) << QStringLiteral("DE");
    // Offset 0 is the outer map, so following "self" would never end.
    QTest::newRow("map pointing to itself") << database(map({{"country", country}, {"self", pointer(0)}})) << QString();
    // The map takes 11 bytes, and nine zeros fill up to offset 20, where the second pointer
    // stands. The format does not allow a pointer to lead to another.
    QTest::newRow("pointer to a pointer")
            << database(map({{"country", pointer(20)}}) + QByteArray(20 - map({{"country", pointer(20)}}).size(), '\0')
                        + pointer(30)) << QString();
    // Offset 524287 lies far behind the end of these few hundred bytes.
    QTest::newRow("pointer past the end") << database(map({{"country", pointer(0x7FFFF)}})) << QString();

    // Wraps an empty map the given number of times, so nested(2) is a map holding a map holding an
    // empty one.
    const auto nested = [](const int levels)
    {
        QByteArray value = map({});
        for (int i = 0; i < levels; ++i)
            value = map({{"a", value}});
        return value;
    };
    // Together with the next row this brackets the permitted depth: 10 must pass and 600 must not.
    QTest::newRow("10 nested maps") << database(map({{"country", country}, {"deep", nested(10)}})) << QStringLiteral("DE");
    QTest::newRow("600 nested maps") << database(map({{"country", country}, {"deep", nested(600)}})) << QString();

    // Level i at offset start + i * levelSize holds two pointers to level i + 1.
    const QByteArray head = map({{"country", country}, {"fan", pointer(0)}});
    // head is built only to be measured. Its pointer(0) is as long as the real pointer(start),
    // because both are below 2048: start is 28 and each level takes 9 bytes.
    const int start = head.size();
    const int levelSize = map({{"a", pointer(0)}, {"b", pointer(0)}}).size();
    QByteArray levels;
    for (int i = 0; i < 40; ++i)
    {
        // Level 0 at offset 28 points twice to 37, and the last level points to 28 + 40 * 9 = 388.
        const quint32 next = static_cast<quint32>(start + ((i + 1) * levelSize));
        levels += map({{"a", pointer(next)}, {"b", pointer(next)}});
    }
    // The empty map at offset 388 ends the chain. There is no loop, but following every pointer
    // would reach it 2^40 times, so a guard against cycles alone would not help.
    levels += map({});
    QTest::newRow("40 levels of two pointers")
            << database(map({{"country", country}, {"fan", pointer(static_cast<quint32>(start))}}) + levels) << QString();
}

void TestGeoIPDatabase::hostile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QString error;
    const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(bytes, error)};
    QVERIFY2(db, qPrintable(error));
    // Started after load(), so the limit of five seconds covers just the two lookups.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(lookupText(*db, QStringLiteral("1.2.3.4")), expected);
    // This address ends at the same data record, so a second try must give the same answer as the
    // first.
    QCOMPARE(lookupText(*db, QStringLiteral("2001:db8::1")), expected);
    QVERIFY2(timer.elapsed() < 5000, "decoding ran away");
}

void TestGeoIPDatabase::mutations()
{
    // Every truncation and every one-byte change loads or fails with a
    // text; lookups on what loads stay inside the buffer.
    const QByteArray original = readFile(fixture(QStringLiteral("alias")));
    QVERIFY(!original.isEmpty());
    const QStringList addresses {QStringLiteral("1.2.3.4"), QStringLiteral("10.1.2.3"), QStringLiteral("5.6.7.8")
            , QStringLiteral("2001:db8::1"), QStringLiteral("fe80::1"), QStringLiteral("203.0.113.7")};

    // True if load() failed with a text, or succeeded and left error empty. What the lookups
    // return is ignored, since a changed byte may rightly change an answer; they only have to come
    // back.
    const auto probe = [&addresses](const QByteArray &bytes)
    {
        QString error;
        const std::unique_ptr<GeoIPDatabase> db {GeoIPDatabase::load(bytes, error)};
        if (!db)
            return !error.isEmpty();
        for (const QString &address : addresses)
            lookupText(*db, address);
        return error.isEmpty();
    };

    // Runs from the empty array to one byte short of the whole fixture.
    for (int length = 0; length < original.size(); ++length)
        QVERIFY2(probe(original.left(length)), qPrintable(QStringLiteral("length %1").arg(length)));

    for (int i = 0; i < original.size(); ++i)
    {
        // Each byte is tried as all zeros, as all ones and with its lowest bit flipped: 0x41
        // becomes 0x00, 0xFF and 0x40. The cast is needed because the exclusive or yields an int.
        for (const char change : {'\x00', '\xFF', static_cast<char>(original.at(i) ^ 0x01)})
        {
            // A fresh copy for each try, so one change never adds to another.
            QByteArray bytes = original;
            bytes[i] = change;
            QVERIFY2(probe(bytes), qPrintable(QStringLiteral("byte %1").arg(i)));
        }
    }
}

QTEST_GUILESS_MAIN(TestGeoIPDatabase)
#include "tst_geoipdatabase.moc"
