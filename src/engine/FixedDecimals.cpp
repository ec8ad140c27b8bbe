#include "engine/FixedDecimals.h"

#include <charconv>

QString fixedDecimals(double value, int decimals)
{
    char text[400]; // room for the largest double written out in full
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString::number(value, 'f', decimals);
    return QString::fromLatin1(text, result.ptr - text);
}
