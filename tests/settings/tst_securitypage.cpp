// The Security page on a fake permissions platform: the rows follow the page's own model, live;
// the buttons drive that model's requests; the privacy card is information only.
#include "QmlScene.h"
#include "SettingsFixture.h"

#include "common/PermissionsTestFixture.h"
#include "common/RenderedWindow.h"
#include "common/TestMain.h"
#include "engine/PermissionsModel.h"
#include "settings/TavixSection.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

// Links in the statically built QML module's plugin, so that "import Quorvel" in the scene source
// below resolves without loading a plugin from disk.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using namespace std::chrono_literals;

namespace {

// The page stands alone as the scene's root, with no settings shell around it, so each
// SecurityPage builds one page and, as the tests show, one permissions model of its own.
const QByteArray page = R"(
    import QtQuick
    import Quorvel
    TavixSecurityPage {}
)";

// SecurityPage wraps a QmlScene of that page in an 820 by 640 window; the helpers find rows and
// their parts by object name and read what each row shows.
struct SecurityPage : QmlScene
{
    SecurityPage() : QmlScene(page, QSize(820, 640)) {}

    QQuickItem *row(const char *name) const { return find(name); }
    // findChild searches all QObject descendants of the row by object name, not only direct
    // children, and returns null when nothing has that name.
    QQuickItem *in(QQuickItem *row, const char *name) const
    {
        return row->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    // Needs both the label shown and the button hidden; asking is the exact opposite, so a row
    // that shows both or neither counts as neither allowed nor asking and fails either check.
    bool allowed(const char *name) const
    {
        return in(row(name), "allowedLabel")->isVisible() &&
               !in(row(name), "openSettingsButton")->isVisible();
    }
    bool asking(const char *name) const
    {
        return !in(row(name), "allowedLabel")->isVisible() &&
               in(row(name), "openSettingsButton")->isVisible();
    }
    // Read from the page root's "permissions" property, so this is the model the page made for
    // itself, not one handed in by the fixture.
    PermissionsModel *model() const { return root->property("permissions").value<PermissionsModel *>(); }
    void click(const char *rowName)
    {
        // Clicks at the centre of the row's button, in window coordinates, through QTest, so the
        // click goes through the window's real hit-testing and the button's own handler.
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre(in(row(rowName), "openSettingsButton")));
    }
    void render(const QString &name) { saveRenderedWindow(window, name); }
};

} // namespace

