#pragma once

#include "platform/KeyMonitor.h"

#include <array>
#include <functional>
#include <optional>

// Turns the X server's key presses and releases into the key-down and flags-changed events of
// the hotkey rules. X reports the modifier state as it was before each event; a flags-changed
// event must carry the state after it, so the translator follows which modifier keys are held.
// One translator per stream of events (the recorded stream, our own windows' stream).
class X11KeyTranslator
{
public:
    // X keycode → the X modifier mask it sets (Shift 0x1, Lock 0x2, Control 0x4, Mod1 0x8 … Mod5
    // 0x80), or 0 for a key that is no modifier.
    using ModifierMap = std::array<unsigned, 256>;
    using KeyCodeMapper = std::function<quint16(unsigned x11Keycode)>;
    using FlagsMapper = std::function<quint64(unsigned x11State)>;

    // `lockingMasks`: the masks of keys that toggle rather than hold (Caps Lock, Num Lock): their
    // presses report the modifiers unchanged.
    X11KeyTranslator(ModifierMap modifierMap, unsigned lockingMasks, KeyCodeMapper keyCode,
                     FlagsMapper flags);

    // The layout of a stock X server (evdev keycodes): Shift 50/62, Lock 66, Control 37/105,
    // Mod1 64/108, Mod2 (Num Lock) 77, Mod4 133/134, Mod5 (AltGr) 92.
    static ModifierMap standardModifierMap();
    static constexpr unsigned standardLockingMasks = 0x2 | 0x10;

    // The event for one X key press or release, or none (the release of an ordinary key).
    std::optional<KeyEvent> translate(unsigned x11Keycode, bool press, unsigned stateBefore);

private:
    ModifierMap m_modifierMap;
    unsigned m_lockingMasks;
    KeyCodeMapper m_keyCode;
    FlagsMapper m_flags;
    std::array<bool, 256> m_held{};
};
