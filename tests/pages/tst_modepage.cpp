// The Mode page's texts that follow the reveal shortcut, the sample question's options, and the
// sample question's anchor item.
#include "common/TestMain.h"
#include "engine/PointerTarget.h"
#include "engine/SampleQuestion.h"
#include "engine/ShortcutStore.h"
#include "settings/SettingsPages.h"
#include "settings/TavixModePageModel.h"
#include "settings/TavixSampleQuestionAnchor.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestModePage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Each call opens a new QSettings on the same INI file in m_dir, so nothing is written to the
    // user's own settings and every store made in this object shares one file.
    std::unique_ptr<QSettings> settings()
    {
        return std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    }

private slots:
    // Runs once, before every test and ahead of the QML components below that import
    // Quorvel.Settings.
    void initTestCase() { SettingsPages::registerTypes(); }

    void textsFollowTheRevealShortcut()
    {
        ShortcutStore store(settings());
        TavixModePageModel model;
        model.setShortcutStore(&store);
        // With a fresh settings file the store gives the default reveal shortcut, and both
        // sentences embed the same text that shortcutText returns.
        QCOMPARE(model.shortcutText(), "⌃⌥⌘");
        QCOMPARE(model.hoverSubtitle(),
                 "Press ⌃⌥⌘ to open the answer window, hover over a question, then press Enter.");
        QCOMPARE(model.instructions(),
                 "Press ⌃⌥⌘ to open the answer window. Hover over the question and press "
                 "Enter. Press ⌃⌥⌘ again to close it.");

        QSignalSpy changed(&model, &TavixModePageModel::shortcutChanged);
        // One change of the reveal shortcut emits shortcutChanged exactly once, and both texts are
        // rebuilt with the new shortcut, a key name after the modifier symbols.
        store.setShortcut({KeyCode::space, ModifierFlag::shift | ModifierFlag::command});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.hoverSubtitle(),
                 "Press ⇧⌘Space to open the answer window, hover over a question, then press Enter.");
        QCOMPARE(model.instructions(),
                 "Press ⇧⌘Space to open the answer window. Hover over the question and press "
                 "Enter. Press ⇧⌘Space again to close it.");

        // The hide shortcut is not named on the page.
        store.setToggleShortcut({KeyCode::escape, ModifierFlag::option});
        QCOMPARE(changed.count(), 1);
    }

    void sampleOptionsAndTheLocalAnswer()
    {
        QVariantList expected;
        // The expected options are QVariantMaps with letter and text keys in A to D order;
        // QVariantList compares element by element, so the order counts.
        for (const auto &[letter, text] :
             {std::pair{"A", "echo"}, {"B", "print"}, {"C", "console.log"}, {"D", "printf"}})
            expected.append(QVariantMap{{"letter", letter}, {"text", text}});
        QCOMPARE(TavixModePageModel::sampleOptions(), expected);
        // The local answer is the card's correct option, as the card shows it.
        QCOMPARE(SampleQuestion::answer(), "B. print");
    }

    // Made by QML: published at once; removed: the slot empties, but never while it holds a
    // newer anchor.
    void anchorIsPublishedWhileItIsShown()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvel.Settings\nItem { TavixSampleQuestionAnchor { "
                          "anchors.fill: parent } }",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));

        std::unique_ptr<QObject> first(component.create());
        QVERIFY(first);
        auto *firstAnchor = first->findChild<TavixSampleQuestionAnchor *>();
        QVERIFY(firstAnchor);
        // Creating the component is enough to publish its anchor; no window is shown.
        QCOMPARE(sampleQuestionAnchorView(), firstAnchor);

        // The page rebuilt: the new anchor is made before the old one goes.
        std::unique_ptr<QObject> second(component.create());
        auto *secondAnchor = second->findChild<TavixSampleQuestionAnchor *>();
        QCOMPARE(sampleQuestionAnchorView(), secondAnchor);
        // Destroying the older anchor leaves the slot on the newer one: a removed anchor clears
        // the slot only while the slot still points at it.
        first.reset();
        QCOMPARE(sampleQuestionAnchorView(), secondAnchor);
        second.reset();
        QVERIFY(!sampleQuestionAnchorView());
    }

    // Taken out of the window, it stops counting at once, even before it is destroyed.
    void anchorTakenOutOfTheWindowIsCleared()
    {
        QQuickWindow window;
        auto *page = new QQuickItem(window.contentItem());
        auto *anchor = new TavixSampleQuestionAnchor(page);
        // The anchor counts as shown although its direct parent is page, not the window's content
        // item; detaching page, one level up, is enough to clear the slot.
        QCOMPARE(sampleQuestionAnchorView(), anchor);
        page->setParentItem(nullptr);
        QVERIFY(!sampleQuestionAnchorView());
        delete page;
    }

    // Clicks and hovering reach what lies under the anchor as if it were not there.
    void anchorTakesNoPointerInput()
    {
        QQmlEngine engine;
        QQuickWindow view;
        QQmlComponent component(&engine);
        // The anchor lies on top of a MouseArea and a HoverHandler covering the same area, so a
        // hover or click reaching them shows the anchor let it through.
        component.setData("import QtQuick\nimport Quorvel.Settings\n"
                          "Item {\n"
                          "  width: 300; height: 200\n"
                          "  property int clicks: 0\n"
                          "  property alias hovered: hover.hovered\n"
                          "  MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }\n"
                          "  HoverHandler { id: hover }\n"
                          "  TavixSampleQuestionAnchor { anchors.fill: parent }\n"
                          "}",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // root is declared after view, so it is destroyed first, while its window still exists.
        QScopedPointer<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        root->setParentItem(view.contentItem());
        view.resize(300, 200);
        view.show();
        // Mouse events are only delivered to an exposed window, so the test waits for it first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto *anchor = root->findChild<TavixSampleQuestionAnchor *>();
        // The anchor takes no mouse buttons and no hover events, checked here alongside the events
        // reaching the items beneath.
        QCOMPARE(anchor->acceptedMouseButtons(), Qt::NoButton);
        QVERIFY(!anchor->acceptHoverEvents());
        QTest::mouseMove(&view, QPoint(150, 100));
        QTRY_VERIFY(root->property("hovered").toBool());
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 100));
        QTRY_COMPARE(root->property("clicks").toInt(), 1);
    }
};

QUORVEL_TEST_MAIN(TestModePage)
#include "tst_modepage.moc"
