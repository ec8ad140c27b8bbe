/*
 * Window controls for the frameless main window: the views' buttons and drag areas call into this
 * object, which forwards them to the QWindow. A QPointer makes window calls do nothing or return
 * false once the window is destroyed.
 */
#include "app/MainWindowFrame.h"

#include <QWindow>

MainWindowFrame::MainWindowFrame(QWindow &window, std::function<void()> close, QObject *parent)
    : QObject(parent), m_window(&window), m_close(std::move(close))
{
    window.setFlags(window.flags() | Qt::Window | Qt::FramelessWindowHint);
    connect(&window, &QWindow::windowStateChanged, this, &MainWindowFrame::zoomedChanged);
}

bool MainWindowFrame::isZoomed() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMaximized);
}

void MainWindowFrame::close()
{
    if (m_close)
        m_close();
}

void MainWindowFrame::minimise()
{
    if (m_window)
        m_window->showMinimized();
}

void MainWindowFrame::toggleZoom()
{
    if (!m_window)
        return;
    if (isZoomed())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

bool MainWindowFrame::startMove()
{
    return m_window && m_window->startSystemMove();
}

bool MainWindowFrame::startResize(int edges)
{
    // A maximised window is not resized: startResize returns false, and toggleZoom restores the
    // window first.
    return m_window && !isZoomed() && m_window->startSystemResize(Qt::Edges(edges));
}
