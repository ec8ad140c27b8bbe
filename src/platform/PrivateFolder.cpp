#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why `path` is no private folder of ours, or nothing when it is one.
std::optional<QString> whyNotPrivate(const QString &path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0)
        return QStringLiteral("it cannot be examined: %1").arg(errnoText(errno));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::getuid())
        return QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid);
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("others can open it (mode %1)").arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return std::nullopt;
}

// Why no file can be made in `path`, or nothing when one can: a folder on a read-only mount, or
// one whose mode says no, takes neither a capture nor the instance socket. Asked by making a
// file, since permission bits do not tell for root or for a read-only mount.
std::optional<QString> whyNoNewFiles(const QString &path)
{
    QByteArray probe = QFile::encodeName(QDir(path).filePath(QStringLiteral(".quorvel-probe-XXXXXX")));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return QStringLiteral("it takes no new files: %1").arg(errnoText(errno));
    ::close(fd);
    ::unlink(probe.constData());
    return std::nullopt;
}

// `path` when it is a private folder that takes files; else empty, with the reason added to
// `refused` when there is one to add to.
QString acceptedFolder(const QString &path, QList<RefusedFolder> *refused)
{
    std::optional<QString> why = whyNotPrivate(path);
    if (!why)
        why = whyNoNewFiles(path);
    if (!why)
        return path;
    if (refused)
        refused->append({path, *why});
    return {};
}

// A folder of our own under `parent`, made private if it is new. One that exists already is taken
// only as it is: a folder under our name that is someone else's, or open to others, may hold
// whatever they put there.
QString ownFolder(const QString &parent, const QString &name, QList<RefusedFolder> *refused)
{
    const QString own = QDir(parent).filePath(name);
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        if (refused)
            refused->append({own, QStringLiteral("it could not be made: %1").arg(errnoText(errno))});
        return {};
    }
    return acceptedFolder(own, refused);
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
QString firstPrivateFolder(const std::function<bool(const QString &)> &fits, QList<RefusedFolder> *refused)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && fits(runtime)) {
        if (QString accepted = acceptedFolder(runtime, refused); !accepted.isEmpty())
            return accepted;
    }

    const QString temporaryName = QStringLiteral("quorvel-%1").arg(::getuid());
    if (fits(QDir(QDir::tempPath()).filePath(temporaryName))) {
        if (QString own = ownFolder(QDir::tempPath(), temporaryName, refused); !own.isEmpty())
            return own;
    }

    const QString cache = cacheHome();
    if (!fits(QDir(cache).filePath(QStringLiteral("quorvel"))))
        return {};
    QDir().mkpath(cache);
    return ownFolder(cache, QStringLiteral("quorvel"), refused);
}

} // namespace

QString RefusedFolder::logMessage() const
{
    return QStringLiteral("Not using %1 as a private folder — %2.").arg(path, reason);
}

QString privateRuntimeFolder(QList<RefusedFolder> *refused)
{
    return firstPrivateFolder([](const QString &) { return true; }, refused);
}

QString privateSocketPath(const QString &name, QList<RefusedFolder> *refused)
{
    const QString folder = firstPrivateFolder(
        [&name](const QString &candidate) {
            return QFile::encodeName(QDir(candidate).filePath(name)).size() <= longestSocketPath;
        },
        refused);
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
