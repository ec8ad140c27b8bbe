#include "engine/ShortcutRecorder.h"

#include "engine/HotkeyManager.h"
#include "engine/ShortcutStore.h"

#include <QPointer>

#include <bit>

ShortcutRecorder &ShortcutRecorder::shared()
{
    static ShortcutRecorder *const recorder =
        new ShortcutRecorder(KeyMonitorPlatform::instance(), ShortcutStore::shared(), HotkeyManager::shared());
    return *recorder;
}

ShortcutRecorder::ShortcutRecorder(KeyMonitorPlatform &platform, ShortcutStore &store, HotkeyManager &hotkeys,
                                   QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_store(store)
    , m_hotkeys(hotkeys)
{
}

ShortcutRecorder::~ShortcutRecorder()
{
    if (m_monitor)
        m_platform.removeMonitor(*m_monitor);
}

void ShortcutRecorder::startRecording()
{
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
    const quint64 flags = event.modifierFlags & ModifierFlag::shortcutMask;
    if (event.type == KeyEvent::Type::keyDown) {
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
    return false;
}

void ShortcutRecorder::commit(quint16 keyCode, quint64 modifiers)
{
    setRejection(rejectionReason(keyCode, modifiers));
    if (m_rejection)
        return;
    m_store.setShortcut(Shortcut{keyCode, modifiers});
    stopRecording();
}

std::optional<QString> ShortcutRecorder::rejectionReason(quint16 keyCode, quint64 modifiers) const
{
    const bool modifierOnly = keyCode == KeyCode::modifiersOnly;
    if (!modifierOnly) {
        if (!(modifiers & (ModifierFlag::control | ModifierFlag::option)))
            return QStringLiteral("Include ⌃ or ⌥ so it doesn't clash with other apps' shortcuts.");
        if (keyCode == KeyCode::space && (modifiers & ~ModifierFlag::option) == ModifierFlag::control)
            return QStringLiteral("That switches the input source. Try another combination.");
    } else {
        const quint64 counted =
            modifiers & (ModifierFlag::command | ModifierFlag::option | ModifierFlag::control | ModifierFlag::shift);
        if (std::popcount(counted) < 2)
            return QStringLiteral("Hold at least two modifier keys, such as ⌃⌥.");
    }
    const Shortcut hide = m_store.toggleShortcut();
    if (keyCode == hide.keyCode && modifiers == hide.modifiers)
        return QStringLiteral("That's already the hide shortcut (") + modifierSymbols(modifiers)
               + (modifierOnly ? QString() : keyName(keyCode)) + QStringLiteral(").");
    return std::nullopt;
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
