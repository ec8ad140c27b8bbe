#include "platform/LinePicture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace LinePicture;

// Less than this between a line's ground and its darkest ink is no text, only shading.
constexpr int flatContrast = 24;

// Stretches the greys of `rect` (text, dark on light) so that its ground is white and its darkest
// ink black: the recogniser's threshold then treats faint text as it treats black on white. Whether
// it had contrast enough to be stretched.
bool stretch(QImage &grey, const QRect &rect)
{
    const auto [ground, darkest] = greysOf(grey, rect);
    if (ground - darkest < flatContrast)
        return false;
    std::array<uchar, 256> map{};
    for (int v = 0; v < 256; ++v)
        map[std::size_t(v)] = uchar(std::clamp((v - darkest) * 255 / (ground - darkest), 0, 255));
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        uchar *line = grey.scanLine(y);
        for (int x = rect.left(); x <= rect.right(); ++x)
            line[x] = map[line[x]];
    }
    return true;
}

// Where ink begins for telling rules and boxes, finer than for letters: a light grey rule counts.
int fineThreshold(int ground, int darkest)
{
    return ground - std::max(12, (ground - darkest) / 12);
}

// Along one row or column of a shape's box: a wall of ink at each end that stops before the middle.
bool closedAlong(const std::vector<bool> &ink)
{
    const int n = int(ink.size());
    const int first = int(std::find(ink.begin(), ink.end(), true) - ink.begin());
    if (n < 5 || first > n / 4)
        return false;
    int i = first;
    while (i < n && ink[i])
        ++i;
    int last = n - 1;
    while (last >= 0 && !ink[last])
        --last;
    int j = last;
    while (j >= 0 && ink[j])
        --j;
    return i < n / 2 && last >= n - 1 - n / 4 && j > (n - 1) / 2;
}

// The share of the pixels of `box` darker than `threshold`.
double inkShare(const QImage &grey, const QRect &box, int threshold)
{
    int inked = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = box.left(); x <= box.right(); ++x)
            inked += line[x] < threshold;
    }
    return box.isEmpty() ? 0 : double(inked) / (box.width() * box.height());
}

// Paints over drawings at the start of a line of text (`grey`: one line, dark on light, about
// `lineHeight` high): a radio circle or a checkbox read as a letter garbles the letters next to it as
// well. A gap wider than three line heights starts a line anew (the layout can join columns). What
// stood within a ring in `circled` is the number of a circled number, as square and as far from the
// next word as a drawing once its ring is gone: it stays, unless it is filled like the dot of a
// chosen radio button.
void blankLeadingDrawings(QImage &grey, int lineHeight, const QList<QRect> &circled)
{
    int groundGrey = 255;
    const int threshold = inkThreshold(grey, grey.rect(), &groundGrey);
    const int w = grey.width(), h = grey.height();
    // The runs of columns holding ink, with the rows their ink spans.
    struct Run
    {
        int start, end, top, bottom; // columns [start, end), rows [top, bottom]
    };
    QList<Run> runs;
    for (int x = 0; x < w;) {
        Run run{x, x, h, -1};
        for (; run.end < w; ++run.end) {
            int top = h, bottom = -1;
            for (int y = 0; y < h; ++y) {
                if (grey.constScanLine(y)[run.end] < threshold) {
                    top = std::min(top, y);
                    bottom = y;
                }
            }
            if (bottom < 0)
                break;
            run.top = std::min(run.top, top);
            run.bottom = std::max(run.bottom, bottom);
        }
        if (run.end > run.start)
            runs.append(run);
        x = run.end + 1;
    }
    int dropped = 0;
    for (int i = 0; i + 1 < runs.size(); ++i) {
        const bool startsLine = i == 0 || runs[i].start - runs[i - 1].end > 3 * lineHeight;
        if (startsLine)
            dropped = 0;
        else if (dropped == 0 || dropped >= 2)
            continue;
        const Run &run = runs[i], &next = runs[i + 1];
        const QRect box(run.start, run.top, run.end - run.start, run.bottom - run.top + 1);
        // A small mark low right after it (".", ",") makes it a label's letter; a lower-case letter
        // after a radio circle is as small, but reaches up to the middle of the circle.
        const bool fullStop = (next.bottom - next.top + 1) * 20 < box.height() * 9 &&
                              (next.top - box.top()) * 5 >= box.height() * 3;
        const bool number = std::any_of(circled.begin(), circled.end(),
                                        [&](const QRect &ring) { return ring.contains(box); }) &&
                            inkShare(grey, box, threshold) < 0.55;
        if (fullStop || number || !isDrawing(grey, box, next.start - run.end, threshold)) {
            dropped = 3;
            continue;
        }
        for (int y = std::max(0, box.top() - 1); y <= std::min(h - 1, box.bottom() + 1); ++y)
            std::memset(grey.scanLine(y) + std::max(0, run.start - 1), groundGrey,
                        size_t(std::min(w, run.end + 1) - std::max(0, run.start - 1)));
        ++dropped;
    }
}

