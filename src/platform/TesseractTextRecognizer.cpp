#include "platform/TesseractTextRecognizer.h"

#include "platform/LinePicture.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

using namespace LinePicture;

TextRecognizer *installedRecognizer = nullptr;

// libtesseract parallelises with OpenMP; on one or two cores the extra threads only cost time. The
// setting belongs to the calling thread, so it is made in every thread that recognises.
void limitOpenMpToThisThread()
{
    thread_local bool limited = false;
    if (limited)
        return;
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
    limited = true;
}

// What the layout finds lower than this is a rule or a frame's edge, never a line of text (the
// smallest text we read, 12 pixels, makes lines of 9 or more).
constexpr int shortestLine = 5;

// The lowest filled ground (a selected row, a button) whose text is turned dark on light by itself: a
// quarter of the tallest line of text.
int smallestGround(int imageHeight)
{
    return std::max(12, int(TextRecognizer::maxLineHeight(imageHeight) / 4));
}

// Pictures at least this wide have their layout analysed at half the resolution.
constexpr int halfLayoutWidth = 2880;

// A word read with less confidence than this (Tesseract's, 0…100) was not read surely; see
// lineConfidence(), which takes a mean of this or more for a line read surely.
constexpr double sureWord = 70;

bool isHangul(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F);
}

int countOf(const QString &text, bool hangul)
{
    int n = 0;
    for (const QChar c : text)
        n += hangul ? isHangul(c) : (c.isLetter() && c.unicode() < 0x250);
    return n;
}