class TestSecurityPage : public QObject, PermissionsTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpProcess(); }
    void init() { setUpTest(); }
    // Each wait allows up to 20 seconds: a request still in flight, or a trial capture not yet
    // finished, would otherwise run on into the next test. The in-flight flag is a static of
    // PermissionsModel, so it spans pages and models.
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!PermissionsModel::isScreenRecordingRequestInFlight(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_platform->finishedCaptures(), int(m_platform->captures().size()), 20000);
        tearDownTest();
    }

    // Both platform flags are set before the page is built, so the page's first reading already
    // finds both permissions granted.
    void bothGrantedShowsTwoAllowedAndNoButton()
    {
        m_platform->accessibility = true;
        m_platform->screen = true;
        SecurityPage page;
        QVERIFY(page.ok);
        QVERIFY(page.allowed("screenRecordingRow"));
        QVERIFY(page.allowed("accessibilityRow"));
        const QColor green =
            page.in(page.row("accessibilityRow"), "allowedLabel")->property("color").value<QColor>();
        // Checks only a rough green (green channel above 150, red below 100, blue below 120), so
        // small changes to the exact shade still pass.
        QVERIFY(green.green() > 150 && green.red() < 100 && green.blue() < 120);
        QCOMPARE(page.find("pageTitle")->property("text").toString(), QStringLiteral("Security"));
        page.render(QStringLiteral("security-granted.png"));
    }

    // Neither granted: each button runs its own request on the page's own model.
    void buttonsRunTheirRequests()
    {
        SecurityPage page;
        QVERIFY(page.ok);
        QVERIFY(page.asking("screenRecordingRow"));
        QVERIFY(page.asking("accessibilityRow"));
        page.render(QStringLiteral("security-missing.png"));

        // The trial capture waits to be let go: a capture that ends before the click's handler
        // returns would end the request with it.
        m_platform->holdCaptures = true;
        page.click("screenRecordingRow");
        // Right after the click's handler has returned, the request is still running, because the
        // platform holds the capture back.
        QVERIFY(PermissionsModel::isScreenRecordingRequestInFlight());
        m_platform->releaseCapture();
        QTRY_VERIFY_WITH_TIMEOUT(!PermissionsModel::isScreenRecordingRequestInFlight(), 20000);
        // One click made one trial capture and opened the help page at its screen-recording
        // anchor; it raised no platform prompt.
        QCOMPARE(m_platform->captures().size(), 1);
        QCOMPARE(m_opener->opened, QList<QUrl>{QUrl(QStringLiteral("file:///help.html#screen-recording"))});
        QCOMPARE(m_platform->prompts, 0);

        // The accessibility button raises exactly one platform prompt and starts no capture, so
        // the capture count stays at the 1 from the screen-recording request.
        page.click("accessibilityRow");
        QCOMPARE(m_platform->prompts, 1);
        QCOMPARE(m_platform->captures().size(), 1);
    }

    // The rows follow the permissions without any action on the page, both ways.
    void rowsFollowThePermissionsLive()
    {
        SecurityPage page;
        QVERIFY(page.ok);
        QVERIFY(page.asking("screenRecordingRow"));
        m_platform->screen = true;
        // As asksOnlyWhileOnScreen shows, the model checks about once a second while shown, so a
        // one-second advance gives it a check that sees the new flag.
        advance(1s);
        QVERIFY(page.allowed("screenRecordingRow"));
        QVERIFY(page.asking("accessibilityRow"));
        m_platform->screen = false;
        m_platform->accessibility = true;
        advance(1s);
        QVERIFY(page.asking("screenRecordingRow"));
        QVERIFY(page.allowed("accessibilityRow"));
    }

    // Each page installed makes a model of its own, which goes with the page.
    void eachPageHasItsOwnModel()
    {
        // The first page lives on the heap so it can be destroyed partway through; the QPointer
        // turns null when its model is deleted, and QTRY_VERIFY lets that deletion happen later in
        // the event loop.
        auto first = std::make_unique<SecurityPage>();
        SecurityPage second;
        QVERIFY(first->model() && second.model());
        QVERIFY(first->model() != second.model());
        QPointer<PermissionsModel> gone = first->model();
        first.reset();
        QTRY_VERIFY(!gone);
    }

    // Two rows, with both permissions granted and with both denied, so the card is compared across
    // the two extremes.
    void privacyCardIsTheSameWhateverThePermissions_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::newRow("granted") << true;
        QTest::newRow("denied") << false;
    }
    void privacyCardIsTheSameWhateverThePermissions()
    {
        QFETCH(bool, granted);
        m_platform->accessibility = granted;
        m_platform->screen = granted;
        SecurityPage page;
        QVERIFY(page.ok);
        QQuickItem *scope = page.find("captureScope");
        QCOMPARE(scope->property("title").toString(), QStringLiteral("Capture scope"));
        QCOMPARE(
            scope->property("subtitle").toString(),
            QStringLiteral("Only the display containing the pointer is captured when you trigger a search."));
        // No open-settings button anywhere under the card, so the card offers no action.
        QVERIFY(!page.find("privacyCard")->findChild<QQuickItem *>(QStringLiteral("openSettingsButton")));
    }

    // In the settings shell: the Security section shows the page; picking another section and then
    // Security again makes a new model, and the first one is gone.
    // Closing the main window only hides it, page and model included: the model then asks
    // nothing until the window is shown again, and then asks at once.
    void asksOnlyWhileOnScreen()
    {
        SecurityPage page;
        QVERIFY(page.ok);
        QVERIFY(page.model()->shown());
        advance(2s);
        const int whileShown = m_platform->accessibilityChecks;
        // At least two accessibility checks in two seconds while the window is shown.
        QVERIFY(whileShown >= 2);

        page.window.hide();
        QTRY_VERIFY(!page.window.isVisible());
        // The counts are taken only once the window is known to be hidden; accessibility is then
        // granted while hidden, so the row can only turn to allowed by a check made after the
        // window is shown again.
        const int hidden = m_platform->accessibilityChecks;
        const int screenHidden = m_platform->screenChecks;
        m_platform->accessibility = true;
        advance(10s);
        QCOMPARE(m_platform->accessibilityChecks, hidden);
        QCOMPARE(m_platform->screenChecks, screenHidden);
        QVERIFY(!page.model()->shown());
        QVERIFY(page.asking("accessibilityRow"));

        page.window.show();
        QTRY_VERIFY(page.model()->shown());
        QVERIFY(page.allowed("accessibilityRow"));
        advance(2s);
        // Starting from hidden, for example 5: one check at once on showing (why the row already
        // reads allowed above), then two more over the next two seconds, so 5 + 1 + 2 = 8.
        QCOMPARE(m_platform->accessibilityChecks, hidden + 1 + 2);
    }

    void shellMakesANewModelEachTimeSecurityIsPicked()
    {
        m_platform->screen = true;
        SettingsModels models;
        QVERIFY(models.start());
        QmlScene scene(R"(
            import QtQuick
            import Quorvel
            TavixSettingsShell {}
        )",
                       QSize(1020, 662), models.properties());
        QVERIFY(scene.ok);
        auto *loader = scene.find("page");
        // Null unless the loader's item is the security page, so the first check shows the shell
        // does not open on Security, and later checks find the model of whichever security page
        // the loader holds.
        const auto pageModel = [&]() -> PermissionsModel * {
            auto *page = loader->property("item").value<QQuickItem *>();
            return page && page->objectName() == QLatin1String("securityPage")
                       ? page->property("permissions").value<PermissionsModel *>()
                       : nullptr;
        };
        QVERIFY(!pageModel());
        scene.root->setProperty("selection", int(TavixSection::Security));
        QPointer<PermissionsModel> first = pageModel();
        QVERIFY(first);
        // Screen recording was granted before the models started; accessibility was left as the
        // fixture set it, not granted.
        QVERIFY(first->screenGranted() && !first->accessibilityGranted());
        saveRenderedWindow(scene.window, QStringLiteral("security-in-shell.png"));

        scene.root->setProperty("selection", int(TavixSection::General));
        // Picking General destroys the security page together with its model, which turns the
        // QPointer null; QTRY_VERIFY allows this to happen after the event loop runs.
        QTRY_VERIFY(!first);
        scene.root->setProperty("selection", int(TavixSection::Security));
        QVERIFY(pageModel());
    }

    // Clears the process-wide KeyMonitorPlatform instance once every test in the class has run.
    void cleanupTestCase() { KeyMonitorPlatform::setInstance(nullptr); }
};

QUORVEL_TEST_MAIN(TestSecurityPage)
#include "tst_securitypage.moc"
