#include "engine/FailureBody.h"

namespace {

// Every code unit of UTF-8 takes at most three bytes (a pair of units takes four, an invalid
// byte becomes one unit): this many bytes of a line give more units than are kept.
qsizetype bytesFor(qsizetype units)
{
    return 3 * units + 4;
}

constexpr qsizetype longestMark =
    qMax(FailureBody::quotaExhaustedMark.size(), FailureBody::accountNotEnabledMark.size());

bool contains(QByteArrayView text, QLatin1String mark)
{
    return text.indexOf(QByteArrayView(mark.data(), mark.size())) >= 0;
}

} // namespace

FailureBody::FailureBody(qsizetype keptUnits) : m_keptUnits(keptUnits), m_lines(bytesFor(keptUnits)) {}

void FailureBody::append(QByteArrayView bytes)
{
    searchMarks(bytes);
    if (m_frontComplete)
        return;
    m_lines.append(bytes);
    while (!m_frontComplete) {
        if (const auto line = m_lines.takeLine()) {
            addLine(*line, true);
        } else {
            // A line longer than what is kept: its front is all that is shown of it.
            if (m_lines.lineTooLong())
                addLine(m_lines.takeRest().value_or(QByteArray()), false);
            break;
        }
    }
}

void FailureBody::finish()
{
    if (m_frontComplete)
        return;
    if (const auto rest = m_lines.takeRest())
        addLine(*rest, true);
}

void FailureBody::addLine(const QByteArray &line, bool ended)
{
    m_front += QString::fromUtf8(line);
    if (ended)
        m_front += QLatin1Char('\n');
    if (m_front.size() >= m_keptUnits || !ended) {
        m_front.truncate(m_keptUnits);
        m_frontComplete = true;
        m_lines = LineSplitter(0); // nothing more of the body is kept
    }
}

void FailureBody::searchMarks(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // The marks are plain ASCII without line endings: found in the bytes exactly when found in
    // the text rebuilt from them.
    m_seam.append(bytes.first(qMin(bytes.size(), longestMark - 1)));
    for (const QByteArrayView text : {QByteArrayView(m_seam), bytes}) {
        m_quotaExhausted = m_quotaExhausted || contains(text, quotaExhaustedMark);
        m_accountNotEnabled = m_accountNotEnabled || contains(text, accountNotEnabledMark);
    }
    if (bytes.size() >= longestMark - 1)
        m_seam = bytes.last(longestMark - 1).toByteArray();
    else
        m_seam = m_seam.right(longestMark - 1);
}
