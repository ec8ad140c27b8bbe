#include "platform/X11KeyTranslator.h"

namespace {
constexpr unsigned holdingMasks = 0xFF; // Shift, Lock, Control, Mod1…Mod5
}

X11KeyTranslator::X11KeyTranslator(ModifierMap modifierMap, unsigned lockingMasks,
                                   KeyCodeMapper keyCode, FlagsMapper flags)
    : m_modifierMap(modifierMap)
    , m_lockingMasks(lockingMasks)
    , m_keyCode(std::move(keyCode))
    , m_flags(std::move(flags))
{
}

X11KeyTranslator::ModifierMap X11KeyTranslator::standardModifierMap()
{
    ModifierMap map{};
    map[50] = map[62] = 0x1;   // Shift_L, Shift_R
    map[66] = 0x2;             // Caps_Lock
    map[37] = map[105] = 0x4;  // Control_L, Control_R
    map[64] = map[108] = 0x8;  // Alt_L, Alt_R
    map[77] = 0x10;            // Num_Lock
    map[133] = map[134] = 0x40; // Super_L, Super_R
    map[92] = 0x80;             // ISO_Level3_Shift (AltGr)
    return map;
}

std::optional<KeyEvent> X11KeyTranslator::translate(unsigned x11Keycode, bool press, unsigned stateBefore)
{
    if (x11Keycode > 255)
        return std::nullopt;
    const unsigned mask = m_modifierMap[x11Keycode];

    // A release we never saw (a key let go while another program's grab hid it, or one held
    // before we started) must not keep a modifier alive: the server's own state wins.
    for (unsigned code = 0; code < 256; ++code) {
        if (m_held[code] && !(stateBefore & m_modifierMap[code]))
            m_held[code] = false;
    }

    if (mask == 0) {
        if (!press)
            return std::nullopt;
        return KeyEvent{KeyEvent::Type::keyDown, m_keyCode(x11Keycode), m_flags(stateBefore & holdingMasks)};
    }

    unsigned stateAfter = stateBefore;
    if (!(mask & m_lockingMasks)) {
        m_held[x11Keycode] = press;
        if (press) {
            stateAfter |= mask;
        } else {
            // Left and right keys of one modifier share its mask: it stays while either is down.
            bool stillHeld = false;
            for (unsigned code = 0; code < 256; ++code)
                stillHeld = stillHeld || (m_held[code] && m_modifierMap[code] == mask);
            if (!stillHeld)
                stateAfter &= ~mask;
        }
    }
    return KeyEvent{KeyEvent::Type::flagsChanged, m_keyCode(x11Keycode), m_flags(stateAfter & holdingMasks)};
}
