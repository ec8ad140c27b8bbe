#include "engine/PointerTarget.h"

#include "platform/ScreenLayout.h"
#include "platform/WindowStack.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

QPointer<QQuickItem> &anchorSlot()
{
    static QPointer<QQuickItem> slot;
    return slot;
}

// A screen holds its left and top edges but not its right and bottom ones, so a point on the
// boundary between two screens belongs to exactly one of them (the one to its right or below),
// and a pointer on a screen's top or left edge gives the fraction 0.
bool screenContains(const QRectF &frame, QPointF point)
{
    return point.x() >= frame.left() && point.x() < frame.left() + frame.width() && point.y() >= frame.top()
           && point.y() < frame.top() + frame.height();
}

double clampFraction(double value)
{
    if (value <= 0)
        value = 0;
    if (value > 1)
        value = 1;
    return value;
}

// The part of `item` that is not clipped away by its ancestors or the window, in scene coordinates.
QRectF visibleRect(QQuickItem *item)
{
    if (!item->isVisible())
        return {};
    QRectF rect = item->mapRectToScene(item->boundingRect());
    for (QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip())
            rect &= ancestor->mapRectToScene(ancestor->clipRect());
    }
    if (QQuickWindow *window = item->window())
        rect &= QRectF(QPointF(0, 0), QSizeF(window->size()));
    return rect;
}

} // namespace

QQuickItem *sampleQuestionAnchorView()
{
    return anchorSlot().data();
}

void setSampleQuestionAnchorView(QQuickItem *item)
{
    anchorSlot() = item;
}

void clearSampleQuestionAnchorView(QQuickItem *item)
{
    if (anchorSlot().data() == item)
        anchorSlot().clear();
}

OpenAIClient::CaptureTarget pointerTarget()
{
    const ScreenLayout &layout = ScreenLayout::instance();
    const QPointF pointer = layout.pointerPosition();
    const QList<QRectF> frames = layout.screenFrames();
    // Separate X screens all have a frame at (0, 0): only those of the pointer's X screen count.
    const QList<int> xScreens = layout.xScreens();
    const int pointerXScreen = layout.pointerXScreen();
    OpenAIClient::CaptureTarget target;
    for (int i = 0; i < frames.size(); ++i) {
        const QRectF &frame = frames[i];
        if (xScreens.value(i, 0) != pointerXScreen || !screenContains(frame, pointer))
            continue;
        target.displayNumber = i + 1;
        target.xFraction = clampFraction((pointer.x() - frame.left()) / frame.width());
        target.yFractionFromTop = clampFraction((pointer.y() - frame.top()) / frame.height());
        target.isSampleQuestion = isPointerOnSampleQuestion(pointer);
        return target;
    }
    target.displayNumber = 1;
    target.xFraction = 0.5;
    target.yFractionFromTop = 0.5;
    return target;
}

bool isPointerOnSampleQuestion(QPointF globalPoint)
{
    QQuickItem *item = sampleQuestionAnchorView();
    if (!item)
        return false;
    QQuickWindow *window = item->window();
    if (!window)
        return false;
    const WindowStack &stack = WindowStack::instance();
    if (!window->isVisible() || window->visibility() == QWindow::Minimized || !stack.isOnActiveDesktop(window))
        return false;
    // The same position on another X screen is another place.
    const ScreenLayout &layout = ScreenLayout::instance();
    if (layout.xScreenOf(window) != layout.pointerXScreen())
        return false;
    const QRectF visible = visibleRect(item);
    if (visible.isEmpty())
        return false;
    const QRectF onScreen(window->mapToGlobal(visible.topLeft()), visible.size());
    if (!screenContains(onScreen, globalPoint))
        return false;
    const quint64 number = stack.windowNumber(window);
    return number != 0 && stack.windowNumberAt(globalPoint) == number;
}
