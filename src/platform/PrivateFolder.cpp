#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

// Whether a file can be made in `path`: a folder on a read-only mount, or one whose mode says no,
// takes neither a capture nor the instance socket. Asked by making a file, since permission bits
// do not tell for root or for a read-only mount.
bool acceptsFiles(const QString &path)
{
    QByteArray probe = QFile::encodeName(QDir(path).filePath(QStringLiteral(".quorvel-probe-XXXXXX")));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

} // namespace

QString privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime) && acceptsFiles(runtime))
        return runtime;
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("quorvel-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(own);
    ::mkdir(native.constData(), 0700); // fails harmlessly when it exists; checked next
    return isPrivateFolder(own) ? own : QString();
}

int removeLeftoverCaptures(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    // Ours alone: a capture ("quorvel-<UUID>.png"), a warm-up capture ("quorvel-warmup-<UUID>.png"),
    // or the capture tool's unfinished file ("….png.XXXXXX").
    static const QRegularExpression ours(QStringLiteral(
        "^quorvel-(warmup-)?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
        "\\.png(\\.[A-Za-z0-9]{6})?$"));
    int removed = 0;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!ours.match(name).hasMatch())
            continue;
        // Only plain files: a link of that name is left alone rather than followed.
        const QString path = dir.filePath(name);
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        removed += ::unlink(QFile::encodeName(path).constData()) == 0;
    }
    return removed;
}
