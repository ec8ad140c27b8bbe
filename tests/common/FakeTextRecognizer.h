/*
 * Installs itself as the TextRecognizer instance for its lifetime. Both recognition calls return
 * the same `result` and each adds one to `calls`, so a test sees how often recognition ran and
 * with what image size.
 */
#pragma once

#include "platform/TextRecognizer.h"

// Hands out a fixed list of lines, or a failure, and remembers what it was asked.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    FakeTextRecognizer() { TextRecognizer::setInstance(this); }
    ~FakeTextRecognizer() override { TextRecognizer::setInstance(nullptr); }

    TextRecognitionResult recognizeLines(const QImage &image) override
    {
        ++calls;
        lastImageSize = image.size();
        return result;
    }
    TextRecognitionResult recognizeLinesNear(const QImage &image, QPointF point, double reach,
                                             double minimumConfidence, const QList<QRect> &blanked) override
    {
        lastBlanked = blanked;
        ++calls;
        lastImageSize = image.size();
        lastPoint = point;
        lastReach = reach;
        lastMinimumConfidence = minimumConfidence;
        return result;
    }

    TextRecognitionResult result;
    int calls = 0;
    QSize lastImageSize;
    QPointF lastPoint;
    // -1 means recognizeLinesNear has not run yet, because recognizeLines leaves lastReach and
    // lastMinimumConfidence untouched.
    double lastReach = -1;
    double lastMinimumConfidence = -1;
    QList<QRect> lastBlanked;
};
