// The anchor on realistic question pages (tests/engine/fixtures/question-pages, painted by
// tools/question-pages): quizzes and exams in several layouts, fonts, sizes and themes, with radio
// circles, checkboxes, tables and code beside the options, Korean and mixed pages and 4K pages,
// options marked by a filled row, spreadsheets, code editors, small units and inline maths, each with
// our answer window where the program puts it. pages.tsv holds each pointer and the line it means.
#include "common/RecordingSystemLog.h"
#include "common/TestMain.h"
#include "engine/OpenAIClient.h"

#include <QFile>
#include <QRegularExpression>

namespace {

struct QuestionPage
{
    QString name;
    QPoint pointer;
    QString aim;
    QString expected;
};

QList<QuestionPage> questionPages()
{
    QList<QuestionPage> pages;
    QFile table(QFINDTESTDATA("fixtures/question-pages/pages.tsv"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return pages;
    while (!table.atEnd()) {
        const QString line = QString::fromUtf8(table.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 5)
            pages.append({fields[0], QPoint(fields[1].toInt(), fields[2].toInt()), fields[3], fields[4]});
    }
    return pages;
}

QByteArray pngOf(const QString &name)
{
    QFile file(QFINDTESTDATA("fixtures/question-pages/" + name + ".png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the program puts the answer window on a screen of this size: 460 × 460 logical pixels,
// 16 in from the top-right corner, the pages wider than 1920 being shown at twice the scale.
QRect answerWindow(QSize size)
{
    const int scale = size.width() > 1920 ? 2 : 1;
    return QRect(size.width() - (16 + 460) * scale, 16 * scale, 460 * scale, 460 * scale);
}

QString normalisedSpace(const QString &text)
{
    return text.simplified();
}

int editDistance(const QString &a, const QString &b)
{
    QList<int> previous(b.size() + 1), current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j)
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Pages whose kind of line the recogniser does not read right yet, and why.
const QHash<QString, const char *> &notYetReadAsTheLine()
{
    static const QHash<QString, const char *> pages;
    return pages;
}

struct Reading
{
    std::optional<QString> anchor;
    int distance = -1; // edit distance to the expected line, whitespace normalised; -1 without anchor
};

// Each page is read once for all the tests.
const Reading &readingOf(const QuestionPage &page)
{
    static QHash<QString, Reading> readings;
    if (!readings.contains(page.name)) {
        const QByteArray png = pngOf(page.name);
        const QSize size = QImage::fromData(png, "PNG").size();
        Reading reading;
        if (!size.isEmpty()) {
            reading.anchor = OpenAIClient::recognizeAnchorText(png, double(page.pointer.x()) / size.width(),
                                                               double(page.pointer.y()) / size.height(),
                                                               {answerWindow(size)});
        }
        if (reading.anchor)
            reading.distance = editDistance(normalisedSpace(*reading.anchor), normalisedSpace(page.expected));
        qInfo("%s (%s): %s [%d]", qPrintable(page.name), qPrintable(page.aim),
              qPrintable(reading.anchor.value_or(QStringLiteral("(none)"))), reading.distance);
        readings.insert(page.name, reading);
    }
    return readings[page.name];
}

} // namespace

class TestQuestionPages : public QObject
{
    Q_OBJECT

private slots:
    void theSetIsComplete()
    {
        const QList<QuestionPage> pages = questionPages();
        QVERIFY(pages.size() >= 22);
        for (const QuestionPage &page : pages)
            QVERIFY2(!QImage::fromData(pngOf(page.name), "PNG").isNull(), qPrintable(page.name));
    }

    // The anchor is the line the pointer means, even where a few letters are misread.
    void anchorIsTheNearestLine_data()
    {
        QTest::addColumn<int>("index");
        const QList<QuestionPage> pages = questionPages();
        for (int i = 0; i < pages.size(); ++i)
            QTest::newRow(qPrintable(pages[i].name)) << i;
    }

    void anchorIsTheNearestLine()
    {
        QFETCH(int, index);
        RecordingSystemLog log;
        const QuestionPage page = questionPages().at(index);
        const Reading &reading = readingOf(page);
        QVERIFY2(reading.anchor, qPrintable("no anchor; expected " + page.expected));
        const int length = int(normalisedSpace(page.expected).size());
        QVERIFY2(reading.distance * 10 <= length * 3,
                 qPrintable(*reading.anchor + " instead of " + page.expected));
    }

    // … and reads as that line, within one character …
    void anchorReadsAsTheLine_data()
    {
        QTest::addColumn<int>("index");
        const QList<QuestionPage> pages = questionPages();
        for (int i = 0; i < pages.size(); ++i)
            QTest::newRow(qPrintable(pages[i].name)) << i;
    }

    void anchorReadsAsTheLine()
    {
        QFETCH(int, index);
        RecordingSystemLog log;
        const QuestionPage page = questionPages().at(index);
        const Reading &reading = readingOf(page);
        if (const auto known = notYetReadAsTheLine().constFind(page.name);
            known != notYetReadAsTheLine().cend())
            QEXPECT_FAIL("", *known, Continue);
        QVERIFY2(
            reading.anchor && reading.distance <= 1,
            qPrintable(reading.anchor.value_or(QStringLiteral("(none)")) + " instead of " + page.expected));
    }

    // … and at least nine in ten exactly.
    void mostAnchorsReadExactly()
    {
        const QList<QuestionPage> pages = questionPages();
        QVERIFY(!pages.isEmpty());
        int exact = 0;
        QStringList misread;
        for (const QuestionPage &page : pages) {
            const Reading &reading = readingOf(page);
            exact += reading.distance == 0;
            if (reading.distance != 0)
                misread << page.name + ": " + reading.anchor.value_or(QStringLiteral("(none)"));
        }
        QVERIFY2(exact * 10 >= pages.size() * 9,
                 qPrintable(QString::number(exact) + " of " + QString::number(pages.size()) + " exactly; " +
                            misread.join(QStringLiteral("; "))));
    }

    // The answer window on the capture is never read, even with the pointer on its text.
    void ourWindowIsNotRead()
    {
        const QByteArray png = pngOf(QStringLiteral("lms-radio-light"));
        const QSize size = QImage::fromData(png, "PNG").size();
        const QRect window = answerWindow(size);
        // On the previous answer's first line.
        const QPointF onAnswer(window.left() + 120.0, window.top() + 50.0);
        const double x = onAnswer.x() / size.width(), y = onAnswer.y() / size.height();
        const std::optional<QString> unblanked = OpenAIClient::recognizeAnchorText(png, x, y);
        QVERIFY2(unblanked && unblanked->contains(QStringLiteral("dilution")),
                 qPrintable(unblanked.value_or("(none)")));
        QCOMPARE(OpenAIClient::recognizeAnchorText(png, x, y, {window}), std::nullopt);
    }
};

QUORVEL_TEST_MAIN(TestQuestionPages)
#include "tst_questionpages.moc"
