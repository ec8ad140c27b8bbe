#pragma once

#include "platform/WindowStack.h"

// The X server's stacking order, read through Qt's own connection. Without an X11 connection
// (another Qt platform) every window number is 0.
class X11WindowStack final : public WindowStack
{
public:
    quint64 windowNumber(QWindow *window) const override;
    quint64 windowNumberAt(QPointF globalPoint) const override;
    bool isOnActiveDesktop(QWindow *window) const override;
    // One query of the root's children, then the attributes and geometry of all of them asked at
    // once: two waits for the server, however many windows the desktop has.
    QList<ShownWindow> shownWindows(int xScreen) const override;
};
