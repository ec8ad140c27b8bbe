#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

// The Remix Icon images bundled under :/icons/remixicon/, drawn in one colour at any size.
namespace RemixIcons {
// The named icon (for example "graduation-cap-fill", or "ri-user-line" as Remix Icon names it) in `color`, `size` device pixels; a null
// image when there is no such icon.
QImage render(const QString &name, const QColor &color, QSize size);
}

// "image://remixicon/NAME" in QML: the icon in white (views tint it with their opacity);
// "image://remixicon/NAME@rrggbb": the icon in that colour.
class RemixIconProvider final : public QQuickImageProvider
{
public:
    RemixIconProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