// The columns of `grey` (one line, dark on light) that hold ink, in parts split by gaps wider than
// three line heights: the part nearest to column `x`, with a little room, or the whole when there is
// only one.
QRect nearestPart(const QImage &grey, int x, int lineHeight)
{
    const int threshold = inkThreshold(grey, grey.rect());
    const int w = grey.width(), h = grey.height();
    std::vector<char> inked(std::size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int c = 0; c < w; ++c)
            inked[std::size_t(c)] |= row[c] < threshold;
    }
    int bestLeft = -1, bestRight = -1, parts = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int c = 0; c < w;) {
        if (!inked[std::size_t(c)]) {
            ++c;
            continue;
        }
        const int left = c;
        int right = c;
        for (int gap = 0; c < w && gap <= 3 * lineHeight; ++c) {
            gap = inked[std::size_t(c)] ? 0 : gap + 1;
            if (inked[std::size_t(c)])
                right = c;
        }
        ++parts;
        const double distance = x < left ? left - x : x > right ? x - right : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            bestLeft = left;
            bestRight = right;
        }
    }
    if (parts < 2)
        return grey.rect();
    const int from = std::max(0, bestLeft - 10), to = std::min(w - 1, bestRight + 10);
    return QRect(from, 0, to - from + 1, h);
}

// The box of a line of `grey` widened to its first and last word: the layout may find only part of
// a long or faint line. It grows over the ink of the line's rows and stops at a gap wider than three
// line heights (the gap between columns), at a rule, or where the ground it stands on ends (the
// edge of a card).
QRect wholeLine(const QImage &grey, const QRect &box, int padY)
{
    const QRect rows = box.adjusted(0, -padY, 0, padY).intersected(grey.rect());
    if (rows.isEmpty())
        return box;
    // A quarter of the way from the ground to the ink marks ink rather than shading, on either side
    // of the ground: a light line on a dark card stays light here.
    const auto [ground, darkest] = greysOf(grey, box);
    const int tolerance = std::max(12, (ground - darkest) / 4);
    const int gapLimit = 3 * box.height();
    // What one column outside the box holds: 0 nothing, 1 ink, 2 a column that differs from the
    // ground all the way down (a rule, another ground).
    const auto column = [&](int x) {
        int differing = 0, inked = 0;
        for (int y = rows.top(); y <= rows.bottom(); ++y) {
            const int d = std::abs(grey.constScanLine(y)[x] - ground);
            differing += d > tolerance;
            inked += d > tolerance && y >= box.top() && y <= box.bottom();
        }
        return differing == rows.height() ? 2 : inked ? 1 : 0;
    };
    // The last column of ink going from `from` in steps of `step`.
    const auto lastInk = [&](int from, int step) {
        int last = from - step;
        for (int x = from, gap = 0; x >= 0 && x < grey.width() && gap <= gapLimit; x += step) {
            const int c = column(x);
            if (c == 2)
                break;
            gap = c ? 0 : gap + 1;
            if (c)
                last = x;
        }
        return last;
    };
    return QRect(QPoint(lastInk(box.left() - 1, -1), box.top()),
                 QPoint(lastInk(box.right() + 1, 1), box.bottom()));
}

