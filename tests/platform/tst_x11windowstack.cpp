// The window stack against the X server the tests run on.
#include "common/TestMain.h"
#include "platform/X11WindowStack.h"

#include <QGuiApplication>
#include <QWindow>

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
        const Qt::WindowFlags plain = Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
        QWindow lower, upper;
        lower.setFlags(plain);
        lower.setGeometry(1500, 820, 200, 120);
        upper.setFlags(upperTransparent ? plain | Qt::WindowTransparentForInput : plain);
        upper.setGeometry(1600, 880, 200, 120);
        lower.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lower));
        upper.show();
        QVERIFY(QTest::qWaitForWindowExposed(&upper));

        const X11WindowStack stack;
        const quint64 lowerNumber = stack.windowNumber(&lower), upperNumber = stack.windowNumber(&upper);
        QVERIFY(lowerNumber != 0 && upperNumber != 0 && lowerNumber != upperNumber);
        QVERIFY(stack.isOnActiveDesktop(&lower));

        QCOMPARE(stack.windowNumberAt(QPointF(1520, 840)), lowerNumber);
        QCOMPARE(stack.windowNumberAt(QPointF(1650, 900)), upperTransparent ? lowerNumber : upperNumber);
        if (upperTransparent)
            QVERIFY(stack.windowNumberAt(QPointF(1780, 980)) != upperNumber);
        else
            QCOMPARE(stack.windowNumberAt(QPointF(1780, 980)), upperNumber);

        lower.hide();
        QTRY_VERIFY(!stack.isOnActiveDesktop(&lower));
    }
};

QUORVEL_TEST_MAIN(TestX11WindowStack)
#include "tst_x11windowstack.moc"
