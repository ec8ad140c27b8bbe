// Paints the question pages that the anchor test and the capture benchmark read: realistic quiz and
// exam screens, each with our answer window where the program puts it, and writes the table of
// pointer positions and the line each pointer means.
//
//   build/tools/question-pages/quorvel_render_question_pages tests/engine/fixtures/question-pages
//
// Needs the DejaVu, Liberation, Nanum and URW fonts (fonts-dejavu-core, fonts-liberation, fonts-nanum,
// fonts-urw-base35).
// The pictures are committed; run this only when a page has to change.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Pixel sizes are rounded to whole pixels. Hinting is turned off, so glyph outlines are not
// snapped to the pixel grid.
QFont font(const QString &family, double pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f(family);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// These are the ten families main checks for before painting. If any one is not installed, main
// stops with "missing font".
const QString sans = QStringLiteral("DejaVu Sans");
const QString serif = QStringLiteral("DejaVu Serif");
const QString mono = QStringLiteral("DejaVu Sans Mono");
const QString gothic = QStringLiteral("NanumGothic");
const QString barun = QStringLiteral("NanumBarunGothic");
const QString myeongjo = QStringLiteral("NanumMyeongjo");
const QString arial = QStringLiteral("Liberation Sans");
const QString times = QStringLiteral("Liberation Serif");
const QString courier = QStringLiteral("Liberation Mono");
const QString geometric = QStringLiteral("URW Gothic");

// Records how a page's pointer was chosen: on the line's text, on its marker's centre, or in the
// gap below the line. main writes these as text, marker and gap.
enum class Aim { text, marker, gapBelow };

// One page being painted in logical pixels; the picture has `scale` device pixels per logical one.
class Page
{
public:
    // The image has `scale` device pixels per logical one, and the painter is scaled to match.
    // Every page therefore draws in logical coordinates, while pointer positions are stored in
    // device pixels. At scale 2, a 1920 × 1080 page gives a 3840 × 2160 picture. The painter stays
    // open until save() ends it.
    Page(QString name, QSize logical, double scale, QColor background)
        : name(std::move(name)), scale(scale), size(logical), image(logical * scale, QImage::Format_RGB32)
    {
        image.fill(background);
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
    }

    // Draws `text` with its baseline starting at (x, y); returns its box.
    QRectF text(double x, double y, const QString &text, const QFont &f, const QColor &color)
    {
        // Draws at the baseline and returns the text's box: top at y − ascent, width equal to the
        // advance, height equal to the font's full height. At a baseline of 344 with an ascent of
        // 14, the box starts at 330.
        p.setFont(f);
        p.setPen(color);
        p.drawText(QPointF(x, y), text);
        const QFontMetricsF metrics(f);
        return QRectF(x, y - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height());
    }

    // The ring's pen is r / 6 wide but never under 1: an r of 7 gives about 1.17 and an r of 5.5
    // gives 1. A checked radio adds a dot of half the radius, in `fill` when valid and in the
    // ring's colour otherwise. Returns the square around the ring.
    QRectF radio(QPointF centre, double r, const QColor &ring, bool checked = false, QColor fill = {})
    {
        p.setPen(QPen(ring, std::max(1.0, r / 6)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, r, r);
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill.isValid() ? fill : ring);
            p.drawEllipse(centre, r * 0.5, r * 0.5);
        }
        return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    }

    // The square is centred on `centre`, with a pen side / 9 wide and at least 1. A checked box is
    // filled in the colour and gets a white tick whose three points sit at fixed fractions of the
    // side. Returns the square.
    QRectF checkbox(QPointF centre, double side, const QColor &color, bool checked = false, double radius = 2)
    {
        const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
        p.setPen(QPen(color, std::max(1.0, side / 9)));
        if (checked) {
            p.setBrush(color);
            p.drawRoundedRect(box, radius, radius);
            QPainterPath tick;
            tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
            tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
            tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.30);
            p.setPen(QPen(Qt::white, side / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, radius, radius);
        }
        return box;
    }

    // An invalid border means no outline, and a radius of 0 draws square corners.
    void fill(const QRectF &rect, const QColor &color, double radius = 0, const QColor &border = {})
    {
        p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
        p.setBrush(color);
        if (radius > 0)
            p.drawRoundedRect(rect, radius, radius);
        else
            p.drawRect(rect);
    }

    void line(QPointF a, QPointF b, const QColor &color, double width = 1)
    {
        p.setPen(QPen(color, width));
        p.drawLine(a, b);
    }

    // The pointer and the line it means.
    void aim(const QRectF &box, Aim how, const QString &expected, const QRectF &marker = {},
             const QRectF &next = {})
    {
        // The default point is 0.3 of the box's width in from the left, but never more than 90 in,
        // at the box's vertical centre. A 200-wide box puts it 60 in; a 600-wide box puts it 90
        // in, near the start of a long line.
        QPointF at(box.left() + 0.3 * std::min(box.width(), 300.0), box.center().y());
        // A marker aim replaces both coordinates with the marker's centre; `marker` is read only
        // in this case. A gap aim keeps x and moves y 35 % of the way from this box's bottom to
        // the next box's top.
        if (how == Aim::marker)
            at = marker.center();
        else if (how == Aim::gapBelow)
            at.setY(box.bottom() + 0.35 * (next.top() - box.bottom()));
        // The point is stored in device pixels, together with the anchor text and how it was
        // aimed, for the table main writes.
        pointer = at * scale;
        anchor = expected;
        aimed = how;
    }

    // Our answer window as the program shows it: 460 × 460 at the top-right of the screen, 16 in,
    // the previous answer still on it.
    void answerWindow(const QString &answer)
    {
        // The frame sits 16 in from the right and top edges of the logical page; on a 1920-wide
        // page its left edge is at 1444.
        const QRectF frame(size.width() - 16 - 460, 16, 460, 460);
        // The save here and the restore at the end keep the window's opacity, pen and font from
        // reaching anything painted later.
        p.save();
        p.setOpacity(0.95);
        p.setPen(Qt::NoPen);
        // Black at alpha 204, which is 0.8 × 255.
        p.setBrush(QColor(0, 0, 0, qRound(0.8 * 255)));
        p.drawRoundedRect(frame, 20, 20);
        const QRectF inner = frame.adjusted(16, 16, -16, -16);
        // The icon is rendered into a 28 × 28 image and then painted at 14 × 14.
        QSvgRenderer cap(QStringLiteral(QUORVEL_ICONS "/graduation-cap-fill.svg"));
        // Combined with the window's 0.95, the icon is painted at an opacity of 0.665.
        p.setOpacity(0.95 * 0.7);
        QImage icon(28, 28, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            // The inner block ends this painter before the icon is drawn. SourceIn fills only
            // where the rendered icon has alpha, which turns its shape white.
            QPainter ip(&icon);
            cap.render(&ip);
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(icon.rect(), Qt::white);
        }
        p.drawImage(QRectF(inner.left(), inner.top() + 1, 14, 14), icon);
        // Back to the window's own opacity for the text.
        p.setOpacity(0.95);
        const QFont title = font(sans, 12, QFont::DemiBold);
        p.setFont(title);
        p.setPen(QColor(255, 255, 255, 178));
        p.drawText(QRectF(inner.left() + 20, inner.top(), 200, 16), Qt::AlignVCenter,
                   QStringLiteral("Answer"));
        p.setPen(Qt::white);
        p.setFont(font(sans, 16));
        // The answer wraps within the inner width, and its area stops 50 short of the bottom to
        // leave room for the footer.
        p.drawText(QRectF(inner.left(), inner.top() + 24, inner.width(), inner.height() - 50),
                   Qt::TextWordWrap, answer);
        // The footer: ↩ Answer · Ctrl+Space Close
        const QFont small = font(sans, 11);
        const QFont keyFont = font(sans, 11, QFont::DemiBold);
        double x = inner.left();
        // The footer items share this top edge, 17 above the inner bottom, and advance x from left
        // to right.
        const double y = inner.bottom() - 17;
        // Draws a label in a rounded capsule 12 wider than its text and 17 high, then moves x past
        // it with a gap of 5.
        const auto key = [&](const QString &label) {
            const double w = QFontMetricsF(keyFont).horizontalAdvance(label) + 12;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 38));
            p.drawRoundedRect(QRectF(x, y, w, 17), 6, 6);
            p.setFont(keyFont);
            p.setPen(QColor(255, 255, 255, 153));
            p.drawText(QRectF(x, y, w, 17), Qt::AlignCenter, label);
            x += w + 5;
        };
        // Draws a label without a capsule and moves x by its width plus 5.
        const auto word = [&](const QString &label) {
            p.setFont(small);
            p.setPen(QColor(255, 255, 255, 153));
            const double w = QFontMetricsF(small).horizontalAdvance(label);
            p.drawText(QRectF(x, y, w + 2, 17), Qt::AlignVCenter, label);
            x += w + 5;
        };
        // The footer runs capsule, word, separator, capsule, word, from left to right.
        key(QStringLiteral("\u21A9"));
        word(QStringLiteral("Answer"));
        word(QStringLiteral(" \u00B7 "));
        key(QStringLiteral("Ctrl+Space"));
        word(QStringLiteral("Close"));
        p.restore();
    }

    bool save(const QString &folder)
    {
        // The painter must end before the image is written.
        p.end();
        QImageWriter writer(QDir(folder).filePath(name + QStringLiteral(".png")), "png");
        writer.setQuality(0); // the strongest compression
        // When a write fails, main stops with 1.
        return writer.write(image);
    }

    // Used as the picture's file name without ".png" and as the first column of the table.
    QString name;
    double scale;
    // The logical size; the image's size is this times scale.
    QSize size;
    QImage image;
    QPainter p;
    // In device pixels, already multiplied by scale.
    QPointF pointer;
    // The text the pointer's line is expected to read as.
    QString anchor;
    Aim aimed = Aim::text;
};

// A quiz-navigation block: numbered boxes in a grid, some answered.
void navigationGrid(Page &page, QPointF origin, int count, const QColor &border, const QColor &text,
                    const QColor &answered, const QString &family = sans)
{
    // Places six cells per row, 40 apart across and 46 down, each 30 × 38. The first count / 2
    // cells are filled as answered, so 24 cells give four rows with the first twelve filled.
    for (int i = 0; i < count; ++i) {
        const QRectF cell(origin.x() + (i % 6) * 40, origin.y() + (i / 6) * 46, 30, 38);
        // An unanswered cell has a fully transparent fill, so only its border shows.
        page.fill(cell, i < count / 2 ? answered : QColor(0, 0, 0, 0), 3, border);
        page.p.setFont(font(family, 13));
        page.p.setPen(text);
        // The number is centred in the part of the cell above a 12-high strip, which the line
        // below marks off.
        page.p.drawText(cell.adjusted(0, 0, 0, -12), Qt::AlignCenter, QString::number(i + 1));
        page.line(QPointF(cell.left(), cell.bottom() - 12), QPointF(cell.right(), cell.bottom() - 12),
                  border);
    }
}

// The bar is 76 high, so page content starts below y 76. The tab is 240 wide at the top left, and
// the address field spans the width less 110 on each side. `dark` switches all three colours.
void browserBar(Page &page, const QString &tab, const QString &address, bool dark)
{
    const QColor bar = dark ? QColor(53, 54, 58) : QColor(222, 225, 230);
    const QColor field = dark ? QColor(32, 33, 36) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(200, 200, 200) : QColor(60, 64, 67);
    page.fill(QRectF(0, 0, page.size.width(), 76), bar);
    page.fill(QRectF(8, 6, 240, 30), field, 8);
    page.text(20, 26, tab, font(sans, 12), text);
    page.fill(QRectF(110, 42, page.size.width() - 220, 28), field, 14);
    page.text(130, 61, address, font(sans, 14), text);
}

// --- The pages ---

