#include "platform/ScreenLayout.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {
ScreenLayout *installedLayout = nullptr;
}

ScreenLayout &ScreenLayout::instance()
{
    static QtScreenLayout qtLayout;
    return installedLayout ? *installedLayout : qtLayout;
}

void ScreenLayout::setInstance(ScreenLayout *layout)
{
    installedLayout = layout;
}

QList<QRectF> QtScreenLayout::screenFrames() const
{
    QList<QRectF> frames;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        frames.append(QRectF(primary->geometry()));
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            frames.append(QRectF(screen->geometry()));
    }
    return frames;
}

QPointF QtScreenLayout::pointerPosition() const
{
    return QPointF(QCursor::pos());
}
