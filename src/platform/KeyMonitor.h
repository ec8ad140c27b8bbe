#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// One key event as the hotkey rules see it: a key going down, or a change of the held modifier
// keys. Key codes and modifier bits are the program's own (the values stored in a Shortcut):
// shift 0x20000, control/Super 0x40000, option/Alt 0x80000, command/Ctrl 0x100000, caps lock 0x10000.
struct KeyEvent
{
    enum class Type { keyDown, flagsChanged };

    Type type = Type::keyDown;
    quint16 keyCode = 0;
    // For keyDown the modifiers held while the key went down; for flagsChanged the modifiers held
    // once the change has happened.
    quint64 modifierFlags = 0;
    // The display server's time of the event in milliseconds (it wraps after 2^32), the same for
    // every monitor that sees the event; 0 when unknown. Not part of what the event is.
    quint32 time = 0;

    bool operator==(const KeyEvent &other) const
    {
        return type == other.type && keyCode == other.keyCode && modifierFlags == other.modifierFlags;
    }
};

// Observe-only key monitors. A global monitor reports the key events of every program, a local
// monitor those sent to this program's own windows. Neither consumes anything: every key still
// reaches the window it was meant for. Handlers are called on the main thread, one event at a
// time in the order the keys were pressed, and each physical key event reaches exactly one of the
// installed kinds of monitor.
class KeyMonitorPlatform
{
public:
    using Handler = std::function<void(const KeyEvent &)>;
    using Handle = int;

    virtual ~KeyMonitorPlatform() = default;

    // Whether the global monitor can run here: the display server lets us observe every
    // program's keys.
    virtual bool isGlobalMonitoringAvailable() = 0;
    // A monitor of the keys sent to every program, or none when the platform refuses it.
    virtual std::optional<Handle> addGlobalMonitor(Handler handler) = 0;
    // A monitor of the keys sent to this program's own windows; always granted.
    virtual Handle addLocalMonitor(Handler handler) = 0;
    // Removing a handle that is no longer installed is harmless.
    virtual void removeMonitor(Handle handle) = 0;

    // Decides, while the event is being delivered, whether it is consumed (true) or goes on to the
    // window (false).
    using InterceptHandler = std::function<bool(const KeyEvent &)>;
    // A monitor of the keys sent to this program's own windows that sees each one before any
    // window does and may consume it; removed with removeMonitor(). None where the platform
    // cannot intercept keys.
    virtual std::optional<Handle> addInterceptingMonitor(InterceptHandler handler)
    {
        Q_UNUSED(handler);
        return std::nullopt;
    }

    // The process-wide platform: the X11 one unless a test installed another.
    static KeyMonitorPlatform &instance();
    // Installs `platform` (not owned); nullptr restores the default.
    static void setInstance(KeyMonitorPlatform *platform);
};
