#pragma once

#include <QtGlobal>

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
