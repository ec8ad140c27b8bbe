#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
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

// Reads lines of text in images (Korean first, then English). Blocking; call it from one thread.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // Reads every line of `image`, in the recogniser's order.
    virtual TextRecognitionResult recognizeLines(const QImage &image) = 0;

    // Reads only what it takes to find the line nearest to `point` (image pixels, origin at the
    // top-left). The lines come in the recogniser's order and include every line whose box lies
    // within `reach` pixels of `point`, except that a line may be left out when a returned line with
    // a confidence of at least `minimumConfidence` lies strictly nearer to `point`. Picking the
    // nearest line among them therefore gives the same line as picking it among all lines.
    virtual TextRecognitionResult recognizeLinesNear(const QImage &image, QPointF point, double reach,
                                                     double minimumConfidence) = 0;

    // The process-wide recogniser: Tesseract unless a test installed another one. Its engine is
    // created on first use and kept.
    static TextRecognizer &instance();
    // Installs `recognizer` (not owned); nullptr restores Tesseract.
    static void setInstance(TextRecognizer *recognizer);
};

// The distance from `point` to the nearest point of `box` (both in the same pixels); 0 inside.
double distanceToBox(const QRectF &box, QPointF point);
