#pragma once

#include "platform/ModifierFlags.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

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
