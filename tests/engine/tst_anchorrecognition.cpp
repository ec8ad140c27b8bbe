// Text recognition on real screenshots: reading only the lines near the pointer must pick the same
// anchor as reading the whole page.
#include "common/FakeTextRecognizer.h"
#include "common/RecordingSystemLog.h"
#include "common/TestMain.h"
#include "engine/OpenAIClient.h"

#include <QBuffer>
#include <QPainter>

namespace {

// Reads the named PNG from the test data's fixtures folder; a missing or unreadable file gives an
// empty array, which sameAnchorAsWholePage rejects with its isEmpty check.
QByteArray fixture(const QString &name)
{
    QFile file(QFINDTESTDATA("fixtures/" + name + ".png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAnchorRecognition : public QObject
{
    Q_OBJECT

private slots:
    void sameAnchorAsWholePage_data()
    {
        QTest::addColumn<QString>("name");
        // Each screenshot name becomes its own data row, so a failure names the page it happened
        // on.
        for (const char *name : {"quiz-light", "quiz-dark", "dense-light", "dense-dark"})
            QTest::newRow(name) << QString(name);
    }

    void sameAnchorAsWholePage()
    {
        QFETCH(QString, name);
        RecordingSystemLog log;
        const QByteArray png = fixture(name);
        QVERIFY(!png.isEmpty());
        // The whole page is recognised once with the real recogniser; at least eight lines are
        // required so the page has enough text for the comparison to mean anything.
        const TextRecognitionResult whole = TextRecognizer::instance().recognizeLines(QImage::fromData(png, "PNG"));
        QVERIFY(whole.ok);
        QVERIFY(whole.lines.size() >= 8);

        // Points on lines, between lines, beside text and far from any, across the page.
        QList<QPointF> points;
        // Five columns of 14 rows make 70 points; y steps by 77 pixels of the 1080-pixel height,
        // from 12 to 12 + 13 × 77 = 1013, so the rows cross the page from top to bottom.
        for (double x : {0.04, 0.2, 0.33, 0.45, 0.74})
            for (int k = 0; k < 14; ++k)
                points.append(QPointF(x, (12 + k * 77) / 1080.0));

        int anchored = 0;
        for (const QPointF &point : points) {
            std::optional<QString> expected;
            {
                // Inside these braces the FakeTextRecognizer answers with the whole-page lines
                // held in wholePage.result, so expected is the anchor chosen from every line of
                // the page; the call after the block uses the real near-the-pointer recognition.
                FakeTextRecognizer wholePage;
                wholePage.result = whole;
                expected = OpenAIClient::recognizeAnchorText(png, point.x(), point.y());
            }
            const std::optional<QString> actual = OpenAIClient::recognizeAnchorText(png, point.x(), point.y());
            // The failure message gives x as a fraction and y back in pixels of the 1080-pixel
            // height.
            const QString where = QString("at (%1, %2)").arg(point.x()).arg(point.y() * 1080);
            QVERIFY2(actual == expected, qPrintable(where + ": " + actual.value_or("(none)") + " instead of "
                                                    + expected.value_or("(none)")));
            // The bool adds 1 for each point that has an anchor and 0 otherwise.
            anchored += expected.has_value();
        }
        // The comparison means something only when many points have an anchor.
        QVERIFY2(anchored >= 8, qPrintable(QString::number(anchored)));
        // At least one point must get no anchor, so both outcomes, an anchor and none, are
        // compared.
        QVERIFY2(anchored < points.size(), "some points lie far from any text");
        // Neither recognition may write anything to the system log for any point.
        QVERIFY(log.lines.isEmpty());
    }

    void readsTheLineUnderThePointer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPointF>("pixel");
        QTest::addColumn<QString>("expected"); // contained in the anchor
        // Pixels are on the 1920 × 1080 fixtures; the expected text only has to be contained in
        // the anchor, not equal it.
        QTest::newRow("quiz option") << "quiz-light" << QPointF(640, 531) << "B. print";
        QTest::newRow("quiz option, dark") << "quiz-dark" << QPointF(650, 535) << "B. print";
        QTest::newRow("question") << "quiz-light" << QPointF(900, 300) << "Which built-in function writes text to the console?";
        // The point lies 50 pixels below where the row above reads "B. print", and the next option
        // is expected instead.
        QTest::newRow("just under an option") << "quiz-dark" << QPointF(650, 585) << "C. write";
        QTest::newRow("article line") << "dense-light" << QPointF(500, 524) << "Quick check: which statement about moves is true?";
        QTest::newRow("between article lines") << "dense-dark" << QPointF(500, 604) << "2. A moved string can no longer be used by the old variable.";
        QTest::newRow("side panel") << "dense-light" << QPointF(1420, 308) << "Return values";
    }

    void readsTheLineUnderThePointer()
    {
        QFETCH(QString, name);
        QFETCH(QPointF, pixel);
        QFETCH(QString, expected);
        // Pixels are turned into fractions of the fixture size, e.g. (640, 531) becomes (0.333,
        // 0.492).
        const std::optional<QString> anchor = OpenAIClient::recognizeAnchorText(fixture(name), pixel.x() / 1920, pixel.y() / 1080);
        QVERIFY(anchor);
        QVERIFY2(anchor->contains(expected), qPrintable(*anchor));
    }

    // Very wide pictures have their layout looked at in half the resolution first; text drawn at
    // normal size on them (a wide display at scale 1) must still be found.
    void readsWidePictures_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPointF>("pixel"); // on the 1920 × 1080 fixture
        QTest::addColumn<QString>("expected");
        QTest::newRow("4K at double scale, option") << 2 << "quiz-light" << QPointF(640, 531) << "B. print";
        QTest::newRow("4K at double scale, dense") << 2 << "dense-dark" << QPointF(500, 604)
                                                   << "2. A moved string can no longer be used by the old variable.";
        QTest::newRow("twice as wide at scale 1, option") << 1 << "quiz-light" << QPointF(640, 531) << "B. print";
        QTest::newRow("twice as wide at scale 1, dense") << 1 << "dense-light" << QPointF(500, 524)
                                                         << "Quick check: which statement about moves is true?";
        // A fixture from a subfolder with 12-pixel text, kept at its own size on a canvas twice as
        // wide.
        QTest::newRow("twice as wide at scale 1, 12 px text") << 1 << "question-pages/physics-12px"
                                                              << QPointF(276, 244) << "(b) 1.2";
    }

    void readsWidePictures()
    {
        QFETCH(int, scale);
        QFETCH(QString, name);
        QFETCH(QPointF, pixel);
        QFETCH(QString, expected);
        const QImage page = QImage::fromData(fixture(name), "PNG").convertToFormat(QImage::Format_RGB32);
        QVERIFY(!page.isNull());
        QImage wide;
        if (scale == 2) {
            // Scale 2 doubles both sides, 1920 × 1080 to 3840 × 2160, so the text doubles too.
            wide = page.scaled(page.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            // Scale 1 keeps the page at its size on a canvas twice as wide; the canvas is filled
            // with the colour at pixel (2, 2) so the added right half continues the page's
            // background.
            wide = QImage(page.width() * 2, page.height(), QImage::Format_RGB32);
            wide.fill(page.pixel(2, 2));
            QPainter(&wide).drawImage(0, 0, page);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(wide.save(&buffer, "PNG"));
        // The fixture pixel is scaled, then divided by the wide picture's size: (640, 531) at
        // scale 1 gives (640 / 3840, 531 / 1080), at scale 2 (1280 / 3840, 1062 / 2160).
        const QPointF at = pixel * scale;
        const std::optional<QString> anchor =
            OpenAIClient::recognizeAnchorText(png, at.x() / wide.width(), at.y() / wide.height());
        QVERIFY(anchor);
        QVERIFY2(anchor->contains(expected), qPrintable(*anchor));
    }

    // Points in empty space must give no anchor at all rather than the nearest distant line.
    void nothingNearEmptySpace()
    {
        // The quiz card's empty lower part, more than 0.035 × 1080 ≈ 38 pixels from any text.
        QCOMPARE(OpenAIClient::recognizeAnchorText(fixture("quiz-light"), 0.1, 0.9), std::nullopt);
        QCOMPARE(OpenAIClient::recognizeAnchorText(fixture("dense-dark"), 0.8, 0.75), std::nullopt);
    }
};

QUORVEL_TEST_MAIN(TestAnchorRecognition)
#include "tst_anchorrecognition.moc"
