#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// User-perceived characters (extended grapheme clusters): how the answer engine counts text.
namespace Graphemes {

// The longest character the answer engine keeps, in code units. Real characters (an emoji
// family with skin tones, a syllable with its marks) stay well below; a letter under thousands
// of combining marks would freeze text shaping.
constexpr qsizetype maxCharacterUnits = 32;

qsizetype count(const QString &text);
// The first `n` user-perceived characters of `text` (all of it when it has fewer), and no more
// than `maxUnits` code units: a character that would cross that bound is dropped with the rest.
QString left(const QString &text, qsizetype n, qsizetype maxUnits);
// How much of a text left() depends on, for a given `maxUnits`: the text cut to this many code
// units gives the same result as the whole text (where a character ends depends on the two code
// units after it, and whether the text goes on after those on one more).
constexpr qsizetype leftDependsOn(qsizetype maxUnits)
{
    return maxUnits + 3;
}

// `text` with every character longer than maxCharacterUnits cut to its leading code points
// within that length (a letter keeps its first marks).
QString capCharacters(QStringView text);
// Where the last user-perceived character of `text` starts (0 for an empty text).
qsizetype lastCharacterStart(QStringView text);

// Walks a growing text one user-perceived character at a time. Each step looks only at a
// window of a few characters around the position, so it costs the same however much text came
// before; the text may grow between steps (a combining mark that arrives after the letter it
// belongs to was passed is a step of its own). Characters must not exceed maxCharacterUnits.
class Cursor
{
public:
    // Moves past the character at position() and returns the new position; at the end of the
    // text it stays where it is.
    qsizetype advance(const QString &text);
    qsizetype position() const { return m_position; }
    void reset() { m_position = m_context = 0; }

    // Code units examined so far, to check that the work per step stays bounded.
    quint64 unitsExamined() const { return m_examined; }

private:
    qsizetype m_position = 0;
    qsizetype m_context = 0; // a character start at or before m_position, within one character
    quint64 m_examined = 0;
};

} // namespace Graphemes
