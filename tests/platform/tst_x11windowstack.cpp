// The window stack against the X server the tests run on.
#include "common/TestMain.h"
#include "platform/X11Session.h"
#include "platform/X11WindowStack.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>

// Runs against the application's own X server and creates real windows on it.
class TestX11WindowStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
    }

    // Two windows overlap; the upper one either takes clicks or lets them through to the lower one.
    void topmostWindowAtAPoint_data()
    {
        QTest::addColumn<bool>("upperTransparent");
        QTest::newRow("upper window takes clicks") << false;
        QTest::newRow("upper window transparent for input") << true;
    }

    void topmostWindowAtAPoint()
    {
        QFETCH(bool, upperTransparent);
        // With no frame and no window manager placing them, the windows sit at exactly the given
        // root coordinates, and those are the coordinates the stack reports.
        const Qt::WindowFlags plain = Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
        QWindow lower, upper;
        lower.setFlags(plain);
        lower.setGeometry(1500, 820, 200, 120);
        upper.setFlags(upperTransparent ? plain | Qt::WindowTransparentForInput : plain);
        // The lower window spans 1500–1700 × 820–940 and the upper one 1600–1800 × 880–1000, so
        // they overlap in 1600–1700 × 880–940.
        upper.setGeometry(1600, 880, 200, 120);
        lower.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lower));
        // Showing the upper window second puts it above the lower one in the stack.
        upper.show();
        QVERIFY(QTest::qWaitForWindowExposed(&upper));

        const X11WindowStack stack;
        const quint64 lowerNumber = stack.windowNumber(&lower), upperNumber = stack.windowNumber(&upper);
        // A window that the stack knows has a nonzero number, and each window has its own.
        QVERIFY(lowerNumber != 0 && upperNumber != 0 && lowerNumber != upperNumber);
        QVERIFY(stack.isOnActiveDesktop(&lower));

        // The point (1520, 840) lies only in the lower window, (1650, 900) lies in the overlap,
        // and (1780, 980) lies only in the upper window.
        QCOMPARE(stack.windowNumberAt(QPointF(1520, 840)), lowerNumber);
        QCOMPARE(stack.windowNumberAt(QPointF(1650, 900)), upperTransparent ? lowerNumber : upperNumber);
        // A window that is transparent for input is never the answer; the point then falls through
        // to whatever lies below it.
        if (upperTransparent)
            QVERIFY(stack.windowNumberAt(QPointF(1780, 980)) != upperNumber);
        else
            QCOMPARE(stack.windowNumberAt(QPointF(1780, 980)), upperNumber);

        lower.hide();
        // Hiding a window reaches the server asynchronously, so the check is retried until it
        // takes effect.
        QTRY_VERIFY(!stack.isOnActiveDesktop(&lower));
    }

    // The shown windows come bottom to top with their places; a hidden one is not among them, and
    // one raised comes last again.
    void shownWindowsInStackingOrder()
    {
        const Qt::WindowFlags plain = Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
        QWindow first, second;
        first.setFlags(plain);
        first.setGeometry(1500, 620, 200, 120);
        second.setFlags(plain);
        // The first window spans 1500–1700 × 620–740 and the second 1600–1750 × 680–780.
        second.setGeometry(1600, 680, 150, 100);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));

        const X11WindowStack stack;
        const quint64 firstNumber = stack.windowNumber(&first), secondNumber = stack.windowNumber(&second);
        // Reads the stack of screen 0 again on every call, so it picks up later raises and hides;
        // it returns -1 when the window is missing.
        const auto indexOf = [&stack](quint64 number) {
            const QList<WindowStack::ShownWindow> shown = stack.shownWindows(0);
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown[i].number == number)
                    return i;
            }
            return qsizetype(-1);
        };
        QVERIFY(indexOf(firstNumber) >= 0);
        QVERIFY(indexOf(secondNumber) > indexOf(firstNumber));
        const QList<WindowStack::ShownWindow> shown = stack.shownWindows(0);
        // Each entry has to match both the window number and the exact rectangle that was set.
        QVERIFY(shown.contains(WindowStack::ShownWindow{firstNumber, QRect(1500, 620, 200, 120)}));
        QVERIFY(shown.contains(WindowStack::ShownWindow{secondNumber, QRect(1600, 680, 150, 100)}));

        first.raise();
        // A raise, like a hide, is applied asynchronously, so both checks are retried.
        QTRY_VERIFY(indexOf(firstNumber) > indexOf(secondNumber));
        first.hide();
        QTRY_COMPARE(indexOf(firstNumber), qsizetype(-1));
        // No such X screen: nothing.
        QVERIFY(stack.shownWindows(ScreenCount(applicationX11Display())).isEmpty());
    }
};

QUORVEL_TEST_MAIN(TestX11WindowStack)
#include "tst_x11windowstack.moc"
