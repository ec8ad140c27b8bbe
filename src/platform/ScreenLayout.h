#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

class QWindow;

// The screens and the pointer, in Qt's global coordinates (logical pixels, origin at the top-left
// of the virtual desktop, y pointing down).
//
// A display with several X screens (":0.0", ":0.1") gives each of them coordinates of its own, all
// starting at (0, 0), so a position alone does not tell which screen the pointer is on: the X
// screen does. With one X screen, everything is on X screen 0.
class ScreenLayout
{
public:
    virtual ~ScreenLayout() = default;

    // Every screen's rectangle, the primary screen first, then the others in the windowing
    // system's order. The capture tool numbers displays the same way, from 1.
    virtual QList<QRectF> screenFrames() const = 0;
    virtual QPointF pointerPosition() const = 0;

    // The X screen of each of screenFrames(), in the same order.
    virtual QList<int> xScreens() const { return QList<int>(screenFrames().size(), 0); }
    // The X screen the pointer is on.
    virtual int pointerXScreen() const { return 0; }
    // The X screen `window` is shown on.
    virtual int xScreenOf(const QWindow *) const { return 0; }

    // The process-wide layout: Qt's screens unless a test installed another one.
    static ScreenLayout &instance();
    // Installs `layout` (not owned); nullptr restores Qt's.
    static void setInstance(ScreenLayout *layout);
};

class QtScreenLayout final : public ScreenLayout
{
public:
    QList<QRectF> screenFrames() const override;
    QPointF pointerPosition() const override;
    QList<int> xScreens() const override;
    int pointerXScreen() const override;
    int xScreenOf(const QWindow *window) const override;
};
