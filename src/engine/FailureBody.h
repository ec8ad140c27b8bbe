#pragma once

#include "engine/LineSplitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>

// The body of a failing answer, read as it arrives. Only its front is kept, rebuilt from its
// lines (each ended by one line feed), as far as an error can show it; the whole body is searched
// for the marks that decide which error it is. A body of any length takes the same small memory.
class FailureBody
{
public:
    // Texts whose presence anywhere in a failing body names its error.
    static constexpr QLatin1String quotaExhaustedMark{"quota_exhausted"};
    static constexpr QLatin1String accountNotEnabledMark{"account_not_enabled"};

    // `keptUnits`: how many code units of the rebuilt body to keep.
    explicit FailureBody(qsizetype keptUnits);

    void append(QByteArrayView bytes);
    // The body has ended: a last line without a line ending is a line all the same.
    void finish();

    // The start of the body rebuilt from its lines, at most keptUnits code units.
    const QString &front() const { return m_front; }
    bool mentionsQuotaExhausted() const { return m_quotaExhausted; }
    bool mentionsAccountNotEnabled() const { return m_accountNotEnabled; }

    // The bytes held besides the front.
    qsizetype bufferedBytes() const { return m_lines.bufferedBytes() + m_seam.size(); }

private:
    void addLine(const QByteArray &line, bool ended);
    void searchMarks(QByteArrayView bytes);

    qsizetype m_keptUnits;
    LineSplitter m_lines;
    QString m_front;
    bool m_frontComplete = false;
    QByteArray m_seam; // the last bytes searched, for a mark split between pieces
    bool m_quotaExhausted = false;
    bool m_accountNotEnabled = false;
};
