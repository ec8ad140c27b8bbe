#include "platform/WindowStack.h"

#include "platform/X11WindowStack.h"

namespace {
WindowStack *installedStack = nullptr;
}

WindowStack &WindowStack::instance()
{
    static X11WindowStack x11Stack;
    return installedStack ? *installedStack : x11Stack;
}

void WindowStack::setInstance(WindowStack *stack)
{
    installedStack = stack;
}
