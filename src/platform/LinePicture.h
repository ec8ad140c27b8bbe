#pragma once

#include <QImage>
#include <QList>
#include <QRect>

// The preparation of a picture for the recogniser, kept apart from the reading of it: turning the
// capture grey, painting over what must not be read, turning text dark on light, and cutting out one
// line of text with its ground stretched to full contrast and the drawings before it painted over.
// Every picture here is 8-bit grey.
namespace LinePicture {

// Rows [top, bottom] of `image` in 8-bit grey, converted straight from the picture's own rows: a
// band of a 4K capture is millions of pixels, and a copy of it in colour first cost as much again.
QImage greyRows(const QImage &image, int top, int bottom);

// The whole of `image` in grey, dark text on a light ground.
QImage toGrey(const QImage &image);

// Tesseract reads dark text on a light ground best; a dark picture is turned over first. Its side is
// judged by its mean grey, or by its median (the ground of one line of text) when `byMedian`.
void makeTextDark(QImage &grey, bool byMedian);

// Turns the text on dark grounds within a light picture (`grey`, dark on light as a whole) dark on
// light as well: a filled row, a button, a dark code block or a banner. Such a ground becomes white
// and what is lighter on it dark, so that the layout finds its lines as it finds the others. The
// picture is judged region by region, not once: a selected option drawn white on blue inside a white
// page read as one dark block. Grounds lower than `smallest` pixels are left alone.
void turnDarkGrounds(QImage &grey, int smallest);

// Fills each rectangle of `grey` with the median grey of the pixels around it.
void blank(QImage &grey, const QList<QRect> &rects);

// The ground of a rectangle (its median grey) and its darkest ink (the grey that the darkest
// hundredth of its pixels reach).
struct Greys
{
    int ground = 255, darkest = 0;
};
Greys greysOf(const QImage &grey, const QRect &rect);

// The grey below which a pixel of `rect` counts as ink: a quarter of the way from the ground (the
// median) to the darkest ink, so that the faint grey rings of radio buttons and checkboxes count too.
int inkThreshold(const QImage &grey, const QRect &rect, int *groundGrey = nullptr);

// The bounding box of the ink (darker than `threshold`) within `rect`.
QRect inkBox(const QImage &grey, const QRect &rect, int threshold);

// Whether the ink in `box` of `grey` is a drawing in front of a line rather than a letter: roughly
// square, well clear of what follows (`gapAfter` pixels; a label's letter is followed closely by its
// "." or ")"), and either a ring closed on all four sides around a hollow or a separate mark (a radio
// circle, a checkbox, a round icon) or a filled blob (a bullet, a ticked box).
bool isDrawing(const QImage &grey, const QRect &box, int gapAfter, int threshold);

// One line of text ready to be read: dark on light, stretched to full contrast, with the drawings at
// its start painted over.
struct Prepared
{
    QImage grey;
    QRect region; // where `grey` lies in the band it was cut from
    QRect whole;  // the line's box widened to its first and last word, in the band
    // Circled numbers ("③") at its start, in `grey`: their rings are painted over, so that the
    // number inside is read and can be written circled again.
    QList<QRect> circled;
};

// The line of `band` (dark text on light, as a whole) that the layout found at `layoutBox`, read
// whole from its first word to its last within its column, and only the part of it nearest to column
// `pointerX` when it runs on across a wide gap into another column.
Prepared prepare(const QImage &band, const QRect &layoutBox, int pointerX);

} // namespace LinePicture
