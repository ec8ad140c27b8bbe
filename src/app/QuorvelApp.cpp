#include "app/QuorvelApp.h"

#include "account/AccountSession.h"
#include "account/AppServices.h"
#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "app/ContentView.h"
#include "app/MainWindowFrame.h"
#include "app/MenuBarContent.h"
#include "app/MenuBarLabel.h"
#include "engine/HotkeyManager.h"
#include "engine/OpenAIClient.h"
#include "engine/LogStore.h"
#include "engine/MenuBarIconState.h"
#include "engine/OverlayController.h"
#include "engine/ShortcutRecorder.h"
#include "engine/ShortcutStore.h"
#include "platform/WebAuthentication.h"
#include "settings/SettingsViews.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSystemTrayIcon>

#include <utility>

QuorvelApp::QuorvelApp(Desktop desktop) : m_desktop(std::move(desktop))
{
    if (!m_desktop.hasTray)
        m_desktop.hasTray = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_desktop.quit)
        m_desktop.quit = [] { QApplication::quit(); };
    if (!m_desktop.authStateEvents)
        m_desktop.authStateEvents = [] { return backendClient().auth().stateEvents(); };
    // The menu's "Quit" key (⌘Q, which is Ctrl+Q), in the main window and in the open tray menu.
    // Neither a QShortcut on a QQuickView nor the shortcut of an action in a menu without a menu bar
    // ever matches, so the key presses to our own windows are looked at here.
    qApp->installEventFilter(this);

    // The one start-up task: on a later turn of the main thread, once construction is over.
    QMetaObject::invokeMethod(qApp, [] { HotkeyManager::shared().start(); }, Qt::QueuedConnection);
    // Building the answer window takes a good part of a second's tenth; do it while nobody waits,
    // so that the first reveal shows it as quickly as every later one.
    QMetaObject::invokeMethod(qApp, [] { OverlayController::shared().prepare(); }, Qt::QueuedConnection);
    // Likewise the text recogniser's models, on the capture worker.
    QMetaObject::invokeMethod(qApp, [] { OpenAIClient::warmUpRecognition(); }, Qt::QueuedConnection);

    MenuBarIconState &menuBar = MenuBarIconState::shared();
    menuBar.setAnswerWindow(&OverlayController::shared());

    m_menuBarLabel = std::make_unique<MenuBarLabel>(menuBar);
    m_menuBarContent = std::make_unique<MenuBarContent>(
        menuBar, ShortcutStore::shared(), [this] { openMainWindow(); }, [this] { quit(); });
    m_trayIcon = std::make_unique<QSystemTrayIcon>(m_menuBarLabel->icon());
    m_trayIcon->setToolTip(QStringLiteral("Quorvel"));
    m_trayIcon->setContextMenu(m_menuBarContent->menu());
    connect(m_menuBarLabel.get(), &MenuBarLabel::iconChanged, this,
            [this] { m_trayIcon->setIcon(m_menuBarLabel->icon()); });
    // A left click opens the same menu, as a menu-bar item would.
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menuBarContent->menu()->popup(QCursor::pos());
    });

    // Shown even without a tray: it docks by itself when a tray comes up later.
    m_trayIcon->show();
    if (!m_desktop.hasTray()) {
        openMainWindow(); // without a tray the main window is the only way in
        return;
    }
    // A tray icon alone tells a new user nothing: until someone is signed in and the permission
    // screen is done, the main window opens by itself. Who is signed in is known once the stored
    // session has been read, which the first auth-state event reports.
    m_launchAuthState = m_desktop.authStateEvents();
    connect(m_launchAuthState.get(), &AuthStateSubscription::arrived, this, &QuorvelApp::takeLaunchAuthState);
    takeLaunchAuthState();
}

void QuorvelApp::takeLaunchAuthState()
{
    if (!m_launchAuthState || m_launchAuthState->pendingCount() == 0)
        return;
    // Later events are the account state's business: the subscription goes once the first is taken.
    const std::optional<AuthStateChange> first = std::exchange(m_launchAuthState, nullptr)->takeBuffered();
    const bool signedIn = first && first->session.has_value();
    const bool permissionsDone =
        QSettings().value(ContentView::permissionOnboardingCompletedKey, false).toBool();
    // Opened already (an address handed over, the menu), perhaps closed again since: left as it is.
    if (m_mainWindow || (signedIn && permissionsDone))
        return;
    openMainWindow();
}

