#pragma once

#include <QString>

// Where the capture tool is: what the capture runs, and what the permission checks look for.
namespace ScreenCaptureTool {

// "quorvel-screencapture" in the program's own folder, unless overridden.
QString program();
// Tests run the capture against stand-in tools; an empty path restores the default.
void setProgramOverride(const QString &path);

} // namespace ScreenCaptureTool