std::unique_ptr<Page> lmsRadioLight()
{
    // Each page is 1920 × 1080 logical at scale 1 unless its constructor says otherwise. Each is
    // built the same way: background, content, an aim, then the answer window.
    auto owned = std::make_unique<Page>(QStringLiteral("lms-radio-light"), QSize(1920, 1080), 1,
                                        QColor(255, 255, 255));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Quiz: Cell biology"),
               QStringLiteral("https://moodle.example.edu/mod/quiz/attempt.php?attempt=4411&page=3"), false);
    // A dark course header across the full width, just under the browser bar.
    page.fill(QRectF(0, 76, 1920, 60), QColor(31, 59, 87));
    page.text(40, 114, QStringLiteral("Biology 101"), font(sans, 20, QFont::Bold), Qt::white);
    page.text(40, 180, QStringLiteral("Home / Courses / Biology 101 / Unit 3 / Quiz: Cell biology"),
              font(sans, 13), QColor(0, 94, 166));
    // Question information box.
    page.fill(QRectF(40, 220, 150, 150), QColor(248, 249, 250), 2, QColor(206, 212, 218));
    page.text(52, 246, QStringLiteral("Question 4"), font(sans, 14, QFont::Bold), QColor(33, 37, 41));
    page.text(52, 272, QStringLiteral("Not yet answered"), font(sans, 12), QColor(33, 37, 41));
    page.text(52, 294, QStringLiteral("Marked out of 1.00"), font(sans, 12), QColor(33, 37, 41));
    page.text(52, 326, QStringLiteral("Flag question"), font(sans, 12), QColor(0, 94, 166));
    page.fill(QRectF(210, 220, 1180, 330), QColor(231, 243, 245), 2);
    const QColor ink(0, 20, 40);
    page.text(230, 262,
              QStringLiteral("Which organelle is the site of cellular respiration in eukaryotic cells?"),
              font(sans, 15), ink);
    page.text(230, 304, QStringLiteral("Select one:"), font(sans, 15), ink);
    const QStringList options = {QStringLiteral("a. the ribosome"), QStringLiteral("b. the mitochondrion"),
                                 QStringLiteral("c. the Golgi apparatus"), QStringLiteral("d. the nucleus")};
    // Options sit 34 apart from a baseline of 344. Each radio is centred 5 above its baseline,
    // level with the middle of the text.
    for (int i = 0; i < options.size(); ++i) {
        const double y = 344 + i * 34;
        const QRectF marker = page.radio(QPointF(242, y - 5), 7, QColor(118, 118, 118));
        const QRectF box = page.text(262, y, options[i], font(sans, 15), ink);
        // Only the second option is aimed at, on its radio's centre.
        if (i == 1)
            page.aim(box, Aim::marker, options[i], marker);
    }
    page.fill(QRectF(1240, 570, 150, 38), QColor(15, 108, 191), 4);
    page.text(1262, 595, QStringLiteral("Next page"), font(sans, 15), Qt::white);
    // Quiz navigation at the right, mostly under the answer window.
    page.fill(QRectF(1440, 150, 440, 560), QColor(255, 255, 255), 4, QColor(222, 226, 230));
    page.text(1460, 184, QStringLiteral("Quiz navigation"), font(sans, 16, QFont::Bold), QColor(33, 37, 41));
    // 24 cells: twelve answered, in four rows from y 210.
    navigationGrid(page, QPointF(1460, 210), 24, QColor(143, 149, 158), QColor(33, 37, 41),
                   QColor(222, 226, 230));
    page.text(1460, 560, QStringLiteral("Finish attempt ..."), font(sans, 14), QColor(0, 94, 166));
    page.text(1460, 600, QStringLiteral("Time left 0:21:07"), font(sans, 14), QColor(33, 37, 41));
    // Painted last on every page, so the window covers whatever lies under its frame at the top
    // right; here that is most of the navigation panel.
    page.answerWindow(QStringLiteral("**Answer: c. 0.25 mol/L**\n\nThe dilution keeps the amount of solute: "
                                     "c1V1 = c2V2, so c2 = 1.0 × 50 / 200 = 0.25 mol/L."));
    return owned;
}

std::unique_ptr<Page> lmsDarkLowContrast()
{
    auto owned = std::make_unique<Page>(QStringLiteral("lms-dark-lowcontrast"), QSize(1920, 1080), 1,
                                        QColor(30, 30, 30));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Physics quiz"),
               QStringLiteral("https://lms.example.com/course/phys-110/quiz/7/question/5"), true);
    // Both greys are close to the 30, 30, 30 background, giving this page's low contrast.
    const QColor ink(140, 140, 140), dim(100, 100, 100);
    page.fill(QRectF(0, 76, 280, 1004), QColor(37, 37, 38));
    const QStringList side = {QStringLiteral("Dashboard"), QStringLiteral("Courses"),
                              QStringLiteral("Calendar"), QStringLiteral("Grades"),
                              QStringLiteral("Messages")};
    // The sidebar's links, 40 apart.
    for (int i = 0; i < side.size(); ++i)
        page.text(36, 130 + i * 40, side[i], font(sans, 14), dim);
    page.text(340, 140, QStringLiteral("Question 5 of 12"), font(sans, 13), dim);
    page.text(
        340, 180,
        QStringLiteral("A car accelerates uniformly from rest to 24 m/s in 4.0 s. What is its acceleration?"),
        font(sans, 13), ink);
    const QStringList options = {QStringLiteral("A) 4.0 metres per second squared"),
                                 QStringLiteral("B) 6.0 metres per second squared"),
                                 QStringLiteral("C) 8.0 metres per second squared"),
                                 QStringLiteral("D) 96 metres per second squared")};
    QList<QRectF> boxes;
    for (int i = 0; i < options.size(); ++i) {
        const double y = 226 + i * 30;
        // The first radio is drawn checked, while the aim is on the second option.
        page.radio(QPointF(352, y - 4), 6, QColor(95, 95, 95), i == 0, QColor(95, 95, 95));
        boxes << page.text(370, y, options[i], font(sans, 13), ink);
    }
    // The pointer goes 35 % of the way from the bottom of option B's box to the top of option C's.
    // The point is nearer B, so the gap counts as B's line.
    page.aim(boxes[1], Aim::gapBelow, options[1], {}, boxes[2]);
    page.fill(QRectF(340, 360, 110, 34), QColor(50, 50, 52), 6, QColor(70, 70, 70));
    page.text(356, 382, QStringLiteral("Check"), font(sans, 13), ink);
    page.text(340, 460,
              QStringLiteral("Hint: acceleration is the change in velocity divided by the time it took."),
              font(sans, 13), dim);
    page.answerWindow(
        QStringLiteral("The correct answer is B) 2.4 N.\n\nF = m × a = 1.2 kg × 2.0 m/s² = 2.4 N."));
    return owned;
}

std::unique_ptr<Page> checkboxSerif()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("checkbox-serif"), QSize(1920, 1080), 1, QColor(250, 246, 236));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Photosynthesis test"),
               QStringLiteral("https://school.example.net/tests/photosynthesis?part=2"), false);
    const QColor ink(40, 36, 30);
    page.text(200, 160, QStringLiteral("Part 2 — Photosynthesis"), font(serif, 26, QFont::Bold), ink);
    page.text(200, 220, QStringLiteral("7. Select all statements that are true."), font(serif, 17), ink);
    const QStringList options = {QStringLiteral("A. The light reactions occur in the thylakoid membrane."),
                                 QStringLiteral("B. Oxygen is released by the Calvin cycle."),
                                 QStringLiteral("C. Chlorophyll absorbs mostly green light."),
                                 QStringLiteral("D. Carbon dioxide is fixed in the stroma.")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 270 + i * 40;
        // Each checkbox is centred 6 above its baseline; only the first is ticked.
        page.checkbox(QPointF(216, y - 6), 15, QColor(90, 80, 70), i == 0);
        const QRectF box = page.text(236, y, options[i], font(serif, 17), ink);
        // The third option is aimed at on its text.
        if (i == 2)
            page.aim(box, Aim::text, options[i]);
    }
    page.text(200, 470, QStringLiteral("8. Name the pigment that gives leaves their colour."),
              font(serif, 17), ink);
    // An empty answer field for the next question, then a timer box to the right.
    page.fill(QRectF(200, 490, 600, 40), Qt::white, 3, QColor(190, 180, 160));
    page.fill(QRectF(1100, 520, 300, 90), QColor(255, 252, 245), 4, QColor(190, 180, 160));
    page.text(1120, 556, QStringLiteral("Time left"), font(serif, 15), ink);
    page.text(1120, 590, QStringLiteral("00:14:32"), font(mono, 18), ink);
    page.answerWindow(QStringLiteral("Correct: A and D.\n\nThe light reactions run in the thylakoid "
                                     "membrane, and CO2 is fixed in the stroma by the Calvin cycle."));
    return owned;
}

std::unique_ptr<Page> physicsSmall()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("physics-12px"), QSize(1920, 1080), 1, QColor(246, 247, 249));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Mechanics — practice"),
               QStringLiteral("https://edu.example.org/practice/mechanics/pendulum"), false);
    const QColor ink(33, 33, 33);
    page.fill(QRectF(240, 110, 1000, 520), Qt::white, 6, QColor(220, 222, 226));
    // This page uses 12-pixel text throughout.
    page.text(264, 140, QStringLiteral("Practice set 2 · Question 9"), font(sans, 12), QColor(110, 110, 110));
    page.text(
        264, 170,
        QStringLiteral(
            "A simple pendulum of length 0.36 m swings with small amplitude. Taking g = 9.8 m/s2, what is"),
        font(sans, 12), ink);
    page.text(264, 188,
              QStringLiteral("the time it takes to swing from one side to the other (half a period)?"),
              font(sans, 12), ink);
    const QStringList options = {QStringLiteral("(a) 0.6 s"), QStringLiteral("(b) 1.2 s"),
                                 QStringLiteral("(c) 2.4 s"), QStringLiteral("(d) 4.8 s")};
    for (int i = 0; i < options.size(); ++i) {
        // Options sit 24 apart, and the aim is on the second option's radio.
        const double y = 224 + i * 24;
        const QRectF marker = page.radio(QPointF(276, y - 4), 6, QColor(120, 120, 120));
        const QRectF box = page.text(292, y, options[i], font(sans, 12), ink);
        if (i == 1)
            page.aim(box, Aim::marker, options[i], marker);
    }
    page.text(264, 346, QStringLiteral("Show working"), font(sans, 12), QColor(25, 103, 210));
    // Navigation far from the pointer: a grid of small boxes.
    page.text(1300, 680, QStringLiteral("Questions"), font(sans, 12, QFont::Bold), ink);
    // 18 cells: nine answered, in three rows.
    navigationGrid(page, QPointF(1300, 700), 18, QColor(160, 160, 160), ink, QColor(210, 230, 250));
    page.answerWindow(QStringLiteral("Answer: (b) 0.98 s\n\nT = 2π√(L/g) = 2π√(0.24/9.8) ≈ 0.98 s."));
    return owned;
}

std::unique_ptr<Page> tableOptions()
{
    auto owned = std::make_unique<Page>(QStringLiteral("table-options"), QSize(1920, 1080), 1, Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("Circuits lab quiz"),
               QStringLiteral("https://labs.example.edu/circuits/quiz/ohm"), false);
    const QColor ink(20, 20, 20), grid(180, 180, 180);
    page.text(
        120, 140,
        QStringLiteral(
            "The table shows readings taken across a resistor. Which voltage gives a current of 0.19 A?"),
        font(sans, 13), ink);
    const QStringList head = {QStringLiteral("Trial"), QStringLiteral("Voltage (V)"),
                              QStringLiteral("Current (A)")};
    const QList<QStringList> rows = {{"1", "1.0", "0.05"},
                                     {"2", "2.0", "0.10"},
                                     {"3", "3.0", "0.15"},
                                     {"4", "4.0", "0.20"},
                                     {"5", "5.0", "0.25"}};
    // The header labels sit at a baseline of 196, inside the first band between 174 and 204.
    for (int c = 0; c < 3; ++c)
        page.text(136 + c * 130, 196, head[c], font(sans, 13, QFont::Bold), ink);
    // Seven horizontal rules, r from 0 to 6, 30 apart from 174 to 354: one above the header, one
    // below each band.
    for (int r = 0; r <= rows.size() + 1; ++r)
        page.line(QPointF(120, 174 + r * 30), QPointF(510, 174 + r * 30), grid);
    // Four vertical rules 130 apart, from 120 to 510, each running down to the last horizontal
    // rule.
    for (int c = 0; c <= 3; ++c)
        page.line(QPointF(120 + c * 130, 174), QPointF(120 + c * 130, 174 + (rows.size() + 1) * 30), grid);
    // Row r's baseline is 226 + 30r, inside the band that starts at 204 + 30r.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            page.text(136 + c * 130, 226 + r * 30, rows[r][c], font(sans, 13), ink);
    const QStringList options = {QStringLiteral("a) 1.9 V"), QStringLiteral("b) 2.6 V"),
                                 QStringLiteral("c) 3.8 V"), QStringLiteral("d) 5.1 V")};
    for (int i = 0; i < options.size(); ++i) {
        // The options share the baselines of the first four table rows and stand to the right of
        // the table.
        const double y = 226 + i * 30;
        page.radio(QPointF(672, y - 4), 6, QColor(110, 110, 110));
        const QRectF box = page.text(688, y, options[i], font(sans, 13), ink);
        if (i == 2)
            page.aim(box, Aim::text, options[i]);
    }
    page.text(120, 420, QStringLiteral("Attempt 1 of 2. Your answer is saved automatically."), font(sans, 12),
              QColor(100, 100, 100));
    page.answerWindow(QStringLiteral("**d) 12 Ω**\n\nR = V / I = 3.0 V / 0.25 A = 12 Ω."));
    return owned;
}

std::unique_ptr<Page> codeQuestion()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("code-question"), QSize(1920, 1080), 1, QColor(250, 250, 250));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Python quiz"),
               QStringLiteral("https://code.example.io/quiz/python/loops/12"), false);
    const QColor ink(30, 30, 30);
    page.text(100, 140, QStringLiteral("What happens when this program runs?"),
              font(sans, 18, QFont::DemiBold), ink);
    page.fill(QRectF(100, 170, 640, 230), QColor(39, 40, 34), 6);
    const QStringList code = {QStringLiteral("values = [1, 2, 3, \"4\"]"), QStringLiteral("total = 0"),
                              QStringLiteral("for v in values:"), QStringLiteral("    total += v"),
                              QStringLiteral("print(total)")};
    for (int i = 0; i < code.size(); ++i)
        page.text(124, 206 + i * 26, code[i], font(mono, 15), QColor(248, 248, 242));
    const QStringList options = {QStringLiteral("A. It prints 6"), QStringLiteral("B. It prints 10"),
                                 QStringLiteral("C. It raises a TypeError"),
                                 QStringLiteral("D. It prints nothing")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 214 + i * 44;
        // Each option sits in its own bordered card, 44 apart.
        page.fill(QRectF(800, y - 28, 520, 40), Qt::white, 6, QColor(210, 210, 210));
        page.radio(QPointF(824, y - 8), 8, QColor(120, 120, 120));
        const QRectF box = page.text(844, y, options[i], font(sans, 16), ink);
        // The aim is on the third option's text, not on its card.
        if (i == 2)
            page.aim(box, Aim::text, options[i]);
    }
    page.answerWindow(QStringLiteral("B. It prints 10.\n\nrange(5) gives 0 to 4, and their sum is 10."));
    return owned;
}

