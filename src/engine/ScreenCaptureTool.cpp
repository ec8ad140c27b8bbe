#include "engine/ScreenCaptureTool.h"

#include "platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ScreenCaptureTool {
namespace {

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

QString temporaryDirectory()
{
    return privateRuntimeFolder();
}

} // namespace ScreenCaptureTool
