/*
 * Drives the shortcut card from two objects it follows: the store, which holds the saved shortcut,
 * and the recorder, which captures a new one. All their change signals feed the single `changed`
 * signal, and each getter recomputes from both. While recording, the prompt texts replace the
 * stored shortcut's text and the restore button is hidden. Actions are forwarded to the recorder
 * and do nothing while none is set.
 */
#include "settings/TavixShortcutCard.h"

#include "engine/ShortcutRecorder.h"
#include "engine/ShortcutStore.h"

TavixShortcutCardModel::TavixShortcutCardModel(QObject *parent) : QObject(parent)
{
}

void TavixShortcutCardModel::setShortcutStore(ShortcutStore *store)
{
    if (m_store == store)
        return;
    // Every connection from the old store to this model is dropped before the pointer moves, so a
    // replaced store no longer triggers updates.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store)
        connect(store, &ShortcutStore::shortcutChanged, this, &TavixShortcutCardModel::changed);
    emit changed();
}

void TavixShortcutCardModel::setRecorder(ShortcutRecorder *recorder)
{
    if (m_recorder == recorder)
        return;
    if (m_recorder)
        disconnect(m_recorder, nullptr, this, nullptr);
    m_recorder = recorder;
    if (recorder) {
        connect(recorder, &ShortcutRecorder::isRecordingChanged, this, &TavixShortcutCardModel::changed);
        connect(recorder, &ShortcutRecorder::rejectionChanged, this, &TavixShortcutCardModel::changed);
    }
    emit changed();
}

bool TavixShortcutCardModel::isRecording() const
{
    return m_recorder && m_recorder->isRecording();
}

QString TavixShortcutCardModel::subtitle() const
{
    return isRecording() ? QStringLiteral("Press the new combination. Esc cancels.")
                         : QStringLiteral("Set your own shortcut.");
}

QString TavixShortcutCardModel::keyCapLabel() const
{
    if (isRecording())
        return QStringLiteral("Press keys…");
    return m_store ? m_store->shortcut().displayText() : QString();
}

bool TavixShortcutCardModel::showsRestoreDefault() const
{
    return m_store && !isRecording() && m_store->shortcut() != ShortcutStore::defaultShortcut;
}

QString TavixShortcutCardModel::rejection() const
{
    // The recorder's optional rejection becomes empty text when there is none, so QML can test for
    // an empty string.
    return m_recorder && m_recorder->rejection() ? *m_recorder->rejection() : QString();
}

void TavixShortcutCardModel::toggleRecording()
{
    if (!m_recorder)
        return;
    if (m_recorder->isRecording())
        m_recorder->stopRecording();
    else
        m_recorder->startRecording();
}

void TavixShortcutCardModel::restoreDefault()
{
    if (m_recorder)
        m_recorder->restoreDefault();
}

void TavixShortcutCardModel::stopRecording()
{
    if (m_recorder)
        m_recorder->stopRecording();
}