std::unique_ptr<Page> codeLine()
{
    auto owned = std::make_unique<Page>(QStringLiteral("code-line"), QSize(1920, 1080), 1, Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("Iterators — Reference"),
               QStringLiteral("https://docs.example.org/tutorial/iterators.html"), false);
    const QColor ink(34, 34, 34);
    page.text(300, 150, QStringLiteral("Reversing a sequence"), font(serif, 30), ink);
    page.text(300, 200,
              QStringLiteral(
                  "To loop over a sequence in reverse, first specify the sequence in a forward direction"),
              font(serif, 16), ink);
    page.text(
        300, 224,
        QStringLiteral("and then call the built-in function shown below. What does the loop print last?"),
        font(serif, 16), ink);
    // A bordered, light green block for the interpreter session.
    page.fill(QRectF(300, 250, 820, 150), QColor(238, 255, 204), 0, QColor(170, 204, 153));
    const QStringList code = {QStringLiteral(">>> items = ['pear', 'fig', 'plum']"),
                              QStringLiteral(">>> for item in reversed(items):"),
                              QStringLiteral("...     print(item.upper())"), QStringLiteral("...")};
    for (int i = 0; i < code.size(); ++i) {
        const QRectF box = page.text(320, 282 + i * 28, code[i], font(mono, 14), QColor(51, 51, 51));
        // The pointer lands on the second code line, the one that calls reversed().
        if (i == 1)
            page.aim(box, Aim::text, code[i]);
    }
    page.text(
        300, 440,
        QStringLiteral("The loop runs three times; each name is printed in upper case on its own line."),
        font(serif, 16), ink);
    // The contents column at the left is drawn after the article, over its own grey ground.
    page.fill(QRectF(40, 120, 200, 400), QColor(240, 240, 240));
    const QStringList toc = {QStringLiteral("Contents"), QStringLiteral("Looping"),
                             QStringLiteral("Iterators"), QStringLiteral("Generators"),
                             QStringLiteral("Exercises")};
    // Only the first entry is bold.
    for (int i = 0; i < toc.size(); ++i)
        page.text(56, 150 + i * 30, toc[i], font(sans, 13, i ? QFont::Normal : QFont::Bold),
                  QColor(60, 60, 60));
    page.answerWindow(
        QStringLiteral("It prints PEAR last.\n\nreversed() walks the list from its end: PLUM, FIG, PEAR."));
    return owned;
}

std::unique_ptr<Page> examSerifPaper()
{
    auto owned = std::make_unique<Page>(QStringLiteral("exam-serif-bubbles"), QSize(1920, 1080), 1,
                                        QColor(255, 253, 245));
    Page &page = *owned;
    const QColor ink(25, 25, 25);
    // No browser bar here; a 50-high viewer strip sits at the top instead.
    page.fill(QRectF(0, 0, 1920, 50), QColor(60, 60, 60));
    page.text(20, 32, QStringLiteral("exam-viewer — Biology final (page 3 of 8)"), font(sans, 14),
              QColor(230, 230, 230));
    page.text(360, 130, QStringLiteral("Section B: Ecology"), font(serif, 24, QFont::Bold), ink);
    page.text(360, 180, QStringLiteral("14. Which process returns nitrogen from the air to the soil?"),
              font(serif, 18), ink);
    const QStringList options = {QStringLiteral("a. Transpiration of water by leaves"),
                                 QStringLiteral("b. Decomposition of dead matter"),
                                 QStringLiteral("c. Nitrogen fixation by bacteria"),
                                 QStringLiteral("d. Respiration of animals")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 230 + i * 38;
        // Larger radios of radius 9; the aim is on the third option's marker.
        const QRectF marker = page.radio(QPointF(392, y - 6), 9, QColor(60, 60, 60));
        const QRectF box = page.text(414, y, options[i], font(serif, 18), ink);
        if (i == 2)
            page.aim(box, Aim::marker, options[i], marker);
    }
    page.text(360, 420, QStringLiteral("15. Name two abiotic factors that limit the size of a population."),
              font(serif, 18), ink);
    // Three ruled answer lines, 40 apart.
    for (int i = 0; i < 3; ++i)
        page.line(QPointF(390, 470 + i * 40), QPointF(1200, 470 + i * 40), QColor(170, 170, 170));
    page.text(1700, 1050, QStringLiteral("Page 3"), font(serif, 14), QColor(120, 120, 120));
    page.answerWindow(QStringLiteral("b. Producers\n\nProducers such as plants make their own food by "
                                     "photosynthesis and form the first level of the food chain."));
    return owned;
}

std::unique_ptr<Page> koreanQuiz()
{
    auto owned = std::make_unique<Page>(QStringLiteral("korean-quiz"), QSize(1920, 1080), 1, Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("생명과학 퀴즈"),
               QStringLiteral("https://edu.example.kr/quiz/biology/12"), false);
    const QColor ink(34, 34, 34);
    page.text(300, 150, QStringLiteral("생명과학 I · 단원 평가"), font(gothic, 26, QFont::Bold), ink);
    page.text(300, 210, QStringLiteral("3. 다음 중 광합성이 일어나는 세포 소기관은 무엇입니까?"),
              font(gothic, 18), ink);
    const QStringList options = {QStringLiteral("① 미토콘드리아"), QStringLiteral("② 엽록체"),
                                 QStringLiteral("③ 리보솜"), QStringLiteral("④ 골지체")};
    const QStringList labels = {QStringLiteral("1) 미토콘드리아"), QStringLiteral("2) 엽록체"),
                                QStringLiteral("3) 리보솜"), QStringLiteral("4) 골지체")};
    // The drawn labels are the "1)" list. Radios sit 40 apart, and the second label is aimed at on
    // its text.
    for (int i = 0; i < labels.size(); ++i) {
        const double y = 262 + i * 40;
        page.radio(QPointF(316, y - 6), 8, QColor(150, 150, 150));
        const QRectF box = page.text(336, y, labels[i], font(gothic, 18), ink);
        if (i == 1)
            page.aim(box, Aim::text, labels[i]);
    }
    // A green submit button under the options.
    page.fill(QRectF(300, 440, 120, 40), QColor(3, 199, 90), 6);
    page.text(330, 467, QStringLiteral("제출하기"), font(gothic, 16, QFont::Bold), Qt::white);
    page.answerWindow(QStringLiteral("정답: ③ 리보솜\n\n리보솜은 단백질을 합성하는 세포 소기관입니다."));
    return owned;
}

std::unique_ptr<Page> koreanCheckboxDark()
{
    auto owned = std::make_unique<Page>(QStringLiteral("korean-checkbox-dark"), QSize(1920, 1080), 1,
                                        QColor(24, 26, 27));
    Page &page = *owned;
    browserBar(page, QStringLiteral("과학 평가"), QStringLiteral("https://class.example.kr/assess/science/5"),
               true);
    const QColor ink(210, 210, 210), muted(150, 150, 150);
    page.text(260, 140, QStringLiteral("문항 5 / 10"), font(barun, 15), muted);
    page.text(260, 184, QStringLiteral("옳은 것을 모두 고르시오."), font(barun, 17), ink);
    const QStringList options = {QStringLiteral("가. 물은 1기압에서 100도에 끓는다."),
                                 QStringLiteral("나. 소금물은 순수한 물보다 먼저 언다."),
                                 QStringLiteral("다. 얼음이 녹으면 부피가 줄어든다."),
                                 QStringLiteral("라. 기체는 온도가 오르면 부피가 줄어든다.")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 232 + i * 38;
        // Rounded checkboxes of side 16. The first is ticked, and the aim is on the third one's
        // marker.
        const QRectF marker = page.checkbox(QPointF(272, y - 6), 16, QColor(160, 160, 160), i == 0, 3);
        const QRectF box = page.text(292, y, options[i], font(barun, 17), ink);
        if (i == 2)
            page.aim(box, Aim::marker, options[i], marker);
    }
    page.answerWindow(
        QStringLiteral("정답: 가, 다\n\n물은 1기압에서 100도에 끓고, 얼음이 녹으면 부피가 줄어듭니다."));
    return owned;
}

std::unique_ptr<Page> mixedKoreanEnglish()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("mixed-ko-en"), QSize(1920, 1080), 1, QColor(248, 249, 250));
    Page &page = *owned;
    browserBar(page, QStringLiteral("프로그래밍 기초"),
               QStringLiteral("https://learn.example.kr/python/quiz/list-methods"), false);
    const QColor ink(33, 37, 41);
    // A white rounded card holding the question and options.
    page.fill(QRectF(380, 110, 1000, 460), Qt::white, 10, QColor(222, 226, 230));
    page.text(420, 160, QStringLiteral("Python 기초 · 문제 7"), font(gothic, 16), QColor(108, 117, 125));
    // Korean and Latin text share one bold line, whose box is kept for the aim.
    const QRectF question = page.text(420, 206, QStringLiteral("다음 중 Python 리스트의 메서드가 아닌 것은?"),
                                      font(gothic, 20, QFont::Bold), ink);
    // Here the pointer is on the question, not on an option.
    page.aim(question, Aim::text, QStringLiteral("다음 중 Python 리스트의 메서드가 아닌 것은?"));
    const QStringList options = {QStringLiteral("A. append()"), QStringLiteral("B. extend()"),
                                 QStringLiteral("C. push()"), QStringLiteral("D. insert()")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 262 + i * 46;
        // Options sit in rounded boxes 46 apart, in the monospace family, with no markers.
        page.fill(QRectF(420, y - 30, 420, 42), QColor(248, 249, 250), 8, QColor(222, 226, 230));
        page.text(440, y, options[i], font(mono, 17), ink);
    }
    page.answerWindow(QStringLiteral(
        "정답: C. push()\n\n파이썬 리스트에는 push()가 없고, 끝에 넣을 때는 append()를 씁니다."));
    return owned;
}

std::unique_ptr<Page> bulletsIconsDark()
{
    auto owned = std::make_unique<Page>(QStringLiteral("bullets-icons-dark"), QSize(1920, 1080), 1,
                                        QColor(13, 17, 23));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Threads — study notes"),
               QStringLiteral("https://notes.example.dev/os/threads#review"), true);
    const QColor ink(201, 209, 217), muted(139, 148, 158), accent(88, 166, 255);
    page.text(200, 150, QStringLiteral("Review: threads and processes"), font(sans, 24, QFont::Bold), ink);
    const QStringList facts = {
        QStringLiteral("Threads of one process share its heap and open files."),
        QStringLiteral("Each thread has its own stack and registers."),
        QStringLiteral("A context switch between threads is cheaper than between processes.")};
    // Three facts 32 apart, each with a 6-wide bullet drawn straight through the painter.
    for (int i = 0; i < facts.size(); ++i) {
        const double y = 200 + i * 32;
        page.p.setPen(Qt::NoPen);
        page.p.setBrush(muted);
        const QRectF bullet(212, y - 9, 6, 6);
        page.p.drawEllipse(bullet);
        const QRectF box = page.text(232, y, facts[i], font(sans, 16), ink);
        if (i == 1)
            page.aim(box, Aim::marker, facts[i], bullet.adjusted(-1, -1, 1, 1));
    }
    // An information icon before a hint.
    page.radio(QPointF(210, 318), 8, accent);
    // The "i" sits inside a ring drawn with radio(), a round mark that belongs to no option.
    page.text(207, 323, QStringLiteral("i"), font(sans, 12, QFont::Bold), accent);
    page.text(228, 324, QStringLiteral("Hint: think about what a thread needs of its own to run code."),
              font(sans, 14), muted);
    page.text(200, 380, QStringLiteral("Which of these does each thread have of its own?"), font(sans, 16),
              ink);
    const QStringList options = {QStringLiteral("A. Heap"), QStringLiteral("B. Stack"),
                                 QStringLiteral("C. Open files"), QStringLiteral("D. Code segment")};
    // Options with radios but no aim; the aim stays on the second fact.
    for (int i = 0; i < options.size(); ++i) {
        const double y = 420 + i * 34;
        page.radio(QPointF(212, y - 6), 8, muted);
        page.text(230, y, options[i], font(sans, 16), ink);
    }
    page.answerWindow(QStringLiteral(
        "A. Heap — no: threads of one process share the heap. Each thread has its own stack."));
    return owned;
}

