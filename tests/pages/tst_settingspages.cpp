// The Mode, Account, Subscription and Contact pages as the settings view shows them, on the
// process-wide account state against the local test backend, clicked with the mouse. With
// QUORVEL_PAGES_PNG set to a folder, every page is also written there as a PNG in each state.
#include "account/AccountSession.h"
#include "account/AppServices.h"
#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"
#include "common/MemorySecretStore.h"
#include "common/RecordingUrlOpener.h"
#include "common/TestBackend.h"
#include "common/TestMain.h"
#include "engine/ShortcutStore.h"
#include "platform/Clock.h"
#include "settings/SettingsViews.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {

// Path of the billing function. Tests script its replies on the backend and read back the JSON
// bodies of the requests the pages sent to it.
const QString billing = QStringLiteral("/functions/v1/polar-billing");

// Builds a billing_products row of kind subscription for the given plan. The display name reuses
// the id, so a row differs from another only by id and plan.
QJsonObject product(const QString &id, const QString &plan)
{
    return {{"polar_product_id", id}, {"kind", "subscription"}, {"plan", plan}, {"display_name", id}};
}

// An item by name among the visual descendants of `root` (delegates of repeaters included).
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    // A null root gives nullptr. If a page failed to load, find() returns nothing and textOf()
    // reports "<no name>" instead of dereferencing a missing root.
    if (!root)
        return nullptr;
    // The search is depth-first in childItems order, and each child is checked before its own
    // descendants. When several items share a name, the first one met in that order wins.
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *find(QQuickView &view, const QString &name)
{
    return findItem(view.rootObject(), name);
}

