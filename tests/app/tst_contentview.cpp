// The main window's gates on the real account session against the local test backend: which
// screen the root view shows for each account state and stored flag, the loading screen's
// failure form with its two buttons, and the window's minimum size.
#include "app/ContentView.h"

#include "common/AccountTestFixture.h"
#include "common/FakeKeyMonitorPlatform.h"
#include "common/FakePermissionsPlatform.h"
#include "common/FakeWebAuthentication.h"
#include "common/RecordingSystemLog.h"
#include "common/RenderedWindow.h"
#include "common/TestMain.h"
#include "engine/ShortcutRecorder.h"
#include "engine/ShortcutStore.h"
#include "settings/SettingsViews.h"
#include "settings/TavixSection.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using Reply = TestBackend::Reply;

namespace {

// The root view in a window of its own, on a ContentView over `session`.
struct RootView
{
    std::unique_ptr<ContentView> view;
    std::unique_ptr<QQuickView> window;

    explicit RootView(AccountSession &session)
    {
        ContentView::registerQmlTypes();
        view = std::make_unique<ContentView>(session);
        window = std::make_unique<QQuickView>();
        SettingsViews::prepareEngine(*window->engine());
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->setInitialProperties(
            {{QStringLiteral("view"), QVariant::fromValue(static_cast<QObject *>(view.get()))},
             {QStringLiteral("shortcuts"),
              QVariant::fromValue(static_cast<QObject *>(&ShortcutStore::shared()))},
             {QStringLiteral("account"), QVariant::fromValue(static_cast<QObject *>(&session))},
             {QStringLiteral("recorder"),
              QVariant::fromValue(static_cast<QObject *>(&ShortcutRecorder::shared()))}});
        window->setSource(QUrl(QStringLiteral("qrc:/Quorvel/ContentView.qml")));
        for (const QQmlError &error : window->errors())
            qWarning("%s", qPrintable(error.toString()));
        window->resize(1024, 662);
        window->show();
    }

    // The objectName of the screen shown.
    QString shown() const
    {
        auto *loader = window->rootObject()->findChild<QQuickItem *>(QStringLiteral("screen"));
        QQuickItem *item = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return item ? item->objectName() : QString();
    }
    QQuickItem *find(const char *name) const
    {
        return window->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    bool isShown(const char *name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    void render(const QString &name) const { saveRenderedWindow(*window, name); }
    void click(const char *name) const
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), name);
        QMetaObject::invokeMethod(item, "clicked");
    }
};

} // namespace

