#include "settings/Capitalized.h"

QString capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    qsizetype i = 0;
    while (i < text.size()) {
        // Whole code points, so that letters outside the basic plane change case too.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        const bool isSpace = character.size() == 1 && character.at(0).isSpace();
        result += isSpace ? character : wordStart ? character.toUpper() : character.toLower();
        wordStart = isSpace;
        i += length;
    }
    return result;
}
