#include "platform/X11Session.h"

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
