/*
 * Drives HotkeyManager through a fake key-monitor platform, a shortcut store on its own temporary
 * INI file, and FakeSession, whose callbacks record each action the manager asks for. Table rows
 * are lists of modifier changes, key-downs, fade ends and reinstalls, replayed in order. The
 * manager handles events in later event-loop turns, so each test drains the loop before it
 * compares the recorded calls. The rows cover the reveal latch, exact matching of the hide
 * shortcut with caps lock ignored, answering on Return or keypad Enter only while the window
 * counts as open, pausing, and the log lines written on each monitor install.
 */
#include "engine/HotkeyManager.h"

#include "common/FakeKeyMonitorPlatform.h"
#include "common/RecordingSystemLog.h"
#include "engine/Shortcut.h"
#include "engine/ShortcutStore.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// Short names for the ModifierFlag bits, so table rows can spell each event's modifier set by
// OR-ing them.
constexpr quint64 caps = ModifierFlag::capsLock, shift = ModifierFlag::shift, ctrl = ModifierFlag::control,
                  opt = ModifierFlag::option, cmd = ModifierFlag::command, pad = ModifierFlag::numericPad,
                  fn = ModifierFlag::function, other = ModifierFlag::otherModifier;
// Raw key codes named only for the rows that use them.
constexpr quint16 rightArrow = 124, space = 49, letterA = 0;

// One step of a table row: a key event, or the end of the window's fade-out.
struct Step
{
    // flags is a modifier-state change with keyCode unused; fadeEnds and reinstall carry no key
    // data and are acted on by the test, not the platform.
    enum Kind { flags, down, fadeEnds, reinstall } kind;
    quint16 keyCode = 0;
    quint64 modifiers = 0;
};
// Builders that keep table rows short; the fields a builder leaves unset stay zero.
Step flags(quint64 modifiers) { return {Step::flags, 0, modifiers}; }
Step down(quint16 keyCode, quint64 modifiers = 0) { return {Step::down, keyCode, modifiers}; }
Step fadeEnds() { return {Step::fadeEnds}; }
Step reinstall() { return {Step::reinstall}; }
// Pressing control, option and command one after another.
QList<Step> pressRevealKeys() { return {flags(ctrl), flags(ctrl | opt), flags(ctrl | opt | cmd)}; }
// Lets go of the keys in reverse order, ending with no modifiers, which breaks an exact match of
// the reveal combination.
QList<Step> releaseAll() { return {flags(ctrl | opt), flags(ctrl), flags(0)}; }

// The answer session as the rules see it: open() opens at once; dismiss() starts a fade-out and
// the window counts as open until the fade ends.
struct FakeSession
{
    // Only open() sets this and dismiss() never clears it; a fadeEnds step sets it false, so
    // between dismiss and fade end the window still counts as open.
    bool isOpen = false;
    // Every action in the order the manager asked for it; the rows compare against this list.
    QStringList calls;
    // Counts reads of the pointer target, so a test can check it is read once per answer and not
    // inside a monitor handler.
    int pointerReads = 0;

    // Each callback captures this, so the session must outlive the manager; every test declares
    // the session before the manager, which destroys it after.
    HotkeyManager::Actions actions()
    {
        return HotkeyManager::Actions{
            .isAnswerWindowOpen = [this] { return isOpen; },
            .open = [this] { calls << "open"; isOpen = true; },
            .dismiss = [this] { calls << "dismiss"; },
            .pointerTarget =
                [this] {
                    ++pointerReads;
                    OpenAIClient::CaptureTarget target;
                    // A fixed target, so every answer records the same line, "run display 2 x
                    // 0.25".
                    target.displayNumber = 2;
                    target.xFraction = 0.25;
                    return target;
                },
            .run =
                [this](const OpenAIClient::CaptureTarget &target) {
                    // %1 takes the int 2 and %2 the double 0.25, which gives the text matched by
                    // the run constant in rules_data.
                    calls << QStringLiteral("run display %1 x %2").arg(target.displayNumber).arg(target.xFraction);
                },
        };
    }
};

void drain()
{
    // Each event is handled in a task of its own, and Enter queues one more: two turns suffice.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
} // namespace

// Needed so addColumn and QFETCH can store and fetch step lists and shortcuts as test data.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(Shortcut)

class TestHotkeyManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the settings files so each store starts empty and one row's saved shortcuts never
    // reach the next.
    int m_settingsCount = 0;

    // The store owns its QSettings; the file lives in m_dir, which goes away with the test object.
    std::unique_ptr<ShortcutStore> makeStore()
    {
        return std::make_unique<ShortcutStore>(std::make_unique<QSettings>(
            m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_settingsCount)), QSettings::IniFormat));
    }

private slots:
    void rules_data()
    {
        QTest::addColumn<Shortcut>("reveal");
        QTest::addColumn<Shortcut>("hide");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("calls");

        const Shortcut defaultReveal = ShortcutStore::defaultShortcut;
        const Shortcut defaultHide = ShortcutStore::defaultToggleShortcut;
        const QString run = QStringLiteral("run display 2 x 0.25");

        // The fourth change repeats the full set; the latch holds, so the window opens only once.
        QTest::newRow("holding control, option and command opens once")
            << defaultReveal << defaultHide << pressRevealKeys() + QList<Step>{flags(ctrl | opt | cmd)}
            << QStringList{"open"};
        QTest::newRow("two of the three keys do nothing")
            << defaultReveal << defaultHide << QList<Step>{flags(ctrl), flags(ctrl | opt)} << QStringList{};
        // The second press finds the window still open (no fade end came), so it dismisses.
        QTest::newRow("released and pressed again, it closes")
            << defaultReveal << defaultHide << pressRevealKeys() + releaseAll() + pressRevealKeys()
            << QStringList{"open", "dismiss"};
        // Adding shift breaks the exact match and resets the latch; releasing it matches again,
        // and with the window open that fires as dismiss.
        QTest::newRow("shift pressed and released while held fires again")
            << defaultReveal << defaultHide
            << pressRevealKeys() + QList<Step>{flags(ctrl | opt | cmd | shift), flags(ctrl | opt | cmd)}
            << QStringList{"open", "dismiss"};
        QTest::newRow("command, option, control fires at the third key")
            << defaultReveal << defaultHide << QList<Step>{flags(cmd), flags(cmd | opt), flags(cmd | opt | ctrl)}
            << QStringList{"open"};
        QTest::newRow("with shift held first nothing fires")
            << defaultReveal << defaultHide
            << QList<Step>{flags(shift), flags(shift | ctrl), flags(shift | ctrl | opt), flags(shift | ctrl | opt | cmd)}
            << QStringList{};
        // Same as the row before, except that dropping shift leaves exactly the three keys, which
        // counts as a fresh match.
        QTest::newRow("with shift held first it fires when shift is released")
            << defaultReveal << defaultHide
            << QList<Step>{flags(shift), flags(shift | ctrl), flags(shift | ctrl | opt), flags(shift | ctrl | opt | cmd),
                           flags(ctrl | opt | cmd)}
            << QStringList{"open"};
        // Caps lock is ignored both for matching and for resetting the latch, so the combination
        // stays latched and fires only once.
        QTest::newRow("caps lock neither fires nor resets the latch")
            << defaultReveal << defaultHide
            << pressRevealKeys() + QList<Step>{flags(ctrl | opt | cmd | caps), flags(ctrl | opt | cmd)}
            << QStringList{"open"};
        QTest::newRow("the combination with caps lock on fires")
            << defaultReveal << defaultHide << QList<Step>{flags(caps | ctrl), flags(caps | ctrl | opt | cmd)}
            << QStringList{"open"};
        // The reveal is modifier-only; key-down events, even one whose code is
        // KeyCode::modifiersOnly, must not trigger it.
        QTest::newRow("a key pressed with the combination held is no reveal")
            << defaultReveal << defaultHide
            << QList<Step>{down(letterA, ctrl | opt | cmd), down(KeyCode::modifiersOnly, ctrl | opt | cmd)}
            << QStringList{};
        // After reinstalling, the same held combination fires again; the window is open, so it
        // dismisses.
        QTest::newRow("reinstalling clears the latch")
            << defaultReveal << defaultHide << pressRevealKeys() + QList<Step>{reinstall(), flags(ctrl | opt | cmd)}
            << QStringList{"open", "dismiss"};

        QTest::newRow("hide shortcut with caps lock closes")
            << defaultReveal << defaultHide << QList<Step>{down(KeyCode::minus, opt | cmd | caps)}
            << QStringList{"dismiss"};
        // Option alone, one modifier too many and none at all all miss the hide shortcut.
        QTest::newRow("hide shortcut needs its exact modifiers")
            << defaultReveal << defaultHide
            << QList<Step>{down(KeyCode::minus, opt), down(KeyCode::minus, opt | cmd | shift), down(KeyCode::minus)}
            << QStringList{};
        // Hide and reveal share the combination; hide wins, so dismiss is called although the
        // window was never opened.
        QTest::newRow("modifier-only hide is tested before the reveal and shares the latch")
            << defaultReveal << Shortcut{KeyCode::modifiersOnly, ctrl | opt | cmd}
            << pressRevealKeys() + QList<Step>{flags(ctrl | opt | cmd)} << QStringList{"dismiss"};
        // The keypad and function bits are dropped on both presses; the second press finds the
        // window open and dismisses.
        QTest::newRow("a key shortcut recorded with the right arrow ignores the keypad and function bits")
            << Shortcut{rightArrow, ctrl | opt} << defaultHide
            << QList<Step>{down(rightArrow, ctrl | opt | pad | fn), down(rightArrow, ctrl | opt | fn)}
            << QStringList{"open", "dismiss"};
        // The second press dismisses because the window still counts as open; only after fadeEnds
        // does the third press open it again.
        QTest::newRow("a key shortcut toggles")
            << Shortcut{space, opt | cmd} << defaultHide
            << QList<Step>{down(space, opt | cmd), down(space, opt | cmd), fadeEnds(), down(space, opt | cmd)}
            << QStringList{"open", "dismiss", "open"};

        QTest::newRow("Return while the window is open answers")
            << defaultReveal << defaultHide << pressRevealKeys() + QList<Step>{down(KeyCode::returnKey)}
            << QStringList{"open", run};
        // Caps lock and the keypad bit do not stop keypad Enter from answering.
        QTest::newRow("keypad Enter with caps lock and the keypad bit answers")
            << defaultReveal << defaultHide << pressRevealKeys() + QList<Step>{down(KeyCode::keypadEnter, caps | pad)}
            << QStringList{"open", run};
        QTest::newRow("shift-Return and control-Return do not answer")
            << defaultReveal << defaultHide
            << pressRevealKeys() + QList<Step>{down(KeyCode::returnKey, shift), down(KeyCode::returnKey, ctrl)}
            << QStringList{"open"};
        // The otherModifier bit blocks answering, with or without caps lock.
        QTest::newRow("AltGr-Return and Mod3-Return do not answer")
            << defaultReveal << defaultHide
            << pressRevealKeys() + QList<Step>{down(KeyCode::returnKey, other), down(KeyCode::keypadEnter, other | caps)}
            << QStringList{"open"};
        // With otherModifier added, neither the space reveal nor the minus hide matches.
        QTest::newRow("a key shortcut held with AltGr is another key press")
            << Shortcut{space, opt | cmd} << defaultHide
            << QList<Step>{down(space, opt | cmd | other), down(KeyCode::minus, opt | cmd | other)} << QStringList{};
        QTest::newRow("AltGr held with the three keys is no reveal until it is let go")
            << defaultReveal << defaultHide
            << QList<Step>{flags(other), flags(other | ctrl), flags(other | ctrl | opt), flags(other | ctrl | opt | cmd),
                           flags(ctrl | opt | cmd)}
            << QStringList{"open"};
        QTest::newRow("Return while the window is closed does nothing")
            << defaultReveal << defaultHide << QList<Step>{down(KeyCode::returnKey), down(KeyCode::keypadEnter)}
            << QStringList{};
        // The hide shortcut dismisses, but isOpen stays true until the fade ends, so Return still
        // answers.
        QTest::newRow("Return during the fade-out still answers")
            << defaultReveal << defaultHide
            << pressRevealKeys() + QList<Step>{down(KeyCode::minus, opt | cmd), down(KeyCode::returnKey)}
            << QStringList{"open", "dismiss", run};
        QTest::newRow("Return after the fade-out does nothing")
            << defaultReveal << defaultHide
            << pressRevealKeys() + QList<Step>{down(KeyCode::minus, opt | cmd), fadeEnds(), down(KeyCode::returnKey)}
            << QStringList{"open", "dismiss"};
        // Return matches the hide shortcut first, so it dismisses instead of answering.
        QTest::newRow("a hide shortcut on Return wins over answering")
            << defaultReveal << Shortcut{KeyCode::returnKey, 0}
            << pressRevealKeys() + QList<Step>{down(KeyCode::returnKey)} << QStringList{"open", "dismiss"};
        // Unlike the space toggle, a reveal on Return opens while closed but answers, not
        // dismisses, while open.
        QTest::newRow("a reveal shortcut on Return opens while closed and answers while open")
            << Shortcut{KeyCode::returnKey, 0} << defaultHide
            << QList<Step>{down(KeyCode::returnKey), down(KeyCode::returnKey)} << QStringList{"open", run};
    }
    // Replays one row against a fresh store and manager, then compares the session's calls after a
    // final drain.
    void rules()
    {
        QFETCH(Shortcut, reveal);
        QFETCH(Shortcut, hide);
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, calls);

        RecordingSystemLog log;
        FakeKeyMonitorPlatform platform;
        FakeSession session;
        auto store = makeStore();
        // Both shortcuts are saved before the manager exists, so start() installs with the row's
        // values.
        store->setShortcut(reveal);
        store->setToggleShortcut(hide);
        HotkeyManager manager(platform, *store, session.actions());
        manager.start();

        for (const Step &step : steps) {
            switch (step.kind) {
            case Step::flags:
                platform.flags(step.modifiers);
                break;
            case Step::down:
                platform.keyDown(step.keyCode, step.modifiers);
                break;
            case Step::fadeEnds:
                // Drains first so events queued before the fade are handled while the window still
                // counts as open.
                drain();
                session.isOpen = false;
                break;
            case Step::reinstall:
                // Drains first so earlier events are handled before the latch is cleared by the
                // reinstall.
                drain();
                manager.installMonitors();
                break;
            }
        }
        drain();
        QCOMPARE(session.calls, calls);
    }

    // Nothing is decided inside the monitors' handlers: the events are handled in later turns of
    // the main thread, in the order they arrived.
    void eventsAreHandledLaterInOrder()
    {
        RecordingSystemLog log;
        FakeKeyMonitorPlatform platform;
        FakeSession session;
        auto store = makeStore();
        HotkeyManager manager(platform, *store, session.actions());
        manager.start();

        for (const Step &step : pressRevealKeys())
            platform.flags(step.modifiers);
        platform.keyDown(KeyCode::returnKey, 0);
        // Right after the events nothing has run and the pointer is unread, since handling waits
        // for later turns.
        QVERIFY(session.calls.isEmpty());
        QCOMPARE(session.pointerReads, 0);
        drain();
        // Open comes before the answer, matching the order the events arrived in.
        QCOMPARE(session.calls, (QStringList{"open", "run display 2 x 0.25"}));
        QCOMPARE(session.pointerReads, 1);
    }

    void pausedManagerIgnoresEverything_data()
    {
        QTest::addColumn<bool>("pauseBeforeTyping");
        QTest::newRow("paused before the keys") << true;
        QTest::newRow("paused with the keys already queued") << false;
    }
    void pausedManagerIgnoresEverything()
    {
        QFETCH(bool, pauseBeforeTyping);
        RecordingSystemLog log;
        FakeKeyMonitorPlatform platform;
        FakeSession session;
        // The window counts as open, so an unpaused Return would answer at once.
        session.isOpen = true;
        auto store = makeStore();
        HotkeyManager manager(platform, *store, session.actions());
        manager.start();

        if (pauseBeforeTyping)
            manager.setPaused(true);
        for (const Step &step : pressRevealKeys())
            platform.flags(step.modifiers);
        platform.keyDown(KeyCode::returnKey, 0);
        platform.keyDown(KeyCode::minus, opt | cmd);
        // In the row that did not pause earlier, the events are already queued; pausing before the
        // drain still drops them all.
        manager.setPaused(true);
        drain();
        QVERIFY(session.calls.isEmpty());

        manager.setPaused(false);
        platform.keyDown(KeyCode::returnKey, 0);
        drain();
        // Unpausing does not replay the dropped events; only the new Return answers.
        QCOMPARE(session.calls, QStringList{"run display 2 x 0.25"});
    }

    // Start-up and every reinstall: the two shortcuts, then exactly one of the two outcome lines.
    void installLogsOnePairPerInstall_data()
    {
        QTest::addColumn<bool>("globalAllowed");
        QTest::addColumn<QStringList>("lines");
        const QString shortcuts =
            QStringLiteral("Quorvel [info] Reveal shortcut: ⌃⌥⌘; hide shortcut: ⌥⌘%1.").arg(keyName(KeyCode::minus));
        const QString installed = QStringLiteral("Quorvel [success] Global keyboard shortcuts installed.");
        const QString refused = QStringLiteral(
            "Quorvel [error] Could not install global shortcuts — Accessibility permission is required.");
        // The header and the permission line appear once; each of the three installs (start,
        // installMonitors, saving the shortcut) adds a shortcut line and an outcome line.
        QTest::newRow("global monitor granted")
            << true
            << QStringList{"Quorvel [info] HotkeyManager.start() — installing global keyboard shortcuts.",
                           "Quorvel [info] AXIsProcessTrusted = true.",
                           shortcuts, installed, shortcuts, installed, shortcuts, installed};
        QTest::newRow("global monitor refused")
            << false
            << QStringList{"Quorvel [info] HotkeyManager.start() — installing global keyboard shortcuts.",
                           "Quorvel [info] AXIsProcessTrusted = false.",
                           shortcuts, refused, shortcuts, refused, shortcuts, refused};
    }
    void installLogsOnePairPerInstall()
    {
        QFETCH(bool, globalAllowed);
        QFETCH(QStringList, lines);
        FakeKeyMonitorPlatform platform;
        platform.globalAllowed = globalAllowed;
        FakeSession session;
        auto store = makeStore();
        HotkeyManager manager(platform, *store, session.actions());
        // Created after the manager but before start(), so construction writes nothing here while
        // the start-up lines are kept.
        RecordingSystemLog log;
        manager.start();
        manager.installMonitors();
        // Saving a shortcut reinstalls, also when the value is unchanged.
        store->setShortcut(store->shortcut());
        QCOMPARE(log.lines, lines);
        // The old monitors are gone: one of each kind (or the local one alone) remains.
        QCOMPARE(platform.globalCount(), globalAllowed ? 1 : 0);
        QCOMPARE(platform.localCount(), 1);
    }

    void actionLogLines_data()
    {
        QTest::addColumn<Shortcut>("hide");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("lines");
        // The reveal combination is spelled with the control, option and command symbols.
        const QString opened = "Quorvel [success] Shortcut (⌃⌥⌘) matched — opening the answer window.";
        // Opens, releases, answers on Return, then presses again; the window is still open, so the
        // last press closes it.
        QTest::newRow("open, answer, close")
            << ShortcutStore::defaultToggleShortcut
            << pressRevealKeys() + releaseAll() + QList<Step>{down(KeyCode::returnKey)} + pressRevealKeys()
            << QStringList{opened,
                           "Quorvel [success] Enter pressed with the answer window open — saving the pointer target "
                           "and capturing its display.",
                           "Quorvel [success] Shortcut (⌃⌥⌘) pressed while the answer window is up — closing it."};
        // The expected text shows ⌥⌘ before the key name; caps lock in the event adds nothing to
        // it.
        QTest::newRow("hide shortcut with a key names the event's modifiers and the key")
            << ShortcutStore::defaultToggleShortcut << QList<Step>{down(KeyCode::minus, opt | cmd | caps)}
            << QStringList{QStringLiteral("Quorvel [success] Hide shortcut (⌥⌘%1) matched — dismissing.")
                               .arg(keyName(KeyCode::minus))};
        // The hide shortcut matches at the second change, when exactly shift and command are held.
        QTest::newRow("modifier-only hide shortcut names the modifiers alone")
            << Shortcut{KeyCode::modifiersOnly, shift | cmd} << QList<Step>{flags(shift), flags(shift | cmd)}
            << QStringList{"Quorvel [success] Hide shortcut (⇧⌘) matched — dismissing."};
    }
    void actionLogLines()
    {
        QFETCH(Shortcut, hide);
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, lines);
        FakeKeyMonitorPlatform platform;
        FakeSession session;
        auto store = makeStore();
        store->setToggleShortcut(hide);
        HotkeyManager manager(platform, *store, session.actions());
        manager.start();
        // The expected lines hold no install lines, so the recorder is created only after start().
        RecordingSystemLog log;
        for (const Step &step : steps) {
            // These rows hold only flags and key-down steps, so every other step is sent as a
            // key-down.
            if (step.kind == Step::flags)
                platform.flags(step.modifiers);
            else
                platform.keyDown(step.keyCode, step.modifiers);
        }
        drain();
        QCOMPARE(log.lines, lines);
    }
};

QTEST_GUILESS_MAIN(TestHotkeyManager)
#include "tst_hotkeymanager.moc"
