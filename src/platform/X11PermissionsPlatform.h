#pragma once

#include "platform/PermissionsPlatform.h"

#include <functional>

// Permissions on an X11 desktop. Accessibility is the key monitor platform's own check (RECORD
// and a record context); Screen Recording is an X display outside a Wayland session with an
// executable capture tool. The help page ships with the program.
class X11PermissionsPlatform final : public PermissionsPlatform
{
public:
    // `captureProgram` gives the capture tool's path each time it is needed.
    explicit X11PermissionsPlatform(std::function<QString()> captureProgram);

    bool isAccessibilityGranted() override;
    bool isScreenCaptureGranted() override;
    void runCaptureTool(const QStringList &arguments) override;
    void showAccessibilityPrompt() override;
    QUrl helpPage(Permission permission) override;

    // The help page as a local file: the installed copy, or else the one built into the program,
    // written once to the private runtime folder. Empty when neither can be had.
    static QString helpPageFile();

private:
    std::function<QString()> m_captureProgram;
};
