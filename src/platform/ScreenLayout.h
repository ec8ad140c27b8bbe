#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

// The screens and the pointer, in Qt's global coordinates (logical pixels, origin at the top-left
// of the virtual desktop, y pointing down).
class ScreenLayout
{
public:
    virtual ~ScreenLayout() = default;

    // Every screen's rectangle, the primary screen first, then the others in the windowing
    // system's order. The capture tool numbers displays the same way, from 1.
    virtual QList<QRectF> screenFrames() const = 0;
    virtual QPointF pointerPosition() const = 0;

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
};
