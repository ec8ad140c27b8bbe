// Typing cost per character at the end of a long answer: the cursor that types the answer
// looks only around its position, so the cost stays flat however long the answer has grown.
// Prints microseconds per character for answers of growing size.
#include "engine/Graphemes.h"

#include <QElapsedTimer>
#include <QTextBoundaryFinder>

#include <cstdio>

int main()
{
    const QString unit = QStringLiteral("The answer is B. 👍🏽 e\u0301 🇰🇷 각 ");
    std::printf("%12s %22s %22s\n", "answer size", "cursor µs/character", "whole-text µs/character");
    for (const qsizetype size : {qsizetype(10'000), qsizetype(1'000'000), qsizetype(10'000'000)}) {
        const QString text = unit.repeated(size / unit.size() + 1);
        constexpr int steps = 2000;

        // The cursor after typing all but the last `steps` characters' worth of text.
        Graphemes::Cursor cursor;
        while (cursor.position() < text.size() - 4 * steps)
            cursor.advance(text);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < steps; ++i)
            cursor.advance(text);
        const double cursorMicros = timer.nsecsElapsed() / 1000.0 / steps;

        // What each step cost before: a boundary finder over the whole text.
        constexpr int wholeSteps = 20;
        qsizetype position = cursor.position();
        timer.restart();
        for (int i = 0; i < wholeSteps; ++i) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            finder.setPosition(position);
            position = finder.toNextBoundary();
        }
        const double wholeMicros = timer.nsecsElapsed() / 1000.0 / wholeSteps;
        std::printf("%12lld %22.2f %22.1f\n", static_cast<long long>(text.size()), cursorMicros, wholeMicros);
    }
    return 0;
}
