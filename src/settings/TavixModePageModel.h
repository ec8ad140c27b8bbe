#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class ShortcutStore;

// The texts of the Mode page that name the reveal shortcut, following the shortcut store live,
// and the sample question's options.
class TavixModePageModel : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("engine/ShortcutStore.h")
    Q_PROPERTY(
        ShortcutStore *shortcutStore READ shortcutStore WRITE setShortcutStore NOTIFY shortcutStoreChanged)
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    // The second mode row's subtitle.
    Q_PROPERTY(QString hoverSubtitle READ hoverSubtitle NOTIFY shortcutChanged)
    // The test card's instructions.
    Q_PROPERTY(QString instructions READ instructions NOTIFY shortcutChanged)
    // [{letter, text}] in display order.
    Q_PROPERTY(QVariantList sampleOptions READ sampleOptions CONSTANT)

public:
    explicit TavixModePageModel(QObject *parent = nullptr);

    ShortcutStore *shortcutStore() const { return m_shortcuts; }
    void setShortcutStore(ShortcutStore *store);

    QString shortcutText() const;
    QString hoverSubtitle() const;
    QString instructions() const;
    static QVariantList sampleOptions();

signals:
    void shortcutStoreChanged();
    void shortcutChanged();

private:
    QPointer<ShortcutStore> m_shortcuts;
};
