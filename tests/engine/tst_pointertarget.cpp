/*
 * Tests four things against the fakes FakeScreenLayout and FakeWindowStack, whose fields each test
 * sets before calling the code under test. pointerTarget turns the pointer into a 1-based display
 * number in Qt's screen order plus fractions of that screen's frame. summary formats those
 * fractions as percentages. The sample-question anchor slot holds its item weakly.
 * isPointerOnSampleQuestion and the isSampleQuestion flag depend on the window, the item, the
 * clip, the stacking and the X screen.
 */
#include "common/FakeScreenLayout.h"
#include "common/FakeWindowStack.h"
#include "common/TestMain.h"
#include "engine/PointerTarget.h"

#include <QQuickItem>
#include <QQuickWindow>

using Target = OpenAIClient::CaptureTarget;
// Registers QList<QRectF> with the meta-type system so a data column and QFETCH can carry it.
Q_DECLARE_METATYPE(QList<QRectF>)

class TestPointerTarget : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the frames, the X screen of each frame, the pointer's X screen and the
    // pointer, then the expected display and fractions.
    void target_data()
    {
        QTest::addColumn<QList<QRectF>>("frames");
        QTest::addColumn<QList<int>>("xScreens"); // of the frames; empty: all on X screen 0
        QTest::addColumn<int>("pointerXScreen");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<int>("display");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");

        // A single 1920 × 1080 screen, used by most rows.
        const QList<QRectF> one = {QRectF(0, 0, 1920, 1080)};
        // The primary screen comes first even though the second lies to its left.
        const QList<QRectF> two = {QRectF(0, 0, 1920, 1080), QRectF(-1280, 56, 1280, 1024)};
        const QList<QRectF> sideBySide = {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 2560, 1440)};

        // 960 / 1920 and 540 / 1080 both give 0.5 on display 1.
        QTest::newRow("centre") << one << QList<int>() << 0 << QPointF(960, 540) << 1 << 0.5 << 0.5;
        QTest::newRow("top-left corner gives 0")
            << one << QList<int>() << 0 << QPointF(0, 0) << 1 << 0.0 << 0.0;
        QTest::newRow("x and y measured from the top-left")
            << one << QList<int>() << 0 << QPointF(480, 270) << 1 << 0.25 << 0.25;
        // A frame spans [left, left + width), so the last pixel gives 1919 / 1920 and never
        // reaches 1.
        QTest::newRow("last pixel stays below 1")
            << one << QList<int>() << 0 << QPointF(1919, 1079) << 1 << 1919 / 1920.0 << 1079 / 1080.0;
        // When the pointer is on no frame, the result falls back to display 1 at its centre, 0.5
        // and 0.5.
        QTest::newRow("outside every screen")
            << one << QList<int>() << 0 << QPointF(2500, 300) << 1 << 0.5 << 0.5;
        // x = 1920 lies just past the half-open frame, so this row gets the fallback too.
        QTest::newRow("right edge belongs to no screen")
            << one << QList<int>() << 0 << QPointF(1920, 300) << 1 << 0.5 << 0.5;
        QTest::newRow("bottom edge belongs to no screen")
            << one << QList<int>() << 0 << QPointF(300, 1080) << 1 << 0.5 << 0.5;
        QTest::newRow("above the screen") << one << QList<int>() << 0 << QPointF(300, -1) << 1 << 0.5 << 0.5;
        // With no frames at all there is nothing to match, and the same fallback applies.
        QTest::newRow("no screens at all")
            << QList<QRectF>() << QList<int>() << 0 << QPointF(10, 10) << 1 << 0.5 << 0.5;
        // The frame starts at (-1280, 56). (-640 + 1280) / 1280 = 0.5 and 256 / 1024 = 0.25, on
        // display 2 because it is listed second.
        QTest::newRow("second display, relative to its frame")
            << two << QList<int>() << 0 << QPointF(-640, 56 + 256) << 2 << 0.5 << 0.25;
        QTest::newRow("second display's left edge")
            << two << QList<int>() << 0 << QPointF(-1280, 56) << 2 << 0.0 << 0.0;
        // y = 40 is above the second frame's top at 56, so the pointer is on no frame and gets the
        // fallback, not the nearest screen.
        QTest::newRow("above the lower second display")
            << two << QList<int>() << 0 << QPointF(-640, 40) << 1 << 0.5 << 0.5;
        // x = 1920 is outside the first frame but on the left edge of the second. That gives (1920
        // − 1920) / 2560 = 0 and 100 / 1440.
        QTest::newRow("boundary between screens goes right")
            << sideBySide << QList<int>() << 0 << QPointF(1920, 100) << 2 << 0.0 << 100 / 1440.0;
        QTest::newRow("first screen's last column")
            << sideBySide << QList<int>() << 0 << QPointF(1919.5, 100) << 1 << 1919.5 / 1920 << 100 / 1080.0;
        // Fractions keep sub-pixel positions: 0.25 / 1920, not a whole pixel.
        QTest::newRow("fractional pointer")
            << one << QList<int>() << 0 << QPointF(0.25, 0.5) << 1 << 0.25 / 1920 << 0.5 / 1080;

        // Two X screens (":0.0" and ":0.1"): both frames start at (0, 0), and the pointer's X screen
        // tells which one it is on. Qt lists the default X screen's first.
        const QList<QRectF> twoXScreens = {QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1280, 1024)};
        // Both frames contain (100, 200). Pointer X screen 0 picks the first, so the point is
        // measured against 1920 × 1080.
        QTest::newRow("first X screen")
            << twoXScreens << QList<int>{0, 1} << 0 << QPointF(100, 200) << 1 << 100 / 1920.0 << 200 / 1080.0;
        // The same point on X screen 1 is measured against the 1280 × 1024 frame and reported as
        // display 2.
        QTest::newRow("second X screen")
            << twoXScreens << QList<int>{0, 1} << 1 << QPointF(100, 200) << 2 << 100 / 1280.0 << 200 / 1024.0;
        QTest::newRow("second X screen, beyond the first's size")
            << twoXScreens << QList<int>{0, 1} << 1 << QPointF(1279, 1023) << 2 << 1279 / 1280.0
            << 1023 / 1024.0;
        // Started on ":0.1": that X screen's screen is Qt's first, the other comes after it.
        QTest::newRow("default X screen is the second")
            << QList<QRectF>{QRectF(0, 0, 1280, 1024), QRectF(0, 0, 1920, 1080)} << QList<int>{1, 0} << 0
            << QPointF(1500, 900) << 2 << 1500 / 1920.0 << 900 / 1080.0;
        // Two monitors on the first X screen, one on the second.
        const QList<QRectF> mixed = {QRectF(0, 0, 1280, 720), QRectF(1280, 0, 1280, 720),
                                     QRectF(0, 0, 800, 600)};
        // 1380 − 1280 = 100, so x is 100 / 1280. 72 / 720 gives y = 0.1.
        QTest::newRow("second monitor of the first X screen")
            << mixed << QList<int>{0, 0, 1} << 0 << QPointF(1380, 72) << 2 << 100 / 1280.0 << 0.1;
        // The third frame is display 3: 400 / 800 = 0.5 and 60 / 600 = 0.1.
        QTest::newRow("monitor of the second X screen")
            << mixed << QList<int>{0, 0, 1} << 1 << QPointF(400, 60) << 3 << 0.5 << 0.1;
        // (1000, 60) lies inside X screen 0's frames but outside X screen 1's 800 × 600 frame.
        // Only the pointer's X screen counts, so the fallback applies.
        QTest::newRow("outside every screen of the pointer's X screen")
            << mixed << QList<int>{0, 0, 1} << 1 << QPointF(1000, 60) << 1 << 0.5 << 0.5;
    }

    // Besides the expected values, every row checks that the anchor text is empty, that the
    // pointer is not on the sample question, and that both fractions lie within [0, 1].
    void target()
    {
        QFETCH(QList<QRectF>, frames);
        QFETCH(QList<int>, xScreens);
        QFETCH(int, pointerXScreen);
        QFETCH(QPointF, pointer);
        QFETCH(int, display);
        QFETCH(double, x);
        QFETCH(double, y);
        FakeScreenLayout layout;
        FakeWindowStack stack;
        layout.frames = frames;
        layout.frameXScreens = xScreens;
        layout.pointerScreen = pointerXScreen;
        layout.pointer = pointer;

        // pointerTarget takes no arguments; its inputs are the fake layout and window stack set up
        // above.
        const Target target = pointerTarget();
        QCOMPARE(target.displayNumber, display);
        QCOMPARE(target.xFraction, x);
        QCOMPARE(target.yFractionFromTop, y);
        QVERIFY(target.anchorText.isEmpty());
        QVERIFY(!target.isSampleQuestion);
        QVERIFY(target.xFraction >= 0 && target.xFraction <= 1);
        QVERIFY(target.yFractionFromTop >= 0 && target.yFractionFromTop <= 1);
    }

    // Fractions become percentages with one decimal place.
    void summary_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("text");
        QTest::newRow("example") << 0.42 << 0.135 << "x=42.0% from the left, y=13.5% from the top";
        QTest::newRow("edges") << 0.0 << 1.0 << "x=0.0% from the left, y=100.0% from the top";
        QTest::newRow("rounded to one decimal") << 0.12345 << 0.99999 << "x=12.3% from the left, y=100.0% from the top";
        // Exact halves round to even, as printf does: 1/400 × 100 is exactly 0.25.
        QTest::newRow("exact halves round to even") << 1 / 400.0 << 0.0125 << "x=0.2% from the left, y=1.2% from the top";
        QTest::newRow("odd halves round up, even ones down") << 0.0075 << 0.1025 << "x=0.8% from the left, y=10.2% from the top";
    }

    // Only the two fractions are set; the other fields keep their defaults.
    void summary()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QString, text);
        Target target;
        target.xFraction = x;
        target.yFractionFromTop = y;
        QCOMPARE(target.summary(), text);
    }

    // The slot keeps a weak reference. A clear empties it only when given the very item it holds.
    void slotIsWeakAndClearsOnlyItsOwnItem()
    {
        QVERIFY(!sampleQuestionAnchorView());
        // Allocated on the heap so it can be deleted while still held, at the end of this test.
        auto *first = new QQuickItem;
        QQuickItem second;
        setSampleQuestionAnchorView(first);
        QCOMPARE(sampleQuestionAnchorView(), first);

        clearSampleQuestionAnchorView(&second); // not the one held: stays
        QCOMPARE(sampleQuestionAnchorView(), first);

        setSampleQuestionAnchorView(&second);
        clearSampleQuestionAnchorView(first); // a replaced item clears nothing
        QCOMPARE(sampleQuestionAnchorView(), &second);
        clearSampleQuestionAnchorView(&second);
        QVERIFY(!sampleQuestionAnchorView());

        setSampleQuestionAnchorView(first);
        delete first; // the slot does not keep it alive
        QVERIFY(!sampleQuestionAnchorView());
    }

    // Each situation breaks one condition of being on the question. Only "plain" meets them all.
    void sampleQuestion_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("expected");
        QTest::newRow("on the question") << "plain" << true;
        QTest::newRow("no item published") << "no item" << false;
        QTest::newRow("item not in a window") << "no window" << false;
        QTest::newRow("window hidden") << "hidden" << false;
        QTest::newRow("window minimised") << "minimised" << false;
        QTest::newRow("window on another desktop") << "other desktop" << false;
        QTest::newRow("item hidden") << "item hidden" << false;
        QTest::newRow("pointer beside the item") << "beside" << false;
        QTest::newRow("pointer on the part scrolled out of view") << "clipped" << false;
        QTest::newRow("another window covers the point") << "covered" << false;
        QTest::newRow("window not known to the window system") << "unknown window" << false;
        QTest::newRow("pointer at the same place of another X screen") << "other X screen" << false;
    }

    // A 400 × 300 window at (200, 100) holds a 400 × 200 clipping viewport. The question item
    // inside it is partly scrolled out.
    void sampleQuestion()
    {
        QFETCH(QString, situation);
        QFETCH(bool, expected);
        FakeScreenLayout layout;
        FakeWindowStack stack;
        layout.frames = {QRectF(0, 0, 1920, 1080)};

        QQuickWindow window;
        window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(200, 100, 400, 300);
        // A clipping viewport (like a scroll view) with the question inside it, partly scrolled out.
        QQuickItem viewport(window.contentItem());
        viewport.setPosition(QPointF(0, 0));
        viewport.setSize(QSizeF(400, 200));
        viewport.setClip(true);
        QQuickItem question(&viewport);
        question.setPosition(QPointF(50, 150));
        question.setSize(QSizeF(200, 100)); // rows 150…250 of the window, 200…250 clipped away
        QQuickItem loose;

        // "no item" publishes nothing, and "no window" publishes an item that belongs to no
        // window.
        QQuickItem *published = &question;
        if (situation == "no item")
            published = nullptr;
        if (situation == "no window")
            published = &loose;
        setSampleQuestionAnchorView(published);

        if (situation != "hidden")
            window.show();
        // A hidden window is never exposed, so the wait is skipped for it.
        QVERIFY(situation == "hidden" || QTest::qWaitForWindowExposed(&window));
        if (situation == "minimised")
            window.setWindowStates(Qt::WindowMinimized);
        if (situation == "other desktop")
            stack.otherDesktop.append(&window);
        if (situation == "item hidden")
            question.setVisible(false);
        // The window gets number 42 in the fake stack. In "covered" the topmost window at the
        // point is 7, which is not ours.
        if (situation != "unknown window")
            stack.numbers.insert(&window, 42);
        if (situation == "other X screen")
            layout.pointerScreen = 1;
        stack.topmost = situation == "covered" ? 7 : 42;

        // (100, 170) lies in the question (x 50…250, y 150…250) and above the viewport's clip at
        // 200. (300, 170) is past the question's right edge. (100, 230) is in the question but
        // clipped away.
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        QPointF pointer = origin + QPointF(100, 170); // inside the question's visible part
        if (situation == "beside")
            pointer = origin + QPointF(300, 170);
        if (situation == "clipped")
            pointer = origin + QPointF(100, 230);
        layout.pointer = pointer;

        // The direct check and pointerTarget's flag must agree for every situation.
        QCOMPARE(isPointerOnSampleQuestion(pointer), expected);
        QCOMPARE(pointerTarget().isSampleQuestion, expected);
        // When the pointer is on the question, the stack must have been asked about exactly this
        // point.
        if (expected)
            QCOMPARE(stack.lastPoint, pointer);
        // Empties the slot before the row's items go out of scope, so the next row starts without
        // an anchor.
        clearSampleQuestionAnchorView(published);
    }
};

QUORVEL_TEST_MAIN(TestPointerTarget)
#include "tst_pointertarget.moc"
