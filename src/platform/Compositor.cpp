/*
 * Detects a compositing manager through its screen selection and builds the rounded window shape
 * used when there is none.
 */
#include "platform/Compositor.h"

#include "platform/X11Session.h"

#include <QByteArray>
#include <QGuiApplication>

#include <X11/Xlib.h>

bool compositingManagerRunning()
{
    Display *display = applicationX11Display();
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

QRegion roundedRegion(QSize size, int radius)
{
    const int w = size.width(), h = size.height();
    // The radius is clamped to half the shorter side, so 100 × 40 with radius 30 gives r = 20.
    const int r = qBound(0, radius, qMin(w, h) / 2);
    if (r == 0)
        return QRegion(0, 0, w, h);
    // Two crossing rectangles cover all but the corners, and a circle of diameter 2r rounds each
    // corner.
    QRegion region(r, 0, w - 2 * r, h);
    region += QRegion(0, r, w, h - 2 * r);
    const int d = 2 * r;
    region += QRegion(0, 0, d, d, QRegion::Ellipse);
    region += QRegion(w - d, 0, d, d, QRegion::Ellipse);
    region += QRegion(0, h - d, d, d, QRegion::Ellipse);
    region += QRegion(w - d, h - d, d, d, QRegion::Ellipse);
    return region;
}
