#pragma once

#include <QUrl>

// Opens an address with the desktop's handler for its scheme: web pages in the default browser,
// "mailto:" links in the default mail program.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // True when the desktop accepted the address.
    virtual bool open(const QUrl &url) = 0;

    // The process-wide opener: the desktop's unless a test installed another one.
    static UrlOpener &instance();
    // Installs `opener` (not owned); nullptr restores the default.
    static void setInstance(UrlOpener *opener);
};

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};
