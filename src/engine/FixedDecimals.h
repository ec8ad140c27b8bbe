#pragma once

#include <QString>

// `value` with `decimals` digits after the point, exactly as C's printf("%.Nf") writes it in the
// C locale: exact halves round to even (0.25 gives "0.2", 0.125 gives "0.12"). QString::asprintf
// and QString::number round them up instead.
QString fixedDecimals(double value, int decimals);