// A circled number at the start of a line of text ("③"), as Korean tests print their options: a ring
// about as tall as the line's letters with a mark inside it, apart from the ring. Tesseract reads it
// as "(3)" or "@" and garbles the word after it; the number alone is read surely. The ring is painted
// over and its box returned, so that the number read there is written circled again.
QList<QRect> uncircleNumbers(QImage &grey, int lineHeight)
{
    QList<QRect> circled;
    const int w = grey.width(), h = grey.height();
    const auto [ground, darkest] = greysOf(grey, grey.rect());
    if (ground - darkest < 24)
        return circled;
    // Ink a quarter of the way from the ground: a ring drawn finer than a pixel comes out grey, and
    // halfway to the ink it breaks into pieces that the number seems to hold. Where a small number's
    // grey edge joins it to its ring at that threshold, nothing is left inside and halfway is tried.
    for (const int threshold : {ground - (ground - darkest) / 4, (ground + darkest) / 2}) {
        const auto inkAt = [&](int x, int y) { return grey.constScanLine(y)[x] < threshold; };
        const auto columnInk = [&](int x) {
            for (int y = 0; y < h; ++y)
                if (inkAt(x, y))
                    return true;
            return false;
        };
        // The first run of columns holding ink.
        int start = 0;
        while (start < w && !columnInk(start))
            ++start;
        int end = start;
        while (end < w && columnInk(end))
            ++end;
        if (end >= w || end - start < 5)
            continue;
        QRect box;
        for (int y = 0; y < h; ++y)
            for (int x = start; x < end; ++x)
                if (inkAt(x, y))
                    box |= QRect(x, y, 1, 1);
        if (box.width() * 10 < box.height() * 8 || box.width() * 8 > box.height() * 10 ||
            box.height() * 2 < lineHeight)
            continue;
        std::vector<bool> row(std::size_t(box.width())), column(std::size_t(box.height()));
        for (int x = 0; x < box.width(); ++x)
            row[std::size_t(x)] = inkAt(box.left() + x, box.center().y());
        for (int y = 0; y < box.height(); ++y)
            column[std::size_t(y)] = inkAt(box.center().x(), box.top() + y);
        if (!closedAlong(row) || !closedAlong(column))
            continue;
        // The ring is the ink joined to the box's edge; the number is what is left inside it.
        const int bw = box.width();
        std::vector<char> ring(std::size_t(bw) * std::size_t(box.height()), 0);
        const auto onRing = [&](int x, int y) -> char & {
            return ring[std::size_t(y - box.top()) * std::size_t(bw) + std::size_t(x - box.left())];
        };
        std::vector<QPoint> stack;
        const auto seed = [&](int x, int y) {
            if (!onRing(x, y) && inkAt(x, y)) {
                onRing(x, y) = 1;
                stack.push_back(QPoint(x, y));
            }
        };
        for (int x = box.left(); x <= box.right(); ++x)
            seed(x, box.top()), seed(x, box.bottom());
        for (int y = box.top(); y <= box.bottom(); ++y)
            seed(box.left(), y), seed(box.right(), y);
        while (!stack.empty()) {
            const QPoint at = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (box.contains(at + QPoint(dx, dy)))
                        seed(at.x() + dx, at.y() + dy);
        }
        int inside = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                inside += inkAt(x, y) && !onRing(x, y);
        if (inside * 20 < box.width() * box.height())
            continue;
        // The ring with its soft edge, but not the number.
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                bool nearRing = false;
                for (int dy = -1; dy <= 1 && !nearRing; ++dy)
                    for (int dx = -1; dx <= 1 && !nearRing; ++dx)
                        nearRing = box.contains(x + dx, y + dy) && onRing(x + dx, y + dy);
                if (nearRing && !(inkAt(x, y) && !onRing(x, y)))
                    grey.scanLine(y)[x] = uchar(ground);
            }
        }
        for (int y = std::max(0, box.top() - 1); y <= std::min(h - 1, box.bottom() + 1); ++y) {
            uchar *line = grey.scanLine(y);
            for (int x = std::max(0, box.left() - 1); x <= std::min(w - 1, box.right() + 1); ++x)
                if (!box.adjusted(1, 1, -1, -1).contains(x, y))
                    line[x] = uchar(ground);
        }
        circled.append(box);
        return circled;
    }
    return circled;
}

