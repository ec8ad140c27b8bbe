// The main window's own frame under a real window manager (openbox) on a display of its own: no
// title bar of the window manager, the buttons 18/22 from the window's corner after resizes and
// maximising, close hides the window and "Open Quorvel…" brings it back, the window manager's
// close hides it every time, and the top area drags the window. The mouse and the keys are real
// (xdotool), so every check is on the screen, not in the scene.
#include "app/MainWindowFrame.h"
#include "app/MenuBarContent.h"
#include "app/QuorvelApp.h"

#include "common/AccessibilityPrompt.h"
#include "common/DesktopDriver.h"
#include "common/FakeKeyMonitorPlatform.h"
#include "common/FakePermissionsPlatform.h"
#include "common/RenderedWindow.h"
#include "common/TestMain.h"
#include "platform/X11PermissionsPlatform.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using namespace DesktopDriver;

namespace {

// Where the X server has the window now (outer geometry, as the window manager placed it).
QRect serverGeometry(QWindow *window)
{
    return windowGeometry(QString::number(window->winId()));
}

QString point(int value)
{
    return QString::number(value);
}

// Counts the mouse presses that reach the objects it filters.
class PressCounter final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++count;
        return false;
    }
};


} // namespace

class TestMainWindowFrame : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    QProcess m_windowManager;
    FakeKeyMonitorPlatform m_keys;
    FakePermissionsPlatform m_permissions;
    // Only for its Accessibility prompt, our own dialog.
    X11PermissionsPlatform m_desktopPermissions{[] { return QString(); }};
    std::unique_ptr<QuorvelApp> m_app;

    QQuickView *window() const { return m_app->mainWindow(); }
    QQuickItem *item(const char *name) const
    {
        return window()->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    // The close button's top-left corner, from the window's top-left corner, in the scene.
    QPoint closeButtonInset() const { return item("closeButton")->mapToScene(QPointF(0, 0)).toPoint(); }
    // A button's centre on the screen, from where the server has the window.
    QPoint onScreen(const char *name) const
    {
        QQuickItem *button = item(name);
        return serverGeometry(window()).topLeft() +
               button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    }
    void clickAt(QPoint where)
    {
        xdotool({"mousemove", point(where.x()), point(where.y())});
        xdotool({"click", "1"});
    }
    // Presses the left button at `from`, moves the pointer to `to` and lets go once `followed`
    // holds. The window asks the window manager to take over from where it last saw the pointer,
    // so the pointer stays at `from` until the press has reached the window. The window manager
    // takes the pointer over at a time of its own, and motion before that moves nothing: the
    // pointer moves on, a pixel short of `to` and back, until the window has followed it there.
    void drag(QPoint from, QPoint to, const std::function<bool()> &followed)
    {
        PressCounter presses;
        window()->installEventFilter(&presses);
        xdotool({"mousemove", point(from.x()), point(from.y())});
        xdotool({"mousedown", "1"});
        QTRY_COMPARE(presses.count, 1);
        window()->removeEventFilter(&presses);
        const QDeadlineTimer deadline(10000);
        for (bool shortOfIt = true; !deadline.hasExpired(); shortOfIt = !shortOfIt) {
            const QPoint at = shortOfIt ? to - QPoint(1, 0) : to;
            xdotool({"mousemove", point(at.x()), point(at.y())});
            if (!shortOfIt && QTest::qWaitFor(followed, 200))
                break;
        }
        xdotool({"mouseup", "1"});
    }
    // Opens the main window and closes it the window manager's way: a pager's close (which
    // reaches the window as WM_DELETE_WINDOW) on even rounds, Alt+F4 on odd ones. The window must
    // be gone within a short while.
    void openAndCloseByTheWindowManager(int round)
    {
        m_app->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        const QString id = QString::number(window()->winId());
        if (round % 2 == 0) {
            QCOMPARE(QProcess::execute(QStringLiteral("wmctrl"), {"-i", "-c", id}), 0);
        } else {
            // Openbox closes the window that has the focus.
            QTRY_COMPARE(run(QStringLiteral("xdotool"), {"getwindowfocus"}), id);
            xdotool({"key", "alt+F4"});
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!window()->isVisible(),
                                  qPrintable(QStringLiteral("round %1: the close was ignored").arg(round)),
                                  2000);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        KeyMonitorPlatform::setInstance(&m_keys);

        startWindowManager(m_windowManager);
        if (QTest::currentTestFailed())
            return;

        // No tray here: the main window opens at launch.
        m_app = std::make_unique<QuorvelApp>();
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QVERIFY(window()->flags() & Qt::FramelessWindowHint);
    }

    // No title bar of the window manager: the window's content starts at its outer top-left
    // corner, and the close button sits 18/22 from it.
    void buttonsSitAtTheirInsets()
    {
        QTRY_COMPARE(serverGeometry(window()).size(), window()->size());
        QCOMPARE(window()->frameGeometry(), window()->geometry());
        QCOMPARE(closeButtonInset(), QPoint(18, 22));
        // Minimise and zoom keep their spacing to it.
        QCOMPARE(item("minimiseButton")->mapToScene(QPointF(0, 0)).toPoint(), QPoint(38, 22));
        QCOMPARE(item("zoomButton")->mapToScene(QPointF(0, 0)).toPoint(), QPoint(58, 22));
        saveRenderedWindow(*window(), QStringLiteral("main-window.png"));
    }

    void buttonsKeepTheirInsetsAfterResizeAndMaximise()
    {
        window()->resize(1300, 820);
        QTRY_COMPARE(serverGeometry(window()).size(), QSize(1300, 820));
        QTRY_COMPARE(window()->rootObject()->width(), 1300.0);
        QCOMPARE(closeButtonInset(), QPoint(18, 22));

        // The zoom button, clicked for real, maximises; again, restores.
        clickAt(onScreen("zoomButton"));
        QTRY_VERIFY(m_app->mainWindowFrame()->isZoomed());
        const QRect available = window()->screen()->availableGeometry();
        QTRY_COMPARE(serverGeometry(window()).size(), available.size());
        QTRY_COMPARE(window()->rootObject()->width(), qreal(available.width()));
        QCOMPARE(closeButtonInset(), QPoint(18, 22));
        QCOMPARE(serverGeometry(window()).topLeft(), available.topLeft());

        clickAt(onScreen("zoomButton"));
        QTRY_VERIFY(!m_app->mainWindowFrame()->isZoomed());
        QTRY_COMPARE(serverGeometry(window()).size(), QSize(1300, 820));
        QCOMPARE(closeButtonInset(), QPoint(18, 22));
    }

    // The window's minimum follows the screen shown: a first-run screen's 760 × 520.
    void minimumSizeFollowsTheScreen()
    {
        QCOMPARE(window()->minimumSize(), QSize(760, 520));
        window()->resize(400, 300);
        QTRY_COMPARE(serverGeometry(window()).size(), QSize(760, 520));
        window()->resize(1024, 662);
        QTRY_COMPARE(serverGeometry(window()).size(), QSize(1024, 662));
    }

    // Dragging an empty part of the top area moves the window by as much as the mouse moved.
    void draggingTheTopAreaMovesTheWindow()
    {
        const QRect before = serverGeometry(window());
        const QPoint grab = before.topLeft() + QPoint(400, 30);
        drag(grab, grab + QPoint(120, 80),
             [&] { return serverGeometry(window()).topLeft() == before.topLeft() + QPoint(120, 80); });
        QTRY_COMPARE(serverGeometry(window()).topLeft(), before.topLeft() + QPoint(120, 80));
        QCOMPARE(serverGeometry(window()).size(), before.size());
        QCOMPARE(closeButtonInset(), QPoint(18, 22));
    }

    // The right edge resizes the window.
    void draggingTheRightEdgeResizes()
    {
        const QRect before = serverGeometry(window());
        const QPoint grab(before.right() - 2, before.center().y());
        drag(grab, grab + QPoint(100, 0),
             [&] { return serverGeometry(window()).width() == before.width() + 100; });
        QTRY_COMPARE(serverGeometry(window()).width(), before.width() + 100);
        QCOMPARE(serverGeometry(window()).topLeft(), before.topLeft());
        QCOMPARE(closeButtonInset(), QPoint(18, 22));
    }

    // The close button hides the window; the program runs on; "Open Quorvel…" shows it again.
    void closeHidesAndTheMenuBringsItBack()
    {
        QQuickView *shown = window();
        clickAt(onScreen("closeButton"));
        QTRY_VERIFY(!shown->isVisible());
        QCOMPARE(m_app->mainWindow(), shown);

        m_app->menuBarContent()
            ->menu()
            ->findChild<QAction *>(QStringLiteral("openMainWindowItem"))
            ->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCOMPARE(m_app->mainWindow(), shown);
        QTRY_COMPARE(serverGeometry(shown).size(), shown->size());
        QCOMPARE(closeButtonInset(), QPoint(18, 22));
    }

    void minimiseButtonMinimises()
    {
        clickAt(onScreen("minimiseButton"));
        QTRY_VERIFY(window()->windowStates() & Qt::WindowMinimized);
        m_app->openMainWindow();
    }

    void windowManagersCloseHidesItEveryTime()
    {
        for (int round = 0; round < 20 && !QTest::currentTestFailed(); ++round)
            openAndCloseByTheWindowManager(round);
    }

    // The prompt is a window of its own beside the main window: it holds nothing else up.
    void windowManagersCloseHidesItWhileThePromptIsOpen()
    {
        m_desktopPermissions.showAccessibilityPrompt();
        QTRY_VERIFY(shownAccessibilityPrompt());
        QWidget *prompt = shownAccessibilityPrompt();
        QVERIFY(QTest::qWaitForWindowExposed(prompt));
        for (int round = 0; round < 20 && !QTest::currentTestFailed(); ++round)
            openAndCloseByTheWindowManager(round);
        const bool promptStayed = prompt->isVisible();
        prompt->close();
        QVERIFY(promptStayed);
        m_app->openMainWindow();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            m_windowManager.waitForFinished(5000);
        }
        KeyMonitorPlatform::setInstance(nullptr);
    }
};

QUORVEL_TEST_MAIN(TestMainWindowFrame)
#include "tst_mainwindowframe.moc"
