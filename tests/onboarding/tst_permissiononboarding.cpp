// The permission screen on a real X display, with the real permission checks: an X server with
// RECORD grants both permissions; one started without it (-extension RECORD) leaves Accessibility
// to ask for, first with our prompt, then with the help page. QUORVEL_EXPECT_RECORD says which
// server the test runs on. With QUORVEL_RENDER_DIR set, the screen is also saved as PNG there.
#include "engine/PermissionsModel.h"
#include "engine/ScreenCaptureTool.h"

#include "common/AccessibilityPrompt.h"
#include "common/MockClock.h"
#include "common/RecordingUrlOpener.h"
#include "common/RenderedWindow.h"
#include "common/TestMain.h"
#include "platform/MotionPreference.h"
#include "platform/PermissionsPlatform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using namespace std::chrono_literals;

namespace {

struct Screen
{
    PermissionsModel *permissions = nullptr;
    std::unique_ptr<QQuickView> window;

    explicit Screen(bool reduceMotion = true)
    {
        PermissionsModel::registerQmlTypes();
        window = std::make_unique<QQuickView>();
        permissions = makePermissionsModel(window.get());
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->setInitialProperties(
            {{QStringLiteral("permissions"), QVariant::fromValue<QObject *>(permissions)},
             {QStringLiteral("reduceMotion"), reduceMotion}});
        window->setSource(QUrl(QStringLiteral("qrc:/Quorvel/PermissionOnboardingView.qml")));
        for (const QQmlError &error : window->errors())
            qWarning("%s", qPrintable(error.toString()));
        window->resize(1024, 662);
        window->show();
    }

    QQuickItem *find(QQuickItem *in, const char *name) const
    {
        return in->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    QQuickItem *find(const char *name) const { return find(window->rootObject(), name); }
    QQuickItem *row(const char *name) const { return find(name); }
    bool rowAllowed(const char *name) const
    {
        return find(row(name), "allowedLabel")->isVisible() &&
               !find(row(name), "openSettingsButton")->isVisible();
    }
    QString bottomTitle() const { return find("bottomButtonLabel")->property("text").toString(); }
    void click(QQuickItem *item) const
    {
        QVERIFY(item && item->isVisible());
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void render(const QString &name) const { saveRenderedWindow(*window, name); }
    // The card's two rows lie one under the other with the divider between them, each at least
    // 82 high, and hold their check mark, texts and "Allowed" or button centred on the row's
    // middle, inside it.
    void verifyRowsLaidOut() const
    {
        QVERIFY(QQuickTest::qWaitForPolish(window.get()));
        QQuickItem *card = find("permissionCard");
        QQuickItem *first = row("screenRecordingRow");
        QQuickItem *second = row("accessibilityRow");
        QCOMPARE(first->y(), 0.0);
        QCOMPARE(second->y(), first->height() + 1);
        QCOMPARE(card->height(), first->height() + 1 + second->height());
        for (QQuickItem *r : {first, second}) {
            const QString name = r->objectName();
            QVERIFY2(r->height() >= 82, qPrintable(name));
            QCOMPARE(r->x(), 22.0);
            QCOMPARE(r->width(), card->width() - 2 * 22);
            QQuickItem *trailing = find(r, "allowedLabel");
            if (!trailing->isVisible())
                trailing = find(r, "openSettingsButton");
            for (QQuickItem *part : {find(r, "checkmark"), find(r, "rowText"), trailing}) {
                const QString what = name + QLatin1Char(' ') + part->objectName();
                QVERIFY2(qAbs(part->y() + part->height() / 2 - r->height() / 2) <= 0.5, qPrintable(what));
                QVERIFY2(part->y() >= 0 && part->y() + part->height() <= r->height(), qPrintable(what));
            }
        }
    }
};

} // namespace

class TestPermissionOnboarding : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    bool m_record = true;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_record = qEnvironmentVariable("QUORVEL_EXPECT_RECORD", QStringLiteral("1")) == QLatin1String("1");
        ScreenCaptureTool::setProgramOverride(QStringLiteral(QUORVEL_SCREENCAPTURE));
    }

    void init() { QSettings().clear(); }

    // With RECORD both are granted: two "Allowed" rows, no instruction card, "Continue", which
    // completes the step.
    void bothGrantedWithRecord()
    {
        if (!m_record)
            QSKIP("this X server has no RECORD");
        Screen screen;
        QSignalSpy completed(screen.window->rootObject(), SIGNAL(complete()));
        QVERIFY(screen.permissions->accessibilityGranted());
        QVERIFY(screen.permissions->screenGranted());
        QVERIFY(screen.rowAllowed("screenRecordingRow"));
        QVERIFY(screen.rowAllowed("accessibilityRow"));
        QVERIFY(!screen.find("instructionsCard")->isVisible());
        QCOMPARE(screen.bottomTitle(), QStringLiteral("Continue"));
        screen.verifyRowsLaidOut();
        screen.render(QStringLiteral("permissions-granted.png"));

        screen.click(screen.find("bottomButton"));
        QCOMPARE(completed.size(), 1);
    }

