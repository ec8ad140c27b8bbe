#include "platform/X11WindowStack.h"

#include "platform/X11Session.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cmath>

namespace {

// Qt scales each screen's contents about the screen's top-left corner, which keeps its position.
QPoint toNativePixels(QPointF globalPoint)
{
    QScreen *screen = QGuiApplication::screenAt(globalPoint.toPoint());
    if (!screen)
        return globalPoint.toPoint();
    const QPointF origin = screen->geometry().topLeft();
    const QPointF native = origin + (globalPoint - origin) * screen->devicePixelRatio();
    return QPoint(int(std::floor(native.x())), int(std::floor(native.y())));
}

// The child of the root window that holds `window`: the window itself, or the frame a reparenting
// window manager put it in.
Window topLevelAncestor(Display *display, Window window)
{
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// Whether a click at `point` (root coordinates) would reach `window` rather than pass through it: a
// window's input shape may be smaller than the window, and a window transparent for input (Qt's
// floating panels) has an empty one.
bool takesInputAt(Display *display, Window window, const XWindowAttributes &attributes, QPoint point)
{
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase))
        return true;
    int count = 0, ordering = 0;
    XRectangle *rectangles = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
    // The shape's origin is the window's inside corner, within its border.
    const int x = point.x() - attributes.x - attributes.border_width;
    const int y = point.y() - attributes.y - attributes.border_width;
    bool inside = false;
    for (int i = 0; i < count && !inside; ++i) {
        const XRectangle &r = rectangles[i];
        inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    }
    if (rectangles)
        XFree(rectangles);
    return inside;
}

} // namespace

quint64 X11WindowStack::windowNumber(QWindow *window) const
{
    Display *display = applicationX11Display();
    if (!display || !window || !window->handle())
        return 0;
    return topLevelAncestor(display, Window(window->winId()));
}

quint64 X11WindowStack::windowNumberAt(QPointF globalPoint) const
{
    Display *display = applicationX11Display();
    if (!display)
        return 0;
    const QPoint point = toNativePixels(globalPoint);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    quint64 found = 0;
    // The root's children come bottom to top.
    for (int i = int(count) - 1; i >= 0 && !found; --i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes))
            continue;
        if (attributes.map_state != IsViewable || attributes.c_class != InputOutput)
            continue;
        const int extra = 2 * attributes.border_width;
        if (point.x() >= attributes.x && point.x() < attributes.x + attributes.width + extra
            && point.y() >= attributes.y && point.y() < attributes.y + attributes.height + extra
            && takesInputAt(display, children[i], attributes, point))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

bool X11WindowStack::isOnActiveDesktop(QWindow *window) const
{
    Display *display = applicationX11Display();
    const quint64 number = windowNumber(window);
    if (!display || !number)
        return false;
    // Window managers unmap the windows of the other desktops and iconified windows.
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, Window(number), &attributes) && attributes.map_state == IsViewable;
}
