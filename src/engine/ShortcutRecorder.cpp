/*
 * Runs a recording session for the reveal shortcut. startRecording pauses the hotkey manager and
 * installs an intercepting key monitor, which sends each key event to handleRecorderEvent. commit
 * then either publishes a refusal or saves the shortcut through the store and ends the session.
 * stopRecording undoes both steps and tells the hotkey manager to skip events up to the last time
 * seen, so its late copies of recorded keys do not fire. The monitor's lambda holds a weak pointer
 * to the recorder and a modifier box that belongs to that session alone.
 */
#include "engine/ShortcutRecorder.h"

#include "engine/HotkeyManager.h"
#include "engine/ShortcutStore.h"

#include <QPointer>

ShortcutRecorder &ShortcutRecorder::shared()
{
    static ShortcutRecorder *const recorder = new ShortcutRecorder(
        KeyMonitorPlatform::instance(), ShortcutStore::shared(), HotkeyManager::shared());
    return *recorder;
}

ShortcutRecorder::ShortcutRecorder(KeyMonitorPlatform &platform, ShortcutStore &store, HotkeyManager &hotkeys,
                                   QObject *parent)
    : QObject(parent), m_platform(platform), m_store(store), m_hotkeys(hotkeys)
{
}

ShortcutRecorder::~ShortcutRecorder()
{
    if (m_monitor)
        m_platform.removeMonitor(*m_monitor);
}

void ShortcutRecorder::startRecording()
{
    // Ending first removes any earlier monitor, so at most one intercepting monitor is installed.
    stopRecording();
    setIsRecording(true);
    setRejection(std::nullopt);
    m_hotkeys.setPaused(true);
    // Each recording has a box of its own: events still on their way from an earlier recording
    // cannot widen this one's modifiers.
    auto box = std::make_shared<quint64>(0);
    QPointer<ShortcutRecorder> self(this);
    m_monitor = m_platform.addInterceptingMonitor([self, box](const KeyEvent &event) {
        if (!self)
            return false;
        return self->handleRecorderEvent(event, *box);
    });
}

void ShortcutRecorder::stopRecording()
{
    setIsRecording(false);
    // The keys the recorder took must not work as shortcuts when the global monitor's copies of
    // them arrive late.
    if (m_lastEventTime != 0)
        m_hotkeys.ignoreEventsUpTo(m_lastEventTime);
    m_hotkeys.setPaused(false);
    if (m_monitor) {
        m_platform.removeMonitor(*m_monitor);
        m_monitor.reset();
    }
}

void ShortcutRecorder::restoreDefault()
{
    stopRecording();
    setRejection(std::nullopt);
    m_store.setShortcut(ShortcutStore::defaultShortcut);
}

bool ShortcutRecorder::handleRecorderEvent(const KeyEvent &event, quint64 &box)
{
    if (event.time != 0)
        m_lastEventTime = event.time;
    // Only bits in shortcutMask take part, so other state in modifierFlags cannot widen the box or
    // reach the store.
    const quint64 flags = event.modifierFlags & ModifierFlag::shortcutMask;
    if (event.type == KeyEvent::Type::keyDown) {
        // Every key press is consumed and resets the box. A bare Escape cancels instead of
        // committing, so it can never be proposed, while ⌃Escape still reaches the rejection
        // rules.
        box = 0;
        if (event.keyCode == KeyCode::escape && flags == 0)
            stopRecording();
        else
            commit(event.keyCode, flags);
        return true;
    }
    if (flags != 0) {
        // The box grows while keys are added and keeps the widest set while they are let go.
        if ((box & flags) == box)
            box = flags;
    } else if (box != 0) {
        const quint64 held = box;
        box = 0;
        commit(KeyCode::modifiersOnly, held);
    }
    // Modifier changes pass through to the window, unlike key presses.
    return false;
}

void ShortcutRecorder::commit(quint16 keyCode, quint64 modifiers)
{
    setRejection(rejectionReason(keyCode, modifiers));
    // A refused candidate leaves recording running, so the user can try another combination.
    if (m_rejection)
        return;
    m_store.setShortcut(Shortcut{keyCode, modifiers});
    stopRecording();
}

std::optional<QString> ShortcutRecorder::rejectionReason(quint16 keyCode, quint64 modifiers) const
{
    // The current hide shortcut is passed, so a reveal candidate equal to it is refused.
    return shortcutRejection(Shortcut{keyCode, modifiers}, m_store.toggleShortcut());
}

void ShortcutRecorder::setIsRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

void ShortcutRecorder::setRejection(std::optional<QString> value)
{
    if (m_rejection == value)
        return;
    m_rejection = std::move(value);
    emit rejectionChanged();
}

QVariant ShortcutRecorder::rejectionValue() const
{
    return m_rejection ? QVariant(*m_rejection) : QVariant();
}
