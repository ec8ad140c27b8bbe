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
// amount of text. recognizeLinesNear() therefore looks only at a full-width band of fixed height
// around the point: it finds the lines' boxes there (layout analysis only, a few tens of
// milliseconds), then reads the lines near the point one at a time, nearest first, and stops as soon
// as no remaining line can be nearer than a readable one. A line is read whole, from its first word
// to its last within its column, whatever part of it the layout found, and stretched to full
// contrast first, so that faint grey text reads as black on white does.
//
// Both readings clean their lines the same way: drawings in front of the text (radio circles,
// checkboxes, bullets, round icons) are not part of a line, a short word in a script that neither its
// line nor any other line read uses is taken for noise, a line's confidence comes from its words,
// spaces that the picture plainly shows but the recogniser ran together are put back ("c)4.8W"), and
// a one-letter unit read as a digit is read by its height ("1.2 5" is "1.2 s").
class TesseractTextRecognizer final : public TextRecognizer
{
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;

    TextRecognitionResult recognizeLines(const QImage &image) override;
    TextRecognitionResult recognizeLinesNear(const QImage &image, QPointF point, double reach,
                                             double minimumConfidence, const QList<QRect> &blanked) override;

    struct Word
    {
        QString text;
        double confidence = 0; // Tesseract's, 0…100
        QRect box;             // pixels of the picture that was read, origin top-left
    };
    struct Line
    {
        QList<Word> words;
        QRect box;
    };

private:
    bool ensureEngine(QString *error);
    // Reads `grey` (8-bit grey, dark text on a light ground) enlarged `scale` times; the boxes are
    // in pixels of `grey`.
    static QList<Line> readWords(tesseract::TessBaseAPI &api, const QImage &grey, int pageSegMode, int scale);
    // Reads one line of text, cropped, `lineHeight` pixels high: in English, or again Korean first
    // when it holds Korean; small text enlarged.
    QList<Line> readLine(const QImage &grey, int lineHeight);
    // Reads again, Korean first and alone, each run of Latin words among the Hangul of `lines`.
    void readLatinAmongHangul(QList<Line> &lines, const QImage &grey, int scale);
    // The boxes of the text lines of `grey`, in reading order.
    QList<QRect> layoutLines(const QImage &grey);

    std::unique_ptr<tesseract::TessBaseAPI> m_api;    // English alone
    std::unique_ptr<tesseract::TessBaseAPI> m_korean; // Korean first
    std::unique_ptr<tesseract::TessBaseAPI> m_koreanAlone; // loaded when first needed
    bool m_initFailed = false;
};