    // Without RECORD: Accessibility offers "Open Settings"; the first press shows our prompt, a
    // press within 2 s nothing, a later one the help page's Accessibility section.
    void accessibilityMissingWithoutRecord()
    {
        if (m_record)
            QSKIP("this X server has RECORD");
        MockClock clock;
        RecordingUrlOpener opener;
        PermissionsModel::resetProcessState();
        Screen screen(false);
        QSignalSpy completed(screen.window->rootObject(), SIGNAL(complete()));
        QVERIFY(!screen.permissions->accessibilityGranted());
        QVERIFY(screen.permissions->screenGranted());
        QVERIFY(screen.rowAllowed("screenRecordingRow"));
        QVERIFY(!screen.rowAllowed("accessibilityRow"));
        QVERIFY(screen.find("instructionsCard")->isVisible());
        QVERIFY(screen.find("demoSwitch"));
        QCOMPARE(screen.bottomTitle(), QStringLiteral("Check again"));
        screen.verifyRowsLaidOut();
        screen.render(QStringLiteral("permissions-missing.png"));

        screen.click(screen.find("bottomButton"));
        QCOMPARE(completed.size(), 0);

        QQuickItem *openSettings = screen.find(screen.row("accessibilityRow"), "openSettingsButton");
        screen.click(openSettings);
        QTRY_VERIFY(shownAccessibilityPrompt());
        QVERIFY(opener.opened.isEmpty());
        QMessageBox *prompt = shownAccessibilityPrompt();
        QVERIFY(prompt->text().contains(QStringLiteral("keys")));
        QVERIFY(prompt->informativeText().contains(QStringLiteral("RECORD")));

        // The prompt's own button opens the help page too.
        auto *help = prompt->findChild<QAbstractButton *>(QStringLiteral("openHelpButton"));
        QVERIFY(help);
        help->click();
        QCOMPARE(opener.opened.size(), 1);
        QTRY_VERIFY(!shownAccessibilityPrompt());

        clock.advance(1s);
        screen.click(openSettings);
        QCOMPARE(opener.opened.size(), 1);
        QVERIFY(!shownAccessibilityPrompt());

        clock.advance(1s);
        screen.click(openSettings);
        QCOMPARE(opener.opened.size(), 2);
        QVERIFY(!shownAccessibilityPrompt());
        const QUrl page = opener.opened.last();
        QCOMPARE(page, opener.opened.first());
        QVERIFY(page.isLocalFile());
        QCOMPARE(page.fragment(), QStringLiteral("accessibility"));
        QFile file(page.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        QVERIFY(html.contains("id=\"accessibility\""));
        QVERIFY(html.contains("id=\"screen-recording\""));
        QVERIFY(html.contains("xdpyinfo"));
        QVERIFY(html.contains("Wayland"));
    }

    // Closing the main window keeps this screen and its model: the model is told, and asks
    // nothing until the window is shown again.
    void modelKnowsWhetherTheScreenIsShown()
    {
        Screen screen;
        QVERIFY(QTest::qWaitForWindowExposed(screen.window.get()));
        QVERIFY(screen.permissions->shown());
        screen.window->hide();
        QTRY_VERIFY(!screen.permissions->shown());
        screen.window->show();
        QTRY_VERIFY(screen.permissions->shown());
    }

    // The help page names each permission's section.
    void helpPageSections()
    {
        PermissionsPlatform &platform = PermissionsPlatform::instance();
        const QUrl accessibility = platform.helpPage(PermissionsPlatform::Permission::accessibility);
        const QUrl screen = platform.helpPage(PermissionsPlatform::Permission::screenRecording);
        QVERIFY(QFileInfo::exists(accessibility.toLocalFile()));
        QCOMPARE(accessibility.fragment(), QStringLiteral("accessibility"));
        QCOMPARE(screen.fragment(), QStringLiteral("screen-recording"));
    }

    // Without the capture tool, Screen Recording is missing too.
    void screenMissingWithoutTheTool()
    {
        ScreenCaptureTool::setProgramOverride(QStringLiteral("/nonexistent/quorvel-screencapture"));
        Screen screen;
        QVERIFY(!screen.permissions->screenGranted());
        QVERIFY(!screen.rowAllowed("screenRecordingRow"));
        QCOMPARE(screen.bottomTitle(), QStringLiteral("Check again"));
        screen.verifyRowsLaidOut();
        screen.render(QStringLiteral("permissions-screen-missing.png"));
        ScreenCaptureTool::setProgramOverride(QStringLiteral(QUORVEL_SCREENCAPTURE));
        // The next poll sees it, without any press.
        QTRY_VERIFY_WITH_TIMEOUT(screen.rowAllowed("screenRecordingRow"), 5000);
        screen.verifyRowsLaidOut();
        screen.render(QStringLiteral("permissions-screen-allowed-live.png"));
    }

    // With reduce motion the pictured switch is on at once.
    void reducedMotionShowsTheSwitchOn()
    {
        ScreenCaptureTool::setProgramOverride(QStringLiteral("/nonexistent/quorvel-screencapture"));
        Screen screen(true);
        QQuickItem *demo = screen.find("demoSwitch");
        QVERIFY(demo);
        QVERIFY(demo->property("isOn").toBool());
        ScreenCaptureTool::setProgramOverride(QStringLiteral(QUORVEL_SCREENCAPTURE));
    }
};

QUORVEL_TEST_MAIN(TestPermissionOnboarding)
#include "tst_permissiononboarding.moc"
