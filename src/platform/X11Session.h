#pragma once

#include <QString>

#include <optional>

// Why this process cannot reach an X11 display, in one sentence; none when it can. Asked before
// the GUI application is made: Qt aborts without a display, with a hint about reinstalling.
std::optional<QString> x11SessionProblem();
