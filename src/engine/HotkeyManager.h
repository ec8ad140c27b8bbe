#pragma once

#include "engine/OpenAIClient.h"
#include "platform/KeyMonitor.h"

#include <QObject>

#include <functional>
#include <optional>

class ShortcutStore;

// Watches every key press and every change of the held modifiers, in all programs, and turns them
// into the three keyboard actions: the reveal shortcut opens the answer window (or closes it while
// it is open), the hide shortcut closes it, and Return or keypad Enter without modifiers, while
// the window is open, answers the question under the pointer. It only observes: every key also
// reaches the program it was meant for. Main thread only.
class HotkeyManager final : public QObject
{
    Q_OBJECT
public:
    // What the rules act on: the answer session and the pointer. real() is the shared session
    // state and the pointer's current target; tests record the calls instead.
    struct Actions
    {
        // The session's mode is not idle (ready, loading, streaming or answered).
        std::function<bool()> isAnswerWindowOpen;
        std::function<void()> open;
        std::function<void()> dismiss;
        std::function<OpenAIClient::CaptureTarget()> pointerTarget;
        std::function<void(const OpenAIClient::CaptureTarget &)> run;

        static Actions real();
    };

    // The key events' modifiers count under this mask: caps lock, numeric pad and function never
    // take part.
    static constexpr quint64 modifierMask = 0xFF5E0000;

    static HotkeyManager &shared();
    HotkeyManager(KeyMonitorPlatform &platform, ShortcutStore &store, Actions actions,
                  QObject *parent = nullptr);
    ~HotkeyManager() override;

    // Logs whether global monitoring is possible, then installs the monitors. Called once at launch.
    void start();
    // Replaces both monitors and clears the modifier-only latch; logs the two shortcuts and whether
    // the global monitor could be installed. Runs after every save of a shortcut as well.
    void installMonitors();

    // Set by the shortcut recorder while it records: every event is then dropped, also those
    // already queued.
    bool isPaused() const { return m_isPaused; }
    void setPaused(bool paused) { m_isPaused = paused; }
    // The global monitor also sees the keys typed into our own windows, and may hand them on only
    // after recording has ended: events from no later than `time` (the display server's time of
    // the last key the recorder took) are dropped as if they had come while paused.
    void ignoreEventsUpTo(quint32 time) { m_ignoredUpTo = time; }

private:
    void handle(const KeyEvent &event);
    void handleFlagsChanged(quint64 modifiers);
    void toggleAnswerWindow();
    void queueHandling(const KeyEvent &event);

    KeyMonitorPlatform &m_platform;
    ShortcutStore &m_store;
    Actions m_actions;
    std::optional<KeyMonitorPlatform::Handle> m_globalMonitor;
    std::optional<KeyMonitorPlatform::Handle> m_localMonitor;
    bool m_isPaused = false;
    std::optional<quint32> m_ignoredUpTo;
    // A modifier-only shortcut has fired and the held modifiers have not changed since.
    bool m_modifierShortcutFired = false;
};