// Cuts one line of text (`grey`, dark on light, its middle at row `middle`) at the rules that cross
// it, the borders of table cells, the edge of a selected cell's outline or an editor's margin, and
// keeps the part by column `x`: what lies beyond a rule (the number in the next cell, the line's
// number in the margin) is no part of the line, and the rule itself read as "|" or "[". A rule is a
// thin column of ink without a break through the line's middle, at least as tall as the line, whose
// ends run on out of the picture or into a rule that crosses it, longer than itself and going on to
// both sides. None of the boxes that pages draw round a word inside a line is one: a filled one
// (inline code, a badge, a highlighted word) is ink from side to side, not thin, and the corners of
// a bordered one (a key cap) turn one way only, as do those of a checkbox, whose side is short as
// well; the stem of a letter ends within the picture in a short stroke. Rules are told by a finer
// threshold than letters: a light grey margin rule counts. The rules along the kept part (the top
// and bottom of a cell's outline) are painted over with what lies beyond them, the edge of the rows
// above and below. Returns the part.
QRect cutAtRules(QImage &grey, int x, int middle, int lineHeight)
{
    const int w = grey.width(), h = grey.height();
    if (w < 3 || h < 3 || middle < 0 || middle >= h)
        return grey.rect();
    const auto [ground, darkest] = greysOf(grey, grey.rect());
    if (ground - darkest < 24)
        return grey.rect();
    const int threshold = fineThreshold(ground, darkest);
    const auto ink = [&](int c, int y) { return grey.constScanLine(y)[c] < threshold; };
    // How far the run of ink along row `y` through column `c` reaches to the left and to the right.
    const auto reach = [&](int c, int y) {
        int from = c, to = c;
        while (from > 0 && ink(from - 1, y))
            --from;
        while (to < w - 1 && ink(to + 1, y))
            ++to;
        return std::pair{c - from, to - c};
    };
    const int widest = std::max(4, lineHeight / 4);
    const auto isRule = [&](int c) {
        if (!ink(c, middle))
            return false;
        if (const auto [left, right] = reach(c, middle); left + right + 1 > widest)
            return false;
        int top = middle, bottom = middle;
        while (top > 0 && ink(c, top - 1))
            --top;
        while (bottom < h - 1 && ink(c, bottom + 1))
            ++bottom;
        const int length = bottom - top + 1;
        if (length < lineHeight)
            return false;
        // A rule across, within the last few rows of the end (an outline two pixels wide may lie
        // over a grid's line by either of its rows).
        const auto crossed = [&](int end, int inward) {
            for (int i = 0; i < 3 && end + i * inward >= top && end + i * inward <= bottom; ++i) {
                const auto [left, right] = reach(c, end + i * inward);
                if (left + right + 1 > 2 * length && std::min(left, right) * 2 > lineHeight)
                    return true;
            }
            return false;
        };
        return (top == 0 || crossed(top, 1)) && (bottom == h - 1 || crossed(bottom, -1));
    };
    int left = 0, right = w - 1;
    for (int c = std::clamp(x, 0, w - 1); c >= 0; --c) {
        if (isRule(c)) {
            left = c + 1;
            break;
        }
    }
    for (int c = std::clamp(x, 0, w - 1); c < w; ++c) {
        if (isRule(c)) {
            right = c - 1;
            break;
        }
    }
    if (left > right || (left == 0 && right == w - 1))
        return grey.rect();
    const int width = right - left + 1;
    if (width > 3 * lineHeight) {
        for (int y = 0; y < h; ++y) {
            uchar *row = grey.scanLine(y);
            int longest = 0, run = 0, inked = 0;
            for (int c = left; c <= right; ++c) {
                run = row[c] < threshold ? run + 1 : 0;
                inked += run > 0;
                longest = std::max(longest, run);
            }
            // A rule's soft edge may be broken; the letters' middle rows are never taken for one.
            const bool outside = std::abs(y - middle) * 3 > lineHeight;
            if (longest * 10 >= width * 6 || (outside && inked * 10 >= width * 7)) {
                // The rule and what lies beyond it, across the cell's top or bottom.
                const int from = y < middle ? 0 : y, to = y < middle ? y : h - 1;
                for (int r = from; r <= to; ++r)
                    std::memset(grey.scanLine(r) + left, ground, std::size_t(width));
            }
        }
    }
    return QRect(left, 0, width, h);
}

