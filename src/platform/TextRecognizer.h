#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

// One recognised line of text.
struct RecognizedLine
{
    QString text;          // never empty
    double confidence = 0; // 0…1
    // Normalised to 0…1 of the whole image, origin at the image's bottom-left, y pointing up.
    QRectF boundingBox;
};

struct TextRecognitionResult
{
    bool ok = true;
    QString errorDescription; // when !ok
    QList<RecognizedLine> lines;
};

// Reads lines of text in images (English and Korean). Blocking; call it from one thread.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // Reads every line of `image`, in the recogniser's order.
    virtual TextRecognitionResult recognizeLines(const QImage &image) = 0;

    // Reads only what it takes to find the line nearest to `point` (image pixels, origin at the
    // top-left), looking only at rows within `reach` plus the height of a tall line of text above and
    // below it, whatever else the picture holds. `blanked` (image pixels) are painted over with their
    // surroundings' colour first: they hold our own windows, which are never read. The lines come in
    // the recogniser's order and include every line of text no taller than maxLineHeight(image
    // height) whose box lies within `reach` pixels of `point`, except that a line may be left out
    // when a returned line with a confidence of at least `minimumConfidence` lies strictly nearer to
    // `point`. Picking the nearest line among them therefore gives the same line as picking it among
    // all such lines of the picture with the windows blanked.
    virtual TextRecognitionResult recognizeLinesNear(const QImage &image, QPointF point, double reach,
                                                     double minimumConfidence,
                                                     const QList<QRect> &blanked = {}) = 0;

    // The tallest line of text, in pixels, that recognizeLinesNear() looks for on a picture of
    // `imageHeight` rows: a heading of about 40 pixels at 1080 rows, scaled with the picture.
    static double maxLineHeight(int imageHeight);

    // The process-wide recogniser: Tesseract unless a test installed another one. Its engine is
    // created on first use and kept.
    static TextRecognizer &instance();
    // Installs `recognizer` (not owned); nullptr restores Tesseract.
    static void setInstance(TextRecognizer *recognizer);
};

// The distance from `point` to the nearest point of `box` (both in the same pixels); 0 inside.
double distanceToBox(const QRectF &box, QPointF point);
