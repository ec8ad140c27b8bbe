// The application as a whole, on a display without a tray: the start-up task, the main window and
// the tray menu.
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

private slots:
    void initTestCase()
    {
        KeyMonitorPlatform::setInstance(&m_keys);
        m_app = std::make_unique<QuorvelApp>();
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
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this display has a tray");
        QVERIFY(m_app->mainWindow());
        QVERIFY(m_app->mainWindow()->isVisible());
        QCOMPARE(m_app->mainWindow()->title(), QStringLiteral("Quorvel"));
        QCOMPARE(m_app->mainWindow()->size(), QSize(1024, 662));
    }

    // The main window shows the settings on Mode and cannot be made smaller than they need.
    void mainWindowShowsTheSettingsAndKeepsTheirMinimumSize()
    {
        m_app->openMainWindow();
        QQuickView *window = m_app->mainWindow();
        QVERIFY(window);
        auto *shell = window->rootObject()->findChild<QQuickItem *>(QStringLiteral("settingsShell"));
        QVERIFY(shell);
        QCOMPARE(shell->property("selection").toInt(), 1); // Mode, the second section
        QCOMPARE(window->minimumSize(), QSize(1020, 600));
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
        m_app->mainWindow()->close();
        m_log.lines.clear();

        m_app->openURL(callback);
        QVERIFY(m_app->mainWindow()->isVisible());
        QCOMPARE(m_log.lines,
                 QStringList{"Quorvel [warning] An address arrived with no sign-in waiting — ignored."});

        auto signIn = start(web.start(QUrl(QStringLiteral("https://accounts.example/auth")), scheme));
        QTRY_VERIFY(web.isWaiting());
        m_app->mainWindow()->close();
        m_app->openURL(QUrl(QStringLiteral("mailto:someone@example.com")));
        QVERIFY(m_app->mainWindow()->isVisible());
        QCOMPARE(m_log.lines.last(),
                 QStringLiteral("Quorvel [warning] An address of another scheme than the sign-in’s arrived — "
                                "ignored: mailto"));
        QVERIFY(web.isWaiting());

        m_app->openURL(callback);
        QTRY_VERIFY(signIn->done);
        QCOMPARE(signIn->value, std::optional(callback));
        QCOMPARE(m_log.lines.size(), 2);
        for (const QString &line : m_log.lines)
            QVERIFY(!line.contains(QStringLiteral("secret-code")));
    }

    void cleanupTestCase()
    {
        m_app.reset();
        KeyMonitorPlatform::setInstance(nullptr);
    }
};

QUORVEL_TEST_MAIN(TestQuorvelApp)
#include "tst_quorvelapp.moc"
