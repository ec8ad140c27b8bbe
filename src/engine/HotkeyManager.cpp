/*
 * Turns key events from the platform's two monitors into the session actions. Each monitor
 * callback only queues the event; handle() later drops it if paused or no later than the ignore
 * time, masks the modifiers, and sends modifier changes to handleFlagsChanged() and key presses
 * through the hide shortcut, then Return or keypad Enter, then the reveal shortcut. The
 * m_modifierShortcutFired latch is shared by installMonitors(), which clears it, and
 * handleFlagsChanged(), which sets and clears it. Each save in the shortcut store reinstalls the
 * monitors.
 */
#include "engine/HotkeyManager.h"

#include "engine/LogStore.h"
#include "engine/Shortcut.h"
#include "engine/ShortcutStore.h"

namespace {
void log(LogLevel level, const QString &message)
{
    LogStore::shared().log(level, message);
}
} // namespace

HotkeyManager::HotkeyManager(KeyMonitorPlatform &platform, ShortcutStore &store, Actions actions, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_store(store)
    , m_actions(std::move(actions))
{
    // A saved shortcut takes effect at once, because installMonitors() reads the shortcuts from
    // the store.
    connect(&m_store, &ShortcutStore::saved, this, &HotkeyManager::installMonitors);
}

HotkeyManager::~HotkeyManager()
{
    if (m_globalMonitor)
        m_platform.removeMonitor(*m_globalMonitor);
    if (m_localMonitor)
        m_platform.removeMonitor(*m_localMonitor);
}

void HotkeyManager::start()
{
    log(LogLevel::info, QStringLiteral("HotkeyManager.start() — installing global keyboard shortcuts."));
    log(LogLevel::info, QStringLiteral("AXIsProcessTrusted = %1.")
                            .arg(m_platform.isGlobalMonitoringAvailable() ? QStringLiteral("true")
                                                                          : QStringLiteral("false")));
    installMonitors();
}

void HotkeyManager::installMonitors()
{
    // The old monitors are removed before new ones are added; otherwise each key would be queued
    // once per installed monitor.
    if (m_globalMonitor) {
        m_platform.removeMonitor(*m_globalMonitor);
        m_globalMonitor.reset();
    }
    if (m_localMonitor) {
        m_platform.removeMonitor(*m_localMonitor);
        m_localMonitor.reset();
    }

    log(LogLevel::info, QStringLiteral("Reveal shortcut: %1; hide shortcut: %2.")
                            .arg(m_store.shortcut().displayText(), m_store.toggleShortcut().displayText()));
    // Whatever modifier-only shortcut fired before, the newly installed shortcuts start unfired.
    m_modifierShortcutFired = false;

    // Nothing is decided in the handlers: each event is handled later, in order of arrival.
    m_globalMonitor = m_platform.addGlobalMonitor([this](const KeyEvent &event) { queueHandling(event); });
    m_localMonitor = m_platform.addLocalMonitor([this](const KeyEvent &event) { queueHandling(event); });

    if (m_globalMonitor)
        log(LogLevel::success, QStringLiteral("Global keyboard shortcuts installed."));
    else
        log(LogLevel::error, QStringLiteral("Could not install global shortcuts — Accessibility permission is required."));
}

void HotkeyManager::queueHandling(const KeyEvent &event)
{
    // Because handling is queued, a pause or ignore time set after the key arrived but before this
    // runs still drops it.
    QMetaObject::invokeMethod(this, [this, event] { handle(event); }, Qt::QueuedConnection);
}

void HotkeyManager::handle(const KeyEvent &event)
{
    if (m_isPaused)
        return;
    // Server times wrap: an event is no later when the signed distance is not positive.
    if (m_ignoredUpTo && event.time != 0 && qint32(event.time - *m_ignoredUpTo) <= 0)
        return;
    const quint64 modifiers = event.modifierFlags & modifierMask;

    if (event.type == KeyEvent::Type::flagsChanged) {
        handleFlagsChanged(modifiers);
        return;
    }

    // Shortcuts of modifiers alone fire only through flag changes.
    const auto matches = [&](const Shortcut &shortcut) {
        return !shortcut.isModifierOnly() && event.keyCode == shortcut.keyCode && modifiers == shortcut.modifiers;
    };

    // The hide shortcut is tested first, so if it equals the reveal shortcut, the key dismisses.
    const Shortcut hide = m_store.toggleShortcut();
    if (matches(hide)) {
        log(LogLevel::success, QStringLiteral("Hide shortcut (%1%2) matched — dismissing.")
                                   .arg(modifierSymbols(modifiers), keyName(hide.keyCode)));
        m_actions.dismiss();
        return;
    }

    // While the window is closed, Return falls through and can still match the reveal shortcut.
    if ((event.keyCode == KeyCode::returnKey || event.keyCode == KeyCode::keypadEnter) && modifiers == 0
        && m_actions.isAnswerWindowOpen()) {
        log(LogLevel::success, QStringLiteral("Enter pressed with the answer window open — saving the pointer "
                                              "target and capturing its display."));
        // The pointer is read when this runs, not when the key went down.
        QMetaObject::invokeMethod(
            this, [this] { m_actions.run(m_actions.pointerTarget()); }, Qt::QueuedConnection);
        return;
    }

    if (matches(m_store.shortcut()))
        toggleAnswerWindow();
}

void HotkeyManager::handleFlagsChanged(quint64 modifiers)
{
    const Shortcut hide = m_store.toggleShortcut();
    const Shortcut reveal = m_store.shortcut();
    // Each modifier-only shortcut fires once per press: repeated flag events with the same
    // modifiers return early, and any other combination clears the latch. Example: for Cmd+Option,
    // pressing Cmd clears, adding Option fires, releasing Option clears, pressing it again fires
    // again.
    if (hide.isModifierOnly() && hide.modifiers == modifiers) {
        if (m_modifierShortcutFired)
            return;
        m_modifierShortcutFired = true;
        log(LogLevel::success, QStringLiteral("Hide shortcut (%1) matched — dismissing.").arg(modifierSymbols(modifiers)));
        m_actions.dismiss();
    } else if (reveal.isModifierOnly() && reveal.modifiers == modifiers) {
        if (m_modifierShortcutFired)
            return;
        m_modifierShortcutFired = true;
        toggleAnswerWindow();
    } else {
        m_modifierShortcutFired = false;
    }
}

void HotkeyManager::toggleAnswerWindow()
{
    const QString shortcut = m_store.shortcut().displayText();
    // The reveal shortcut toggles: it opens the window when the session is idle and dismisses it
    // otherwise.
    if (!m_actions.isAnswerWindowOpen()) {
        log(LogLevel::success, QStringLiteral("Shortcut (%1) matched — opening the answer window.").arg(shortcut));
        m_actions.open();
    } else {
        log(LogLevel::success,
            QStringLiteral("Shortcut (%1) pressed while the answer window is up — closing it.").arg(shortcut));
        m_actions.dismiss();
    }
}
