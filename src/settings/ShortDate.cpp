#include "settings/ShortDate.h"

#include <QLocale>

QString shortDate(const QDateTime &date)
{
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(date.toLocalTime(), QStringLiteral("MMM d"));
}
