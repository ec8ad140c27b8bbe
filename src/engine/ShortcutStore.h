#pragma once

#include "engine/Shortcut.h"

#include <QObject>
#include <QSettings>

#include <memory>

// The reveal and hide shortcuts, loaded from the user's settings and written back on every
// assignment. Main thread only.
class ShortcutStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    Q_PROPERTY(QString toggleShortcutText READ toggleShortcutText NOTIFY toggleShortcutChanged)
public:
    static inline const QString key = QStringLiteral("Quorvel.shortcut");
    static inline const QString toggleKey = QStringLiteral("Quorvel.toggleShortcut");

    static constexpr Shortcut defaultShortcut{KeyCode::modifiersOnly,
                                              ModifierFlag::control | ModifierFlag::option | ModifierFlag::command};
    static constexpr Shortcut defaultToggleShortcut{KeyCode::minus, ModifierFlag::option | ModifierFlag::command};
    // An earlier default of the reveal shortcut, replaced by the current default when loaded.
    static constexpr Shortcut earlierDefaultShortcut{KeyCode::equal, ModifierFlag::option | ModifierFlag::command};

    // The process-wide store, on the application's settings.
    static ShortcutStore &shared();
    // A store on the given settings (owned); used by the shared store and by tests.
    explicit ShortcutStore(std::unique_ptr<QSettings> settings);

    Shortcut shortcut() const { return m_shortcut; }
    Shortcut toggleShortcut() const { return m_toggleShortcut; }
    // Every assignment saves and announces saved(); observers hear of a change only when the
    // value differs.
    void setShortcut(const Shortcut &shortcut);
    void setToggleShortcut(const Shortcut &shortcut);

    QString shortcutText() const { return m_shortcut.displayText(); }
    QString toggleShortcutText() const { return m_toggleShortcut.displayText(); }

signals:
    void shortcutChanged();
    void toggleShortcutChanged();
    // After every save, whether or not anything was written: the key monitors reinstall
    // themselves on it so that they follow the stored shortcuts.
    void saved();

private:
    std::optional<Shortcut> load(const QString &settingsKey) const;
    void save(const QString &settingsKey, const Shortcut &shortcut);
    // The hide shortcut gives way to its default when it is the reveal shortcut; true when it did.
    bool giveWayToReveal();
    void assign(Shortcut &field, const Shortcut &value, void (ShortcutStore::*changed)(), const QString &settingsKey);

    std::unique_ptr<QSettings> m_settings;
    Shortcut m_shortcut;
    Shortcut m_toggleShortcut;
};
