#pragma once

#include <QString>
#include <QStringList>

// User-perceived characters (extended grapheme clusters): how the answer engine counts text.
namespace Graphemes {
qsizetype count(const QString &text);
// The first `n` user-perceived characters of `text` (all of it when it has fewer).
QString left(const QString &text, qsizetype n);
// The position in code units just past the first user-perceived character at or after `from`;
// `from` itself when nothing follows.
qsizetype nextBoundary(const QString &text, qsizetype from);
} // namespace Graphemes
