#include "platform/X11WindowStack.h"

#include "platform/X11Session.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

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

xcb_connection_t *applicationConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// A reply, or null with its error dropped: a window destroyed since it was listed is no fault, and
// an error left to the event queue would be reported as one.
template <typename Reply, typename Cookie>
ReplyPointer<Reply> replyOf(Reply *(*take)(xcb_connection_t *, Cookie, xcb_generic_error_t **),
                            xcb_connection_t *connection, Cookie cookie)
{
    xcb_generic_error_t *error = nullptr;
    ReplyPointer<Reply> reply(take(connection, cookie, &error));
    std::free(error);
    return reply;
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

QList<WindowStack::ShownWindow> X11WindowStack::shownWindows(int xScreen) const
{
    QList<ShownWindow> shown;
    xcb_connection_t *connection = applicationConnection();
    if (!connection || xScreen < 0)
        return shown;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < xScreen && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return shown;

    const auto tree = replyOf(xcb_query_tree_reply, connection, xcb_query_tree(connection, screens.data->root));
    if (!tree)
        return shown;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(std::size_t(std::max(count, 0)));
    std::vector<xcb_get_geometry_cookie_t> geometryCookies(attributeCookies.size());
    for (int i = 0; i < count; ++i) {
        attributeCookies[std::size_t(i)] = xcb_get_window_attributes(connection, children[i]);
        geometryCookies[std::size_t(i)] = xcb_get_geometry(connection, children[i]);
    }
    // Every reply is taken, even of windows left out, or it would stay queued on Qt's connection.
    for (int i = 0; i < count; ++i) {
        const auto attributes = replyOf(xcb_get_window_attributes_reply, connection, attributeCookies[std::size_t(i)]);
        const auto geometry = replyOf(xcb_get_geometry_reply, connection, geometryCookies[std::size_t(i)]);
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        const int border = 2 * geometry->border_width;
        shown.append({children[i], QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border)});
    }
    return shown;
}
