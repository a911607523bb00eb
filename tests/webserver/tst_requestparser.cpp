/*
 * Feeds complete byte strings to RequestParser::parse and checks the status, the number of bytes
 * consumed and the request that comes out. Complete reports how many bytes the request took, so
 * that a caller can go on behind it; Incomplete and the two refusals report 0. A refused request
 * is handed back blank rather than half filled. The tables cover the framing of requests,
 * ambiguous lengths and codings, and form bodies in both encodings. Each call starts afresh from
 * its input, so the tests depend on no order.
 */
#include <QTest>

#include "foundation/global.h"
#include "webserver/requestparser.h"

using namespace Http;
using Status = RequestParser::ParseStatus;

// Makes the enum known to QVariant, which the test tables need to hold it as a column.
Q_DECLARE_METATYPE(Http::RequestParser::ParseStatus)

class TestRequestParser final : public QObject
{
    Q_OBJECT

private slots:
    void requestLine();
    void status_data();
    void status();
    void smuggling_data();
    void smuggling();
    void headers();
    void pipelinedBodies();
    void urlEncodedBody_data();
    void urlEncodedBody();
    void multipart();
    void multipartFailures_data();
    void multipartFailures();
};

void TestRequestParser::requestLine()
{
    // Of the seven pieces between the ampersands four are kept: x, y, z and e. The empty piece,
    // the one without a name (=q) and the one without an equals sign (w) are dropped.
    const QByteArray input = "GET /a%20b?x=1&y=%2B&z=a+b&&=q&w&e= HTTP/1.1\r\n\r\n";
    const RequestParser::ParseResult result = RequestParser::parse(input);
    QCOMPARE(result.status, Status::Complete);
    QCOMPARE(result.bytesConsumed, input.size());

    const Request &request = result.request;
    QCOMPARE(request.method, u"GET"_qs);
    QCOMPARE(request.version, u"1.1"_qs);
    QCOMPARE(request.path, u"/a b"_qs);
    QCOMPARE(request.query.size(), 4);
    QCOMPARE(request.query.value(u"x"_qs), QByteArray("1"));
    // A plus sign means a blank only where it stands unescaped, as in z. It must be replaced
    // before the percent codes are decoded, or %2B would end up as a blank too.
    QCOMPARE(request.query.value(u"y"_qs), QByteArray("+"));
    QCOMPARE(request.query.value(u"z"_qs), QByteArray("a b"));
    // An empty value still counts as given; value() alone could not tell it from a missing name.
    QVERIFY(request.query.contains(u"e"_qs));
    QCOMPARE(request.query.value(u"e"_qs), QByteArray());

    // raw bytes survive in values; names are text; later names win; '+' stays in the path
    const RequestParser::ParseResult binary = RequestParser::parse("GET /p+q%C3%A9?h=%00%FF%14&h=%01&n%C3%A4me=v HTTP/1.0\r\n\r\n");
    QCOMPARE(binary.status, Status::Complete);
    QCOMPARE(binary.request.path, u"/p+q\u00e9"_qs);
    QCOMPARE(binary.request.version, u"1.0"_qs);
    QCOMPARE(binary.request.query.value(u"h"_qs), QByteArray("\x01"));
    QCOMPARE(binary.request.query.value(u"n\u00e4me"_qs), QByteArray("v"));

    const RequestParser::ParseResult onlyQuery = RequestParser::parse("HEAD ?a=1 HTTP/1.1\r\n\r\n");
    QCOMPARE(onlyQuery.status, Status::Complete);
    // A target that starts with the question mark has an empty path, and its query is still read.
    QCOMPARE(onlyQuery.request.path, QString());
    QCOMPARE(onlyQuery.request.query.value(u"a"_qs), QByteArray("1"));
}

