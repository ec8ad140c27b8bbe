/*
 * Checks the translator that turns X key presses and releases into key events. Each data row is a
 * list of steps, each step holding an X keycode, whether it is a press, and the X state before it,
 * along with the events expected from them. The test feeds the steps to a single translator in
 * order and keeps only the events that translate returns. It then compares those events one by one
 * by type, key code and modifier flags. Releases of ordinary keys yield nothing, so the event list
 * can be shorter than the step list.
 */
#include "platform/X11KeyTranslator.h"

#include <QtTest>

// KeyEvent has to be a registered metatype so that QList<KeyEvent> can serve as a QTest data
// column.
Q_DECLARE_METATYPE(KeyEvent)

namespace {
// X masks pass through unchanged so that the expected modifiers read as X state bits.
X11KeyTranslator makeTranslator()
{
    // The standard modifier map and locking masks are used as they are, so the rows below also
    // test which keycodes those tables treat as modifier keys.
    return X11KeyTranslator(X11KeyTranslator::standardModifierMap(), X11KeyTranslator::standardLockingMasks,
                            [](unsigned keycode) { return quint16(keycode); },
                            [](unsigned state) { return quint64(state); });
}

// One X key event as the server reports it; stateBefore is the X state field, which describes the
// modifiers before this event takes effect.
struct Step
{
    unsigned keycode;
    bool press;
    unsigned stateBefore;
};

// Keycodes as the server sends them; every one except letterA, returnKey and keypadEnter is
// expected to be taken for a modifier key by the standard map.
constexpr unsigned shiftL = 50, capsLock = 66, controlL = 37, controlR = 105, altL = 64, superL = 133,
                   numLock = 77, altGr = 92, letterA = 38, returnKey = 36, keypadEnter = 104;
// The X core modifier masks, from Shift at bit 0 up to Mod5 at bit 7.
constexpr unsigned Shift = 0x1, Lock = 0x2, Control = 0x4, Mod1 = 0x8, Mod2 = 0x10, Mod4 = 0x40, Mod5 = 0x80;

KeyEvent flags(unsigned keycode, unsigned modifiers)
{
    return KeyEvent{KeyEvent::Type::flagsChanged, quint16(keycode), modifiers};
}
KeyEvent down(unsigned keycode, unsigned modifiers)
{
    return KeyEvent{KeyEvent::Type::keyDown, quint16(keycode), modifiers};
}
} // namespace

// Declared after Step so that the steps column can hold a list of them.
Q_DECLARE_METATYPE(QList<Step>)

class TestX11KeyTranslator : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<KeyEvent>>("events");

        // Each event carries the state after its own key. For example, pressing Alt with Control
        // already held gives Control | Mod1, and releasing Super from Control | Mod1 | Mod4 gives
        // Control | Mod1.
        QTest::newRow("modifiers report the state after the press and after the release")
            << QList<Step>{{controlL, true, 0}, {altL, true, Control}, {superL, true, Control | Mod1},
                           {superL, false, Control | Mod1 | Mod4}, {altL, false, Control | Mod1},
                           {controlL, false, Control}}
            << QList<KeyEvent>{flags(controlL, Control), flags(altL, Control | Mod1),
                               flags(superL, Control | Mod1 | Mod4), flags(superL, Control | Mod1),
                               flags(altL, Control), flags(controlL, 0)};

        // The press keeps both held modifiers, and the release returns no event at all.
        QTest::newRow("an ordinary key goes down with the held modifiers; its release is silent")
            << QList<Step>{{letterA, true, Shift | Control}, {letterA, false, Shift | Control}}
            << QList<KeyEvent>{down(letterA, Shift | Control)};

        // Keypad Enter keeps Mod2 (Num Lock) as it came in the state.
        QTest::newRow("Return and keypad Enter are key presses, not modifiers")
            << QList<Step>{{returnKey, true, 0}, {keypadEnter, true, Mod2}}
            << QList<KeyEvent>{down(returnKey, 0), down(keypadEnter, Mod2)};

        // Releasing controlR must leave Control set, because controlL has been pressed and not yet
        // released.
        QTest::newRow("the left key of a pair is still held when the right one is released")
            << QList<Step>{{controlL, true, 0}, {controlR, true, Control}, {controlR, false, Control},
                           {controlL, false, Control}}
            << QList<KeyEvent>{flags(controlL, Control), flags(controlR, Control), flags(controlR, Control),
                               flags(controlL, 0)};

        // The state of 0 before the controlR press shows that Control was no longer down, so the
        // earlier controlL press no longer counts, and releasing controlR reports 0.
        QTest::newRow("a release we never saw does not keep the modifier alive")
            << QList<Step>{{controlL, true, 0}, {controlR, true, 0}, {controlR, false, Control}}
            << QList<KeyEvent>{flags(controlL, Control), flags(controlR, Control), flags(controlR, 0)};

        // Locking keys do not change the reported flags: the Caps Lock press from state 0 reports
        // 0, and only the release, whose state before already has Lock, reports Lock.
        QTest::newRow("caps lock and num lock report the modifiers unchanged")
            << QList<Step>{{capsLock, true, 0}, {capsLock, false, Lock}, {numLock, true, Lock},
                           {numLock, false, Lock | Mod2}, {shiftL, true, Lock | Mod2}}
            << QList<KeyEvent>{flags(capsLock, 0), flags(capsLock, Lock), flags(numLock, Lock),
                               flags(numLock, Lock | Mod2), flags(shiftL, Lock | Mod2 | Shift)};

        // AltGr shows up as Mod5, and Return pressed while it is held carries Mod5.
        QTest::newRow("AltGr is a held modifier that goes down with Return")
            << QList<Step>{{altGr, true, 0}, {returnKey, true, Mod5}, {altGr, false, Mod5}}
            << QList<KeyEvent>{flags(altGr, Mod5), down(returnKey, Mod5), flags(altGr, 0)};

        // 0x100 is X's Button1Mask; it is dropped and only Shift remains.
        QTest::newRow("pointer buttons in the state are not modifiers")
            << QList<Step>{{shiftL, true, 0x100}} << QList<KeyEvent>{flags(shiftL, Shift)};
    }
    void sequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<KeyEvent>, events);
        X11KeyTranslator translator = makeTranslator();
        QList<KeyEvent> seen;
        for (const Step &step : steps) {
            // translate returns an optional, which is empty for steps that produce no event, such
            // as ordinary key releases.
            if (const auto event = translator.translate(step.keycode, step.press, step.stateBefore))
                seen.append(*event);
        }
        // The sizes are checked first so that the indexed comparisons below cannot run past the
        // end of events.
        QCOMPARE(seen.size(), events.size());
        for (qsizetype i = 0; i < seen.size(); ++i) {
            QCOMPARE(int(seen[i].type), int(events[i].type));
            QCOMPARE(seen[i].keyCode, events[i].keyCode);
            QCOMPARE(seen[i].modifierFlags, events[i].modifierFlags);
        }
    }
};

QTEST_GUILESS_MAIN(TestX11KeyTranslator)
#include "tst_x11keytranslator.moc"
