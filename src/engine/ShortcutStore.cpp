#include "engine/ShortcutStore.h"

#include "engine/LogStore.h"

namespace {

// The default in place of a stored shortcut, with the one log line that says why.
Shortcut ignoreStored(const QString &role, const Shortcut &stored, const Shortcut &fallback,
                      const QString &reason)
{
    LogStore::shared().log(
        LogLevel::warning,
        QStringLiteral("Ignoring the stored %1 shortcut %2 and using the default, %3. %4")
            .arg(role, QString::fromUtf8(stored.toJson()), fallback.displayText(), reason));
    return fallback;
}

// The stored shortcut, or the default when there is none or the recorder would refuse it.
Shortcut checked(const QString &role, const std::optional<Shortcut> &stored,
                 const std::optional<Shortcut> &hide, const Shortcut &fallback)
{
    if (!stored)
        return fallback;
    if (const auto rejection = shortcutRejection(*stored, hide))
        return ignoreStored(role, *stored, fallback, *rejection);
    return *stored;
}

} // namespace

ShortcutStore &ShortcutStore::shared()
{
    static ShortcutStore *store = new ShortcutStore(std::make_unique<QSettings>());
    return *store;
}

ShortcutStore::ShortcutStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings))
{
    // Loading writes nothing: a replaced, ignored or unreadable stored value stays until the next
    // save. A hand-edited shortcut that the recorder would refuse (Shift alone, a bare Return, the
    // hide shortcut as reveal) would fire on ordinary typing in every program: the default serves.
    m_toggleShortcut = checked(QStringLiteral("hide"), load(toggleKey), std::nullopt, defaultToggleShortcut);
    std::optional<Shortcut> reveal = load(key);
    if (reveal == earlierDefaultShortcut)
        reveal = defaultShortcut;
    m_shortcut = checked(QStringLiteral("reveal"), reveal, m_toggleShortcut, defaultShortcut);
    giveWayToReveal();
}

bool ShortcutStore::giveWayToReveal()
{
    // A stored hide shortcut can still be the default reveal shortcut, which then could never open
    // the window: the hide shortcut gives way, in memory only, as anything ignored on loading.
    if (m_shortcut != m_toggleShortcut)
        return false;
    m_toggleShortcut = ignoreStored(QStringLiteral("hide"), m_toggleShortcut, defaultToggleShortcut,
                                    QStringLiteral("It is the reveal shortcut (%1).").arg(m_shortcut.displayText()));
    return true;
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
    // "Restore Default" beside a hide shortcut hand-edited to the default reveal: the hide shortcut
    // gives way before the save, so that the monitors reinstalled on saved() already follow it.
    const bool differs = shortcut != m_shortcut;
    m_shortcut = shortcut;
    const bool hideGaveWay = giveWayToReveal();
    if (differs)
        emit shortcutChanged();
    if (hideGaveWay)
        emit toggleShortcutChanged();
    save(key, shortcut);
}

void ShortcutStore::setToggleShortcut(const Shortcut &shortcut)
{
    assign(m_toggleShortcut, shortcut, &ShortcutStore::toggleShortcutChanged, toggleKey);
}
