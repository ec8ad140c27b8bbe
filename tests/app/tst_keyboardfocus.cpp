// The main window from the keyboard, with real keys (xdotool) under a real window manager on a
// display of its own: on every screen Tab and Shift+Tab go round the buttons in order, the window's
// own buttons included, each showing the focus ring; Space and Return press the focused button;
// Escape cancels the browser sheet and closes the Accessibility prompt. A click shows no ring.
// While the answer window is open, Return and Enter press nothing. A button that vanishes with the
// focus hands it on to the nearest sensible one. The settings pages scroll from the keyboard.
// With QUORVEL_RENDER_DIR set, the screens are saved there with the ring on a button.
#include "app/ContentView.h"
#include "app/MainWindowFrame.h"

#include "account/GoogleSignIn.h"
#include "common/AccessibilityPrompt.h"
#include "common/DesktopDriver.h"
#include "common/FakePermissionsPlatform.h"
#include "common/FakeWebAuthentication.h"
#include "common/RecordingUrlOpener.h"
#include "common/RenderedWindow.h"
#include "common/TestMain.h"
#include "engine/MenuBarIconState.h"
#include "engine/PermissionsModel.h"
#include "platform/X11PermissionsPlatform.h"
#include "settings/SettingsFixture.h"
#include "settings/TavixSection.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using namespace DesktopDriver;
using Reply = TestBackend::Reply;

namespace {

const QStringList windowButtons{"closeButton", "minimiseButton", "zoomButton"};
const QStringList sidebarRows{"row_general",  "row_mode",         "row_account",
                              "row_security", "row_subscription", "row_contact"};

// By object name; "a/b" is a "b" inside an "a".
QQuickItem *findPath(QQuickItem *root, const QString &path)
{
    QQuickItem *item = root;
    for (const QString &name : path.split(u'/'))
        item = item ? QmlScene::findIn<QQuickItem>(item, name) : nullptr;
    return item;
}

// The main window as the application builds it, on the given models.
struct MainWindow
{
    std::unique_ptr<ContentView> view;
    std::unique_ptr<QQuickView> window;
    std::unique_ptr<MainWindowFrame> frame;

    MainWindow(AccountSession &account, ShortcutStore &store, ShortcutRecorder &recorder)
    {
        ContentView::registerQmlTypes();
        view = std::make_unique<ContentView>(account);
        window = std::make_unique<QQuickView>();
        SettingsViews::prepareEngine(*window->engine());
        window->setTitle(QStringLiteral("Quorvel"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        frame = std::make_unique<MainWindowFrame>(*window, [this] { window->hide(); });
        window->setInitialProperties(
            {{QStringLiteral("view"), QVariant::fromValue(static_cast<QObject *>(view.get()))},
             {QStringLiteral("frame"), QVariant::fromValue(static_cast<QObject *>(frame.get()))},
             {QStringLiteral("shortcuts"), QVariant::fromValue(static_cast<QObject *>(&store))},
             {QStringLiteral("account"), QVariant::fromValue(static_cast<QObject *>(&account))},
             {QStringLiteral("recorder"), QVariant::fromValue(static_cast<QObject *>(&recorder))}});
        window->setSource(QUrl(QStringLiteral("qrc:/Quorvel/MainWindowContent.qml")));
        for (const QQmlError &error : window->errors())
            qWarning("%s", qPrintable(error.toString()));
        window->resize(1024, 662);
        window->show();
        window->requestActivate();
    }
    ~MainWindow() { window.reset(); }

    QQuickItem *find(const QString &path) const { return findPath(window->rootObject(), path); }
    // The button the keyboard's focus rests on; null when it rests on none.
    QQuickItem *focusedButton() const
    {
        QQuickItem *focus = window->activeFocusItem();
        return focus && focus->objectName() == QLatin1String("keyboardFocus") ? focus->parentItem() : nullptr;
    }
    bool ringShown(QQuickItem *button) const
    {
        QQuickItem *ring = button ? findPath(button, QStringLiteral("keyboardFocus/focusRing")) : nullptr;
        return ring && ring->isVisible();
    }
    // No ring anywhere in the window.
    bool noRing() const { return !shownRingIn(window->rootObject()); }
    static bool shownRingIn(QQuickItem *item)
    {
        if (item->objectName() == QLatin1String("focusRing") && item->isVisible())
            return true;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), shownRingIn);
    }
    // Whether the item lies wholly inside the window, where it can be seen.
    bool inSight(QQuickItem *item) const
    {
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRectF(QPointF(0, 0), window->size()).contains(area);
    }
};

} // namespace

