#pragma once

#include <QList>
#include <QString>

// A folder that only the user can read and that takes new files: $XDG_RUNTIME_DIR when it is
// such a folder, else a mode-700 folder of our own in the temporary directory, else one in the
// user's cache folder ($XDG_CACHE_HOME, or ~/.cache); the last two are created on first use. The
// temporary directory is shared with the other users, so a folder there under our name that
// someone else owns, or that others can read, is never used: another user who makes it first only
// sends us to the cache folder. Empty when no such folder can be had.
//
// A folder passed over on the way (there, but not the user's alone, or taking no files) is added
// to `refused`, when given, with the reason: the caller says so in the log, since a refusal that
// nobody hears of shows only as a capture that fails.
struct RefusedFolder
{
    QString path;
    QString reason; // "it is a symbolic link", "others can open it (mode 755)", …

    // "Not using <path> as a private folder — <reason>."
    QString logMessage() const;
};
QString privateRuntimeFolder(QList<RefusedFolder> *refused = nullptr);

// The longest path of a local socket: its address holds 108 bytes with the terminating zero.
constexpr qsizetype longestSocketPath = 107;

// `name` in the first of the folders above in which that path is short enough for a local socket;
// empty when there is none. Folders refused on the way are added to `refused`, as above.
QString privateSocketPath(const QString &name, QList<RefusedFolder> *refused = nullptr);

// Removes the capture files a run that ended during a capture left in `folder` (screenshots hold
// whatever was on screen). Touches no other file. Returns how many it removed.
int removeLeftoverCaptures(const QString &folder);