// The confidence of a line, 0…1, from its words' (Tesseract's, 0…100), each weighted by its length.
// The rule above it (0.3) must let every line of real text through and stop noise. Tesseract's word
// confidences do not tell those apart on their own: on our question pages clearly read words score
// 85–97, but a correctly read "3.8 V" on a small table row scored 17, while a radio circle read as
// "©" scored 64 and a frame read as "|" 80. What marks noise is that it holds no letter or digit; such
// words do not count, and a line of them alone scores 0. Of the rest, a mean of 28 maps to 0.3 and
// 70 or more to 1.
double lineConfidence(const QList<TesseractTextRecognizer::Word> &words)
{
    double weighted = 0;
    int weight = 0;
    for (const auto &word : words) {
        if (std::none_of(word.text.begin(), word.text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        weighted += word.confidence * word.text.size();
        weight += int(word.text.size());
    }
    return weight ? std::clamp((weighted / weight - 10) / (sureWord - 10), 0.0, 1.0) : 0.0;
}

// An option's label ("A.", "b)", "(c)", "[D]", "12."): a letter, never a drawing.
bool isLabel(const QString &word)
{
    static const QRegularExpression label(
        QStringLiteral(R"(^(\(?[A-Za-z0-9]{1,2}[.)]|\[[A-Za-z0-9]{1,2}\])$)"));
    return label.match(word).hasMatch();
}

int medianHeight(const QList<TesseractTextRecognizer::Word> &words)
{
    QList<int> heights;
    for (const auto &word : words)
        heights << word.box.height();
    std::sort(heights.begin(), heights.end());
    return heights.isEmpty() ? 0 : heights[heights.size() / 2];
}

// Layout analysis sometimes runs a line on across a wide empty stretch into another column (a
// navigation grid beside the options); a gap wider than three line heights ends a line.
QList<TesseractTextRecognizer::Line> splitAtWideGaps(const QList<TesseractTextRecognizer::Line> &lines)
{
    QList<TesseractTextRecognizer::Line> split;
    for (const auto &line : lines) {
        const int height = std::max(1, medianHeight(line.words));
        TesseractTextRecognizer::Line part;
        for (const auto &word : line.words) {
            if (!part.words.isEmpty() && word.box.left() - part.words.last().box.right() > 3 * height) {
                split.append(part);
                part = {};
            }
            part.words.append(word);
        }
        if (!part.words.isEmpty())
            split.append(part);
    }
    return split;
}

// Whether a space stands before each word of a line read from `grey`. Tesseract often cuts Korean
// words into syllables, and its boxes of Korean words are too rough to tell how far apart they are
// ("인 산화" for "인산화"): next to Hangul a space is put only where the picture shows a word gap near
// the cut. A word gap is a run of empty columns clearly wider than the line's usual gaps between
// letters and syllables, and at least a quarter of the line's height; each gap serves one cut.
QList<bool> spacesOf(const QList<TesseractTextRecognizer::Word> &words, const QImage &grey, int height)
{
    QList<bool> spaced(words.size(), true);
    QRect all;
    for (const auto &word : words)
        all |= word.box;
    all = all.intersected(grey.rect());
    QList<int> cuts;
    for (int w = 1; w < words.size(); ++w) {
        if (isHangul(words[w - 1].text.back()) || isHangul(words[w].text.front())) {
            cuts << w;
            spaced[w] = false;
        }
    }
    if (cuts.isEmpty() || all.isEmpty())
        return spaced;
    // The runs of empty columns between the line's ink: [start, end).
    const int threshold = inkThreshold(grey, all);
    QList<std::pair<int, int>> runs;
    for (int x = all.left(), start = -1; x <= all.right(); ++x) {
        bool ink = false;
        for (int y = all.top(); y <= all.bottom() && !ink; ++y)
            ink = grey.constScanLine(y)[x] < threshold;
        if (!ink && start < 0)
            start = x;
        if (ink && start >= 0) {
            if (start > all.left())
                runs.append({start, x});
            start = -1;
        }
    }
    QList<int> widths;
    for (const auto &[start, end] : runs)
        widths << end - start;
    std::sort(widths.begin(), widths.end());
    const double wordGap = widths.isEmpty() ? 0 : std::max(height / 4.0, 2.0 * widths[widths.size() / 2]);
    // The nearest cut and word gap within three quarters of a line's height of each other are paired first,
    // and so on: each gap serves one cut.
    struct Pair
    {
        double distance;
        int cut, run;
    };
    QList<Pair> pairs;
    for (int c = 0; c < cuts.size(); ++c) {
        const int w = cuts[c];
        const double at = (words[w - 1].box.right() + words[w].box.left()) / 2.0;
        for (int r = 0; r < runs.size(); ++r) {
            const auto [start, end] = runs[r];
            const double distance = std::abs((start + end) / 2.0 - at);
            if (end - start >= wordGap && distance <= 0.75 * height)
                pairs.append({distance, c, r});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair &a, const Pair &b) { return a.distance < b.distance; });
    QList<bool> cutDone(cuts.size(), false), runUsed(runs.size(), false);
    for (const Pair &pair : std::as_const(pairs)) {
        if (cutDone[pair.cut] || runUsed[pair.run])
            continue;
        cutDone[pair.cut] = runUsed[pair.run] = true;
        spaced[cuts[pair.cut]] = true;
    }
    return spaced;
}

// Cleans the lines read from `grey` and turns them into the recogniser's lines: drawings in front of
// a line are dropped; a short word at either end of a line in a script that neither the rest of its
// line nor any other line uses is dropped (a checkbox read as a Hangul syllable on an English page);
// the confidence comes from the words that are left. `offset` places `grey` in the picture of `size`.
QList<RecognizedLine> cleanLines(const QList<TesseractTextRecognizer::Line> &read, const QImage &grey,
                                 QPoint offset, QSize size)
{
    using Word = TesseractTextRecognizer::Word;
    QList<TesseractTextRecognizer::Line> lines = splitAtWideGaps(read);
    for (auto &line : lines) {
        QRect all;
        for (const Word &word : std::as_const(line.words))
            all |= word.box;
        const int threshold = all.isEmpty() ? 128 : inkThreshold(grey, all.intersected(grey.rect()));
        for (int dropped = 0; dropped < 2 && line.words.size() >= 2; ++dropped) {
            // Tesseract's box of a drawing read as a letter may hold only part of it: the ink up to
            // the next word counts.
            const QRect word = line.words[0].box;
            const int nextLeft = line.words[1].box.left();
            const QRect around =
                QRect(QPoint(word.left() - word.height() / 2, word.top() - word.height() / 4),
                      QPoint(nextLeft - 1, word.bottom() + word.height() / 4))
                    .intersected(grey.rect());
            const QRect box = inkBox(grey, around, threshold);
            if (isLabel(line.words[0].text) || box.isEmpty() ||
                !isDrawing(grey, box, nextLeft - box.right() - 1, threshold))
                break;
            line.words.removeFirst();
        }
    }

    QList<int> hangulWords(lines.size());
    for (int i = 0; i < lines.size(); ++i)
        for (const Word &word : std::as_const(lines[i].words))
            hangulWords[i] += countOf(word.text, true) >= 2;
    const int allHangulWords = std::accumulate(hangulWords.begin(), hangulWords.end(), 0);

    QList<RecognizedLine> result;
    for (int i = 0; i < lines.size(); ++i) {
        QList<Word> &words = lines[i].words;
        if (words.isEmpty())
            continue;
        // The box and the confidence are the line's as read, before any word is taken for noise, so
        // that a near line never reads as less sure than it was when the search relied on it.
        QRect box;
        for (const Word &word : std::as_const(words))
            box |= word.box;
        const double confidence = lineConfidence(words);
        const bool pageHasHangul = allHangulWords - hangulWords[i] > 0;
        const auto stray = [&](const Word &word) {
            if (pageHasHangul || word.text.size() > 3 || countOf(word.text, true) == 0)
                return false;
            int latin = 0, hangul = 0;
            for (const Word &other : std::as_const(words)) {
                if (&other != &word) {
                    latin += countOf(other.text, false);
                    hangul += countOf(other.text, true);
                }
            }
            return hangul == 0 && latin >= 4;
        };
        while (words.size() > 1 && stray(words.first()))
            words.removeFirst();
        while (words.size() > 1 && stray(words.last()))
            words.removeLast();
        const int height = std::max(1, medianHeight(words));
        const QList<bool> spaced = spacesOf(words, grey, height);
        QString text;
        for (int w = 0; w < words.size(); ++w) {
            if (w > 0 && spaced[w])
                text += QLatin1Char(' ');
            text += words[w].text;
        }
        box.translate(offset);
        const double w = size.width(), h = size.height();
        // Tesseract's boxes have their origin at the top-left; ours at the bottom-left.
        const QRectF normalised(box.x() / w, (h - (box.y() + box.height())) / h, box.width() / w,
                                box.height() / h);
        result.append({text, confidence, normalised});
    }
    return result;
}

// What a character is to the spaces around it.
enum class Kind { letter, digit, opening, closing, operation, other };

Kind kindOf(const QString &symbol)
{
    if (symbol.isEmpty())
        return Kind::other;
    const QChar c = symbol.front();
    if (c.isDigit())
        return Kind::digit;
    if (c.isLetter())
        return Kind::letter;
    if (QStringLiteral("([{").contains(c))
        return Kind::opening;
    if (QStringLiteral(")]}:;").contains(c))
        return Kind::closing;
    if (QStringLiteral("*+=×÷<>").contains(c))
        return Kind::operation;
    return Kind::other;
}

// Whether a space may stand between these two: after a label's bracket ("c)" "4.8"), between a
// number and its unit ("4.8" "W"). Not before a bracket (a call in code: "reversed(items)"), never
// inside a run of letters or of digits, whose gaps vary with the letters ("11" in some fonts is as
// far apart as a space), nor after a decimal point. Around an operator of arithmetic ("12 * 3").
bool mayBeSpaced(Kind before, Kind after)
{
    const bool word = after == Kind::letter || after == Kind::digit;
    const bool wordBefore = before == Kind::letter || before == Kind::digit || before == Kind::closing;
    return (before == Kind::closing && (word || after == Kind::opening)) ||
           (before == Kind::digit && after == Kind::letter) ||
           (before == Kind::letter && after == Kind::digit) ||
           (before == Kind::operation && (word || after == Kind::opening)) ||
           (wordBefore && after == Kind::operation);
}

// The height of the ink in `box` of `image`.
int inkHeight(const QImage &image, const QRect &box)
{
    const QRect rect = box.intersected(image.rect());
    return rect.isEmpty() ? 0 : inkBox(image, rect, inkThreshold(image, rect)).height();
}

// A unit of one letter after a number, "1.2 s", is often read as a digit: "1.2 5", or with the
// space lost as well, "1.25". A digit is as tall as the digits before it; an "s" only as tall as a
// lower-case letter. `five` and `digits` are boxes in `image`, the picture that was read.
bool isUnitLetter(const QImage &image, const QRect &five, const QRect &digits)
{
    const int unit = inkHeight(image, five);
    return unit > 0 && unit * 5 < inkHeight(image, digits) * 4;
}

// Whether the mark read as "*" at `box` of `image` is a caret, "^", as inline maths writes a power
// ("12x^3"): the two strokes of a caret part below its top, where an asterisk's arms meet in its
// middle.
bool isCaret(const QImage &image, const QRect &box)
{
    const QRect rect = box.intersected(image.rect());
    if (rect.width() < 3 || rect.height() < 3)
        return false;
    const int threshold = inkThreshold(image, rect);
    const QRect ink = inkBox(image, rect, threshold);
    if (ink.width() < 3 || ink.height() < 3)
        return false;
    const int half = std::max(0, ink.width() / 10);
    const auto inkIn = [&](int fromRow, int toRow) {
        for (int y = fromRow; y <= toRow; ++y)
            for (int x = ink.center().x() - half; x <= ink.center().x() + half; ++x)
                if (image.constScanLine(y)[x] < threshold)
                    return true;
        return false;
    };
    const int h = ink.height();
    return inkIn(ink.top(), ink.top() + h * 35 / 100) && !inkIn(ink.top() + h * 55 / 100, ink.bottom());
}

// The word the iterator is at, split where its picture (`image`, the word at `box`) shows a space
// that the recogniser left out: at small sizes it often runs "c) 4.8 W" together as "c)4.8W", though
// the gaps are plain to see. A gap is a space when it is clearly wider than the gaps between the
// word's other characters and a fifth of the word's height.
QList<std::pair<QString, QRect>> spacedParts(const tesseract::ResultIterator &word, const QImage &image,
                                             const QRect &box)
{
    std::unique_ptr<char[]> whole(word.GetUTF8Text(tesseract::RIL_WORD));
    QString text = QString::fromUtf8(whole.get()).trimmed();
    QList<std::pair<QString, QRect>> symbols;
    {
        tesseract::ResultIterator it(word);
        do {
            std::unique_ptr<char[]> utf8(it.GetUTF8Text(tesseract::RIL_SYMBOL));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!utf8 || !it.BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
                return {{text, box}};
            symbols.append(
                {QString::fromUtf8(utf8.get()), QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))});
        } while (!it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) &&
                 it.Next(tesseract::RIL_SYMBOL));
    }
    QString joined;
    for (const auto &symbol : std::as_const(symbols))
        joined += symbol.first;
    if (joined == text && text.contains(QLatin1Char('*'))) {
        for (auto &symbol : symbols) {
            if (symbol.first == QStringLiteral("*") && isCaret(image, symbol.second))
                symbol.first = QStringLiteral("^");
        }
        joined.clear();
        for (const auto &symbol : std::as_const(symbols))
            joined += symbol.first;
        text = joined;
    }
    const QRect rows = box.intersected(image.rect());
    if (symbols.size() < 2 || joined != text || rows.isEmpty())
        return {{text, box}};
    // "1.25" for "1.2 s": the unit is put back before the spaces are.
    const qsizetype last = symbols.size() - 1;
    if (symbols[last].first == QStringLiteral("5") && kindOf(symbols[last - 1].first) == Kind::digit &&
        isUnitLetter(image, symbols[last].second, symbols[last - 1].second))
        symbols[last].first = QStringLiteral("s");
    const int threshold = inkThreshold(image, rows);
    // The widest run of columns without ink between the middles of two neighbouring characters.
    const auto gapBetween = [&](const QRect &a, const QRect &b) {
        int widest = 0, run = 0;
        for (int x = std::max(rows.left(), a.center().x()); x <= std::min(rows.right(), b.center().x());
             ++x) {
            bool ink = false;
            for (int y = rows.top(); y <= rows.bottom() && !ink; ++y)
                ink = image.constScanLine(y)[x] < threshold;
            run = ink ? 0 : run + 1;
            widest = std::max(widest, run);
        }
        return widest;
    };
    // The full stop of an option's label ("B." "12") ends a word; a decimal point does not.
    const auto spaceable = [&](int k) {
        const bool label =
            k == 2 && symbols[1].first == QStringLiteral(".") && kindOf(symbols[0].first) == Kind::letter;
        const Kind after = kindOf(symbols[k].first);
        return mayBeSpaced(kindOf(symbols[k - 1].first), after) ||
               (label && (after == Kind::digit || after == Kind::letter || after == Kind::opening));
    };
    // A point stands alone in its own advance, between the side bearings of the digits around it:
    // the gaps beside it are wider than those between letters, and do not tell what a space is.
    const auto point = [&](int k) {
        return symbols[k].first == QStringLiteral(".") || symbols[k].first == QStringLiteral(",");
    };
    QList<int> gaps, inner;
    for (int k = 1; k < symbols.size(); ++k) {
        gaps << gapBetween(symbols[k - 1].second, symbols[k].second);
        if (!spaceable(k) && !point(k - 1) && !point(k))
            inner << gaps.last();
    }
    std::sort(inner.begin(), inner.end());
    const int usual = inner.isEmpty() ? 0 : inner[inner.size() / 2];
    const int space = std::max(2 * usual + 1, (rows.height() + 4) / 5);
    QList<std::pair<QString, QRect>> parts{{QString(), QRect()}};
    for (int k = 0; k < symbols.size(); ++k) {
        if (k > 0 && gaps[k - 1] >= space && spaceable(k))
            parts.append({QString(), QRect()});
        parts.last().first += symbols[k].first;
        parts.last().second |= symbols[k].second;
    }
    if (parts.size() == 1)
        return {{parts.first().first, box}};
    for (auto &part : parts)
        part.second = QRect(part.second.left(), box.top(), part.second.width(), box.height());
    return parts;
}

