#include "engine/RemixIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

QImage RemixIcons::render(const QString &name, const QColor &color, QSize size)
{
    // Remix Icon's own class names ("ri-user-line") name the same files as the bare names.
    const QString fileName = name.startsWith(QLatin1String("ri-")) ? name.mid(3) : name;
    QFile file(QStringLiteral(":/icons/remixicon/%1.svg").arg(fileName));
    if (fileName.isEmpty() || name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly))
        return {};
    // The icons paint in the current text colour, which an SVG renderer takes as black.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    return image;
}

RemixIconProvider::RemixIconProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage RemixIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(48, 48);
    // "NAME@rrggbb" asks for the icon in that colour; views apply the alpha as opacity.
    const qsizetype at = id.indexOf(QLatin1Char('@'));
    QColor color = Qt::white;
    if (at >= 0) {
        color = QColor(QLatin1Char('#') + id.mid(at + 1));
        if (!color.isValid())
            color = Qt::white;
    }
    const QImage image = RemixIcons::render(at >= 0 ? id.left(at) : id, color, target);
    if (size)
        *size = image.size();
    return image;
}
