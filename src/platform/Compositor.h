#pragma once

#include <QRegion>
#include <QSize>

// Whether a compositing manager runs on the application's X screen (it owns the
// _NET_WM_CM_S<screen> selection). Without one, translucent window pixels show as opaque black.
// False without an X display.
bool compositingManagerRunning();

// The region of a rectangle of `size` with its corners rounded to `radius`: the shape of a window
// whose translucent corners no compositor blends away.
QRegion roundedRegion(QSize size, int radius);