// A unit of one letter read as a word "5" of its own after a number (see isUnitLetter()). `image` is
// the picture that was read, `scale` times the size of the boxes.
void readUnitsAsLetters(TesseractTextRecognizer::Line &line, const QImage &image, int scale)
{
    const auto scaled = [&](const QRect &box) {
        return QRect(box.topLeft() * scale, (box.bottomRight() + QPoint(1, 1)) * scale - QPoint(1, 1));
    };
    for (int i = 1; i < line.words.size(); ++i) {
        auto &word = line.words[i];
        const QString &before = line.words[i - 1].text;
        if (word.text != QStringLiteral("5") || before.isEmpty() || !before.back().isDigit())
            continue;
        if (isUnitLetter(image, scaled(word.box), scaled(line.words[i - 1].box)))
            word.text = QStringLiteral("s");
    }
}

// Writes the number read where a circled number stood ("3" within the ring of "③") circled again.
void circle(QList<TesseractTextRecognizer::Line> &lines, const QList<QRect> &circled)
{
    for (const QRect &ring : circled) {
        for (auto &line : lines) {
            for (auto &word : line.words) {
                const QRect common = word.box.intersected(ring);
                QString &text = word.text;
                if (common.width() * 2 < std::min(word.box.width(), ring.width()) || text.isEmpty())
                    continue;
                if (text[0] >= QLatin1Char('1') && text[0] <= QLatin1Char('9') &&
                    (text.size() == 1 || !text[1].isDigit()))
                    text[0] = QChar(0x2460 + text[0].unicode() - '1');
            }
        }
    }
}

} // namespace

