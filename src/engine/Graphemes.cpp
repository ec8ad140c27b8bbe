#include "engine/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

namespace {

// A finder over `length` code units of `text` from `from`, without copying them.
QTextBoundaryFinder finderOver(QStringView text, qsizetype from, qsizetype length)
{
    return QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, text.constData() + from, length);
}

// Two code units more than a character may take: where a character ends depends on what
// follows it.
constexpr qsizetype lookahead = 2;
static_assert(leftDependsOn(0) == lookahead + 1);

// `end`, moved back so that it does not split a surrogate pair.
qsizetype codePointStart(QStringView text, qsizetype end)
{
    if (end > 0 && end < text.size() && text[end].isLowSurrogate() && text[end - 1].isHighSurrogate())
        return end - 1;
    return end;
}

} // namespace

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString left(const QString &text, qsizetype n, qsizetype maxUnits)
{
    // Only the bounded front of the text is looked at, however long the text is.
    const qsizetype examined = qMin(text.size(), maxUnits + lookahead);
    QTextBoundaryFinder finder = finderOver(text, 0, examined);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The end of the examined front is a boundary only when it is the end of the text.
        if (next < 0 || next > maxUnits || (next == examined && examined < text.size()))
            break;
        end = next;
    }
    return text.left(end);
}

QString capCharacters(QStringView text)
{
    QString capped;
    capped.reserve(text.size());
    QTextBoundaryFinder finder = finderOver(text, 0, text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const qsizetype kept = end - start <= maxCharacterUnits
                                   ? end - start
                                   : codePointStart(text, start + maxCharacterUnits) - start;
        capped += text.sliced(start, kept);
        start = end;
    }
    return capped;
}

qsizetype lastCharacterStart(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder = finderOver(text, 0, text.size());
    finder.toEnd();
    return qMax<qsizetype>(0, finder.toPreviousBoundary());
}

qsizetype Cursor::advance(const QString &text)
{
    if (m_position >= text.size())
        return m_position;
    // The window starts at a character start just before the position (where a character ends
    // depends on what precedes it: a flag is a pair of letters) and reaches one character plus
    // the lookahead past it.
    if (m_position - m_context > maxCharacterUnits)
        m_context = m_position;
    const qsizetype end = qMin(text.size(), m_position + maxCharacterUnits + lookahead);
    const qsizetype length = end - m_context;
    m_examined += quint64(length);
    QTextBoundaryFinder finder = finderOver(text, m_context, length);
    finder.setPosition(m_position - m_context);
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) {
        m_context = m_position = end;
        return m_position;
    }
    // The character just passed starts at the boundary before its end.
    const qsizetype start = finder.toPreviousBoundary();
    const qsizetype base = m_context;
    m_context = start < 0 ? m_position : base + start;
    m_position = base + next;
    return m_position;
}

} // namespace Graphemes
