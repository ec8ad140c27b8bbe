#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// Modifier-flag bits of key events and shortcuts. The values are the stored format of shortcuts
// and must not change. The keys behind them follow Qt: command is Ctrl, the key that applications'
// own shortcuts use, and control is Super.
namespace ModifierFlag {
constexpr quint64 capsLock = 0x10000;
constexpr quint64 shift = 0x20000;
constexpr quint64 control = 0x40000;  // ⌃, Super
constexpr quint64 option = 0x80000;   // ⌥, Alt
constexpr quint64 command = 0x100000; // ⌘, Ctrl
constexpr quint64 numericPad = 0x200000;
constexpr quint64 help = 0x400000;
constexpr quint64 function = 0x800000;
// Any other held modifier (AltGr, Mod3…), which has no glyph: a key pressed with it is another key
// press, so it spoils Enter and exact matches.
constexpr quint64 otherModifier = 0x1000000;
// The bits that take part in matching and recording: the device-independent bits without caps
// lock, numeric pad and function.
constexpr quint64 shortcutMask = 0xFF5E0000;
} // namespace ModifierFlag

// Virtual key codes the program names directly.
namespace KeyCode {
constexpr quint16 returnKey = 36;
constexpr quint16 tab = 48;
constexpr quint16 space = 49;
constexpr quint16 deleteKey = 51;
constexpr quint16 escape = 53;
constexpr quint16 keypadEnter = 76;
constexpr quint16 minus = 27; // the key right of 0 on a US keyboard
constexpr quint16 equal = 24;
constexpr quint16 modifiersOnly = 0xFFFF;
} // namespace KeyCode

// A key shortcut: a key with modifiers, or modifiers alone (keyCode 0xFFFF).
struct Shortcut
{
    quint16 keyCode = 0;
    quint64 modifiers = 0;

    bool isModifierOnly() const { return keyCode == KeyCode::modifiersOnly; }
    bool operator==(const Shortcut &) const = default;

    // {"keyCode":…,"modifiers":…}
    QByteArray toJson() const;
    // Requires both members as whole numbers in range; other members are ignored.
    static std::optional<Shortcut> fromJson(const QByteArray &json);

    // The modifier glyphs followed by the key's name, e.g. "⌃⌥⌘" or "⌥⌘-".
    QString displayText() const;
};

// Why `candidate` cannot be one of the global shortcuts, in the words the recorder shows, or none
// when it can. A key needs ⌃ or ⌥ (⌘ and ⇧ alone belong to other programs' shortcuts and to
// typing) and must not switch the input source; modifiers alone need two of ⌃ ⌥ ⇧ ⌘; and a reveal
// shortcut must differ from the hide shortcut `hide` (none when the hide shortcut itself is checked).
// The recorder refuses what this refuses, and the store ignores such a stored shortcut.
std::optional<QString> shortcutRejection(const Shortcut &candidate, const std::optional<Shortcut> &hide);

// "⌃", "⌥", "⇧", "⌘" for the bits that are set, always in that order.
QString modifierSymbols(quint64 modifiers);
// The key's name: a fixed name for special keys, otherwise what the key types on the current
// keyboard layout without modifiers, upper-cased; "?" when there is none.
QString keyName(quint16 keyCode);