void TestRequestParser::status_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Status>("status");
    // Counted from the start of the input. It is 0 unless the request is complete: an unfinished
    // one must be parsed again from its first byte.
    QTest::addColumn<qint64>("consumed");

    const QByteArray get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    QTest::newRow("get") << get << Status::Complete << qint64(get.size());
    // 3 for the method, 3 blanks, 1 for the path, 3 blanks, 8 for the version and 4 for the line
    // ends make 22.
    QTest::newRow("tabs and blanks") << QByteArray("GET \t /  \tHTTP/1.1\r\n\r\n") << Status::Complete << qint64(22);
    // One empty line before the request is skipped and counted: 2 + 14 + 4 = 20. A second one, as
    // in the next row, makes an empty head and is refused.
    QTest::newRow("leading CRLF") << QByteArray("\r\nGET / HTTP/1.1\r\n\r\n") << Status::Complete << qint64(20);
    QTest::newRow("empty head") << QByteArray("\r\n\r\nGET / HTTP/1.1\r\n\r\n") << Status::BadRequest << qint64(0);
    QTest::newRow("no end of head") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << Status::Incomplete << qint64(0);
    // Only CRLF CRLF ends a head, so this one is still waited for rather than refused.
    QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\n\n") << Status::Incomplete << qint64(0);
    QTest::newRow("lower-case method") << QByteArray("get / HTTP/1.1\r\n\r\n") << Status::BadRequest << qint64(0);
    QTest::newRow("two-digit minor") << QByteArray("GET / HTTP/1.11\r\n\r\n") << Status::BadRequest << qint64(0);
    QTest::newRow("text after version") << QByteArray("GET / HTTP/1.1 x\r\n\r\n") << Status::BadRequest << qint64(0);
    // other methods are framed like the rest; the connection refuses them
    QTest::newRow("PUT") << QByteArray("PUT / HTTP/1.1\r\n\r\n") << Status::Complete << qint64(18);
    // 40 bytes of head and 2 of body; the GET behind them is left for the next call.
    QTest::newRow("DELETE with body") << QByteArray("DELETE / HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET") << Status::Complete << qint64(42);
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS * HTTP/1.1\r\n\r\n") << Status::Complete << qint64(22);
    QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost x\r\n\r\n") << Status::BadRequest << qint64(0);
    QTest::newRow("header starting with colon") << QByteArray("GET / HTTP/1.1\r\n: x\r\n\r\n") << Status::BadRequest << qint64(0);

    // a GET's body is read and dropped, never taken as the next request
    QTest::newRow("get with body") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc") << Status::Complete << qint64(40);
    // The body so far looks like a request, but it is only 19 of the 30 bytes announced. Nothing
    // may be taken from it.
    QTest::newRow("get body arriving") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 30\r\n\r\nGET /x HTTP/1.1\r\n\r\n") << Status::Incomplete << qint64(0);
    // No length means no body: the request ends after 19 bytes and a=1 stays in the input.
    QTest::newRow("post without length") << QByteArray("POST / HTTP/1.1\r\n\r\na=1") << Status::Complete << qint64(19);
    QTest::newRow("post length 0") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << Status::Complete << qint64(38);
    QTest::newRow("post body arriving") << QByteArray("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\n\r\na=1")
        << Status::Incomplete << qint64(0);
    // 64 MiB, 67108864 bytes, is the most a body may have. One byte more is refused from the head
    // alone, without waiting for the body.
    QTest::newRow("post at the body limit") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\nabc") << Status::Incomplete << qint64(0);
    QTest::newRow("post over the body limit") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\nabc") << Status::BadRequest << qint64(0);
    QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << Status::BadRequest << qint64(0);
    QTest::newRow("non-numeric length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n") << Status::BadRequest << qint64(0);
    QTest::newRow("empty length") << QByteArray("POST / HTTP/1.1\r\nContent-Length:\r\n\r\n") << Status::BadRequest << qint64(0);
    // This is 2 to the power of 32, which would turn into 0 if it were cut to 32 bits.
    QTest::newRow("length beyond int") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n") << Status::BadRequest << qint64(0);
    // A POST body of a type the parser cannot read is refused, not passed over.
    QTest::newRow("unknown body type") << QByteArray("POST / HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 3\r\n\r\n<a>") << Status::BadRequest << qint64(0);
}

