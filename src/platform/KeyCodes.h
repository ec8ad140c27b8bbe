#pragma once

#include <QtGlobal>

#include <optional>

// The program's virtual key codes (the stored format of shortcuts, fixed by the key positions of
// an ANSI keyboard: 0 is the key of "A" on a US layout, 36 Return, 76 keypad Enter…) and the X11
// key codes of the same physical keys (evdev code + 8).
namespace KeyCodes {

std::optional<quint16> virtualFromX11(quint32 x11KeyCode);
std::optional<quint32> x11FromVirtual(quint16 virtualKeyCode);

// The modifier flags (ModifierFlag bits) of an X11 key-event state, as Qt maps its modifiers:
// Control is command (⌘, the key of applications' own shortcuts), Mod4 (Super) is control (⌃),
// Mod1 (Alt) is option (⌥), Shift is shift and Lock caps lock. Mod3 and Mod5 (AltGr,
// ISO_Level3_Shift) share ModifierFlag::otherModifier. Mod2 (NumLock) has none: it is a lock, not
// a held key.
quint64 modifierFlagsFromX11State(unsigned int state);

} // namespace KeyCodes
