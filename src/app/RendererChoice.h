#pragma once

#include <QString>

#include <functional>

class GraphicsProbe;

// Which renderer Qt Quick draws the program's windows with. OpenGL where the machine renders it on
// graphics hardware; where OpenGL would only be a software rasteriser, Qt Quick's own software
// renderer, which does the same work with a fraction of the memory and draws the first frames
// sooner. A renderer the user asked for in the environment is left alone.
enum class Renderer {
    environment, // Qt Quick reads the user's own setting
    software,
    openGL,
};

struct RendererChoice
{
    Renderer renderer;
    QString reason; // one line for the log
};

// Decides from the environment (`variable` gives a variable's value, empty when unset) and, only
// as far as needed, from `probe`.
RendererChoice chooseRenderer(const std::function<QString(const char *name)> &variable,
                              const GraphicsProbe &probe);

// Decides for this process, tells Qt Quick and logs the choice. Call it once, after the
// application object exists and before the first Qt Quick window is made.
void applyRendererChoice();
