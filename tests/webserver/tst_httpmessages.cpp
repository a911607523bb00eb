/*
 * Checks the part of the HTTP code that needs no socket: a Response is built, turned into bytes
 * and perhaps gzipped, an Accept-Encoding value is judged, and the HTTP error types are thrown and
 * caught. Compression is asked for through the response itself: a content-encoding header is put
 * in before compressContent or toByteArray runs, and it stays only if the body really was
 * compressed. Where a test has a table, the slot of the same name ending in _data fills it and the
 * test fetches one row per run. Nothing is kept between tests, so their order does not matter.
 */
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include "foundation/global.h"
#include "support/webservertestutils.h"
#include "webserver/connection.h"
#include "webserver/httperror.h"
#include "webserver/httpserialization.h"
#include "webserver/responsebuilder.h"

using namespace Http;

namespace
{
    // Repeats a 32-byte record until there is enough and cuts off the excess, so the result has
    // exactly size bytes: 1024 takes 32 whole records, while 1025 takes 33 (1056 bytes) and loses
    // 31. The repetition is what lets gzip shrink it.
    QByteArray compressible(const int size)
    {
        QByteArray data;
        while (data.size() < size)
            data.append("{\"name\":\"value\",\"number\":12345},");
        return data.left(size);
    }

    // Random bytes give gzip no repetition to use, so compressing them does not make them smaller.
    // Leaving the array uninitialised is fine only because the loop then writes each byte.
    QByteArray randomBytes(const int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (char &c : data)
            c = static_cast<char>(QRandomGenerator::global()->bounded(256));
        return data;
    }

    // "name: value" lines of a serialised reply, in wire order
    QList<QByteArray> headerLines(const QByteArray &wire)
    {
        // The cut is at the first blank line, so a body with a blank line of its own, as in
        // serialization(), is not mistaken for headers.
        const QByteArray head = wire.left(wire.indexOf("\r\n\r\n"));
        QList<QByteArray> lines = head.split('\n');
        lines.removeFirst();
        // Splitting at LF leaves the CR at the end of each line; trimming removes it.
        for (QByteArray &line : lines)
            line = line.trimmed();
        return lines;
    }
}

class TestHttpMessages final : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls the private slots in the order of their declaration.
    void responseBuilder();
    void serialization();
    void serializationWithoutContent();
    void httpDate();
    void compression_data();
    void compression();
    void clientAcceptsGzip_data();
    void clientAcceptsGzip();
    void errorFamily_data();
    void errorFamily();
};

void TestHttpMessages::responseBuilder()
{
    ResponseBuilder builder;
    QCOMPARE(builder.response().statusCode, 200u);
    QCOMPARE(builder.response().statusText, QStringLiteral("OK"));

    builder.status(404, QStringLiteral("Not Found"));
    builder.setHeader({HEADER_CONTENT_TYPE, CONTENT_TYPE_JSON});
    builder.setHeader({HEADER_CACHE_CONTROL, QStringLiteral("no-store")});
    builder.setHeader({HEADER_CACHE_CONTROL, QStringLiteral("max-age=60")});
    builder.appendContent(QStringLiteral("<p>\u00e9</p>"), CONTENT_TYPE_HTML);
    builder.appendContent(QByteArray("tail"), CONTENT_TYPE_TXT);

    const Response response = builder.response();
    QCOMPARE(response.statusCode, 404u);
    // the first type set wins; a repeated header keeps the last value
    QCOMPARE(response.headers.value(HEADER_CONTENT_TYPE), CONTENT_TYPE_JSON);
    QCOMPARE(response.headers.value(HEADER_CACHE_CONTROL), QStringLiteral("max-age=60"));
    QCOMPARE(response.headers.size(), 2);
    QCOMPARE(response.content, QByteArray("<p>\xc3\xa9</p>tail"));

    builder.clear();
    const Response cleared = builder.response();
    QCOMPARE(cleared.statusCode, 200u);
    QCOMPARE(cleared.statusText, QStringLiteral("OK"));
    QVERIFY(cleared.headers.isEmpty());
    QVERIFY(cleared.content.isEmpty());

    // an empty type is still a type
    builder.appendContent(QByteArray("x"), QString());
    builder.appendContent(QByteArray("y"), CONTENT_TYPE_HTML);
    // Needed beside the next check: value() gives an empty string for a missing header too.
    QVERIFY(builder.response().headers.contains(HEADER_CONTENT_TYPE));
    QCOMPARE(builder.response().headers.value(HEADER_CONTENT_TYPE), QString());
}

