#pragma once

#include <QString>

// A plan's name as the settings pages show it: the first letter of every word upper case, the
// rest lower case ("pro plus" gives "Pro Plus"). Words are separated by white space only, so
// "pro-plus" gives "Pro-plus"; the spaces are kept as they are.
QString capitalized(const QString &text);
