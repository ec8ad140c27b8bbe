#include "engine/LineSplitter.h"

void LineSplitter::append(const QByteArray &bytes)
{
    m_buffer += bytes;
}

std::optional<QByteArray> LineSplitter::takeLine()
{
    if (m_skipLineFeed && !m_buffer.isEmpty()) {
        m_skipLineFeed = false;
        if (m_buffer.front() == '\n')
            m_buffer.remove(0, 1);
    }
    for (qsizetype i = m_scanned; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        QByteArray line = m_buffer.left(i);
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
        m_buffer.remove(0, consumed);
        m_scanned = 0;
        return line;
    }
    m_scanned = m_buffer.size();
    return std::nullopt;
}

std::optional<QByteArray> LineSplitter::takeRest()
{
    if (m_buffer.isEmpty())
        return std::nullopt;
    QByteArray rest;
    rest.swap(m_buffer);
    m_scanned = 0;
    return rest;
}
