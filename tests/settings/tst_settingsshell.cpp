// The settings view: the sidebar's rows and their looks, the page of each section, the one
// cross-page action, and the view's minimum size.
#include "SettingsFixture.h"

#include "common/TestMain.h"
#include "settings/TavixSection.h"

#include <QtQml/qqmlextensionplugin.h>

// Links in the statically built QML module so that "import Quorvel" resolves in the shell scene.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {
// The shell alone as the scene's root; every test builds it with the properties of the same
// SettingsModels.
const QByteArray shellQml = R"(
    import QtQuick
    import Quorvel
    TavixSettingsShell {}
)";

// Alpha of the item's "color" property as a fraction from 0 to 1.
qreal alpha(QQuickItem *item)
{
    return item->property("color").value<QColor>().alphaF();
}
} // namespace

// One SettingsModels serves every test in the class and is started once in initTestCase; rows are
// found by the object name "row_" followed by the section's raw value.
class TestSettingsShell : public QObject
{
    Q_OBJECT
    SettingsModels m_models;

    QQuickItem *row(QmlScene &scene, const char *rawValue)
    {
        return scene.find(QByteArray("row_") + rawValue);
    }
    QQuickItem *rowPart(QQuickItem *row, const char *name)
    {
        return QmlScene::findIn(row, QString::fromLatin1(name));
    }
    QString pageTitle(QmlScene &scene)
    {
        auto *page = scene.find("page")->property("item").value<QQuickItem *>();
        // Returns an empty string while the loader holds no page.
        return page ? QmlScene::findIn(page, QStringLiteral("pageTitle"))->property("text").toString() : QString();
    }
    // Background alpha and foreground alpha of a row, in 255ths as they are drawn.
    QPair<int, int> look(QQuickItem *row)
    {
        return {qRound(alpha(rowPart(row, "rowFill")) * 255), qRound(alpha(rowPart(row, "rowTitle")) * 255)};
    }
    // Applies the same rounding to the expected fractions, so both sides of each comparison are
    // whole 255ths.
    static QPair<int, int> expected(double fill, double foreground)
    {
        return {qRound(fill * 255), qRound(foreground * 255)};
    }

private slots:
    void initTestCase() { QVERIFY(m_models.start()); }

    void opensOnModeWithTheRowsInOrder()
    {
        QmlScene scene(shellQml, QSize(1020, 600), m_models.properties());
        QVERIFY(scene.ok);
        QCOMPARE(scene.root->property("selection").toInt(), int(TavixSection::Mode));
        QCOMPARE(pageTitle(scene), QStringLiteral("Mode"));

        auto *rows = scene.find("sidebarRows");
        QStringList titles;
        for (QQuickItem *child : rows->childItems()) {
            if (child->objectName().startsWith(u"row_"))
                titles << rowPart(child, "rowTitle")->property("text").toString();
        }
        QCOMPARE(titles, (QStringList{"General", "Mode", "Account", "Security", "Subscription", "Contact"}));
        // The selected row has a 0.1 fill and full foreground; every other row has no fill and a
        // 0.86 foreground.
        QCOMPARE(look(row(scene, "mode")), expected(0.1, 1.0));
        for (const char *other : {"general", "account", "security", "subscription", "contact"})
            QCOMPARE(look(row(scene, other)), expected(0.0, 0.86));
        QCOMPARE(rowPart(row(scene, "general"), "rowIcon")->property("name").toString(),
                 QStringLiteral("ri-settings-3-line"));
        QCOMPARE(rowPart(row(scene, "contact"), "rowIcon")->property("name").toString(), QStringLiteral("ri-mail-line"));
    }

    void sidebarGeometry()
    {
        QmlScene scene(shellQml, QSize(1200, 700), m_models.properties());
        QVERIFY(scene.ok);
        auto *sidebar = scene.find("sidebar");
        QCOMPARE(sidebar->width(), 260.0);
        QCOMPARE(sidebar->height(), 700.0);
        // The tint at 0.2 over the window's grey.
        QCOMPARE(sidebar->property("color").value<QColor>().rgb(), QColor(28, 28, 28).rgb());
        auto *divider = scene.find("sidebarDivider");
        // A 1-point line in the sidebar's last column, x 259 of its 260, running the window's full
        // height.
        QCOMPARE(divider->mapRectToScene(divider->boundingRect()), QRectF(259, 0, 1, 700));
        // The divider's alpha is compared in thousandths: 55 means 0.055.
        QCOMPARE(qRound(alpha(divider) * 1000), 55);
        auto *heading = scene.find("sidebarHeading");
        QCOMPARE(heading->property("text").toString(), QStringLiteral("Quorvel"));
        QCOMPARE(heading->position(), QPointF(20, 62));
        QCOMPARE(heading->property("font").value<QFont>().pixelSize(), 23);

        QQuickItem *general = row(scene, "general");
        QQuickItem *mode = row(scene, "mode");
        const QRectF first = general->mapRectToScene(general->boundingRect());
        const QRectF second = mode->mapRectToScene(mode->boundingRect());
        // Rows are inset 8 on each side of the 260-wide sidebar, giving 244, and are 34 high,
        // starting 22 below the heading; each following row starts 4 points below the one before.
        QCOMPARE(first, QRectF(8, 62 + heading->height() + 22, 244, 34));
        QCOMPARE(second.top(), first.bottom() + 4);

        auto *pane = scene.find("detailPane");
        // The detail pane takes everything to the right of the sidebar: 1200 − 260 = 940 wide.
        QCOMPARE(pane->mapRectToScene(pane->boundingRect()), QRectF(260, 0, 940, 700));
        QCOMPARE(scene.root->property("minimumWidth").toInt(), 1020);
        QCOMPARE(scene.root->property("minimumHeight").toInt(), 600);
    }