std::unique_ptr<Page> fourKExam()
{
    // At scale 2 the picture is 3840 × 2160, and the stored pointer is twice its logical position.
    auto owned =
        std::make_unique<Page>(QStringLiteral("exam-4k"), QSize(1920, 1080), 2, QColor(243, 244, 246));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Final exam — Chemistry"),
               QStringLiteral("https://exam.example.edu/chem-201/final/question/18"), false);
    const QColor ink(17, 24, 39), muted(107, 114, 128);
    page.fill(QRectF(40, 100, 260, 900), Qt::white, 8, QColor(229, 231, 235));
    page.text(60, 136, QStringLiteral("Questions"), font(sans, 15, QFont::Bold), ink);
    // 30 cells: fifteen answered, in five rows.
    navigationGrid(page, QPointF(60, 160), 30, QColor(209, 213, 219), ink, QColor(219, 234, 254));
    page.fill(QRectF(340, 100, 1040, 600), Qt::white, 8, QColor(229, 231, 235));
    page.text(370, 140, QStringLiteral("Question 18 (2 points)"), font(sans, 14), muted);
    page.text(370, 180, QStringLiteral("What is the pH of a 0.001 M solution of hydrochloric acid?"),
              font(sans, 18), ink);
    const QStringList options = {QStringLiteral("A. 1"), QStringLiteral("B. 3"), QStringLiteral("C. 7"),
                                 QStringLiteral("D. 11")};
    const QStringList longer = {QStringLiteral("A. pH 1, strongly acidic"), QStringLiteral("B. pH 3, acidic"),
                                QStringLiteral("C. pH 7, neutral"), QStringLiteral("D. pH 11, basic")};
    // The longer labels are the ones drawn, 40 apart; the second is aimed at on its text.
    for (int i = 0; i < longer.size(); ++i) {
        const double y = 232 + i * 40;
        page.radio(QPointF(384, y - 6), 8, QColor(156, 163, 175));
        const QRectF box = page.text(404, y, longer[i], font(sans, 17), ink);
        if (i == 1)
            page.aim(box, Aim::text, longer[i]);
    }
    Q_UNUSED(options);
    // A blue Next button at the card's lower right.
    page.fill(QRectF(1240, 640, 120, 40), QColor(37, 99, 235), 6);
    page.text(1262, 666, QStringLiteral("Next"), font(sans, 16), Qt::white);
    page.answerWindow(QStringLiteral("C. 4.0\n\n[H+] = 1.0 × 10^-4 M, so pH = -log(1.0 × 10^-4) = 4.0."));
    return owned;
}

std::unique_ptr<Page> formsCheckbox()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("forms-checkbox"), QSize(1920, 1080), 1, QColor(240, 235, 248));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Astronomy check-in"),
               QStringLiteral("https://forms.example.com/d/e/1FAIpQL-astronomy/viewform"), false);
    const QColor ink(32, 33, 36), purple(103, 58, 183);
    // A purple strip 10 high above the white header card. The card starts at 108, so it covers the
    // strip's last two pixels.
    page.fill(QRectF(610, 100, 700, 10), purple, 0);
    page.fill(QRectF(610, 108, 700, 110), Qt::white, 0);
    page.text(634, 160, QStringLiteral("Astronomy check-in"), font(sans, 28), ink);
    page.text(634, 196, QStringLiteral("* Required"), font(sans, 13), QColor(217, 48, 37));
    page.fill(QRectF(610, 232, 700, 300), Qt::white, 8);
    page.text(634, 276, QStringLiteral("Which statements about the planets are true? *"), font(sans, 16),
              ink);
    const QStringList options = {
        QStringLiteral("Mercury is the closest planet to the Sun"), QStringLiteral("Venus has no atmosphere"),
        QStringLiteral("Jupiter is the largest planet"), QStringLiteral("Mars has two small moons")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 330 + i * 48;
        // Unticked boxes of side 18, 48 apart; the aim is on the third one's marker.
        const QRectF marker = page.checkbox(QPointF(645, y - 5), 18, QColor(95, 99, 104), false, 2);
        const QRectF box = page.text(676, y, options[i], font(sans, 14), ink);
        if (i == 2)
            page.aim(box, Aim::marker, options[i], marker);
    }
    page.answerWindow(QStringLiteral(
        "True: Mercury is the closest planet, Jupiter is the largest, and Mars has two moons."));
    return owned;
}

std::unique_ptr<Page> lowContrastLight()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("low-contrast-light"), QSize(1920, 1080), 1, Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("History quiz"),
               QStringLiteral("https://quiz.example.org/history/industrial-revolution"), false);
    // Grey 160 text on white, with no markers beside the options.
    const QColor ink(160, 160, 160);
    page.text(520, 170, QStringLiteral("In which country did the Industrial Revolution begin?"),
              font(sans, 14), ink);
    const QStringList options = {QStringLiteral("(a) France"), QStringLiteral("(b) Great Britain"),
                                 QStringLiteral("(c) Germany"), QStringLiteral("(d) The United States")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 214 + i * 30;
        // The second option is aimed at on its text.
        const QRectF box = page.text(540, y, options[i], font(sans, 14), ink);
        if (i == 1)
            page.aim(box, Aim::text, options[i]);
    }
    // Previous and Next appear as plain coloured words.
    page.text(520, 360, QStringLiteral("Previous"), font(sans, 14), QColor(140, 170, 200));
    page.text(1300, 360, QStringLiteral("Next"), font(sans, 14), QColor(140, 170, 200));
    page.answerWindow(
        QStringLiteral("(c) 1789\n\nThe French Revolution began in 1789 with the storming of the Bastille."));
    return owned;
}

std::unique_ptr<Page> monoTerminalQuiz()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("terminal-quiz"), QSize(1920, 1080), 1, QColor(40, 42, 54));
    Page &page = *owned;
    const QColor ink(248, 248, 242), green(80, 250, 123), muted(98, 114, 164);
    // A terminal title strip 34 high replaces the browser bar.
    page.fill(QRectF(0, 0, 1920, 34), QColor(33, 34, 44));
    page.text(12, 23, QStringLiteral("student@lab: ~/quiz"), font(sans, 13), QColor(190, 190, 190));
    // Empty strings keep their place, so each line's index is both its row and its position in
    // `boxes`.
    const QStringList lines = {QStringLiteral("$ ./quiz --topic networking"),
                               QStringLiteral("Question 4/10: Which port does HTTPS use by default?"),
                               QString(),
                               QStringLiteral("  [A] 21"),
                               QStringLiteral("  [B] 80"),
                               QStringLiteral("  [C] 443"),
                               QStringLiteral("  [D] 8080"),
                               QString(),
                               QStringLiteral("Your choice (A-D): ")};
    QList<QRectF> boxes;
    // Lines sit 22 apart from 70; only the command line is green.
    for (int i = 0; i < lines.size(); ++i)
        boxes << page.text(16, 70 + i * 22, lines[i], font(mono, 15), i == 0 ? green : ink);
    // Between "[B] 80" and "[C] 443", nearer the first.
    page.aim(boxes[4], Aim::gapBelow, lines[4].trimmed(), {}, boxes[5]);
    // Placed at row 12 (y 334), four rows below the prompt at row 8.
    page.text(16, 70 + 12 * 22, QStringLiteral("# score so far: 3/3"), font(mono, 15), muted);
    page.answerWindow(QStringLiteral("[B] 53\n\nDNS answers on port 53, over UDP for most queries."));
    return owned;
}

// Small text with decimals and units on a dark page: the decimal point and the spaces are a pixel or
// two wide at this size.
std::unique_ptr<Page> powerDarkSmall()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("power-dark-13px"), QSize(1920, 1080), 1, QColor(32, 33, 36));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Electricity — unit test"),
               QStringLiteral("https://class.example.com/physics/electricity/test/3"), true);
    const QColor ink(218, 220, 224), muted(154, 160, 166), ring(128, 134, 139);
    // A bordered card behind the question and options.
    page.fill(QRectF(360, 110, 900, 420), QColor(41, 42, 45), 8, QColor(60, 64, 67));
    page.text(390, 146, QStringLiteral("Question 3 · 1 point"), font(arial, 13), muted);
    page.text(390, 178,
              QStringLiteral("A 12 V battery drives a current of 0.4 A through a lamp. At what rate does the "
                             "lamp use energy?"),
              font(arial, 13), ink);
    const QStringList options = {QStringLiteral("a) 0.03 W"), QStringLiteral("b) 3.0 W"),
                                 QStringLiteral("c) 4.8 W"), QStringLiteral("d) 30 W")};
    for (int i = 0; i < options.size(); ++i) {
        // Options sit 28 apart; the third is aimed at on its text.
        const double y = 222 + i * 28;
        page.radio(QPointF(402, y - 4), 7, ring);
        const QRectF box = page.text(420, y, options[i], font(arial, 13), ink);
        if (i == 2)
            page.aim(box, Aim::text, options[i]);
    }
    page.text(390, 360, QStringLiteral("Power is the product of voltage and current."), font(arial, 13),
              muted);
    // A radius of 18 on a 36-high button gives fully round ends.
    page.fill(QRectF(1130, 470, 110, 36), QColor(138, 180, 248), 18);
    page.text(1158, 493, QStringLiteral("Submit"), font(arial, 13, QFont::DemiBold), QColor(32, 33, 36));
    page.answerWindow(QStringLiteral("b) 3.0 W\n\nP = V × I = 12 V × 0.25 A = 3.0 W."));
    return owned;
}

// A unit of one letter after a number, in text of 11 pixels: "m" or "s" alone next to digits.
std::unique_ptr<Page> wavesTiny()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("waves-11px"), QSize(1920, 1080), 1, QColor(244, 245, 247));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Waves — homework"),
               QStringLiteral("https://homework.example.org/waves/set/4?q=2"), false);
    const QColor ink(38, 38, 38), muted(110, 110, 110);
    // A white card holding the 11-pixel text.
    page.fill(QRectF(300, 110, 760, 300), Qt::white, 4, QColor(214, 216, 220));
    page.text(320, 136, QStringLiteral("Homework 4 — question 2 of 6"), font(arial, 11), muted);
    page.text(320, 162,
              QStringLiteral("A wave of frequency 4.0 Hz travels along a rope at 2.0 m/s. What is its "
                             "wavelength?"),
              font(arial, 11), ink);
    const QStringList options = {QStringLiteral("(a) 0.5 m"), QStringLiteral("(b) 2.0 m"),
                                 QStringLiteral("(c) 6.0 m"), QStringLiteral("(d) 8.0 m")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 196 + i * 22;
        // Radios of radius 5.5, whose pen comes out at the minimum width of 1; the aim is on the
        // first option's marker.
        const QRectF marker = page.radio(QPointF(330, y - 4), 5.5, QColor(130, 130, 130));
        const QRectF box = page.text(344, y, options[i], font(arial, 11), ink);
        if (i == 0)
            page.aim(box, Aim::marker, options[i], marker);
    }
    page.text(320, 300, QStringLiteral("Check"), font(arial, 11, QFont::Bold), QColor(0, 102, 204));
    page.answerWindow(QStringLiteral("(c) 0.5 m\n\nλ = v / f = 2.0 / 4.0 = 0.5 m."));
    return owned;
}

// Grey on a dark card at 3:1, long options, the pointer near the start of one: the whole option is
// the anchor, not the part of it by the pointer.
std::unique_ptr<Page> networkCardDark()
{
    auto owned =
        std::make_unique<Page>(QStringLiteral("network-card-dark"), QSize(1920, 1080), 1, QColor(22, 23, 26));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Networks — review quiz"),
               QStringLiteral("https://learn.example.net/networks/transport/review"), true);
    const QColor card(42, 44, 48), ink(214, 216, 220), grey(115, 117, 121); // grey on card: 3.0:1
    // A rounded card with radius 12.
    page.fill(QRectF(240, 120, 1160, 400), card, 12);
    page.text(272, 166, QStringLiteral("Which statement describes UDP?"), font(arial, 16, QFont::Bold), ink);
    const QStringList options = {
        QStringLiteral("It numbers every segment so that the receiver can put them back in order"),
        QStringLiteral("It sends each datagram on its own, with no promise that it arrives or in what order"),
        QStringLiteral("It opens a connection with a three-way handshake before any data is sent"),
        QStringLiteral("It slows the sender down when the network reports that it is congested")};
    for (int i = 0; i < options.size(); ++i) {
        // Options sit 40 apart, and radios and text share the same grey.
        const double y = 222 + i * 40;
        page.radio(QPointF(284, y - 5), 7, grey);
        const QRectF box = page.text(304, y, options[i], font(arial, 14), grey);
        // The aim lands on the second option's text at most 90 in from its left, near the start of
        // an option this long.
        if (i == 1)
            page.aim(box, Aim::text, options[i]);
    }
    page.text(272, 420, QStringLiteral("2 attempts left"), font(arial, 13), grey);
    page.answerWindow(QStringLiteral("It sends each segment on its own.\n\nUDP keeps no connection and "
                                     "resends nothing."));
    return owned;
}

