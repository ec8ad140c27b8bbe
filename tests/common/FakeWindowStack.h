#pragma once

#include "platform/WindowStack.h"

#include <QHash>
#include <QWindow>

// Window numbers by hand: each known window has a number; `topmost` is what windowNumberAt gives;
// `shown` is the stack of every X screen, bottom to top.
class FakeWindowStack final : public WindowStack
{
public:
    FakeWindowStack() { WindowStack::setInstance(this); }
    ~FakeWindowStack() override { WindowStack::setInstance(nullptr); }

    quint64 windowNumber(QWindow *window) const override { return numbers.value(window, 0); }
    quint64 windowNumberAt(QPointF point) const override
    {
        lastPoint = point;
        return topmost;
    }
    bool isOnActiveDesktop(QWindow *window) const override { return !otherDesktop.contains(window); }
    QList<ShownWindow> shownWindows(int xScreen) const override
    {
        askedXScreens.append(xScreen);
        return shown;
    }

    QHash<QWindow *, quint64> numbers;
    QList<QWindow *> otherDesktop;
    quint64 topmost = 0;
    QList<ShownWindow> shown;
    mutable QPointF lastPoint;
    mutable QList<int> askedXScreens;
};
