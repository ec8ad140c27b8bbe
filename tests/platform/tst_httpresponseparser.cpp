// The HTTP/1.1 response reader of the answer stream: how each framing ends, and how each broken
// one fails, fed whole and one byte at a time.
#include "platform/HttpResponseParser.h"

#include <QtTest>

using Failure = HttpResponseParser::Failure;

namespace {

// Head of a chunked response that every chunk row builds on; its blank line ends the head, so any
// bytes appended here are chunk framing.
const QByteArray chunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

// Names the parser's state in one word; a failure is checked before isDone(), so a failed parser
// reports its failure and only an unfailed one reports done or reading.
QString outcome(const HttpResponseParser &parser)
{
    // There is no default, so a failure kind not listed here would fall out of the switch and be
    // reported as done or reading.
    switch (parser.failure()) {
    case Failure::malformedHead:
        return QStringLiteral("malformed head");
    case Failure::brokenFraming:
        return QStringLiteral("broken framing");
    case Failure::cutShort:
        return QStringLiteral("cut short");
    case Failure::none:
        break;
    }
    return parser.isDone() ? QStringLiteral("done") : QStringLiteral("reading");
}

} // namespace

class TestHttpResponseParser : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the bytes received, whether the connection ends after them, the expected
    // status, the body taken out and the outcome word; status stays 0 when no status line was
    // read, and keeps its value when the head fails later.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("closed"); // the connection ends after the bytes
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");

        // Chunks
        QTest::newRow("chunks") << chunkedHead + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
                                << false << 200 << QByteArray("hello world") << QStringLiteral("done");
        // Closing after the zero chunk and its blank line leaves the response done, not cut short.
        QTest::newRow("chunks, then the end of the connection")
            << chunkedHead + "5\r\nhello\r\n0\r\n\r\n"
            << true << 200 << QByteArray("hello") << QStringLiteral("done");
        // Bare line feeds serve as line ends, "Chunked" is matched regardless of case, the hex
        // size A is ten bytes, the quoted extension with its space is passed over, and the trailer
        // line is skipped.
        QTest::newRow("chunk extensions, upper-case sizes, trailers, bare line feeds")
            << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\nA;name=\"x "
                          "y\"\n0123456789\n0\nExpires: never\n\n")
            << false << 200 << QByteArray("0123456789") << QStringLiteral("done");
        // Spaces and tabs between the size and its extension are tolerated.
        QTest::newRow("blanks around a size") << chunkedHead + "3 \t;ext\r\nabc\r\n0\r\n\r\n"
                                              << false << 200 << QByteArray("abc") << QStringLiteral("done");
        // Size a is ten bytes; the five that arrived are already handed out as body while the
        // parser waits for the rest.
        QTest::newRow("a chunk still arriving")
            << chunkedHead + "a\r\n01234" << false << 200 << QByteArray("01234") << QStringLiteral("reading");
        // Where a size line should start, "XY" fails at once without waiting for a line end; the
        // "ab" already delivered stays in the body.
        QTest::newRow("a size line that is not hex") << chunkedHead + "2\r\nab\r\nXY" << false << 200
                                                     << QByteArray("ab") << QStringLiteral("broken framing");
        QTest::newRow("a size line that is not hex, first")
            << chunkedHead + "zz\r\n"
            << false << 200 << QByteArray() << QStringLiteral("broken framing");
        QTest::newRow("an empty size line")
            << chunkedHead + "\r\nab" << false << 200 << QByteArray() << QStringLiteral("broken framing");
        // Sixteen f digits do not fit, and the parser refuses the size as broken framing.
        QTest::newRow("a size too large to hold")
            << chunkedHead + "ffffffffffffffff\r\n"
            << false << 200 << QByteArray() << QStringLiteral("broken framing");
        // After the two bytes of size 2 the parser expects a line end, so the third byte "c"
        // breaks the framing.
        QTest::newRow("a chunk longer than its size")
            << chunkedHead + "2\r\nabc\r\n"
            << false << 200 << QByteArray("ab") << QStringLiteral("broken framing");
        // A carriage return not followed by a line feed is not accepted inside a size line.
        QTest::newRow("a lone carriage return inside a size line")
            << chunkedHead + "1\r2\r\n"
            << false << 200 << QByteArray() << QStringLiteral("broken framing");
        // Each end before the zero chunk and the blank line after it counts as cut short, wherever
        // in the framing it falls.
        QTest::newRow("end inside a size line")
            << chunkedHead + "2\r\nab\r\n1" << true << 200 << QByteArray("ab") << QStringLiteral("cut short");
        QTest::newRow("end in the middle of a chunk") << chunkedHead + "a\r\n01234" << true << 200
                                                      << QByteArray("01234") << QStringLiteral("cut short");
        QTest::newRow("end before a chunk's line end")
            << chunkedHead + "2\r\nab" << true << 200 << QByteArray("ab") << QStringLiteral("cut short");
        QTest::newRow("end without the last chunk")
            << chunkedHead + "2\r\nab\r\n"
            << true << 200 << QByteArray("ab") << QStringLiteral("cut short");
        // After the zero chunk's line, the blank line ending the trailers is still owed.
        QTest::newRow("end inside the trailers")
            << chunkedHead + "2\r\nab\r\n0\r\n"
            << true << 200 << QByteArray("ab") << QStringLiteral("cut short");

        // Content-Length
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false
                                << 200 << QByteArray("hello") << QStringLiteral("done");
        // Bytes beyond the announced length are not taken as body, and the response is already
        // done.
        QTest::newRow("length, more bytes after it")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, and more") << false << 200
            << QByteArray("hello") << QStringLiteral("done");
        // Equal values, whether listed in one header or repeated as separate ones, are accepted as
        // one length.
        QTest::newRow("length, repeated alike")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nhi") << false
            << 200 << QByteArray("hi") << QStringLiteral("done");
        QTest::newRow("length zero") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false
                                     << 200 << QByteArray() << QStringLiteral("done");
        QTest::newRow("length not reached")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello") << true << 200
            << QByteArray("hello") << QStringLiteral("cut short");
        // Values that differ make the head malformed, and no body is handed out.
        QTest::newRow("lengths that disagree")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello") << false << 200
            << QByteArray() << QStringLiteral("malformed head");
        QTest::newRow("length that is not a number")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello") << false << 200
            << QByteArray() << QStringLiteral("malformed head");
        // Transfer-Encoding chunked takes precedence: the body is the two chunked bytes, not the
        // one byte of Content-Length.
        QTest::newRow("chunks win over a length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "2\r\nab\r\n0\r\n\r\n")
            << false << 200 << QByteArray("ab") << QStringLiteral("done");

        // Delimited by the end of the connection
        QTest::newRow("until the end") << QByteArray("HTTP/1.1 200 OK\r\n\r\nline one\nline two") << true
                                       << 200 << QByteArray("line one\nline two") << QStringLiteral("done");
        // With no framing header the body runs until the connection ends: open means reading,
        // closed means done.
        QTest::newRow("until the end, still open")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nline one") << false << 200 << QByteArray("line one")
            << QStringLiteral("reading");

        // The head
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204
                                    << QByteArray() << QStringLiteral("done");
        // The 1xx interim response is skipped, and the status and body come from the final
        // response.
        QTest::newRow("interim response first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 402 Payment Required\r\nContent-Length: "
                          "2\r\n\r\n{}")
            << false << 402 << QByteArray("{}") << QStringLiteral("done");
        // A 101 response is refused as malformed, though its status is still reported.
        QTest::newRow("switching protocols")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << false << 101 << QByteArray()
            << QStringLiteral("malformed head");
        QTest::newRow("HTTP/1.0, no reason") << QByteArray("HTTP/1.0 200\r\n\r\nok") << true << 200
                                             << QByteArray("ok") << QStringLiteral("done");
        // No status line was read, so the status stays 0.
        QTest::newRow("not HTTP at all")
            << QByteArray("SSH-2") << false << 0 << QByteArray() << QStringLiteral("malformed head");
        QTest::newRow("a status of four digits") << QByteArray("HTTP/1.1 2000 OK\r\n\r\n") << false << 0
                                                 << QByteArray() << QStringLiteral("malformed head");
        QTest::newRow("a header without a name") << QByteArray("HTTP/1.1 200 OK\r\n: x\r\n\r\n") << false
                                                 << 200 << QByteArray() << QStringLiteral("malformed head");
        QTest::newRow("a compressed transfer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n") << false << 200
            << QByteArray() << QStringLiteral("malformed head");
        QTest::newRow("nothing at all")
            << QByteArray() << true << 0 << QByteArray() << QStringLiteral("cut short");
        QTest::newRow("end inside the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true << 200
                                             << QByteArray() << QStringLiteral("cut short");
        // A head over 70 KiB that never ends is refused before the connection ends; the parser's
        // limit on the head lies below that size.
        QTest::newRow("a head that never ends")
            << "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(70 * 1024, 'p') << false << 200 << QByteArray()
            << QStringLiteral("malformed head");
    }
    // Each row runs twice in a fresh parser, once fed whole and once byte by byte, so every state
    // must survive a split at any byte.
    void framing()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, closed);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);

        for (const bool byteByByte : {false, true}) {
            HttpResponseParser parser;
            QByteArray decoded;
            if (byteByByte) {
                // The body is taken after each byte, so pieces taken one at a time must join into
                // the same body as a single take.
                for (const char c : received) {
                    parser.feed(QByteArrayView(&c, 1));
                    decoded += parser.takeBody();
                }
            } else {
                parser.feed(received);
                decoded += parser.takeBody();
            }
            // closed() is called only for rows whose connection ends; it decides between done and
            // cut short.
            if (closed)
                parser.closed();
            // Collects anything still held after the last feed or the end of the connection.
            decoded += parser.takeBody();
            // The scope prefix reaches the helper, because the fetched QString named outcome hides
            // it here.
            QCOMPARE(::outcome(parser), outcome);
            QCOMPARE(parser.status(), status);
            QCOMPARE(decoded, body);
        }
    }

    // Values lose their surrounding blanks, names keep their case, a folded continuation line
    // joins the value with one space, and headers keep their order.
    void headersKeepTheirOrderAndValues()
    {
        HttpResponseParser parser;
        parser.feed("HTTP/1.1 402 Payment Required\r\n"
                    "X-Tavix-Remaining-Credits:  0 \r\n"
                    "x-tavix-usage-source:plan\r\n"
                    "X-Folded: first\r\n"
                    " \tsecond\r\n"
                    "Content-Length: 0\r\n\r\n");
        QVERIFY(parser.hasHead());
        // Content-Length 0 makes the response done as soon as the head ends.
        QVERIFY(parser.isDone());
        QCOMPARE(parser.status(), 402);
        QCOMPARE(parser.reason(), QByteArray("Payment Required"));
        const QList<QPair<QByteArray, QByteArray>> expected{{"X-Tavix-Remaining-Credits", "0"},
                                                            {"x-tavix-usage-source", "plan"},
                                                            {"X-Folded", "first second"},
                                                            {"Content-Length", "0"}};
        QCOMPARE(parser.headers(), expected);
    }

    // The break is detected on the first byte that cannot start a size line, before any end of the
    // connection.
    void aBrokenFramingIsKnownBeforeTheConnectionEnds()
    {
        // The bytes after the break are never taken for body, and the end that follows changes nothing.
        HttpResponseParser parser;
        parser.feed(chunkedHead + "2\r\nab\r\n");
        QCOMPARE(parser.takeBody(), QByteArray("ab"));
        QCOMPARE(parser.failure(), Failure::none);
        // One byte where a size line should start is enough to fail; no line end is needed.
        parser.feed("X");
        QCOMPARE(parser.failure(), Failure::brokenFraming);
        // A well-formed tail and the end of the connection after the break change neither the
        // failure nor the body.
        parser.feed("3\r\nabc\r\n0\r\n\r\n");
        parser.closed();
        QCOMPARE(parser.failure(), Failure::brokenFraming);
        QVERIFY(!parser.isDone());
        QCOMPARE(parser.takeBody(), QByteArray());
    }
};

// The parser needs no GUI, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestHttpResponseParser)
#include "tst_httpresponseparser.moc"
