// The shared pieces of the settings view: palette, page frame, card, headings, text pairs, the two
// button styles with their states, and the icon view.
#include "QmlScene.h"

#include "common/TestMain.h"

#include <QQuickItemGrabResult>
#include <QtQml/qqmlextensionplugin.h>

// Links in the statically built QML module so that "import Quorvel" resolves in each scene below.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {
// Alpha of the item's "color" property as a fraction from 0 to 1.
qreal fillAlpha(QQuickItem *fill)
{
    return fill->property("color").value<QColor>().alphaF();
}

// Whether any pixel of the window's picture inside `rect` differs from `background`.
bool drawsSomething(QQuickWindow &window, const QRect &rect, QColor background)
{
    // grabWindow reads back the rendered frame. QRect's right and bottom are inclusive, so the <=
    // bounds cover exactly the rect: QRect(10, 10, 16, 16) scans x and y from 10 to 25. The
    // comparison is exact, so even a faint antialiased pixel counts as drawn.
    const QImage image = window.grabWindow();
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != background)
                return true;
    return false;
}
} // namespace

class TestSettingsComponents : public QObject
{
    Q_OBJECT

private slots:
    // The eight colours are listed in a fixed order, and each one is compared with the expected
    // colour in the same position.
    void paletteHoldsTheEightColours()
    {
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            Item {
                property var colours: [TavixPalette.windowBackground, TavixPalette.sidebarTint,
                    TavixPalette.cardFill, TavixPalette.selectedFill, TavixPalette.hairline,
                    TavixPalette.primaryText, TavixPalette.secondaryText, TavixPalette.accentBlue]
            })");
        QVERIFY(scene.ok);
        const QVariantList colours = scene.root->property("colours").toList();
        const QList<QColor> expected{QColor(26, 26, 26),
                                     QColor(35, 35, 35),
                                     QColor::fromRgbF(1, 1, 1, 0.05f),
                                     QColor::fromRgbF(1, 1, 1, 0.10f),
                                     QColor::fromRgbF(1, 1, 1, 0.08f),
                                     QColor(255, 255, 255),
                                     QColor::fromRgbF(1, 1, 1, 0.45f),
                                     QColor(10, 132, 255)};
        QCOMPARE(colours.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(colours[i].value<QColor>().rgba(), expected[i].rgba());
    }

