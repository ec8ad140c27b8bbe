// The Subscription page's card states and the manage card's rule, and the model's actions against
// the test backend.
#include "common/AccountTestFixture.h"
#include "common/RecordingUrlOpener.h"
#include "common/TestMain.h"
#include "settings/TavixSubscriptionPageModel.h"

#include <QSignalSpy>

using Look = TavixSubscriptionPageModel::ButtonLook;
using State = TavixSubscriptionPageModel::CardState;
// Registers CardState as a metatype so it can be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(State)

namespace {

std::optional<AppProfile> profileWithPlan(const QString &plan)
{
    if (plan == u"<none>")
        return std::nullopt;
    AppProfile p;
    p.plan = plan;
    return p;
}

State state(bool current, bool enabled, const QString &label, Look look)
{
    // setsCursor is always !current here, so a disabled non-current button still sets the cursor
    // in the expected states.
    return State{current, enabled, label, look, !current};
}

// Takes the plan as a QJsonValue, so a product with a null plan can be built.
QJsonObject product(const QString &id, const QString &kind, const QJsonValue &plan)
{
    return {{"polar_product_id", id}, {"kind", kind}, {"plan", plan}, {"display_name", id}};
}

} // namespace

namespace QTest {
// QTest prints failed State comparisons with this. The string is qstrdup'ed because QTest frees it
// with delete[].
template <> char *toString(const State &s)
{
    return qstrdup(qPrintable(QStringLiteral("current=%1 enabled=%2 label=%3 look=%4 cursor=%5")
                                  .arg(s.isCurrent)
                                  .arg(s.buttonEnabled)
                                  .arg(s.buttonLabel)
                                  .arg(int(s.buttonLook))
                                  .arg(s.setsCursor)));
}
} // namespace QTest

class TestSubscriptionPage : public QObject
{
    Q_OBJECT

private slots:
    void planTable()
    {
        // cardStates and cardsFollowTheAccountState rely on this order: index 0 is pro and index 1
        // is max.
        const auto &plans = TavixSubscriptionPageModel::plans();
        QCOMPARE(plans.size(), 2);
        QCOMPARE(plans[0].key, "pro");
        QCOMPARE(plans[0].price, "$9.99");
        QCOMPARE(plans[0].limitLine, "500 searches per month");
        QVERIFY(!plans[0].featured);
        QCOMPARE(plans[1].key, "max");
        QCOMPARE(plans[1].price, "$19.99");
        QCOMPARE(plans[1].limitLine, "1,500 searches per month");
        QCOMPARE(plans[1].features.first(), "Everything in Pro");
        QVERIFY(plans[1].featured);
    }

    void cardStates_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("products");
        QTest::addColumn<State>("pro");
        QTest::addColumn<State>("max");
        const State subscribePro = state(false, true, "Subscribe to Pro", Look::plain);
        const State subscribeMax = state(false, true, "Subscribe to Max", Look::featured);
        const State noProductPro = state(false, false, "Subscribe to Pro", Look::plain);
        const State noProductMax = state(false, false, "Subscribe to Max", Look::featured);
        const State current = state(true, false, "Current plan", Look::current);

