#pragma once

#include <QObject>

#include <functional>
#include <memory>

class AuthStateSubscription;
class ContentView;
class MainWindowFrame;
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

    // What the application asks of the desktop at run time; tests stand in for it.
    struct Desktop
    {
        std::function<bool()> hasTray;  // whether a tray shows our icon; the system's answer by default
        std::function<void()> quit;     // ends the program; QApplication::quit() by default
        // The auth-state events, whose first one says whether someone is signed in at launch; the
        // process-wide backend client's by default.
        std::function<std::shared_ptr<AuthStateSubscription>()> authStateEvents;
    };

    explicit QuorvelApp(Desktop desktop = {});
    ~QuorvelApp() override;

    // Shows the main window (made on first use, never a second one), raises it and activates it.
    void openMainWindow();
    // What closing the main window does, however it is closed: with a tray the window hides and
    // the program goes on in the tray; without one nothing would be left to reach it, so the
    // program ends.
    void closeMainWindow();
    // An address handed over by the desktop (`quorvel <url>`): a sign-in callback goes to the
    // waiting sign-in; anything else is logged and ignored. The main window comes forward.
    void openURL(const QUrl &url);
    // Ends the program, as the menu's "Quit" does.
    void quit();
    // The main window, once made.
    QQuickView *mainWindow() const { return m_mainWindow.get(); }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon.get(); }
    MenuBarContent *menuBarContent() const { return m_menuBarContent.get(); }
    // The main window's gates and frame, made with the window.
    ContentView *contentView() const { return m_contentView.get(); }
    MainWindowFrame *mainWindowFrame() const { return m_mainWindowFrame.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void applyContentMinimumSize();

private:
    void followContentMinimumSize();
    void takeLaunchAuthState();

    Desktop m_desktop;
    bool m_quitting = false;
    // Held from launch until its first event has decided whether the main window opens by itself.
    std::shared_ptr<AuthStateSubscription> m_launchAuthState;
    std::unique_ptr<ContentView> m_contentView;
    std::unique_ptr<MainWindowFrame> m_mainWindowFrame;
    std::unique_ptr<QQuickView> m_mainWindow;
    std::unique_ptr<MenuBarLabel> m_menuBarLabel;
    std::unique_ptr<MenuBarContent> m_menuBarContent;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
};
