#pragma once

#include "platform/TextRecognizer.h"

#include <QRect>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract 5 with the Korean and English models, one engine kept for the life of the process.
//
// Reading a whole 1920 × 1080 page costs more than a second on one core, and the cost grows with the
// amount of text. recognizeLinesNear() therefore first finds the lines' boxes in a full-width band
// around the point (layout analysis only, a few tens of milliseconds), then reads the lines near the
// point one at a time, nearest first, and stops as soon as no remaining line can be nearer than a
// readable one.
class TesseractTextRecognizer final : public TextRecognizer
{
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;

    TextRecognitionResult recognizeLines(const QImage &image) override;
    TextRecognitionResult recognizeLinesNear(const QImage &image, QPointF point, double reach,
                                             double minimumConfidence) override;

private:
    struct LayoutLine
    {
        QRect box; // image pixels, origin top-left
        double distance = 0;
        int order = 0;
    };

    bool ensureEngine(QString *error);
    // Reads the lines of `region` of `grey` (8-bit grey) with the given page-segmentation mode.
    QList<RecognizedLine> readRegion(const QImage &grey, const QRect &region, int pageSegMode);
    // The boxes of the text lines in the rows [top, bottom] of `grey`, in reading order.
    QList<QRect> layoutRows(const QImage &grey, int top, int bottom);

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_initFailed = false;
};
