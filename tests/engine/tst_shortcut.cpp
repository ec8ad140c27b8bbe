/*
 * Tests for shortcut handling: decoding and encoding a shortcut's JSON form, the glyph string for
 * a modifier mask, layout-dependent key names and display text, the two-way table between X11 key
 * codes and virtual key codes, X11 state bits as modifier flags, the translation of one physical
 * modifier press, and the rules that refuse a shortcut. Most tests are data driven: a _data slot
 * adds rows, and QtTest runs the slot of the same name once per row, fetching the columns by name.
 * Tests that name keys first install a layout through LayoutScope, because keyName and displayText
 * read the current layout.
 */
#include "engine/Shortcut.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"
#include "platform/X11KeyTranslator.h"

#include <QtTest>

namespace {
// Installs a layout compiled from XKB names for the lifetime of the object.
struct LayoutScope
{
    // The layout member is initialised before the body runs, so setCurrent receives the layout
    // just compiled. keyNames checks that the pointer is non-null after construction.
    explicit LayoutScope(const QString &name) : layout(KeyboardLayout::fromNames(name))
    {
        KeyboardLayout::setCurrent(layout.get());
    }
    // The destructor body runs before the unique_ptr member is destroyed. The current layout is
    // therefore cleared while the object it points to still exists, and a later test never finds a
    // freed layout installed.
    ~LayoutScope() { KeyboardLayout::setCurrent(nullptr); }
    std::unique_ptr<KeyboardLayout> layout;
};
} // namespace

