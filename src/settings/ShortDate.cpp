#include "settings/ShortDate.h"

#include <QLocale>

QString shortDate(const QDateTime &date)
{
    // "MMMd" in US English is "MMM d".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date.toLocalTime(), QStringLiteral("MMM d"));
}