// The boxes that pages draw round a word inside a line (`grey`: one line, dark on light, about
// `lineHeight` high): inline code and highlighted words on a ground of their own, badges, key caps
// with a border. The recogniser reads the words in them poorly, or not at all ("0065 [다드" for
// "does Ctrl" by a dark page's key caps), and their sides as "|" or "(". Each box's ground becomes
// the line's ground, its words are stretched to full contrast as a line is, and its border is
// painted over: the words then read as the rest of the line. A box is what is joined to a run of
// ground or border across a row (told by a finer threshold than letters): wider than tall, as a
// letter ("B", "0") is not, no taller than two lines, and across most of its width at its top and
// at its bottom.
void flattenBoxes(QImage &grey, int lineHeight)
{
    const int w = grey.width(), h = grey.height();
    const auto [ground, darkest] = greysOf(grey, grey.rect());
    if (ground - darkest < flatContrast || lineHeight < 4)
        return;
    const int threshold = fineThreshold(ground, darkest);
    const auto marked = [&](int x, int y) { return grey.constScanLine(y)[x] < threshold; };
    // What is lighter than halfway to the ink is a box's ground or border, not its words.
    const int halfway = (ground + darkest) / 2;
    // The shape each pixel was found in, from 1; 0 for none yet.
    std::vector<int> shapeOf(std::size_t(w) * std::size_t(h), 0);
    int shapes = 0;
    const auto at = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    std::vector<QPoint> stack;
    QList<QRect> boxes;
    const int shortest = std::max(8, lineHeight / 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (shapeOf[at(x, y)] || !marked(x, y))
                continue;
            int run = x;
            while (run < w && marked(run, y))
                ++run;
            if (run - x < shortest)
                continue;
            // The shape joined to this run.
            QRect shape;
            const int id = ++shapes;
            stack.assign(1, QPoint(x, y));
            shapeOf[at(x, y)] = id;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                shape |= QRect(p, QSize(1, 1));
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint n = p + d;
                    if (n.x() >= 0 && n.x() < w && n.y() >= 0 && n.y() < h && !shapeOf[at(n.x(), n.y())] &&
                        marked(n.x(), n.y())) {
                        shapeOf[at(n.x(), n.y())] = id;
                        stack.push_back(n);
                    }
                }
            }
            if (shape.height() * 5 < lineHeight * 4 || shape.height() > 2 * lineHeight ||
                shape.width() * 4 < shape.height() * 5 || shape.width() * 10 > w * 9)
                continue;
            // A ground of its own makes most of it: one grey, lighter than halfway to the words on
            // it (letters run together have the greys of their soft edges, all different). Or it is
            // a frame, its words apart from it, which crosses its middle row only at its two sides.
            std::array<int, 256> histogram{};
            int pixels = 0;
            for (int r = shape.top(); r <= shape.bottom(); ++r) {
                for (int c = shape.left(); c <= shape.right(); ++c) {
                    if (shapeOf[at(c, r)] == id) {
                        ++pixels;
                        ++histogram[grey.constScanLine(r)[c]];
                    }
                }
            }
            int median = 0;
            for (int counted = 0; median < 255 && (counted += histogram[std::size_t(median)]) * 2 < pixels;)
                ++median;
            int nearMedian = 0;
            for (int v = std::max(0, median - 16); v <= std::min(255, median + 16); ++v)
                nearMedian += histogram[std::size_t(v)];
            const bool filled = median >= halfway && nearMedian * 2 >= pixels;
            const int side = std::max(3, lineHeight / 5);
            bool frame = true;
            for (int c = shape.left() + side; c <= shape.right() - side && frame; ++c)
                frame = shapeOf[at(c, shape.center().y())] != id;
            if (!filled && !frame)
                continue;
            // Across most of its width near its top and its bottom (round ends aside).
            const auto across = [&](int row) {
                int n = 0;
                for (int c = shape.left(); c <= shape.right(); ++c)
                    n += marked(c, row);
                return n * 10 >= shape.width() * 7;
            };
            const int inset = std::min(2, shape.height() / 6);
            bool top = false, bottom = false;
            for (int i = 0; i <= inset; ++i) {
                top = top || across(shape.top() + i);
                bottom = bottom || across(shape.bottom() - i);
            }
            if (top && bottom)
                boxes.append(shape);
        }
    }
    for (const QRect &box : std::as_const(boxes)) {
        if (!stretch(grey, box))
            continue;
        // The soft pixels just outside its edge, which would stay as a frame around the words.
        const QRect around = box.adjusted(-1, -1, 1, 1).intersected(grey.rect());
        for (int y = around.top(); y <= around.bottom(); ++y) {
            uchar *line = grey.scanLine(y);
            for (int x = around.left(); x <= around.right(); ++x)
                if (!box.contains(x, y))
                    line[x] = std::max(line[x], uchar(ground));
        }
        // Its border, darker than its ground: the rows and columns along its edge that are not white
        // most of the way across, as deep as the innermost of them near the edge. The words keep a
        // little room from it.
        const int deepest = std::max(3, lineHeight / 5);
        const auto notWhite = [&](int x, int y) { return grey.constScanLine(y)[x] < 240; };
        const auto depth = [&](bool rows, int edge, int step) {
            int found = -1;
            for (int i = 0; i < deepest; ++i) {
                const int at = edge + i * step;
                int n = 0;
                for (int j = rows ? box.left() : box.top(); j <= (rows ? box.right() : box.bottom()); ++j)
                    n += rows ? notWhite(j, at) : notWhite(at, j);
                if (n * 10 >= (rows ? box.width() : box.height()) * 6)
                    found = i;
            }
            return found;
        };
        const int top = depth(true, box.top(), 1), bottom = depth(true, box.bottom(), -1);
        const int left = depth(false, box.left(), 1), right = depth(false, box.right(), -1);
        for (int y = box.top(); y <= box.bottom(); ++y) {
            uchar *line = grey.scanLine(y);
            if (y <= box.top() + top || y >= box.bottom() - bottom) {
                std::memset(line + box.left(), 255, std::size_t(box.width()));
                continue;
            }
            std::memset(line + box.left(), 255, std::size_t(left + 1));
            std::memset(line + box.right() - right, 255, std::size_t(right + 1));
        }
    }
}

} // namespace

namespace LinePicture {

void makeTextDark(QImage &grey, bool byMedian)
{
    std::array<int, 256> histogram{};
    int samples = 0;
    for (int y = 0; y < grey.height(); y += 2) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); x += 2, ++samples)
            ++histogram[line[x]];
    }
    if (!samples)
        return;
    int value = 0;
    if (byMedian) {
        // The ground of a line of text is most of its pixels.
        for (int seen = 0; value < 255 && (seen += histogram[value]) * 2 < samples;)
            ++value;
    } else {
        qint64 sum = 0;
        for (int v = 0; v < 256; ++v)
            sum += qint64(v) * histogram[v];
        value = int(sum / samples);
    }
    if (value < 128)
        grey.invertPixels();
}

