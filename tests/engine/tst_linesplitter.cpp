// The answer stream is read line by line as its bytes arrive in arbitrary pieces: every way a
// line ending or a character can be split between pieces must give the same lines.
#include "engine/LineSplitter.h"

#include <QtTest>

class TestLineSplitter : public QObject
{
    Q_OBJECT

    // Feeds the pieces one after the other, taking every complete line after each, then the rest.
    static QList<QByteArray> split(const QList<QByteArray> &pieces)
    {
        LineSplitter splitter;
        QList<QByteArray> lines;
        for (const QByteArray &piece : pieces) {
            splitter.append(piece);
            while (const auto line = splitter.takeLine())
                lines.append(*line);
        }
        if (const auto rest = splitter.takeRest())
            lines.append(*rest);
        return lines;
    }

private slots:
    void lines_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        QTest::newRow("line feeds") << L{"a\nb\n"} << L{"a", "b"};
        QTest::newRow("carriage returns") << L{"a\rb\r"} << L{"a", "b"};
        QTest::newRow("pairs") << L{"a\r\nb\r\n"} << L{"a", "b"};
        QTest::newRow("pair split between pieces") << L{"a\r", "\nb\r\n"} << L{"a", "b"};
        QTest::newRow("carriage return, then a line in the next piece") << L{"a\r", "b\n"} << L{"a", "b"};
        QTest::newRow("pair split, then nothing more") << L{"a\r", "\n"} << L{"a"};
        QTest::newRow("empty lines are lines") << L{"a\n\nb\r\n\r\n"} << L{"a", "", "b", ""};
        QTest::newRow("line feed then carriage return is two endings") << L{"a\n\rb"} << L{"a", "", "b"};
        QTest::newRow("last line without ending") << L{"a\nb"} << L{"a", "b"};
        QTest::newRow("only a line without ending") << L{"data: x"} << L{"data: x"};
        QTest::newRow("line in many pieces") << L{"da", "ta: ", "x", "\n"} << L{"data: x"};
        QTest::newRow("nothing") << L{} << L{};
        QTest::newRow("empty pieces") << L{"", "a", "", "\n", ""} << L{"a"};
        // "é" is two bytes in UTF-8; split between pieces it must come out whole.
        QTest::newRow("character split between pieces") << L{"caf\xc3", "\xa9\n"} << L{"caf\xc3\xa9"};
    }
    void lines()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(split(pieces), lines);
    }

    // A line may not grow beyond the limit, however it arrives: ended or not, whole or in pieces.
    // What is held stays within the limit and one piece, and the lines before it still come out.
    void aLineBeyondTheLimitIsNotCollected_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("lines"); // taken before the splitter gave up
        QTest::addColumn<bool>("tooLong");
        QTest::addColumn<QByteArray>("rest");
        using L = QList<QByteArray>;
        const QByteArray limit(16, 'x');
        QTest::newRow("exactly the limit, ended") << L{limit + "\n"} << L{limit} << false << QByteArray();
        QTest::newRow("exactly the limit, not ended") << L{"a\n" + limit} << L{"a"} << false << limit;
        QTest::newRow("one byte more, ended") << L{"a\n" + limit + "y\nb\n"} << L{"a"} << true << limit;
        QTest::newRow("one byte more, not ended") << L{"a\n", limit, "y"} << L{"a"} << true << limit;
        QTest::newRow("one byte more, in a pair") << L{limit + "y\r\n"} << L{} << true << limit;
        QTest::newRow("endless, in small pieces")
            << L{"a\r", "\n" + limit.left(10), limit, limit, limit, "\n"} << L{"a"} << true << limit;
    }
    void aLineBeyondTheLimitIsNotCollected()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(bool, tooLong);
        QFETCH(QByteArray, rest);
        LineSplitter splitter(16);
        QList<QByteArray> taken;
        qsizetype largestPiece = 0;
        for (const QByteArray &piece : pieces) {
            largestPiece = qMax(largestPiece, piece.size());
            splitter.append(piece);
            while (const auto line = splitter.takeLine())
                taken.append(*line);
            QVERIFY(splitter.bufferedBytes() <= 16 + largestPiece);
        }
        QCOMPARE(taken, lines);
        QCOMPARE(splitter.lineTooLong(), tooLong);
        QCOMPARE(splitter.takeRest().value_or(QByteArray()), rest);
        if (tooLong) {
            splitter.append("more\n");
            QVERIFY(!splitter.takeLine());
        }
    }

    void byteByByteGivesTheSameLines()
    {
        const QByteArray text = "data: one\r\ndata: two\rdata: three\n\ndata: f\xc3\xbcnf\r\n: ping\r\nlast";
        QList<QByteArray> pieces;
        for (char c : text)
            pieces.append(QByteArray(1, c));
        QCOMPARE(split(pieces), split({text}));
        QCOMPARE(split({text}).size(), 7);
    }
};

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_linesplitter.moc"
