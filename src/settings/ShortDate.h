#pragma once

#include <QDateTime>
#include <QString>

// The date text of the settings pages: the abbreviated month and the day in US English, in the
// current time zone ("Mar 4"), whatever the user's own locale.
QString shortDate(const QDateTime &date);
