// Recording a new reveal shortcut: the keys taken, the refusals, the modifier-only combinations,
// Escape, and what the recorder does to the hotkey manager and the store.
#include "engine/ShortcutRecorder.h"

#include "common/FakeKeyMonitorPlatform.h"
#include "common/RecordingSystemLog.h"
#include "engine/HotkeyManager.h"
#include "engine/ShortcutStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr quint64 caps = ModifierFlag::capsLock, shift = ModifierFlag::shift, ctrl = ModifierFlag::control,
                  opt = ModifierFlag::option, cmd = ModifierFlag::command, pad = ModifierFlag::numericPad,
                  fn = ModifierFlag::function;
// only is the key code of a modifier-only shortcut. Rows that record nothing expect the store to
// still hold only with ⌃⌥⌘.
constexpr quint16 keyK = 40, space = KeyCode::space, escape = KeyCode::escape, minus = KeyCode::minus;
constexpr quint16 only = KeyCode::modifiersOnly;

// Refusal texts, compared verbatim with what the recorder reports.
const QString includeControlOrOption =
    QStringLiteral("Include ⌃ or ⌥ so it doesn't clash with other apps' shortcuts.");
const QString inputSource = QStringLiteral("That switches the input source. Try another combination.");
const QString twoModifiers = QStringLiteral("Hold at least two modifier keys, such as ⌃⌥.");

// One event fed to the fake platform: a key press when keyDown is set, otherwise a modifier
// change.
struct Step
{
    bool keyDown;
    quint16 keyCode;
    quint64 modifiers;
};
// A modifier change, sent as flagsChanged with keyCode left at 0.
Step flags(quint64 modifiers)
{
    return {false, 0, modifiers};
}
// A key press; modifiers default to none.
Step down(quint16 keyCode, quint64 modifiers = 0)
{
    return {true, keyCode, modifiers};
}
} // namespace

// Registers QList<Step> with the meta-type system, which QTest needs in order to use it as a data
// column.
Q_DECLARE_METATYPE(QList<Step>)

class TestShortcutRecorder : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Counts the worlds made, so each one gets its own settings file in m_dir and no row reads
    // another row's saved shortcut.
    int m_files = 0;
    RecordingSystemLog m_log;

    // Everything one test needs. Members are destroyed in reverse order, so the recorder goes
    // before the hotkey manager, the store and the fake platform that were handed to it.
    struct World
    {
        FakeKeyMonitorPlatform keys;
        std::unique_ptr<ShortcutStore> store;
        std::unique_ptr<HotkeyManager> hotkeys;
        std::unique_ptr<ShortcutRecorder> recorder;
        bool windowOpen = false;
        // What the hotkey manager did: "open", "dismiss", "run".
        QStringList actions;
    };

    // The world is built on the heap, so the raw pointer w captured by the action lambdas stays
    // valid after the unique_ptr is returned. The hotkey manager reports the window as open from
    // windowOpen and appends each action to actions. Connecting saved to installMonitors makes
    // every save reinstall the manager's monitors.
    std::unique_ptr<World> makeWorld()
    {
        auto world = std::make_unique<World>();
        world->store = std::make_unique<ShortcutStore>(std::make_unique<QSettings>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)), QSettings::IniFormat));
        World *w = world.get();
        world->hotkeys = std::make_unique<HotkeyManager>(
            world->keys, *world->store,
            HotkeyManager::Actions{.isAnswerWindowOpen = [w] { return w->windowOpen; },
                                   .open = [w] { w->actions << "open"; },
                                   .dismiss = [w] { w->actions << "dismiss"; },
                                   .pointerTarget = [] { return OpenAIClient::CaptureTarget{}; },
                                   .run = [w](const OpenAIClient::CaptureTarget &) { w->actions << "run"; }});
        world->hotkeys->start();
        QObject::connect(world->store.get(), &ShortcutStore::saved, world->hotkeys.get(),
                         &HotkeyManager::installMonitors);
        world->recorder = std::make_unique<ShortcutRecorder>(world->keys, *world->store, *world->hotkeys);
        return world;
    }

