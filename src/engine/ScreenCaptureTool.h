#pragma once

#include <QString>

// Where the display capture finds its tool and puts its temporary files.
namespace ScreenCaptureTool {

// "quorvel-screencapture" in the program's own folder, unless overridden.
QString program();
// Tests run the capture against stand-in tools; an empty path restores the default.
void setProgramOverride(const QString &path);

// A folder that only the user can read: $XDG_RUNTIME_DIR when set, else a mode-700 folder of our
// own in the temporary directory (created on first use). Screenshots hold whatever was on screen
// and the temporary directory is shared with the other users. Empty when no such folder can be had.
QString temporaryDirectory();

} // namespace ScreenCaptureTool
