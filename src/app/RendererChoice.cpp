/*
 * Picks Qt Quick's renderer through a fixed order of checks, each of which returns at once with a
 * reason line. Any of Qt Quick's own variables that is set leaves the choice to the environment.
 * Mesa's software flag comes next, and only then is the probe asked: direct rendering offered, a
 * context made, a direct context, a renderer name not among the known software rasterisers. OpenGL
 * is chosen only when every check passes. applyRendererChoice() sets Qt Quick's graphics API only
 * for the software outcome and logs the reason in every case.
 */
#include "app/RendererChoice.h"

#include "engine/LogStore.h"
#include "platform/GraphicsProbe.h"

#include <QQuickWindow>

namespace {

// Qt Quick's own settings: the scene graph backend (the old name too), and the graphics API under
// its hardware renderer.
constexpr const char *userSettings[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"};

// How drivers that render OpenGL on the processor name themselves.
constexpr const char *softwareRenderers[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                             "basic render driver"};

// Mesa's reading of a yes/no variable.
bool isTrue(const QString &value)
{
    // The value is trimmed and lowercased, so " Yes " counts as true; anything else, including the
    // empty value of an unset variable, is false.
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes")
           || v == QLatin1String("y");
}

// This is appended to every software reason, so each such log line ends by naming the renderer.
const QString software = QStringLiteral(" — drawing with Qt Quick’s software renderer.");

} // namespace

RendererChoice chooseRenderer(const std::function<QString(const char *name)> &variable,
                              const GraphicsProbe &probe)
{
    // The variables are checked in the array's order, so the first one that is set is the one
    // named in the reason.
    for (const char *name : userSettings) {
        const QString value = variable(name);
        if (!value.isEmpty())
            return {
                Renderer::environment,
                QStringLiteral("Renderer left to the environment (%1=%2).").arg(QLatin1String(name), value)};
    }
    // This is read before the probe, so a forced software setting never leads to a context being
    // made.
    if (isTrue(variable("LIBGL_ALWAYS_SOFTWARE")))
        return {Renderer::software,
                QStringLiteral("OpenGL is set to render in software (LIBGL_ALWAYS_SOFTWARE)") + software};
    if (!probe.offersDirectRendering())
        return {Renderer::software, QStringLiteral("This display offers OpenGL only in software") + software};
    const std::optional<GraphicsProbe::OpenGL> gl = probe.openGL();
    if (!gl)
        return {Renderer::software, QStringLiteral("No OpenGL context could be made") + software};
    if (!gl->direct)
        return {Renderer::software,
                QStringLiteral("OpenGL is not rendered directly here (%1)").arg(gl->renderer) + software};
    // The match is on a substring, ignoring case, so a renderer string that merely contains one of
    // these names counts as software.
    for (const char *name : softwareRenderers) {
        if (gl->renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return {Renderer::software,
                    QStringLiteral("OpenGL here is a software rasteriser (%1)").arg(gl->renderer) + software};
    }
    return {Renderer::openGL, QStringLiteral("Drawing with OpenGL (%1).").arg(gl->renderer)};
}

void applyRendererChoice()
{
    const RendererChoice choice = chooseRenderer([](const char *name) { return qEnvironmentVariable(name); },
                                                 GraphicsProbe::instance());
    // For the environment and OpenGL outcomes nothing is set here, and Qt Quick keeps its default
    // or reads the user's variables.
    if (choice.renderer == Renderer::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    LogStore::shared().log(LogLevel::info, choice.reason);
}
