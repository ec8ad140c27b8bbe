#pragma once

#include <QString>

// A folder that only the user can read: $XDG_RUNTIME_DIR when it is private and takes new files,
// else a mode-700 folder of our own in the temporary directory (created on first use). The
// temporary directory is shared with the other users, so a folder there under our name that
// someone else owns, or that others can read, is never used. Empty when no such folder can be had.
QString privateRuntimeFolder();

// Removes the capture files a run that ended during a capture left in `folder` (screenshots hold
// whatever was on screen). Touches no other file. Returns how many it removed.
int removeLeftoverCaptures(const QString &folder);
