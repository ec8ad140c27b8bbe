#pragma once

#include <QString>

#include <optional>

typedef struct _XDisplay Display;

// Why this process cannot reach an X11 display, in one sentence; none when it can. Asked before
// the GUI application is made: Qt aborts without a display, with a hint about reinstalling.
std::optional<QString> x11SessionProblem();

// The X display of the GUI application's own connection; null without one (another platform, or
// no application yet).
Display *applicationX11Display();