// Light grey on white at 3:1 in a serif, a long option with the pointer near its start.
std::unique_ptr<Page> enzymeGreyLight()
{
    auto owned = std::make_unique<Page>(QStringLiteral("enzyme-grey-light"), QSize(1920, 1080), 1, Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("Enzymes — self check"),
               QStringLiteral("https://bio.example.edu/enzymes/self-check"), false);
    const QColor grey(149, 149, 149); // on white: 3.0:1
    // Liberation Serif at 14, in grey 149, for every line.
    page.text(420, 160,
              QStringLiteral("Why does the reaction slow down when the mixture is heated to 70 degrees?"),
              font(times, 14), grey);
    const QStringList options = {
        QStringLiteral("(a) The substrate runs out sooner at a higher temperature"),
        QStringLiteral("(b) The molecules move too fast to meet one another"),
        QStringLiteral("(c) The enzyme loses its shape and can no longer bind its substrate"),
        QStringLiteral("(d) The products of the reaction block the active site")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 204 + i * 30;
        // No markers; options sit 30 apart, and the third is aimed at on its text.
        const QRectF box = page.text(440, y, options[i], font(times, 14), grey);
        if (i == 2)
            page.aim(box, Aim::text, options[i]);
    }
    page.text(420, 350, QStringLiteral("Show answer"), font(times, 14), QColor(120, 150, 200));
    page.answerWindow(QStringLiteral("(b) Producers\n\nThey make their own food."));
    return owned;
}

// A one-letter unit after decimals in a serif of 12 pixels, with checkboxes.
std::unique_ptr<Page> gasVolumeSerif()
{
    auto owned = std::make_unique<Page>(QStringLiteral("gas-volume-serif-12px"), QSize(1920, 1080), 1,
                                        QColor(253, 251, 247));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Chemistry worksheet"),
               QStringLiteral("https://worksheets.example.com/chem/moles/gas-volume"), false);
    const QColor ink(34, 30, 26);
    page.text(260, 150, QStringLiteral("5. A sample holds 0.10 mol of an ideal gas at 0 °C and 1 atm."),
              font(times, 12), ink);
    page.text(260, 168, QStringLiteral("What volume does it take up? Tick one box."), font(times, 12), ink);
    const QStringList options = {QStringLiteral("A. 0.224 L"), QStringLiteral("B. 2.24 L"),
                                 QStringLiteral("C. 22.4 L"), QStringLiteral("D. 224 L")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 200 + i * 24;
        // Unticked checkboxes of side 11 with radius 1; their pen is 11 / 9, about 1.2, wide.
        page.checkbox(QPointF(270, y - 4), 11, QColor(70, 64, 58), false, 1);
        const QRectF box = page.text(286, y, options[i], font(times, 12), ink);
        // The second option is aimed at on its text.
        if (i == 1)
            page.aim(box, Aim::text, options[i]);
    }
    page.text(260, 320, QStringLiteral("6. Name the law that links the volume of a gas to its temperature."),
              font(times, 12), ink);
    page.answerWindow(QStringLiteral("C. 22.4 L\n\nOne mole of an ideal gas takes up 22.4 L at STP."));
    return owned;
}

// Two columns side by side: the line ends where its column does, and the one beside it is not
// part of it.
std::unique_ptr<Page> articleTwoColumns()
{
    auto owned = std::make_unique<Page>(QStringLiteral("article-two-columns"), QSize(1920, 1080), 1,
                                        QColor(250, 250, 250));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Plate tectonics — reading"),
               QStringLiteral("https://reading.example.org/earth/plate-tectonics"), false);
    const QColor ink(45, 45, 45), link(26, 115, 232);
    page.text(220, 150, QStringLiteral("Check your reading"), font(sans, 20, QFont::Bold), ink);
    page.text(220, 190, QStringLiteral("Where do most earthquakes happen?"), font(sans, 14), ink);
    const QStringList options = {QStringLiteral("A. In the middle of the large oceanic plates"),
                                 QStringLiteral("B. Along the boundaries where plates meet"),
                                 QStringLiteral("C. Only near volcanoes that have erupted lately"),
                                 QStringLiteral("D. Where the crust is thickest, under mountains")};
    // The second column has one entry per option row: a bold heading, then link-coloured items.
    const QStringList beside = {QStringLiteral("Related pages"), QStringLiteral("Continental drift"),
                                QStringLiteral("Seafloor spreading"), QStringLiteral("Measuring quakes")};
    for (int i = 0; i < options.size(); ++i) {
        const double y = 226 + i * 30;
        page.radio(QPointF(230, y - 5), 7, QColor(120, 120, 120));
        const QRectF box = page.text(248, y, options[i], font(sans, 14), ink);
        // The aim's box covers only the option's own text, not the column beside it.
        if (i == 1)
            page.aim(box, Aim::text, options[i]);
        // The next column begins some 120 pixels after the longest option ends.
        page.text(700, y, beside[i], font(sans, 14, i ? QFont::Normal : QFont::Bold), i ? link : ink);
    }
    page.answerWindow(QStringLiteral("B. Along the boundaries\n\nMost earthquakes happen where plates "
                                     "meet and grind past one another."));
    return owned;
}

// A quiz that marks the chosen option by filling its row: light text on a saturated or dark fill
// inside a light page, the rest of the options dark on light.
std::unique_ptr<Page> selectedRow(const QString &name, const QColor &fill, const QString &family, double size,
                                  double rowHeight, bool checkboxes, const QString &question,
                                  const QStringList &options, int chosen)
{
    auto owned = std::make_unique<Page>(name, QSize(1920, 1080), 1, QColor(247, 248, 250));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Practice quiz"),
               QStringLiteral("https://quiz.example.org/practice/") + name, false);
    const QColor ink(32, 33, 36), ring(112, 117, 122);
    // The card's height grows with the options: 140, plus one row and a 10 gap per option. Four
    // 40-high rows give 340.
    page.fill(QRectF(280, 120, 980, 140 + options.size() * (rowHeight + 10)), Qt::white, 8,
              QColor(218, 220, 224));
    page.text(310, 164, question, font(family, size + 2, QFont::DemiBold), ink);
    for (int i = 0; i < options.size(); ++i) {
        // Rows start at 196, rowHeight + 10 apart, each 940 wide.
        const QRectF row(300, 196 + i * (rowHeight + 10), 940, rowHeight);
        const bool selected = i == chosen;
        // The selected row is filled and bordered in `fill`; the other rows are white with a grey
        // border.
        page.fill(row, selected ? fill : QColor(255, 255, 255), 6, selected ? fill : QColor(218, 220, 224));
        const QColor text = selected ? QColor(255, 255, 255) : ink;
        const QPointF centre(row.left() + 24, row.center().y());
        QRectF marker;
        // Markers sit 24 in from the row's left, at its vertical centre, and turn white on the
        // selected row. A selected radio is drawn checked, but checkboxes are never ticked.
        if (checkboxes)
            marker = page.checkbox(centre, 16, selected ? QColor(255, 255, 255) : ring, false, 3);
        else
            marker = page.radio(centre, 8, selected ? QColor(255, 255, 255) : ring, selected,
                                selected ? QColor(255, 255, 255) : QColor());
        // The baseline goes 0.38 of the ascent below the row's centre, which puts the glyphs near
        // the middle of the row. For a row from 196 to 236 with an ascent of 14, that is 216 +
        // 5.32.
        const double baseline = row.center().y() + QFontMetricsF(font(family, size)).ascent() * 0.38;
        // The text starts 46 in, and only the selected row's text is aimed at.
        const QRectF box = page.text(row.left() + 46, baseline, options[i], font(family, size), text);
        if (selected)
            page.aim(box, Aim::text, options[i]);
    }
    page.answerWindow(QStringLiteral("Answer: see the highlighted option.\n\nIt is the one the text names."));
    return owned;
}

std::unique_ptr<Page> selectedBlue()
{
    // Radios in sans 15 on rows 40 high, with the second option chosen.
    return selectedRow(QStringLiteral("selected-row-blue"), QColor(26, 115, 232), sans, 15, 40, false,
                       QStringLiteral("Which layer of the atmosphere holds most of the ozone?"),
                       {QStringLiteral("A. The troposphere"), QStringLiteral("B. The stratosphere"),
                        QStringLiteral("C. The mesosphere"), QStringLiteral("D. The thermosphere")},
                       1);
}

std::unique_ptr<Page> selectedGreen()
{
    // Checkboxes in Liberation Serif 16 on rows 44 high, with the third option chosen.
    return selectedRow(
        QStringLiteral("selected-row-green-serif"), QColor(24, 128, 56), times, 16, 44, true,
        QStringLiteral("Which of these is a renewable source of energy?"),
        {QStringLiteral("(a) Natural gas from shale"), QStringLiteral("(b) Coal from open pits"),
         QStringLiteral("(c) Wind turning a turbine"), QStringLiteral("(d) Uranium in a reactor")},
        2);
}

std::unique_ptr<Page> selectedGrey()
{
    // A dark grey fill at 13 pixels on rows 36 high, with the first option chosen.
    return selectedRow(QStringLiteral("selected-row-grey-13px"), QColor(60, 64, 67), arial, 13, 36, false,
                       QStringLiteral("What is the output voltage of the divider?"),
                       {QStringLiteral("a) 1.5 V across the lower resistor"),
                        QStringLiteral("b) 3.0 V across the lower resistor"),
                        QStringLiteral("c) 4.5 V across the upper resistor"),
                        QStringLiteral("d) 6.0 V, the supply itself")},
                       0);
}

// A dark page whose chosen row is filled light, at twice the scale of a 4K display.
std::unique_ptr<Page> selectedDark4k()
{
    // Scale 2 on a dark ground, so the saved picture is 3840 × 2160.
    auto owned = std::make_unique<Page>(QStringLiteral("selected-row-dark-4k"), QSize(1920, 1080), 2,
                                        QColor(32, 33, 36));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Genetics quiz"), QStringLiteral("https://quiz.example.org/genetics/3"),
               true);
    const QColor ink(232, 234, 237), muted(154, 160, 166);
    page.text(320, 160, QStringLiteral("Question 3 of 10"), font(sans, 13), muted);
    page.text(320, 196, QStringLiteral("Which base pairs with adenine in DNA?"), font(sans, 17), ink);
    const QStringList options = {QStringLiteral("A. Cytosine"), QStringLiteral("B. Guanine"),
                                 QStringLiteral("C. Thymine"), QStringLiteral("D. Uracil")};
    for (int i = 0; i < options.size(); ++i) {
        // Rows are 700 × 40, 50 apart from 220.
        const QRectF row(310, 220 + i * 50, 700, 40);
        const bool selected = i == 2;
        // A radius of 20 on 40-high rows makes each row a pill; the chosen row is filled light.
        page.fill(row, selected ? QColor(210, 227, 252) : QColor(41, 42, 45), 20,
                  selected ? QColor(210, 227, 252) : QColor(60, 64, 67));
        // Dark text on the light row and light text elsewhere, with the baseline 6 below the row's
        // centre.
        const QRectF box = page.text(row.left() + 24, row.center().y() + 6, options[i], font(sans, 16),
                                     selected ? QColor(24, 27, 32) : ink);
        if (selected)
            page.aim(box, Aim::text, options[i]);
    }
    page.answerWindow(QStringLiteral("C. Thymine\n\nAdenine pairs with thymine by two hydrogen bonds."));
    return owned;
}

// Korean options of 13 to 17 pixels, whose words must stay whole, with and without circled numbers.
std::unique_ptr<Page> koreanOptions(const QString &name, const QString &family, double size, bool dark,
                                    const QString &question, const QStringList &options, int chosen,
                                    double left = 280)
{
    auto owned =
        std::make_unique<Page>(name, QSize(1920, 1080), 1, dark ? QColor(26, 27, 30) : QColor(255, 255, 255));
    Page &page = *owned;
    browserBar(page, QStringLiteral("과학 문제"), QStringLiteral("https://edu.example.kr/science/") + name,
               dark);
    const QColor ink = dark ? QColor(222, 222, 222) : QColor(30, 30, 30);
    // The question is one pixel larger than the options and starts at 260, left of them.
    page.text(260, 160, question, font(family, size + 1), ink);
    // The spacing scales with the size: 13 gives round(28.6) = 29, and 17 gives round(37.4) = 37.
    const double gap = std::round(size * 2.2);
    for (int i = 0; i < options.size(); ++i) {
        // Option i's baseline is 160 + (i + 1.5) × gap, so the first sits one and a half gaps
        // below the question: 203.5 at size 13.
        const QRectF box = page.text(left, 160 + (i + 1.5) * gap, options[i], font(family, size), ink);
        if (i == chosen)
            page.aim(box, Aim::text, options[i]);
    }
    page.answerWindow(QStringLiteral("정답: ③\n\n효소는 활성화 에너지를 낮춥니다."));
    return owned;
}

std::unique_ptr<Page> korean13()
{
    // Gothic at 13 on white, with the third option chosen.
    return koreanOptions(QStringLiteral("korean-13px-circled"), gothic, 13, false,
                         QStringLiteral("4. 효소에 대한 설명으로 옳은 것은?"),
                         {QStringLiteral("① 효소는 반응이 끝나면 분해되어 사라진다."),
                          QStringLiteral("② 효소는 모든 기질과 결합할 수 있다."),
                          QStringLiteral("③ 효소는 활성화 에너지를 낮추어 반응 속도를 높인다."),
                          QStringLiteral("④ 효소는 온도와 관계없이 항상 같은 속도로 작용한다.")},
                         2);
}