double distanceToBox(const QRectF &box, QPointF point)
{
    const double dx = std::max({box.left() - point.x(), 0.0, point.x() - box.right()});
    const double dy = std::max({box.top() - point.y(), 0.0, point.y() - box.bottom()});
    return std::hypot(dx, dy);
}

TextRecognizer &TextRecognizer::instance()
{
    if (installedRecognizer)
        return *installedRecognizer;
    static TesseractTextRecognizer tesseractRecognizer;
    return tesseractRecognizer;
}

void TextRecognizer::setInstance(TextRecognizer *recognizer)
{
    installedRecognizer = recognizer;
}

// The engine is loaded here, not on the first reading: the models' shared cache inside libtesseract
// is a static made while loading, and it must outlive the engine that holds models from it. Made
// within this constructor, it is destroyed after this object at exit; made later, it went first and
// the engine's models were never freed.
TesseractTextRecognizer::TesseractTextRecognizer()
{
    QString error;
    ensureEngine(&error); // a failure is reported by every reading
}
TesseractTextRecognizer::~TesseractTextRecognizer() = default;

static std::unique_ptr<tesseract::TessBaseAPI> loadModel(const char *languages)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's progress remarks ("Estimating resolution as …") would go to stderr.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0)
        return std::unique_ptr<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    // A local threshold (Sauvola) instead of one for the whole picture: a band of the page then
    // comes out as the same black and white as in the whole page. With the global one, a band of
    // a dark page came out as one dark block and no text was found in it.
    api->SetVariable("thresholding_method", "2");
    return api;
}

