#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isPrivateFolder(const QString &path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & 077) == 0;
}

} // namespace

QString privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("quorvel-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(own);
    ::mkdir(native.constData(), 0700); // fails harmlessly when it exists; checked next
    return isPrivateFolder(own) ? own : QString();
}
