// The General page: the usage block on the real account state, and the custom-shortcut card in
// each of its states, driven through the recorder.
#include "SettingsFixture.h"

#include "common/TestMain.h"

#include <QtQml/qqmlextensionplugin.h>

// Registers the statically linked QML module at startup, so the `import Quorvel` in pageQml
// resolves and TavixGeneralPage can be created.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {
// The page sits inside a Loader bound to `shown`. Setting shown to false destroys the page, and
// setting it back builds a fresh one, which is how the tests leave the page and return to it. Each
// openSubscription signal adds one to subscriptionRequests, so a test can count clicks on the
// offer. The three required properties must be supplied when the scene is created, or the
// component does not load.
const QByteArray pageQml = R"(
    import QtQuick
    import Quorvel
    Item {
        id: root
        required property var account
        required property var shortcutStore
        required property var recorder
        property bool shown: true
        property int subscriptionRequests: 0
        Loader {
            objectName: "pageLoader"
            anchors.fill: parent
            active: root.shown
            sourceComponent: TavixGeneralPage {
                account: root.account
                shortcutStore: root.shortcutStore
                recorder: root.recorder
                onOpenSubscription: root.subscriptionRequests++
            }
        }
    }
)";
// Modifier bits, combined with | in the key events and shortcuts below; ctrl | opt holds both
// bits.
constexpr quint64 ctrl = ModifierFlag::control, opt = ModifierFlag::option, cmd = ModifierFlag::command;
// The key code sent as the non-modifier key; keyName(keyK) gives the label the key cap is expected
// to show for it.
constexpr quint16 keyK = 40;
} // namespace

// m_models lives for the whole run: it is started once in initTestCase and reset in init before
// each test. Counters such as profileLoads() therefore keep growing from test to test and are read
// relative to a value taken at the start.
class TestTavixGeneralPage : public QObject
{
    Q_OBJECT
    SettingsModels m_models;

    QString text(QmlScene &scene, const char *name, const char *property = "text")
    {
        QQuickItem *item = scene.find(name);
        return item ? item->property(property).toString() : QStringLiteral("<none>");
    }
    // Finds the item named `pair`, then the label named pairSubtitle inside it; both must exist
    // for the call to return.
    QString pairSubtitle(QmlScene &scene, const char *pair)
    {
        return QmlScene::findIn(scene.find(pair), QStringLiteral("pairSubtitle"))
            ->property("text")
            .toString();
    }
    QString pairTitle(QmlScene &scene, const char *pair)
    {
        return QmlScene::findIn(scene.find(pair), QStringLiteral("pairTitle"))->property("text").toString();
    }
    // False both when the item is absent and when it is invisible, so a "not shown" check passes
    // either way.
    bool shows(QmlScene &scene, const char *name)
    {
        QQuickItem *item = scene.find(name);
        return item && item->isVisible();
    }
    // The key-cap label is looked up inside the item held by the button's `body` property, not by
    // searching the whole scene.
    QString keyCap(QmlScene &scene)
    {
        auto *button = scene.find("recordButton");
        auto *body = button->property("body").value<QQuickItem *>();
        return QmlScene::findIn(body, QStringLiteral("keyCapLabel"))->property("text").toString();
    }

private slots:
    // A failure here skips every test in the class.
    void initTestCase() { QVERIFY(m_models.start()); }
    // Runs before each test. The recorder goes back to its default and the backend account is
    // refilled, so a shortcut stored or an account made free by an earlier test does not carry
    // over.
    void init()
    {
        m_models.recorder->restoreDefault();
        m_models.account.backend.fillAccount();
    }

