// One line of text cut out for the recogniser: it is cut at the rules that cross it (a table's grid,
// a selected cell's outline, an editor's margin), but never at the boxes that pages draw round a word
// inside a line (inline code, key caps, badges, highlighted words), light or dark.
#include "common/TestMain.h"
#include "platform/LinePicture.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

enum class Kind { codeBox, keyCap, badge, highlight, marginRule, tableGrid, selectedCell };

struct Drawn
{
    QImage grey;     // as the recogniser gets it: grey, dark on light
    QRect text;      // the line's words, as the layout finds them
    int pointerX;    // where the pointer is, on the line
    int keptFrom;    // the leftmost column the line must keep, and
    int keptTo;      // its rightmost
    QRect frame;     // the box round a word, if any
};

// Draws one line of `kind` on a page of 700 × 60 pixels, light or dark, with the pointer on the
// words after the box or the rule.
Drawn drawLine(Kind kind, bool dark)
{
    QImage page(700, 60, QImage::Format_RGB32);
    const QColor ground = dark ? QColor(30, 33, 39) : Qt::white;
    const QColor ink = dark ? QColor(220, 223, 228) : QColor(36, 41, 47);
    const QColor rule = dark ? QColor(80, 80, 80) : QColor(200, 200, 200);
    page.fill(ground);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int baseline = 35, top = baseline - metrics.ascent(), height = metrics.ascent() + metrics.descent();
    Drawn drawn;
    const auto words = [&](int x, const QString &text) {
        p.setPen(ink);
        p.drawText(x, baseline, text);
        return x + metrics.horizontalAdvance(text);
    };
    // A box round `text` at `x` in `color`, `padding` beyond the letters' height on each side.
    const auto box = [&](int x, const QString &text, const QColor &color, const QColor &fill, const QColor &border,
                         int padding) {
        const QRect frame(x, top - padding, metrics.horizontalAdvance(text) + 12, height + 2 * padding);
        p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(color);
        p.drawText(x + 6, baseline, text);
        drawn.frame = frame;
        return frame.right() + 1;
    };
    int x = 40;
    switch (kind) {
    case Kind::codeBox:
        x = words(x, QStringLiteral("What does "));
        x = box(x, QStringLiteral("sorted(prices)"), ink, dark ? QColor(52, 57, 66) : QColor(227, 230, 232), {}, 3);
        break;
    case Kind::keyCap:
        x = words(x, QStringLiteral("Press "));
        x = box(x, QStringLiteral("Ctrl + Shift"), ink, ground, dark ? QColor(90, 95, 100) : QColor(175, 184, 193), 3);
        break;
    case Kind::badge:
        x = words(x, QStringLiteral("It opens "));
        x = box(x, QStringLiteral("Most popular"), Qt::white, QColor(13, 110, 253), {}, 3);
        break;
    case Kind::highlight:
        x = words(x, QStringLiteral("It reopens "));
        x = box(x, QStringLiteral("the most recently closed"), QColor(20, 20, 20), QColor(255, 229, 100), {}, 2);
        break;
    case Kind::marginRule:
    case Kind::tableGrid:
    case Kind::selectedCell:
        x = words(x, QStringLiteral("47"));
        x += 12;
        p.setPen(QPen(rule, 1));
        p.drawLine(QPointF(x + 0.5, kind == Kind::marginRule ? 0 : top - 6), QPointF(x + 0.5, kind == Kind::marginRule ? 60 : top + height + 6));
        if (kind != Kind::marginRule) {
            p.drawLine(QPointF(0, top - 5.5), QPointF(700, top - 5.5));
            p.drawLine(QPointF(0, top + height + 5.5), QPointF(700, top + height + 5.5));
        }
        if (kind == Kind::selectedCell) {
            p.setPen(QPen(dark ? QColor(138, 180, 248) : QColor(26, 115, 232), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(x + 0.5, top - 5.5, 450, height + 11));
        }
        x += 12;
        break;
    }
    drawn.pointerX = words(x, QStringLiteral(" return when")) - 20;
    const bool cut = kind == Kind::marginRule || kind == Kind::tableGrid || kind == Kind::selectedCell;
    drawn.keptFrom = cut ? x - 10 : 40;
    drawn.keptTo = drawn.pointerX;
    drawn.text = QRect(40, top, drawn.pointerX + 20 - 40, height);
    p.end();
    drawn.grey = LinePicture::toGrey(page);
    LinePicture::turnDarkGrounds(drawn.grey, 12);
    return drawn;
}

} // namespace