bool TesseractTextRecognizer::ensureEngine(QString *error)
{
    limitOpenMpToThisThread();
    if (m_api && m_korean)
        return true;
    if (m_initFailed) {
        *error = QStringLiteral("The Korean and English text-recognition models could not be loaded.");
        return false;
    }
    // The image library under the recogniser prints its remarks to stderr, among them "box outside
    // rectangle" for boxes that reach past the edge of a line's picture, which the recogniser
    // clips and goes on with. They say nothing to the user; a reading that fails says so itself.
    setMsgSeverity(L_SEVERITY_NONE);
    // Every line is read in English alone, and a line that holds Korean again Korean first. The
    // first language leads: with Korean first, Latin letters were misread as Korean or as digits
    // ("6." for "b."). But English first with Korean behind it is no better for Latin text: each word
    // the English model is unsure of is read again with the Korean model, whose reading may be taken
    // instead: option labels came out as digits ("[6]" for "[B]", "[0]" for "[D]", "8)" for "b)"),
    // and a long faint line took three times as long. Korean text read in English comes out as
    // Latin letters of which the model is unsure, and that is how a line holding Korean is found.
    m_api = loadModel("eng");
    m_korean = loadModel("kor+eng");
    if (!m_api || !m_korean) {
        m_api.reset();
        m_korean.reset();
        m_initFailed = true;
        *error = QStringLiteral("The Korean and English text-recognition models could not be loaded.");
        return false;
    }
    return true;
}

static int hangulIn(const QList<TesseractTextRecognizer::Line> &lines)
{
    int n = 0;
    for (const auto &line : lines)
        for (const auto &word : line.words)
            n += countOf(word.text, true);
    return n;
}

