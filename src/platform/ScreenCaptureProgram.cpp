/*
 * Resolves the capture tool's path: an override set at runtime wins, else the tool beside the
 * running executable.
 */
#include "platform/ScreenCaptureProgram.h"

#include <QCoreApplication>
#include <QDir>

namespace ScreenCaptureTool {
namespace {

// A function-local static, so it exists before any first use.
QString &programOverride()
{
    static QString path;
    return path;
}

} // namespace

QString program()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quorvel-screencapture"));
}

void setProgramOverride(const QString &path)
{
    programOverride() = path;
}

} // namespace ScreenCaptureTool
