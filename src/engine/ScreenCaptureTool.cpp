#include "engine/ScreenCaptureTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace ScreenCaptureTool {
namespace {

QString &programOverride()
{
    static QString path;
    return path;
}

bool isPrivateFolder(const QString &path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & 077) == 0;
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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("quorvel-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(own);
    ::mkdir(native.constData(), 0700); // fails harmlessly when it exists; checked next
    // Someone else's folder, or one others can read, under the shared name is not used.
    return isPrivateFolder(own) ? own : QString();
}

} // namespace ScreenCaptureTool
