#include "platform/TesseractTextRecognizer.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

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

// The local threshold below takes the darker side for the text: a mostly dark picture (a dark
// theme) is inverted first, judged on the whole picture so that every part of it is read alike.
QImage toGrey(const QImage &image)
{
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    quint64 sum = 0;
    for (int y = 0; y < grey.height(); y += 2) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); x += 2)
            sum += line[x];
    }
    const quint64 samples = quint64((grey.height() + 1) / 2) * quint64((grey.width() + 1) / 2);
    if (samples && sum < samples * 128)
        grey.invertPixels();
    return grey;
}

QRectF normalised(const QRect &pixels, QSize size)
{
    // Tesseract's boxes have their origin at the top-left; ours at the bottom-left.
    const double w = size.width(), h = size.height();
    return QRectF(pixels.x() / w, (h - (pixels.y() + pixels.height())) / h, pixels.width() / w,
                  pixels.height() / h);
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

bool TesseractTextRecognizer::ensureEngine(QString *error)
{
    limitOpenMpToThisThread();
    if (m_api)
        return true;
    if (m_initFailed) {
        *error = QStringLiteral("The Korean and English text-recognition models could not be loaded.");
        return false;
    }
    setMsgSeverity(L_SEVERITY_ERROR);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's progress remarks ("Estimating resolution as …") would go to stderr.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, "kor+eng", tesseract::OEM_LSTM_ONLY) != 0) {
        m_initFailed = true;
        *error = QStringLiteral("The Korean and English text-recognition models could not be loaded.");
        return false;
    }
    api->SetVariable("debug_file", "/dev/null");
    // A local threshold (Sauvola) instead of one for the whole picture: a band of the page then
    // comes out as the same black and white as in the whole page. With the global one, a band of a
    // dark page came out as one dark block and no text was found in it.
    api->SetVariable("thresholding_method", "2");
    m_api = std::move(api);
    return true;
}

QList<RecognizedLine> TesseractTextRecognizer::readRegion(const QImage &grey, const QRect &region, int pageSegMode)
{
    QList<RecognizedLine> lines;
    m_api->SetPageSegMode(tesseract::PageSegMode(pageSegMode));
    // SetRectangle reads poorly on screenshots; a view of the rows with its own width works.
    const uchar *first = grey.constBits() + qsizetype(region.y()) * grey.bytesPerLine() + region.x();
    m_api->SetImage(first, region.width(), region.height(), 1, int(grey.bytesPerLine()));
    if (m_api->Recognize(nullptr) != 0)
        return lines;
    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    if (!it)
        return lines;
    do {
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!utf8)
            continue;
        QString text = QString::fromUtf8(utf8.get());
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (text.trimmed().isEmpty())
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        const QRect box(region.x() + left, region.y() + top, right - left, bottom - top);
        lines.append({text, it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, normalised(box, grey.size())});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

QList<QRect> TesseractTextRecognizer::layoutRows(const QImage &grey, int top, int bottom)
{
    QList<QRect> boxes;
    m_api->SetPageSegMode(tesseract::PSM_AUTO);
    const uchar *first = grey.constBits() + qsizetype(top) * grey.bytesPerLine();
    m_api->SetImage(first, grey.width(), bottom - top + 1, 1, int(grey.bytesPerLine()));
    std::unique_ptr<tesseract::PageIterator> it(m_api->AnalyseLayout());
    if (!it)
        return boxes;
    do {
        int left = 0, y0 = 0, right = 0, y1 = 0;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &y0, &right, &y1))
            boxes.append(QRect(left, top + y0, right - left, y1 - y0));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return boxes;
}

TextRecognitionResult TesseractTextRecognizer::recognizeLines(const QImage &image)
{
    TextRecognitionResult result;
    if (!ensureEngine(&result.errorDescription)) {
        result.ok = false;
        return result;
    }
    const QImage grey = toGrey(image);
    result.lines = readRegion(grey, grey.rect(), tesseract::PSM_AUTO);
    return result;
}