private slots:
    // Each row sends its steps after startRecording, then checks: whether recording is still on,
    // the refusal shown, the stored shortcut, and whether the store saved. Rows that end still
    // recording, or stopped by Escape, expect the default, dflt with dfltMods.
    void sequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("rejection");
        QTest::addColumn<quint16>("keyCode");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<bool>("saves");
        const quint16 dflt = only;
        const quint64 dfltMods = ctrl | opt | cmd;

        // ⌃ then ⌃⌥ builds up the modifiers; the key pressed with them is accepted, recording
        // ends, and ⌃⌥K is saved.
        QTest::newRow("control-option-K")
            << QList<Step>{flags(ctrl), flags(ctrl | opt), down(keyK, ctrl | opt)} << false << QString()
            << keyK << (ctrl | opt) << true;
        QTest::newRow("K alone") << QList<Step>{down(keyK)} << true << includeControlOrOption << dflt
                                 << dfltMods << false;
        QTest::newRow("command-shift-K") << QList<Step>{down(keyK, cmd | shift)} << true
                                         << includeControlOrOption << dflt << dfltMods << false;
        QTest::newRow("command-K") << QList<Step>{down(keyK, cmd)} << true << includeControlOrOption << dflt
                                   << dfltMods << false;
        QTest::newRow("control-Space")
            << QList<Step>{down(space, ctrl)} << true << inputSource << dflt << dfltMods << false;
        QTest::newRow("control-option-Space")
            << QList<Step>{down(space, ctrl | opt)} << true << inputSource << dflt << dfltMods << false;
        QTest::newRow("control-shift-Space") << QList<Step>{down(space, ctrl | shift)} << false << QString()
                                             << space << (ctrl | shift) << true;
        QTest::newRow("option-Space")
            << QList<Step>{down(space, opt)} << false << QString() << space << opt << true;
        // Caps lock, the keypad and function bits never take part.
        QTest::newRow("control-K with caps lock and fn")
            << QList<Step>{down(keyK, ctrl | caps | fn | pad)} << false << QString() << keyK << ctrl << true;
        // ⌥ then ⌥⌘ gives ⌥⌘ whether the keys are released one at a time or together.
        QTest::newRow("option then command, both released")
            << QList<Step>{flags(opt), flags(opt | cmd), flags(cmd), flags(0)} << false << QString() << only
            << (opt | cmd) << true;
        QTest::newRow("option then command, released together")
            << QList<Step>{flags(opt), flags(opt | cmd), flags(0)} << false << QString() << only
            << (opt | cmd) << true;
        QTest::newRow("option alone")
            << QList<Step>{flags(opt), flags(0)} << true << twoModifiers << dflt << dfltMods << false;
        QTest::newRow("shift and control")
            << QList<Step>{flags(shift), flags(shift | ctrl), flags(ctrl), flags(0)} << false << QString()
            << only << (shift | ctrl) << true;
        // Once a modifier has been released, the candidate stays ⌃⌥; pressing ⇧ afterwards does
        // not replace it.
        QTest::newRow("control-option, option up, shift down: the box keeps control-option")
            << QList<Step>{flags(ctrl),         flags(ctrl | opt), flags(ctrl),
                           flags(ctrl | shift), flags(shift),      flags(0)}
            << false << QString() << only << (ctrl | opt) << true;
        // The key press ended recording, so the later releases change nothing, and the saved ⌃⌥K
        // stands.
        QTest::newRow("control-option-K, then the modifiers released record nothing more")
            << QList<Step>{flags(ctrl), flags(ctrl | opt), down(keyK, ctrl | opt), flags(ctrl), flags(0)}
            << false << QString() << keyK << (ctrl | opt) << true;
        // The refused key empties the box too: the modifiers let go afterwards are no candidate, or
        // only the ones that are still held once a key is let go.
        QTest::newRow("control-option held, Space refused, then released together: nothing recorded")
            << QList<Step>{flags(ctrl), flags(ctrl | opt), down(space, ctrl | opt), flags(0)} << true
            << inputSource << dflt << dfltMods << false;
        QTest::newRow("control-option held, Space refused, then released one by one: control alone")
            << QList<Step>{flags(ctrl), flags(ctrl | opt), down(space, ctrl | opt), flags(ctrl), flags(0)}
            << true << twoModifiers << dflt << dfltMods << false;
        // Escape without ⌃ or ⌥ stops recording without saving, even with caps lock on. With ⌃⌥
        // held, Escape is recorded as a shortcut like any other key.
        QTest::newRow("Escape alone")
            << QList<Step>{down(escape)} << false << QString() << dflt << dfltMods << false;
        QTest::newRow("Escape with caps lock still stops")
            << QList<Step>{down(escape, caps)} << false << QString() << dflt << dfltMods << false;
        QTest::newRow("control-option-Escape")
            << QList<Step>{flags(ctrl), flags(ctrl | opt), down(escape, ctrl | opt)} << false << QString()
            << escape << (ctrl | opt) << true;
        QTest::newRow("a refusal, then an accepted key clears it")
            << QList<Step>{down(keyK), down(keyK, ctrl)} << false << QString() << keyK << ctrl << true;
        // Escape stops recording but leaves the earlier refusal text in place.
        QTest::newRow("a refusal, then Escape keeps it")
            << QList<Step>{down(keyK), down(escape)} << false << includeControlOrOption << dflt << dfltMods
            << false;
        // Taking the default ⌃⌥⌘ again still saves once, even though the stored value does not
        // change.
        QTest::newRow("the current reveal shortcut is taken again")
            << QList<Step>{flags(ctrl), flags(ctrl | opt), flags(ctrl | opt | cmd), flags(0)} << false
            << QString() << dflt << dfltMods << true;
    }
    void sequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(bool, recording);
        QFETCH(QString, rejection);
        QFETCH(quint16, keyCode);
        QFETCH(quint64, modifiers);
        QFETCH(bool, saves);

        auto w = makeWorld();
        QSignalSpy saved(w->store.get(), &ShortcutStore::saved);
        w->recorder->startRecording();
        for (const Step &step : steps) {
            // Read before sending, because the step may end recording; a press is consumed only if
            // recording was on when it arrived.
            const bool wasRecording = w->recorder->isRecording();
            const bool consumed =
                w->keys.send({step.keyDown ? KeyEvent::Type::keyDown : KeyEvent::Type::flagsChanged,
                              step.keyCode, step.modifiers});
            // Key presses never reach the window while recording; modifier changes always do.
            QCOMPARE(consumed, step.keyDown && wasRecording);
        }
        QCOMPARE(w->recorder->isRecording(), recording);
        QCOMPARE(w->recorder->rejection().value_or(QString()), rejection);
        QCOMPARE(w->store->shortcut(), (Shortcut{keyCode, modifiers}));
        // Recording pauses the hotkeys and holds exactly one intercepting monitor; ending it
        // releases both.
        QCOMPARE(w->hotkeys->isPaused(), recording);
        QCOMPARE(w->keys.interceptingCount(), recording ? 1 : 0);
        // Saved (and the monitors reinstalled) exactly when a combination was accepted.
        QCOMPARE(saved.count(), saves ? 1 : 0);
    }

    void hideShortcutClashNamesTheKeyOnTheCurrentLayout()
    {
        auto w = makeWorld();
        // The default hide shortcut is ⌥⌘ with the minus key.
        QCOMPARE(w->store->toggleShortcut(), (Shortcut{minus, opt | cmd}));
        w->recorder->startRecording();
        QVERIFY(w->keys.send({KeyEvent::Type::keyDown, minus, opt | cmd}));
        QVERIFY(w->recorder->isRecording());
        // The clash text names the key through keyName on the current layout, so the expected text
        // is built the same way rather than with a fixed character.
        QCOMPARE(*w->recorder->rejection(), QStringLiteral("That's already the hide shortcut (⌥⌘") +
                                                keyName(minus) + QStringLiteral(")."));
        // A modifier-only hide shortcut is named by its glyphs alone.
        w->store->setToggleShortcut(Shortcut{only, ctrl | shift});
        // ⌃, then ⌃⇧, then releasing both offers ⌃⇧, which now equals the hide shortcut; the
        // refusal keeps recording on.
        w->keys.send({KeyEvent::Type::flagsChanged, 0, ctrl});
        w->keys.send({KeyEvent::Type::flagsChanged, 0, ctrl | shift});
        w->keys.send({KeyEvent::Type::flagsChanged, 0, 0});
        QCOMPARE(*w->recorder->rejection(), QStringLiteral("That's already the hide shortcut (⌃⇧)."));
        QVERIFY(w->recorder->isRecording());
    }

    // Return and keypad Enter while recording, with the answer window open: refused like any key
    // without ⌃ or ⌥, kept from the window, and no answer starts. Once recording has ended the same
    // key answers.
    void returnWhileRecordingDoesNothing()
    {
        auto w = makeWorld();
        // With the window open, Return would otherwise start an answer; this is the case being
        // ruled out.
        w->windowOpen = true;
        w->recorder->startRecording();
        for (const quint16 key : {KeyCode::returnKey, KeyCode::keypadEnter}) {
            // Our own window's copy goes to the recorder, the global monitor's copy to the hotkeys.
            QVERIFY(w->keys.send({KeyEvent::Type::keyDown, key, 0}));
            // type delivers the global monitor's copy of the key, which must not start an answer
            // while recording.
            w->keys.type({KeyEvent::Type::keyDown, key, 0});
        }
        // The event loop runs so that any queued handling of the typed keys happens before the
        // checks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(w->recorder->isRecording());
        QCOMPARE(w->recorder->rejection().value_or(QString()), includeControlOrOption);
        QCOMPARE(w->store->shortcut(), ShortcutStore::defaultShortcut);
        QCOMPARE(w->actions, QStringList());

        w->recorder->stopRecording();
        w->keys.type({KeyEvent::Type::keyDown, KeyCode::returnKey, 0});
        // After recording ends, the same key must produce run; QTRY_COMPARE keeps processing
        // events until it does or times out.
        QTRY_COMPARE(w->actions, QStringList{"run"});
    }

    // While recording the hotkey manager ignores everything; afterwards the new shortcut works.
    void pausesTheHotkeysWhileRecording()
    {
        auto w = makeWorld();
        // Allows the global monitor, so the hotkey manager would see these modifier changes if it
        // were not paused.
        w->keys.globalAllowed = true;
        w->recorder->startRecording();
        QVERIFY(w->hotkeys->isPaused());
        // ⌃, ⌃⌥, ⌃⌥⌘, then release is the default reveal shortcut; while paused it must not open
        // the window.
        for (quint64 m : {ctrl, ctrl | opt, ctrl | opt | cmd})
            w->keys.flags(m);
        w->keys.flags(0);
        QCoreApplication::processEvents();
        QVERIFY(w->actions.isEmpty());

        w->recorder->stopRecording();
        QVERIFY(!w->hotkeys->isPaused());
        QCOMPARE(w->keys.interceptingCount(), 0);
        w->recorder->startRecording();
        // The accepted ⌃⌥K ends this recording at once, so the hotkeys are unpaused again, and the
        // reinstalled monitors open on ⌃⌥K.
        w->keys.send({KeyEvent::Type::keyDown, keyK, ctrl | opt});
        QVERIFY(!w->hotkeys->isPaused());
        w->keys.keyDown(keyK, ctrl | opt);
        QTRY_COMPARE(w->actions, QStringList{"open"});
    }

    // The global monitor sees the keys of our own windows too, and its copy of a recorded key may
    // come after recording has ended: it is no shortcut. Later keys are, across the wrap of the
    // server's clock too.
    void lateCopiesOfRecordedKeysAreNoShortcut_data()
    {
        QTest::addColumn<quint32>("recordedAt");
        QTest::addColumn<quint32>("laterAt");
        QTest::newRow("plain") << quint32(5000) << quint32(5001);
        QTest::newRow("across the wrap") << quint32(0xFFFFFFF0) << quint32(3);
    }
    void lateCopiesOfRecordedKeysAreNoShortcut()
    {
        QFETCH(quint32, recordedAt);
        QFETCH(quint32, laterAt);
        auto w = makeWorld();
        w->recorder->startRecording();
        // The fourth field is the event time. Both copies of the recorded press carry the same
        // time.
        QVERIFY(w->keys.send({KeyEvent::Type::keyDown, keyK, ctrl | opt, recordedAt}));
        QCOMPARE(w->store->shortcut(), (Shortcut{keyK, ctrl | opt}));
        // The global copy arrives after recording has ended and must not open the window.
        w->keys.type({KeyEvent::Type::keyDown, keyK, ctrl | opt, recordedAt});
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(w->actions.isEmpty());
        // A press with a later time opens the window. In the wrap row, 3 is 19 ticks after
        // 0xFFFFFFF0, because the clock runs through 0xFFFFFFFF to 0.
        w->keys.type({KeyEvent::Type::keyDown, keyK, ctrl | opt, laterAt});
        QTRY_COMPARE(w->actions, QStringList{"open"});
    }

    void startClearsTheRefusalAndStopKeepsIt()
    {
        auto w = makeWorld();
        QSignalSpy recordingChanged(w->recorder.get(), &ShortcutRecorder::isRecordingChanged);
        QSignalSpy rejectionChanged(w->recorder.get(), &ShortcutRecorder::rejectionChanged);
        w->recorder->startRecording();
        w->keys.send({KeyEvent::Type::keyDown, keyK, 0});
        w->keys.send({KeyEvent::Type::keyDown, keyK, shift}); // the same text again: no change told
        // Both presses give the same refusal text, so the change is announced only once.
        QCOMPARE(rejectionChanged.count(), 1);
        w->recorder->stopRecording();
        QCOMPARE(*w->recorder->rejection(), includeControlOrOption);
        // One change for starting and one for stopping.
        QCOMPARE(recordingChanged.count(), 2);
        // Events of a monitor that was removed go nowhere.
        QVERIFY(!w->keys.send({KeyEvent::Type::keyDown, keyK, ctrl}));
        QCOMPARE(w->store->shortcut(), ShortcutStore::defaultShortcut);

        w->recorder->startRecording();
        // Starting again clears the refusal that stopping left behind.
        QVERIFY(!w->recorder->rejection());
        // Starting again while recording keeps one monitor.
        w->recorder->startRecording();
        QCOMPARE(w->keys.interceptingCount(), 1);
    }

    void restoreDefaultStopsClearsAndSavesEvenWhenUnchanged()
    {
        auto w = makeWorld();
        w->store->setShortcut(Shortcut{keyK, ctrl});
        w->recorder->startRecording();
        w->keys.send({KeyEvent::Type::keyDown, keyK, 0});
        // The spy is made after the refused key, so it counts only the saves made by the two
        // restoreDefault calls.
        QSignalSpy saved(w->store.get(), &ShortcutStore::saved);
        // restoreDefault ends recording, unpauses the hotkeys, clears the refusal and writes the
        // default shortcut.
        w->recorder->restoreDefault();
        QVERIFY(!w->recorder->isRecording());
        QVERIFY(!w->hotkeys->isPaused());
        QVERIFY(!w->recorder->rejection());
        QCOMPARE(w->store->shortcut(), ShortcutStore::defaultShortcut);
        w->recorder->restoreDefault();
        // The second call changes nothing, yet it still saves.
        QCOMPARE(saved.count(), 2);
    }

    // A platform without an intercepting monitor leaves the recorder recording, with nothing to record.
    void withoutAMonitorItStaysRecording()
    {
        auto w = makeWorld();
        // With interception refused, the recorder still enters recording and pauses the hotkeys,
        // but nothing receives the events.
        w->keys.interceptAllowed = false;
        w->recorder->startRecording();
        QVERIFY(w->recorder->isRecording());
        QVERIFY(w->hotkeys->isPaused());
        // send returns false because no monitor consumes the press, and the store keeps its
        // default.
        QVERIFY(!w->keys.send({KeyEvent::Type::keyDown, keyK, ctrl | opt}));
        QCOMPARE(w->store->shortcut(), ShortcutStore::defaultShortcut);
        w->recorder->stopRecording();
        QVERIFY(!w->hotkeys->isPaused());
    }
};

QTEST_GUILESS_MAIN(TestShortcutRecorder)
#include "tst_shortcutrecorder.moc"
