#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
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

// A folder of our own under `parent`, made private if it is new. One that exists already is taken
// only as it is: a folder under our name that is someone else's, or open to others, may hold
// whatever they put there.
QString ownFolder(const QString &parent, const QString &name)
{
    const QString own = QDir(parent).filePath(name);
    ::mkdir(QFile::encodeName(own).constData(), 0700); // fails harmlessly when it exists; checked next
    return isPrivateFolder(own) && acceptsFiles(own) ? own : QString();
}

QString cacheHome()
{
    // A relative $XDG_CACHE_HOME is to be ignored.
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir(QDir::homePath()).filePath(QStringLiteral(".cache"));
}

// The first private folder, in the order above, whose path `fits` accepts.
QString firstPrivateFolder(const std::function<bool(const QString &)> &fits)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && fits(runtime) && isPrivateFolder(runtime) && acceptsFiles(runtime))
        return runtime;

    const QString temporaryName = QStringLiteral("quorvel-%1").arg(::getuid());
    if (fits(QDir(QDir::tempPath()).filePath(temporaryName))) {
        if (QString own = ownFolder(QDir::tempPath(), temporaryName); !own.isEmpty())
            return own;
    }

    const QString cache = cacheHome();
    if (!fits(QDir(cache).filePath(QStringLiteral("quorvel"))))
        return {};
    QDir().mkpath(cache);
    return ownFolder(cache, QStringLiteral("quorvel"));
}

} // namespace

QString privateRuntimeFolder()
{
    return firstPrivateFolder([](const QString &) { return true; });
}

QString privateSocketPath(const QString &name)
{
    const QString folder = firstPrivateFolder([&name](const QString &candidate) {
        return QFile::encodeName(QDir(candidate).filePath(name)).size() <= longestSocketPath;
    });
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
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
