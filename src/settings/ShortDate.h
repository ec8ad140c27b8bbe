#pragma once

#include <QDateTime>
#include <QString>

// The date text of the settings pages: abbreviated month and day in US English, in the current
// time zone, whatever the user's own locale ("Mar 4").
QString shortDate(const QDateTime &date);
