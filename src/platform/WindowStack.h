#pragma once

#include <QPointF>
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

    // The process-wide stack: the X server's unless a test installed another one.
    static WindowStack &instance();
    // Installs `stack` (not owned); nullptr restores the X server's.
    static void setInstance(WindowStack *stack);
};