// Started three quarters of a pixel in, the rings of the circled numbers are finer than a pixel
// and come out light grey.
std::unique_ptr<Page> korean14Thin()
{
    // The same design at 14 with `left` moved to 280.75, and the fourth option chosen.
    return koreanOptions(QStringLiteral("korean-14px-circled-thin"), gothic, 14, false,
                         QStringLiteral("4. 효소에 대한 설명으로 옳지 않은 것은?"),
                         {QStringLiteral("① 효소는 반응이 끝나면 분해되어 사라진다."),
                          QStringLiteral("② 효소는 특정한 기질과만 결합한다."),
                          QStringLiteral("③ 효소는 활성화 에너지를 낮추어 반응 속도를 높인다."),
                          QStringLiteral("④ 효소는 온도와 관계없이 항상 같은 속도로 작용한다.")},
                         3, 280.75);
}

std::unique_ptr<Page> korean15()
{
    // Myeongjo at 15 with lettered labels instead of circled numbers, and the second option
    // chosen.
    return koreanOptions(QStringLiteral("korean-15px-myeongjo"), myeongjo, 15, false,
                         QStringLiteral("7. 세포 호흡에 대한 설명으로 옳지 않은 것은?"),
                         {QStringLiteral("가. 포도당이 분해되어 에너지가 방출된다."),
                          QStringLiteral("나. 미토콘드리아에서 산소를 이용한 산화 반응이 일어난다."),
                          QStringLiteral("다. 생성된 에너지의 일부는 열로 방출된다."),
                          QStringLiteral("라. 이산화 탄소는 엽록체에서 흡수되어 소모된다.")},
                         1);
}

std::unique_ptr<Page> korean17Dark()
{
    // BarunGothic at 17 on the dark ground, with the third option chosen.
    return koreanOptions(QStringLiteral("korean-17px-circled-dark"), barun, 17, true,
                         QStringLiteral("2. 신경 전달 물질에 대한 설명으로 옳은 것은?"),
                         {QStringLiteral("① 시냅스 이전 뉴런의 수용체로 이동한다."),
                          QStringLiteral("② 축삭 돌기 말단에서 분비되어 확산한다."),
                          QStringLiteral("③ 시냅스 이후 뉴런의 수용체에 결합하여 작용한다."),
                          QStringLiteral("④ 한 번 분비되면 다시 흡수되지 않는다.")},
                         2);
}

std::unique_ptr<Page> korean14Dark()
{
    // Gothic at 14, dark, with "1)" labels, and the first option chosen.
    return koreanOptions(QStringLiteral("korean-14px-dark"), gothic, 14, true,
                         QStringLiteral("5. 광합성의 명반응에서 일어나는 일은?"),
                         {QStringLiteral("1) 물이 분해되어 산소가 발생한다."),
                          QStringLiteral("2) 이산화 탄소가 고정되어 포도당이 된다."),
                          QStringLiteral("3) 빛에너지가 화학 에너지로 전환된다."),
                          QStringLiteral("4) 엽록체 밖에서 당이 합성된다.")},
                         0);
}

// A spreadsheet: the question in a selected cell with its outline, the number of the cell before it
// ten pixels from the border.
std::unique_ptr<Page> spreadsheet(const QString &name, bool dark, const QString &family, double size)
{
    const QColor ground = dark ? QColor(31, 31, 31) : Qt::white;
    auto owned = std::make_unique<Page>(name, QSize(1920, 1080), 1, ground);
    Page &page = *owned;
    const QColor ink = dark ? QColor(225, 225, 225) : QColor(20, 20, 20);
    const QColor grid = dark ? QColor(70, 70, 70) : QColor(218, 220, 224);
    const QColor header = dark ? QColor(45, 45, 45) : QColor(248, 249, 250);
    const QColor outline = dark ? QColor(138, 180, 248) : QColor(26, 115, 232);
    // A 110-high header holds the title and the formula bar's "fx".
    page.fill(QRectF(0, 0, 1920, 110), header);
    page.text(20, 40, QStringLiteral("Revision sheet — biology"), font(family, 18), ink);
    page.text(20, 92, QStringLiteral("fx"), font(family, size, QFont::Bold), ink);
    // Column c spans columns[c] to columns[c + 1]: A runs 46 to 126, B 126 to 746, C 746 to 946
    // and D 946 to 1146, and 0 to 46 holds the row numbers.
    const QList<double> columns = {0, 46, 126, 746, 946, 1146};
    // Rows are 26 high from y 140, below the 30-high band of column letters.
    const double rowH = 26, top = 140;
    page.fill(QRectF(0, 110, 1920, 30), header);
    const QStringList letters = {QString(), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                 QStringLiteral("D")};
    // Each letter is centred on its column, less 4 for roughly half a letter's width.
    for (int c = 1; c < letters.size(); ++c)
        page.text((columns[c] + columns[c + 1]) / 2 - 4, 131, letters[c], font(family, size), ink);
    const QList<QStringList> rows = {
        {QStringLiteral("12"), QStringLiteral("Which organ filters the blood?"), QStringLiteral("Kidney"),
         QStringLiteral("2")},
        {QStringLiteral("13"), QStringLiteral("Where is bile made?"), QStringLiteral("Liver"),
         QStringLiteral("1")},
        {QStringLiteral("14"), QStringLiteral("What carries oxygen in the blood?"), QStringLiteral("?"),
         QStringLiteral("2")},
        {QStringLiteral("15"), QStringLiteral("Which valve stops blood flowing back?"), QString(),
         QStringLiteral("3")},
        {QStringLiteral("16"), QStringLiteral("Name the largest artery."), QString(), QStringLiteral("1")}};
    for (int r = 0; r < rows.size(); ++r) {
        const double y = top + r * rowH;
        page.fill(QRectF(0, y, 46, rowH), header);
        // The row headers count from 4, while column A holds 12 to 16.
        page.text(8, y + 18, QString::number(r + 4), font(family, size), ink);
        const QFontMetricsF metrics(font(family, size));
        // The first column's number stands right-aligned, ten pixels before its cell's border.
        page.text(columns[2] - 10 - metrics.horizontalAdvance(rows[r][0]), y + 18, rows[r][0],
                  font(family, size), ink);
        // Column B's text starts 6 in, and its box is kept for the aim on the third row.
        const QRectF box = page.text(columns[2] + 6, y + 18, rows[r][1], font(family, size), ink);
        page.text(columns[3] + 6, y + 18, rows[r][2], font(family, size), ink);
        // Column D's number is right-aligned 10 before the column's right border at 1146.
        page.text(columns[5] - 10 - metrics.horizontalAdvance(rows[r][3]), y + 18, rows[r][3],
                  font(family, size), ink);
        if (r == 2)
            page.aim(box, Aim::text, rows[r][1]);
    }
    // Six horizontal rules, covering the top and bottom of five rows.
    for (int r = 0; r <= rows.size(); ++r)
        page.line(QPointF(0, top + r * rowH), QPointF(1920, top + r * rowH), grid);
    // A vertical rule at each column boundary after 0, from the letter band down to the last row.
    for (double x : columns.mid(1))
        page.line(QPointF(x, 110), QPointF(x, top + rows.size() * rowH), grid);
    // The selected cell: a two-pixel outline with a handle at its corner.
    const QRectF cell(columns[2], top + 2 * rowH, columns[3] - columns[2], rowH);
    page.p.setPen(QPen(outline, 2));
    page.p.setBrush(Qt::NoBrush);
    page.p.drawRect(cell);
    // A 6 × 6 square centred on the cell's lower-right corner.
    page.fill(QRectF(cell.right() - 3, cell.bottom() - 3, 6, 6), outline);
    page.answerWindow(QStringLiteral("Haemoglobin in the red blood cells carries the oxygen."));
    return owned;
}

std::unique_ptr<Page> spreadsheetLight()
{
    return spreadsheet(QStringLiteral("spreadsheet-cell-light"), false, arial, 13);
}

std::unique_ptr<Page> spreadsheetDark()
{
    return spreadsheet(QStringLiteral("spreadsheet-cell-dark"), true, sans, 12);
}

// A code editor whose current line is highlighted across the margin, so that the line's number sits
// on the same ground as its code; a rule or a ground of its own marks the margin.
std::unique_ptr<Page> editor(const QString &name, bool dark, const QString &family, double size, bool rule)
{
    const QColor ground = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    auto owned = std::make_unique<Page>(name, QSize(1920, 1080), 1, ground);
    Page &page = *owned;
    const QColor ink = dark ? QColor(212, 212, 212) : QColor(36, 41, 47);
    const QColor number = dark ? QColor(133, 133, 133) : QColor(140, 149, 159);
    // With a rule, the margin shares the page's ground and the rule marks it off. Without one, the
    // margin gets a ground of its own.
    const QColor gutter = rule ? ground : (dark ? QColor(37, 37, 38) : QColor(246, 248, 250));
    const QColor current = dark ? QColor(48, 48, 52) : QColor(232, 242, 254);
    // With a rule, the current line's highlight is one colour from edge to edge. Without one, the
    // margin part is a shade deeper.
    const QColor currentGutter = rule ? current : (dark ? QColor(58, 58, 62) : QColor(214, 230, 250));
    page.fill(QRectF(0, 0, 1920, 36), dark ? QColor(51, 51, 51) : QColor(236, 236, 236));
    page.text(16, 24, QStringLiteral("stats.py — exercises"), font(sans, 13), ink);
    const QStringList code = {
        QStringLiteral("def mean(values):"),
        QStringLiteral("    total = 0"),
        QStringLiteral("    for v in values:"),
        QStringLiteral("        total += v"),
        QStringLiteral("    return total / len(values)"),
        QString(),
        QStringLiteral("# Q3: what does mean([2, 4, 9]) return?"),
        QStringLiteral("print(mean([2, 4, 9]))"),
    };
    // Line height is the size times 1.5, rounded: 14 gives 21 and 13 gives round(19.5) = 20. Code
    // starts at 60, right of a 64-wide margin.
    const double lineH = std::round(size * 1.5), top = 60, gutterW = 64;
    page.fill(QRectF(0, 36, gutterW, 1044), gutter);
    for (int i = 0; i < code.size(); ++i) {
        const double y = top + i * lineH;
        if (i == 6) {
            page.fill(QRectF(0, y, gutterW, lineH), currentGutter);
            page.fill(QRectF(gutterW, y, 1920 - gutterW, lineH), current);
        }
        // Line numbers run from 41 and are right-aligned 14 before the margin's edge, with the
        // baseline 0.72 of the line height down.
        const QString n = QString::number(41 + i);
        const QFontMetricsF metrics(font(family, size));
        page.text(gutterW - 14 - metrics.horizontalAdvance(n), y + lineH * 0.72, n, font(family, size),
                  i == 6 ? ink : number);
        // Code starts 18 past the margin, and the current line's code is aimed at.
        const QRectF box = page.text(gutterW + 18, y + lineH * 0.72, code[i], font(family, size), ink);
        if (i == 6)
            page.aim(box, Aim::text, code[i]);
    }
    // A 1-wide rule centred at 63.5 covers exactly pixel column 63 at scale 1, the margin's last.
    if (rule)
        page.line(QPointF(gutterW - 0.5, 36), QPointF(gutterW - 0.5, 1080),
                  dark ? QColor(70, 70, 70) : QColor(208, 215, 222));
    page.answerWindow(QStringLiteral("It prints 5.0: the sum 15 divided by 3."));
    return owned;
}

std::unique_ptr<Page> editorRuleLight()
{
    // Light, DejaVu Sans Mono at 14, with a rule.
    return editor(QStringLiteral("editor-margin-rule-light"), false, mono, 14, true);
}

std::unique_ptr<Page> editorGutterDark()
{
    // Dark, Liberation Mono at 13, with the margin marked by its own ground.
    return editor(QStringLiteral("editor-gutter-dark"), true, courier, 13, false);
}

// Options of 11 and 12 pixels with decimals and one-letter units after numbers.
std::unique_ptr<Page> smallUnits(const QString &name, bool dark, const QString &family, double size,
                                 const QString &question, const QStringList &options, int chosen)
{
    auto owned =
        std::make_unique<Page>(name, QSize(1920, 1080), 1, dark ? QColor(24, 25, 28) : QColor(250, 250, 250));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Homework"), QStringLiteral("https://homework.example.org/") + name,
               dark);
    const QColor ink = dark ? QColor(220, 220, 220) : QColor(30, 30, 30);
    // The question sits at 150, in the same size as the options.
    page.text(300, 150, question, font(family, size), ink);
    for (int i = 0; i < options.size(); ++i) {
        // Options start at 180, round(size × 1.9) apart: 21 at 11, 23 at 12, 36 at 19.
        const double y = 180 + i * std::round(size * 1.9);
        const QRectF box = page.text(316, y, options[i], font(family, size), ink);
        if (i == chosen)
            page.aim(box, Aim::text, options[i]);
    }
    page.answerWindow(QStringLiteral("Answer: b\n\nWork it out from the formula."));
    return owned;
}

std::unique_ptr<Page> decimals11()
{
    // 11-pixel Liberation Sans on a light ground, with the second option chosen.
    return smallUnits(QStringLiteral("decimals-11px"), false, arial, 11,
                      QStringLiteral("A 2.0 Ω resistor carries 1.9 A. What is the voltage across it?"),
                      {QStringLiteral("a) 1.1 V"), QStringLiteral("b) 3.8 V"), QStringLiteral("c) 5.7 V"),
                       QStringLiteral("d) 7.6 V")},
                      1);
}