QString textOf(QQuickView &view, const QString &name)
{
    QQuickItem *item = find(view, name);
    // A missing item yields "<no NAME>" rather than an empty string, so a failing QCOMPARE shows
    // which object name was absent.
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

void click(QQuickView &view, QQuickItem *item)
{
    // A null item fails the test here, and the helper returns before sending any event.
    QVERIFY(item);
    // The click lands on the item's centre in scene coordinates, which for a QQuickView are window
    // coordinates. For example, an item at scene (100, 40) sized 200x30 is clicked at (200, 55).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

// Drives each settings page in a real QQuickView against one backend, one secret store and one URL
// recorder that live for the whole run. Backend tables, scripted replies and recorded URLs
// therefore carry from one test function into the next.
class TestSettingsPages : public QObject
{
    Q_OBJECT
    MemorySecretStore m_secrets;
    // Backend shared by every test function. Tables a test changes stay changed until something
    // such as fillAccount() restores them.
    TestBackend m_backend;
    // Collects every URL a page asks to open, across all tests. Tests compare its size before and
    // after an action rather than against a fixed number.
    RecordingUrlOpener m_opener;

    // Returns nullptr only when the window never gets exposed. QML load errors are only logged, so
    // a broken page shows up later as missing items.
    std::unique_ptr<QQuickView> show(const QString &page)
    {
        auto view = std::make_unique<QQuickView>();
        SettingsViews::prepareEngine(*view->engine());
        // The root object follows the view's size, so resizing the view (760x900 here, 420 wide in
        // the narrow test) resizes the page itself.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Each page gets the shared model it works on, as the settings view hands it over.
        if (page == u"TavixModePage")
            view->setInitialProperties(
                {{"shortcutStore", QVariant::fromValue(static_cast<QObject *>(&ShortcutStore::shared()))}});
        else if (page != u"TavixContactPage")
            view->setInitialProperties(
                {{"account", QVariant::fromValue(static_cast<QObject *>(&AccountSession::shared()))}});
        // The initial properties above must be set before this call, because they are applied when
        // the root object is created.
        view->setSource(QUrl(QStringLiteral("qrc:/Quorvel/%1.qml").arg(page)));
        if (view->status() != QQuickView::Ready)
            qWarning() << view->errors();
        view->setColor(QColor(26, 26, 26));
        view->resize(760, 900);
        view->show();
        // Callers QVERIFY the returned pointer, so a view that never appears fails the test at
        // that point.
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        return view;
    }

    // Writes the page as a PNG when asked to (QUORVEL_PAGES_PNG=<folder>).
    void snapshot(QQuickView &view, const QString &name)
    {
        const QString folder = qEnvironmentVariable("QUORVEL_PAGES_PNG");
        // Without the variable, or with it empty, nothing is written and the test runs unchanged.
        if (folder.isEmpty())
            return;
        // A short wait lets pending frames render before the window is grabbed. Saving into a
        // folder that does not exist fails the QVERIFY.
        QTest::qWait(50);
        QVERIFY(view.grabWindow().save(folder + "/" + name + ".png"));
    }

private slots:
    void initTestCase()
    {
        // The memory store is installed first, so the session written below and everything the
        // shared account reads go to m_secrets.
        SecretStore::setInstance(&m_secrets);
        QVERIFY(m_backend.start());
        m_backend.fillAccount();
        const double now = Clock::instance().nowSeconds();
        // Stores a session whose access token expires an hour from now, under the same service and
        // key the app uses. The shared account then starts out signed in.
        SessionStore(m_secrets, QString::fromLatin1(keyringServiceIdentifier),
                     QString::fromLatin1(sessionStorageKey))
            .save(BackendSession::decode(
                QJsonDocument::fromJson(TestBackend::sessionJson("access-pages", "refresh-pages", now + 3600))
                    .object(),
                now));
        // Points the app at the local backend. In this file AccountSession::shared() is first used
        // only after this line.
        qputenv("QUORVEL_PROJECT_URL", m_backend.baseUrl().toString().toUtf8());
        // Waits up to 20 s for the shared account's first load, then requires a profile from it.
        QTRY_VERIFY_WITH_TIMEOUT(!AccountSession::shared().isLoading(), 20000);
        QVERIFY(AccountSession::shared().profile().has_value());
    }

    void modePage()
    {
        // The mode page gets the shared ShortcutStore, not the account.
        auto view = show("TavixModePage");
        QVERIFY(view);
        QCOMPARE(textOf(*view, "testInstructions"), "Press ⌃⌥⌘ to open the answer window. Hover over the "
                                                    "question and press Enter. Press ⌃⌥⌘ again to "
                                                    "close it.");
        QVERIFY(find(*view, "sampleQuestionAnchor"));
        // The test card pads what it holds 18 on every side, below the white question card too.
        QQuickItem *card = find(*view, "testCard");
        QQuickItem *title = find(*view, "testTitle");
        QQuickItem *question = find(*view, "sampleQuestion");
        QVERIFY(card && title && question);
        // The title's top-left corner must sit at (18, 18) inside the card.
        QCOMPARE(title->mapToItem(card, QPointF(0, 0)), QPointF(18, 18));
        // The question card's rectangle in card coordinates must leave 18 on the left, right and
        // bottom. For example, with a card 700 wide the question must end at x = 682.
        const QRectF questionInCard = question->mapRectToItem(card, question->boundingRect());
        QCOMPARE(questionInCard.left(), 18.0);
        QCOMPARE(card->width() - questionInCard.right(), 18.0);
        QCOMPARE(card->height() - questionInCard.bottom(), 18.0);
        snapshot(*view, "mode");
    }

    void subscriptionButtonsOpenTheBackendsPages()
    {
        // Both plans have a subscription product, so both plan buttons can be enabled.
        m_backend.setTable("billing_products",
                           QJsonArray{product("prod_max", "max"), product("prod_pro", "pro")});
        // Taken before showing, so the reload that showing triggers is counted as exactly one
        // extra profile request.
        const qsizetype profileLoads = m_backend.requestsTo("/rest/v1/profiles").size();
        auto view = show("TavixSubscriptionPage");
        QVERIFY(view);
        // Shown: the account is reloaded, and the Max product appears.
        QTRY_COMPARE(m_backend.requestsTo("/rest/v1/profiles").size(), profileLoads + 1);
        QQuickItem *max = find(*view, "planCard_max");
        QVERIFY(max);
        QQuickItem *maxButton = findItem(max, "planButton");
        QVERIFY(maxButton);
        // The button only enables once the products have loaded, hence the polling check.
        QTRY_VERIFY(maxButton->isEnabled());
        QQuickItem *proButton = findItem(find(*view, "planCard_pro"), "planButton");
        QCOMPARE(proButton->property("text").toString(), "Current plan"); // plan "pro"
        QVERIFY(!proButton->isEnabled());
        QVERIFY(find(*view, "manageSection")->isVisible());
        QVERIFY(!find(*view, "errorLine")->isVisible());
        snapshot(*view, "subscription-pro");

        // The reply is scripted before the click, so the checkout request it causes gets this URL.
        m_backend.script(billing, {200, QByteArray("{\"url\":\"https://polar.example/checkout/max-1\"}")});
        click(*view, maxButton);
        QTRY_COMPARE(m_opener.opened.size(), 1);
        QCOMPARE(m_opener.opened.last(), QUrl("https://polar.example/checkout/max-1"));
        QCOMPARE(QJsonDocument::fromJson(m_backend.requestsTo(billing).last().body).object(),
                 (QJsonObject{{"action", "checkout"}, {"plan", "max"}}));

        // The current plan's button does nothing.
        click(*view, proButton);
        // Waits so that any request the click might cause would have reached the backend before
        // the count is checked.
        QTest::qWait(200);
        QCOMPARE(m_backend.requestsTo(billing).size(), 1);

        m_backend.script(billing, {200, QByteArray("{\"url\":\"https://polar.example/portal/p-7\"}")});
        click(*view, find(*view, "manageButton"));
        QTRY_COMPARE(m_opener.opened.size(), 2);
        QCOMPARE(m_opener.opened.last(), QUrl("https://polar.example/portal/p-7"));
        QCOMPARE(QJsonDocument::fromJson(m_backend.requestsTo(billing).last().body).object(),
                 (QJsonObject{{"action", "portal"}}));

        // The window closed (hidden, the page kept) and opened again: the account is reloaded.
        QTRY_VERIFY(!AccountSession::shared().isLoading());
        const qsizetype loadsShown = m_backend.requestsTo("/rest/v1/profiles").size();
        view->hide();
        view->show();
        QTRY_COMPARE(m_backend.requestsTo("/rest/v1/profiles").size(), loadsShown + 1);
    }

    // The cards follow the plan the refresh on showing loads.
    void subscriptionCardsFollowThePlan_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("proLabel");
        QTest::addColumn<QString>("maxLabel");
        QTest::addColumn<bool>("manage");
        // Besides pro and max, "team" gets the same labels and hidden manage section as "free".
        QTest::newRow("free") << "free"
                              << "Subscribe to Pro"
                              << "Subscribe to Max" << false;
        QTest::newRow("max") << "max"
                             << "Subscribe to Pro"
                             << "Current plan" << true;
        QTest::newRow("team") << "team"
                              << "Subscribe to Pro"
                              << "Subscribe to Max" << false;
    }

    void subscriptionCardsFollowThePlan()
    {
        QFETCH(QString, plan);
        QFETCH(QString, proLabel);
        QFETCH(QString, maxLabel);
        QFETCH(bool, manage);
        // Replaces the profile row, so the reload on showing brings in the row's plan.
        m_backend.setTable("profiles",
                           QJsonArray{QJsonObject{{"id", QString::fromLatin1(TestBackend::userId)},
                                                  {"email", QString::fromLatin1(TestBackend::userEmail)},
                                                  {"role", "customer"},
                                                  {"plan", plan}}});
        auto view = show("TavixSubscriptionPage");
        QVERIFY(view);
        // Polls until the shared profile carries the new plan, then until loading ends, before the
        // cards are read.
        QTRY_COMPARE(AccountSession::shared().profile()->plan, plan);
        QTRY_VERIFY(!AccountSession::shared().isLoading());
        QCOMPARE(findItem(find(*view, "planCard_pro"), "planButton")->property("text").toString(), proLabel);
        QCOMPARE(findItem(find(*view, "planCard_max"), "planButton")->property("text").toString(), maxLabel);
        QCOMPARE(find(*view, "manageSection")->isVisible(), manage);
        snapshot(*view, "subscription-" + plan);
        // Puts the standard account back for the tests that run after this row.
        m_backend.fillAccount();
    }

    // In a narrow pane the features wrap onto more lines on one card than on the other: the
    // shorter card sits centred beside the taller one.
    void planCardsAreCentredOnEachOther()
    {
        auto view = show("TavixSubscriptionPage");
        QVERIFY(view);
        view->resize(420, 900);
        // The page has its new width only once the root follows the resized view.
        QTRY_COMPARE(view->rootObject()->width(), 420.0);
        QTRY_VERIFY(!AccountSession::shared().isLoading());
        // Waits for the layout pass, so the card heights and positions checked below are final.
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
        QQuickItem *pro = find(*view, "planCard_pro");
        QQuickItem *max = find(*view, "planCard_max");
        QVERIFY(pro && max);
        snapshot(*view, "subscription-narrow");
        // Differing heights are required, because equal cards would pass the centring check
        // trivially.
        QVERIFY(pro->height() != max->height());
        // The centres must match. For example, with max at y 0 and 340 high (centre 170), a
        // 300-high pro card must sit at y 20.
        QCOMPARE(pro->y() + pro->height() / 2, max->y() + max->height() / 2);
    }

    void subscriptionShowsTheBackendsErrorsInRed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A 404 carrying no_billing_account gets its own message. Any other status and body, shown
        // here as a 500, gets the generic one.
        QTest::newRow("no billing account") << 404 << QByteArray("{\"error\":\"no_billing_account\"}")
                                            << "No billing account yet. Subscribe to a plan first.";
        QTest::newRow("any other failure")
            << 500 << QByteArray("{\"error\":\"boom\"}") << "Couldn't open Polar. Try again in a moment.";
    }

    void subscriptionShowsTheBackendsErrorsInRed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        auto view = show("TavixSubscriptionPage");
        QVERIFY(view);
        QTRY_VERIFY(!AccountSession::shared().isLoading());
        // Taken before the click, so the final check proves the failed request opened no URL.
        const qsizetype opened = m_opener.opened.size();

        m_backend.script(billing, {status, body});
        click(*view, find(*view, "manageButton"));
        QQuickItem *error = find(*view, "errorLine");
        QVERIFY(error);
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), message);
        const QColor colour = error->property("color").value<QColor>();
        // The colour must be a strong red: red at 255, and green and blue each below 80. The
        // colour's name is printed if the check fails.
        QVERIFY2(colour.red() == 255 && colour.green() < 80 && colour.blue() < 80, qPrintable(colour.name()));
        // Below the manage card, once the layout has placed the line it just showed (on a later
        // polish, which a slow build may not have reached yet).
        QTRY_VERIFY(error->mapToScene({0, 0}).y() > find(*view, "billingPortalRow")->mapToScene({0, 0}).y());
        QCOMPARE(m_opener.opened.size(), opened);
        snapshot(*view, "subscription-error");
    }

    void contactOpensTheSupportMail()
    {
        auto view = show("TavixContactPage");
        QVERIFY(view);
        // The shown version must equal the build's QUORVEL_VERSION.
        QCOMPARE(textOf(*view, "versionText"), QStringLiteral(QUORVEL_VERSION));
        // Each of the three cards must be exactly 68 high.
        for (const QString card : {"helpCenterCard", "supportCard", "versionCard"})
            QCOMPARE(find(*view, card)->height(), 68.0);
        const qsizetype opened = m_opener.opened.size();
        click(*view, find(*view, "emailLink"));
        QTRY_COMPARE(m_opener.opened.size(), opened + 1);
        // Only the mailto scheme and a non-empty address are checked, not a specific address.
        QCOMPARE(m_opener.opened.last().scheme(), "mailto");
        QVERIFY(!m_opener.opened.last().path().isEmpty());
        snapshot(*view, "contact");
    }

    void accountSignOutEndsTheSession()
    {
        auto view = show("TavixAccountPage");
        QVERIFY(view);
        QTRY_VERIFY(find(*view, "accountContent")->isVisible());
        // The account page shows the test backend's user email, and the role label reads
        // "Account".
        QCOMPARE(textOf(*view, "accountEmail"), QString::fromLatin1(TestBackend::userEmail));
        QCOMPARE(textOf(*view, "roleLabel"), "Account");
        snapshot(*view, "account");

        // While a refresh runs, only the progress indicator.
        m_backend.hold("/rest/v1/profiles");
        (void)AccountSession::shared().refresh();
        QTRY_VERIFY(find(*view, "accountProgress")->isVisible());
        QVERIFY(!find(*view, "accountContent")->isVisible());
        snapshot(*view, "account-loading");
        m_backend.release("/rest/v1/profiles");
        QTRY_VERIFY(find(*view, "accountContent")->isVisible());

        // Holding the logout request keeps sign-out in progress. The button is already disabled
        // and isSignedIn() is already false before the backend answers.
        m_backend.hold("/auth/v1/logout");
        QQuickItem *signOut = find(*view, "signOutButton");
        click(*view, signOut);
        QTRY_VERIFY(!signOut->isEnabled()); // while it works
        QVERIFY(!AccountSession::shared().isSignedIn());
        snapshot(*view, "account-signing-out");
        m_backend.release("/auth/v1/logout");
        // After release, exactly one logout request has reached the backend, and the profile is
        // cleared once the account stops working.
        QTRY_COMPARE(m_backend.requestsTo("/auth/v1/logout").size(), 1);
        QTRY_VERIFY(!AccountSession::shared().isWorking());
        QVERIFY(!AccountSession::shared().profile().has_value());
        // Waits up to 10 s for the session store's pending writes before checking that the stored
        // session entry is gone from m_secrets.
        QVERIFY(backendClient().auth().sessionStore().waitForWrites(std::chrono::seconds(10)));
        QVERIFY(!m_secrets.items.contains({QString::fromLatin1(keyringServiceIdentifier),
                                           QString::fromLatin1(sessionStorageKey)}));
    }

    // Removes the global pointer to m_secrets before the test object that owns the store is
    // destroyed.
    void cleanupTestCase() { SecretStore::setInstance(nullptr); }
};

QUORVEL_TEST_MAIN(TestSettingsPages)
#include "tst_settingspages.moc"
