/*
 * Answers what text a key types with no modifiers, through xkbcommon. The current layout is one
 * installed with setCurrent, else one made once for the process: a live X11 layout when DISPLAY is
 * set and its connection and XKB setup succeed, else the system's default named layout, else a
 * layout without keymap. X11Layout keeps its own xcb connection and builds keymap and state anew
 * for each question; NamedLayout holds one fixed keymap.
 */
#include "platform/KeyboardLayout.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Level 0 of the given layout is the key's unshifted symbol, and only its first keysym counts; a
// null keymap or an out-of-range keycode gives empty text, so callers need no checks.
QString firstLevelText(xkb_keymap *keymap, xkb_layout_index_t layout, quint32 keycode)
{
    if (!keymap || keycode < xkb_keymap_min_keycode(keymap) || keycode > xkb_keymap_max_keycode(keymap))
        return {};
    const xkb_keysym_t *syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms);
    if (count <= 0)
        return {};
    // A keysym with no character converts to 0, which the control-character test below also turns
    // into empty text.
    const char32_t codePoint = xkb_keysym_to_utf32(syms[0]);
    // Control characters (Return, Tab, Escape…) have no printable name.
    if (codePoint < 0x20 || codePoint == 0x7F)
        return {};
    return QString::fromUcs4(&codePoint, 1);
}

struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

class NamedLayout final : public KeyboardLayout
{
public:
    explicit NamedLayout(Keymap keymap) : m_keymap(std::move(keymap)) {}
    QString unmodifiedText(quint32 x11KeyCode) const override
    {
        return firstLevelText(m_keymap.get(), 0, x11KeyCode);
    }

private:
    Keymap m_keymap;
};

// Reads the keymap and the active group from the X server on every question, so that a layout
// switched while the program runs is taken into account.
class X11Layout final : public KeyboardLayout
{
public:
    explicit X11Layout(const QByteArray &displayName = {})
    {
        // A null name makes xcb take the display from DISPLAY.
        m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)
            || !xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                            XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                            nullptr, nullptr, nullptr, nullptr)) {
            // xcb_connect returns a connection in an error state rather than null, which must
            // still be disconnected; m_connection left null marks the layout unusable.
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        // A negative device id means failure, which isUsable checks.
        m_device = xkb_x11_get_core_keyboard_device_id(m_connection);
    }
    ~X11Layout() override
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool isUsable() const { return m_connection && m_context && m_device >= 0; }

    QString unmodifiedText(quint32 x11KeyCode) const override
    {
        if (!isUsable())
            return {};
        Keymap keymap(xkb_x11_keymap_new_from_device(m_context.get(), m_connection, m_device,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap)
            return {};
        xkb_state *state = xkb_x11_state_new_from_device(keymap.get(), m_connection, m_device);
        xkb_layout_index_t layout = 0;
        if (state) {
            // The group active for this key right now; an invalid answer leaves group 0.
            const xkb_layout_index_t active = xkb_state_key_get_layout(state, x11KeyCode);
            if (active != XKB_LAYOUT_INVALID)
                layout = active;
            xkb_state_unref(state);
        }
        return firstLevelText(keymap.get(), layout, x11KeyCode);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    Context m_context;
    int32_t m_device = -1;
};

KeyboardLayout *installedLayout = nullptr;

KeyboardLayout &systemLayout()
{
    // Chosen once, on first use, by a thread-safe static initialiser; the layout lives until the
    // program ends.
    static std::unique_ptr<KeyboardLayout> layout = []() -> std::unique_ptr<KeyboardLayout> {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            auto x11 = std::make_unique<X11Layout>();
            if (x11->isUsable())
                return x11;
        }
        // No X server: the system's default rules and layout.
        if (auto named = KeyboardLayout::fromNames(QString()))
            return named;
        // Last resort: a null keymap, for which every key gives empty text.
        return std::make_unique<NamedLayout>(nullptr);
    }();
    return *layout;
}

} // namespace

KeyboardLayout &KeyboardLayout::current()
{
    // An installed layout is not owned here: the caller keeps it alive until setCurrent replaces
    // it.
    return installedLayout ? *installedLayout : systemLayout();
}

void KeyboardLayout::setCurrent(KeyboardLayout *layout)
{
    installedLayout = layout;
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromX11Display(const QString &displayName)
{
    // Null rather than an unusable layout; unlike systemLayout, there is no fallback.
    auto layout = std::make_unique<X11Layout>(displayName.toLocal8Bit());
    if (!layout->isUsable())
        return nullptr;
    return layout;
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromNames(const QString &layout, const QString &variant)
{
    Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return nullptr;
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    xkb_rule_names names{};
    // Empty names become null, so xkbcommon uses its defaults for them.
    names.layout = layout.isEmpty() ? nullptr : layoutName.constData();
    names.variant = variant.isEmpty() ? nullptr : variantName.constData();
    Keymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return nullptr;
    return std::make_unique<NamedLayout>(std::move(keymap));
}