    // A 36-point margin each side and at most 680 wide. Wide: 1000 − 72 = 928 free, (928 − 680) /
    // 2 = 124, so x = 36 + 124 = 160. At 752 the column fills exactly 680 at x 36. Narrow: 600 −
    // 72 = 528, so the column shrinks and stays at x 36.
    void pageColumnIsAtMost680WideAndCentred_data()
    {
        QTest::addColumn<int>("paneWidth");
        QTest::addColumn<qreal>("columnX");
        QTest::addColumn<qreal>("columnWidth");
        QTest::newRow("wide pane") << 1000 << 36.0 + (1000 - 72 - 680) / 2.0 << 680.0;
        QTest::newRow("exactly 752") << 752 << 36.0 << 680.0;
        QTest::newRow("narrow pane") << 600 << 36.0 << 528.0;
    }
    void pageColumnIsAtMost680WideAndCentred()
    {
        QFETCH(int, paneWidth);
        QFETCH(qreal, columnX);
        QFETCH(qreal, columnWidth);
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            TavixPage {
                title: "General"
                Rectangle { objectName: "block"; width: parent.width; height: 40; color: "red" }
            })",
                       QSize(paneWidth, 500));
        QVERIFY(scene.ok);
        auto *column = scene.find("pageColumn");
        QVERIFY(column);
        QCOMPARE(column->x(), columnX);
        // The column's top sits 49 below the page's top at every width.
        QCOMPARE(column->y(), 49.0);
        QCOMPARE(column->width(), columnWidth);
        auto *title = scene.find("pageTitle");
        QCOMPARE(title->property("text").toString(), QStringLiteral("General"));
        QCOMPARE(title->property("font").value<QFont>().pixelSize(), 25);
        QCOMPARE(title->property("font").value<QFont>().weight(), QFont::DemiBold);
        // The content starts 34 below the title's text and at the column's leading edge.
        auto *block = scene.find("block");
        const QPointF topLeft = block->mapToItem(column, QPointF(0, 0));
        QCOMPARE(topLeft.x(), 0.0);
        // Measured from the title's contentHeight (its text), not its item height, plus a 34-point
        // gap.
        QCOMPARE(topLeft.y(), title->property("contentHeight").toReal() + 34);
    }

    void tallPageScrollsWithoutAScrollBar()
    {
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            TavixPage {
                title: "Long"
                Rectangle { width: parent.width; height: 2000; color: "red" }
            })",
                       QSize(800, 600));
        QVERIFY(scene.ok);
        const qreal titleHeight = scene.find("pageTitle")->height();
        // Content height is the 49 top inset, the title, the 2000-high block and a 48 bottom
        // inset, so a 600-high pane has to scroll.
        QCOMPARE(scene.root->property("contentHeight").toReal(), 49 + titleHeight + 2000 + 48);
        QVERIFY(scene.root->property("interactive").toBool());
        // Nothing but the column lies in the page: no scroll bar or indicator.
        const QList<QQuickItem *> children = scene.root->property("contentItem").value<QQuickItem *>()->childItems();
        QCOMPARE(children.size(), 1);
        // The pointer is moved over the page first so the wheel event arrives at a point inside
        // it.
        QTest::mouseMove(&scene.window, QPoint(400, 300));
        // An angle delta of −360 is three notches of 120 downward, which should raise contentY;
        // QTRY waits because the scroll may be animated.
        QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), QPoint(), QPoint(0, -360), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&scene.window, &wheel);
        QTRY_VERIFY(scene.root->property("contentY").toReal() > 0);
    }

    void cardTakesItsContentsSizeWithRoundedFillAndHairline()
    {
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            Item {
                TavixCard {
                    objectName: "card"
                    Item { width: 300; height: 68 }
                }
            })");
        QVERIFY(scene.ok);
        auto *card = scene.find("card");
        // The card takes exactly the 300 by 68 size of its one child, with no padding added.
        QCOMPARE(card->size(), QSizeF(300, 68));
        auto *fill = scene.find("cardFill");
        QCOMPARE(fill->property("radius").toReal(), 14.0);
        QCOMPARE(fill->property("color").value<QColor>().rgba(), QColor::fromRgbF(1, 1, 1, 0.05f).rgba());
        auto *outline = scene.find("cardOutline");
        QCOMPARE(outline->property("border").value<QObject *>()->property("width").toReal(), 1.0);
        QCOMPARE(outline->property("border").value<QObject *>()->property("color").value<QColor>().rgba(),
                 QColor::fromRgbF(1, 1, 1, 0.08f).rgba());
        // Centred on the edge: half a point outside, half inside.
        QCOMPARE(outline->mapRectToItem(card, outline->boundingRect()), QRectF(-0.5, -0.5, 301, 69));
    }

    void textPairWrapsItsSubtitleToTwoLinesAtMost()
    {
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            Column {
                TavixSectionLabel { objectName: "label"; text: "Shortcut" }
                TavixTextPair {
                    objectName: "short"; width: 200
                    title: "Custom Shortcut"; subtitle: "Set your own shortcut."
                }
                TavixTextPair {
                    objectName: "long"; width: 200
                    title: "Custom Shortcut"
                    subtitle: "A subtitle long enough to need many more lines than the two that a text pair gives it"
                }
            })");
        QVERIFY(scene.ok);
        auto *label = scene.find("label");
        QCOMPARE(label->property("font").value<QFont>().pixelSize(), 14);
        QCOMPARE(label->property("font").value<QFont>().weight(), QFont::DemiBold);
        QCOMPARE(label->property("bottomPadding").toReal(), 12.0);

        auto *shortPair = scene.find("short");
        auto *longPair = scene.find("long");
        auto subtitle = [](QQuickItem *pair) { return pair->findChild<QQuickItem *>(QStringLiteral("pairSubtitle")); };
        auto title = [](QQuickItem *pair) { return pair->findChild<QQuickItem *>(QStringLiteral("pairTitle")); };
        QCOMPARE(title(shortPair)->property("font").value<QFont>().pixelSize(), 15);
        QCOMPARE(title(shortPair)->property("font").value<QFont>().weight(), QFont::Medium);
        QCOMPARE(subtitle(shortPair)->property("font").value<QFont>().pixelSize(), 13);
        QCOMPARE(subtitle(shortPair)->property("color").value<QColor>().rgba(), QColor::fromRgbF(1, 1, 1, 0.45f).rgba());
        QCOMPARE(subtitle(shortPair)->property("lineCount").toInt(), 1);
        // The long subtitle stops at two lines and reports truncated, and it stands exactly twice
        // the height of a one-line subtitle.
        QCOMPARE(subtitle(longPair)->property("lineCount").toInt(), 2);
        QVERIFY(subtitle(longPair)->property("truncated").toBool());
        QCOMPARE(subtitle(longPair)->height(), 2 * subtitle(shortPair)->height());
        // The subtitle begins 3 points below the bottom of the title.
        QCOMPARE(subtitle(shortPair)->y(), title(shortPair)->height() + 3);
    }

    // normal, hovered, pressed (also while hovered), disabled: the quiet button's table.
    void quietButtonStates()
    {
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            Item {
                property int clicks: 0
                TavixQuietButtonStyle {
                    objectName: "button"; x: 100; y: 100
                    text: "Restore Default"
                    onClicked: parent.clicks++
                }
            })");
        QVERIFY(scene.ok);
        auto *button = scene.find("button");
        auto *body = button->property("body").value<QQuickItem *>();
        auto *fill = body->findChild<QQuickItem *>(QStringLiteral("buttonFill"));
        auto *label = body->findChild<QQuickItem *>(QStringLiteral("buttonLabel"));
        QCOMPARE(button->height(), 32.0);
        QCOMPARE(fill->property("radius").toReal(), 10.0);
        auto *text = label->property("item").value<QQuickItem *>();
        QCOMPARE(button->width(), text->implicitWidth() + 28);
        QCOMPARE(text->property("font").value<QFont>().pixelSize(), 13);
        QCOMPARE(text->property("font").value<QFont>().weight(), QFont::Medium);

        // The fill alpha is compared in hundredths so that rounding in the colour cannot fail the
        // check; label opacity and scale use QTRY because they may animate, while body opacity is
        // checked at once.
        auto expect = [&](qreal fillOpacity, qreal labelOpacity, qreal scale, qreal opacity) {
            QTRY_COMPARE(qRound(fillAlpha(fill) * 100), qRound(fillOpacity * 100));
            QTRY_COMPARE(label->opacity(), labelOpacity);
            QTRY_COMPARE(body->scale(), scale);
            QCOMPARE(body->opacity(), opacity);
        };
        // Normal state: fill 0.12, label 0.95, scale 1, full opacity.
        expect(0.12, 0.95, 1.0, 1.0);

        const QPoint inside = QmlScene::centre(button);
        const QPoint outside(20, 20);
        // The pointer starts outside and then moves in, so the button receives a real hover enter.
        QTest::mouseMove(&scene.window, outside);
        QTest::mouseMove(&scene.window, inside);
        QTRY_VERIFY(body->property("isHovered").toBool());
        expect(0.18, 0.95, 1.0, 1.0);
        QCOMPARE(scene.window.cursor().shape(), Qt::PointingHandCursor);

        QTest::mousePress(&scene.window, Qt::LeftButton, {}, inside);
        // Pressed: the fill drops to 0.08, the label to 0.7, and the body shrinks to 0.98.
        expect(0.08, 0.7, 0.98, 1.0);
        QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, inside);
        // After release with the pointer still inside, the hovered look returns and exactly one
        // click has been counted.
        expect(0.18, 0.95, 1.0, 1.0);
        QCOMPARE(scene.root->property("clicks").toInt(), 1);

        // Disabled while hovered: it keeps its hover flag but shows the plain fill at 0.45.
        button->setEnabled(false);
        expect(0.12, 0.95, 1.0, 0.45);
        QVERIFY(body->property("isHovered").toBool());
        QTest::mouseMove(&scene.window, outside);
        QTest::mouseMove(&scene.window, inside);
        QTest::mouseMove(&scene.window, outside);
        // Moving in and out again while disabled leaves the hover flag set, since a disabled
        // button takes no hover updates.
        QVERIFY(body->property("isHovered").toBool());
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, inside);
        // A click while disabled is ignored: the count stays at 1.
        QCOMPARE(scene.root->property("clicks").toInt(), 1);

        // Enabled again with the flag left set: the hovered fill comes back though the pointer is out.
        button->setEnabled(true);
        expect(0.18, 0.95, 1.0, 1.0);
        // One move in and then out lets the now-enabled button track hover again and clear the
        // flag.
        QTest::mouseMove(&scene.window, inside);
        QTest::mouseMove(&scene.window, outside);
        QTRY_VERIFY(!body->property("isHovered").toBool());
        expect(0.12, 0.95, 1.0, 1.0);
    }

    // The white button keeps a solid fill and black DemiBold label; pressing fades the fill to 0.8
    // and scales the button itself, not an inner body, to 0.98.
    void whiteButtonStates()
    {
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            Item {
                TavixWhiteButtonStyle { objectName: "button"; x: 100; y: 100; text: "Subscribe" }
            })");
        QVERIFY(scene.ok);
        auto *button = scene.find("button");
        auto *fill = scene.find("buttonFill");
        auto *label = scene.find("buttonLabel");
        QCOMPARE(button->height(), 32.0);
        QCOMPARE(button->width(), label->implicitWidth() + 28);
        QCOMPARE(fill->property("radius").toReal(), 10.0);
        QCOMPARE(label->property("color").value<QColor>(), QColor(Qt::black));
        QCOMPARE(label->property("font").value<QFont>().weight(), QFont::DemiBold);
        QCOMPARE(fillAlpha(fill), 1.0);

        const QPoint inside = QmlScene::centre(button);
        QTest::mouseMove(&scene.window, inside);
        QTRY_COMPARE(scene.window.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(fillAlpha(fill), 1.0);
        QTest::mousePress(&scene.window, Qt::LeftButton, {}, inside);
        // Compared in hundredths and with QTRY, since the press fade may animate and the alpha may
        // not land exactly on 0.80.
        QTRY_COMPARE(qRound(fillAlpha(fill) * 100), 80);
        QTRY_COMPARE(button->scale(), 0.98);
        QTest::mouseRelease(&scene.window, Qt::LeftButton, {}, inside);
        QTRY_COMPARE(fillAlpha(fill), 1.0);
        QTRY_COMPARE(button->scale(), 1.0);

        button->setEnabled(false);
        // Disabling changes neither the fill alpha nor the button's opacity.
        QCOMPARE(fillAlpha(fill), 1.0);
        QCOMPARE(button->opacity(), 1.0);
    }

    void remixIconDrawsKnownNamesAndKeepsItsSizeForUnknownOnes()
    {
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            Item {
                TavixRemixIcon { objectName: "known"; x: 10; y: 10; name: "ri-settings-3-line"; size: 16 }
                TavixRemixIcon { objectName: "blue"; x: 40; y: 10; name: "ri-check-line"; size: 16; color: TavixPalette.accentBlue }
                TavixRemixIcon { objectName: "unknown"; x: 70; y: 10; name: "ri-no-such-icon"; size: 16 }
            })");
        QVERIFY(scene.ok);
        // Every icon is 16 by 16, including the one whose name matches no icon, so layouts keep
        // their space.
        for (const char *name : {"known", "blue", "unknown"})
            QCOMPARE(scene.find(name)->size(), QSizeF(16, 16));
        // The scene is expected to clear to the palette's window background, 26, 26, 26, so any
        // other pixel in an icon's rect means something was drawn there.
        const QColor background(26, 26, 26);
        QVERIFY(drawsSomething(scene.window, QRect(10, 10, 16, 16), background));
        QVERIFY(!drawsSomething(scene.window, QRect(70, 10, 16, 16), background));
        // Drawn in the colour asked for: the check mark's pixels are blue.
        const QImage image = scene.window.grabWindow();
        bool blue = false;
        for (int y = 10; y < 26; ++y)
            for (int x = 40; x < 56; ++x)
                blue |= image.pixelColor(x, y).blue() > 200 && image.pixelColor(x, y).red() < 60;
        QVERIFY(blue);
    }
};

QUORVEL_TEST_MAIN(TestSettingsComponents)
#include "tst_settingscomponents.moc"