    void usageBlockShowsTheAccountAndRefreshesEachTimeItIsShown()
    {
        // Every load count below is an offset from this value.
        const int loadsBefore = m_models.profileLoads();
        QmlScene scene(pageQml, QSize(800, 700), m_models.properties());
        QVERIFY(scene.ok);
        QCOMPARE(text(scene, "pageTitle"), QStringLiteral("General"));
        // Building the page asks for the profile exactly once; QTRY waits for the load to
        // complete.
        QTRY_COMPARE(m_models.profileLoads(), loadsBefore + 1);
        // pro, 120 credits left, and the month's counters of the test account.
        const auto &session = *m_models.account.session;
        // The figures below come from the session, so they are only meaningful once it has
        // finished loading.
        QTRY_VERIFY(!session.isLoading());
        // Used is monthly usage plus credits spent. The limit is the pro allowance of 500, plus
        // credits spent, plus the 120 credits left. With a usage of 40 and 3 credits spent, the
        // card reads "43 / 623" and the subtitle names 123 extra credits.
        const qint64 used = session.monthlyUsage() + session.creditsUsedThisMonth();
        const qint64 limit = 500 + session.creditsUsedThisMonth() + 120;
        QCOMPARE(pairTitle(scene, "usageText"), QStringLiteral("Searches this month"));
        QCOMPARE(text(scene, "usageCount"), QStringLiteral("%1 / %2").arg(used).arg(limit));
        QCOMPARE(
            pairSubtitle(scene, "usageText"),
            QStringLiteral("Pro 500 a month + %1 extra credits.").arg(session.creditsUsedThisMonth() + 120));
        QVERIFY(shows(scene, "usageBar"));
        QVERIFY(!shows(scene, "upsellRow"));
        auto *bar = scene.find("usageBar");
        // The fill is the bar's width scaled by used over limit; 43 of 623 on a 600-wide bar gives
        // about 41.4.
        QCOMPARE(scene.find("usageBarFill")->width(), bar->width() * double(used) / double(limit));

        // Shown again: refreshed again. A free account now shows its offer.
        m_models.makeFree(2);
        scene.root->setProperty("shown", false);
        // Deleting the old page's items now keeps scene.find from returning them once the new page
        // exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old page is gone
        scene.root->setProperty("shown", true);
        QTRY_COMPARE(m_models.profileLoads(), loadsBefore + 2);
        // makeFree(2) leaves two free searches, shown once the refreshed profile arrives.
        QTRY_COMPARE(text(scene, "usageCount"), QStringLiteral("2 left"));
        QCOMPARE(pairTitle(scene, "usageText"), QStringLiteral("Searches left"));
        QVERIFY(shows(scene, "upsellRow"));
        QCOMPARE(scene.find("upsellRow")->height(), 62.0);
        QCOMPARE(scene.find("upsellBadge")->height(), 26.0);
        QCOMPARE(pairTitle(scene, "upsellText"), QStringLiteral("Need more searches?"));
        // The earlier pointer belonged to the destroyed page, so the bar is looked up again.
        bar = scene.find("usageBar"); // a new page
        // Two left of the five free searches means three used, so the fill is 3/5 of the bar.
        QCOMPARE(scene.find("usageBarFill")->width(), bar->width() * 3 / 5);
        scene.click(scene.find("upsellButton"));
        QCOMPARE(scene.root->property("subscriptionRequests").toInt(), 1);

        // The window closed (hidden, its views kept) and opened again: refreshed again.
        m_models.account.backend.fillAccount();
        // Hiding keeps the page alive, and hiding by itself triggers no load.
        scene.window.hide();
        QCOMPARE(m_models.profileLoads(), loadsBefore + 2);
        // Showing again triggers the third load; the account was refilled just before, so the card
        // reads as pro again.
        scene.window.show();
        QTRY_COMPARE(m_models.profileLoads(), loadsBefore + 3);
        QTRY_COMPARE(pairTitle(scene, "usageText"), QStringLiteral("Searches this month"));
    }