void TestHttpMessages::serialization()
{
    Response response;
    response.statusCode = 409;
    response.statusText = QStringLiteral("Conflict \u20ac");
    response.headers.insert(QStringLiteral("x-frame-options"), QStringLiteral("SAMEORIGIN"));
    response.headers.insert(HEADER_CONTENT_TYPE, CONTENT_TYPE_TXT);
    response.headers.insert(HEADER_CONNECTION, QStringLiteral("keep-alive"));
    // A length or date set by the caller does not reach the wire: toByteArray works out its own.
    // The real length here is 5 + 4 + 5 = 14.
    response.headers.insert(HEADER_CONTENT_LENGTH, QStringLiteral("99999"));
    response.headers.insert(HEADER_DATE, QStringLiteral("yesterday"));
    response.headers.insert(QStringLiteral("set-cookie"), QStringLiteral("SID=\u00e4\u0100"));
    response.content = QByteArray("hello\r\n\r\nworld");

    const QByteArray wire = toByteArray(response);
    QVERIFY(wire.startsWith("HTTP/1.1 409 Conflict ?\r\n"));
    QVERIFY(wire.endsWith("\r\n\r\nhello\r\n\r\nworld"));

    const QList<QByteArray> lines = headerLines(wire);
    QCOMPARE(lines.size(), 6);
    // Headers come out sorted by name, whatever the order of insertion, so fixed positions can be
    // tested.
    QCOMPARE(lines.at(0), QByteArray("connection: keep-alive"));
    QCOMPARE(lines.at(1), QByteArray("content-length: 14"));
    QCOMPARE(lines.at(2), QByteArray("content-type: text/plain; charset=UTF-8"));
    QVERIFY(lines.at(3).startsWith("date: "));
    QVERIFY(lines.at(3) != "date: yesterday");
    QCOMPARE(lines.at(4), QByteArray("set-cookie: SID=\xe4?"));
    QCOMPARE(lines.at(5), QByteArray("x-frame-options: SAMEORIGIN"));

    // a header carrying a line break is dropped rather than splitting the head
    Response injected;
    injected.headers.insert(QStringLiteral("location"), QStringLiteral("/x\r\nset-cookie: SID=evil"));
    injected.headers.insert(QStringLiteral("x-a\nb"), QStringLiteral("1"));
    const QByteArray injectedWire = toByteArray(injected);
    QVERIFY(!injectedWire.contains("location"));
    QVERIFY(!injectedWire.contains("SID=evil"));
    QVERIFY(!injectedWire.contains("x-a"));
    // What is left are the two headers toByteArray adds itself, content-length and date.
    QCOMPARE(headerLines(injectedWire).size(), 2);
}

void TestHttpMessages::serializationWithoutContent()
{
    const QByteArray wire = toByteArray(Response());
    // Even an empty reply states its length, so a client on a kept-alive connection knows that no
    // body follows.
    QVERIFY(wire.startsWith("HTTP/1.1 200 OK\r\ncontent-length: 0\r\ndate: "));
    QVERIFY(wire.endsWith(" GMT\r\n\r\n"));

    // a reply to HEAD: the full reply's length, no body
    Response response;
    response.content = QByteArray(300, 'x');
    const QByteArray head = toByteArray(response, false);
    QVERIFY(head.contains("content-length: 300\r\n"));
    QVERIFY(head.endsWith("\r\n\r\n"));
    // The two calls may fall in different seconds, but the date has a fixed width, so the sizes
    // still differ by exactly the 300 bytes of the body.
    QCOMPARE(head.size() + 300, toByteArray(response).size());
}