// Whether some word of `lines` (read in English) was not read surely, or nothing was read: the line
// may hold Korean.
static bool unsure(const QList<TesseractTextRecognizer::Line> &lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const auto &line) { return line.words.isEmpty(); }) ||
           std::any_of(lines.begin(), lines.end(), [](const auto &line) {
               return std::any_of(line.words.begin(), line.words.end(),
                                  [](const auto &word) { return word.confidence < sureWord; });
           });
}

QList<TesseractTextRecognizer::Line> TesseractTextRecognizer::readLine(const QImage &grey, int lineHeight)
{
    // Small text is read far better enlarged: the recogniser wants the body of a lower-case Latin
    // letter (about half the line's height) some 10 pixels high or more. Korean syllables fill the
    // whole height of the line, and enlarging them as much misread them ("SOR" for a word of three).
    const int psm = tesseract::PSM_SINGLE_BLOCK;
    const QList<Line> lines = readWords(*m_api, grey, psm, lineHeight < 14 ? 3 : lineHeight < 22 ? 2 : 1);
    if (!unsure(lines))
        return lines;
    // Read Korean first, Latin text may come out as a stray Korean syllable: the reading is kept only
    // when it holds at least two.
    const int scale = lineHeight < 10 ? 3 : lineHeight < 14 ? 2 : 1;
    QList<Line> korean = readWords(*m_korean, grey, psm, scale);
    if (hangulIn(korean) < 2)
        return lines;
    readLatinAmongHangul(korean, grey, scale);
    return korean;
}

// Read Korean first with English beside it, a Korean word may still come out as Latin letters read
// unsurely ("Al HA" for "시냅스" next to a circled number), and the Korean model alone reads it as
// Hangul. A run of such words is read again by that model, and taken when it reads Hangul alone
// more surely; a Latin word read surely ("Python" in a Korean question) is left as it is.
void TesseractTextRecognizer::readLatinAmongHangul(QList<Line> &lines, const QImage &grey, int scale)
{
    const auto latin = [](const Word &word) {
        return countOf(word.text, false) > 0 && countOf(word.text, true) == 0 &&
               std::none_of(word.text.begin(), word.text.end(), [](QChar c) { return c.isDigit(); });
    };
    // The confidence of words as lineConfidence() weighs it, 0…100.
    const auto meanConfidence = [](const QList<Word> &words) {
        double weighted = 0;
        qsizetype weight = 0;
        for (const Word &word : words) {
            weighted += word.confidence * word.text.size();
            weight += word.text.size();
        }
        return weight ? weighted / double(weight) : 0.0;
    };
    for (Line &line : lines) {
        if (countOf(std::accumulate(line.words.begin(), line.words.end(), QString(),
                                    [](const QString &text, const Word &word) { return text + word.text; }),
                    true) < 2)
            continue;
        for (int i = 0; i < line.words.size();) {
            int j = i;
            while (j < line.words.size() && latin(line.words[j]))
                ++j;
            if (j == i) {
                ++i;
                continue;
            }
            const QList<Word> run = line.words.mid(i, j - i);
            if (std::all_of(run.begin(), run.end(),
                            [](const Word &word) { return word.confidence >= sureWord; })) {
                i = j;
                continue;
            }
            QRect box;
            for (const Word &word : run)
                box |= word.box;
            // The run alone, with room of the ground around it as a line has.
            const int pad = std::max(2, box.height() / 4), room = 10;
            const QRect region = box.adjusted(-pad, -pad, pad, pad).intersected(grey.rect());
            QImage part(region.width() + 2 * room, region.height() + 2 * room, QImage::Format_Grayscale8);
            part.fill(255);
            for (int y = 0; y < region.height(); ++y)
                std::memcpy(part.scanLine(y + room) + room,
                            grey.constScanLine(region.top() + y) + region.left(),
                            std::size_t(region.width()));
            if (!m_koreanAlone)
                m_koreanAlone = loadModel("kor");
            if (!m_koreanAlone)
                return;
            QList<Word> again;
            for (const Line &read : readWords(*m_koreanAlone, part, tesseract::PSM_SINGLE_LINE, scale))
                for (Word word : read.words) {
                    word.box.translate(region.topLeft() - QPoint(room, room));
                    again.append(word);
                }
            const bool hangul =
                !again.isEmpty() && std::all_of(again.begin(), again.end(), [](const Word &word) {
                    return std::all_of(word.text.begin(), word.text.end(), isHangul);
                });
            if (hangul && meanConfidence(again) > meanConfidence(run)) {
                line.words.remove(i, j - i);
                for (int k = 0; k < again.size(); ++k)
                    line.words.insert(i + k, again[k]);
                j = i + int(again.size());
            }
            i = j;
        }
    }
}