std::unique_ptr<Page> units12Dark()
{
    // 12-pixel DejaVu Sans on a dark ground, with the second option chosen.
    return smallUnits(QStringLiteral("units-12px-dark"), true, sans, 12,
                      QStringLiteral("A ball falls from rest. How long does it take to fall 7.1 m?"),
                      {QStringLiteral("(a) 0.7 s"), QStringLiteral("(b) 1.2 s"), QStringLiteral("(c) 1.4 s"),
                       QStringLiteral("(d) 2.4 s")},
                      1);
}

// A geometric sans of 19 pixels, whose "1" and point stand further apart than the number and its
// unit.
std::unique_ptr<Page> unitsGeometric()
{
    return smallUnits(QStringLiteral("units-19px-geometric"), false, geometric, 19,
                      QStringLiteral("A stone is dropped from a 7.1 m bridge. How long does it fall?"),
                      {QStringLiteral("(a) 0.7 s"), QStringLiteral("(b) 1.2 s"), QStringLiteral("(c) 1.4 s"),
                       QStringLiteral("(d) 2.4 s")},
                      1);
}

std::unique_ptr<Page> units11Serif()
{
    // Liberation Serif at 11, with the second option chosen.
    return smallUnits(QStringLiteral("units-11px-serif"), false, times, 11,
                      QStringLiteral("A car covers 9.0 km in 6.0 min. Which speed is it?"),
                      {QStringLiteral("A. 1.5 m"), QStringLiteral("B. 25 m/s at 90 km/h"),
                       QStringLiteral("C. 2.5 s"), QStringLiteral("D. 54 m")},
                      1);
}

// Justified serif text of 12 pixels: the spaces of each line are stretched to fill the column.
std::unique_ptr<Page> justifiedSerif()
{
    auto owned = std::make_unique<Page>(QStringLiteral("justified-serif-12px"), QSize(1920, 1080), 1,
                                        QColor(255, 254, 250));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Reading — ecosystems"),
               QStringLiteral("https://reading.example.org/ecology/ecosystems"), false);
    const QColor ink(30, 28, 25);
    const QFont f = font(times, 12);
    const QFontMetricsF metrics(f);
    const QStringList lines = {
        QStringLiteral("In a lake the plants and algae make food from light, and the small animals that"),
        QStringLiteral("graze on them are eaten in turn by fish. When the fish die, bacteria break down"),
        QStringLiteral("their bodies and return the nutrients to the water, where the algae take them up"),
        QStringLiteral("again. Which of the living things in this passage are the decomposers?")};
    // Every line but the last is stretched to this width, starting at x 400.
    const double width = 470;
    QList<QRectF> boxes;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList words = lines[i].split(QLatin1Char(' '));
        double natural = 0;
        for (const QString &w : words)
            natural += metrics.horizontalAdvance(w);
        const bool last = i == lines.size() - 1;
        // The leftover width is shared among the gaps: a line whose words total 400 across 15
        // words gets (470 − 400) / 14 = 5 per gap. The last line keeps a normal space.
        const double space =
            last ? metrics.horizontalAdvance(QLatin1Char(' ')) : (width - natural) / (words.size() - 1);
        double x = 400;
        const double y = 160 + i * 17;
        // Words are drawn one at a time, each followed by its gap, so x ends one gap past the last
        // word.
        for (const QString &w : words) {
            page.text(x, y, w, f, ink);
            x += metrics.horizontalAdvance(w) + space;
        }
        // A stretched line's box is the full 470 wide. The last line's box is its natural width:
        // x, less the trailing gap, less 400.
        boxes << QRectF(400, y - metrics.ascent(), last ? x - space - 400 : width, metrics.height());
    }
    // The aim is on the second line, 17 below the first.
    page.aim(boxes[1], Aim::text, lines[1]);
    page.answerWindow(QStringLiteral("The bacteria: they break down the dead fish."));
    return owned;
}

// Inline maths written with a caret for the power.
std::unique_ptr<Page> mathsCaret(const QString &name, bool dark, const QString &family, double size)
{
    auto owned = std::make_unique<Page>(name, QSize(1920, 1080), 1, dark ? QColor(34, 36, 40) : Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("Calculus drill"), QStringLiteral("https://maths.example.org/") + name,
               dark);
    const QColor ink = dark ? QColor(225, 228, 232) : QColor(25, 25, 25);
    // The question is one pixel larger than the options.
    page.text(300, 160, QStringLiteral("What is the derivative of 3x^4 + 2x?"), font(family, size + 1), ink);
    const QStringList options = {QStringLiteral("A. 12x^3 + 2"), QStringLiteral("B. 3x^3 + 2"),
                                 QStringLiteral("C. 12x^4 + 2x"), QStringLiteral("D. x^4 + x^2")};
    for (int i = 0; i < options.size(); ++i) {
        // Spacing is round(size × 2.2): 35 at 16 and 31 at 14.
        const double y = 200 + i * std::round(size * 2.2);
        // The radio's size and height follow the font size: at 16 the radius is 7.2, centred 5.6
        // above the baseline.
        const QRectF marker = page.radio(QPointF(314, y - size * 0.35), size * 0.45, QColor(128, 128, 128));
        const QRectF box = page.text(332, y, options[i], font(family, size), ink);
        Q_UNUSED(marker);
        if (i == 0)
            page.aim(box, Aim::text, options[i]);
    }
    page.answerWindow(QStringLiteral("A. 12x^3 + 2\n\nThe power rule gives 4 · 3x^3, and 2x gives 2."));
    return owned;
}

// Products written with an asterisk, which must stay asterisks.
std::unique_ptr<Page> asteriskProducts()
{
    auto owned = std::make_unique<Page>(QStringLiteral("maths-asterisk"), QSize(1920, 1080), 1, Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("Arithmetic drill"), QStringLiteral("https://maths.example.org/products"),
               false);
    const QColor ink(25, 25, 25);
    page.text(300, 160, QStringLiteral("Which product equals 36?"), font(sans, 17), ink);
    const QStringList options = {QStringLiteral("A. 4 * 8"), QStringLiteral("B. 12 * 3"),
                                 QStringLiteral("C. 5 * 7"), QStringLiteral("D. 6 * 5")};
    for (int i = 0; i < options.size(); ++i) {
        // No markers; options sit 35 apart, and the second is aimed at on its text.
        const QRectF box = page.text(332, 200 + i * 35, options[i], font(sans, 16), ink);
        if (i == 1)
            page.aim(box, Aim::text, options[i]);
    }
    page.answerWindow(QStringLiteral("B. 12 * 3\n\nTwelve threes make 36."));
    return owned;
}

std::unique_ptr<Page> caretLight()
{
    // Sans at 16 on white.
    return mathsCaret(QStringLiteral("maths-caret-light"), false, sans, 16);
}

std::unique_ptr<Page> caretMonoDark()
{
    // Liberation Mono at 14 on a dark ground.
    return mathsCaret(QStringLiteral("maths-caret-mono-dark"), true, courier, 14);
}

// One piece of a line of running text: plain words, or a word in a filled box (inline code, a key
// cap, a badge, a highlighted word), as web pages draw them inside a line.
struct Run
{
    QString text;
    // True when this piece is drawn in a box, in the BoxStyle passed to runningText.
    bool boxed = false;
};

// Filled positionally in the order of its fields, so a brace list such as {font, ink, fill,
// border, 5, 3, 5} sets padX 5, padY 3 and radius 5.
struct BoxStyle
{
    QFont font;
    QColor ink, fill, border; // border: none when invalid
    // A box's width is its text's advance plus twice padX. Its height is ascent plus descent plus
    // twice padY.
    double padX = 4, padY = 2, radius = 3;
    QColor shadow = {};       // a key cap's lower edge, when valid
};

// Draws `runs` with the baseline starting at (x, y) in `f` and `ink`, the boxed ones in `box`;
// returns the line's box.
QRectF runningText(Page &page, double x, double y, const QList<Run> &runs, const QFont &f, const QColor &ink,
                   const BoxStyle &box)
{
    // Plain runs use `f` and boxed runs use the box's font, each measured with its own metrics.
    const QFontMetricsF metrics(f), boxMetrics(box.font);
    const double left = x;
    // Runs are laid end to end with no gap added, so any space must belong to a plain run.
    for (const Run &run : runs) {
        if (!run.boxed) {
            page.text(x, y, run.text, f, ink);
            x += metrics.horizontalAdvance(run.text);
            continue;
        }
        const double w = boxMetrics.horizontalAdvance(run.text) + 2 * box.padX;
        // The frame starts at the current x and reaches padY above the box font's ascent and padY
        // below its descent.
        const QRectF frame(x, y - boxMetrics.ascent() - box.padY, w,
                           boxMetrics.ascent() + boxMetrics.descent() + 2 * box.padY);
        // The shadow is the same frame moved down 1.5 and drawn first, so only its lower edge
        // shows beneath the box.
        if (box.shadow.isValid())
            page.fill(frame.translated(0, 1.5), box.shadow, box.radius);
        page.fill(frame, box.fill, box.radius, box.border);
        // The boxed text starts padX in, on the same baseline as the plain text.
        page.text(x + box.padX, y, run.text, box.font, box.ink);
        x += w;
    }
    // The returned box runs from the first run to the end of the last, but takes its height from
    // `f` alone, so a tall box may reach past it.
    return QRectF(left, y - metrics.ascent(), x - left, metrics.height());
}

// A line of text split at "`": every second piece is boxed.
QList<Run> runsOf(const QString &marked)
{
    QList<Run> runs;
    // Splitting at the backtick makes the odd-indexed pieces the marked ones: "Given `x`:" gives
    // "Given " plain, "x" boxed and ":" plain.
    const QStringList pieces = marked.split(QLatin1Char('`'));
    for (int i = 0; i < pieces.size(); ++i) {
        // Empty pieces are dropped after their index has decided the boxing, so a line that starts
        // with a backtick begins with a boxed run.
        if (!pieces[i].isEmpty())
            runs.append({pieces[i], i % 2 == 1});
    }
    return runs;
}

QString plain(const QString &marked)
{
    // The text as read, without marks; used as the expected anchor of marked lines.
    return QString(marked).remove(QLatin1Char('`'));
}

// A documentation page with inline code in its questions, light or dark; the pointer on the words
// between two code boxes, each more than twice as wide as it is tall, or on the last option, whose
// first word stands alone before a code box.
std::unique_ptr<Page> inlineCodeDocs(const QString &name, bool dark, bool onLastOption = false)
{
    auto owned = std::make_unique<Page>(name, QSize(1920, 1080), 1, dark ? QColor(30, 33, 39) : Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("Built-in functions — Python docs"),
               QStringLiteral("https://docs.example.org/library/functions.html#sorted"), dark);
    const QColor ink = dark ? QColor(220, 223, 228) : QColor(36, 41, 47);
    // Code boxes without a border, padded 5 across and 3 down, with radius 5.
    const BoxStyle code{font(mono, 14), dark ? QColor(230, 192, 123) : QColor(36, 41, 47),
                        dark ? QColor(52, 57, 66) : QColor(239, 241, 243), QColor(), 5, 3, 5};
    page.text(360, 160, QStringLiteral("Check your understanding"), font(sans, 24, QFont::Bold), ink);
    runningText(page, 360, 210, runsOf(QStringLiteral("Given `prices = {\"tea\": 3, \"milk\": 2, \"bread\": 4}`:")),
                font(sans, 16), ink, code);
    const QString question =
        QStringLiteral("What does `sorted(prices)` return when `prices` is the dictionary above?");
    // The question line's box is kept for the aim.
    const QRectF box = runningText(page, 360, 250, runsOf(question), font(sans, 16), ink, code);
    const QStringList options = {QStringLiteral("`['bread', 'milk', 'tea']`"), QStringLiteral("`[2, 3, 4]`"),
                                 QStringLiteral("`[('bread', 4), ('milk', 2), ('tea', 3)]`"),
                                 QStringLiteral("A `TypeError`, since dictionaries cannot be sorted")};
    // Ends up holding the last option's box.
    QRectF last;
    for (int i = 0; i < options.size(); ++i) {
        const double y = 300 + i * 38;
        page.radio(QPointF(374, y - 6), 8, dark ? QColor(140, 145, 155) : QColor(120, 120, 120));
        last = runningText(page, 394, y, runsOf(options[i]), font(sans, 16), ink, code);
    }
    // On "return when", between the two boxes.
    const double before = QFontMetricsF(font(sans, 16)).horizontalAdvance(QStringLiteral("What does ")) +
                          QFontMetricsF(code.font).horizontalAdvance(QStringLiteral("sorted(prices)")) + 2 * 5 +
                          QFontMetricsF(font(sans, 16)).horizontalAdvance(QStringLiteral(" return"));
    // aim() sets the anchor and the kind. The next line then replaces aim()'s default point, which
    // would sit at most 90 in, with the computed one.
    page.aim(box, Aim::text, plain(question));
    page.pointer = QPointF(box.left() + before, box.center().y()) * page.scale;
    // In the option variant, aiming again replaces the anchor and the point with the last
    // option's, so the question's point is dropped.
    if (onLastOption)
        page.aim(last, Aim::text, plain(options.last()));
    page.answerWindow(QStringLiteral("['bread', 'milk', 'tea']\n\nsorted() on a dictionary sorts its keys."));
    return owned;
}

