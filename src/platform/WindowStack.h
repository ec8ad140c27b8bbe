#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QtGlobal>

class QWindow;

// The stacking of the desktop's top-level windows. A window number identifies what the window
// system stacks: under a reparenting window manager that is the frame holding a window, so a
// window and its frame have the same number. 0 means no window.
class WindowStack
{
public:
    virtual ~WindowStack() = default;

    // The number of the stacked window that holds `window`; 0 when it has none (not created yet,
    // no window system).
    virtual quint64 windowNumber(QWindow *window) const = 0;
    // The number of the topmost shown window that a click at `globalPoint` (Qt's global coordinates)
    // would hit: windows that let the pointer through, like the floating answer panel, do not count.
    virtual quint64 windowNumberAt(QPointF globalPoint) const = 0;
    // Whether the window is shown on the desktop the user looks at (not on another virtual
    // desktop, not iconified).
    virtual bool isOnActiveDesktop(QWindow *window) const = 0;

    // A stacked window that is shown: its number and its rectangle, border included, in device
    // pixels of its X screen (the root window's coordinates).
    struct ShownWindow
    {
        quint64 number = 0;
        QRect bounds;
        bool operator==(const ShownWindow &) const = default;
    };
    // The shown top-level windows of X screen `xScreen`, bottom to top as the window system stacks
    // them: a window of another virtual desktop, an iconified one or one not mapped yet is not among
    // them, nor is one that only takes input and shows nothing. Empty without a window system.
    virtual QList<ShownWindow> shownWindows(int xScreen) const = 0;

    // The process-wide stack: the X server's unless a test installed another one.
    static WindowStack &instance();
    // Installs `stack` (not owned); nullptr restores the X server's.
    static void setInstance(WindowStack *stack);
};