void TestRequestParser::status()
{
    QFETCH(QByteArray, input);
    QFETCH(Status, status);
    QFETCH(qint64, consumed);

    // The same bytes are parsed again once more have arrived, so the parser must not change them.
    const QByteArray copy = input;
    const RequestParser::ParseResult result = RequestParser::parse(input);
    QCOMPARE(result.status, status);
    QCOMPARE(result.bytesConsumed, consumed);
    QCOMPARE(input, copy);
    // A refused request must not leave anything that could be taken for a usable one.
    if ((status == Status::BadRequest) || (status == Status::NotImplemented))
        QVERIFY(result.request.method.isEmpty());
}

// Heads that two readers could understand differently, so that one sees a body where the other
// sees a further request. Each must be refused; guessing at the meaning could let the hidden
// request through.
void TestRequestParser::smuggling_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Status>("status");

    const QByteArray hidden = "GET /hidden HTTP/1.1\r\n\r\n";
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden)
        << Status::NotImplemented;
    // The transfer coding decides even when a length is there: the answer is NotImplemented, not
    // BadRequest.
    QTest::newRow("length and chunked") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden)
        << Status::NotImplemented;
    // Even identity, which changes nothing in the body, is refused.
    QTest::newRow("identity coding") << QByteArray("GET / HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n") << Status::NotImplemented;
    QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 27\r\n\r\n" + hidden)
        << Status::BadRequest;
    // The blank must not be trimmed from the name, or this would pass as an ordinary length.
    QTest::newRow("blank before colon") << QByteArray("POST / HTTP/1.1\r\nContent-Length : 5\r\n\r\nabcde") << Status::BadRequest;
    QTest::newRow("tab before colon") << QByteArray("GET / HTTP/1.1\r\nTransfer-Encoding\t: chunked\r\n\r\n") << Status::BadRequest;
    // A length is made of digits only, though common number parsing would take the sign.
    QTest::newRow("signed length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde") << Status::BadRequest;
    QTest::newRow("length list") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nabcde") << Status::BadRequest;
    QTest::newRow("hex length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 0x5\r\n\r\nabcde") << Status::BadRequest;
    // The indented line could be read as part of X-A or as a header of its own, so folding is not
    // supported at all.
    QTest::newRow("folded line") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n Content-Length: 27\r\n\r\n" + hidden) << Status::BadRequest;
    QTest::newRow("folded with tab") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n\tmore\r\n\r\n") << Status::BadRequest;
    QTest::newRow("bare LF inside") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\nContent-Length: 27\r\n\r\n" + hidden) << Status::BadRequest;
    QTest::newRow("bare CR inside") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\rContent-Length: 27\r\n\r\n" + hidden) << Status::BadRequest;
    // The size is given because the plain constructor would stop at the NUL, and the head would
    // seem unfinished.
    QTest::newRow("NUL in a value") << QByteArray("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 29) << Status::BadRequest;
    QTest::newRow("space in a name") << QByteArray("GET / HTTP/1.1\r\nX A: 1\r\n\r\n") << Status::BadRequest;
}

void TestRequestParser::smuggling()
{
    QFETCH(QByteArray, input);
    QFETCH(Status, status);

    const RequestParser::ParseResult result = RequestParser::parse(input);
    QCOMPARE(result.status, status);
    QCOMPARE(result.bytesConsumed, 0);
    QVERIFY(result.request.method.isEmpty());

    // the same length twice is one length
    const RequestParser::ParseResult same = RequestParser::parse("POST / HTTP/1.1\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n");
    QCOMPARE(same.status, Status::Complete);
}

