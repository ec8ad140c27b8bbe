// The application as a whole, on a display without a tray: the start-up task, the main window and
// the tray menu.
#include "app/ContentView.h"
#include "app/MenuBarContent.h"
#include "app/QuorvelApp.h"

#include "common/FakeKeyMonitorPlatform.h"
#include "common/FakeWebAuthentication.h"
#include "common/TaskOutcome.h"
#include "common/RecordingSystemLog.h"
#include "common/TestMain.h"
#include "engine/MenuBarIconState.h"
#include "engine/ShortcutStore.h"

#include <QAction>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {
QAction *action(QuorvelApp &app, const char *name)
{
    return app.menuBarContent()->menu()->findChild<QAction *>(QString::fromLatin1(name));
}
int mainWindowCount()
{
    int count = 0;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        count += window->objectName() == QLatin1String("main");
    return count;
}
} // namespace

class TestQuorvelApp : public QObject
{
    Q_OBJECT
    FakeKeyMonitorPlatform m_keys;
    RecordingSystemLog m_log;
    std::unique_ptr<QuorvelApp> m_app;
    // The desktop as the application sees it: no tray unless a test says otherwise, and a quit
    // that is only counted.
    bool m_hasTray = false;
    int m_quits = 0;

private slots:
    void initTestCase()
    {
        KeyMonitorPlatform::setInstance(&m_keys);
        m_app = std::make_unique<QuorvelApp>(
            QuorvelApp::Desktop{[this] { return m_hasTray; }, [this] { ++m_quits; }, {}});
    }

    // The hotkey manager starts once, on a later turn of the main thread.
    void startsTheHotkeysAfterLaunch()
    {
        QVERIFY(!m_log.lines.contains(
            "Quorvel [info] HotkeyManager.start() — installing global keyboard shortcuts."));
        QTRY_VERIFY(m_log.lines.contains(
            "Quorvel [info] HotkeyManager.start() — installing global keyboard shortcuts."));
        QCoreApplication::processEvents();
        QCOMPARE(m_log.lines.count(
                     "Quorvel [info] HotkeyManager.start() — installing global keyboard shortcuts."),
                 1);
        QCOMPARE(m_keys.globalCount(), 1);
        QCOMPARE(m_keys.localCount(), 1);
    }

    void withoutATrayTheMainWindowOpensAtLaunch()
    {
        QVERIFY(m_app->mainWindow());
        QVERIFY(m_app->mainWindow()->isVisible());
        QCOMPARE(m_app->mainWindow()->title(), QStringLiteral("Quorvel"));
        QCOMPARE(m_app->mainWindow()->size(), QSize(1024, 662));
    }

    // The main window shows the root view. The backend here is unreachable, so no profile ever
    // loads: the gates choose the sign-in screen, or the account-loading screen when the keyring
    // holds a session (other tests of the suite leave one), and the window cannot be made smaller
    // than a first-run screen needs. (The settings behind the last gate: tst_contentview.)
    void mainWindowShowsTheRootViewAndKeepsItsMinimumSize()
    {
        m_app->openMainWindow();
        QQuickView *window = m_app->mainWindow();
        QVERIFY(window);
        QVERIFY(window->rootObject()->findChild<QQuickItem *>(QStringLiteral("contentView")));
        const ContentView::Screen screen = m_app->contentView()->screen();
        QVERIFY(screen == ContentView::Screen::signIn || screen == ContentView::Screen::accountLoading);
        const QString shown = screen == ContentView::Screen::signIn ? QStringLiteral("signInOnboardingView")
                                                                    : QStringLiteral("accountLoadingContent");
        QTRY_VERIFY(window->rootObject()->findChild<QQuickItem *>(shown));
        QVERIFY(!window->rootObject()->findChild<QQuickItem *>(QStringLiteral("settingsShell")));
        QCOMPARE(window->minimumSize(), QSize(760, 520));
    }