        // The rows show that plan matching is case-sensitive ("Pro" is not current) and that
        // "team" behaves like "free". Without products every non-current button is disabled but
        // keeps its label, while the current card looks the same either way.
        QTest::newRow("free, products") << "free" << true << subscribePro << subscribeMax;
        QTest::newRow("free, no products") << "free" << false << noProductPro << noProductMax;
        QTest::newRow("pro, products") << "pro" << true << current << subscribeMax;
        QTest::newRow("pro, no products") << "pro" << false << current << noProductMax;
        QTest::newRow("max, products") << "max" << true << subscribePro << current;
        QTest::newRow("max, no products") << "max" << false << noProductPro << current;
        QTest::newRow("team, products") << "team" << true << subscribePro << subscribeMax;
        QTest::newRow("team, no products") << "team" << false << noProductPro << noProductMax;
        QTest::newRow("Pro with a capital P, products") << "Pro" << true << subscribePro << subscribeMax;
        QTest::newRow("Pro with a capital P, no products") << "Pro" << false << noProductPro << noProductMax;
        // A missing profile is treated like the free plan.
        QTest::newRow("no profile, products") << "<none>" << true << subscribePro << subscribeMax;
    }

    void cardStates()
    {
        QFETCH(QString, plan);
        QFETCH(bool, products);
        QFETCH(State, pro);
        QFETCH(State, max);
        const auto &plans = TavixSubscriptionPageModel::plans();
        QCOMPARE(TavixSubscriptionPageModel::cardState(plans[0], profileWithPlan(plan), products), pro);
        QCOMPARE(TavixSubscriptionPageModel::cardState(plans[1], profileWithPlan(plan), products), max);
    }

    void manageCard_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("shown");
        // The manage card shows only for exactly "pro" or "max". Other plans, a capitalised name,
        // an empty plan or no profile all hide it.
        QTest::newRow("pro") << "pro" << true;
        QTest::newRow("max") << "max" << true;
        QTest::newRow("free") << "free" << false;
        QTest::newRow("team") << "team" << false;
        QTest::newRow("Pro with a capital P") << "Pro" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no profile") << "<none>" << false;
    }

    void manageCard()
    {
        QFETCH(QString, plan);
        QFETCH(bool, shown);
        QCOMPARE(TavixSubscriptionPageModel::showsManageCard(profileWithPlan(plan)), shown);
    }

    // The model on a real account state: a product of kind credits or without a plan does not
    // make a plan purchasable; the manage card needs only the plan.
    void cardsFollowTheAccountState()
    {
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        // Of the three rows, only the subscription product with plan max should make Max
        // purchasable. The credits row and the row with a null plan must be ignored.
        f.backend.setTable("billing_products",
                           QJsonArray{product("prod_credits", "credits", "max"),
                                      product("prod_max", "subscription", "max"),
                                      product("prod_none", "subscription", QJsonValue::Null)});
        f.storeSession("user-access", "user-refresh", 3600);
        // The session is stored before the AccountSession is created, so the account starts signed
        // in and begins loading.
        f.session = std::make_unique<AccountSession>(*f.client);
        TavixSubscriptionPageModel model;
        model.setAccount(f.session.get());
        // The spy is attached after setAccount, so it counts only the emissions caused by the load
        // finishing.
        QSignalSpy changed(&model, &TavixSubscriptionPageModel::changed);
        QTRY_VERIFY(!f.session->isLoading());
        QVERIFY(changed.count() > 0);

        // The cards are read through the QML-facing property as maps, where buttonLook appears as
        // a string.
        const QVariantList cards = model.property("planCards").toList();
        QCOMPARE(cards.size(), 2);
        const QVariantMap pro = cards[0].toMap();
        const QVariantMap max = cards[1].toMap();
        QCOMPARE(pro.value("buttonLabel").toString(), "Current plan"); // plan "pro"
        QCOMPARE(pro.value("buttonLook").toString(), "current");
        QCOMPARE(pro.value("setsCursor").toBool(), false);
        QCOMPARE(max.value("buttonLabel").toString(), "Subscribe to Max");
        QCOMPARE(max.value("buttonLook").toString(), "featured");
        QCOMPARE(max.value("buttonEnabled").toBool(), true);
        // The Max card lists four features, starting with "Everything in Pro" as planTable checks.
        QCOMPARE(max.value("features").toStringList().size(), 4);
        QVERIFY(model.showsManageCard());
        QVERIFY(!model.hasError());
    }

    void buttonsOpenTheBackendsPagesAndShowItsErrors()
    {
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        TavixSubscriptionPageModel model;
        model.setAccount(f.session.get());
        QTRY_VERIFY(!f.session->isLoading());
        const QString billing = QStringLiteral("/functions/v1/polar-billing");

        // No Max product in the standard account: the button does nothing.
        model.purchasePlan("max");
        // Purchasing max sends no request, because there is no Max product. Only the pro purchase
        // reaches billing, which leaves exactly one request.
        model.purchasePlan("pro");
        QTRY_COMPARE(opener.opened.size(), 1);
        QCOMPARE(f.backend.requestsTo(billing).size(), 1);
        QCOMPARE(jsonBody(f.backend.requestsTo(billing).first()),
                 (QJsonObject{{"action", "checkout"}, {"plan", "pro"}}));
        // No reply was scripted, so this URL comes from the backend's default checkout answer.
        QCOMPARE(opener.opened.first(), QUrl("https://polar.example/checkout/cs_123"));

        // A scripted 404 with no_billing_account makes the portal request fail with the specific
        // message.
        f.backend.script(billing, {404, R"({"error":"no_billing_account"})"});
        model.openBillingPortal();
        QTRY_VERIFY(model.hasError());
        QCOMPARE(model.errorMessage(), "No billing account yet. Subscribe to a plan first.");
        QCOMPARE(jsonBody(f.backend.requestsTo(billing).last()), (QJsonObject{{"action", "portal"}}));

        // A refresh on showing clears it when it succeeds.
        model.refreshOnAppear();
        QTRY_VERIFY(!model.hasError());
        // A successful refresh clears the error, and the failed portal request opened no URL.
        QCOMPARE(opener.opened.size(), 1);
    }
};

QUORVEL_TEST_MAIN(TestSubscriptionPage)
#include "tst_subscriptionpage.moc"
