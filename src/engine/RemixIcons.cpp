#include "engine/RemixIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

QImage RemixIcons::render(const QString &name, const QColor &color, QSize size)
{
    QFile file(QStringLiteral(":/icons/remixicon/%1.svg").arg(name));
    if (name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly))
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
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    QColor color(Qt::white);
    if (slash >= 0)
        color = QColor(QStringLiteral("#") + id.mid(slash + 1));
    const QImage image = color.isValid() ? RemixIcons::render(id.left(slash), color, target) : QImage();
    if (size)
        *size = image.size();
    return image;
}