void TestRequestParser::headers()
{
    const QByteArray input = "GET / HTTP/1.1\r\n"
        "HoSt:example.org\r\n"
        "X-Padded:    value with  blanks   \r\n"
        "X-Empty:\r\n"
        "X-Tab: a\tb\r\n"
        "x-repeat: 1\r\n"
        "X-Repeat: 2\r\n"
        "\r\n";
    const RequestParser::ParseResult result = RequestParser::parse(input);
    QCOMPARE(result.status, Status::Complete);

    const HeaderMap &headers = result.request.headers;
    // Six header lines make five entries, as names are stored in lower case and the last value of
    // a repeated one stays.
    QCOMPARE(headers.size(), 5);
    QCOMPARE(headers.value(u"host"_qs), u"example.org"_qs);
    // Blanks around the value go, those inside it stay.
    QCOMPARE(headers.value(u"x-padded"_qs), u"value with  blanks"_qs);
    QCOMPARE(headers.value(u"x-tab"_qs), u"a\tb"_qs);
    // The name must be there even without a value, which value() alone could not show.
    QVERIFY(headers.contains(u"x-empty"_qs));
    QCOMPARE(headers.value(u"x-empty"_qs), QString());
    QCOMPARE(headers.value(u"x-repeat"_qs), u"2"_qs);

    // Latin-1 header bytes come through as such
    const RequestParser::ParseResult latin1 = RequestParser::parse("GET / HTTP/1.1\r\nX-Name: caf\xe9\r\n\r\n");
    // A lone e9 byte is not valid UTF-8, so decoding the head as UTF-8 would lose the character.
    QCOMPARE(latin1.request.headers.value(u"x-name"_qs), u"caf\u00e9"_qs);
}

void TestRequestParser::pipelinedBodies()
{
    // a POST without a length leaves its body to be read as the next request
    const QByteArray input = "POST /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n";
    const RequestParser::ParseResult first = RequestParser::parse(input);
    QCOMPARE(first.status, Status::Complete);
    QCOMPARE(first.request.path, u"/one"_qs);

    // The first request took 18 + 4 = 22 bytes, so the rest begins exactly at the second.
    const RequestParser::ParseResult second = RequestParser::parse(input.mid(first.bytesConsumed));
    QCOMPARE(second.status, Status::Complete);
    QCOMPARE(second.request.path, u"/two"_qs);

    const QByteArray withBody = "POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1GET /";
    const RequestParser::ParseResult post = RequestParser::parse(withBody);
    QCOMPARE(post.status, Status::Complete);
    // The last 5 bytes, the start of the next request, do not belong to this body.
    QCOMPARE(post.bytesConsumed, withBody.size() - 5);
    QCOMPARE(post.request.posts.value(u"a"_qs), u"1"_qs);
}

void TestRequestParser::urlEncodedBody_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // Names and values in turn, sorted by name, as a map does not fit into a table as easily.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("repeated name") << QByteArray("application/x-www-form-urlencoded") << QByteArray("a=1+2&b=%2B&a=3")
        << QStringList {u"a"_qs, u"3"_qs, u"b"_qs, u"+"_qs};
    QTest::newRow("blank from plus") << QByteArray("application/x-www-form-urlencoded; charset=UTF-8") << QByteArray("a=1+2")
        << QStringList {u"a"_qs, u"1 2"_qs};
    // A bare name is kept here with an empty value, unlike in the query of a request line, where
    // it is dropped.
    QTest::newRow("mixed case type, utf-8") << QByteArray("Application/X-WWW-Form-Urlencoded") << QByteArray("n%C3%A4me=%E2%82%AC&flag")
        << QStringList {u"flag"_qs, QString(), u"n\u00e4me"_qs, u"\u20ac"_qs};
}

void TestRequestParser::urlEncodedBody()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);

    const QByteArray input = "POST /x HTTP/1.1\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const RequestParser::ParseResult result = RequestParser::parse(input);
    QCOMPARE(result.status, Status::Complete);
    QCOMPARE(result.bytesConsumed, input.size());

    QStringList actual;
    QStringList names = result.request.posts.keys();
    // Sorted so that the comparison does not hang on the order in which the map hands out its
    // keys.
    names.sort();
    for (const QString &name : names)
        actual << name << result.request.posts.value(name);
    QCOMPARE(actual, expected);
}

