/*
 * Checks, before the GUI exists, that an X display opens, using a short-lived Xlib connection;
 * later hands out the display of Qt's own X11 connection.
 */
#include "platform/X11Session.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

std::optional<QString> x11SessionProblem()
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("Quorvel needs a graphical X11 session, and DISPLAY is not set.");
    Display *display = XOpenDisplay(name.constData());
    if (!display) {
        return QStringLiteral("Quorvel needs a graphical X11 session, and the display %1 cannot be opened.")
            .arg(QString::fromLocal8Bit(name));
    }
    XCloseDisplay(display);
    return std::nullopt;
}

Display *applicationX11Display()
{
    // qGuiApp is null before the application is made, and the native interface is null under any
    // other Qt platform.
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
