/*
 * Tests how OpenAIClient::classifyFailure turns an HTTP status and reply body into an OpenAIError
 * kind, the fixed description text of each kind, and how a bad-response description cuts the body
 * to 200 characters without splitting one. The last test feeds raw bytes to a FailureBody in
 * pieces of several sizes and checks that the error classified from it matches the one from the
 * whole decoded body.
 */
#include "engine/OpenAIClient.h"

#include "engine/FailureBody.h"
#include "engine/Graphemes.h"

#include <QtTest>

using Error = OpenAIClient::OpenAIError;
using Kind = Error::Kind;
// Lets QTest data columns and QFETCH carry the Kind enum.
Q_DECLARE_METATYPE(Kind)

class TestOpenAIError : public QObject
{
    Q_OBJECT
private slots:
    void classifyFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Kind>("kind");
        // Status 401 and 402 decide the kind on their own, ignoring any markers in the body.
        QTest::newRow("401 whatever the body") << 401 << "quota_exhausted account_not_enabled" << Kind::notSignedIn;
        QTest::newRow("402 whatever the body") << 402 << "account_not_enabled" << Kind::quotaExhausted;
        QTest::newRow("402 empty body") << 402 << "" << Kind::quotaExhausted;
        QTest::newRow("403 not enabled") << 403 << R"({"error":"account_not_enabled"})" << Kind::accountNotEnabled;
        QTest::newRow("500 quota") << 500 << R"({"error":"quota_exhausted"})" << Kind::quotaExhausted;
        // When both markers appear, quota_exhausted takes precedence, even under a 403.
        QTest::newRow("both markers: quota wins") << 403 << "account_not_enabled quota_exhausted" << Kind::quotaExhausted;
        // Marker matching is case-sensitive, so an upper-case marker falls through to badResponse.
        QTest::newRow("capital marker matches nothing") << 500 << "QUOTA_EXHAUSTED" << Kind::badResponse;
        QTest::newRow("500 other body") << 500 << "Internal error" << Kind::badResponse;
        // Any status handed in is classified; a 302 without a marker is a badResponse.
        QTest::newRow("redirect status is a failure too") << 302 << "" << Kind::badResponse;
    }
    void classifyFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(Kind, kind);
        const Error error = OpenAIClient::classifyFailure(status, body);
        QCOMPARE(error.kind(), kind);
        // Only a badResponse is checked for keeping the status and the whole body.
        if (kind == Kind::badResponse) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.body(), body);
        }
    }

    void descriptions_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("captureFailed") << Kind::captureFailed
                                       << "Screen capture failed (check Screen Recording permission).";
        QTest::newRow("noAnswer") << Kind::noAnswer << "OpenAI did not return a valid answer.";
        QTest::newRow("notSignedIn") << Kind::notSignedIn << "Sign in to Quorvel in Settings → Account.";
        QTest::newRow("accountNotEnabled")
            << Kind::accountNotEnabled
            << "This account can’t search yet. Choose a plan in Settings → Subscription.";
        QTest::newRow("quotaExhausted")
            << Kind::quotaExhausted << "No searches left. Choose or upgrade a plan in Settings → Subscription.";
    }
    void descriptions()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        QCOMPARE(Error(kind).errorDescription(), text);
        // what() returns UTF-8 bytes, so it is decoded before being compared with the description.
        QCOMPARE(QString::fromUtf8(Error(kind).what()), text);
    }

    void badResponseCutsTheBodyAt200Characters_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        const QString ascii = QString(250, QLatin1Char('x'));
        QTest::newRow("long ascii") << ascii << ascii.left(200);
        QTest::newRow("short") << "oops" << "oops";
        QTest::newRow("exactly 200") << QString(200, QLatin1Char('y')) << QString(200, QLatin1Char('y'));
        // 'e' + combining acute is one character; cutting by code units would split the last one.
        const QString accented = QString(250, QLatin1Char('e')).replace(QLatin1String("e"), QStringLiteral("e\u0301"));
        QTest::newRow("combining accents") << accented << accented.left(400);
        // Emoji are two code units each.
        QString emoji;
        // 201 emoji make 402 code units; keeping 200 of them leaves 400 units.
        for (int i = 0; i < 201; ++i)
            emoji += QStringLiteral("😀");
        QTest::newRow("emoji") << emoji << emoji.left(400);
    }
    void badResponseCutsTheBodyAt200Characters()
    {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        const Error error = OpenAIClient::classifyFailure(500, body);
        // The shown part follows a fixed prefix that names the status.
        QCOMPARE(error.errorDescription(), QStringLiteral("OpenAI returned HTTP 500: ") + shown);
        QCOMPARE(error.body(), body); // a body at hand is kept whole
    }

    // A body read as it arrives keeps only its front, yet gives the error the whole body gives:
    // the same case, the same description, and a mark found wherever it lies, split or not.
    void aBodyReadInPiecesGivesTheSameError_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Kind>("kind");

        // A 43-byte line repeated 200 times, 8600 bytes, puts any mark that follows deep into the
        // body.
        const QByteArray filler = QByteArray("Upstream failure report, line after line.\r\n").repeated(200);
        QTest::newRow("short") << 500 << QByteArray("oops") << Kind::badResponse;
        QTest::newRow("empty") << 503 << QByteArray() << Kind::badResponse;
        QTest::newRow("lines of every ending") << 500 << QByteArray("a\r\nb\rc\n\nd\r") << Kind::badResponse;
        QTest::newRow("mark at the start")
            << 403 << QByteArray(R"({"error":"account_not_enabled"})") << Kind::accountNotEnabled;
        QTest::newRow("mark far beyond the front")
            << 500 << filler + "quota_exhausted" << Kind::quotaExhausted;
        QTest::newRow("both marks, far apart") << 403 << "account_not_enabled" + filler + "quota_exhausted\n"
                                               << Kind::quotaExhausted;
        QTest::newRow("long body without a mark") << 500 << filler << Kind::badResponse;
        QTest::newRow("one long line") << 500 << QByteArray(10000, 'x') << Kind::badResponse;
        QTest::newRow("one long line of three-byte characters")
            << 500 << QString(5000, QChar(0x2713)).toUtf8() << Kind::badResponse;
        QTest::newRow("one long line of marks on a letter")
            << 500 << ("e" + QString(5000, QChar(0x0301))).toUtf8() << Kind::badResponse;
        QByteArray emoji;
        for (int i = 0; i < 3000; ++i)
            emoji += "\xf0\x9f\x98\x80";
        QTest::newRow("one long line of emoji") << 500 << emoji << Kind::badResponse;
        QTest::newRow("invalid UTF-8")
            << 500 << QByteArray("\xff\xfe bad \xe2\x9c\n").repeated(300) << Kind::badResponse;
        QTest::newRow("capital mark") << 500 << filler + "QUOTA_EXHAUSTED" << Kind::badResponse;
    }
    void aBodyReadInPiecesGivesTheSameError()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, bytes);
        QFETCH(Kind, kind);

        // The body as the whole of it reads: each line decoded and ended by a line feed.
        QString whole;
        // Splits on "\n", "\r" or "\r\n", decodes each line on its own and ends it with "\n"; for
        // example "a\r\nb\rc\n\nd\r" becomes "a\nb\nc\n\nd\n", and an empty input stays empty.
        for (qsizetype start = 0; start < bytes.size();) {
            qsizetype end = start;
            while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
                ++end;
            whole += QString::fromUtf8(bytes.sliced(start, end - start)) + '\n';
            // A CR followed directly by LF is consumed as one line ending; a lone CR or LF counts
            // as one.
            start = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
        }
        const Error expected = OpenAIClient::classifyFailure(status, whole);
        QCOMPARE(expected.kind(), kind);

        // The number of UTF-16 units the FailureBody keeps at its front.
        const qsizetype kept = Graphemes::leftDependsOn(Error::shownUnits);
        // Pieces of 1 and 7 bytes split markers, CRLF pairs and multi-byte characters at many
        // points; the last size delivers the whole body as one piece.
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(7), qsizetype(4096), bytes.size() + 1}) {
            FailureBody body(kept);
            for (qsizetype i = 0; i < bytes.size(); i += pieceSize) {
                body.append(QByteArrayView(bytes).sliced(i, qMin(pieceSize, bytes.size() - i)));
                // After every piece, the kept front stays within its limit and the buffered bytes
                // stay bounded, however long the body grows.
                QVERIFY(body.front().size() <= kept);
                QVERIFY(body.bufferedBytes() <= 4 * kept + pieceSize);
            }
            // finish() is called before the body is classified.
            body.finish();
            const Error error = OpenAIClient::classifyFailure(status, body);
            QCOMPARE(error.kind(), kind);
            QCOMPARE(error.errorDescription(), expected.errorDescription());
            // The kept front equals the first kept units of the line-decoded whole body.
            QCOMPARE(body.front(), whole.left(kept));
            if (kind == Kind::badResponse)
                QCOMPARE(error.body(), body.front());
            // Keeping only the front changes nothing in the part the description shows.
            QCOMPARE(Error::shownPart(body.front()), Error::shownPart(whole));
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestOpenAIError)
#include "tst_openaierror.moc"
