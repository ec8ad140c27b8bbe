// What the capture shows of our own windows, to be blanked before the anchor is read: only the
// parts that no window stacked above covers. On a display of its own with two monitors side by
// side, the second one scaled by 2, so that both the display's offset and its device pixels count.
#include "common/FakeScreenLayout.h"
#include "common/FakeWindowStack.h"
#include "engine/OpenAIClient.h"

#include <QApplication>
#include <QRasterWindow>
#include <QRegion>
#include <QScreen>
#include <QtTest>

#include <X11/Xlib.h>

#include <cstdlib>

using Shown = WindowStack::ShownWindow;
Q_DECLARE_METATYPE(QList<Shown>)

namespace {

// Window numbers of the stacks below: ours are given by the test's windows, the others are other
// programs' windows.
constexpr quint64 mainNumber = 11, panelNumber = 12, page = 21, other = 22, menu = 23;

QRegion regionOf(const QList<QRect> &rects)
{
    QRegion region;
    for (const QRect &rect : rects)
        region += rect;
    return region;
}

QString describe(const QRegion &region)
{
    QStringList parts;
    for (const QRect &r : region)
        parts << QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral("; "));
}

// A window of ours as the answer window is: no window manager, no frame, no focus.
void makePlain(QWindow &window, QRect geometry)
{
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(geometry);
}

} // namespace

class TestOwnWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens[0]->geometry(), QRect(0, 0, 960, 1080));
        QCOMPARE(screens[0]->devicePixelRatio(), 1.0);
        QCOMPARE(screens[1]->geometry(), QRect(960, 0, 480, 540));
        QCOMPARE(screens[1]->devicePixelRatio(), 2.0);
    }

    // Stacks are bottom to top, in device pixels of the X screen; the expected parts are in pixels of
    // the display's capture.
    void seenParts_data()
    {
        QTest::addColumn<QList<Shown>>("stack");
        QTest::addColumn<QString>("mainWindow"); // "shown", "minimised" or "hidden"
        QTest::addColumn<int>("display");
        QTest::addColumn<QList<QRect>>("expected");

        const QRect main(100, 100, 400, 300);
        const QRect fullPage(0, 0, 960, 1080);
        QTest::newRow("main window in front of a page")
            << QList<Shown>{{page, fullPage}, {mainNumber, main}} << "shown" << 1 << QList<QRect>{main};
        QTest::newRow("main window behind a full-screen page")
            << QList<Shown>{{mainNumber, main}, {page, fullPage}} << "shown" << 1 << QList<QRect>{};
        QTest::newRow("main window half covered")
            << QList<Shown>{{mainNumber, main}, {page, QRect(0, 0, 300, 1080)}} << "shown" << 1
            << QList<QRect>{QRect(300, 100, 200, 300)};
        QTest::newRow("main window covered in two places")
            << QList<Shown>{{mainNumber, main}, {page, QRect(0, 0, 300, 250)}, {other, QRect(0, 300, 960, 780)}}
            << "shown" << 1 << QList<QRect>{QRect(300, 100, 200, 150), QRect(100, 250, 400, 50)};
        QTest::newRow("a window below covers nothing")
            << QList<Shown>{{page, fullPage}, {other, QRect(0, 0, 960, 200)}, {mainNumber, main}} << "shown" << 1
            << QList<QRect>{main};
        QTest::newRow("main window minimised")
            << QList<Shown>{{page, fullPage}, {mainNumber, main}} << "minimised" << 1 << QList<QRect>{};
        QTest::newRow("main window on another desktop")
            << QList<Shown>{{page, fullPage}} << "shown" << 1 << QList<QRect>{};
        QTest::newRow("main window hidden")
            << QList<Shown>{{page, fullPage}, {mainNumber, main}} << "hidden" << 1 << QList<QRect>{};
        QTest::newRow("answer panel above a page that covers the main window")
            << QList<Shown>{{mainNumber, main}, {page, fullPage}, {panelNumber, QRect(484, 16, 460, 460)}} << "shown"
            << 1 << QList<QRect>{QRect(484, 16, 460, 460)};
        QTest::newRow("answer panel over part of the main window")
            << QList<Shown>{{page, fullPage}, {mainNumber, main}, {panelNumber, QRect(300, 16, 460, 460)}} << "shown"
            << 1 << QList<QRect>{main, QRect(300, 16, 460, 460)};
        QTest::newRow("a menu of another program over the answer panel")
            << QList<Shown>{{page, fullPage}, {panelNumber, QRect(484, 16, 460, 460)}, {menu, QRect(600, 100, 100, 80)}}
            << "hidden" << 1
            << QList<QRect>{QRect(484, 16, 460, 84), QRect(484, 100, 116, 80), QRect(700, 100, 244, 80),
                            QRect(484, 180, 460, 296)};
        QTest::newRow("on the second display, in its own pixels")
            << QList<Shown>{{page, QRect(960, 0, 960, 1080)}, {mainNumber, QRect(1000, 100, 400, 300)}} << "shown"
            << 2 << QList<QRect>{QRect(40, 100, 400, 300)};
        QTest::newRow("across both displays, the first one's part")
            << QList<Shown>{{mainNumber, QRect(800, 100, 400, 300)}} << "shown" << 1
            << QList<QRect>{QRect(800, 100, 160, 300)};
        QTest::newRow("across both displays, the second one's part")
            << QList<Shown>{{mainNumber, QRect(800, 100, 400, 300)}} << "shown" << 2
            << QList<QRect>{QRect(0, 100, 240, 300)};
        QTest::newRow("on the other display only")
            << QList<Shown>{{mainNumber, QRect(1000, 100, 400, 300)}} << "shown" << 1 << QList<QRect>{};
    }

    void seenParts()
    {
        QFETCH(QList<Shown>, stack);
        QFETCH(QString, mainWindow);
        QFETCH(int, display);
        QFETCH(QList<QRect>, expected);

        // Where Qt places them does not matter: the stack says where they are.
        QRasterWindow main, panel;
        makePlain(main, QRect(10, 10, 40, 40));
        makePlain(panel, QRect(60, 10, 40, 40));
        FakeWindowStack windows;
        windows.numbers = {{&main, mainNumber}, {&panel, panelNumber}};
        windows.shown = stack;
        panel.show();
        if (mainWindow != QLatin1String("hidden"))
            main.show();
        if (mainWindow == QLatin1String("minimised")) {
            main.showMinimized();
            QTRY_COMPARE(main.windowState(), Qt::WindowMinimized);
        }

        const QRegion seen = regionOf(OpenAIClient::ownWindowRects(display));
        QVERIFY2(seen == regionOf(expected), qPrintable(describe(seen) + " instead of " + describe(regionOf(expected))));
    }

    // The stack asked is that of the display's X screen.
    void stackOfTheDisplaysXScreen()
    {
        QRasterWindow main;
        makePlain(main, QRect(10, 10, 40, 40));
        main.show();
        FakeWindowStack windows;
        windows.numbers = {{&main, mainNumber}};
        FakeScreenLayout layout;
        layout.frames = {QRectF(0, 0, 960, 1080), QRectF(0, 0, 480, 540)};
        layout.frameXScreens = {0, 1};
        OpenAIClient::ownWindowRects(2);
        OpenAIClient::ownWindowRects(1);
        QCOMPARE(windows.askedXScreens, (QList<int>{1, 0}));

        // No display of that number: nothing, and nothing asked.
        windows.askedXScreens.clear();
        QVERIFY(OpenAIClient::ownWindowRects(0).isEmpty());
        QVERIFY(OpenAIClient::ownWindowRects(3).isEmpty());
        QVERIFY(windows.askedXScreens.isEmpty());
    }

    // The X server's own stack: another program's window over ours, then under it.
    void anotherProgramsWindowOnTheServer()
    {
        QRasterWindow ours;
        makePlain(ours, QRect(100, 100, 400, 300));
        ours.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ours));
        QTRY_COMPARE(regionOf(OpenAIClient::ownWindowRects(1)), QRegion(100, 100, 400, 300));

        // Another program: a connection of its own.
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
        const Window theirs = XCreateWindow(display, DefaultRootWindow(display), 300, 0, 200, 1080, 0, CopyFromParent,
                                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, theirs);
        XSync(display, False);
        QTRY_COMPARE(regionOf(OpenAIClient::ownWindowRects(1)), QRegion(100, 100, 200, 300));

        XLowerWindow(display, theirs);
        XSync(display, False);
        QTRY_COMPARE(regionOf(OpenAIClient::ownWindowRects(1)), QRegion(100, 100, 400, 300));

        XRaiseWindow(display, theirs);
        XSync(display, False);
        ours.hide();
        QTRY_VERIFY(OpenAIClient::ownWindowRects(1).isEmpty());
        ours.show();
        QTRY_COMPARE(regionOf(OpenAIClient::ownWindowRects(1)), QRegion(100, 100, 200, 300));
        XDestroyWindow(display, theirs);
        XCloseDisplay(display);
        QTRY_COMPARE(regionOf(OpenAIClient::ownWindowRects(1)), QRegion(100, 100, 400, 300));
    }
};

// Two monitors side by side on the private display, the second one scaled by 2, before Qt looks.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (std::system("xrandr --setmonitor LEFT 960/254x1080/286+0+0 screen >/dev/null 2>&1") != 0
            || std::system("xrandr --setmonitor RIGHT 960/254x1080/286+960+0 none >/dev/null 2>&1") != 0)
            qWarning("xrandr could not split the display in two");
        qputenv("QT_SCREEN_SCALE_FACTORS", "1;2");
    }
    QApplication app(argc, argv);
    TestOwnWindows tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ownwindows.moc"
