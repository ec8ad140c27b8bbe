#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// The current keyboard layout, asked what a key types.
class KeyboardLayout
{
public:
    virtual ~KeyboardLayout() = default;

    // The text the key of this X11 key code types with no modifier in the active layout
    // (its first-level symbol), or an empty text when it types none.
    virtual QString unmodifiedText(quint32 x11KeyCode) const = 0;

    // The layout in use: the X server's when there is a display, else the system default.
    static KeyboardLayout &current();
    // Installs `layout` (not owned) in place of the current one; nullptr restores it.
    static void setCurrent(KeyboardLayout *layout);

    // The layout of an X display (e.g. ":1"), followed as it changes; nullptr when the display
    // cannot be reached or has no keyboard extension.
    static std::unique_ptr<KeyboardLayout> fromX11Display(const QString &displayName);
    // A layout compiled from XKB names, e.g. fromNames("fr") or fromNames("de", "nodeadkeys").
    // Returns nullptr when the names do not make a keymap.
    static std::unique_ptr<KeyboardLayout> fromNames(const QString &layout, const QString &variant = {});
};
