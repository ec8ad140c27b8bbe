/*
 * Supplies the Mode page's shortcut texts from a ShortcutStore it follows with followModel. The
 * store's shortcutChanged re-emits this model's signal of the same name, so QML re-reads all three
 * text properties. The sample options come from SampleQuestion and are exposed as constant.
 */
#include "settings/TavixModePageModel.h"

#include "engine/SampleQuestion.h"
#include "engine/ShortcutStore.h"
#include "settings/FollowModel.h"

#include <QVariantMap>

TavixModePageModel::TavixModePageModel(QObject *parent) : QObject(parent) {}

void TavixModePageModel::setShortcutStore(ShortcutStore *store)
{
    if (!followModel(m_shortcuts, store, this, &TavixModePageModel::shortcutChanged,
                     {&ShortcutStore::shortcutChanged}))
        return;
    emit shortcutStoreChanged();
    // After a store switch, this tells QML to re-read the shortcut texts, since the new store, or
    // none, may hold a different shortcut.
    emit shortcutChanged();
}

QString TavixModePageModel::shortcutText() const
{
    return m_shortcuts ? m_shortcuts->shortcutText() : QString();
}

QString TavixModePageModel::hoverSubtitle() const
{
    return QStringLiteral("Press ") + shortcutText() +
           QStringLiteral(" to open the answer window, hover over a question, then press Enter.");
}

QString TavixModePageModel::instructions() const
{
    const QString shortcut = shortcutText();
    // The shortcut is read once and used twice, so both mentions in the sentence show the same
    // text.
    return QStringLiteral("Press ") + shortcut +
           QStringLiteral(" to open the answer window. Hover over the question and press Enter. Press ") +
           shortcut + QStringLiteral(" again to close it.");
}

QVariantList TavixModePageModel::sampleOptions()
{
    QVariantList list;
    for (const SampleQuestion::Option &option : SampleQuestion::options())
        list.append(
            QVariantMap{{QStringLiteral("letter"), option.letter}, {QStringLiteral("text"), option.text}});
    return list;
}
