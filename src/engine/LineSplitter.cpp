/*
 * Holds the bytes received so far in one buffer. takeLine() scans from m_scanned, so bytes already
 * checked are not scanned again. append() drops the lines already taken. Past the limit,
 * everything stops except takeRest().
 */
#include "engine/LineSplitter.h"

void LineSplitter::append(QByteArrayView bytes)
{
    if (m_tooLong)
        return;
    // Lines already taken are dropped here, once per piece rather than once per line.
    if (m_start > 0) {
        // The removal shifts every offset, so m_scanned moves back by the same amount.
        m_buffer.remove(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> LineSplitter::takeLine()
{
    if (m_tooLong)
        return std::nullopt;
    // A carriage return ended the previous piece. A line feed at the start of this one belongs to
    // the same pair and is skipped.
    if (m_skipLineFeed && m_start < m_buffer.size()) {
        m_skipLineFeed = false;
        if (m_buffer.at(m_start) == '\n') {
            ++m_start;
            m_scanned = qMax(m_scanned, m_start);
        }
    }
    for (qsizetype i = qMax(m_scanned, m_start); i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        // The check happens before slicing, so an over-long line is never copied whole.
        if (i - m_start > m_maxLineBytes) {
            cutTooLongLine();
            return std::nullopt;
        }
        QByteArray line = m_buffer.sliced(m_start, i - m_start);
        qsizetype consumed = i + 1;
        if (c == '\r') {
            if (consumed < m_buffer.size()) {
                if (m_buffer.at(consumed) == '\n')
                    ++consumed;
            } else {
                // The line feed of a pair may still be on its way.
                m_skipLineFeed = true;
            }
        }
        m_start = m_scanned = consumed;
        return line;
    }
    // Everything to the end has been scanned, so the next call starts at the new bytes.
    m_scanned = m_buffer.size();
    if (m_buffer.size() - m_start > m_maxLineBytes)
        cutTooLongLine();
    return std::nullopt;
}

void LineSplitter::cutTooLongLine()
{
    m_tooLong = true;
    // Only the start of the line is kept, which is what takeRest() returns.
    m_buffer = m_buffer.sliced(m_start, m_maxLineBytes);
    m_start = m_scanned = 0;
}

std::optional<QByteArray> LineSplitter::takeRest()
{
    if (m_start >= m_buffer.size()) {
        m_buffer.clear();
        m_start = m_scanned = 0;
        return std::nullopt;
    }
    QByteArray rest = m_buffer.sliced(m_start);
    m_buffer.clear();
    m_start = m_scanned = 0;
    return rest;
}
