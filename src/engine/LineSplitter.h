#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Cuts a byte stream that arrives in pieces into lines. A line ends at a line feed, a carriage
// return or the pair of both, even when the pair is split between two pieces; the ending is not
// part of the line. Lines are kept as bytes so that a UTF-8 sequence split between pieces is
// decoded whole.
//
// A line longer than the limit is not collected: a stream whose line never ends would otherwise
// grow without bound. The splitter then keeps only the line's first `maxLineBytes` bytes, reads
// nothing more and says so (lineTooLong()). Fed in pieces with every complete line taken in
// between, it holds at most the limit and one piece.
class LineSplitter
{
public:
    // Far beyond any line of an event stream (a chunk of a few hundred bytes), and small enough
    // to parse at once.
    static constexpr qsizetype defaultMaxLineBytes = 1024 * 1024;

    explicit LineSplitter(qsizetype maxLineBytes = defaultMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Ignored once a line was too long.
    void append(QByteArrayView bytes);

    // The next complete line, or nothing until more bytes arrive (or ever, once a line was too
    // long).
    std::optional<QByteArray> takeLine();

    // At the end of the stream: the last line when it has no line ending, else nothing. After a
    // line that was too long: that line's first maxLineBytes bytes.
    std::optional<QByteArray> takeRest();

    bool lineTooLong() const { return m_tooLong; }
    // The bytes held.
    qsizetype bufferedBytes() const { return m_buffer.size(); }

private:
    void cutTooLongLine();

    qsizetype m_maxLineBytes;
    QByteArray m_buffer;
    qsizetype m_start = 0;       // where the line being collected starts in m_buffer
    qsizetype m_scanned = 0;     // bytes of m_buffer known to hold no line ending
    bool m_skipLineFeed = false; // the previous line ended with a carriage return
    bool m_tooLong = false;
};