    // idle → recording → refused → stopped after a refusal → recording → accepted.
    void shortcutCardStates()
    {
        // The page is never reloaded in this test, so the record button found once stays valid
        // through every state.
        QmlScene scene(pageQml, QSize(800, 700), m_models.properties());
        QVERIFY(scene.ok);
        auto *recordButton = scene.find("recordButton");

        // idle, default shortcut
        QCOMPARE(pairTitle(scene, "shortcutText"), QStringLiteral("Custom Shortcut"));
        QCOMPARE(pairSubtitle(scene, "shortcutText"), QStringLiteral("Set your own shortcut."));
        // The default shortcut shows three modifier symbols and no key.
        QCOMPARE(keyCap(scene), QStringLiteral("⌃⌥⌘"));
        // Restore is only offered when the stored shortcut differs from the default.
        QVERIFY(!shows(scene, "restoreDefaultButton"));
        QVERIFY(!shows(scene, "recordingBorder"));
        QVERIFY(!shows(scene, "rejectionBlock"));
        QVERIFY(scene.find("shortcutRow")->height() >= 68);

        // recording
        scene.click(recordButton);
        QVERIFY(m_models.recorder->isRecording());
        QCOMPARE(pairSubtitle(scene, "shortcutText"),
                 QStringLiteral("Press the new combination. Esc cancels."));
        QCOMPARE(keyCap(scene), QStringLiteral("Press keys…"));
        QVERIFY(shows(scene, "recordingBorder"));
        QCOMPARE(
            scene.find("recordingBorder")->property("border").value<QObject *>()->property("width").toReal(),
            1.5);

        // refused
        m_models.keys.send({KeyEvent::Type::keyDown, keyK, 0});
        // A key with no modifier is refused. The rejection block appears, recording carries on,
        // and the key cap keeps its prompt.
        QVERIFY(shows(scene, "rejectionBlock"));
        QCOMPARE(text(scene, "rejectionText"),
                 QStringLiteral("Include ⌃ or ⌥ so it doesn't clash with other apps' shortcuts."));
        QCOMPARE(keyCap(scene), QStringLiteral("Press keys…"));
        QVERIFY(shows(scene, "recordingBorder"));

        // stopped after a refusal: the record button again
        scene.click(recordButton);
        // A second click stops recording after a refusal. The store keeps the default, while the
        // rejection block stays until recording starts again.
        QVERIFY(!m_models.recorder->isRecording());
        QCOMPARE(pairSubtitle(scene, "shortcutText"), QStringLiteral("Set your own shortcut."));
        QCOMPARE(keyCap(scene), QStringLiteral("⌃⌥⌘"));
        QVERIFY(!shows(scene, "recordingBorder"));
        QVERIFY(shows(scene, "rejectionBlock"));
        QCOMPARE(m_models.store->shortcut(), ShortcutStore::defaultShortcut);

        // recording again clears the refusal; an accepted combination is stored and shown
        scene.click(recordButton);
        QVERIFY(!shows(scene, "rejectionBlock"));
        // Control and option with K is accepted: recording stops by itself and the shortcut is
        // stored.
        m_models.keys.send({KeyEvent::Type::keyDown, keyK, ctrl | opt});
        QVERIFY(!m_models.recorder->isRecording());
        QCOMPARE(m_models.store->shortcut(), (Shortcut{keyK, ctrl | opt}));
        // An accepted shortcut shows as its modifier symbols followed by the key's name.
        QCOMPARE(keyCap(scene), QStringLiteral("⌃⌥") + keyName(keyK));
        QVERIFY(shows(scene, "restoreDefaultButton"));

        scene.click(scene.find("restoreDefaultButton"));
        QCOMPARE(m_models.store->shortcut(), ShortcutStore::defaultShortcut);
        QCOMPARE(keyCap(scene), QStringLiteral("⌃⌥⌘"));
        QVERIFY(!shows(scene, "restoreDefaultButton"));
    }

    void modifierOnlyShortcutOtherThanTheDefaultOffersRestore()
    {
        // Stored before the page is built, so the page starts from a shortcut with modifiers only
        // and no key.
        m_models.store->setShortcut(Shortcut{KeyCode::modifiersOnly, opt | cmd});
        QmlScene scene(pageQml, QSize(800, 700), m_models.properties());
        QVERIFY(scene.ok);
        // Option and command without a key show as two symbols; the shortcut is not the default,
        // so restore is offered.
        QCOMPARE(keyCap(scene), QStringLiteral("⌥⌘"));
        QVERIFY(shows(scene, "restoreDefaultButton"));
        // Hidden while recording.
        m_models.recorder->startRecording();
        // Recording hides restore even when the stored shortcut differs from the default.
        QVERIFY(!shows(scene, "restoreDefaultButton"));
    }

    // Leaving the screen, with the page or with the window, stops recording; the refusal stays
    // until recording starts again.
    void leavingTheScreenStopsRecordingAndKeepsTheRefusal_data()
    {
        // True leaves by hiding the window; false leaves by unloading the page through `shown`.
        QTest::addColumn<bool>("withTheWindow");
        QTest::newRow("another page chosen") << false;
        QTest::newRow("the window closed") << true;
    }
    void leavingTheScreenStopsRecordingAndKeepsTheRefusal()
    {
        QFETCH(bool, withTheWindow);
        QmlScene scene(pageQml, QSize(800, 700), m_models.properties());
        QVERIFY(scene.ok);
        m_models.recorder->startRecording();
        m_models.keys.send({KeyEvent::Type::keyDown, keyK, 0});
        // Global hotkeys stay paused while recording, including after a refused key.
        QVERIFY(m_models.hotkeys->isPaused());
        if (withTheWindow)
            scene.window.hide();
        else
            scene.root->setProperty("shown", false);
        // Both ways out must stop recording and resume the hotkeys.
        QVERIFY(!m_models.recorder->isRecording());
        QVERIFY(!m_models.hotkeys->isPaused());
        // The window has to be exposed again, and the page path has to flush the old page's
        // deletion before a new page is built.
        if (withTheWindow) {
            scene.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        } else {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old page is gone
            scene.root->setProperty("shown", true);
        }
        // Coming back does not restart recording. The refusal still shows even on a freshly built
        // page, so it is held outside the page itself.
        QVERIFY(!m_models.recorder->isRecording());
        QVERIFY(shows(scene, "rejectionBlock"));
        QCOMPARE(pairSubtitle(scene, "shortcutText"), QStringLiteral("Set your own shortcut."));
    }
};

QUORVEL_TEST_MAIN(TestTavixGeneralPage)
#include "tst_tavixgeneralpage.moc"