class TestShortcut : public QObject
{
    Q_OBJECT
private slots:
    // Rows give the JSON input, whether it must decode, and the expected fields. Both members must
    // be present and must be whole, non-negative JSON numbers, not strings or null, and keyCode
    // must fit in 16 bits: 65535 passes, while 65536 and -1 fail. Member order and extra members
    // do not matter, and modifiers are kept bit for bit, unknown bits included: 4278190080 comes
    // back as 0xFF000000.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<qulonglong>("modifiers");
        // 1835008 is 0x1C0000, the control, option and command bits added together (0x40000 +
        // 0x80000 + 0x100000), as the X11 state rows below show.
        QTest::newRow("default reveal") << QByteArray(R"({"keyCode":65535,"modifiers":1835008})") << true << 65535 << 0x1C0000ull;
        QTest::newRow("member order free") << QByteArray(R"({"modifiers":1572864,"keyCode":27})") << true << 27 << 0x180000ull;
        QTest::newRow("extra members ignored") << QByteArray(R"({"keyCode":0,"modifiers":0,"label":"x"})") << true << 0 << 0ull;
        // 4194304 is 0x400000, the help bit; decoding keeps it even though it prints no glyph.
        QTest::newRow("help bit kept") << QByteArray(R"({"keyCode":1,"modifiers":4194304})") << true << 1 << 0x400000ull;
        QTest::newRow("large modifiers") << QByteArray(R"({"keyCode":1,"modifiers":4278190080})") << true << 1 << 0xFF000000ull;
        QTest::newRow("missing modifiers") << QByteArray(R"({"keyCode":27})") << false << 0 << 0ull;
        QTest::newRow("missing keyCode") << QByteArray(R"({"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("keyCode 65536") << QByteArray(R"({"keyCode":65536,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("negative keyCode") << QByteArray(R"({"keyCode":-1,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("negative modifiers") << QByteArray(R"({"keyCode":1,"modifiers":-1})") << false << 0 << 0ull;
        QTest::newRow("fractional keyCode") << QByteArray(R"({"keyCode":1.5,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("number in quotes") << QByteArray(R"({"keyCode":"27","modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("null member") << QByteArray(R"({"keyCode":null,"modifiers":0})") << false << 0 << 0ull;
        QTest::newRow("array") << QByteArray(R"([27,0])") << false << 0 << 0ull;
        QTest::newRow("not JSON") << QByteArray("keyCode=27") << false << 0 << 0ull;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0ull;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        // The keyCode and modifiers columns are read only when the row is expected to decode.
        const auto shortcut = Shortcut::fromJson(json);
        QCOMPARE(shortcut.has_value(), decodes);
        if (decodes) {
            QCOMPARE(int(shortcut->keyCode), keyCode);
            QCOMPARE(qulonglong(shortcut->modifiers), modifiers);
        }
    }

    // Encoding writes keyCode before modifiers, with modifiers in decimal (0x180000 is 1572864).
    // Decoding that text must give an equal Shortcut; the optional comparison relies on Shortcut's
    // operator==.
    void encodingRoundTrips()
    {
        const Shortcut shortcut{27, 0x180000};
        QCOMPARE(shortcut.toJson(), QByteArray(R"({"keyCode":27,"modifiers":1572864})"));
        QCOMPARE(Shortcut::fromJson(shortcut.toJson()), std::optional<Shortcut>(shortcut));
    }

    // Glyphs always come in the fixed order ⌃⌥⇧⌘, whatever order the bits have. Only those four
    // bits print anything: help (0x400000), caps lock (0x10000) and keypad (0x200000) add nothing.
    void modifierSymbols_data()
    {
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<QString>("symbols");
        QTest::newRow("none") << 0ull << "";
        QTest::newRow("help alone") << 0x400000ull << "";
        QTest::newRow("caps lock and keypad ignored") << 0x210000ull << "";
        QTest::newRow("control option command") << 0x1C0000ull << "⌃⌥⌘";
        QTest::newRow("command control shift in fixed order") << 0x160000ull << "⌃⇧⌘";
        QTest::newRow("all four") << 0x1E0000ull << "⌃⌥⇧⌘";
        QTest::newRow("shift") << 0x20000ull << "⇧";
        QTest::newRow("option command") << 0x180000ull << "⌥⌘";
    }
    void modifierSymbols()
    {
        QFETCH(qulonglong, modifiers);
        QFETCH(QString, symbols);
        // The :: prefix selects the free function rather than this test slot, which has the same
        // name.
        QCOMPARE(::modifierSymbols(modifiers), symbols);
    }

    // The us/fr loop covers keys whose names come from a fixed table, so they must match on both
    // layouts. The rows after it depend on what the current layout types for the key, upper-cased.
    // "?" is expected when the code is unknown or the key types no text.
    void keyNames_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("name");
        // Fixed names do not depend on the layout.
        for (const char *layout : {"us", "fr"}) {
            const QString l = QString::fromLatin1(layout);
            QTest::addRow("%s return", layout) << l << 36 << "↩";
            QTest::addRow("%s tab", layout) << l << 48 << "⇥";
            QTest::addRow("%s space", layout) << l << 49 << "Space";
            QTest::addRow("%s delete", layout) << l << 51 << "⌫";
            QTest::addRow("%s escape", layout) << l << 53 << "⎋";
            QTest::addRow("%s left", layout) << l << 123 << "←";
            QTest::addRow("%s up", layout) << l << 126 << "↑";
            QTest::addRow("%s F1", layout) << l << 122 << "F1";
            QTest::addRow("%s F5", layout) << l << 96 << "F5";
            QTest::addRow("%s F12", layout) << l << 111 << "F12";
        }
        QTest::newRow("us A") << "us" << 0 << "A";
        QTest::newRow("us minus") << "us" << 27 << "-";
        QTest::newRow("us equal") << "us" << 24 << "=";
        QTest::newRow("us digit 1") << "us" << 18 << "1";
        QTest::newRow("us slash") << "us" << 44 << "/";
        // On fr, the key at virtual code 0 types Q, and the one at 12 types A; the name follows
        // the layout, not the key's position.
        QTest::newRow("fr A key types Q") << "fr" << 0 << "Q";
        QTest::newRow("fr Q key types A") << "fr" << 12 << "A";
        QTest::newRow("fr minus key") << "fr" << 27 << ")";
        QTest::newRow("fr digit row unshifted") << "fr" << 18 << "&";
        QTest::newRow("de Y key types Z") << "de" << 16 << "Z";
        // Upper-casing is done on the whole string, so ß becomes the two letters SS rather than a
        // single character.
        QTest::newRow("de sharp s upper-cased fully") << "de" << 27 << "SS";
        QTest::newRow("ru letters upper-cased") << "ru" << 0 << "Ф";
        QTest::newRow("unknown key code") << "us" << 0x7FFF << "?";
        QTest::newRow("key with no text (keypad enter)") << "us" << 76 << "?";
    }
    void keyNames()
    {
        QFETCH(QString, layout);
        QFETCH(int, keyCode);
        QFETCH(QString, name);
        // The layout stays installed only for this row; the scope's destructor clears it before
        // the next row runs.
        LayoutScope scope(layout);
        QVERIFY(scope.layout);
        QCOMPARE(keyName(quint16(keyCode)), name);
    }

    // The text is the modifier glyphs followed by the key name. A modifier-only code (0xFFFF in
    // these rows) adds no name, so 0x1C0000 gives just ⌃⌥⌘. Key 27 with 0x180000 gives ⌥⌘ followed
    // by the us name of key 27, "-".
    void displayText_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("modifier-only shows glyphs only") << 0xFFFF << 0x1C0000ull << "⌃⌥⌘";
        QTest::newRow("hide default") << 27 << 0x180000ull << "⌥⌘-";
        QTest::newRow("key without modifiers") << 49 << 0ull << "Space";
    }
    void displayText()
    {
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        QFETCH(QString, text);
        // displayText names the key from the current layout, so the us layout is installed to make
        // the expected text fixed.
        LayoutScope scope(QStringLiteral("us"));
        QCOMPARE((Shortcut{quint16(keyCode), modifiers}).displayText(), text);
    }

    // Each row is one pair that must map in both directions, for example X11 code 38 (A) and
    // virtual code 0.
    void x11KeyCodesMapBothWays_data()
    {
        QTest::addColumn<int>("x11");
        QTest::addColumn<int>("virtualCode");
        QTest::newRow("A") << 38 << 0;
        QTest::newRow("Return") << 36 << 36;
        QTest::newRow("keypad Enter") << 104 << 76;
        QTest::newRow("Space") << 65 << 49;
        QTest::newRow("Escape") << 9 << 53;
        QTest::newRow("minus") << 20 << 27;
        QTest::newRow("Tab") << 23 << 48;
        QTest::newRow("BackSpace") << 22 << 51;
        QTest::newRow("F1") << 67 << 122;
        QTest::newRow("F12") << 96 << 111;
        QTest::newRow("Left") << 113 << 123;
        QTest::newRow("Up") << 111 << 126;
        QTest::newRow("keypad 0") << 90 << 82;
        // The modifier keys pair as Qt pairs them: Ctrl is the command key, Super the control key.
        QTest::newRow("left Control: left command") << 37 << 55;
        QTest::newRow("right Control: right command") << 105 << 54;
        QTest::newRow("left Super: left control") << 133 << 59;
        QTest::newRow("right Super: right control") << 134 << 62;
        QTest::newRow("left Alt: left option") << 64 << 58;
        QTest::newRow("right Alt: right option") << 108 << 61;
        QTest::newRow("left Shift") << 50 << 56;
        QTest::newRow("right Shift") << 62 << 60;
    }
    void x11KeyCodesMapBothWays()
    {
        QFETCH(int, x11);
        QFETCH(int, virtualCode);
        QCOMPARE(KeyCodes::virtualFromX11(quint32(x11)), std::optional<quint16>(quint16(virtualCode)));
        QCOMPARE(KeyCodes::x11FromVirtual(quint16(virtualCode)), std::optional<quint32>(quint32(x11)));
    }

    // For every virtual code below 0xFFFF that has an X11 code, this checks that the X11 code has
    // not been seen before and that it maps back to the same virtual code. Together, these checks
    // make the table one-to-one.
    void everyMappedKeyMapsBack()
    {
        // No two virtual codes may share a physical key, or a key would be reported as another.
        QSet<quint32> seen;
        for (int code = 0; code < 0xFFFF; ++code) {
            const auto x11 = KeyCodes::x11FromVirtual(quint16(code));
            if (!x11)
                continue;
            QVERIFY2(!seen.contains(*x11), qPrintable(QStringLiteral("X11 code %1 used twice").arg(*x11)));
            seen.insert(*x11);
            QCOMPARE(KeyCodes::virtualFromX11(*x11), std::optional<quint16>(quint16(code)));
        }
        // More than 100 mapped keys are required, so an almost empty table cannot pass the loop
        // above trivially.
        QVERIFY(seen.size() > 100);
        // X11 key code 0 has no virtual code.
        QCOMPARE(KeyCodes::virtualFromX11(0), std::nullopt);
    }

    // The X state bits as Qt reads them: Control is ⌘ (Qt::ControlModifier, the key of applications'
    // own shortcuts), Mod4 (Super) is ⌃ (Qt::MetaModifier), Mod1 (Alt) is ⌥.
    void x11StateToModifierFlags_data()
    {
        // State bits combine bit by bit. For example, 0x4C is Control, Mod1 and Mod4, giving
        // 0x100000 | 0x80000 | 0x40000 = 0x1C0000. Lock gives 0x10000, which prints nothing. Num
        // lock (Mod2) and the button bits give no flag. Mod3 and Mod5 both give 0x1000000, which
        // also prints no glyph.
        QTest::addColumn<uint>("state");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<QString>("symbols");
        QTest::newRow("none") << 0u << 0ull << "";
        QTest::newRow("shift") << 0x1u << 0x20000ull << "⇧";
        QTest::newRow("lock") << 0x2u << 0x10000ull << "";
        QTest::newRow("control is command") << 0x4u << 0x100000ull << "⌘";
        QTest::newRow("alt is option") << 0x8u << 0x80000ull << "⌥";
        QTest::newRow("numlock has no flag") << 0x10u << 0ull << "";
        QTest::newRow("super is control") << 0x40u << 0x40000ull << "⌃";
        QTest::newRow("control alt super: the default reveal") << 0x4Cu << 0x1C0000ull << "⌃⌥⌘";
        QTest::newRow("alt control: the default hide's modifiers") << 0xCu << 0x180000ull << "⌥⌘";
        QTest::newRow("control shift") << 0x5u << 0x120000ull << "⇧⌘";
        QTest::newRow("super shift") << 0x41u << 0x60000ull << "⌃⇧";
        QTest::newRow("mouse buttons ignored") << 0x100u << 0ull << "";
        QTest::newRow("AltGr (mod5) is another modifier") << 0x80u << 0x1000000ull << "";
        QTest::newRow("mod3 is another modifier") << 0x20u << 0x1000000ull << "";
        QTest::newRow("control AltGr") << 0x84u << 0x1100000ull << "⌘";
    }
    void x11StateToModifierFlags()
    {
        QFETCH(uint, state);
        QFETCH(qulonglong, flags);
        QFETCH(QString, symbols);
        QCOMPARE(qulonglong(KeyCodes::modifierFlagsFromX11State(state)), flags);
        // This second comparison checks the same flags through the glyph printer, so Lock and Mod5
        // must add nothing visible.
        QCOMPARE(::modifierSymbols(KeyCodes::modifierFlagsFromX11State(state)), symbols);
    }

    // Pressing one physical modifier key, with the key table and the modifier map of a stock X
    // server: the key it is reported as and the glyph it adds.
    void physicalModifierKeys_data()
    {
        QTest::addColumn<uint>("x11");
        QTest::addColumn<int>("virtualCode");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("Control_L") << 37u << 55 << 0x100000ull << "⌘";
        QTest::newRow("Control_R") << 105u << 54 << 0x100000ull << "⌘";
        QTest::newRow("Super_L") << 133u << 59 << 0x40000ull << "⌃";
        QTest::newRow("Super_R") << 134u << 62 << 0x40000ull << "⌃";
        QTest::newRow("Alt_L") << 64u << 58 << 0x80000ull << "⌥";
        QTest::newRow("Alt_R") << 108u << 61 << 0x80000ull << "⌥";
        QTest::newRow("Shift_L") << 50u << 56 << 0x20000ull << "⇧";
        QTest::newRow("Shift_R") << 62u << 60 << 0x20000ull << "⇧";
    }
    void physicalModifierKeys()
    {
        QFETCH(uint, x11);
        QFETCH(int, virtualCode);
        QFETCH(qulonglong, flags);
        QFETCH(QString, symbol);
        // The translator receives the stock modifier map, the locking masks, a key-code lookup
        // that falls back to 0xFFFF for unmapped codes, and the state-to-flags function.
        X11KeyTranslator translator(
            X11KeyTranslator::standardModifierMap(), X11KeyTranslator::standardLockingMasks,
            [](unsigned keycode) { return KeyCodes::virtualFromX11(keycode).value_or(0xFFFF); },
            &KeyCodes::modifierFlagsFromX11State);
        // A press of a lone modifier key must come out as a flagsChanged event carrying the key's
        // own virtual code and only that key's flag.
        const auto pressed = translator.translate(x11, true, 0);
        QVERIFY(pressed);
        QCOMPARE(int(pressed->type), int(KeyEvent::Type::flagsChanged));
        QCOMPARE(int(pressed->keyCode), virtualCode);
        QCOMPARE(qulonglong(pressed->modifierFlags), flags);
        QCOMPARE(::modifierSymbols(pressed->modifierFlags), symbol);
    }

    // The rule the recorder applies to a new reveal shortcut and the store to a stored one.
    void refusals_data()
    {
        // Each row holds a candidate shortcut, whether it is checked as a reveal shortcut (which
        // passes the hide shortcut ⌥⌘- in for comparison), and the expected refusal text, empty
        // when the candidate is accepted. Under these rows, a key needs ⌃ or ⌥; modifiers alone
        // need two of ⌃⌥⇧⌘, and help does not count; a reveal shortcut may not equal the hide
        // shortcut exactly.
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<bool>("checkedAsReveal");
        QTest::addColumn<QString>("rejection");
        constexpr quint64 shift = ModifierFlag::shift, ctrl = ModifierFlag::control,
                          opt = ModifierFlag::option, cmd = ModifierFlag::command, help = ModifierFlag::help;
        constexpr int only = KeyCode::modifiersOnly, keyA = 0, keyK = 40, space = KeyCode::space,
                      returnKey = KeyCode::returnKey;
        const QString include =
            QStringLiteral("Include ⌃ or ⌥ so it doesn't clash with other apps' shortcuts.");
        const QString inputSource =
            QStringLiteral("That switches the input source. Try another combination.");
        const QString two = QStringLiteral("Hold at least two modifier keys, such as ⌃⌥.");
        const QString hide = QStringLiteral("That's already the hide shortcut (⌥⌘-).");

        // A key needs ⌃ (Super) or ⌥ (Alt): Ctrl and Ctrl+Shift are other programs' shortcuts.
        QTest::newRow("Ctrl+A (⌘A)") << keyA << qulonglong(cmd) << true << include;
        QTest::newRow("Ctrl+Shift+K (⇧⌘K)") << keyK << qulonglong(cmd | shift) << true << include;
        QTest::newRow("Shift+K (⇧K)") << keyK << qulonglong(shift) << true << include;
        QTest::newRow("bare Return") << returnKey << 0ull << true << include;
        QTest::newRow("Return with help only") << returnKey << qulonglong(help) << true << include;
        QTest::newRow("Super+K (⌃K)") << keyK << qulonglong(ctrl) << true << QString();
        QTest::newRow("Alt+K (⌥K)") << keyK << qulonglong(opt) << true << QString();
        QTest::newRow("Ctrl+Alt+K (⌥⌘K)") << keyK << qulonglong(opt | cmd) << true << QString();
        QTest::newRow("Super+Return (⌃↩)") << returnKey << qulonglong(ctrl) << true << QString();
        // Space is refused as an input-source switch only when the modifiers are exactly ⌃ or ⌃⌥.
        // Adding ⇧ or ⌘ lets it through, and ⌥ alone passes.
        QTest::newRow("⌃Space") << space << qulonglong(ctrl) << true << inputSource;
        QTest::newRow("⌃⌥Space") << space << qulonglong(ctrl | opt) << true << inputSource;
        QTest::newRow("⌃⇧Space") << space << qulonglong(ctrl | shift) << true << QString();
        QTest::newRow("⌃Space with ⌘") << space << qulonglong(ctrl | cmd) << true << QString();
        QTest::newRow("⌥Space") << space << qulonglong(opt) << true << QString();
        // Modifiers alone need two of the four.
        QTest::newRow("no modifiers") << only << 0ull << true << two;
        QTest::newRow("Shift alone") << only << qulonglong(shift) << true << two;
        QTest::newRow("Ctrl alone") << only << qulonglong(cmd) << true << two;
        QTest::newRow("Shift with help") << only << qulonglong(shift | help) << true << two;
        QTest::newRow("⇧⌃") << only << qulonglong(shift | ctrl) << true << QString();
        QTest::newRow("⌃⌥⌘") << only << qulonglong(ctrl | opt | cmd) << true << QString();
        // A reveal shortcut differs from the hide shortcut; the hide shortcut itself has no such rule.
        QTest::newRow("the hide shortcut as reveal")
            << int(KeyCode::minus) << qulonglong(opt | cmd) << true << hide;
        QTest::newRow("the hide shortcut checked as hide")
            << int(KeyCode::minus) << qulonglong(opt | cmd) << false << QString();
        // Adding ⇧ makes the combination differ from the hide shortcut, so it is accepted.
        QTest::newRow("the hide shortcut with Shift")
            << int(KeyCode::minus) << qulonglong(opt | cmd | shift) << true << QString();
        // Checking as hide skips only the clash rule; the key rule and the two-modifier rule still
        // apply.
        QTest::newRow("bare Return as hide") << returnKey << 0ull << false << include;
        QTest::newRow("no modifiers as hide") << only << 0ull << false << two;
    }
    void refusals()
    {
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        QFETCH(bool, checkedAsReveal);
        QFETCH(QString, rejection);
        LayoutScope scope(QStringLiteral("us"));
        // Only reveal checks get the hide shortcut {minus, 0x180000}, that is ⌥⌘-. With nullopt,
        // no clash can be reported.
        const std::optional<Shortcut> hide =
            checkedAsReveal ? std::optional<Shortcut>(Shortcut{KeyCode::minus, 0x180000}) : std::nullopt;
        // A missing rejection becomes an empty string, so accepted rows compare equal to
        // QString().
        QCOMPARE(shortcutRejection(Shortcut{quint16(keyCode), modifiers}, hide).value_or(QString()),
                 rejection);
    }
};

// Runs the tests under a QCoreApplication without a GUI. The moc include below is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestShortcut)
#include "tst_shortcut.moc"