QImage greyRows(const QImage &image, int top, int bottom)
{
    const int w = image.width();
    QImage grey(w, bottom - top + 1, QImage::Format_Grayscale8);
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
        const QImage rgb = image.copy(0, top, w, grey.height()).convertToFormat(QImage::Format_RGB32);
        return rgb.isNull() ? QImage() : greyRows(rgb, 0, grey.height() - 1);
    }
    for (int y = 0; y < grey.height(); ++y) {
        const QRgb *from = reinterpret_cast<const QRgb *>(image.constScanLine(top + y));
        uchar *to = grey.scanLine(y);
        // The luma of Rec. 709 on the encoded values, in 1/256.
        for (int x = 0; x < w; ++x)
            to[x] = uchar((qRed(from[x]) * 54 + qGreen(from[x]) * 183 + qBlue(from[x]) * 19) >> 8);
    }
    return grey;
}

// The whole picture's side is taken, judged on the whole picture, so that every part is read alike.
QImage toGrey(const QImage &image)
{
    QImage grey = image.isNull() ? QImage() : greyRows(image, 0, image.height() - 1);
    makeTextDark(grey, false);
    return grey;
}

Greys greysOf(const QImage &grey, const QRect &rect)
{
    std::array<int, 256> histogram{};
    int total = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = rect.left(); x <= rect.right(); ++x, ++total)
            ++histogram[line[x]];
    }
    Greys greys{0, 0};
    for (int seen = 0; greys.ground < 255 && (seen += histogram[greys.ground]) * 2 < total;)
        ++greys.ground;
    for (int seen = 0; greys.darkest < 255 && (seen += histogram[greys.darkest]) * 100 < total;)
        ++greys.darkest;
    return greys;
}

int inkThreshold(const QImage &grey, const QRect &rect, int *groundGrey)
{
    const auto [ground, darkest] = greysOf(grey, rect);
    if (groundGrey)
        *groundGrey = ground;
    return ground - std::max(8, (ground - darkest) / 4);
}

