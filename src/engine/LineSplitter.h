#pragma once

#include <QByteArray>

#include <optional>

// Cuts a byte stream that arrives in pieces into lines. A line ends at a line feed, a carriage
// return or the pair of both, even when the pair is split between two pieces; the ending is not
// part of the line. Lines are kept as bytes so that a UTF-8 sequence split between pieces is
// decoded whole.
class LineSplitter
{
public:
    void append(const QByteArray &bytes);

    // The next complete line, or nothing until more bytes arrive.
    std::optional<QByteArray> takeLine();

    // At the end of the stream: the last line when it has no line ending, else nothing.
    std::optional<QByteArray> takeRest();

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0;      // bytes of m_buffer known to hold no line ending
    bool m_skipLineFeed = false;  // the previous line ended with a carriage return
};
