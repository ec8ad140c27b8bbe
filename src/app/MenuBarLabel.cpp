/*
 * Draws the tray icon's images and switches between them as the answer session's mode changes.
 * follow() alone decides which image shows. On entering loading it starts the timer and shows the
 * first ellipsis frame; on leaving it stops the timer and shows the cap, once. Each timer tick
 * moves m_frame through 0, 1, 2 and redraws. Every image is rendered at each listed size, as a
 * light glyph with a dark rim, and setIcon() stores it and emits iconChanged for the owner to pass
 * on.
 */
#include "app/MenuBarLabel.h"

#include "engine/MenuBarIconState.h"
#include "engine/RemixIcons.h"

#include <QPainter>

namespace {
// Tray panels are light or dark; a light glyph with a dark rim reads on both.
const QColor glyphColor(0xF2, 0xF2, 0xF2);
const QColor rimColor(0x20, 0x20, 0x20, 0xC0);
// Each icon gets one pixmap per size here, so the tray can pick the size it needs.
const QList<int> sizes{16, 22, 24, 32, 48, 64};

// The glyph drawn over a copy of itself, darkened and spread by one pixel in every direction.
QImage withRim(const QString &name, int size, const std::function<void(QImage &)> &adjust)
{
    // The glyph is two pixels smaller than the image so the one-pixel rim offsets still fit: at
    // size 16 it is 14×14, drawn at offsets 0 to 2, reaching pixel 15 at most.
    const int inner = size - 2;
    QImage glyph = RemixIcons::render(name, glyphColor, QSize(inner, inner));
    QImage rim = RemixIcons::render(name, rimColor, QSize(inner, inner));
    // Both images get the same adjustment, so the rim is dimmed in the same places as the glyph.
    if (adjust) {
        adjust(glyph);
        adjust(rim);
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int dx = 0; dx <= 2; ++dx) {
        for (int dy = 0; dy <= 2; ++dy) {
            // The eight offsets around the centre (1,1) get the rim; the centre is skipped because
            // the glyph is drawn there last, on top.
            if (dx != 1 || dy != 1)
                painter.drawImage(dx, dy, rim);
        }
    }
    painter.drawImage(1, 1, glyph);
    return image;
}
} // namespace

MenuBarLabel::MenuBarLabel(MenuBarIconState &menuBar, QObject *parent)
    : QObject(parent)
    , m_menuBar(menuBar)
{
    m_timer.setInterval(frameIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The frame cycles 0→1→2→0, one step per frameIntervalMs.
        m_frame = (m_frame + 1) % 3;
        setIcon(ellipsisIcon(m_frame));
    });
    connect(&m_menuBar, &MenuBarIconState::modeChanged, this, &MenuBarLabel::follow);
    follow();
}

void MenuBarLabel::follow()
{
    if (m_menuBar.mode() == MenuBarIconMode::loading) {
        // The animation is set up only on entering loading; otherwise a repeated modeChanged while
        // loading would restart it at frame 0.
        if (!m_timer.isActive()) {
            // Clearing this makes the cap be drawn again when loading ends.
            m_showsCap = false;
            m_frame = 0;
            m_timer.start();
            setIcon(ellipsisIcon(m_frame));
        }
    } else {
        m_timer.stop();
        // m_showsCap starts false, so the first follow() outside loading always sets the cap;
        // later changes between other modes do not render it again.
        if (!m_showsCap) {
            m_showsCap = true;
            setIcon(capIcon());
        }
    }
}

void MenuBarLabel::setIcon(const QIcon &icon)
{
    m_icon = icon;
    emit iconChanged();
}

QIcon MenuBarLabel::capIcon()
{
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(QPixmap::fromImage(withRim(QStringLiteral("graduation-cap-line"), size, {})));
    return icon;
}

QIcon MenuBarLabel::ellipsisIcon(int litDot)
{
    // The icon's dots fill thirds of its width; the unlit ones are dimmed.
    const auto dim = [litDot](QImage &image) {
        QPainter painter(&image);
        // DestinationIn keeps the existing pixels scaled by the fill's alpha, 90 of 255, so unlit
        // thirds keep about 35% of their opacity.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // For a 22-pixel image a third is about 7.33, so dot 1 covers x from 7.33 to 14.67.
        const double third = image.width() / 3.0;
        for (int dot = 0; dot < 3; ++dot) {
            if (dot != litDot)
                painter.fillRect(QRectF(dot * third, 0, third, image.height()), QColor(0, 0, 0, 90));
        }
    };
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(QPixmap::fromImage(withRim(QStringLiteral("more-fill"), size, dim)));
    return icon;
}
