#include "platform/ScreenLayout.h"

#include "platform/X11Session.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWindow>

#include <X11/Xlib.h>

namespace {
ScreenLayout *installedLayout = nullptr;

// Primary first, then the others in Qt's order.
QList<QScreen *> orderedScreens()
{
    QList<QScreen *> screens;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.append(primary);
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.append(screen);
    }
    return screens;
}

// The X screen of each of Qt's screens. Qt gives no X screen numbers, but the screens of one X
// screen are each other's virtual siblings, and Qt lists them X screen by X screen in the server's
// order, except that the primary screen (on the default X screen) is moved to the front.
QHash<const QScreen *, int> xScreenNumbers()
{
    QHash<const QScreen *, int> numbers;
    Display *display = applicationX11Display();
    if (!display || ScreenCount(display) < 2)
        return numbers;
    QList<int> unnumbered;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (screen != DefaultScreen(display))
            unnumbered.append(screen);
    }
    int next = DefaultScreen(display);
    for (const QScreen *screen : orderedScreens()) {
        if (numbers.contains(screen))
            continue;
        for (const QScreen *sibling : screen->virtualSiblings())
            numbers.insert(sibling, next);
        if (unnumbered.isEmpty())
            break;
        next = unnumbered.takeFirst();
    }
    return numbers;
}
} // namespace

ScreenLayout &ScreenLayout::instance()
{
    static QtScreenLayout qtLayout;
    return installedLayout ? *installedLayout : qtLayout;
}

void ScreenLayout::setInstance(ScreenLayout *layout)
{
    installedLayout = layout;
}

QList<QRectF> QtScreenLayout::screenFrames() const
{
    QList<QRectF> frames;
    for (const QScreen *screen : orderedScreens())
        frames.append(QRectF(screen->geometry()));
    return frames;
}

QPointF QtScreenLayout::pointerPosition() const
{
    // On the X screen the pointer is on, whichever that is.
    return QPointF(QCursor::pos());
}

QList<int> QtScreenLayout::xScreens() const
{
    const QHash<const QScreen *, int> numbers = xScreenNumbers();
    QList<int> screens;
    for (const QScreen *screen : orderedScreens())
        screens.append(numbers.value(screen, 0));
    return screens;
}

int QtScreenLayout::pointerXScreen() const
{
    Display *display = applicationX11Display();
    if (!display || ScreenCount(display) < 2)
        return 0;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (RootWindow(display, screen) == root)
            return screen;
    }
    return DefaultScreen(display);
}

int QtScreenLayout::xScreenOf(const QWindow *window) const
{
    return window && window->screen() ? xScreenNumbers().value(window->screen(), 0) : 0;
}
