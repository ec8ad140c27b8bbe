#pragma once

#include <QObject>

#include <memory>

class MenuBarContent;
class MenuBarLabel;
class QQuickView;
class QSystemTrayIcon;
class QUrl;

// The application: at launch it queues the one start-up task (the global key monitors), and it
// holds the program's two faces, the main window "main" and the tray icon with its menu.
// Everything else comes up when first needed.
class QuorvelApp final : public QObject
{
    Q_OBJECT
public:
    static constexpr int mainWindowWidth = 1024;
    static constexpr int mainWindowHeight = 662;

    QuorvelApp();
    ~QuorvelApp() override;

    // Shows the main window (made on first use, never a second one), raises it and activates it.
    void openMainWindow();
    // An address handed over by the desktop (`quorvel <url>`): a sign-in callback goes to the
    // waiting sign-in; anything else is logged and ignored. The main window comes forward.
    void openURL(const QUrl &url);
    // The main window, once made.
    QQuickView *mainWindow() const { return m_mainWindow.get(); }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon.get(); }
    MenuBarContent *menuBarContent() const { return m_menuBarContent.get(); }

private slots:
    void applyContentMinimumSize();

private:
    void followContentMinimumSize();

    std::unique_ptr<QQuickView> m_mainWindow;
    std::unique_ptr<MenuBarLabel> m_menuBarLabel;
    std::unique_ptr<MenuBarContent> m_menuBarContent;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
};
