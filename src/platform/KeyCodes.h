#pragma once

#include <QtGlobal>

#include <optional>

// The program's virtual key codes (the stored format of shortcuts, fixed by the key positions of
// an ANSI keyboard: 0 is the key of "A" on a US layout, 36 Return, 76 keypad Enter…) and the X11
// key codes of the same physical keys (evdev code + 8).
namespace KeyCodes {

std::optional<quint16> virtualFromX11(quint32 x11KeyCode);
std::optional<quint32> x11FromVirtual(quint16 virtualKeyCode);

// The modifier flags (ModifierFlag bits) of an X11 key-event state: Shift, Lock, Control,
// Mod1 (Alt) and Mod4 (Super) have their own; Mod3 and Mod5 (AltGr, ISO_Level3_Shift) share
// ModifierFlag::otherModifier. Mod2 (NumLock) has none: it is a lock, not a held key.
quint64 modifierFlagsFromX11State(unsigned int state);

} // namespace KeyCodes