QRect inkBox(const QImage &grey, const QRect &rect, int threshold)
{
    QRect box;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (line[x] < threshold)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

bool isDrawing(const QImage &grey, const QRect &box, int gapAfter, int threshold)
{
    const int w = box.width(), h = box.height();
    if (w < 5 || h < 5 || w * 10 < h * 7 || w * 7 > h * 10)
        return false;
    if (gapAfter < std::max(4.0, 0.45 * w))
        return false;
    int inked = 0;
    std::vector<bool> row(w), column(h);
    for (int y = 0; y < h; ++y) {
        const uchar *line = grey.constScanLine(box.top() + y);
        for (int x = 0; x < w; ++x) {
            const bool ink = line[box.left() + x] < threshold;
            inked += ink;
            if (y == h / 2)
                row[x] = ink;
            if (x == w / 2)
                column[y] = ink;
        }
    }
    // A ring's walls are its box's edges: across its middle it has ink at the very ends, where the
    // crossbar of an "A" stops well short of the box's bottom.
    const auto atEnds = [](const std::vector<bool> &ink) {
        const int n = int(ink.size()), slack = std::max(1, n / 8);
        const int first = int(std::find(ink.begin(), ink.end(), true) - ink.begin());
        const int last = n - 1 - int(std::find(ink.rbegin(), ink.rend(), true) - ink.rbegin());
        return first <= slack && last >= n - 1 - slack;
    };
    return inked * 100 >= w * h * 55 ||
           (closedAlong(row) && closedAlong(column) && atEnds(row) && atEnds(column));
}

void blank(QImage &grey, const QList<QRect> &rects)
{
    for (const QRect &requested : rects) {
        const QRect rect = requested.intersected(grey.rect());
        if (rect.isEmpty())
            continue;
        std::array<int, 256> histogram{};
        int samples = 0;
        const QRect ring = rect.adjusted(-3, -3, 3, 3).intersected(grey.rect());
        for (int y = ring.top(); y <= ring.bottom(); ++y) {
            const uchar *line = grey.constScanLine(y);
            const bool edgeRow = y < rect.top() || y > rect.bottom();
            for (int x = ring.left(); x <= ring.right(); x += edgeRow ? 1 : std::max(1, rect.width() + 3)) {
                if (edgeRow || x < rect.left() || x > rect.right()) {
                    ++histogram[line[x]];
                    ++samples;
                }
            }
        }
        int median = 255;
        if (samples) {
            median = 0;
            for (int seen = 0; median < 255 && (seen += histogram[median]) * 2 < samples;)
                ++median;
        }
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memset(grey.scanLine(y) + rect.left(), median, size_t(rect.width()));
    }
}

void turnDarkGrounds(QImage &grey, int smallest)
{
    const int w = grey.width(), h = grey.height();
    if (w <= 0 || h <= 0)
        return;
    // Dark ground: most of a cell darker than half the picture's own ground.
    const int dark = greysOf(grey, grey.rect()).ground / 2;
    const int cell = std::max(4, smallest / 2);
    const int cols = (w + cell - 1) / cell, rows = (h + cell - 1) / cell;
    std::vector<char> filled(std::size_t(cols) * std::size_t(rows), 0);
    std::vector<int> count(static_cast<std::size_t>(cols));
    for (int cy = 0; cy < rows; ++cy) {
        std::fill(count.begin(), count.end(), 0);
        const int y0 = cy * cell, y1 = std::min(h, y0 + cell);
        for (int y = y0; y < y1; ++y) {
            const uchar *line = grey.constScanLine(y);
            for (int x = 0; x < w; ++x)
                count[std::size_t(x / cell)] += line[x] < dark;
        }
        for (int cx = 0; cx < cols; ++cx) {
            const int area = (std::min(w, (cx + 1) * cell) - cx * cell) * (y1 - y0);
            filled[std::size_t(cy) * cols + cx] = count[std::size_t(cx)] * 5 > area * 3;
        }
    }
    // The grounds: connected cells, kept when they make a block at least as tall as a line of text
    // and wider than tall, mostly filled (a row, a button, a card), not the stroke of a large letter.
    std::vector<int> stack;
    for (int start = 0; start < cols * rows; ++start) {
        if (filled[std::size_t(start)] != 1)
            continue;
        int cx0 = cols, cx1 = -1, cy0 = rows, cy1 = -1, cells = 0;
        stack.assign(1, start);
        filled[std::size_t(start)] = 2;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int cx = at % cols, cy = at / cols;
            cx0 = std::min(cx0, cx), cx1 = std::max(cx1, cx), cy0 = std::min(cy0, cy),
            cy1 = std::max(cy1, cy);
            ++cells;
            for (const auto &[dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = cx + dx, ny = cy + dy;
                if (nx >= 0 && nx < cols && ny >= 0 && ny < rows &&
                    filled[std::size_t(ny * cols + nx)] == 1) {
                    filled[std::size_t(ny * cols + nx)] = 2;
                    stack.push_back(ny * cols + nx);
                }
            }
        }
        const int bw = cx1 - cx0 + 1, bh = cy1 - cy0 + 1;
        if (bh * cell < smallest || bw < 2 * bh || cells * 10 < bw * bh * 6)
            continue;
        QRect box(QPoint(cx0 * cell, cy0 * cell),
                  QPoint(std::min(w, (cx1 + 1) * cell) - 1, std::min(h, (cy1 + 1) * cell) - 1));
        // The cells' box to the ground's own edges.
        const auto darkShare = [&](int x0, int y0, int x1, int y1) {
            int n = 0, total = 0;
            for (int y = y0; y <= y1; ++y) {
                const uchar *line = grey.constScanLine(y);
                for (int x = x0; x <= x1; ++x, ++total)
                    n += line[x] < dark;
            }
            return total ? double(n) / total : 0.0;
        };
        for (int i = 0; i < cell && box.left() > 0 &&
                        darkShare(box.left() - 1, box.top(), box.left() - 1, box.bottom()) > 0.25;
             ++i)
            box.setLeft(box.left() - 1);
        while (box.width() > 1 && darkShare(box.left(), box.top(), box.left(), box.bottom()) <= 0.25)
            box.setLeft(box.left() + 1);
        for (int i = 0; i < cell && box.right() < w - 1 &&
                        darkShare(box.right() + 1, box.top(), box.right() + 1, box.bottom()) > 0.25;
             ++i)
            box.setRight(box.right() + 1);
        while (box.width() > 1 && darkShare(box.right(), box.top(), box.right(), box.bottom()) <= 0.25)
            box.setRight(box.right() - 1);
        for (int i = 0; i < cell && box.top() > 0 &&
                        darkShare(box.left(), box.top() - 1, box.right(), box.top() - 1) > 0.25;
             ++i)
            box.setTop(box.top() - 1);
        while (box.height() > 1 && darkShare(box.left(), box.top(), box.right(), box.top()) <= 0.25)
            box.setTop(box.top() + 1);
        for (int i = 0; i < cell && box.bottom() < h - 1 &&
                        darkShare(box.left(), box.bottom() + 1, box.right(), box.bottom() + 1) > 0.25;
             ++i)
            box.setBottom(box.bottom() + 1);
        while (box.height() > 1 && darkShare(box.left(), box.bottom(), box.right(), box.bottom()) <= 0.25)
            box.setBottom(box.bottom() - 1);
        // A ground is unbroken along its top and bottom (round corners aside); the ink of bold
        // letters run together is cut by the gaps between them.
        if (box.height() < smallest || box.width() < 2 * box.height())
            continue;
        const int corner = box.height() / 4;
        const int inset = std::min(2, box.height() / 8);
        if (darkShare(box.left() + corner, box.top() + inset, box.right() - corner, box.top() + inset) < 0.9 ||
            darkShare(box.left() + corner, box.bottom() - inset, box.right() - corner, box.bottom() - inset) < 0.9)
            continue;
        // With the soft pixels of its edge, which would stay as a frame around the line.
        box = box.adjusted(-2, -2, 2, 2).intersected(grey.rect());
        // Its ground becomes the page's white and what is lighter than it dark, in proportion.
        const int ground = greysOf(grey, box).ground;
        if (ground >= 250)
            continue;
        std::array<uchar, 256> map{};
        for (int v = 0; v < 256; ++v)
            map[std::size_t(v)] = uchar(v <= ground ? 255 : 255 - (v - ground) * 255 / (255 - ground));
        // What is lighter than the ground and reaches the box's edge is the page around it (round
        // corners, the edge's soft pixels), which stays white rather than turning dark.
        const int light = ground + (255 - ground) / 4;
        const int bw2 = box.width();
        std::vector<char> page(std::size_t(bw2) * std::size_t(box.height()), 0);
        stack.clear();
        const auto seed = [&](int x, int y) {
            const std::size_t at =
                std::size_t(y - box.top()) * std::size_t(bw2) + std::size_t(x - box.left());
            if (!page[at] && grey.constScanLine(y)[x] > light) {
                page[at] = 1;
                stack.push_back(int(at));
            }
        };
        for (int x = box.left(); x <= box.right(); ++x)
            seed(x, box.top()), seed(x, box.bottom());
        for (int y = box.top(); y <= box.bottom(); ++y)
            seed(box.left(), y), seed(box.right(), y);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = box.left() + at % bw2, y = box.top() + at / bw2;
            if (x > box.left())
                seed(x - 1, y);
            if (x < box.right())
                seed(x + 1, y);
            if (y > box.top())
                seed(x, y - 1);
            if (y < box.bottom())
                seed(x, y + 1);
        }
        for (int y = box.top(); y <= box.bottom(); ++y) {
            uchar *line = grey.scanLine(y);
            const char *outside = page.data() + std::size_t(y - box.top()) * std::size_t(bw2);
            for (int x = box.left(); x <= box.right(); ++x)
                line[x] = outside[x - box.left()] ? 255 : map[line[x]];
        }
    }
}