    void thereIsOnlyEverOneMainWindow()
    {
        m_app->openMainWindow();
        QQuickView *window = m_app->mainWindow();
        QVERIFY(window);
        window->close();
        QVERIFY(!window->isVisible());
        action(*m_app, "openMainWindowItem")->trigger();
        action(*m_app, "openMainWindowItem")->trigger();
        m_app->openMainWindow();
        QCOMPARE(m_app->mainWindow(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(mainWindowCount(), 1);
        QVERIFY(window->rootObject());
    }

    void menuHasItsFiveItems()
    {
        const QList<QAction *> actions = m_app->menuBarContent()->menu()->actions();
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QStringLiteral("Open Answer Window (⌃⌥⌘)"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("Open Quorvel…"));
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->text(), QStringLiteral("Quit"));
        QCOMPARE(actions[4]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        for (QAction *item : actions)
            QVERIFY(item->isEnabled() && item->isVisible() && !item->isCheckable());
    }

    // The first item follows the session and the reveal shortcut, and acts on the session.
    void answerWindowItemFollowsTheSession()
    {
        QAction *item = action(*m_app, "answerWindowItem");
        MenuBarIconState &session = MenuBarIconState::shared();
        QCOMPARE(session.mode(), MenuBarIconMode::idle);

        item->trigger();
        QCOMPARE(session.mode(), MenuBarIconMode::ready);
        QCOMPARE(item->text(), QStringLiteral("Close Answer Window (⌃⌥⌘)"));

        ShortcutStore::shared().setShortcut(Shortcut{KeyCode::space, ModifierFlag::option | ModifierFlag::command});
        QCOMPARE(item->text(), QStringLiteral("Close Answer Window (⌥⌘Space)"));

        item->trigger();
        // Closed once the window has faded out.
        QTRY_COMPARE(session.mode(), MenuBarIconMode::idle);
        QCOMPARE(item->text(), QStringLiteral("Open Answer Window (⌥⌘Space)"));
        ShortcutStore::shared().setShortcut(ShortcutStore::defaultShortcut);
        QCOMPARE(item->text(), QStringLiteral("Open Answer Window (⌃⌥⌘)"));
    }

    // An address handed over by the desktop goes to the waiting sign-in; without one, or of
    // another scheme, it is logged and dropped. Either way the main window comes forward.
    void handedOverAddressesGoToTheWaitingSignIn()
    {
        FakeWebAuthentication web;
        const QString scheme = QStringLiteral("com.example.apps.1-abc");
        const QUrl callback(scheme + QStringLiteral(":/oauth2redirect?state=s&code=secret-code"));
        m_app->openMainWindow();
        m_app->mainWindow()->hide();
        m_log.lines.clear();

        m_app->openURL(callback);
        QVERIFY(m_app->mainWindow()->isVisible());
        QCOMPARE(m_log.lines,
                 QStringList{"Quorvel [warning] An address arrived with no sign-in waiting — ignored."});

        auto signIn = start(web.start(QUrl(QStringLiteral("https://accounts.example/auth")), scheme));
        QTRY_VERIFY(web.isWaiting());
        m_app->mainWindow()->hide();
        m_app->openURL(QUrl(QStringLiteral("mailto:someone@example.com")));
        QVERIFY(m_app->mainWindow()->isVisible());
        QCOMPARE(m_log.lines.last(),
                 QStringLiteral("Quorvel [warning] An address of another scheme than the sign-in’s arrived — "
                                "ignored: mailto"));
        QVERIFY(web.isWaiting());

        m_app->openURL(callback);
        QTRY_VERIFY(signIn->done);
        QCOMPARE(signIn->value, std::optional(callback));
        // The two lines above and no other about addresses. When another test of the suite has left
        // a session in the keyring, the account-loading screen also logs, whenever the unreachable
        // backend gives up, why the account could not load: that line is not the handover's.
        QStringList handoverLines = m_log.lines;
        handoverLines.removeIf([](const QString &line) {
            return line.startsWith(QStringLiteral("Quorvel [error] Couldn’t load your account: "));
        });
        QCOMPARE(handoverLines.size(), 2);
        for (const QString &line : m_log.lines)
            QVERIFY(!line.contains(QStringLiteral("secret-code")));
    }

    // However the main window is closed (the window manager's close, or the window's own button
    // through closeMainWindow()), it hides; without a tray the program ends as well.
    void closingTheMainWindow_data()
    {
        QTest::addColumn<bool>("hasTray");
        QTest::addColumn<bool>("throughTheWindow");
        QTest::newRow("tray, window manager's close") << true << true;
        QTest::newRow("tray, the window's own button") << true << false;
        QTest::newRow("no tray, window manager's close") << false << true;
        QTest::newRow("no tray, the window's own button") << false << false;
    }
    void closingTheMainWindow()
    {
        QFETCH(bool, hasTray);
        QFETCH(bool, throughTheWindow);
        const QString line = QStringLiteral("Quorvel [info] Main window closed with no tray to return to — quitting.");
        m_hasTray = hasTray;
        m_app->openMainWindow();
        QQuickView *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const int quitsBefore = m_quits;
        const qsizetype linesBefore = m_log.lines.count(line);
        if (throughTheWindow)
            QVERIFY(!window->close()); // refused: closeMainWindow() decides, and hides it
        else
            m_app->closeMainWindow();
        QVERIFY(!window->isVisible());
        QCOMPARE(m_quits - quitsBefore, hasTray ? 0 : 1);
        QCOMPARE(m_log.lines.count(line) - linesBefore, hasTray ? 0 : 1);
        QCOMPARE(m_app->mainWindow(), window); // hidden, not destroyed: opening it again is quick
        m_hasTray = false;
    }

    // Ctrl+Q, shown beside "Quit" in the tray menu, quits in the main window and in the open menu;
    // other keys there do not.
    void controlQQuits_data()
    {
        QTest::addColumn<bool>("inTheMenu");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("quits");
        for (const bool menu : {false, true}) {
            const char *where = menu ? "tray menu" : "main window";
            QTest::addRow("%s: Ctrl+Q", where) << menu << int(Qt::Key_Q) << int(Qt::ControlModifier) << true;
            QTest::addRow("%s: Q", where) << menu << int(Qt::Key_Q) << int(Qt::NoModifier) << false;
            QTest::addRow("%s: Ctrl+Shift+Q", where)
                << menu << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
            QTest::addRow("%s: Ctrl+W", where) << menu << int(Qt::Key_W) << int(Qt::ControlModifier) << false;
        }
    }
    void controlQQuits()
    {
        QFETCH(bool, inTheMenu);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, quits);
        const int quitsBefore = m_quits;
        if (inTheMenu) {
            QMenu *menu = m_app->menuBarContent()->menu();
            menu->popup(QPoint(200, 200));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QTest::keyClick(menu, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            menu->hide();
        } else {
            m_app->openMainWindow();
            QQuickView *window = m_app->mainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QCOMPARE(m_quits - quitsBefore, quits ? 1 : 0);
        m_app->mainWindow()->hide();
    }

    void menuQuitItemQuits()
    {
        const int quitsBefore = m_quits;
        action(*m_app, "quitItem")->trigger();
        QCOMPARE(m_quits - quitsBefore, 1);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        KeyMonitorPlatform::setInstance(nullptr);
    }
};

QUORVEL_TEST_MAIN(TestQuorvelApp)
#include "tst_quorvelapp.moc"
