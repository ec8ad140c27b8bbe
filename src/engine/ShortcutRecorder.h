#pragma once

#include "engine/Shortcut.h"
#include "platform/KeyMonitor.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class HotkeyManager;
class ShortcutStore;

// Records a new reveal shortcut from the keyboard. While it records, it takes the key presses sent
// to our own windows (they never reach the window), pauses the hotkey manager, and either refuses
// each candidate with a reason or saves it as the reveal shortcut. A candidate is a key pressed
// with modifiers, or modifiers alone, taken once all of them are released. Main thread only.
class ShortcutRecorder final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    // The refusal of the last candidate, or undefined.
    Q_PROPERTY(QVariant rejection READ rejectionValue NOTIFY rejectionChanged)
public:
    static ShortcutRecorder &shared();
    ShortcutRecorder(KeyMonitorPlatform &platform, ShortcutStore &store, HotkeyManager &hotkeys,
                     QObject *parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return m_isRecording; }
    const std::optional<QString> &rejection() const { return m_rejection; }

    // Begins a new recording (ending any other) and clears the refusal.
    Q_INVOKABLE void startRecording();
    // Ends recording without choosing; the refusal text stays.
    Q_INVOKABLE void stopRecording();
    // Ends recording and stores the default reveal shortcut again.
    Q_INVOKABLE void restoreDefault();

    // Why a candidate is refused, or none when it is accepted.
    std::optional<QString> rejectionReason(quint16 keyCode, quint64 modifiers) const;

signals:
    void isRecordingChanged();
    void rejectionChanged();

private:
    // Whether the event is consumed. `box` holds the widest modifiers held so far in this recording.
    bool handleRecorderEvent(const KeyEvent &event, quint64 &box);
    void commit(quint16 keyCode, quint64 modifiers);
    void setIsRecording(bool value);
    void setRejection(std::optional<QString> value);
    QVariant rejectionValue() const;

    KeyMonitorPlatform &m_platform;
    ShortcutStore &m_store;
    HotkeyManager &m_hotkeys;
    bool m_isRecording = false;
    std::optional<QString> m_rejection;
    std::optional<KeyMonitorPlatform::Handle> m_monitor;
};