Prepared prepare(const QImage &band, const QRect &layoutBox, int pointerX)
{
    // A little room around the line, less than the usual gap to the next line.
    const int padY = std::max(3, layoutBox.height() / 4);
    Prepared line;
    line.whole = wholeLine(band, layoutBox, padY);
    line.region = line.whole.adjusted(-10, -padY, 10, padY).intersected(band.rect());
    line.grey = band.copy(line.region);
    // Each line is turned dark on light by itself: a dark code block on a light page, say.
    makeTextDark(line.grey, true);
    stretch(line.grey, line.grey.rect());
    const QRect cell = cutAtRules(line.grey, pointerX - line.region.left(),
                                  layoutBox.center().y() - line.region.top(), layoutBox.height());
    if (cell != line.grey.rect()) {
        // With room of the ground's grey at the cut, as a line has elsewhere: the recogniser makes
        // up a mark at a letter that touches the picture's edge.
        const int room = 10;
        QImage part(cell.width() + 2 * room, cell.height(), QImage::Format_Grayscale8);
        part.fill(uint(greysOf(line.grey, cell).ground));
        for (int y = 0; y < cell.height(); ++y)
            std::memcpy(part.scanLine(y) + room, line.grey.constScanLine(cell.top() + y) + cell.left(),
                        std::size_t(cell.width()));
        line.grey = part;
        line.region = QRect(line.region.topLeft() + cell.topLeft() - QPoint(room, 0), part.size());
    }
    flattenBoxes(line.grey, layoutBox.height());
    // A row may run on across a wide gap into another column (a navigation grid beside the
    // options): only the part nearest the pointer can be the anchor, and only it is read.
    const QRect part = nearestPart(line.grey, pointerX - line.region.left(), layoutBox.height());
    if (part != line.grey.rect()) {
        line.grey = line.grey.copy(part);
        line.region = QRect(line.region.topLeft() + part.topLeft(), part.size());
    }
    line.circled = uncircleNumbers(line.grey, layoutBox.height());
    blankLeadingDrawings(line.grey, layoutBox.height(), line.circled);
    return line;
}

} // namespace LinePicture