QList<TesseractTextRecognizer::Line> TesseractTextRecognizer::readWords(tesseract::TessBaseAPI &api,
                                                                        const QImage &grey, int pageSegMode,
                                                                        int scale)
{
    QList<Line> lines;
    const QImage input =
        scale > 1 ? grey.scaled(grey.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : grey;
    api.SetPageSegMode(tesseract::PageSegMode(pageSegMode));
    // SetRectangle reads poorly on screenshots; a picture of its own works.
    api.SetImage(input.constBits(), input.width(), input.height(), 1, int(input.bytesPerLine()));
    if (api.Recognize(nullptr) != 0)
        return lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD))
        return lines;
    Line current;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !current.words.isEmpty()) {
            lines.append(current);
            current = {};
        }
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!utf8 || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
            continue;
        const QString text = QString::fromUtf8(utf8.get()).trimmed();
        if (text.isEmpty())
            continue;
        const double confidence = it->Confidence(tesseract::RIL_WORD);
        for (const auto &[part, scaled] :
             spacedParts(*it, input, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)))) {
            const QRect box(scaled.topLeft() / scale, scaled.bottomRight() / scale);
            current.words.append({part, confidence, box});
        }
    } while (it->Next(tesseract::RIL_WORD));
    if (!current.words.isEmpty())
        lines.append(current);
    for (Line &line : lines)
        readUnitsAsLetters(line, input, scale);
    return lines;
}

QList<QRect> TesseractTextRecognizer::layoutLines(const QImage &grey)
{
    QList<QRect> boxes;
    m_api->SetPageSegMode(tesseract::PSM_AUTO);
    m_api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    std::unique_ptr<tesseract::PageIterator> it(m_api->AnalyseLayout());
    if (!it)
        return boxes;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            boxes.append(QRect(left, top, right - left, bottom - top));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return boxes;
}

double TextRecognizer::maxLineHeight(int imageHeight)
{
    return std::max(0.05 * imageHeight, 24.0);
}

TextRecognitionResult TesseractTextRecognizer::recognizeLines(const QImage &image)
{
    TextRecognitionResult result;
    if (!ensureEngine(&result.errorDescription)) {
        result.ok = false;
        return result;
    }
    QImage grey = toGrey(image);
    turnDarkGrounds(grey, smallestGround(image.height()));
    QList<Line> lines = readWords(*m_api, grey, tesseract::PSM_AUTO, 1);
    // A line that may hold Korean is read again Korean first, as in readLine().
    for (Line &line : lines) {
        if (!unsure({line}))
            continue;
        QRect box;
        for (const Word &word : std::as_const(line.words))
            box |= word.box;
        const int pad = std::max(3, box.height() / 4);
        const QRect region = box.adjusted(-10, -pad, 10, pad).intersected(grey.rect());
        const QList<Line> korean = readWords(*m_korean, grey.copy(region), tesseract::PSM_SINGLE_BLOCK, 1);
        if (hangulIn(korean) < 2)
            continue;
        line.words.clear();
        for (const Line &again : korean)
            for (Word word : again.words) {
                word.box.translate(region.topLeft());
                line.words.append(word);
            }
    }
    result.lines = cleanLines(lines, grey, QPoint(0, 0), grey.size());
    return result;
}

