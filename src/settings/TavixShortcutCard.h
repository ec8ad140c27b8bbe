#pragma once

#include "engine/ShortcutRecorder.h"
#include "engine/ShortcutStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>


// What the custom-shortcut card shows and does, read from the shared recorder and the shortcut
// store; the card itself keeps nothing.
class TavixShortcutCardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ShortcutStore *shortcutStore READ shortcutStore WRITE setShortcutStore NOTIFY changed)
    Q_PROPERTY(ShortcutRecorder *recorder READ recorder WRITE setRecorder NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString keyCapLabel READ keyCapLabel NOTIFY changed)
    Q_PROPERTY(bool showsRestoreDefault READ showsRestoreDefault NOTIFY changed)
    // The refusal text under the row, or empty.
    Q_PROPERTY(QString rejection READ rejection NOTIFY changed)
public:
    explicit TavixShortcutCardModel(QObject *parent = nullptr);

    ShortcutStore *shortcutStore() const { return m_store; }
    void setShortcutStore(ShortcutStore *store);
    ShortcutRecorder *recorder() const { return m_recorder; }
    void setRecorder(ShortcutRecorder *recorder);

    bool isRecording() const;
    QString subtitle() const;
    QString keyCapLabel() const;
    bool showsRestoreDefault() const;
    QString rejection() const;

    // The record button: stops a recording in progress, otherwise starts one.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void restoreDefault();
    // The card leaves the screen: recording never outlives it.
    Q_INVOKABLE void stopRecording();

signals:
    void changed();

private:
    QPointer<ShortcutStore> m_store;
    QPointer<ShortcutRecorder> m_recorder;
};
