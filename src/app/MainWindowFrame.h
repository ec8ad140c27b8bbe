#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWindow;

// The main window's own frame: the window has no title bar of the window manager, so the views
// draw the close, minimise and zoom buttons and hand the window's moves and resizes to the
// window manager through this object. Main thread only.
class MainWindowFrame final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool zoomed READ isZoomed NOTIFY zoomedChanged)

public:
    // Where the close button's top-left corner sits, from the window's top-left corner.
    static constexpr int closeButtonLeft = 18;
    static constexpr int closeButtonTop = 22;

    // `close` is what the close button does (the application hides the window).
    MainWindowFrame(QWindow &window, std::function<void()> close, QObject *parent = nullptr);

    bool isZoomed() const;

    Q_INVOKABLE void close();
    Q_INVOKABLE void minimise();
    // Maximised, or back to the size it had before.
    Q_INVOKABLE void toggleZoom();
    // The mouse went down on an empty part of the top area: the window manager moves the window.
    Q_INVOKABLE bool startMove();
    // The mouse went down on an edge or corner (Qt::Edges): the window manager resizes the window.
    Q_INVOKABLE bool startResize(int edges);

signals:
    void zoomedChanged();

private:
    QPointer<QWindow> m_window;
    std::function<void()> m_close;
};
