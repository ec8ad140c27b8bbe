#pragma once

#include "platform/GraphicsProbe.h"

// Answers what it is told, and counts the questions: the costly one must not be asked needlessly.
class FakeGraphicsProbe final : public GraphicsProbe
{
public:
    bool offersDirectRendering() const override
    {
        ++directQuestions;
        return direct;
    }
    std::optional<OpenGL> openGL() const override
    {
        ++openGLQuestions;
        return gl;
    }

    bool direct = false;
    std::optional<OpenGL> gl;
    mutable int directQuestions = 0;
    mutable int openGLQuestions = 0;
};