TextRecognitionResult TesseractTextRecognizer::recognizeLinesNear(const QImage &image, QPointF point,
                                                                  double reach, double minimumConfidence,
                                                                  const QList<QRect> &blanked)
{
    TextRecognitionResult result;
    if (!ensureEngine(&result.errorDescription)) {
        result.ok = false;
        return result;
    }
    const int height = image.height();

    // 1. Where are the lines? Layout analysis of a full-width band around the point, of a fixed
    // height: every line of text that comes within reach of the point lies in it whole, with as much
    // again above and below for the analysis to tell columns and lines apart. What is taller than a
    // line of text (a frame, a stroke, a picture) is no line and is left out; it never widens the band.
    const double tallest = maxLineHeight(height);
    const int top = std::max(0, int(std::floor(point.y() - reach - 2 * tallest)));
    const int bottom = std::min(height - 1, int(std::ceil(point.y() + reach + 2 * tallest)));
    if (image.isNull() || top > bottom)
        return result;
    QImage grey = greyRows(image, top, bottom);
    QList<QRect> ours;
    for (const QRect &rect : blanked)
        ours.append(rect.translated(0, -top));
    blank(grey, ours);
    makeTextDark(grey, false);
    turnDarkGrounds(grey, smallestGround(height));
    QList<QRect> boxes;
    const auto keepLines = [&](const QList<QRect> &found, int factor) {
        for (const QRect &box : found) {
            const QRect full(box.topLeft() * factor, box.size() * factor);
            if (full.height() <= tallest && full.height() >= shortestLine)
                boxes.append(full.intersected(grey.rect()));
        }
    };
    // On a very wide picture (a 4K display) the analysis looks at half the resolution: its text is
    // drawn large, and a quarter of the pixels costs a quarter of the time. Lines are still read at
    // full resolution below. Text too small to be found that way is looked for again at full size.
    const bool halve = grey.width() >= halfLayoutWidth;
    if (halve)
        keepLines(layoutLines(grey.scaled(grey.width() / 2, grey.height() / 2, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation)),
                  2);
    if (!halve || std::none_of(boxes.begin(), boxes.end(), [&](const QRect &box) {
            return distanceToBox(QRectF(box), QPointF(point.x(), point.y() - top)) <= reach;
        })) {
        boxes.clear();
        keepLines(layoutLines(grey), 1);
    }

    // 2. The analysis sometimes splits one line into pieces that sit side by side; reading one
    // piece alone would cut the line's text. Pieces on the same row with a gap narrower than the
    // line's height are read together.
    QList<int> group(boxes.size());
    std::iota(group.begin(), group.end(), 0);
    const auto root = [&](int i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    for (int i = 0; i < boxes.size(); ++i) {
        for (int j = i + 1; j < boxes.size(); ++j) {
            const QRect &a = boxes[i], &b = boxes[j];
            const int overlap = std::min(a.y() + a.height(), b.y() + b.height()) - std::max(a.y(), b.y());
            const int gap = std::max(a.x(), b.x()) - std::min(a.x() + a.width(), b.x() + b.width());
            if (overlap * 2 >= std::min(a.height(), b.height()) && gap <= std::max(a.height(), b.height()))
                group[root(j)] = root(i);
        }
    }
    // The slack covers the difference between a line's box in the layout and after reading.
    const double slack = 3 + 0.002 * height;
    const QPointF local(point.x(), point.y() - top);
    struct Candidate
    {
        QRect box;
        double distance = 0;
        int order = 0;
    };
    QList<Candidate> candidates;
    for (int i = 0; i < boxes.size(); ++i) {
        if (root(i) != i)
            continue;
        QRect box;
        for (int j = 0; j < boxes.size(); ++j) {
            if (root(j) == i)
                box |= boxes[j];
        }
        // Nearest first; on equal distances the earlier line.
        const double distance = distanceToBox(QRectF(box), local);
        if (distance <= reach + slack)
            candidates.append({box, distance, i});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.distance < b.distance; });

    // 3. Read them one by one until no remaining line can come nearer than a readable one.
    struct Read
    {
        int order;
        RecognizedLine line;
    };
    QList<Read> read;
    double best = std::numeric_limits<double>::infinity();
    QList<QRect> readBoxes;
    for (const Candidate &candidate : candidates) {
        if (candidate.distance - slack > best)
            break;
        // A piece of a line already read whole.
        if (std::any_of(readBoxes.begin(), readBoxes.end(), [&](const QRect &done) {
                const QRect common = done.intersected(candidate.box);
                return common.width() * common.height() * 10 >=
                       candidate.box.width() * candidate.box.height() * 9;
            }))
            continue;
        const Prepared line = prepare(grey, candidate.box, qRound(local.x()));
        readBoxes.append(line.whole);
        QList<Line> words = readLine(line.grey, candidate.box.height());
        circle(words, line.circled);
        const QList<RecognizedLine> lines =
            cleanLines(words, line.grey, line.region.topLeft() + QPoint(0, top), image.size());
        // The room may catch the edge of a neighbouring line: keep what is centred on this one.
        for (const RecognizedLine &recognized : lines) {
            const QRectF box = recognized.boundingBox;
            const QRectF pixels(box.x() * image.width(), (1 - box.y() - box.height()) * height,
                                box.width() * image.width(), box.height() * height);
            const double middle = pixels.center().y() - top;
            if (middle < candidate.box.y() || middle > candidate.box.y() + candidate.box.height())
                continue;
            read.append({candidate.order, recognized});
            if (recognized.confidence >= minimumConfidence)
                best = std::min(best, distanceToBox(pixels, point));
        }
    }
    std::stable_sort(read.begin(), read.end(),
                     [](const Read &a, const Read &b) { return a.order < b.order; });
    for (const Read &r : read)
        result.lines.append(r.line);
    return result;
}