class TestContentView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    FakeKeyMonitorPlatform m_keys;
    FakePermissionsPlatform m_permissions;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        KeyMonitorPlatform::setInstance(&m_keys);
    }
    void init() { QSettings().clear(); }

    // Nobody signed in: the sign-in screen, whatever the stored flag says.
    void noSessionShowsSignIn_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::newRow("flag false") << false;
        QTest::newRow("flag true") << true;
    }
    void noSessionShowsSignIn()
    {
        QFETCH(bool, completed);
        QSettings().setValue(ContentView::permissionOnboardingCompletedKey, completed);
        SessionFixture f;
        QVERIFY(f.start());
        f.session = std::make_unique<AccountSession>(*f.client);
        RootView root(*f.session);
        QCOMPARE(root.shown(), QStringLiteral("signInOnboardingView"));
        QTRY_VERIFY(!f.session->isLoading());
        QCOMPARE(root.view->screen(), ContentView::Screen::signIn);
        QCOMPARE(root.shown(), QStringLiteral("signInOnboardingView"));
        QCOMPARE(root.view->minimumSize(), QSize(760, 520));
        QVERIFY(f.backend.requests().isEmpty());
    }

    // Signed in, the profile query fails: the progress indicator, then the failure form without
    // the error's text; "Try again" still failing shows the indicator, then the form again;
    // "Sign out" leads to the sign-in screen.
    void failingProfileShowsTheFailureForm()
    {
        RecordingSystemLog log;
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        f.storeSession("user-access", "user-refresh", 3600);
        Reply failure(500, R"({"message":"database is down"})");
        failure.repeat = true;
        f.backend.script("/rest/v1/profiles", failure);
        f.session = std::make_unique<AccountSession>(*f.client);

        RootView root(*f.session);
        QCOMPARE(root.shown(), QStringLiteral("accountLoadingContent"));
        QVERIFY(root.isShown("accountLoadingProgress"));
        QVERIFY(!root.isShown("accountLoadFailure"));
        root.render(QStringLiteral("account-loading.png"));
        QTRY_VERIFY(root.isShown("accountLoadFailure"));
        root.render(QStringLiteral("account-load-failure.png"));
        QVERIFY(!root.isShown("accountLoadingProgress"));
        QVERIFY(f.session->errorMessage());
        // Appearing while the listener's refresh ran started no second one.
        QCOMPARE(f.backend.requestsTo("/rest/v1/profiles").size(), 1);
        const auto texts = root.find("accountLoadFailure")->findChildren<QObject *>();
        QStringList shownTexts;
        for (QObject *child : texts) {
            if (child->property("text").isValid())
                shownTexts << child->property("text").toString();
        }
        QVERIFY(shownTexts.contains(QStringLiteral("Couldn’t load your account.")));
        QVERIFY(!shownTexts.join(' ').contains(QStringLiteral("database is down")));
        // The form leaves out the reason; the log keeps it, once for each time the form comes up.
        const QStringList failureLine{
            QStringLiteral("Quorvel [error] Couldn’t load your account: database is down")};
        QCOMPARE(log.lines.filter(QStringLiteral("load your account")), failureLine);

        f.backend.hold("/rest/v1/profiles");
        root.click("tryAgainButton");
        QTRY_VERIFY(root.isShown("accountLoadingProgress"));
        QVERIFY(!root.isShown("accountLoadFailure"));
        QTRY_COMPARE(f.backend.heldCount(), 1);
        f.backend.release("/rest/v1/profiles");
        QTRY_VERIFY(root.isShown("accountLoadFailure"));
        QCOMPARE(f.backend.requestsTo("/rest/v1/profiles").size(), 2);
        QCOMPARE(root.view->screen(), ContentView::Screen::accountLoading);
        QCOMPARE(log.lines.filter(QStringLiteral("load your account")), failureLine + failureLine);

        // The window closed (hidden) and opened again shows the screen anew: one more attempt.
        root.window->hide();
        root.window->show();
        QTRY_COMPARE(f.backend.requestsTo("/rest/v1/profiles").size(), 3);
        QTRY_VERIFY(root.isShown("accountLoadFailure"));

        root.click("signOutButton");
        QTRY_COMPARE(root.shown(), QStringLiteral("signInOnboardingView"));
        QVERIFY(!f.session->isSignedIn());
        QVERIFY(!f.keyringSession());
        QTRY_COMPARE(f.backend.requestsTo("/auth/v1/logout").size(), 1);
    }

    // The loading screen appearing with no refresh running starts one.
    void loadingScreenRefreshesWhenNoRefreshRuns()
    {
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        f.storeSession("user-access", "user-refresh", 3600);
        f.backend.script("/rest/v1/profiles", Reply(500, R"({"message":"down"})"));
        f.session = std::make_unique<AccountSession>(*f.client);
        QTRY_VERIFY(!f.session->isLoading());
        QVERIFY(f.session->errorMessage());
        QCOMPARE(f.backend.requestsTo("/rest/v1/profiles").size(), 1);

        // A root view shown now: its loading screen refreshes, and this time the profile loads.
        RootView root(*f.session);
        QTRY_COMPARE(f.backend.requestsTo("/rest/v1/profiles").size(), 2);
        QTRY_COMPARE(root.shown(), QStringLiteral("permissionOnboardingView"));
    }

    // A Google sign-in while the sign-in screen shows reloads the account twice, no more: the
    // sign-in's own refresh and the auth-state listener's answer to the signed-in event. The
    // loading screen that the sign-in brings up finds a refresh running and starts none.
    void signInRefreshesTwice()
    {
        FakeWebAuthentication browser;
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        f.standInForGoogle();
        browser.answer = AccountTestFixture::grantedCallback;
        f.session = std::make_unique<AccountSession>(*f.client);
        RootView root(*f.session);
        QTRY_VERIFY(!f.session->isLoading());
        QCOMPARE(root.shown(), QStringLiteral("signInOnboardingView"));

        auto signIn = start(f.session->signInWithGoogle());
        QTRY_VERIFY(signIn->done);
        QVERIFY2(signIn->value, qPrintable(signIn->errorText()));
        QTRY_COMPARE(root.shown(), QStringLiteral("permissionOnboardingView"));
        // The listener's refresh may still run after the sign-in has returned.
        QTRY_VERIFY(!f.session->isLoading() && f.backend.requestsTo("/rest/v1/billing_products").size() >= 2);
        QTest::qWait(200);
        QCOMPARE(f.backend.requestsTo("/rest/v1/profiles").size(), 2);
        QCOMPARE(f.backend.requestsTo("/rest/v1/billing_products").size(), 2);
    }

    // A loaded profile: the permission screen while the flag is false, and once its bottom button
    // completes the step, the settings; the flag is stored; a relaunch goes straight to them.
    void loadedProfileFollowsTheFlag()
    {
        m_permissions.accessibility = true;
        m_permissions.screen = true;
        {
            SessionFixture f;
            QVERIFY(f.startSignedIn());
            RootView root(*f.session);
            QCOMPARE(root.shown(), QStringLiteral("accountLoadingContent"));
            QTRY_COMPARE(root.shown(), QStringLiteral("permissionOnboardingView"));
            QCOMPARE(root.view->minimumSize(), QSize(760, 520));
            QSignalSpy minimum(root.view.get(), &ContentView::minimumSizeChanged);

            QQuickItem *button = root.find("bottomButton");
            QVERIFY(button);
            QCOMPARE(root.find("bottomButtonLabel")->property("text").toString(), QStringLiteral("Continue"));
            QTest::mouseClick(
                root.window.get(), Qt::LeftButton, {},
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            QTRY_COMPARE(root.shown(), QStringLiteral("settingsShell"));
            QCOMPARE(root.find("settingsShell")->property("selection").toInt(), int(TavixSection::Mode));
            QCOMPARE(root.view->screen(), ContentView::Screen::settings);
            QVERIFY(QSettings().value(ContentView::permissionOnboardingCompletedKey).toBool());
            QCOMPARE(minimum.size(), 1);
            QCOMPARE(root.view->minimumSize(), QSize(1020, 600));
        }
        // A permission revoked later does not bring the screen back.
        m_permissions.accessibility = false;
        SessionFixture relaunch;
        QVERIFY(relaunch.startSignedIn());
        RootView root(*relaunch.session);
        QCOMPARE(root.shown(), QStringLiteral("accountLoadingContent"));
        QTRY_COMPARE(root.shown(), QStringLiteral("settingsShell"));
        QCOMPARE(root.find("settingsShell")->property("selection").toInt(), int(TavixSection::Mode));
        QCOMPARE(root.view->minimumSize(), QSize(1020, 600));
    }

    // Flag false: the permission screen comes back on every launch until it is completed; "Check
    // again" with one permission missing completes nothing.
    void permissionScreenUntilCompleted()
    {
        m_permissions.accessibility = true;
        m_permissions.screen = false;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        RootView root(*f.session);
        QTRY_COMPARE(root.shown(), QStringLiteral("permissionOnboardingView"));
        QCOMPARE(root.find("bottomButtonLabel")->property("text").toString(), QStringLiteral("Check again"));
        QQuickItem *button = root.find("bottomButton");
        QTest::mouseClick(root.window.get(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QCOMPARE(root.shown(), QStringLiteral("permissionOnboardingView"));
        QVERIFY(!QSettings().value(ContentView::permissionOnboardingCompletedKey).toBool());

        // Granted meanwhile: the next press completes at once.
        m_permissions.screen = true;
        QTest::mouseClick(root.window.get(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTRY_COMPARE(root.shown(), QStringLiteral("settingsShell"));
    }

    void cleanupTestCase() { KeyMonitorPlatform::setInstance(nullptr); }
};

QUORVEL_TEST_MAIN(TestContentView)
#include "tst_contentview.moc"
