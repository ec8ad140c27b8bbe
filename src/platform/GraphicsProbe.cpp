/*
 * Tells whether OpenGL here runs on graphics hardware, first cheaply by asking the X server about
 * its extensions, then by making a throwaway context and reading its renderer. instance() hands
 * back a probe installed by setInstance(), or else one X11 probe kept for the whole process.
 */
#include "platform/GraphicsProbe.h"

#include "platform/X11Session.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {
// Null until setInstance() installs a probe, which is not owned here.
GraphicsProbe *installedProbe = nullptr;
} // namespace

GraphicsProbe &GraphicsProbe::instance()
{
    static X11GraphicsProbe x11Probe;
    return installedProbe ? *installedProbe : x11Probe;
}

void GraphicsProbe::setInstance(GraphicsProbe *probe)
{
    installedProbe = probe;
}

bool X11GraphicsProbe::offersDirectRendering() const
{
    Display *display = applicationX11Display();
    if (!display)
        return false;
    int opcode = 0, event = 0, error = 0;
    // Without GLX the X server offers no OpenGL at all.
    if (!XQueryExtension(display, "GLX", &opcode, &event, &error))
        return false;
    // Mesa renders on the hardware through DRI3 or DRI2; NVIDIA's driver through its own GLX.
    for (const char *extension : {"DRI3", "DRI2", "NV-GLX"}) {
        if (XQueryExtension(display, extension, &opcode, &event, &error))
            return true;
    }
    return false;
}

std::optional<GraphicsProbe::OpenGL> X11GraphicsProbe::openGL() const
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    // The surface takes the context's format so that makeCurrent() can pair them.
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return std::nullopt;
    OpenGL gl;
    gl.renderer =
        QString::fromUtf8(reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER)));
    Display *display = applicationX11Display();
    // When the context is not GLX or there is no X display, `direct` keeps its default of true.
    if (const auto *glx = context.nativeInterface<QNativeInterface::QGLXContext>(); glx && display)
        gl.direct = glXIsDirect(display, glx->nativeContext());
    context.doneCurrent();
    return gl;
}
