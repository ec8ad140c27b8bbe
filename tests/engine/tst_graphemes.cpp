// User-perceived characters: the bounded cut of a text, the cap on one character's length, and
// the cursor that types a growing text with the same work per character however long it grew.
#include "engine/Graphemes.h"

#include <QTextBoundaryFinder>
#include <QtTest>

namespace {

const QString acute = QStringLiteral("\u0301");

// The reference: where the character at `from` ends, with the whole text as its context.
qsizetype wholeTextBoundary(const QString &text, qsizetype from)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(from);
    return finder.toNextBoundary();
}

} // namespace

class TestGraphemes : public QObject
{
    Q_OBJECT
private slots:
    void leftIsBoundedInCharactersAndCodeUnits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("maxUnits");
        QTest::addColumn<QString>("expected");
        QTest::newRow("characters") << "abcdef" << 3 << 100 << "abc";
        QTest::newRow("fewer than asked") << "ab" << 3 << 100 << "ab";
        QTest::newRow("clusters count once")
            << "e\u0301x👍🏽y🇰🇷z" << 4 << 100 << "e\u0301x👍🏽y";
        QTest::newRow("the unit bound at a boundary") << "abcdef" << 10 << 4 << "abcd";
        QTest::newRow("the unit bound at the end") << "abcd" << 10 << 4 << "abcd";
        QTest::newRow("a character crossing the bound is dropped") << "ab🇰🇷" << 10 << 5 << "ab";
        QTest::newRow("never half a surrogate pair") << "a👍b" << 10 << 2 << "a";
        QTest::newRow("a letter under endless marks is dropped whole")
            << "ok " + QStringLiteral("a") + acute.repeated(100000) << 200 << 1000 << "ok ";
        QTest::newRow("nothing when the first character is too long")
            << QStringLiteral("a") + acute.repeated(2000000) << 200 << 1000 << "";
    }
    void leftIsBoundedInCharactersAndCodeUnits()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(int, maxUnits);
        QFETCH(QString, expected);
        QCOMPARE(Graphemes::left(text, n, maxUnits), expected);
    }

    void capCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString real =
            QStringLiteral("Hello, 世界 👨‍👩‍👧‍👦 👩🏽‍👩🏽‍👧🏽‍👦🏽 "
                           "🏴󠁧󠁢󠁥󠁮󠁧󠁿 🇰🇷 e\u0301 각 नमस्ते \r\n");
        QTest::newRow("real characters stay") << real << real;
        QTest::newRow("a letter keeps its first marks")
            << "x" + QStringLiteral("a") + acute.repeated(400000) + "b"
            << "x" + QStringLiteral("a") + acute.repeated(Graphemes::maxCharacterUnits - 1) + "b";
        // Variation selectors from the supplement take two code units each.
        const QString pair = QStringLiteral("\U000E0100");
        QTest::newRow("never half a surrogate pair")
            << "a" + acute.repeated(30) + pair.repeated(5) << "a" + acute.repeated(30);
        QTest::newRow("empty") << ""
                               << "";
    }
    void capCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Graphemes::capCharacters(text), expected);
    }

    void lastCharacterStart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("one letter") << "a" << 0;
        QTest::newRow("letter and mark") << "ab" + acute << 1;
        QTest::newRow("flag") << "a🇰🇷" << 1;
        QTest::newRow("family") << "a👨‍👩‍👧" << 1;
    }
    void lastCharacterStart()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QCOMPARE(Graphemes::lastCharacterStart(text), start);
    }

    // The cursor types what a scan of the whole text would type, also when the text grows
    // between steps (a mark or a joiner that arrives after the character it belongs to).
    void cursorTypesLikeAWholeTextScan_data()
    {
        QTest::addColumn<QStringList>("fragments");
        QTest::newRow("letters") << QStringList{"abc", "de"};
        QTest::newRow("a mark after its letter was typed") << QStringList{"e", acute, acute + "x"};
        QTest::newRow("a family joined piece by piece") << QStringList{"👨", "\u200D👩", "\u200D👧", "!"};
        QTest::newRow("flags") << QStringList{"🇰🇷🇺🇸", "🇯", "🇵"};
        QTest::newRow("Hangul jamo") << QStringList{"\u1100", "\u1161", "\u11A8", "x"};
        QTest::newRow("line ends") << QStringList{"a\r", "\nb\r\n"};
        QTest::newRow("Devanagari") << QStringList{"नमस्ते", " दुनिया"};
    }
    void cursorTypesLikeAWholeTextScan()
    {
        QFETCH(QStringList, fragments);
        QString text;
        Graphemes::Cursor cursor;
        qsizetype reference = 0;
        for (const QString &fragment : fragments) {
            text += fragment;
            while (reference < text.size()) {
                const qsizetype expected = wholeTextBoundary(text, reference);
                QCOMPARE(cursor.advance(text), expected);
                reference = expected;
            }
            QCOMPARE(cursor.advance(text), text.size()); // at the end it stays
        }
    }

    // Typing costs the same per character whatever came before: each step examines a bounded
    // number of code units, on a long text as on a short one.
    void cursorWorkPerCharacterIsBounded()
    {
        QString text;
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("The answer is B. 👍🏽 e\u0301 🇰🇷 각 ");
        Graphemes::Cursor cursor;
        const quint64 bound = 3 * Graphemes::maxCharacterUnits + 4;
        quint64 mostPerStep = 0;
        qsizetype steps = 0;
        while (cursor.position() < text.size()) {
            const quint64 before = cursor.unitsExamined();
            const qsizetype from = cursor.position();
            QVERIFY(cursor.advance(text) > from);
            mostPerStep = qMax(mostPerStep, cursor.unitsExamined() - before);
            ++steps;
        }
        QVERIFY2(mostPerStep <= bound, qPrintable(QString::number(mostPerStep)));
        QCOMPARE(steps, qsizetype(20000 * 25)); // one step a character
    }
};

QTEST_GUILESS_MAIN(TestGraphemes)
#include "tst_graphemes.moc"
