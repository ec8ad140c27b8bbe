/*
 * Holds the three values the answer window reads as plain fields that tests set by hand. Each
 * setter stores its value first and only then emits, so any listener already reads the new value.
 */
#pragma once

#include "engine/MenuBarIconState.h"

#include <QObject>

// What the answer window reads of the answer session, set by hand.
class FakeAnswerSession final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MenuBarIconModes::Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString displayedText READ displayedText NOTIFY displayedTextChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
public:
    MenuBarIconMode mode() const { return m_mode; }
    QString displayedText() const { return m_displayedText; }
    QString lastError() const { return m_lastError; }

    void setMode(MenuBarIconMode mode)
    {
        // Emits even when the mode is unchanged, so each call gives exactly one modeChanged.
        m_mode = mode;
        emit modeChanged();
    }
    void setDisplayedText(const QString &text)
    {
        m_displayedText = text;
        // The specific signal comes before the general displayedTextChanged; appending below keeps
        // the same order.
        emit displayedTextReplaced();
        emit displayedTextChanged();
    }
    void appendDisplayedText(const QString &piece)
    {
        m_displayedText += piece;
        // Passes only the new piece, while the field already holds the whole text.
        emit displayedTextAppended(piece);
        emit displayedTextChanged();
    }
    void setLastError(const QString &text)
    {
        m_lastError = text;
        emit lastErrorChanged();
    }

signals:
    void modeChanged();
    void displayedTextChanged();
    void displayedTextAppended(const QString &piece);
    void displayedTextReplaced();
    void lastErrorChanged();

private:
    MenuBarIconMode m_mode = MenuBarIconMode::ready;
    QString m_displayedText;
    QString m_lastError;
};
