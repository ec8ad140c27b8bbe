#pragma once

#include <QString>

#include <optional>

// What would draw OpenGL for this program, asked before its first window is made.
class GraphicsProbe
{
public:
    virtual ~GraphicsProbe() = default;

    // Whether the display can hand OpenGL to the program directly, on graphics hardware: the X
    // server offers DRI3, DRI2 or a vendor's own GLX. Without any of them OpenGL can only be a
    // software rasteriser, or go through the X server. Cheap: a few questions to the X server,
    // nothing loaded.
    virtual bool offersDirectRendering() const = 0;

    struct OpenGL
    {
        QString renderer; // GL_RENDERER, as the driver names itself
        bool direct = true;
    };
    // Makes an OpenGL context and asks it what renders it; none when no context can be made. This
    // loads the OpenGL driver, which stays: where the program then draws with OpenGL it would have
    // loaded it anyway, but Mesa's software rasteriser took a second and 60 MB of resident memory
    // on the virtual machines we measured. So it is asked only where the question above leaves it
    // open.
    virtual std::optional<OpenGL> openGL() const = 0;

    // The process-wide probe: the X server's unless a test installed another one.
    static GraphicsProbe &instance();
    // Installs `probe` (not owned); nullptr restores the X server's.
    static void setInstance(GraphicsProbe *probe);
};

class X11GraphicsProbe final : public GraphicsProbe
{
public:
    bool offersDirectRendering() const override;
    std::optional<OpenGL> openGL() const override;
};
