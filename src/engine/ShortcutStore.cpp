#include "engine/ShortcutStore.h"

ShortcutStore &ShortcutStore::shared()
{
    static ShortcutStore *store = new ShortcutStore(std::make_unique<QSettings>());
    return *store;
}

ShortcutStore::ShortcutStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings))
{
    // Loading writes nothing: a replaced or unreadable stored value stays until the next save.
    m_shortcut = load(key).value_or(defaultShortcut);
    if (m_shortcut == earlierDefaultShortcut)
        m_shortcut = defaultShortcut;
    m_toggleShortcut = load(toggleKey).value_or(defaultToggleShortcut);
}

std::optional<Shortcut> ShortcutStore::load(const QString &settingsKey) const
{
    const QVariant value = m_settings->value(settingsKey);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return Shortcut::fromJson(value.toByteArray());
}

void ShortcutStore::save(const QString &settingsKey, const Shortcut &shortcut)
{
    m_settings->setValue(settingsKey, shortcut.toJson());
    m_settings->sync();
    emit saved();
}

void ShortcutStore::assign(Shortcut &field, const Shortcut &value, void (ShortcutStore::*changed)(),
                           const QString &settingsKey)
{
    const bool differs = value != field;
    field = value;
    if (differs)
        emit(this->*changed)();
    save(settingsKey, value);
}

void ShortcutStore::setShortcut(const Shortcut &shortcut)
{
    assign(m_shortcut, shortcut, &ShortcutStore::shortcutChanged, key);
}

void ShortcutStore::setToggleShortcut(const Shortcut &shortcut)
{
    assign(m_toggleShortcut, shortcut, &ShortcutStore::toggleShortcutChanged, toggleKey);
}
