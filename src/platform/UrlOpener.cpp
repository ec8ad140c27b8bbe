/*
 * Hands out a process-wide opener: the one installed through setInstance() when set, else a
 * desktop opener calling QDesktopServices.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace {
UrlOpener *installedOpener = nullptr;
}

UrlOpener &UrlOpener::instance()
{
    static DesktopUrlOpener desktop;
    return installedOpener ? *installedOpener : desktop;
}

void UrlOpener::setInstance(UrlOpener *opener)
{
    installedOpener = opener;
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