void TestHttpMessages::httpDate()
{
    const QString date = Http::httpDate();
    // Day and month names must be the English ones whatever the locale of the machine, hence the
    // spelled-out lists.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT$)"))
        .match(date).hasMatch(), qPrintable(date));

    QDateTime parsed = QLocale::c().toDateTime(date.chopped(4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // The text was parsed as local time. This keeps the clock reading and declares it UTC; without
    // it the difference below would be off by the time zone's offset.
    parsed.setTimeSpec(Qt::UTC);
    QVERIFY(parsed.isValid());
    QVERIFY(qAbs(parsed.secsTo(QDateTime::currentDateTimeUtc())) <= 5);
}

void TestHttpMessages::compression_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("contentType");
    // Goes into the response as its content-encoding header; empty means that compression is not
    // asked for.
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("compressed");

    // The size must exceed 1024 bytes: exactly 1024 stays as it is, one byte more is compressed.
    QTest::newRow("1024 bytes") << compressible(1024) << CONTENT_TYPE_JSON << u"gzip"_qs << false;
    QTest::newRow("1025 bytes") << compressible(1025) << CONTENT_TYPE_JSON << u"gzip"_qs << true;
    QTest::newRow("10 KiB json") << compressible(10240) << CONTENT_TYPE_JSON << u"gzip"_qs << true;
    // Image types are left alone by their type, for this content would shrink well.
    QTest::newRow("png") << compressible(100 * 1024) << CONTENT_TYPE_PNG << u"gzip"_qs << false;
    QTest::newRow("gif") << compressible(100 * 1024) << CONTENT_TYPE_GIF << u"gzip"_qs << false;
    // Large enough and of a suitable type, but gzip gains nothing, so the original body must be
    // kept.
    QTest::newRow("incompressible") << randomBytes(4096) << CONTENT_TYPE_JS << u"gzip"_qs << false;
    QTest::newRow("not asked") << compressible(10240) << CONTENT_TYPE_JSON << QString() << false;
}

void TestHttpMessages::compression()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, contentType);
    QFETCH(QString, encoding);
    QFETCH(bool, compressed);

    Response response;
    response.headers.insert(HEADER_CONTENT_TYPE, contentType);
    if (!encoding.isEmpty())
        response.headers.insert(HEADER_CONTENT_ENCODING, encoding);
    response.content = content;

    compressContent(response);
    // The header is the request before the call and the result after it. It has to go when the
    // body stays plain, or the client would try to unpack plain bytes.
    QCOMPARE(response.headers.contains(HEADER_CONTENT_ENCODING), compressed);
    if (compressed)
    {
        QCOMPARE(response.headers.value(HEADER_CONTENT_ENCODING), u"gzip"_qs);
        // The gain must be more than 24 bytes: for the 1025-byte row the compressed body may have
        // at most 1000.
        QVERIFY((response.content.size() + 24) < content.size());
        bool ok = false;
        QCOMPARE(WebServerTest::gunzip(response.content, &ok), content);
        QVERIFY(ok);

        // on the wire the length is that of the compressed body
        Response again;
        // No call to compressContent here: toByteArray must compress by itself and count the
        // length afterwards. The closing line break in lengthLine keeps 12 from matching 120.
        again.headers.insert(HEADER_CONTENT_ENCODING, u"gzip"_qs);
        again.content = content;
        const QByteArray lengthLine = QByteArray("content-length: ") + QByteArray::number(response.content.size()) + QByteArray("\r\n");
        QVERIFY(toByteArray(again).contains(lengthLine));
    }
    else
    {
        QCOMPARE(response.content, content);
    }
}

