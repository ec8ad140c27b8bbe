#pragma once

#include <QIcon>
#include <QObject>
#include <QTimer>

class MenuBarIconState;

// The tray icon's image: a graduation cap, or, while an answer is being fetched, three dots that
// light up one after the other. The animation's timer runs only while it is shown.
class MenuBarLabel final : public QObject
{
    Q_OBJECT
public:
    static constexpr int frameIntervalMs = 300;

    explicit MenuBarLabel(MenuBarIconState &menuBar, QObject *parent = nullptr);

    QIcon icon() const { return m_icon; }
    bool isAnimating() const { return m_timer.isActive(); }
    // Which dot is lit, 0…2, while animating.
    int frame() const { return m_frame; }

    static QIcon capIcon();
    static QIcon ellipsisIcon(int litDot);

signals:
    void iconChanged();

private:
    void follow();
    void setIcon(const QIcon &icon);

    MenuBarIconState &m_menuBar;
    QIcon m_icon;
    QTimer m_timer;
    int m_frame = 0;
    bool m_showsCap = false;
};
