#pragma once

#include <QString>

// The preferences file of this user (QSettings' own). QSettings reads what it can of a damaged
// file without a word and writes over it on the next change, so the lines it could not read are
// lost for good; here it is looked at once, at start, before anything reads it.
namespace SettingsFile {

// The user's preferences file, as QSettings() names it for this application.
QString fileName();

// A file that cannot be read as preferences (a folder, a FIFO or anything but a plain file in its
// place, one that cannot be opened, bytes that are no text, a quote left open at the end of its
// line, lines that do not parse) is renamed "<name>.unreadable-<date>-<time>" beside it, kept for
// whoever wants what was in it, and one warning names it and says what was wrong: the program
// starts with the defaults and writes a new file. Nothing of it is opened before it is known to be
// a plain file. A stored value that cannot be read as its type is said once, and then taken as the
// program takes it anyway. Only the running instance may call it (the file is moved away), before
// anything else reads settings.
void checkAtStart();

} // namespace SettingsFile