class TestLinePicture : public QObject
{
    Q_OBJECT

    // A row for each of `kinds`, light and dark.
    static void addRows(std::initializer_list<Kind> kinds)
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("dark");
        const QHash<Kind, const char *> names = {
            {Kind::codeBox, "inline code"},      {Kind::keyCap, "a key cap"},
            {Kind::badge, "a badge"},            {Kind::highlight, "a highlighted word"},
            {Kind::marginRule, "a margin rule"}, {Kind::tableGrid, "a table's grid"},
            {Kind::selectedCell, "a selected cell"}};
        for (const Kind kind : kinds) {
            QTest::addRow("%s, light", names.value(kind)) << kind << false;
            QTest::addRow("%s, dark", names.value(kind)) << kind << true;
        }
    }

private slots:
    void boxesKeepTheLineWholeRulesCutIt_data()
    {
        addRows({Kind::codeBox, Kind::keyCap, Kind::badge, Kind::highlight, Kind::marginRule, Kind::tableGrid,
                 Kind::selectedCell});
    }

    void boxesKeepTheLineWholeRulesCutIt()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, dark);
        const Drawn drawn = drawLine(kind, dark);
        const LinePicture::Prepared line = LinePicture::prepare(drawn.grey, drawn.text, drawn.pointerX);
        const QString where = QStringLiteral("kept %1…%2, the line's words %3…%4")
                                  .arg(line.region.left())
                                  .arg(line.region.right())
                                  .arg(drawn.keptFrom)
                                  .arg(drawn.keptTo);
        // All of the line that belongs to it is kept…
        QVERIFY2(line.region.left() <= drawn.keptFrom && line.region.right() >= drawn.keptTo, qPrintable(where));
        // … and what lies beyond a rule (the line's number, the rule itself) is not.
        if (kind == Kind::marginRule || kind == Kind::tableGrid || kind == Kind::selectedCell)
            QVERIFY2(line.region.left() > 40 + 16, qPrintable(where));
    }

    // The recogniser reads the words of a box as those of the line around them: the box's ground
    // and its border are gone, its words are still there.
    void boxesAreFlattened_data() { addRows({Kind::codeBox, Kind::keyCap, Kind::badge, Kind::highlight}); }

    void boxesAreFlattened()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, dark);
        const Drawn drawn = drawLine(kind, dark);
        const LinePicture::Prepared line = LinePicture::prepare(drawn.grey, drawn.text, drawn.pointerX);
        const QRect frame = drawn.frame.translated(-line.region.topLeft());
        QVERIFY(line.grey.rect().contains(frame));
        // Its left side and the room between it and its first letter, beside the letters.
        int lightest = 255, darkest = 255;
        for (int y = frame.top() + 4; y <= frame.bottom() - 4; ++y) {
            for (int x = frame.left(); x <= frame.left() + 4; ++x)
                lightest = std::min(lightest, int(line.grey.pixelColor(x, y).value()));
            for (int x = frame.left() + 6; x < frame.right() - 6; ++x)
                darkest = std::min(darkest, int(line.grey.pixelColor(x, y).value()));
        }
        QVERIFY2(lightest >= 235, qPrintable(QStringLiteral("the box's edge is %1 grey").arg(lightest)));
        QVERIFY2(darkest < 100, qPrintable(QStringLiteral("its words are %1 grey at darkest").arg(darkest)));
    }
};

QUORVEL_TEST_MAIN(TestLinePicture)
#include "tst_linepicture.moc"
