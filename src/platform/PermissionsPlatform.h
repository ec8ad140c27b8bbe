#pragma once

#include <QStringList>
#include <QUrl>

// What the desktop has to offer before the program can work in full, and the ways to ask the user
// for what is missing. Two permissions: Accessibility (the global key monitor can see the keys
// typed into other programs) and Screen Recording (a capture can see the screen). The checks are
// cheap and never capture: the permission models ask once a second.
class PermissionsPlatform
{
public:
    enum class Permission { accessibility, screenRecording };

    virtual ~PermissionsPlatform() = default;

    // The X server offers RECORD and lets us make a record context, outside a Wayland session.
    virtual bool isAccessibilityGranted() = 0;
    // An X11 session (not Wayland) with the capture tool installed and executable.
    virtual bool isScreenCaptureGranted() = 0;

    // Runs the capture tool with `arguments` and waits until it has exited; a tool that cannot be
    // started returns at once. Results are not examined. Blocks the calling thread: call it from
    // a worker thread; it touches no Qt object of the main thread.
    virtual void runCaptureTool(const QStringList &arguments) = 0;

    // The first Accessibility request's prompt: a dialog of our own that says what is missing and
    // how to get it. Returns at once; the answer is not used.
    virtual void showAccessibilityPrompt() = 0;

    // The help page's section on `permission`: what Quorvel needs and how to get it.
    virtual QUrl helpPage(Permission permission) = 0;

    // The process-wide platform: the X11 one unless a test installed another.
    static PermissionsPlatform &instance();
    // Installs `platform` (not owned); nullptr restores the default.
    static void setInstance(PermissionsPlatform *platform);
};