QuorvelApp::~QuorvelApp()
{
    // The answer window was wired up here; its QML engine goes with the program, not after it.
    OverlayController::shared().releasePanel();
}

void QuorvelApp::openMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = std::make_unique<QQuickView>();
        m_mainWindow->setObjectName(QStringLiteral("main"));
        m_mainWindow->setTitle(QStringLiteral("Quorvel"));
        m_mainWindow->setResizeMode(QQuickView::SizeRootObjectToView);
        SettingsViews::prepareEngine(*m_mainWindow->engine());
        ContentView::registerQmlTypes();
        m_contentView = std::make_unique<ContentView>(AccountSession::shared());
        m_mainWindowFrame = std::make_unique<MainWindowFrame>(*m_mainWindow, [this] { closeMainWindow(); });
        m_mainWindow->setInitialProperties(
            {{QStringLiteral("shortcuts"), QVariant::fromValue(static_cast<QObject *>(&ShortcutStore::shared()))},
             {QStringLiteral("account"), QVariant::fromValue(static_cast<QObject *>(&AccountSession::shared()))},
             {QStringLiteral("recorder"), QVariant::fromValue(static_cast<QObject *>(&ShortcutRecorder::shared()))},
             {QStringLiteral("view"), QVariant::fromValue(static_cast<QObject *>(m_contentView.get()))},
             {QStringLiteral("frame"), QVariant::fromValue(static_cast<QObject *>(m_mainWindowFrame.get()))}});
        m_mainWindow->setSource(QUrl(QStringLiteral("qrc:/Quorvel/MainWindowContent.qml")));
        for (const QQmlError &error : m_mainWindow->errors())
            qWarning("%s", qPrintable(error.toString()));
        followContentMinimumSize();
        m_mainWindow->resize(mainWindowWidth, mainWindowHeight);
    }
    if (m_mainWindow->windowStates() & Qt::WindowMinimized)
        m_mainWindow->setWindowStates(m_mainWindow->windowStates() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

void QuorvelApp::closeMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->hide();
    if (m_desktop.hasTray())
        return;
    LogStore::shared().log(LogLevel::info, QStringLiteral("Main window closed with no tray to return to — quitting."));
    quit();
}

void QuorvelApp::quit()
{
    // Quitting closes every window first, and a close that is refused cancels the quit: while it
    // runs, the main window's close is let through.
    const bool wasQuitting = std::exchange(m_quitting, true);
    m_desktop.quit();
    m_quitting = wasQuitting;
}

bool QuorvelApp::eventFilter(QObject *watched, QEvent *event)
{
    const bool isMainWindow = m_mainWindow && watched == m_mainWindow.get();
    if (isMainWindow && event->type() == QEvent::Close && !m_quitting) {
        // The window stays until closeMainWindow() has decided.
        event->ignore();
        closeMainWindow();
        return true;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    if (!isMainWindow && !(m_menuBarContent && watched == m_menuBarContent->menu()))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Q || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // the key press that follows comes here, not to a QML shortcut
        return true;
    }
    if (!key->isAutoRepeat())
        quit();
    return true;
}

void QuorvelApp::followContentMinimumSize()
{
    if (QQuickItem *content = m_mainWindow->rootObject()) {
        QQmlProperty(content, QStringLiteral("minimumContentSize"))
            .connectNotifySignal(this, SLOT(applyContentMinimumSize()));
    }
    applyContentMinimumSize();
}

void QuorvelApp::applyContentMinimumSize()
{
    // The window can never be smaller than what it shows needs, whichever screen that is.
    if (QQuickItem *content = m_mainWindow->rootObject())
        m_mainWindow->setMinimumSize(content->property("minimumContentSize").toSize());
}

void QuorvelApp::openURL(const QUrl &url)
{
    // The address itself is never logged: a sign-in callback carries an authorisation code.
    switch (WebAuthentication::instance().deliver(url)) {
    case WebAuthentication::Delivery::accepted:
        break;
    case WebAuthentication::Delivery::noSessionWaiting:
        LogStore::shared().log(LogLevel::warning, QStringLiteral("An address arrived with no sign-in waiting — ignored."));
        break;
    case WebAuthentication::Delivery::otherScheme:
        LogStore::shared().log(LogLevel::warning,
                               QStringLiteral("An address of another scheme than the sign-in’s arrived — ignored: ")
                                   + url.scheme());
        break;
    }
    openMainWindow();
}