void TestHttpMessages::clientAcceptsGzip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepts");

    QTest::newRow("gzip, deflate") << u"gzip, deflate"_qs << true;
    QTest::newRow("deflate, gzip;q=0.5") << u"deflate, gzip;q=0.5"_qs << true;
    // A weight of zero is a refusal, however it is written.
    QTest::newRow("gzip;q=0") << u"gzip;q=0"_qs << false;
    QTest::newRow("gzip;q=0.0") << u"gzip;q=0.0"_qs << false;
    // an explicit refusal is not overruled by the wildcard
    QTest::newRow("gzip;q=0, *") << u"gzip;q=0, *"_qs << false;
    // A weight that is no number does not count as a refusal.
    QTest::newRow("gzip;q=x, *") << u"gzip;q=x, *"_qs << true;
    // The coding name is matched with its case.
    QTest::newRow("GZIP") << u"GZIP"_qs << false;
    QTest::newRow("*;q=0.1") << u"*;q=0.1"_qs << true;
    QTest::newRow("*;q=0") << u"*;q=0"_qs << false;
    QTest::newRow("*") << u"*"_qs << true;
    QTest::newRow("br") << u"br"_qs << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blanks") << u"gzip ;q = 1"_qs << true;
    QTest::newRow("tabs") << u"br,\tgzip"_qs << true;
}

void TestHttpMessages::clientAcceptsGzip()
{
    QFETCH(QString, value);
    QFETCH(bool, accepts);
    QCOMPARE(Connection::clientAcceptsGzip(value), accepts);
}

void TestHttpMessages::errorFamily_data()
{
    // Exception types cannot be table values, so kind picks one in the switch of errorFamily();
    // the two must be kept in step. Kind 7 is reached through default.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("400") << 0 << 400 << u"Bad Request"_qs;
    QTest::newRow("401") << 1 << 401 << u"Unauthorized"_qs;
    QTest::newRow("403") << 2 << 403 << u"Forbidden"_qs;
    QTest::newRow("404") << 3 << 404 << u"Not Found"_qs;
    QTest::newRow("405") << 4 << 405 << u"Method Not Allowed"_qs;
    QTest::newRow("409") << 5 << 409 << u"Conflict"_qs;
    QTest::newRow("415") << 6 << 415 << u"Unsupported Media Type"_qs;
    QTest::newRow("500") << 7 << 500 << u"Internal Server Error"_qs;
}

void TestHttpMessages::errorFamily()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, text);

    const QString message = u"why: "_qs + text;
    // Throws the concrete type, so that the handlers below prove what it derives from.
    const auto raise = [&]()
    {
        switch (kind)
        {
        case 0: throw BadRequestHTTPError(message);
        case 1: throw UnauthorizedHTTPError(message);
        case 2: throw ForbiddenHTTPError(message);
        case 3: throw NotFoundHTTPError(message);
        case 4: throw MethodNotAllowedHTTPError(message);
        case 5: throw ConflictHTTPError(message);
        case 6: throw UnsupportedMediaTypeHTTPError(message);
        default: throw InternalServerErrorHTTPError(message);
        }
    };

    try
    {
        raise();
        // Without this the test would pass if nothing were thrown. The second block can do
        // without, as the same call has thrown here already.
        QFAIL("nothing thrown");
    }
    catch (const HTTPError &error)
    {
        QCOMPARE(error.statusCode(), code);
        QCOMPARE(error.statusText(), text);
        QCOMPARE(error.message(), message);
    }

    // caught as the runtime error it is, too
    try
    {
        raise();
    }
    catch (const RuntimeError &error)
    {
        QCOMPARE(error.message(), message);
    }
}

// Runs with an event loop but no GUI, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHttpMessages)
#include "tst_httpmessages.moc"
