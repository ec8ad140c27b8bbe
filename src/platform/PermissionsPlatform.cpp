/*
 * Holds the process-wide permissions platform: an installed one while the pointer is set, else one
 * X11 platform built on first use.
 */
#include "platform/PermissionsPlatform.h"

#include "platform/ScreenCaptureProgram.h"
#include "platform/X11PermissionsPlatform.h"

namespace {
PermissionsPlatform *installedPlatform = nullptr;
}

PermissionsPlatform &PermissionsPlatform::instance()
{
    // Given the program function itself rather than a path.
    static X11PermissionsPlatform desktop(&ScreenCaptureTool::program);
    return installedPlatform ? *installedPlatform : desktop;
}

void PermissionsPlatform::setInstance(PermissionsPlatform *platform)
{
    installedPlatform = platform;
}