std::unique_ptr<Page> inlineCodeDocsLight()
{
    // Light page, pointer on the question.
    return inlineCodeDocs(QStringLiteral("inline-code-docs-light"), false);
}

std::unique_ptr<Page> inlineCodeDocsDark()
{
    // Dark page, pointer on the question.
    return inlineCodeDocs(QStringLiteral("inline-code-docs-dark"), true);
}

std::unique_ptr<Page> inlineCodeOptionLight()
{
    // Light page, pointer on the last option.
    return inlineCodeDocs(QStringLiteral("inline-code-option-light"), false, true);
}

// A question-and-answer site shown at 125 %: the words before a wide code box are pointed at.
std::unique_ptr<Page> inlineCodeForumZoomed(const QString &name, bool dark)
{
    // 1536 × 864 logical at 1.25 gives a 1920 × 1080 picture. The answer window's frame is also
    // placed in logical pixels, with its left edge at 1536 − 476 = 1060.
    auto owned = std::make_unique<Page>(name, QSize(1536, 864), 1.25, dark ? QColor(45, 45, 45) : Qt::white);
    Page &page = *owned;
    browserBar(page, QStringLiteral("javascript - parseInt with a leading zero"),
               QStringLiteral("https://forum.example.com/questions/8515/parseint-leading-zero"), dark);
    const QColor ink = dark ? QColor(242, 242, 243) : QColor(35, 38, 41);
    // Code boxes in Liberation Mono 13, padded 4 by 3, with radius 3 and no border.
    const BoxStyle code{font(courier, 13), ink, dark ? QColor(64, 64, 64) : QColor(227, 230, 232), QColor(), 4,
                        3, 3};
    page.text(200, 140, QStringLiteral("parseInt with a leading zero gives an unexpected number"),
              font(arial, 22), ink);
    page.line(QPointF(200, 160), QPointF(1100, 160), dark ? QColor(80, 80, 80) : QColor(227, 230, 232));
    runningText(page, 200, 200, runsOf(QStringLiteral("In an old browser `parseInt(\"08\")` gave me 0, while")),
                font(arial, 15), ink, code);
    const QString question =
        QStringLiteral("Why does `parseInt(\"0x1A\", 10)` return zero and not 26?");
    // The question line holds one code box, and its box is kept for the aim.
    const QRectF box = runningText(page, 200, 226, runsOf(question), font(arial, 15), ink, code);
    runningText(page, 200, 252, runsOf(QStringLiteral("I expected `Number()` and `parseInt()` to agree here.")),
                font(arial, 15), ink, code);
    // On "Why does", before the box.
    page.aim(box, Aim::text, plain(question));
    // 20 logical pixels in, which is 25 in the saved picture.
    page.pointer = QPointF(box.left() + 20, box.center().y()) * page.scale;
    page.answerWindow(QStringLiteral("With radix 10, parsing stops at the x: only the 0 is read."));
    return owned;
}

std::unique_ptr<Page> inlineCodeForumLight()
{
    // The light variant.
    return inlineCodeForumZoomed(QStringLiteral("inline-code-forum-125-light"), false);
}

std::unique_ptr<Page> inlineCodeForumDark()
{
    // The dark variant.
    return inlineCodeForumZoomed(QStringLiteral("inline-code-forum-125-dark"), true);
}

// Key caps, a badge and a highlighted word inside the lines of a quiz.
std::unique_ptr<Page> keysAndBadges(const QString &name, bool dark)
{
    auto owned = std::make_unique<Page>(name, QSize(1920, 1080), 1, dark ? QColor(24, 26, 27) : QColor(250, 250, 250));
    Page &page = *owned;
    browserBar(page, QStringLiteral("Shortcuts quiz"), QStringLiteral("https://learn.example.net/quiz/shortcuts"),
               dark);
    const QColor ink = dark ? QColor(232, 230, 227) : QColor(33, 37, 41);
    // Key caps: bordered, padded 6 by 3, radius 4, with a shadow along the lower edge.
    const BoxStyle key{font(sans, 13), ink, dark ? QColor(44, 47, 50) : QColor(250, 251, 252),
                       dark ? QColor(90, 95, 100) : QColor(198, 203, 209), 6, 3, 4,
                       dark ? QColor(70, 74, 78) : QColor(175, 184, 193)};
    // Badges: white bold text on blue, with radius 9.
    const BoxStyle badge{font(sans, 12, QFont::Bold), Qt::white, QColor(13, 110, 253), QColor(), 8, 3, 9};
    // The highlight uses dark text on yellow even on a dark page, with square corners and padding
    // of 2 by 1.
    const BoxStyle highlight{font(sans, 16), dark ? QColor(20, 20, 20) : ink, QColor(255, 229, 100), QColor(), 2, 1, 0};
    page.text(300, 150, QStringLiteral("Question 3 of 10"), font(sans, 13), dark ? QColor(160, 160, 160) : QColor(108, 117, 125));
    const QString question =
        QStringLiteral("In most browsers, what does `Ctrl` + `Shift` + `T` do after you close a tab?");
    // runningText takes one style per call, so every boxed run on a line shares it; all of this
    // line's boxes are key caps.
    const QRectF box = runningText(page, 300, 190, runsOf(question), font(sans, 16), ink, key);
    runningText(page, 300, 240, runsOf(QStringLiteral("A. It opens a new private window `Popular`")), font(sans, 16),
                ink, badge);
    const QString highlighted = QStringLiteral("B. It reopens the `most recently closed` tab in its place");
    runningText(page, 300, 280, runsOf(highlighted), font(sans, 16), ink, highlight);
    runningText(page, 300, 320, runsOf(QStringLiteral("C. It moves the tab to a new window")), font(sans, 16), ink,
                badge);
    // On "do after you close a tab?", after the last key cap.
    const QFontMetricsF metrics(font(sans, 16));
    page.aim(box, Aim::text, plain(question));
    // The point is moved back from the line's right end by the width of "close a tab?", which puts
    // it at the start of "close". The last run is plain, so the text font measures it.
    page.pointer = QPointF(box.right() - metrics.horizontalAdvance(QStringLiteral("close a tab?")), box.center().y()) *
                   page.scale;
    page.answerWindow(QStringLiteral("B. It reopens the most recently closed tab."));
    return owned;
}

std::unique_ptr<Page> keysLight()
{
    // Light variant.
    return keysAndBadges(QStringLiteral("keycaps-badges-light"), false);
}

std::unique_ptr<Page> keysDark()
{
    // Dark variant.
    return keysAndBadges(QStringLiteral("keycaps-badges-dark"), true);
}

// The highlighted option of the same quiz: the pointer on the words after a wide highlight.
std::unique_ptr<Page> highlightedWords(const QString &name, bool dark)
{
    // Builds the whole keycaps page, answer window included, then replaces only where the pointer
    // is and what it means.
    std::unique_ptr<Page> owned = keysAndBadges(name, dark);
    Page &page = *owned;
    const QFontMetricsF metrics(font(sans, 16));
    const QString line = QStringLiteral("B. It reopens the most recently closed tab in its place");
    const double y = 280;
    // Set directly rather than through aim(), since no box was kept for this line; the anchor is
    // the line's text without marks.
    page.anchor = line;
    // The x adds the plain text up to and including the space after the highlight, the highlight's
    // padding of 2 on each side, and "tab in", landing at the end of "in". The highlight uses the
    // same 16-pixel sans, so the text metrics also measure its words. The y is the baseline less
    // the ascent plus half the height: the line box's centre, as Page::text would give.
    page.pointer = QPointF(300 + metrics.horizontalAdvance(QStringLiteral("B. It reopens the most recently closed ")) +
                               2 * 2 + metrics.horizontalAdvance(QStringLiteral("tab in")),
                           y - metrics.ascent() + metrics.height() / 2) *
                   page.scale;
    // Set again, although the page's aim already set it to text.
    page.aimed = Aim::text;
    return owned;
}

std::unique_ptr<Page> highlightLight()
{
    // The light variant only.
    return highlightedWords(QStringLiteral("highlight-words-light"), false);
}

// A chat app with code in a message: bordered code boxes on a dark ground, the pointer on a box.
std::unique_ptr<Page> chatInlineCodeDark()
{
    auto owned = std::make_unique<Page>(QStringLiteral("chat-inline-code-dark"), QSize(1920, 1080), 1, QColor(49, 51, 56));
    Page &page = *owned;
    // A channel sidebar 240 wide, with no browser bar.
    page.fill(QRectF(0, 0, 240, 1080), QColor(43, 45, 49));
    page.text(20, 40, QStringLiteral("# study-group"), font(sans, 15, QFont::Bold), QColor(242, 243, 245));
    const QColor ink(219, 222, 225);
    // Code boxes with a dark border, padded 4 by 3, with radius 4.
    const BoxStyle code{font(mono, 13), QColor(219, 222, 225), QColor(43, 45, 49), QColor(30, 31, 34), 4, 3, 4};
    page.text(300, 300, QStringLiteral("mina  Today at 14:02"), font(sans, 13, QFont::Bold), QColor(242, 243, 245));
    runningText(page, 300, 326, runsOf(QStringLiteral("quiz q4 again, I keep getting it wrong:")), font(sans, 15), ink,
                code);
    const QString question =
        QStringLiteral("which one is true of `git rebase --onto main feature` when `feature` has no upstream?");
    const QRectF box = runningText(page, 300, 352, runsOf(question), font(sans, 15), ink, code);
    runningText(page, 300, 378, runsOf(QStringLiteral("a) it moves the commits of `feature` onto `main`")),
                font(sans, 15), ink, code);
    runningText(page, 300, 404, runsOf(QStringLiteral("b) it fails without `--root`")), font(sans, 15), ink, code);
    // On the first code box, in its middle.
    const QFontMetricsF metrics(font(sans, 15));
    page.aim(box, Aim::text, plain(question));
    // The point lands 90 logical pixels past where the first code box begins, inside the box.
    page.pointer = QPointF(box.left() + metrics.horizontalAdvance(QStringLiteral("which one is true of ")) + 90,
                           box.center().y()) *
                   page.scale;
    page.answerWindow(QStringLiteral("a) It replays the commits of feature on top of main."));
    return owned;
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QGuiApplication is built, since the platform is chosen at construction, so no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exits with 2 on a wrong argument count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // If the folder cannot be made, opening the table below fails and main returns 1.
    QDir().mkpath(folder);
    // Every family must be installed before any page is painted; otherwise main exits with 1.
    for (const QString &family :
         {sans, serif, mono, gothic, barun, myeongjo, arial, times, courier, geometric}) {
        // A family that two foundries make is listed with the foundry's name: "URW Gothic [urw]".
        const QStringList families = QFontDatabase::families();
        if (std::none_of(families.begin(), families.end(), [&](const QString &listed) {
                // A family counts when it is listed exactly, or with a foundry name in brackets
                // after it.
                return listed == family || listed.startsWith(family + QStringLiteral(" ["));
            })) {
            std::fprintf(stderr, "missing font: %s\n", qPrintable(family));
            return 1;
        }
    }
    // Function pointers in table order. Each one builds a page that is fully painted by the time
    // it returns.
    QList<std::unique_ptr<Page> (*)()> makers = {
        lmsRadioLight,      lmsDarkLowContrast, checkboxSerif,   physicsSmall,     tableOptions,
        codeQuestion,       codeLine,           examSerifPaper,  koreanQuiz,       koreanCheckboxDark,
        mixedKoreanEnglish, bulletsIconsDark,   fourKExam,       formsCheckbox,    lowContrastLight,
        monoTerminalQuiz,   powerDarkSmall,     wavesTiny,       networkCardDark,  enzymeGreyLight,
        gasVolumeSerif,     articleTwoColumns,  selectedBlue,    selectedGreen,    selectedGrey,
        selectedDark4k,     korean13,           korean15,        korean17Dark,     korean14Dark,
        spreadsheetLight,   spreadsheetDark,    editorRuleLight, editorGutterDark, decimals11,
        units12Dark,        units11Serif,       justifiedSerif,  caretLight,       caretMonoDark,
        asteriskProducts,   unitsGeometric,      korean14Thin,       inlineCodeDocsLight,   inlineCodeDocsDark,
        inlineCodeOptionLight, inlineCodeForumLight, inlineCodeForumDark, keysLight,       keysDark,
        highlightLight,     chatInlineCodeDark};
    // Truncated, so each run replaces the whole table.
    QFile table(QDir(folder).filePath(QStringLiteral("pages.tsv")));
    if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream out(&table);
    out << "# page\tpointer x\tpointer y\taim\texpected anchor\n";
    // Each page is made, its row written and its picture saved, then the page is freed before the
    // next, so only one picture is in memory at a time.
    for (const auto make : makers) {
        const std::unique_ptr<Page> owned = make();
        Page &page = *owned;
        // gapBelow is written as "gap".
        const char *aim = page.aimed == Aim::text ? "text" : page.aimed == Aim::marker ? "marker" : "gap";
        // The pointer is rounded to whole device pixels, and the columns are tab-separated.
        out << page.name << '\t' << qRound(page.pointer.x()) << '\t' << qRound(page.pointer.y()) << '\t'
            << aim << '\t' << page.anchor << '\n';
        // The run stops with 1 at the first picture that cannot be written.
        if (!page.save(folder))
            return 1;
    }
    return 0;
}
