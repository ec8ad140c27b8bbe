#include "platform/DisplaySession.h"

#include <QGuiApplication>

bool isWaylandSession()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    // Under XWayland the session type tells what the X connection alone does not.
    return qgetenv("XDG_SESSION_TYPE") == "wayland" && qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}