void TestRequestParser::multipart()
{
    // QByteArrayLiteral takes its size from the literal and so keeps the NUL byte. The literal is
    // split after \xff because the letters ee are hex digits and would be read as part of the
    // escape.
    const QByteArray body = QByteArrayLiteral("--XyZ\r\n"
        "Content-Disposition: form-data; name=\"torrents\"; filename=\"a b.torrent\"\r\n"
        "Content-Type: application/x-bittorrent\r\n"
        "\r\n"
        "d4:infod\r\n\x00\xff" "ee\r\n"
        "--XyZ\r\n"
        "content-disposition: form-data; name=savepath\r\n"
        "\r\n"
        "/downloads/\xc3\xa9\r\n"
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n"
        "\r\n"
        "\r\n"
        "--XyZ--\r\n");
    const QByteArray input = "POST /api HTTP/1.1\r\nContent-Type: Multipart/Form-Data; boundary=\"XyZ\"\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;

    const RequestParser::ParseResult result = RequestParser::parse(input);
    QCOMPARE(result.status, Status::Complete);

    const Request &request = result.request;
    // A filename parameter makes a part a file, even when it is empty as in the third part. Only
    // the part without one becomes a form field.
    QCOMPARE(request.files.size(), 2);
    QCOMPARE(request.files.at(0).filename, u"a b.torrent"_qs);
    QCOMPARE(request.files.at(0).type, u"application/x-bittorrent"_qs);
    // The line break inside the data belongs to the file; the one in front of the delimiter does
    // not. That leaves 8 + 2 + 2 + 2 = 14 bytes.
    QCOMPARE(request.files.at(0).data, QByteArray("d4:infod\r\n\x00\xff" "ee", 14));
    QCOMPARE(request.files.at(1).filename, QString());
    QCOMPARE(request.files.at(1).type, QString());
    QCOMPARE(request.files.at(1).data, QByteArray());
    QCOMPARE(request.posts.size(), 1);
    QCOMPARE(request.posts.value(u"savepath"_qs), u"/downloads/\u00e9"_qs);
}

void TestRequestParser::multipartFailures_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // A sound body for the boundary b, so where it is used unchanged the fault lies in the content
    // type alone.
    const QByteArray field = "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--b--\r\n";
    // The media type may be written in any case, but the parameter name is matched as lower case.
    QTest::newRow("Boundary= with capital B") << QByteArray("multipart/form-data; Boundary=b") << field;
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << field;
    QTest::newRow("empty boundary") << QByteArray("multipart/form-data; boundary=\"\"") << field;
    QTest::newRow("part without name or filename") << QByteArray("multipart/form-data; boundary=b")
        << QByteArray("--b\r\nContent-Disposition: form-data\r\n\r\n1\r\n--b--\r\n");
    QTest::newRow("part without head") << QByteArray("multipart/form-data; boundary=b")
        << QByteArray("--b\r\nno head here\r\n--b--\r\n");
    // The body must begin with the delimiter; text in front of it is not skipped.
    QTest::newRow("text before first delimiter") << QByteArray("multipart/form-data; boundary=b")
        << QByteArray("preamble\r\n") + field;
    // One line without a colon spoils the whole request, though the name before it was readable.
    QTest::newRow("bad part header") << QByteArray("multipart/form-data; boundary=b")
        << QByteArray("--b\r\nContent-Disposition: form-data; name=\"x\"\r\nbroken\r\n\r\n1\r\n--b--\r\n");
}

void TestRequestParser::multipartFailures()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    const QByteArray input = "POST / HTTP/1.1\r\nContent-Type: " + contentType + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const RequestParser::ParseResult result = RequestParser::parse(input);
    QCOMPARE(result.status, Status::BadRequest);
    // Head and length are in order here, but a body that cannot be read still counts as nothing
    // consumed.
    QCOMPARE(result.bytesConsumed, 0);
    QVERIFY(result.request.posts.isEmpty());
    QVERIFY(result.request.files.isEmpty());
}

// Starts the tests without a GUI. The moc output below is needed because the Q_OBJECT class lives
// in this source file.
QTEST_GUILESS_MAIN(TestRequestParser)
#include "tst_requestparser.moc"