class TestKeyboardFocus : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    QProcess m_windowManager;
    FakeKeyMonitorPlatform m_keys;
    FakePermissionsPlatform m_permissions;
    RecordingUrlOpener m_opener;
    std::unique_ptr<MainWindow> m_main;

    static void key(const char *name) { xdotool({"key", QString::fromLatin1(name)}); }

    // Tab goes round `paths` in this order, wherever the focus starts (with the focus on none of
    // them, the first Tab goes to the first), each showing its ring, scrolled into sight; Shift+Tab
    // goes back one.
    void tabRound(const QStringList &paths)
    {
        QList<QQuickItem *> buttons;
        for (const QString &path : paths) {
            buttons << m_main->find(path);
            QVERIFY2(buttons.last(), qPrintable(path));
        }
        qsizetype at = buttons.indexOf(m_main->focusedButton()); // -1: on none of them
        for (qsizetype step = 0; step <= buttons.size(); ++step) {
            at = (at + 1) % buttons.size();
            QQuickItem *before = m_main->focusedButton();
            key("Tab");
            QTRY_VERIFY(m_main->focusedButton() != before);
            QVERIFY2(m_main->focusedButton() == buttons.at(at),
                     qPrintable(QStringLiteral("Tab should reach %1, reached %2")
                                    .arg(paths.at(at), m_main->focusedButton()
                                                           ? m_main->focusedButton()->objectName()
                                                           : QStringLiteral("nothing"))));
            QVERIFY(m_main->ringShown(buttons.at(at)));
            QTRY_VERIFY2(m_main->inSight(buttons.at(at)), qPrintable(paths.at(at)));
        }
        const qsizetype back = (at + buttons.size() - 1) % buttons.size();
        key("shift+Tab");
        QTRY_VERIFY(m_main->focusedButton() == buttons.at(back));
        QVERIFY(!m_main->ringShown(buttons.at(at)));
        key("Tab");
        QTRY_VERIFY(m_main->focusedButton() == buttons.at(at));
    }
    // Tab until `path` has the focus (at most `limit` presses).
    void tabTo(const QString &path, int limit = 20)
    {
        QQuickItem *target = m_main->find(path);
        QVERIFY2(target, qPrintable(path));
        for (int i = 0; i < limit && m_main->focusedButton() != target; ++i) {
            QQuickItem *before = m_main->focusedButton();
            key("Tab");
            QTRY_VERIFY(m_main->focusedButton() != before);
        }
        QVERIFY2(m_main->focusedButton() == target, qPrintable(path));
    }
    void open(AccountSession &account, ShortcutStore &store, ShortcutRecorder &recorder)
    {
        m_main = std::make_unique<MainWindow>(account, store, recorder);
        QVERIFY(QTest::qWaitForWindowActive(m_main->window.get()));
    }
    void render(const QString &name) { saveRenderedWindow(*m_main->window, name); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        KeyMonitorPlatform::setInstance(&m_keys);
        startWindowManager(m_windowManager);
    }
    void init() { QSettings().clear(); }
    void cleanup()
    {
        m_main.reset();
        if (MenuBarIconState::shared().mode() != MenuBarIconMode::idle)
            MenuBarIconState::shared().dismiss();
        GoogleSignIn::setConfiguration(std::nullopt);
    }

    // The sign-in screen: the Google button and the window's own buttons. Return on the Google
    // button brings the browser sheet, which takes the focus: Tab goes round its two buttons (the
    // Google button is off while the sign-in runs), Space opens the page again, Escape cancels.
    void signInScreenAndTheBrowserSheet()
    {
        SessionFixture account;
        QVERIFY(account.start());
        account.session = std::make_unique<AccountSession>(*account.client);
        FakeWebAuthentication browser;
        GoogleSignIn::setConfiguration(GoogleSignIn::Configuration{
            QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"),
            QUrl(QStringLiteral("https://accounts.example/auth")),
            QUrl(QStringLiteral("https://accounts.example/token"))});
        open(*account.session, ShortcutStore::shared(), ShortcutRecorder::shared());
        QTRY_VERIFY(m_main->find(QStringLiteral("googleSignInButton")));
        QVERIFY(m_main->noRing());

        tabRound(QStringList{"googleSignInButton"} + windowButtons);
        QVERIFY(!m_main->noRing());
        render(QStringLiteral("keyboard-sign-in.png"));

        key("Return");
        QTRY_VERIFY(browser.isWaiting());
        QQuickItem *sheet = m_main->find(QStringLiteral("browserSheet"));
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(browser.shown.size(), 1);
        tabRound(QStringList{"openAgainButton", "cancelButton"} + windowButtons);
        key("space");
        QTRY_COMPARE(browser.shown.size(), 2);
        QVERIFY(browser.isWaiting());
        key("Tab");
        QTRY_VERIFY(m_main->focusedButton() == m_main->find(QStringLiteral("cancelButton")));
        render(QStringLiteral("keyboard-browser-sheet.png"));

        key("Escape");
        QTRY_VERIFY(!browser.isWaiting());
        QTRY_VERIFY(!sheet->isVisible());
        QVERIFY(!m_main->find(QStringLiteral("errorText"))->isVisible());

        // Space on the Google button starts it as well; Return on "Cancel" ends it.
        QQuickItem *google = m_main->find(QStringLiteral("googleSignInButton"));
        QTRY_VERIFY(google->isEnabled());
        tabTo(QStringLiteral("googleSignInButton"));
        key("space");
        QTRY_VERIFY(browser.isWaiting());
        tabTo(QStringLiteral("cancelButton"));
        key("Return");
        QTRY_VERIFY(!browser.isWaiting());
        QTRY_VERIFY(!sheet->isVisible());
        GoogleSignIn::setConfiguration(std::nullopt);
    }

    // The account-loading screen's failure form: "Try again" and "Sign out", each by key.
    void accountLoadFailure()
    {
        SessionFixture account;
        QVERIFY(account.start());
        account.backend.fillAccount();
        account.storeSession(QStringLiteral("user-access"), QStringLiteral("user-refresh"), 3600);
        Reply failure(500, R"({"message":"down"})");
        failure.repeat = true;
        account.backend.script(QStringLiteral("/rest/v1/profiles"), failure);
        account.session = std::make_unique<AccountSession>(*account.client);
        open(*account.session, ShortcutStore::shared(), ShortcutRecorder::shared());
        QTRY_VERIFY(m_main->view->showsAccountLoadFailure());

        tabRound(QStringList{"tryAgainButton", "signOutButton"} + windowButtons);
        render(QStringLiteral("keyboard-account-load-failure.png"));
        const qsizetype tries = account.backend.requestsTo(QStringLiteral("/rest/v1/profiles")).size();
        key("space");
        QTRY_COMPARE(account.backend.requestsTo(QStringLiteral("/rest/v1/profiles")).size(), tries + 1);
        QTRY_VERIFY(m_main->view->showsAccountLoadFailure());

        tabTo(QStringLiteral("signOutButton"));
        key("Return");
        QTRY_COMPARE(m_main->view->screen(), ContentView::Screen::signIn);
        QTRY_COMPARE(account.backend.requestsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
    }

    // The permission screen with both permissions missing: each "Open Settings" asks for its own,
    // the bottom button checks again, and with both granted completes the step.
    void permissionScreen()
    {
        PermissionsModel::resetProcessState();
        m_permissions.accessibility = false;
        m_permissions.screen = false;
        SettingsModels models;
        QVERIFY(models.start());
        open(*models.account.session, *models.store, *models.recorder);
        QTRY_COMPARE(m_main->view->screen(), ContentView::Screen::permissions);
        QTRY_VERIFY(m_main->find(QStringLiteral("bottomButton")));

        tabRound(QStringList{"screenRecordingRow/openSettingsButton", "accessibilityRow/openSettingsButton",
                             "bottomButton"} +
                 windowButtons);
        render(QStringLiteral("keyboard-permissions.png"));

        tabTo(QStringLiteral("screenRecordingRow/openSettingsButton"));
        key("Return");
        QTRY_COMPARE(m_permissions.captures().size(), 1);
        tabTo(QStringLiteral("accessibilityRow/openSettingsButton"));
        key("space");
        QTRY_COMPARE(m_permissions.prompts, 1);

        tabTo(QStringLiteral("bottomButton"));
        render(QStringLiteral("keyboard-permissions-bottom.png"));
        QQuickItem *bottom = m_main->find(QStringLiteral("bottomButton"));
        key("Return");
        // The keys come in order: once Tab has moved the focus on, the Return before it was handled.
        key("Tab");
        QTRY_VERIFY(m_main->focusedButton() != bottom);
        QCOMPARE(m_main->view->screen(), ContentView::Screen::permissions);
        key("shift+Tab");
        QTRY_VERIFY(m_main->focusedButton() == bottom);
        m_permissions.accessibility = true;
        m_permissions.screen = true;
        key("Return");
        QTRY_COMPARE(m_main->view->screen(), ContentView::Screen::settings);
    }

    // The settings: the sidebar's rows, then the page's own buttons, then the window's. Return on a
    // row opens its page; each page's buttons answer Space and Return.
    void settingsPages()
    {
        m_permissions.accessibility = false;
        m_permissions.screen = false;
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, true);
        SettingsModels models;
        QVERIFY(models.start());
        open(*models.account.session, *models.store, *models.recorder);
        QTRY_COMPARE(m_main->view->screen(), ContentView::Screen::settings);
        QQuickItem *shell = m_main->find(QStringLiteral("settingsShell"));
        QTRY_VERIFY(shell);

        // Mode has no buttons of its own.
        tabRound(sidebarRows + windowButtons);
        render(QStringLiteral("keyboard-settings-sidebar.png"));

        const auto select = [&](const char *row, TavixSection section) {
            tabTo(QString::fromLatin1(row));
            key("Return");
            QTRY_COMPARE(shell->property("selection").toInt(), int(section));
        };

        select("row_general", TavixSection::General);
        tabRound(sidebarRows + QStringList{"recordButton"} + windowButtons);
        tabTo(QStringLiteral("recordButton"));
        render(QStringLiteral("keyboard-general.png"));
        key("space");
        QTRY_VERIFY(models.recorder->isRecording());
        render(QStringLiteral("keyboard-general-recording.png"));
        models.recorder->stopRecording();

        select("row_account", TavixSection::Account);
        tabRound(sidebarRows + QStringList{"signOutButton"} + windowButtons);

        select("row_security", TavixSection::Security);
        tabRound(sidebarRows +
                 QStringList{"screenRecordingRow/openSettingsButton", "accessibilityRow/openSettingsButton"} +
                 windowButtons);
        const int prompts = m_permissions.prompts;
        PermissionsModel::resetProcessState();
        tabTo(QStringLiteral("accessibilityRow/openSettingsButton"));
        render(QStringLiteral("keyboard-security.png"));
        key("Return");
        QTRY_COMPARE(m_permissions.prompts, prompts + 1);

        // Both plans on sale: the current plan's button is off, the other plan's and "Manage" take
        // the focus, and each asks the billing function for its page.
        models.account.backend.setTable(QStringLiteral("billing_products"),
                                        QJsonArray{QJsonObject{{"polar_product_id", "prod_pro"},
                                                               {"kind", "subscription"},
                                                               {"plan", "pro"},
                                                               {"display_name", "Pro"}},
                                                   QJsonObject{{"polar_product_id", "prod_max"},
                                                               {"kind", "subscription"},
                                                               {"plan", "max"},
                                                               {"display_name", "Max"}}});
        select("row_subscription", TavixSection::Subscription);
        QTRY_VERIFY(m_main->find(QStringLiteral("planCard_max/planButton"))->isEnabled());
        // In a window lower than the page, the page scrolls each button the focus reaches into sight.
        m_main->window->resize(1024, 420);
        tabRound(sidebarRows + QStringList{"planCard_max/planButton", "manageButton"} + windowButtons);
        m_main->window->resize(1024, 662);
        const auto billingCalls = [&] {
            return models.account.backend.requestsTo(QStringLiteral("/functions/v1/polar-billing")).size();
        };
        const qsizetype billing = billingCalls();
        tabTo(QStringLiteral("planCard_max/planButton"));
        render(QStringLiteral("keyboard-subscription.png"));
        key("Return");
        QTRY_COMPARE(billingCalls(), billing + 1);
        tabTo(QStringLiteral("manageButton"));
        key("space");
        QTRY_COMPARE(billingCalls(), billing + 2);

        select("row_contact", TavixSection::Contact);
        tabRound(sidebarRows + QStringList{"emailLink"} + windowButtons);
        tabTo(QStringLiteral("emailLink"));
        render(QStringLiteral("keyboard-contact.png"));
        const qsizetype opened = m_opener.opened.size();
        key("space");
        QTRY_COMPARE(m_opener.opened.size(), opened + 1);
        QCOMPARE(m_opener.opened.last().scheme(), QStringLiteral("mailto"));

        // The zoom button by key: maximised, and back.
        tabTo(QStringLiteral("zoomButton"));
        render(QStringLiteral("keyboard-window-button.png"));
        key("Return");
        QTRY_VERIFY(m_main->frame->isZoomed());
        QTRY_VERIFY(m_main->focusedButton() == m_main->find(QStringLiteral("zoomButton")));
        key("space");
        QTRY_VERIFY(!m_main->frame->isZoomed());

        // Account's "Sign out", last: it ends the session.
        select("row_account", TavixSection::Account);
        tabTo(QStringLiteral("signOutButton"));
        key("Return");
        QTRY_COMPARE(m_main->view->screen(), ContentView::Screen::signIn);
    }

    // While the answer window is open, Return and the keypad's Enter start an answer for what lies
    // under the pointer: the focused control is not pressed as well (a sidebar row pressed so would
    // take the sample question away before the pointer is read). Space still presses it, and with
    // the window closed again Return does too.
    void returnIsTheAnswersWhileTheAnswerWindowIsOpen_data()
    {
        QTest::addColumn<QString>("enter");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("keypad Enter") << QStringLiteral("KP_Enter");
    }
    void returnIsTheAnswersWhileTheAnswerWindowIsOpen()
    {
        QFETCH(QString, enter);
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, true);
        SettingsModels models;
        QVERIFY(models.start());
        open(*models.account.session, *models.store, *models.recorder);
        QQuickItem *shell = nullptr;
        QTRY_VERIFY((shell = m_main->find(QStringLiteral("settingsShell"))));
        QCOMPARE(shell->property("selection").toInt(), int(TavixSection::Mode));
        QQuickItem *general = m_main->find(QStringLiteral("row_general"));
        tabTo(QStringLiteral("row_general"));

        MenuBarIconState &answer = MenuBarIconState::shared();
        answer.open();
        xdotool({"key", enter});
        // The keys come in order: once Tab has moved the focus on, the Enter before it was handled.
        key("Tab");
        QTRY_VERIFY(m_main->focusedButton() != general);
        QCOMPARE(shell->property("selection").toInt(), int(TavixSection::Mode));
        QVERIFY(m_main->find(QStringLiteral("sampleQuestion")));
        key("shift+Tab");
        QTRY_VERIFY(m_main->focusedButton() == general);
        key("space");
        QTRY_COMPARE(shell->property("selection").toInt(), int(TavixSection::General));

        tabTo(QStringLiteral("row_mode"));
        answer.dismiss();
        QTRY_COMPARE(answer.mode(), MenuBarIconMode::idle);
        xdotool({"key", enter});
        QTRY_COMPARE(shell->property("selection").toInt(), int(TavixSection::Mode));
    }

    // "Restore Default" pressed from the keyboard goes away under the focus: the focus moves on
    // to the record button beside it, where Return works at once.
    void restoreDefaultHandsTheFocusToTheRecordButton()
    {
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, true);
        SettingsModels models;
        QVERIFY(models.start());
        models.store->setShortcut(Shortcut{40, 0xC0000});
        open(*models.account.session, *models.store, *models.recorder);
        QQuickItem *shell = nullptr;
        QTRY_VERIFY((shell = m_main->find(QStringLiteral("settingsShell"))));
        tabTo(QStringLiteral("row_general"));
        key("Return");
        QTRY_COMPARE(shell->property("selection").toInt(), int(TavixSection::General));

        tabTo(QStringLiteral("restoreDefaultButton"));
        key("Return");
        QTRY_COMPARE(models.store->shortcut(), ShortcutStore::defaultShortcut);
        QQuickItem *record = m_main->find(QStringLiteral("recordButton"));
        QTRY_VERIFY(m_main->focusedButton() == record);
        QVERIFY(m_main->ringShown(record));
        render(QStringLiteral("keyboard-general-restored.png"));
        key("Return");
        QTRY_VERIFY(models.recorder->isRecording());
        models.recorder->stopRecording();
    }

    // On the permission screen an "Open Settings" that turns "Allowed" under the focus hands it
    // to the next one still needed, then to the bottom button, which Return then presses.
    void grantedPermissionHandsTheFocusOnOnThePermissionScreen()
    {
        PermissionsModel::resetProcessState();
        m_permissions.accessibility = false;
        m_permissions.screen = false;
        SettingsModels models;
        QVERIFY(models.start());
        open(*models.account.session, *models.store, *models.recorder);
        QTRY_COMPARE(m_main->view->screen(), ContentView::Screen::permissions);
        QTRY_VERIFY(m_main->find(QStringLiteral("bottomButton")));

        // Each grant is seen by the screen's next poll.
        const auto poll = [&] { models.account.clock.advance(std::chrono::milliseconds(PermissionsModel::pollIntervalMs)); };
        tabTo(QStringLiteral("screenRecordingRow/openSettingsButton"));
        m_permissions.screen = true;
        poll();
        QTRY_VERIFY(m_main->focusedButton() == m_main->find(QStringLiteral("accessibilityRow/openSettingsButton")));
        m_permissions.accessibility = true;
        poll();
        QTRY_VERIFY(m_main->focusedButton() == m_main->find(QStringLiteral("bottomButton")));
        QVERIFY(m_main->ringShown(m_main->find(QStringLiteral("bottomButton"))));
        render(QStringLiteral("keyboard-permissions-granted.png"));
        key("Return");
        QTRY_COMPARE(m_main->view->screen(), ContentView::Screen::settings);
    }

    // On the Security page the focus goes from a button that turns "Allowed" to the other one,
    // and from the last one to the page's row in the sidebar.
    void grantedPermissionHandsTheFocusOnOnTheSecurityPage()
    {
        PermissionsModel::resetProcessState();
        m_permissions.accessibility = false;
        m_permissions.screen = false;
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, true);
        SettingsModels models;
        QVERIFY(models.start());
        open(*models.account.session, *models.store, *models.recorder);
        QQuickItem *shell = nullptr;
        QTRY_VERIFY((shell = m_main->find(QStringLiteral("settingsShell"))));
        tabTo(QStringLiteral("row_security"));
        key("Return");
        QTRY_COMPARE(shell->property("selection").toInt(), int(TavixSection::Security));

        // Each grant is seen by the page's next poll.
        const auto poll = [&] { models.account.clock.advance(std::chrono::milliseconds(PermissionsModel::pollIntervalMs)); };
        tabTo(QStringLiteral("accessibilityRow/openSettingsButton"));
        m_permissions.accessibility = true;
        poll();
        QTRY_VERIFY(m_main->focusedButton() == m_main->find(QStringLiteral("screenRecordingRow/openSettingsButton")));
        m_permissions.screen = true;
        poll();
        QQuickItem *row = m_main->find(QStringLiteral("row_security"));
        QTRY_VERIFY(m_main->focusedButton() == row);
        QVERIFY(m_main->ringShown(row));
        render(QStringLiteral("keyboard-security-granted.png"));
        // From there the keyboard goes on as usual.
        key("Tab");
        QTRY_VERIFY(m_main->focusedButton() == m_main->find(QStringLiteral("row_subscription")));
    }

    // A sign-in that does not get through brings the focus back to the Google button: cancelled
    // from the sheet by Return on "Cancel" or by Escape, or failed at once.
    void signInThatEndsBringsTheFocusBack()
    {
        SessionFixture account;
        QVERIFY(account.start());
        account.session = std::make_unique<AccountSession>(*account.client);
        FakeWebAuthentication browser;
        GoogleSignIn::setConfiguration(GoogleSignIn::Configuration{
            QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"),
            QUrl(QStringLiteral("https://accounts.example/auth")),
            QUrl(QStringLiteral("https://accounts.example/token"))});
        open(*account.session, ShortcutStore::shared(), ShortcutRecorder::shared());
        QQuickItem *google = nullptr;
        QTRY_VERIFY((google = m_main->find(QStringLiteral("googleSignInButton"))));
        QQuickItem *sheet = m_main->find(QStringLiteral("browserSheet"));

        tabTo(QStringLiteral("googleSignInButton"));
        key("Return");
        QTRY_VERIFY(browser.isWaiting());
        tabTo(QStringLiteral("cancelButton"));
        key("Return");
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_VERIFY(m_main->focusedButton() == google);
        QVERIFY(m_main->ringShown(google));

        key("Return");
        QTRY_VERIFY(browser.isWaiting());
        key("Escape");
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_VERIFY(m_main->focusedButton() == google);

        browser.canShow = false;
        key("Return");
        QTRY_VERIFY(m_main->find(QStringLiteral("errorText"))->isVisible());
        QTRY_VERIFY(m_main->focusedButton() == google);
        render(QStringLiteral("keyboard-sign-in-failed.png"));
    }

    // At the settings' smallest size the Mode page's sample question runs below the fold: the
    // keyboard scrolls the page, whether the focus rests on nothing or on a sidebar row.
    void modePageScrollsFromTheKeyboard()
    {
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, true);
        SettingsModels models;
        QVERIFY(models.start());
        open(*models.account.session, *models.store, *models.recorder);
        m_main->window->resize(ContentView::settingsMinimumSize);
        QTRY_COMPARE(m_main->window->size(), ContentView::settingsMinimumSize);
        QQuickItem *loader = nullptr;
        QTRY_VERIFY((loader = m_main->find(QStringLiteral("page"))));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = loader->property("item").value<QQuickItem *>()));
        QQuickItem *lastOption = m_main->find(QStringLiteral("option_D"));
        QQuickItem *title = m_main->find(QStringLiteral("pageTitle"));
        QVERIFY(lastOption && title);
        QVERIFY(QQuickTest::qWaitForPolish(m_main->window.get()));
        const auto scrolled = [&] { return page->property("contentY").toReal(); };
        QCOMPARE(scrolled(), 0.0);
        QVERIFY(!m_main->inSight(lastOption));
        QVERIFY(!m_main->focusedButton());

        key("End");
        QTRY_VERIFY(m_main->inSight(lastOption));
        QVERIFY(!m_main->inSight(title));
        render(QStringLiteral("keyboard-mode-end.png"));
        key("Home");
        QTRY_COMPARE(scrolled(), 0.0);
        QVERIFY(m_main->inSight(title));

        key("Down");
        QTRY_VERIFY(scrolled() > 0);
        const qreal line = scrolled();
        key("Up");
        QTRY_COMPARE(scrolled(), 0.0);
        key("Next");
        QTRY_VERIFY(scrolled() > line);
        key("Prior");
        QTRY_COMPARE(scrolled(), 0.0);

        // With the focus on a sidebar row, which takes no arrows of its own.
        tabTo(QStringLiteral("row_mode"));
        key("Next");
        key("Next");
        key("Next");
        QTRY_VERIFY(m_main->inSight(lastOption));
        QCOMPARE(m_main->focusedButton(), m_main->find(QStringLiteral("row_mode")));
        key("Home");
        QTRY_COMPARE(scrolled(), 0.0);
    }

    // A click presses a button without bringing the focus or a ring to it.
    void clickShowsNoRing()
    {
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, true);
        SettingsModels models;
        QVERIFY(models.start());
        open(*models.account.session, *models.store, *models.recorder);
        QQuickItem *shell = nullptr;
        QTRY_VERIFY((shell = m_main->find(QStringLiteral("settingsShell"))));
        QQuickItem *row = m_main->find(QStringLiteral("row_contact"));
        QVERIFY(QQuickTest::qWaitForPolish(m_main->window.get()));
        const QPoint at = clientArea(QString::number(m_main->window->winId())).topLeft() +
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        QTRY_COMPARE(shell->property("selection").toInt(), int(TavixSection::Contact));
        QVERIFY(!m_main->focusedButton());
        QVERIFY(m_main->noRing());
        xdotool({"mousemove", "1919", "1079"});
    }

    // Our own Accessibility prompt: Escape closes it; so does Return on "Close", reached by Tab.
    void accessibilityPromptByKey()
    {
        X11PermissionsPlatform desktop([] { return QString(); });
        const qsizetype opened = m_opener.opened.size();
        for (const bool escape : {true, false}) {
            desktop.showAccessibilityPrompt();
            QWidget *prompt = nullptr;
            QTRY_VERIFY((prompt = shownAccessibilityPrompt()));
            QVERIFY(QTest::qWaitForWindowActive(prompt));
            if (escape) {
                key("Escape");
            } else {
                QAbstractButton *close = nullptr;
                for (QAbstractButton *button : prompt->findChildren<QAbstractButton *>()) {
                    if (button->text() == QLatin1String("Close"))
                        close = button;
                }
                QVERIFY(close);
                for (int i = 0; i < 4 && !close->hasFocus(); ++i) {
                    QWidget *before = prompt->focusWidget();
                    key("Tab");
                    QTRY_VERIFY(prompt->focusWidget() != before);
                }
                QVERIFY(close->hasFocus());
                key("Return");
            }
            QTRY_VERIFY(!shownAccessibilityPrompt());
        }
        // Neither key opened the help page.
        QCOMPARE(m_opener.opened.size(), opened);
    }

    void cleanupTestCase()
    {
        m_main.reset();
        stopProcesses({&m_windowManager});
        KeyMonitorPlatform::setInstance(nullptr);
    }
};

QUORVEL_TEST_MAIN(TestKeyboardFocus)
#include "tst_keyboardfocus.moc"
