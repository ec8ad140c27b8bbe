/*
 * Return belongs to answers whenever the shared menu bar icon's mode is not idle; each mode change
 * re-signals.
 */
#include "app/AnswerKeys.h"

#include "engine/MenuBarIconState.h"

AnswerKeys::AnswerKeys(QObject *parent) : QObject(parent)
{
    connect(&MenuBarIconState::shared(), &MenuBarIconState::modeChanged, this, &AnswerKeys::takesReturnChanged);
}

bool AnswerKeys::takesReturn() const
{
    return MenuBarIconState::shared().mode() != MenuBarIconMode::idle;
}