TextRecognitionResult TesseractTextRecognizer::recognizeLinesNear(const QImage &image, QPointF point, double reach,
                                                                  double minimumConfidence)
{
    TextRecognitionResult result;
    if (!ensureEngine(&result.errorDescription)) {
        result.ok = false;
        return result;
    }
    const QImage grey = toGrey(image);
    const int height = grey.height();

    // 1. Where are the lines? Layout analysis of a full-width band around the point. The band must
    // hold every line that reaches within `reach` of the point whole, and enough rows above and
    // below that columns are told apart. A line cut by the band's edge that still comes within
    // reach, or a "line" taller than any line of text (the band's contrast misled the analysis),
    // widens the band, up to the whole image.
    // The slack covers the difference between a line's box in the layout and after reading.
    const double slack = 3 + 0.002 * height;
    const double tallestLine = std::max(0.08 * height, 2 * reach);
    double margin = std::max(0.15 * height, 120.0);
    QList<QRect> boxes;
    for (;;) {
        const int top = std::max(0, int(std::floor(point.y() - reach - margin)));
        const int bottom = std::min(height - 1, int(std::ceil(point.y() + reach + margin)));
        boxes = layoutRows(grey, top, bottom);
        if (top == 0 && bottom == height - 1)
            break;
        const bool doubtful = std::any_of(boxes.cbegin(), boxes.cend(), [&](const QRect &box) {
            const int end = box.y() + box.height();
            const bool touchesEdge = (top > 0 && box.y() <= top + 1) || (bottom < height - 1 && end >= bottom);
            const bool withinReach = end >= point.y() - reach - slack && box.y() <= point.y() + reach + slack;
            return (touchesEdge && withinReach) || box.height() > tallestLine;
        });
        if (!doubtful)
            break;
        margin *= 2;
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
    QList<LayoutLine> candidates;
    for (int i = 0; i < boxes.size(); ++i) {
        if (root(i) != i)
            continue;
        QRect box;
        for (int j = 0; j < boxes.size(); ++j) {
            if (root(j) == i)
                box |= boxes[j];
        }
        // Nearest first; on equal distances the earlier line.
        const double distance = distanceToBox(QRectF(box), point);
        if (distance <= reach + slack)
            candidates.append({box, distance, i});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const LayoutLine &a, const LayoutLine &b) { return a.distance < b.distance; });

    // 3. Read them one by one until no remaining line can come nearer than a readable one.
    struct Read
    {
        int order;
        RecognizedLine line;
    };
    QList<Read> read;
    double best = std::numeric_limits<double>::infinity();
    for (const LayoutLine &candidate : candidates) {
        if (candidate.distance - slack > best)
            break;
        // A little room around the line, less than the usual gap to the next line.
        const int padY = std::max(3, candidate.box.height() / 4);
        const QRect region = candidate.box.adjusted(-10, -padY, 10, padY).intersected(grey.rect());
        // The room may catch the edge of a neighbouring line: keep what is centred on this one.
        for (const RecognizedLine &line : readRegion(grey, region, tesseract::PSM_SINGLE_BLOCK)) {
            const QRectF box = line.boundingBox;
            const QRectF pixels(box.x() * grey.width(), (1 - box.y() - box.height()) * height,
                                box.width() * grey.width(), box.height() * height);
            const double middle = pixels.center().y();
            if (middle < candidate.box.y() || middle > candidate.box.y() + candidate.box.height())
                continue;
            read.append({candidate.order, line});
            if (line.confidence >= minimumConfidence)
                best = std::min(best, distanceToBox(pixels, point));
        }
    }
    std::stable_sort(read.begin(), read.end(), [](const Read &a, const Read &b) { return a.order < b.order; });
    for (const Read &r : read)
        result.lines.append(r.line);
    return result;
}
