#pragma once

#include <functional>

// What the answer-session state needs of the floating answer window: show it, and fade it out
// then call the completion. The window's controller implements it; tests use a fake.
class AnswerWindowPresenter
{
public:
    virtual ~AnswerWindowPresenter() = default;
    virtual void show() = 0;
    virtual void hide(std::function<void()> completion) = 0;
};