    void hoverLightsUnselectedRowsAndAlwaysShowsTheHand()
    {
        QmlScene scene(shellQml, QSize(1020, 600), m_models.properties());
        QVERIFY(scene.ok);
        QQuickItem *account = row(scene, "account");
        QQuickItem *mode = row(scene, "mode");
        QTest::mouseMove(&scene.window, QPoint(600, 300));
        QTest::mouseMove(&scene.window, QmlScene::centre(account));
        QTRY_VERIFY(account->property("isHovered").toBool());
        // At once, not faded.
        QCOMPARE(look(account), expected(0.075, 1.0));
        QCOMPARE(scene.window.cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseMove(&scene.window, QmlScene::centre(mode));
        QTRY_VERIFY(mode->property("isHovered").toBool());
        // Hovering the selected row leaves its look unchanged, and the account row drops straight
        // back to the plain look once the pointer leaves it.
        QCOMPARE(look(account), expected(0.0, 0.86));
        QCOMPARE(look(mode), expected(0.1, 1.0));
        QCOMPARE(scene.window.cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseMove(&scene.window, QPoint(600, 300));
        QTRY_VERIFY(!mode->property("isHovered").toBool());
        // Outside any row the cursor returns to the arrow.
        QCOMPARE(scene.window.cursor().shape(), Qt::ArrowCursor);
    }

    void clickingARowSwitchesThePageAndFadesTheRows()
    {
        QmlScene scene(shellQml, QSize(1020, 600), m_models.properties());
        QVERIFY(scene.ok);
        QQuickItem *security = row(scene, "security");
        QQuickItem *mode = row(scene, "mode");
        auto *loader = scene.find("page");
        scene.click(security);
        QCOMPARE(scene.root->property("selection").toInt(), int(TavixSection::Security));
        QCOMPARE(pageTitle(scene), QStringLiteral("Security"));
        // The fade is under way: neither row has its final look yet.
        QVERIFY(look(mode).first > 0);
        QTRY_COMPARE(look(security), expected(0.1, 1.0));
        QTRY_COMPARE(look(mode), expected(0.0, 0.86));

        // Choosing the selected row again keeps its page; another section builds a new one.
        QObject *page = loader->property("item").value<QObject *>();
        scene.click(security);
        // The loader still holds the same page object, so clicking the selected row again does not
        // rebuild its page.
        QCOMPARE(loader->property("item").value<QObject *>(), page);
        scene.click(row(scene, "contact"));
        QCOMPARE(pageTitle(scene), QStringLiteral("Contact"));
        QVERIFY(loader->property("item").value<QObject *>() != page);
    }

    // The upsell button of the usage block does what clicking the Subscription row does.
    void upsellButtonOpensTheSubscriptionPage()
    {
        // Puts the shared account on the free plan before the scene is built, so that the usage
        // block shows its upsell button.
        m_models.makeFree(2);
        QmlScene scene(shellQml, QSize(1020, 700), m_models.properties());
        QVERIFY(scene.ok);
        scene.click(row(scene, "general"));
        QCOMPARE(pageTitle(scene), QStringLiteral("General"));
        // QTRY because the profile's plan may only be updated after the event loop runs.
        QTRY_COMPARE(m_models.account.session->profile()->plan, QStringLiteral("free"));
        auto *button = QmlScene::findIn(scene.find("page")->property("item").value<QQuickItem *>(),
                                        QStringLiteral("upsellButton"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QCOMPARE(button->property("text").toString(), QStringLiteral("Subscribe"));
        scene.click(button);
        QCOMPARE(scene.root->property("selection").toInt(), int(TavixSection::Subscription));
        QCOMPARE(pageTitle(scene), QStringLiteral("Subscription"));
        // Only the foreground is checked, and without waiting: the fill is the part that fades
        // after a switch, as the fade check above shows.
        QCOMPARE(look(row(scene, "subscription")).second, 255);
    }
};

QUORVEL_TEST_MAIN(TestSettingsShell)
#include "tst_settingsshell.moc"
